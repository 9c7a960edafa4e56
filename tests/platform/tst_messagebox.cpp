/*
 * Tests message boxes two ways: a MsgBoxScript answers each MsgBox call with its expected result
 * and records the box, and verify() then reports any mismatch as text; a real box is also shown
 * over an owner window and checked from a timer while MsgBox blocks.
 */
#include "platform/MessageBox.h"
#include "platform/MessageBoxWindow.h"
#include "platform/TwipsLayout.h"
#include "support/MsgBoxScript.h"
#include "support/WindowChecks.h"

#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using namespace qm;

class tst_messagebox : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void msgBoxScriptAnswersAndRecords();
    void msgBoxScriptReportsSurprises();
    void realBoxIsModalToItsOwnerAndShowsItsTitle_data();
    void realBoxIsModalToItsOwnerAndShowsItsTitle();
};

void tst_messagebox::msgBoxScriptAnswersAndRecords()
{
    MsgBoxScript script;
    script.expect("Really?", MsgResult::No);
    QCOMPARE(MsgBox("Really?", MsgButtons::YesNo, MsgIcon::Question), MsgResult::No);
    QCOMPARE(script.shown().size(), 1);
    // With no title passed, the recorded title is the default one.
    QCOMPARE(script.shown().first().title, QString("Quillmere"));
    QCOMPARE(script.shown().first().buttons, MsgButtons::YesNo);
    script.expect("Other", MsgResult::Ok);
    MsgBox("Other", MsgButtons::Ok, MsgIcon::None, "Own title");
    QCOMPARE(script.shown().last().title, QString("Own title"));
    QVERIFY(script.verify().isEmpty());
}

void tst_messagebox::msgBoxScriptReportsSurprises()
{
    MsgBoxScript script;
    script.expect("First");
    MsgBox("Second");
    // A box shown instead of the expected one is reported with both texts.
    QVERIFY(script.verify().contains("expected box \"First\", shown \"Second\""));
    script.clear();
    MsgBox("Nobody asked");
    QVERIFY(script.verify().contains("unexpected box"));
    script.clear();
    script.expect("Never");
    // An expectation never met is reported by verify(), not when it is set.
    QVERIFY(script.verify().contains("never shown"));
}

void tst_messagebox::realBoxIsModalToItsOwnerAndShowsItsTitle_data()
{
    QTest::addColumn<double>("points");
    QTest::newRow("platform font") << 0.0;
    QTest::newRow("12 pt") << 12.0;
}

// A real box blocks only the window it belongs to: a window of its own, as the tray icon's is,
// still takes clicks. And however short its text, it is wide enough for its title bar to show
// the title.
void tst_messagebox::realBoxIsModalToItsOwnerAndShowsItsTitle()
{
    QFETCH(double, points);
    // Each row sets the font size for the whole test; 0.0 is the row for the platform font.
    const ScopedFontSize font(points);
    qm::installMsgBoxWindow();
    QWidget owner;
    owner.resize(300, 200);
    owner.show();
    QPushButton elsewhere(QStringLiteral("Tray"));
    elsewhere.move(400, 400);
    elsewhere.show();
    QVERIFY(QTest::qWaitForWindowExposed(&owner));
    QVERIFY(QTest::qWaitForWindowExposed(&elsewhere));
    QSignalSpy clicks(&elsewhere, &QPushButton::clicked);
    QString seen;
    QTimer poll;
    // MsgBox returns only once its box closes, so the checks run from this 10 ms poll inside its
    // event loop: it waits for a visible modal dialog, stops so it acts once, records ownership
    // and any title shortfall, clicks the other window and rejects the box so MsgBox returns.
    connect(&poll, &QTimer::timeout, this, [&] {
        auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        poll.stop();
        seen = box->parentWidget() == &owner ? QStringLiteral("owned") : QStringLiteral("not owned");
        if (box->width() < qm::titleBarWidth(*box))
            seen += QStringLiteral(", %1 pixels for its title").arg(box->width());
        QTest::mouseClick(&elsewhere, Qt::LeftButton);
        box->reject();
    });
    poll.start(10);
    MsgBox(QStringLiteral("No Results Found!"), MsgButtons::Ok, MsgIcon::None, {}, &owner);
    QCOMPARE(seen, QStringLiteral("owned"));
    // A box modal to the whole application would have blocked the click, leaving the count at 0.
    QCOMPARE(clicks.size(), 1);
}

QTEST_MAIN(tst_messagebox)
#include "tst_messagebox.moc"
