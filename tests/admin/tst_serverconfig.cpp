/*
 * Checks the server configuration dialog and its tooltip helper against a fresh fake server
 * console for each test. Each test opens the dialog through open(), which records the dialog's
 * save and apply hooks into a shared list. Tests drive the dialog by clicks or direct widget
 * calls, then check the console's fields, widget states, geometry and tip windows. Data-driven
 * tests pair a _data function, which adds columns and rows, with a test that fetches them. The tip
 * tests check wrapping up to BalloonTipWindow::MaxTipWidth, the window mask of opaque balloons,
 * and pixel-equal painting against a label that does not wrap.
 */
#include "admin/BalloonTipWindow.h"
#include "admin/ServerConfig.h"
#include "admin/clsTooltips.h"
#include "platform/SystemInfo.h"
#include "platform/TwipsLayout.h"
#include "server/console/ServerConsole.h"
#include "support/ConsoleFixture.h"
#include "support/WindowChecks.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSysInfo>
#include <QTabBar>
#include <QTest>
#include <QToolTip>

// Private slots run as Qt Test cases in declaration order, each between init() and cleanup(); a
// name ending in _data supplies rows for the slot of the same name without it.
class tst_serverconfig : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void opensFromConsoleOptions();
    void opensUnderTheConsolesTitleBar_data();
    void opensUnderTheConsolesTitleBar();
    void serverMode();
    void tabsShowTheirFramesInOnePlace();
    void trayRule();
    void applySavesInConsoleAndKeepsOpen();
    void cancelKeepsDefaultLocationOnly();
    void tooltips();
    void tipsCoverTheWholeControl_data();
    void tipsCoverTheWholeControl();
    void tipProperties();
    void tipsWrapOnlyLinesWiderThanTheTip_data();
    void tipsWrapOnlyLinesWiderThanTheTip();
    void balloonsKeepTheirShapeWithoutTranslucency_data();
    void balloonsKeepTheirShapeWithoutTranslucency();
    void tipsShowTheLinesOfTheirText_data();
    void tipsShowTheLinesOfTheirText();

private:
    // Builds the dialog on the fixture's console, hooked to m_calls, and shows it; the caller owns
    // it.
    std::unique_ptr<ServerConfig> open();

    // Rebuilt in every init() and dropped in every cleanup(), so no console state or database rows
    // carry over between tests.
    std::unique_ptr<ConsoleFixture> m_f;
    // Words appended by the dialog's hooks, in the order they ran; emptied in init(), so every
    // test starts with none.
    QStringList m_calls;
};

void tst_serverconfig::init()
{
    m_f = std::make_unique<ConsoleFixture>();
    // A fixture that failed to set up fails the test with its own message instead of an unrelated
    // check later.
    QVERIFY2(m_f->error().isEmpty(), qPrintable(m_f->error()));
    m_calls.clear();
}

void tst_serverconfig::cleanup()
{
    // Each test's dialog is a local unique_ptr and is already gone here, so it never outlives the
    // console it was built on.
    m_f.reset();
}

std::unique_ptr<ServerConfig> tst_serverconfig::open()
{
    // Each hook appends its own word, so a test can check whether save and apply ran, how often,
    // and in what order.
    OptionHooks hooks{[this] { m_calls.append(QStringLiteral("save")); },
                      [this] { m_calls.append(QStringLiteral("apply")); }};
    auto window = std::make_unique<ServerConfig>(m_f->console(), hooks);
    // Closing by Ok or Cancel then only hides the dialog; the unique_ptr stays its one owner, and
    // tests can still read isVisible() after a close.
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    // Visibility checks on frames and tabs need a shown window, because isVisible() is false for
    // every child of a hidden one.
    window->show();
    return window;
}

