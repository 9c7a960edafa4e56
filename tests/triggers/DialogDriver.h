#pragma once

#include "model/Tests.h"
#include "triggers/ParamLink.h"
#include "triggers/TriggerOwner.h"

#include <QApplication>
#include <QComboBox>
#include <QList>
#include <QPointer>
#include <QTest>
#include <QWidget>

// Drives the trigger editor's windows the way the operator does: through their real controls.
namespace DialogDriver {

// The visible top-level windows of one class.
template <typename Window> QList<Window*> openWindows()
{
    QList<Window*> windows;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* window = qobject_cast<Window*>(widget); window && window->isVisible())
            windows.append(window);
    }
    return windows;
}

// The one window of that class that was not open before.
template <typename Window> Window* newWindow(const QList<Window*>& before = {})
{
    for (Window* window : openWindows<Window>()) {
        if (!before.contains(window))
            return window;
    }
    return nullptr;
}

// Lets closed windows go.
inline void settle()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Picks an entry from a drop-down list, as a click in its list does.
inline void choose(QComboBox* box, const QString& text)
{
    const int index = box->findText(text);
    QVERIFY2(index >= 0, qPrintable(text));
    box->setCurrentIndex(index);
    Q_EMIT box->activated(index);
}

inline void click(ParamLink* link)
{
    QVERIFY(link);
    QTest::mouseClick(link, Qt::LeftButton);
}

// Closes every window the test left open.
inline void closeAll()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        widget->close();
    settle();
    for (QWidget* widget : QApplication::topLevelWidgets())
        delete widget;
}

// An open test with its registries, removed again when the fixture ends.
class OpenTest {
public:
    explicit OpenTest(const QString& key) : m_key(key)
    {
        Tests::Instance().Remove(key);
        set = Tests::Instance().Add2(nullptr, key);
        variables = Tests::Instance().Variables(key);
    }
    ~OpenTest() { Tests::Instance().Remove(m_key); }
    OpenTest(const OpenTest&) = delete;
    OpenTest& operator=(const OpenTest&) = delete;

    Questions::QuestionPtr addQuestion(const QString& statement, const QString& uniqId)
    {
        auto question = set->Add(statement, {}, {}, {}, {}, {}, 1, 0);
        question->UniqID = uniqId;
        return question;
    }

    Tests::QuestionsPtr set;
    Tests::VariablesPtr variables;

private:
    QString m_key;
};

// A test editor standing in for the real one: it hands its records to the trigger editor.
class FakeOwner : public QObject, public TriggerOwner {
public:
    explicit FakeOwner(const QString& testKey) : m_testKey(testKey) {}
    QStringList TriggerData() const override { return data; }
    void setTriggerData(const QStringList& records) override { data = records; }
    void setTrigFormLoaded(bool) override {}
    QString TestKey() const override { return m_testKey; }

    QStringList data;

private:
    QString m_testKey;
};

inline QString record(const QString& name, const QString& events = {}, const QString& conditions = {},
                      const QString& actions = {})
{
    return QStringLiteral("{TRIGGER}|:|") + name + QStringLiteral("|:||:|1,1|:|") + events +
           QStringLiteral("|:|") + conditions + QStringLiteral("|:|") + actions + QStringLiteral("|:|");
}

} // namespace DialogDriver
