/*
 * Holds the program-wide registry of open tests in three case-sensitive keyed collections:
 * question sets, editor windows and variables, all under the same test ID. Add2 fills all three at
 * once, while Add, AddQuizObj and SetQuizObj touch only the sets. A test can therefore have a set
 * but no window or variables, and Remove clears each collection on its own.
 */
#include "model/Tests.h"

#include <algorithm>

Tests& Tests::Instance()
{
    static Tests instance;
    return instance;
}

bool Tests::IsExist(const QString& tKey) const
{
    if (tKey.isEmpty())
        return false;
    // Compares each set's TestKey, not the registry key, so a set whose TestKey was changed is
    // found by its new value.
    return std::any_of(m_sets.begin(), m_sets.end(),
                       [&tKey](const auto& entry) { return entry.item->TestKey == tKey; });
}

Tests::QuestionsPtr Tests::AddQuizObj(const QuestionsPtr& qObj, const QString& sKey)
{
    if (!qObj || sKey.isEmpty() || !m_sets.add(qObj, sKey))
        return nullptr;
    qObj->TestKey = sKey;
    return qObj;
}

void Tests::SetQuizObj(const QuestionsPtr& qObj, const QString& sKey)
{
    if (!qObj || sKey.isEmpty())
        return;
    // Removing first makes room for the new set, which is then placed last in the order.
    m_sets.remove(sKey);
    m_sets.add(qObj, sKey);
    qObj->TestKey = sKey;
}

TestEditorWindow* Tests::TestForm(const QString& sKey) const
{
    const qm::WindowRef<TestEditorWindow>* window = m_windows.find(sKey);
    return window ? window->get() : nullptr;
}

Tests::QuestionsPtr Tests::Add2(const qm::WindowRef<TestEditorWindow>& tFrm, const QString& sKey)
{
    // All three collections are checked before anything is added, so a clash registers nothing
    // rather than part of a test.
    if (sKey.isEmpty() || m_sets.contains(sKey) || m_windows.contains(sKey) || m_variables.contains(sKey))
        return nullptr;
    auto set = std::make_shared<Questions>();
    set->TestKey = sKey;
    m_windows.add(tFrm, sKey);
    m_sets.add(set, sKey);
    m_variables.add(std::make_shared<TestVariables>(), sKey);
    return set;
}

Tests::QuestionsPtr Tests::Add(const QString& sKey)
{
    return AddQuizObj(std::make_shared<Questions>(), sKey);
}

Tests::QuestionsPtr Tests::Item(const QString& sKey) const
{
    const QuestionsPtr* set = m_sets.find(sKey);
    return set ? *set : nullptr;
}

Tests::QuestionsPtr Tests::Item(int position) const
{
    return position >= 1 && position <= m_sets.count() ? m_sets.at(position) : nullptr;
}

void Tests::Remove(const QString& sKey)
{
    // Each removal is attempted even when the others found nothing.
    m_sets.remove(sKey);
    m_windows.remove(sKey);
    m_variables.remove(sKey);
}

QList<Tests::QuestionsPtr> Tests::NewEnum() const
{
    QList<QuestionsPtr> sets;
    sets.reserve(m_sets.count());
    for (const auto& entry : m_sets)
        sets.append(entry.item);
    return sets;
}

Tests::VariablesPtr Tests::Variables(const QString& sKey) const
{
    const VariablesPtr* variables = m_variables.find(sKey);
    return variables ? *variables : nullptr;
}