void tst_serverconfig::opensFromConsoleOptions()
{
    ServerConsole& console = m_f->console();
    console.UseNTAuth = true;
    console.AllowAnyUser = false;
    console.UseNTCompName = true;
    console.ShowAgentTab = false;
    // An empty client location makes the dialog fill in a fallback when it opens.
    console.CURRENT_CLIENT_LOCATION.clear();
    const auto window = open();
    QVERIFY(window->UseNTUser->isChecked() && !window->AllowAnyUser->isChecked() &&
            window->UseNTComp->isChecked());
    QVERIFY(!window->ShowAgents->isChecked());
    // In a button's text "&&" stands for one literal ampersand rather than a mnemonic marker.
    QCOMPARE(window->ShowAgents->text(), QStringLiteral("Show Agents && Computers tab"));
    // A UNC path on this machine, e.g. host "box" gives \\box\Tests\Parlavo.exe.
    const QString fallback =
        QStringLiteral("\\\\") + QSysInfo::machineHostName() + QStringLiteral("\\Tests\\Parlavo.exe");
    // Opening alone writes the fallback back into the console, not just into the edit box.
    QCOMPARE(console.CURRENT_CLIENT_LOCATION, fallback);
    QCOMPARE(window->BuildLocation->text(), fallback);
    // Nothing has been edited yet, so there is nothing to apply.
    QVERIFY(!window->Apply->isEnabled());
    QVERIFY(window->GeneralFrame->isVisible() && !window->AgentsFrame->isVisible());
    // Index 1 is the agents tab; switching hides the general frame and shows the agents frame.
    window->TS->setCurrentIndex(1);
    QVERIFY(!window->GeneralFrame->isVisible() && window->AgentsFrame->isVisible());
    // Opening and switching tabs run neither hook.
    QVERIFY(m_calls.isEmpty());
}

void tst_serverconfig::opensUnderTheConsolesTitleBar_data()
{
    // Whether the console is minimised before the dialog opens.
    QTest::addColumn<bool>("minimised");
    QTest::newRow("console shown") << false;
    QTest::newRow("console minimised") << true;
}

// The dialog's frame opens on the console's left edge, 300 twips below the top of the console's
// frame; under a minimised console it takes the place the window system gives it.
void tst_serverconfig::opensUnderTheConsolesTitleBar()
{
    QFETCH(bool, minimised);
    qm::keepWindowsOnScreen();
    ServerConsole& console = m_f->console();
    console.move(80, 60);
    console.show();
    // The console's frame geometry includes its decorations only once the window system has shown
    // it.
    QVERIFY(QTest::qWaitForWindowExposed(&console, qm::test::EventWaitMs));
    if (minimised)
        console.showMinimized();
    // Read after any minimising, so the expected spot follows the console's state at the moment
    // the dialog opens.
    const QPoint consoleFrame = console.frameGeometry().topLeft();
    const auto window = open();
    QVERIFY(QTest::qWaitForWindowExposed(window.get(), qm::test::EventWaitMs));
    // 300 twips is a fifth of an inch, converted to pixels for this screen.
    const QPoint underTheTitleBar = consoleFrame + QPoint(0, qm::twipsToPixels(300));
    // A shown console must put the dialog exactly there; a minimised one must not.
    QCOMPARE(window->frameGeometry().topLeft() == underTheTitleBar, !minimised);
}

void tst_serverconfig::serverMode()
{
    const auto window = open();
    QCOMPARE(window->ServerMode->text(), QStringLiteral("Server Mode: Normal"));
    // Clicking toggles the box; this change alone leaves the mode at Normal.
    QTest::mouseClick(window->UseNTUser, Qt::LeftButton);
    QCOMPARE(window->ServerMode->text(), QStringLiteral("Server Mode: Normal"));
    QTest::mouseClick(window->AllowAnyUser, Qt::LeftButton);
    // Domain shows once both boxes have been clicked from the fixture's starting state, and the
    // change enables Apply.
    QCOMPARE(window->ServerMode->text(), QStringLiteral("Server Mode: Domain"));
    QVERIFY(window->Apply->isEnabled());
    QTest::mouseClick(window->UseNTUser, Qt::LeftButton);
    // Undoing the first click returns the mode to Normal.
    QCOMPARE(window->ServerMode->text(), QStringLiteral("Server Mode: Normal"));
}

// Switching tabs changes neither the dialog's size nor the place of the frame shown.
void tst_serverconfig::tabsShowTheirFramesInOnePlace()
{
    const auto window = open();
    // Runs pending layout work now, so the size and geometry reflect the dialog as laid out.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    const QSize size = window->size();
    const QRect general = window->GeneralFrame->geometry();
    window->TS->setCurrentIndex(1);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCOMPARE(window->size(), size);
    // The agents frame takes exactly the place the general frame had.
    QCOMPARE(window->AgentsFrame->geometry(), general);
    window->TS->setCurrentIndex(0);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCOMPARE(window->size(), size);
    QCOMPARE(window->GeneralFrame->geometry(), general);
}

