#include "admin/GroupEdit.h"
#include "admin/LogRowsView.h"
#include "admin/ServerConfig.h"
#include "admin/ServerLog.h"
#include "admin/ServerLogModel.h"
#include "admin/SurveyResults.h"
#include "admin/UserEdit.h"
#include "admin/ViewScores.h"
#include "model/Groups.h"
#include "platform/TwipsLayout.h"
#include "server/console/ChatFrm.h"
#include "server/console/ElidingCheckBox.h"
#include "server/console/ReportList.h"
#include "server/console/ServerConsole.h"
#include "server/console/frmAbout.h"
#include "server/console/frmSplash.h"
#include "storage/QlmDB.h"
#include "support/ConsoleFixture.h"
#include "support/MsgBoxScript.h"
#include "support/WindowChecks.h"
#include "testedit/HTMLPreview.h"
#include "testedit/NewTest.h"
#include "testedit/TestCatalogue.h"
#include "testedit/TestEdit.h"
#include "testedit/TestEditorWindows.h"
#include "testedit/UserSelect.h"
#include "triggers/TriggerDialogs.h"
#include "triggers/trigAction.h"
#include "triggers/trigBoolean.h"
#include "triggers/trigButton.h"
#include "triggers/trigCondition.h"
#include "triggers/trigDialog.h"
#include "triggers/trigEvent.h"
#include "triggers/trigInteger.h"
#include "triggers/trigMain.h"
#include "triggers/trigPulldownOnly.h"
#include "triggers/trigQuestion.h"
#include "triggers/trigString.h"
#include "triggers/trigVariable.h"
#include "triggers/trigVariables.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QStyleOptionFrame>
#include <QTabBar>
#include <QTableView>
#include <QTest>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTreeWidget>

#include <cmath>

namespace {

// A caption, the room its control gives it, and the room it needs there.
struct Caption {
    QString text;
    QRect room;
    QSize need;
    Qt::Alignment alignment;
};

QSize plainTextSize(const QFontMetrics& metrics, const QString& text)
{
    int width = 0;
    const QStringList lines = text.split(u'\n');
    for (const QString& line : lines)
        width = std::max(width, metrics.horizontalAdvance(line));
    return {width, metrics.height() + metrics.lineSpacing() * int(lines.size() - 1)};
}

// A label's caption. A label that wraps needs the height its words take at its width; a rich
// text label is measured as its document lays it out.
std::optional<Caption> labelCaption(const QLabel& label)
{
    const QString text = label.text();
    if (text.isEmpty())
        return std::nullopt;
    QRect room =
        label.contentsRect().adjusted(label.margin(), label.margin(), -label.margin(), -label.margin());
    if (label.indent() > 0)
        room.setWidth(room.width() - label.indent());
    const bool rich = label.textFormat() == Qt::RichText ||
                      (label.textFormat() == Qt::AutoText && Qt::mightBeRichText(text));
    QSize need;
    if (rich) {
        QTextDocument document;
        document.setDefaultFont(label.font());
        document.setDocumentMargin(0);
        document.setHtml(text);
        if (label.wordWrap())
            document.setTextWidth(room.width());
        need = QSize(int(std::ceil(label.wordWrap() ? document.size().width() : document.idealWidth())),
                     int(std::ceil(document.size().height())));
    } else if (label.wordWrap()) {
        // Measured from the top: centring in the tall measuring area would round the height up.
        const int flags = Qt::TextWordWrap | Qt::AlignTop | (label.alignment() & Qt::AlignHorizontal_Mask);
        need = label.fontMetrics().boundingRect(QRect(0, 0, room.width(), 100000), flags, text).size();
    } else {
        need = plainTextSize(label.fontMetrics(), text);
    }
    return Caption{text, room, need, label.alignment()};
}

// A button's caption inside the room the style leaves it beside the indicator or the bevel.
std::optional<Caption> buttonCaption(const QAbstractButton& button)
{
    const QString text = qm::shownCaption(button.text());
    if (text.isEmpty())
        return std::nullopt;
    QStyleOptionButton option;
    option.initFrom(&button);
    option.text = button.text();
    QStyle::SubElement contents = QStyle::SE_PushButtonContents;
    Qt::Alignment alignment = Qt::AlignCenter;
    if (qobject_cast<const QCheckBox*>(&button)) {
        contents = QStyle::SE_CheckBoxContents;
        alignment = Qt::AlignLeft | Qt::AlignVCenter;
    } else if (qobject_cast<const QRadioButton*>(&button)) {
        contents = QStyle::SE_RadioButtonContents;
        alignment = Qt::AlignLeft | Qt::AlignVCenter;
    }
    QRect room = button.style()->subElementRect(contents, &option, &button);
    // A push button's caption must not touch its bevel: it keeps the style's margin.
    if (contents == QStyle::SE_PushButtonContents) {
        const int margin = button.style()->pixelMetric(QStyle::PM_ButtonMargin, &option, &button);
        room.adjust(margin / 2, 0, -(margin - margin / 2), 0);
    }
    return Caption{text, room, plainTextSize(button.fontMetrics(), text), alignment};
}

// A frame's caption, which may take the frame's whole width.
std::optional<Caption> frameCaption(const QGroupBox& frame)
{
    const QString text = qm::shownCaption(frame.title());
    if (text.isEmpty())
        return std::nullopt;
    const QRect label = qm::frameCaptionRect(frame);
    const QRect room(label.left(), label.top(), frame.width() - label.left(), label.height());
    return Caption{text, room, plainTextSize(frame.fontMetrics(), text), Qt::AlignLeft | Qt::AlignVCenter};
}

// The field in which a combo box shows its text, as the style lays it out.
QRect comboTextField(const QComboBox& combo)
{
    QStyleOptionComboBox option;
    option.initFrom(&combo);
    option.editable = combo.isEditable();
    option.frame = combo.hasFrame();
    option.subControls = QStyle::SC_All;
    return combo.style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, &combo);
}

