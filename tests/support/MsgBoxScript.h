#pragma once

#include "platform/MessageBox.h"

#include <QList>
#include <QStringList>

#include <functional>

// Answers the message boxes a test expects, in order, and records every box shown.
// A box nobody expected is answered with Ok (or Yes) and reported by verify().
class MsgBoxScript {
public:
    MsgBoxScript();
    // Answers the boxes again after a test has let real ones show.
    void install();
    ~MsgBoxScript();
    MsgBoxScript(const MsgBoxScript&) = delete;
    MsgBoxScript& operator=(const MsgBoxScript&) = delete;

    // The next box must show exactly this text; it is answered with answer. whileShown runs
    // while the box is up, as the operator's nested event loop would let other events run.
    void expect(const QString& text, qm::MsgResult answer = qm::MsgResult::Ok,
                std::function<void()> whileShown = {});

    const QList<qm::MsgBoxRequest>& shown() const { return m_shown; }
    QStringList shownTexts() const;
    // Empty when every expected box came, in order, and no other box did.
    QString verify() const;
    void clear();

private:
    struct Expected {
        QString text;
        qm::MsgResult answer;
        std::function<void()> whileShown;
    };
    QList<Expected> m_expected;
    QList<qm::MsgBoxRequest> m_shown;
    QStringList m_errors;
};

// Use in a test's cleanup(): fails the test when the boxes were not the ones expected.
#define QUILL_VERIFY_BOXES(script)                                                                           \
    do {                                                                                                     \
        const QString problems_ = (script).verify();                                                         \
        (script).clear();                                                                                    \
        QVERIFY2(problems_.isEmpty(), qPrintable(problems_));                                                \
    } while (false)