void tst_serverconfig::trayRule()
{
    m_f->console().ShowInTray = false;
    m_f->console().NotifyLogon = true;
    auto window = open();
    // With the tray off, the dialog shows NotifyLogon unticked and disabled even though the
    // console has it set.
    QVERIFY(!window->NotifyLogon->isChecked() && !window->NotifyLogon->isEnabled());
    QTest::mouseClick(window->UseSysTray, Qt::LeftButton);
    // Turning the tray on brings back the console's value and enables the box.
    QVERIFY(window->NotifyLogon->isChecked() && window->NotifyLogon->isEnabled());
    QTest::mouseClick(window->UseSysTray, Qt::LeftButton);
    // Ok after the tray is turned off again saves false for both settings.
    QTest::mouseClick(window->Ok, Qt::LeftButton);
    QVERIFY(!m_f->console().NotifyLogon);
    QVERIFY(!m_f->console().ShowInTray);
    // The tray icon is gone: the console must not stay hidden.
    QVERIFY(m_f->console().isVisible());

    m_f->console().ShowInTray = true;
    m_f->console().NotifyLogon = false;
    window = open();
    QTest::mouseClick(window->UseSysTray, Qt::LeftButton);
    // Unticking and reticking the tray restores the value the console had, here false, rather than
    // forcing a tick.
    QTest::mouseClick(window->UseSysTray, Qt::LeftButton);
    QVERIFY(!window->NotifyLogon->isChecked());
}

void tst_serverconfig::applySavesInConsoleAndKeepsOpen()
{
    const auto window = open();
    // Clicking flips the box from the fixture's value, so the console must afterwards hold false.
    QTest::mouseClick(window->ShowAgents, Qt::LeftButton);
    // An empty location typed in is saved as empty on Apply; only opening fills in the fallback.
    window->BuildLocation->setText(QString());
    QTest::mouseClick(window->Apply, Qt::LeftButton);
    // One Apply runs save, then apply, each once.
    QCOMPARE(m_calls, (QStringList{"save", "apply"}));
    QVERIFY(!m_f->console().ShowAgentTab);
    QVERIFY(m_f->console().CURRENT_CLIENT_LOCATION.isEmpty());
    QVERIFY(window->isVisible());
    // Apply disables itself again once the changes are saved.
    QVERIFY(!window->Apply->isEnabled());
}

void tst_serverconfig::cancelKeepsDefaultLocationOnly()
{
    // Cleared so that opening fills in the default location.
    m_f->console().CURRENT_CLIENT_LOCATION.clear();
    const auto window = open();
    QTest::mouseClick(window->UseNTUser, Qt::LeftButton);
    window->BuildLocation->setText(QStringLiteral("\\\\srv\\x.exe"));
    // Cancel throws away the ticked box and the typed path; neither hook runs.
    QTest::mouseClick(window->Cancel, Qt::LeftButton);
    QVERIFY(!window->isVisible());
    QVERIFY(m_calls.isEmpty());
    QVERIFY(!m_f->console().UseNTAuth);
    // The default filled in at opening survives the cancel, while the typed path does not.
    QCOMPARE(m_f->console().CURRENT_CLIENT_LOCATION, ServerConfig::DefaultBuildLocation());
}