// The text a combo box shows where it cannot be edited, in the field the style leaves it.
std::optional<Caption> comboCaption(const QComboBox& combo)
{
    const QString text = combo.currentText();
    if (combo.isEditable() || text.isEmpty())
        return std::nullopt;
    return Caption{text, comboTextField(combo), plainTextSize(combo.fontMetrics(), text),
                   Qt::AlignLeft | Qt::AlignVCenter};
}

std::optional<Caption> captionOf(const QWidget& control)
{
    if (const auto* label = qobject_cast<const QLabel*>(&control))
        return labelCaption(*label);
    if (const auto* frame = qobject_cast<const QGroupBox*>(&control))
        return frameCaption(*frame);
    if (const auto* combo = qobject_cast<const QComboBox*>(&control))
        return comboCaption(*combo);
    if (qobject_cast<const QPushButton*>(&control) || qobject_cast<const QCheckBox*>(&control) ||
        qobject_cast<const QRadioButton*>(&control))
        return buttonCaption(*static_cast<const QAbstractButton*>(&control));
    return std::nullopt;
}

QString nameOf(const QWidget* widget)
{
    if (!widget->objectName().isEmpty())
        return widget->objectName();
    QString name = QString::fromLatin1(widget->metaObject()->className());
    if (const auto caption = captionOf(*widget))
        name += QStringLiteral(" \"") + caption->text.left(40) + u'"';
    return name;
}

// Why the caption's area does not show whole in the window: it runs outside a control that
// holds it, or a control stacked above lies over it. Empty when it shows.
QString coverOf(const QWidget* control, QRect area, const QWidget* window)
{
    for (const QWidget* widget = control; widget != window; widget = widget->parentWidget()) {
        const QWidget* parent = widget->parentWidget();
        // What a scroll area holds shows when it is scrolled to.
        if (const auto* scroller = qobject_cast<const QScrollArea*>(parent->parentWidget());
            scroller && scroller->widget() == widget)
            return {};
        area.translate(widget->pos());
        if (!parent->rect().contains(area))
            return QStringLiteral("runs outside ") + nameOf(parent);
        const QObjectList& siblings = parent->children();
        for (qsizetype i = siblings.indexOf(const_cast<QWidget*>(widget)) + 1; i < siblings.size(); ++i) {
            const auto* above = qobject_cast<const QWidget*>(siblings.at(i));
            if (above && !above->isWindow() && above->isVisibleTo(window) &&
                above->geometry().intersects(area))
                return QStringLiteral("lies under ") + nameOf(above);
        }
    }
    return {};
}

