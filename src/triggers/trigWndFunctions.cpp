/*
 * Keeps a dialog's functions in a keyed collection, where names are compared case-sensitively. Add
 * builds a descriptor, links it back to this catalogue and registers it under its name. Item looks
 * descriptors up by position or by name, and FunctionExists scans every entry, matching on name or
 * option text.
 */
#include "triggers/trigWndFunctions.h"

bool trigWndFunctions::FunctionExists(const QString& tFunction, QString& tKey) const
{
    tKey.clear();
    // The scan does not stop at the first match, so the last match wins. If A is named "X" and B's
    // FunctionOptionDesc is "X", tKey gets B's name.
    for (const auto& entry : m_functions) {
        const trigWndFunction& function = *entry.item;
        if (tFunction == function.FunctionName() || tFunction == function.FunctionOptionDesc())
            tKey = function.FunctionName();
    }
    // A match whose FunctionName is empty leaves tKey empty, so the result is false.
    return !tKey.isEmpty();
}

void trigWndFunctions::HideAllFrames() const
{
    for (const auto& entry : m_functions) {
        if (QWidget* frame = entry.item->FrameLink())
            frame->setVisible(false);
    }
}

trigWndFunction* trigWndFunctions::Add(const QString& functionName, QWidget* frameLink, ParamLink* field1Link,
                                       ParamLink* field2Link, ParamLink* field3Link,
                                       const QString& functionDescriptionText,
                                       const QString& functionOptionDesc, const QString& functionOptionDesc2)
{
    auto function = std::make_shared<trigWndFunction>();
    function->setFunctionName(functionName);
    function->setFrameLink(frameLink);
    function->setFieldLink(1, field1Link);
    function->setFieldLink(2, field2Link);
    function->setFieldLink(3, field3Link);
    function->setFunctionDescriptionText(functionDescriptionText);
    function->setFunctionOptionDesc(functionOptionDesc);
    // The descriptor keeps this raw pointer, which is why the catalogue cannot be copied.
    function->setTParent(this);
    if (!functionOptionDesc2.isEmpty())
        function->setFunctionOptionDesc2(functionOptionDesc2);
    // A name already taken keeps its descriptor; the new one is dropped.
    if (!m_functions.add(function, functionName))
        return Item(functionName);
    // The collection holds the shared_ptr, so the pointer returned here lasts at least until the
    // entry is removed.
    return function.get();
}

trigWndFunction* trigWndFunctions::Item(int position) const
{
    // Only positions 1 to Count are accepted. A position of 0 or Count + 1 gives null instead of
    // reaching the collection.
    return position >= 1 && position <= Count() ? m_functions.at(position).get() : nullptr;
}

trigWndFunction* trigWndFunctions::Item(const QString& functionName) const
{
    const auto* found = m_functions.find(functionName);
    return found ? found->get() : nullptr;
}