void tst_serverconfig::tooltips()
{
    const auto window = open();
    // Ten tips; those checked below are 0 for the server mode, 5 for Ok, 8 for Show Agents and 9
    // for the build location.
    QCOMPARE(window->Tooltips.size(), 10);
    // This platform draws no see-through windows: the balloons are cut to their shape instead.
    QVERIFY(!window->Tooltips[0]->hWnd()->isTranslucent());
    const clsTooltips* mode = window->Tooltips[0];
    QCOMPARE(mode->ParentControl(), window->ServerMode);
    QCOMPARE(mode->Style(), int(clsTooltips::Balloon));
    QCOMPARE(mode->Icon(), int(clsTooltips::InfoIcon));
    QCOMPARE(mode->Title(), QStringLiteral("Server Modes:"));
    const clsTooltips* ok = window->Tooltips[5];
    QCOMPARE(ok->ParentControl(), window->Ok);
    QCOMPARE(ok->Style(), int(clsTooltips::PlainTip));
    QVERIFY(ok->Title().isEmpty());
    const clsTooltips* agents = window->Tooltips[8];
    // The label's lines break with a plain newline.
    QCOMPARE(agents->hWnd()->TextLabel->text(),
             QStringLiteral("Displays the Agents && Computers tab on the\nServer Console."));
    const clsTooltips* build = window->Tooltips[9];
    QVERIFY(build->Centered() && build->Active());
    // The text keeps its \r\n breaks and ends with the default build location as its second
    // example.
    QCOMPARE(build->TipText(),
             QStringLiteral("Should be a network path to Parlavo.exe \r\nExample 1: \\\\Server\\Share\\"
                            "Parlavo.exe or\r\nExample 2: ") +
                 ServerConfig::DefaultBuildLocation());

    // Resting the mouse over the control shows the tip, centred under it.
    window->TS->setCurrentIndex(1);
    // Resting the mouse a few pixels inside the control starts the tip; QTRY waits for it to
    // appear.
    QTest::mouseMove(window->BuildLocation, QPoint(5, 5));
    QTRY_VERIFY(build->hWnd()->isVisible());
    // The middle of the control's bottom edge, in screen coordinates; the tip's centre x and top y
    // must land on it.
    const QPoint under = window->BuildLocation->mapToGlobal(
        QPoint(window->BuildLocation->width() / 2, window->BuildLocation->height()));
    QCOMPARE(build->hWnd()->geometry().center().x(), under.x());
    QCOMPARE(build->hWnd()->y(), under.y());
}

void tst_serverconfig::tipsCoverTheWholeControl_data()
{
    // Index into the dialog's tip list.
    QTest::addColumn<int>("tip");
    // Tab that holds the tip's control, so the control can be hovered.
    QTest::addColumn<int>("tab");
    QTest::newRow("server mode") << 0 << 0;
    QTest::newRow("build location") << 9 << 1;
}

void tst_serverconfig::tipsCoverTheWholeControl()
{
    QFETCH(int, tip);
    QFETCH(int, tab);
    const auto window = open();
    window->TS->setCurrentIndex(tab);
    QWidget* control = window->Tooltips[tip]->ParentControl();
    // The tips were made before the dialog was laid out; they cover the control as laid out.
    QVERIFY(control->width() > 100 || control->height() > 30);
    // Three pixels in from the bottom-right corner, inside the control only if the tip's area
    // covers all of it.
    QTest::mouseMove(control, QPoint(control->width() - 3, control->height() - 3));
    QTRY_VERIFY(window->Tooltips[tip]->hWnd()->isVisible());
    // The tip's area is the whole control as laid out now.
    QCOMPARE(window->Tooltips[tip]->hWnd()->toolRect(), control->rect());
}

void tst_serverconfig::tipProperties()
{
    QWidget host;
    auto* control = new QLabel(QStringLiteral("x"), &host);
    // Shown so the label has a laid-out size for the tip's area.
    host.show();
    clsTooltips tip;
    // No window exists before a tip is created, and setting a title does not create one.
    QCOMPARE(tip.hWnd(), nullptr);
    tip.setTitle(QStringLiteral("no control"));
    QCOMPARE(tip.hWnd(), nullptr);
    tip.setActive(true);

    tip.CreateTip(control, QStringLiteral("a"), QStringLiteral("Title"), clsTooltips::InfoIcon);
    // The InfoIcon asked for on a plain tip is reported as NoIcon, and the window shows the title
    // but no icon.
    QCOMPARE(tip.Icon(), int(clsTooltips::NoIcon));
    QVERIFY(tip.hWnd()->TitleLabel->isVisibleTo(tip.hWnd()) &&
            !tip.hWnd()->IconLabel->isVisibleTo(tip.hWnd()));
    tip.CreateTip(control, QStringLiteral("a"), QStringLiteral("Title"), clsTooltips::WarningIcon);
    // WarningIcon is kept, and its icon shows.
    QCOMPARE(tip.Icon(), int(clsTooltips::WarningIcon));
    QVERIFY(tip.hWnd()->IconLabel->isVisibleTo(tip.hWnd()));

    // A QPointer turns null when the window it points at is deleted.
    QPointer<BalloonTipWindow> before = tip.hWnd();
    tip.setActive(false);
    tip.setForeColor(0xFF0000);
    // After these two setters the earlier window is gone, so one of them built a new one.
    QVERIFY(!before);
    QVERIFY(!tip.Active() && !tip.hWnd()->isActive());
    // 0xFF0000 is read as RGB: red 255, green 0, blue 0.
    QCOMPARE(tip.hWnd()->palette().color(QPalette::ToolTipText), QColor(0xFF, 0, 0));
    tip.setForeColor(0);
    QCOMPARE(tip.hWnd()->palette().color(QPalette::ToolTipText),
             QToolTip::palette().color(QPalette::ToolTipText));

    // The area is the one the control had when the window was made.
    const QRect area = tip.hWnd()->toolRect();
    control->resize(control->width() + 50, control->height());
    // Resizing the control leaves the tip's area as it was.
    QCOMPARE(tip.hWnd()->toolRect(), area);
    tip.setStyle(clsTooltips::Balloon);
    // Changing the style builds the window again, which takes the control's current rectangle.
    QCOMPARE(tip.hWnd()->toolRect(), control->rect());
    QVERIFY(tip.hWnd()->look().balloon);

    tip.Remove();
    // Remove leaves no window behind.
    QCOMPARE(tip.hWnd(), nullptr);
    // The tip window goes with its control.
    tip.CreateBalloon(control, QStringLiteral("b"));
    QPointer<BalloonTipWindow> window = tip.hWnd();
    delete control;
    // Deleting the control deletes its tip window too, and the helper then reports none.
    QVERIFY(!window && !tip.hWnd());
    // Setters still run with no control and no window left.
    tip.setActive(true);
}

