#pragma once

#include <QtGlobal>

#include <array>
#include <span>

// What a click on a parameter link opens. Most links open one fixed window; the last few
// decide at click time from the state of the dialog that holds them.
enum class Opens : quint8 {
    Nothing,
    IntegerValue,
    StringValue,
    BooleanValue,
    ButtonValue,
    DialogValue,
    QuestionValue,
    NestedCondition,
    NestedAction,
    VariablePicker,
    TextOperator,
    NumericOperator,
    ArithmeticOperator,
    ShowHide,
    EnableDisable,
    IgnoreCheck,
    TriggerPicker,
    // The value dialog of the variable the partner link names (Set Variable's value).
    VariableTypedValue,
    // A comparison operand or operator: by the condition the type box names.
    CompareOperand,
    CompareOperator,
    // Button State's or Button Visibility's first link: by the action the type box names.
    ButtonModePicker,
};

// A parameter link of a dialog: its name, the caption it shows when the dialog is made, and
// what a click opens. partner names the second link some openers need.
struct LinkDef {
    const char* name;
    const char* caption;
    Opens opens;
    const char* partner = nullptr;
};

// A frame of parameter links. The layout holds rows separated by "\n" and, in each row, words
// separated by "|": "@Name" places that link, "#Name:Text" a label with a name of its own, and
// any other word a fixed label.
struct FrameDef {
    const char* name;
    const char* layout;
};

// One function of a catalogue. Null entries mark an absent link, no default or no text.
struct FunctionDef {
    const char* name;
    const char* option;
    const char* frame;
    std::array<const char*, 3> links{};
    std::array<const char*, 3> defaults{};
    const char* templateText = "";
    const char* optionDesc2 = nullptr;
    std::array<int, 3> fieldTypes{};
    const char* label1 = nullptr;
    const char* label1Caption = nullptr;
};

struct CatalogueDef {
    std::span<const FrameDef> frames;
    std::span<const LinkDef> links;
    std::span<const FunctionDef> functions;
};