// A box that shows text the operator did not type: a read-only box, or the text field of a
// combo box.
bool showsFixedText(const QLineEdit& box)
{
    const auto* combo = qobject_cast<const QComboBox*>(box.parentWidget());
    return box.isReadOnly() || (combo && combo->lineEdit() == &box);
}

// How much of its text a box shows: the cursor put at the end of a text that fits has moved by
// the whole text's width from the start; where the text does not fit, the box scrolled. Empty
// when the text shows whole.
QString boxTextFault(QLineEdit& box)
{
    const QString text = box.displayText();
    if (text.isEmpty())
        return {};
    const int cursor = box.cursorPosition();
    const auto cursorAt = [&box](int position) {
        box.setCursorPosition(position);
        box.repaint();
        return box.inputMethodQuery(Qt::ImCursorRectangle).toRect().center().x();
    };
    const int start = cursorAt(0);
    const int shown = cursorAt(int(text.size())) - start;
    box.setCursorPosition(cursor);
    const int width = box.fontMetrics().horizontalAdvance(text);
    if (shown >= width - 1)
        return {};
    return QStringLiteral("shows %1 of the %2 pixels of \"%3\"").arg(shown).arg(width).arg(text.left(40));
}

// The covers of a frame's caption are the frame's own controls.
QString frameCaptionCover(const QGroupBox& frame, const QRect& area, const QWidget* window)
{
    for (const QWidget* child : frame.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (!child->isWindow() && child->isVisibleTo(window) && child->geometry().intersects(area))
            return QStringLiteral("lies under ") + nameOf(child);
    }
    return {};
}

// Every label, frame, check box, option button, button and box of fixed text under root whose
// caption or text does not show whole, as "window: control: why".
QStringList captionFaults(const QWidget* window, const QString& windowName, const QWidget* root = nullptr)
{
    QStringList faults;
    for (const QWidget* control : (root ? root : window)->findChildren<QWidget*>()) {
        if (!control->isVisibleTo(window))
            continue;
        const QString where = windowName + QStringLiteral(": ") + nameOf(control) + QStringLiteral(": ");
        const QString place = windowName + QStringLiteral(": ") + nameOf(control);
        if (const auto* page = qobject_cast<const QTextEdit*>(control); page && page->isReadOnly()) {
            faults += pageLineFaults(*page, place);
            continue;
        }
        if (const auto* tabs = qobject_cast<const QTabBar*>(control)) {
            faults += tabFaults(*tabs, place);
            continue;
        }
        if (const auto* box = qobject_cast<const QLineEdit*>(control); box && showsFixedText(*box)) {
            if (const QString fault = boxTextFault(*const_cast<QLineEdit*>(box)); !fault.isEmpty())
                faults.append(where + fault);
            continue;
        }
        const auto caption = captionOf(*control);
        if (!caption)
            continue;
        // A caption cut short with an ellipsis shows whole in its tooltip.
        const auto* eliding = qobject_cast<const ElidingCheckBox*>(control);
        const bool elided = eliding && caption->need.height() <= caption->room.height() &&
                            qm::shownCaption(eliding->toolTip()) == caption->text;
        if (!elided && (caption->need.width() > caption->room.width() ||
                        caption->need.height() > caption->room.height())) {
            faults.append(where + QStringLiteral("needs %1 x %2, has %3 x %4")
                                      .arg(caption->need.width())
                                      .arg(caption->need.height())
                                      .arg(caption->room.width())
                                      .arg(caption->room.height()));
            continue;
        }
        const QRect area =
            QStyle::alignedRect(control->layoutDirection(), caption->alignment, caption->need, caption->room);
        QString cover;
        if (const auto* frame = qobject_cast<const QGroupBox*>(control))
            cover = frameCaptionCover(*frame, area, window);
        if (cover.isEmpty())
            cover = coverOf(control, area, window);
        if (!cover.isEmpty())
            faults.append(where + cover);
    }
    return faults;
}

