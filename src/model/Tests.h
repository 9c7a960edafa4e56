#pragma once

#include "model/Questions.h"
#include "model/TestEditorWindow.h"
#include "model/TestVariables.h"
#include "model/WindowRef.h"
#include "platform/KeyedCollection.h"

#include <QList>
#include <QString>

#include <memory>

// The registry of open tests: per test ID its question set, its editor window and its
// variables. Test IDs are exact, letter case included, as test files and the console's list
// treat them; an empty ID registers nothing.
class Tests {
public:
    using QuestionsPtr = std::shared_ptr<Questions>;
    using VariablesPtr = std::shared_ptr<TestVariables>;

    // The program-wide registry, made on first use.
    static Tests& Instance();

    // True when a registered set's TestKey equals tKey exactly.
    bool IsExist(const QString& tKey) const;
    // Registers an existing set under sKey; null for an empty or taken sKey.
    QuestionsPtr AddQuizObj(const QuestionsPtr& qObj, const QString& sKey);
    // Puts qObj in place of the set under sKey (registering it when there was none).
    void SetQuizObj(const QuestionsPtr& qObj, const QString& sKey);
    // Null when no live editor window is registered under sKey.
    TestEditorWindow* TestForm(const QString& sKey) const;
    // Registers the editor, a new empty set and a new empty variables registry under sKey;
    // returns the set, or null (registering nothing) for an empty or taken sKey.
    QuestionsPtr Add2(const qm::WindowRef<TestEditorWindow>& tFrm, const QString& sKey);
    // Registers a new empty set without a window; null for an empty or taken sKey.
    QuestionsPtr Add(const QString& sKey);
    // Null when absent.
    QuestionsPtr Item(const QString& sKey) const;
    QuestionsPtr Item(int position) const;
    int Count() const { return m_sets.count(); }
    // Drops the test's set, window and variables, each on its own.
    void Remove(const QString& sKey);
    QList<QuestionsPtr> NewEnum() const;

    // The test's variables registry; null when the test is not open.
    VariablesPtr Variables(const QString& sKey) const;

private:
    qm::KeyedCollection<QuestionsPtr, Qt::CaseSensitive> m_sets;
    qm::KeyedCollection<qm::WindowRef<TestEditorWindow>, Qt::CaseSensitive> m_windows;
    qm::KeyedCollection<VariablesPtr, Qt::CaseSensitive> m_variables;
};
