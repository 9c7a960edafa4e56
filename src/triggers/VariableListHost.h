#pragma once

// A window with a variable list (VariableData) that a linked variables editor refills when it
// closes.
class VariableListHost {
public:
    virtual ~VariableListHost() = default;

    // Replaces the list's entries by the registered variables of that type (all for 0), keeping
    // the text the box shows.
    virtual void RefillVariableList(int typeCode) = 0;
};
