#pragma once

#include "platform/KeyedCollection.h"
#include "triggers/trigWndFunction.h"

#include <QString>

#include <memory>

// A dialog's private catalogue of the functions it offers, in the order they were added and
// keyed by FunctionName.
class trigWndFunctions {
public:
    // Descriptors point back at their catalogue, so it stays where it was made.
    trigWndFunctions() = default;
    trigWndFunctions(const trigWndFunctions&) = delete;
    trigWndFunctions& operator=(const trigWndFunctions&) = delete;

    // True when some descriptor's FunctionName or FunctionOptionDesc equals tFunction; tKey gets
    // the name of the last such descriptor, or "".
    bool FunctionExists(const QString& tFunction, QString& tKey) const;
    void HideAllFrames() const;
    // The new descriptor, or the one already registered when functionName is taken.
    trigWndFunction* Add(const QString& functionName, QWidget* frameLink, ParamLink* field1Link,
                         ParamLink* field2Link, ParamLink* field3Link, const QString& functionDescriptionText,
                         const QString& functionOptionDesc, const QString& functionOptionDesc2 = {});
    // Null when there is no such descriptor.
    trigWndFunction* Item(int position) const;
    trigWndFunction* Item(const QString& functionName) const;
    int Count() const { return m_functions.count(); }
    void Remove(int position) { m_functions.removeAt(position); }
    void Remove(const QString& functionName) { m_functions.remove(functionName); }
    // Iteration in catalogue order (items are std::shared_ptr<trigWndFunction>).
    auto begin() const { return m_functions.begin(); }
    auto end() const { return m_functions.end(); }

private:
    qm::KeyedCollection<std::shared_ptr<trigWndFunction>, Qt::CaseSensitive> m_functions;
};