// Every push button placed by hand under root with less than two pixels between it and a control
// beside it, as "window: button: touches control". A layout keeps its own spacing.
QStringList buttonFaults(const QWidget* window, const QString& windowName, const QWidget* root = nullptr)
{
    QStringList faults;
    for (const QPushButton* button : (root ? root : window)->findChildren<QPushButton*>()) {
        const QWidget* parent = button->parentWidget();
        const QList<QLayout*> layouts = parent->findChildren<QLayout*>();
        if (!button->isVisibleTo(window) ||
            std::any_of(layouts.begin(), layouts.end(),
                        [button](const QLayout* layout) { return layout->indexOf(button) >= 0; }))
            continue;
        const QRect clearance = button->geometry().adjusted(-2, -2, 2, 2);
        for (const QWidget* other : parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (other != button && !other->isWindow() && other->isVisibleTo(window) &&
                other->geometry().intersects(clearance))
                faults.append(windowName + QStringLiteral(": ") + nameOf(button) +
                              QStringLiteral(": touches ") + nameOf(other));
        }
    }
    return faults;
}

// Where the window opens does not hold its whole frame on the screen's free area. A window the
// window system is left to place need only fit there.
QString placementFault(const QWidget& window)
{
    if (window.testAttribute(Qt::WA_Moved))
        return frameOffScreen(window);
    const QSize free = window.screen()->availableGeometry().size();
    const QSize frame = window.size().grownBy(qm::frameMargins(window));
    if (frame.width() <= free.width() && frame.height() <= free.height())
        return {};
    return QStringLiteral("its frame of %1 x %2 is larger than the screen")
        .arg(frame.width())
        .arg(frame.height());
}

// A date column of the list that is too narrow for a date it shows, beside the room the item
// leaves round its text.
template <typename List> QStringList dateColumnFaults(const List& list, int column, const QString& where)
{
    const QAbstractItemModel& rows = *list.model();
    if (rows.rowCount() == 0)
        return {where + QStringLiteral(": no rows to measure")};
    const int textMargin = list.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &list) + 1;
    int need = 0;
    for (int row = 0; row < rows.rowCount(); ++row)
        need =
            std::max(need, list.fontMetrics().horizontalAdvance(rows.index(row, column).data().toString()));
    need += 2 * textMargin;
    if (list.columnWidth(column) >= need)
        return {};
    return {where + QStringLiteral(": column \"%1\" is %2 pixels wide, its dates need %3")
                        .arg(rows.headerData(column, Qt::Horizontal).toString())
                        .arg(list.columnWidth(column))
                        .arg(need)};
}

// How many pixels higher a control is than its caption or text needs: a frame beyond what its
// rows take at its width, a box's text field beyond a line of its font, a caption beyond its
// height. None for controls without any.
std::optional<int> roomToSpareDown(const QWidget& control)
{
    if (control.layout()) {
        return control.height() - (control.hasHeightForWidth() ? control.heightForWidth(control.width())
                                                               : control.minimumSizeHint().height());
    }
    if (const auto* combo = qobject_cast<const QComboBox*>(&control))
        return comboTextField(*combo).height() - combo->fontMetrics().height();
    if (const auto* box = qobject_cast<const QLineEdit*>(&control)) {
        QStyleOptionFrame option;
        option.initFrom(box);
        option.lineWidth =
            box->hasFrame() ? box->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, box) : 0;
        return box->style()->subElementRect(QStyle::SE_LineEditContents, &option, box).height() -
               box->fontMetrics().height();
    }
    if (const auto caption = captionOf(control))
        return caption->room.height() - caption->need.height();
    return std::nullopt;
}

// The least room to spare down among the controls the window shows, placed in it by hand.
std::optional<int> leastRoomToSpareDown(const QWidget& window)
{
    std::optional<int> least;
    for (const QWidget* control : window.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (control->isWindow() || !control->isVisibleTo(&window))
            continue;
        if (const auto spare = roomToSpareDown(*control); spare && (!least || *spare < *least))
            least = spare;
    }
    return least;
}

// Lays the window out as it shows.
void settle(QWidget* window)
{
    window->show();
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
}

class Catalogue : public TestCatalogue {
public:
    bool TestExists(const QString&) const override { return false; }
    bool CreateTest(const QString&) override { return true; }
};