void tst_serverconfig::tipsWrapOnlyLinesWiderThanTheTip_data()
{
    // Index into the dialog's tips, or -1 for a tip made by the test itself.
    QTest::addColumn<int>("tip");
    QTest::newRow("Accept Changes.") << 5;
    QTest::newRow("server modes") << 0;
    QTest::newRow("build location") << 9;
    QTest::newRow("a line wider than the tip") << -1;
}

// A tip is as wide as its widest line up to 300 pixels: its lines break where its text does, and
// a line wider than that breaks at the blanks between its words, never inside one.
void tst_serverconfig::tipsWrapOnlyLinesWiderThanTheTip()
{
    QFETCH(int, tip);
    const auto window = open();
    clsTooltips own;
    if (tip < 0)
        own.CreateTip(window->Ok,
                      QStringLiteral("A tip that goes on \\\\Server\\Share\\Parlavo.exe ").repeated(6));
    const clsTooltips& tooltip = tip < 0 ? own : *window->Tooltips[tip];
    const QLabel* text = tooltip.hWnd()->TextLabel;
    const QFontMetrics metrics = text->fontMetrics();
    // \r\n is turned into \n so the given lines match the label's line breaks.
    const QString given = QString(tooltip.TipText()).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    const QStringList givenLines = given.split(u'\n');
    const QStringList shownLines = text->text().split(u'\n');
    QVERIFY(text->width() <= BalloonTipWindow::MaxTipWidth);
    // The label is exactly as tall as its shown lines, so it adds no wrapping of its own.
    QCOMPARE(text->height(), metrics.boundingRect(QRect(), Qt::AlignLeft, text->text()).height());
    for (const QString& line : shownLines)
        QVERIFY2(metrics.horizontalAdvance(line.trimmed()) <= text->width(), qPrintable(line));
    QCOMPARE(QString(text->text()).replace(u'\n', u' ').simplified(),
             QString(given).replace(u'\n', u' ').simplified());
    const bool wide = std::any_of(givenLines.begin(), givenLines.end(), [&metrics](const QString& line) {
        return metrics.horizontalAdvance(line.trimmed()) > BalloonTipWindow::MaxTipWidth;
    });
    // The tip gains lines exactly when some given line is wider than the maximum.
    QCOMPARE(shownLines.size() > givenLines.size(), wide);
    if (tip < 0)
        QVERIFY(wide);
}

void tst_serverconfig::balloonsKeepTheirShapeWithoutTranslucency_data()
{
    QTest::addColumn<bool>("translucent");
    // Whether the look is a balloon or a plain tip.
    QTest::addColumn<bool>("balloon");
    QTest::newRow("balloon, translucent") << true << true;
    QTest::newRow("balloon, opaque") << false << true;
    QTest::newRow("plain tip, translucent") << true << false;
    QTest::newRow("plain tip, opaque") << false << false;
}