// A test with a multiple-choice, a fill-in-the-blank and a checkboxes question.
const QByteArray EveryKind = "{HEADER}|Every Kind|0|0|0|0|0|0|3\r\n"
                             "Q#0|One|1|1|1||a|b||||0|0|0\r\n"
                             "Q#1|Two|1|1|1||x;2;False<FILL>y;1;False|||||3|0|0\r\n"
                             "Q#2|Three|0|6|1||p;2;True<FILL>q;4;False|||||4|0|0\r\n";

} // namespace

// Every captioned control of every window shows its whole caption in the platform's font.
class tst_captions : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void initTestCase_data();
    void init();
    void cleanup();
    void console();
    void administrationDialogs();
    void testEditor();
    void triggerEditor();
    void functionDialogs_data();
    void functionDialogs();

private:
    void check(QWidget* window, const QString& name, const QWidget* root = nullptr);

    std::unique_ptr<ConsoleFixture> m_f;
    // Outlives the windows, which go in cleanup().
    Groups m_groups;
    QStringList m_faults;
    MsgBoxScript m_boxes;
};

void tst_captions::initTestCase()
{
    qm::keepWindowsOnScreen();
}

// Every window at the platform's font and at a larger one that many operators choose.
void tst_captions::initTestCase_data()
{
    QTest::addColumn<double>("points");
    QTest::newRow("default font") << 0.0;
    QTest::newRow("12 pt") << 12.0;
}

void tst_captions::init()
{
    static const QFont platformFont = QApplication::font();
    QFETCH_GLOBAL(double, points);
    QFont font = platformFont;
    if (points > 0)
        font.setPointSizeF(points);
    QApplication::setFont(font);
    m_f = std::make_unique<ConsoleFixture>();
    QVERIFY2(m_f->error().isEmpty(), qPrintable(m_f->error()));
    m_faults.clear();
}

void tst_captions::cleanup()
{
    QList<QPointer<QWidget>> windows;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (!widget->parentWidget() && widget != &m_f->console())
            windows.append(widget);
    }
    for (const QPointer<QWidget>& window : windows)
        delete window.data();
    m_f.reset();
    for (const QString& fault : std::as_const(m_faults))
        qWarning().noquote() << fault;
    QVERIFY2(m_faults.isEmpty(), qPrintable(QString::number(m_faults.size()) +
                                            QStringLiteral(" captions do not show whole (listed above)")));
    QUILL_VERIFY_BOXES(m_boxes);
}

void tst_captions::check(QWidget* window, const QString& name, const QWidget* root)
{
    settle(window);
    if (window->width() < qm::titleBarWidth(*window))
        m_faults.append(name + QStringLiteral(": %1 pixels wide, too narrow for its title \"%2\"")
                                   .arg(window->width())
                                   .arg(window->windowTitle()));
    if (const QString fault = placementFault(*window); !fault.isEmpty())
        m_faults.append(name + QStringLiteral(": ") + fault);
    m_faults += captionFaults(window, name, root);
    m_faults += buttonFaults(window, name, root);
}

void tst_captions::console()
{
    ServerConsole& console = m_f->console();
    console.ShowAgentTab = true;
    console.ApplyOptions();
    for (int tab = 0; tab < console.Tabs->count(); ++tab) {
        console.Tabs->setCurrentIndex(tab);
        console.RefreshTaskPane();
        check(&console, QStringLiteral("ServerConsole [") + console.Tabs->tabText(tab) + u']');
    }
    // At its smallest size, with a long test name in the launch caption and the socket's state
    // in the status bar.
    m_f->addTest(QStringLiteral("T2"),
                 QStringLiteral("The final examination of the autumn term for every group"));
    console.Tests->setCurrentItem(console.Tests->row(QStringLiteral("T2")));
    QTRY_COMPARE(console.PanelText(1), QStringLiteral("Listening for connection..."));
    console.resize(1, 1);
    for (int tab = 0; tab < console.Tabs->count(); ++tab) {
        console.Tabs->setCurrentIndex(tab);
        console.RefreshTaskPane();
        check(&console,
              QStringLiteral("ServerConsole at its smallest [") + console.Tabs->tabText(tab) + u']');
    }
    check(new frmAbout, QStringLiteral("frmAbout"));
    check(new frmSplash, QStringLiteral("frmSplash"));
    check(new ChatFrm, QStringLiteral("ChatFrm"));
}

void tst_captions::administrationDialogs()
{
    ServerConsole& console = m_f->console();
    m_f->addUser(QStringLiteral("Anna"), QStringLiteral("*"), QStringLiteral("Staff"));
    m_f->addGroup(QStringLiteral("Staff"), true);

    auto* edit = new UserEdit(console);
    edit->ImportUser(console.UserData().Item(QStringLiteral("Anna")));
    check(edit, QStringLiteral("UserEdit"));
    auto* add = new UserEdit(console);
    add->show();
    add->SetToAddMode();
    check(add, QStringLiteral("UserEdit [add]"));
    // The information frame lies over the other frames on purpose: only its own captions count.
    auto* info = new UserEdit(console);
    info->ImportUser(console.UserData().Item(QStringLiteral("Default")));
    info->ShowWithInfo(
        QStringLiteral("User 'Admin' is a special user to be used. for testing and troubleshooting "
                       "purposes as this user is always given admin permissions. "));
    check(info, QStringLiteral("UserEdit [information]"), info->InfoFrame);

    QlmDB::ExecuteSQL(QStringLiteral("INSERT INTO Scores ([User], TestID, Score, Score2, ScoreCustom) "
                                     "VALUES ('Anna', 'Every Kind', 3, 4, 'UNUSED')"));
    auto* scores = new ViewScores(console);
    scores->LoadScoresFromTable(QStringLiteral("Anna"));
    QTRY_VERIFY(!scores->IsReading());
    check(scores, QStringLiteral("ViewScores"));
    m_faults += dateColumnFaults(*scores->ScoresView, ViewScores::ColTimestamp, QStringLiteral("ViewScores"));

    m_groups.Add(QStringLiteral("Staff"), QStringLiteral("The staff"), true, QStringLiteral("Staff"));
    auto* groupEdit = new GroupEdit(console, m_groups);
    check(groupEdit, QStringLiteral("GroupEdit [add]"));
    QVERIFY(groupEdit->GroupSel->topLevelItemCount() > 0);
    Q_EMIT groupEdit->GroupSel->itemClicked(groupEdit->GroupSel->topLevelItem(0), 0);
    check(groupEdit, QStringLiteral("GroupEdit [update]"));

    QlmDB::ExecuteSQL(QStringLiteral("INSERT INTO ServerLog ([User], Catagory, Entry) "
                                     "VALUES ('Anna', 'Logon/Logoff', 'Logged on')"));
    auto* log = new ServerLog(console);
    log->LoadLog();
    QTRY_VERIFY(!log->IsReading());
    m_faults += dateColumnFaults(*log->Log, ServerLogModel::ColDate, QStringLiteral("ServerLog"));
    for (const QString& category : {QStringLiteral("Test Start"), QStringLiteral("Logon/Logoff")}) {
        log->Catagory->setEditText(category);
        check(log, QStringLiteral("ServerLog [") + category + u']');
    }

    check(new SurveyResults(m_f->root().path()), QStringLiteral("SurveyResults"));

    auto* config = new ServerConfig(console, OptionHooks{});
    for (int tab = 0; tab < config->TS->count(); ++tab) {
        config->TS->setCurrentIndex(tab);
        check(config, QStringLiteral("ServerConfig [") + config->TS->tabText(tab) + u']');
    }
}