// Without translucency a balloon's window is cut to the balloon, so nothing of its rectangle
// shows beside the rounded corners and the stem; a plain tip fills its rectangle either way.
void tst_serverconfig::balloonsKeepTheirShapeWithoutTranslucency()
{
    QFETCH(bool, translucent);
    QFETCH(bool, balloon);
    QWidget host;
    auto* control = new QLabel(QStringLiteral("x"), &host);
    host.show();
    BalloonTipWindow::Look look;
    look.balloon = balloon;
    look.text = QStringLiteral("Display icon in system tray.");
    look.title = QStringLiteral("Show in System Tray:");
    // Translucency is chosen by the caller here rather than read from the platform.
    BalloonTipWindow tip(control, look, translucent);
    tip.show();
    QCOMPARE(tip.testAttribute(Qt::WA_TranslucentBackground), translucent);
    if (translucent || !balloon) {
        // A translucent window or a plain tip needs no mask.
        QVERIFY(tip.mask().isEmpty());
        return;
    }
    const QRegion shape = tip.mask();
    // The centre lies inside the shape, while the top-left and bottom-right corners are cut away
    // by the rounding.
    QVERIFY(shape.contains(tip.rect().center()));
    QVERIFY(!shape.contains(QPoint(0, 0)));
    QVERIFY(!shape.contains(QPoint(tip.width() - 1, tip.height() - 1)));
    // The stem reaches up to the window's top edge.
    QVERIFY(shape.intersects(QRect(0, 0, tip.width(), 2)));
}

void tst_serverconfig::tipsShowTheLinesOfTheirText_data()
{
    QTest::addColumn<double>("points");
    QTest::addColumn<int>("tip");
    // Three font sizes times ten tips gives thirty rows, named e.g. "9 pt, tip 0".
    for (const double points : {9.0, 10.0, 12.0}) {
        for (int tip = 0; tip < 10; ++tip)
            QTest::addRow("%g pt, tip %d", points, tip) << points << tip;
    }
}

// A tip shows the lines of its text: each line that fits the tip on a line of its own, and one
// wider than the tip in as many lines as its breaks at blanks give, however wide the last word
// of each comes out. The label paints what a label that never wraps paints with those lines.
void tst_serverconfig::tipsShowTheLinesOfTheirText()
{
    QFETCH(double, points);
    QFETCH(int, tip);
    // Constructed before open(), so the dialog is built while it is in force; it ends with the
    // test.
    const ScopedFontSize size(points);
    const auto window = open();
    const clsTooltips& tooltip = *window->Tooltips[tip];
    QLabel& text = *tooltip.hWnd()->TextLabel;
    // Widths as the text is laid out, in fractions of a pixel.
    const QFontMetricsF metrics(text.font());
    // The tip text's own lines, split where it breaks.
    const QStringList given = tooltip.TipText().split(QStringLiteral("\r\n"));
    // Fits when every trimmed line is no wider than the maximum, measured in fractional pixels.
    const bool fits = std::all_of(given.begin(), given.end(), [&metrics](const QString& line) {
        return metrics.horizontalAdvance(line.trimmed()) <= BalloonTipWindow::MaxTipWidth;
    });
    const QStringList lines = text.text().split(u'\n');
    // Then each given line shows as one line, so the counts match.
    if (fits)
        QCOMPARE(lines.size(), given.size());
    // A reference label holding the same shown lines, in plain text with the same font and
    // palette; word wrap is off by default for a QLabel.
    QLabel unwrapped(text.text());
    unwrapped.setTextFormat(Qt::PlainText);
    unwrapped.setFont(text.font());
    unwrapped.setPalette(text.palette());
    // The tip's label is at least as wide as the reference needs, and exactly as tall.
    QVERIFY(text.width() >= unwrapped.sizeHint().width());
    QCOMPARE(text.height(), unwrapped.sizeHint().height());
    // Same size for both, so their images can be compared pixel by pixel.
    unwrapped.setFixedSize(text.size());
    const auto painted = [&text](QLabel& label) {
        const qreal ratio = text.devicePixelRatioF();
        // The image is sized in device pixels, e.g. twice the label's size at a ratio of 2, so
        // high-DPI painting is compared at full detail.
        QImage image(label.size() * ratio, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        // Both labels are painted on the same white background.
        image.fill(Qt::white);
        label.render(&image);
        return image;
    };
    // On a mismatch the label's text is printed to show which case failed.
    QVERIFY2(painted(text) == painted(unwrapped), qPrintable(text.text()));
}

// QTEST_MAIN creates the application and runs every slot; the .moc include is needed because the
// Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(tst_serverconfig)
#include "tst_serverconfig.moc"