void tst_captions::testEditor()
{
    QFile file(m_f->root().filePath(QStringLiteral("Tests/T1.txt")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(EveryKind);
    file.close();
    m_f->addTest(QStringLiteral("T1"), QStringLiteral("Every Kind"));
    Catalogue catalogue;
    TestEditorWindows windows(m_f->console(), catalogue, m_groups);

    TestEdit* editor = windows.EditTest(QStringLiteral("T1"));
    QVERIFY(editor);
    check(editor, QStringLiteral("TestEdit"));
    for (const QString& key : {QStringLiteral("q0"), QStringLiteral("q1"), QStringLiteral("q2")}) {
        editor->QuestionView->setCurrentItem(editor->QuestionView->row(key));
        check(editor, QStringLiteral("TestEdit [") + key + u']');
    }
    editor->InHTML->click();
    check(editor, QStringLiteral("TestEdit [HTML]"));

    check(windows.AddTest(), QStringLiteral("NewTest"));
    check(windows.SelectTestUsers(QStringLiteral("T1")), QStringLiteral("UserSelect"));
    check(new HTMLPreview, QStringLiteral("HTMLPreview"));
}

void tst_captions::triggerEditor()
{
    auto* editor = new trigMain(std::make_shared<TriggerDialogs>());
    check(editor, QStringLiteral("trigMain"));
    check(new trigVariables(editor, QStringLiteral("T1")), QStringLiteral("trigVariables"));
    check(new trigPulldownOnly, QStringLiteral("trigPulldownOnly"));
    check(new trigVariable, QStringLiteral("trigVariable"));
}

namespace {

// A dialog of the trigger editor and the box that chooses its function.
struct FunctionDialog {
    QWidget* window;
    QComboBox* functions;
};
template <typename Dialog> FunctionDialog entryDialog()
{
    auto* dialog = new Dialog;
    return {dialog, dialog->TypeBox};
}
template <typename Dialog> FunctionDialog valueDialog()
{
    auto* dialog = new Dialog;
    return {dialog, dialog->FunctionData};
}
const std::pair<const char*, FunctionDialog (*)()> FunctionDialogs[] = {
    {"trigEvent", entryDialog<trigEvent>},      {"trigCondition", entryDialog<trigCondition>},
    {"trigAction", entryDialog<trigAction>},    {"trigInteger", valueDialog<trigInteger>},
    {"trigString", valueDialog<trigString>},    {"trigBoolean", valueDialog<trigBoolean>},
    {"trigButton", valueDialog<trigButton>},    {"trigDialog", valueDialog<trigDialog>},
    {"trigQuestion", valueDialog<trigQuestion>}};

} // namespace

void tst_captions::functionDialogs_data()
{
    QTest::addColumn<int>("row");
    for (int row = 0; row < int(std::size(FunctionDialogs)); ++row)
        QTest::newRow(FunctionDialogs[row].first) << row;
}

// The dialog with nothing chosen and with each of its functions chosen. Stretched down for its
// font, it is no higher than one of these needs: some caption, box or frame of one of them has
// no more than the rounding to whole pixels to spare.
void tst_captions::functionDialogs()
{
    QFETCH(int, row);
    const QString name = QString::fromLatin1(FunctionDialogs[row].first);
    int drawnHeight = 0;
    {
        // At a font this small nothing needs more room than the dialog was drawn with.
        const ScopedFontSize small(4);
        const FunctionDialog drawn = FunctionDialogs[row].second();
        drawnHeight = drawn.window->height();
        delete drawn.window;
    }
    const FunctionDialog dialog = FunctionDialogs[row].second();
    check(dialog.window, name);
    std::optional<int> leastSpare = leastRoomToSpareDown(*dialog.window);
    for (int i = 0; i < dialog.functions->count(); ++i) {
        dialog.functions->setCurrentIndex(i);
        Q_EMIT dialog.functions->activated(i);
        check(dialog.window, name + QStringLiteral(" [") + dialog.functions->itemText(i) + u']');
        if (const auto spare = leastRoomToSpareDown(*dialog.window);
            spare && (!leastSpare || *spare < *leastSpare))
            leastSpare = spare;
    }
    // Each edge of a control rounded to whole pixels, and the margin a box keeps round its text.
    constexpr int Rounding = 3;
    const bool heldToScreen = dialog.window->findChild<QScrollArea*>(QStringLiteral("FittedScroller"));
    if (!heldToScreen && dialog.window->height() > drawnHeight && leastSpare.value_or(0) > Rounding)
        m_faults.append(name +
                        QStringLiteral(": %1 pixels high for the %2 it was drawn with, yet every caption, "
                                       "box and frame has %3 pixels to spare")
                            .arg(dialog.window->height())
                            .arg(drawnHeight)
                            .arg(*leastSpare));
}

QTEST_MAIN(tst_captions)
#include "tst_captions.moc"
