/*
 * Keeps one chat channel's state (roster, ops holder, own user and chat text) and sends its
 * notices to members' connections through the owning console, pausing after each frame. The
 * widgets are built only on the first show; before that, every change lands in the fields alone.
 * After that, changes ask m_screen for a deferred bringToScreen. Each coroutine holds a Busy, so
 * the window outlives it, and carries a Standing whose shared lapsed flag stops a notice loop once
 * the stay or departure it concerns has ended.
 */
#include "server/console/ChatFrm.h"

#include "platform/SystemInfo.h"
#include "platform/TwipsLayout.h"
#include "server/console/ChatChannels.h"
#include "server/console/ReportList.h"
#include "server/console/ServerConsole.h"
#include "server/protocol/ClientWords.h"

#include <QCloseEvent>
#include <QHeaderView>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>

#include <limits>

namespace {

// Positions and sizes in twips; place() converts each of the four to pixels when a control is laid
// out.
struct Placement {
    int left, top, width, height;
};
constexpr Placement WindowSize{0, 0, 7395, 2970};
constexpr Placement ChatAreaPlace{120, 120, 5535, 2295};
constexpr Placement UsersListPlace{5760, 120, 1575, 2295};
// Ends a few pixels short of the Send button, which it would otherwise touch.
constexpr Placement MessagePlace{120, 2520, 4740, 285};
constexpr Placement SendPlace{4920, 2520, 735, 375};
constexpr Placement InvitePlace{5760, 2520, 1575, 375};

void place(QWidget* widget, const Placement& p)
{
    widget->setGeometry(qm::twipsToPixels(p.left), qm::twipsToPixels(p.top), qm::twipsToPixels(p.width),
                        qm::twipsToPixels(p.height));
}

// Commands are found anywhere in the line; their argument is the text from the seventh
// character on.
constexpr auto JoinCommand = "/join";
constexpr auto KickCommand = "/kick";
// The argument starts just past a command and its space, as in "/kick bob" giving "bob", wherever
// in the line the command was found.
constexpr int CommandArgumentStart = 6;

// Request names of the join and ops notices, sent as frames to each member.
const QString AddUserNotice = QStringLiteral("Chat->AddUser");
const QString SetOpsNotice = QStringLiteral("Chat->SetOps");

// The width of a cell that shows the text whole, with the margins beside it.
int cellWidth(const ReportList& list, const QString& text)
{
    // One focus-frame margin plus a pixel on each side of the text.
    const int textMargin = list.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &list) + 1;
    return list.fontMetrics().horizontalAdvance(text) + 2 * textMargin;
}

// The index column is as wide as the widest connection index, or its caption, needs.
int indexColumnWidth(const ReportList& list)
{
    // 32767, the largest qint16, is the widest index a row can show; the caption wins if it needs
    // more.
    return std::max(list.header()->sectionSizeHint(ChatFrm::ColIndex),
                    cellWidth(list, QString::number(std::numeric_limits<qint16>::max())));
}

// Both columns whole, the names being that wide, with a vertical scroll bar and the frame.
int rosterWidth(const ReportList& list, int names)
{
    // Frame on both sides, plus the vertical scroll bar, the user column (its caption hint or the
    // widest name, whichever is larger) and the fixed index column.
    const int scrollBar =
        list.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, list.verticalScrollBar());
    return 2 * list.frameWidth() + scrollBar +
           std::max(list.header()->sectionSizeHint(ChatFrm::ColUser), names) +
           list.header()->sectionSize(ChatFrm::ColIndex);
}

// Gives nullopt when QString::toInt rejects the text, so names such as "bob" never match an index.
std::optional<int> decimal(const QString& text)
{
    bool ok = false;
    const int value = text.toInt(&ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}

} // namespace

// Counts running coroutines; the window is deleted only when the count returns to zero after
// Discard.
ChatFrm::Busy::Busy(ChatFrm* window) : m_window(window)
{
    ++window->m_busy;
}

ChatFrm::Busy::~Busy()
{
    // A window already destroyed, or one still held by another Busy, has nothing more to do here.
    if (!m_window || --m_window->m_busy > 0)
        return;
    m_window->m_idle.wakeAll();
    if (m_window->m_discarded)
        m_window->deleteLater();
}

// A window that is not busy gives an awaiter that does not wait.
qm::WaitList::Awaiter ChatFrm::Idle(std::chrono::milliseconds timeout)
{
    return IsBusy() ? m_idle.wait(timeout) : qm::WaitList::none();
}

// Only the window's fixed size is set here; the controls wait for the first show.
ChatFrm::ChatFrm(QWidget* parent)
    : QWidget(parent,
              Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("ChatFrm"));
    setWindowTitle(QStringLiteral("Chat"));
    setFixedSize(qm::twipsToPixels(WindowSize.width), qm::twipsToPixels(WindowSize.height));
}

ChatFrm::~ChatFrm() = default;

void ChatFrm::setVisible(bool visible)
{
    // Checked before building, so the first show builds and a later show refreshes; the refresh
    // runs after QWidget::setVisible because bringToScreen does nothing while hidden.
    const bool built = ChatArea != nullptr;
    if (visible && !built)
        buildControls();
    QWidget::setVisible(visible);
    // A hidden window's controls are left as they were, so a window shown again is brought up
    // to date as it shows, now that it is visible.
    if (visible && built)
        bringToScreen();
}

void ChatFrm::buildControls()
{
    ChatArea = new QPlainTextEdit(this);
    ChatArea->setObjectName(QStringLiteral("ChatArea"));
    ChatArea->setReadOnly(true);
    ChatArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    place(ChatArea, ChatAreaPlace);
    // All text gathered while hidden moves into the control; from here on m_chatText holds only
    // the lines not yet shown.
    ChatArea->setPlainText(std::exchange(m_chatText, {}));
    scrollToNewest();

    // Rows are keyed by member name, which is also the text of the user cell.
    UsersList = new ReportList({QStringLiteral("User"), QStringLiteral("Index")}, this);
    UsersList->setObjectName(QStringLiteral("UsersList"));
    // Members come and go; "/kick" alone acts on the selected one.
    UsersList->setSelectionLeavesWithItsRow(true);
    QHeaderView* header = UsersList->header();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(ColUser, QHeaderView::Stretch);
    header->setSectionResizeMode(ColIndex, QHeaderView::Fixed);
    // The index column stays fixed at five digits' width, while the user column takes the rest.
    header->resizeSection(ColIndex, indexColumnWidth(*UsersList));
    place(UsersList, UsersListPlace);

    Message = new QLineEdit(this);
    Message->setObjectName(QStringLiteral("Message"));
    place(Message, MessagePlace);

    SendMessage = new QPushButton(QStringLiteral("&Send"), this);
    SendMessage->setObjectName(QStringLiteral("SendMessage"));
    place(SendMessage, SendPlace);

    Invite = new QPushButton(QStringLiteral("Invite"), this);
    Invite->setObjectName(QStringLiteral("Invite"));
    place(Invite, InvitePlace);
    // Run before showRoster, so that widenRoster measures the list at the size fitCaptions leaves.
    qm::fitCaptions(*this);
    // The roster as it stands, once the captions have their room.
    showRoster();

    // Send and Return both start the same coroutine, so a typed line can be sent either way.
    connect(SendMessage, &QPushButton::clicked, this, [this] { qm::spawn(sendClicked()); });
    connect(Message, &QLineEdit::returnPressed, this, [this] { qm::spawn(sendClicked()); });
    connect(Invite, &QPushButton::clicked, this, [this] { qm::spawn(inviteClicked()); });
}

void ChatFrm::bringToScreen()
{
    // A hidden window is brought up to date when it shows again.
    if (!ChatArea || !isVisible())
        return;
    showRoster();
    if (m_chatText.isEmpty())
        return;
    // Appended at the end, so a long chat never rebuilds its text; the newest line stays in view.
    ChatArea->moveCursor(QTextCursor::End);
    ChatArea->insertPlainText(std::exchange(m_chatText, {}));
    scrollToNewest();
}

// Brings the rows in line with m_roster without rebuilding them: stale rows are removed, new ones
// appended, and changed indexes rewritten in place.
void ChatFrm::showRoster()
{
    QHash<QString, const Member*> members;
    members.reserve(m_roster.size());
    for (const Member& member : std::as_const(m_roster))
        members.insert(member.name, &member);
    // Rows of members that have left, or left and come back, go; those who remain keep their
    // order, and the members added since follow them, as on the roster.
    for (auto it = m_listed.begin(); it != m_listed.end();) {
        const Member* member = members.value(it.key());
        // A row stays only if its name is still on the roster as the same addition. With A as
        // addition 1 and B as 2, B leaving and rejoining becomes addition 3, so B's row is removed
        // and re-added after A.
        if (member && member->addition == it->addition) {
            ++it;
            continue;
        }
        UsersList->removeRow(it.key());
        it = m_listed.erase(it);
    }
    int names = 0;
    for (const Member& member : std::as_const(m_roster)) {
        const auto listed = m_listed.find(member.name);
        if (listed == m_listed.end()) {
            names = std::max(names, listMember(member));
        } else if (listed->index != member.index) {
            UsersList->setCell(member.name, ColIndex, QString::number(member.index));
            listed->index = member.index;
        }
    }
    // names is the widest newly added name, or 0 when no row was added.
    widenRoster(names);
}

int ChatFrm::listMember(const Member& member)
{
    UsersList->addRow(member.name, member.name);
    UsersList->setCell(member.name, ColIndex, QString::number(member.index));
    m_listed.insert(member.name, {member.addition, member.index});
    return cellWidth(*UsersList, member.name);
}

// Only grows. If rosterWidth gives 200 px and the list is 180, the list, the Invite button and the
// window each widen by 20.
void ChatFrm::widenRoster(int names)
{
    // The roster shows its names, its index and the name column's caption whole beside the
    // scroll bar: where its font or a name needs more room than the list has, the roster, the
    // button under it and the window grow across by what is missing.
    if (const int missing = rosterWidth(*UsersList, names) - UsersList->width(); missing > 0) {
        UsersList->resize(UsersList->width() + missing, UsersList->height());
        Invite->resize(Invite->width() + missing, Invite->height());
        setFixedSize(width() + missing, height());
    }
}

// Null once the channel is discarded or the console is gone, so changes stop being reported to the
// registry.
ChatChannels* ChatFrm::registry() const
{
    return pForm && !m_discarded ? &pForm->Chat() : nullptr;
}

void ChatFrm::SetUserWithOps(const QString& uName)
{
    m_userWithOps = uName;
    if (ChatChannels* channels = registry())
        channels->NoteChanged(Channel);
}

QString ChatFrm::ChatText() const
{
    // Once controls exist, the full text is what they show followed by the lines still pending.
    return ChatArea ? ChatArea->toPlainText() + m_chatText : m_chatText;
}

QString ChatFrm::GetUserList() const
{
    // With ops "ann" and members ann at 3 and bob at 5 this gives "ann,ann|3,bob|5"; with no ops
    // holder it starts with a comma.
    QStringList parts{m_userWithOps};
    for (const Member& member : m_roster)
        parts.append(member.name + QLatin1Char('|') + QString::number(member.index));
    return parts.join(QLatin1Char(','));
}

void ChatFrm::SetMeUser(const QString& uName)
{
    m_meUser = uName;
    // The own user joins at index 0, which every notice loop skips.
    AddUser(uName, 0);
}

qsizetype ChatFrm::memberAt(const QString& uName) const
{
    // Linear search; names are unique on the roster because AddUser updates an existing name in
    // place.
    for (qsizetype i = 0; i < m_roster.size(); ++i) {
        if (m_roster[i].name == uName)
            return i;
    }
    return -1;
}

bool ChatFrm::HasMember(const QString& uName) const
{
    return memberAt(uName) >= 0;
}

bool ChatFrm::UserInChat(const QString& uName) const
{
    if (HasMember(uName))
        return true;
    // Tried only after no name matched: "5" matches the member at index 5.
    const std::optional<int> index = decimal(uName);
    return index && std::any_of(m_roster.cbegin(), m_roster.cend(),
                                [&](const Member& m) { return m.index == *index; });
}

// Sets the title on every call. A new name gets a join line, lapses the pending departures of that
// name, and takes the next addition number. An existing name keeps its place, and a new index
// starts a new stay.
void ChatFrm::AddUser(const QString& uName, qint16 uIndex)
{
    setWindowTitle(QStringLiteral("Chat - ") + Channel);
    ChatChannels* channels = registry();
    const qsizetype at = memberAt(uName);
    if (at < 0) {
        AddChat(QString(), uName + QStringLiteral(" Has entered the chat!"));
        // What is still to be told of an earlier departure of the name would undo this join.
        for (const std::weak_ptr<bool>& departure : m_departures.values(uName)) {
            if (const std::shared_ptr<bool> lapsed = departure.lock())
                *lapsed = true;
        }
        m_departures.remove(uName);
        m_roster.append({uName, uIndex, std::make_shared<bool>(false), ++m_additions});
        if (channels) {
            // The registry is told of the index moving from 0 (none) to the new one.
            channels->NoteMemberIndex(*this, 0, uIndex);
            channels->NoteChanged(Channel);
        }
    } else {
        Member& member = m_roster[at];
        if (channels)
            channels->NoteMemberIndex(*this, member.index, uIndex);
        // Over another connection the member stays anew.
        if (member.index != uIndex) {
            *member.lapsed = true;
            member.lapsed = std::make_shared<bool>(false);
        }
        member.index = uIndex;
    }
    // Before the controls exist, nothing is queued; the first show builds them from the current
    // state.
    if (UsersList)
        m_screen.request();
}

void ChatFrm::RemoveUser(const QString& uName)
{
    const qsizetype at = memberAt(uName);
    // An unknown name does nothing, so no leave line is added and nothing is reported.
    if (at < 0)
        return;
    AddChat(QString(), uName + QStringLiteral(" Has left the chat!"));
    const Member member = m_roster.takeAt(at);
    *member.lapsed = true;
    const qint16 index = member.index;
    if (UsersList)
        m_screen.request();
    if (ChatChannels* channels = registry()) {
        channels->NoteMemberIndex(*this, index, 0);
        channels->NoteChanged(Channel);
    }
}

void ChatFrm::AddChat(const QString& uName, const QString& uMessage)
{
    const QString line = uName.isEmpty() ? uMessage : uName + QStringLiteral("> ") + uMessage;
    // Each line begins with a break: ("bob", "hi") appends "\nbob> hi", while an empty name
    // appends the message alone.
    m_chatText += QLatin1Char('\n') + line;
    if (ChatArea)
        m_screen.request();
}

void ChatFrm::scrollToNewest()
{
    ChatArea->moveCursor(QTextCursor::End);
    ChatArea->verticalScrollBar()->setValue(ChatArea->verticalScrollBar()->maximum());
}

QString ChatFrm::UserIndex(const QString& uName) const
{
    const qsizetype at = memberAt(uName);
    return at < 0 ? QString() : QString::number(m_roster[at].index);
}

// When several members share an index, the last one in roster order is returned; "" when none has
// it.
QString ChatFrm::UserByIndex(qint16 uIdx) const
{
    QString name;
    for (const Member& member : m_roster) {
        if (member.index == uIdx)
            name = member.name;
    }
    return name;
}

QList<qint16> ChatFrm::MemberIndexes() const
{
    QList<qint16> indexes;
    indexes.reserve(m_roster.size());
    for (const Member& member : m_roster)
        indexes.append(member.index);
    return indexes;
}

ChatFrm::Standing ChatFrm::StayOf(const QString& uName) const
{
    const qsizetype at = memberAt(uName);
    // A name not on the roster gets a standing that is already lapsed, so Holds() is false from
    // the start.
    return Standing(at < 0 ? std::make_shared<const bool>(true) : m_roster[at].lapsed);
}

// The departure flag is held strongly only by the returned Standing and its copies. Here it is
// kept weakly, so AddUser can lapse it if the name rejoins, and an expired entry is pruned on the
// next departure.
ChatFrm::Standing ChatFrm::Depart(const QString& uName)
{
    RemoveUser(uName);
    // Departures of the name whose notices are over leave nothing behind.
    for (auto it = m_departures.find(uName); it != m_departures.end() && it.key() == uName;)
        it = it->expired() ? m_departures.erase(it) : std::next(it);
    auto lapsed = std::make_shared<bool>(false);
    m_departures.insert(uName, lapsed);
    return Standing(lapsed);
}

QString ChatFrm::dotted(const QString& a, const QString& b) const
{
    // Channel "c" with "a" and "b" gives "c.a.b".
    return Channel + QLatin1Char('.') + a + QLatin1Char('.') + b;
}

// A default standing holds for good, so such a loop reaches the whole snapshot unless the window
// or console goes.
qm::Task<void> ChatFrm::notify(QString request, std::function<QString(const QString&)> arguments,
                               QString data, Standing about)
{
    // The window may be deleted during a pause; every access after a co_await goes through self.
    const QPointer<ChatFrm> self(this);
    const Busy busy(this);
    // The roster as it stands now: members added during the pauses get nothing from this loop.
    const QList<Member> members = UpdateUserCollection();
    const QString me = m_meUser;
    for (const Member& member : members) {
        if (member.name == me || member.index == 0)
            continue;
        // Checked before each send, so a standing that lapses during a pause stops the rest of the
        // loop.
        if (!self || !self->pForm || !about.Holds())
            co_return;
        // A member whose connection has gone since the loop began is skipped, pause and all.
        if (!self->pForm->Sockets().client(member.index))
            continue;
        self->pForm->SendData(member.index, request, arguments(member.name), data);
        ChatChannels::PauseAwaiter pause = self->pForm->Chat().Pause();
        co_await pause;
    }
}

qm::Task<void> ChatFrm::EchoJoin(QString uName, qint16 uIndex)
{
    const QString arguments = dotted(uName, uName);
    // The operator's join is told before its row is added: it follows nobody's stay.
    const Standing joined = HasMember(uName) ? StayOf(uName) : Standing();
    auto task = notify(
        AddUserNotice, [arguments](const QString&) { return arguments; }, QString::number(uIndex), joined);
    co_await task;
}

qm::Task<void> ChatFrm::EchoSetOps(QString uName)
{
    // Set before notifying, so the registry and GetUserList already show the new holder while
    // frames go out.
    SetUserWithOps(uName);
    const QString arguments = Channel + QLatin1Char('.') + uName;
    auto task = notify(
        SetOpsNotice, [arguments](const QString&) { return arguments; }, QString());
    co_await task;
}

qm::Task<void> ChatFrm::EchoChat(QString uName, QString uMessage)
{
    ChannelIsActive = true;
    // The line is added to the window's text only while the window is visible; the members are
    // notified either way.
    if (isVisible())
        AddChat(uName, uMessage);
    const QString prefix = Channel + QLatin1Char('.') + uName + QLatin1Char('.');
    auto task = notify(
        ClientWords::ChatData, [prefix](const QString& member) { return prefix + member; }, uMessage);
    co_await task;
}

qm::Task<void> ChatFrm::EchoLeave(QString uName, qint16 uIndex)
{
    const Standing departure = Depart(uName);
    auto notices = LeaveNotices(departure, uName, uIndex);
    co_await notices;
}

qm::Task<void> ChatFrm::LeaveNotices(Standing departure, QString uName, qint16 uIndex)
{
    const QPointer<ChatFrm> self(this);
    const Busy busy(this);
    const QString arguments = Channel + QLatin1Char('.') + uName;
    auto leave = notify(
        ClientWords::ChatRemoveUser, [arguments](const QString&) { return arguments; },
        QString::number(uIndex), departure);
    co_await leave;
    // Ops pass on only if the leaver still held them: RemoveUser does not clear m_userWithOps. If
    // "ann" held ops and leaves with bob and cy left, bob gets ops and a chat line announces it.
    if (!self || !departure.Holds() || m_roster.isEmpty() || uName != m_userWithOps)
        co_return;
    const QString holder = m_roster.constFirst().name;
    auto setOps = EchoSetOps(holder);
    co_await setOps;
    if (!self)
        co_return;
    auto line = EchoChat(QString(), holder + QStringLiteral(" now has ops!"));
    co_await line;
}

qm::Task<bool> ChatFrm::IsChatCommand(QString chatStr)
{
    const QPointer<ChatFrm> self(this);
    const Busy busy(this);
    // Lowercased for the search only; the argument is cut from the original text.
    const QString lower = chatStr.toLower();
    const bool join = lower.contains(QLatin1String(JoinCommand));
    const bool kicking = lower.contains(QLatin1String(KickCommand));
    if (!join && !kicking)
        co_return false;
    if (Message)
        Message->clear();
    const QString argument = chatStr.mid(CommandArgumentStart);
    // Only an unopened channel is opened, with the own user as its user.
    if (join && pForm && !argument.isEmpty() && !pForm->Chat().IsChannelOpen(argument))
        pForm->Chat().OpenChatChannel(argument, m_meUser);
    // A line containing both commands does the join and then the kick.
    if (kicking) {
        auto task = kick(argument);
        co_await task;
    }
    co_return true;
}

qm::Task<void> ChatFrm::kick(QString argument)
{
    const QPointer<ChatFrm> self(this);
    // Only the own user may kick, and only while it holds ops.
    if (m_userWithOps != m_meUser) {
        AddChat(QString(), QStringLiteral("You do not have ops permission to do that!"));
        co_return;
    }
    // An empty argument falls back to the selected row, once the controls exist.
    const QString target = argument.isEmpty() && UsersList ? UsersList->selectedKey() : argument;
    if (target.isEmpty())
        co_return;
    if (!HasMember(target)) {
        AddChat(QString(), QStringLiteral("User ") + target + QStringLiteral(" is not in this channel!"));
        co_return;
    }
    const QString indexText = UserIndex(target);
    const auto index = qint16(indexText.toInt());
    // The kicked member hears it first, directly and without a pause.
    if (index != 0 && pForm)
        pForm->SendData(index, ClientWords::ChatRemoveUser, Channel + QLatin1Char('.') + target, indexText);
    const Standing departure = Depart(target);
    auto line = EchoChat(QString(), target + QStringLiteral(" has been kicked from the channel."));
    co_await line;
    if (!self)
        co_return;
    auto leave = LeaveNotices(departure, target, index);
    co_await leave;
    if (self && self->pForm)
        self->pForm->Chat().UpdateChannelsList();
}

qm::Task<void> ChatFrm::sendClicked()
{
    const QPointer<ChatFrm> self(this);
    const Busy busy(this);
    // Read before the command check, which may clear the box.
    const QString text = Message->text();
    auto command = IsChatCommand(text);
    if (co_await command)
        co_return;
    if (!self)
        co_return;
    Message->clear();
    auto line = EchoChat(m_meUser, text);
    co_await line;
}

qm::Task<void> ChatFrm::inviteClicked()
{
    const QPointer<ChatFrm> self(this);
    const Busy busy(this);
    if (!pForm)
        co_return;
    const QString key = pForm->Users->selectedKey();
    // The candidate is the row selected in the console's user list, joined with its NetID as
    // connection index.
    if (const UsersClass::UserPtr user = key.isEmpty() ? nullptr : pForm->UserData().Item(key)) {
        AddUser(user->Username, user->NetID);
        auto task = EchoJoin(user->Username, user->NetID);
        co_await task;
    }
    if (self && self->pForm)
        self->pForm->Chat().UpdateChannelsList();
}

void ChatFrm::Discard()
{
    // close-at-once makes any later close event accept at once instead of running the leave steps
    // again.
    m_discarded = true;
    m_closeAtOnce = true;
    hide();
    // While coroutines still run, the last Busy to end deletes the window.
    if (m_busy == 0)
        deleteLater();
}

void ChatFrm::closeEvent(QCloseEvent* event)
{
    if (m_closeAtOnce || !pForm) {
        event->accept();
        return;
    }
    // The closing steps pause; the window stays until they have decided its fate.
    event->ignore();
    // m_closing keeps repeated close requests from starting a second leave.
    if (!m_closing)
        qm::spawn(closing());
}

qm::Task<void> ChatFrm::closing()
{
    const QPointer<ChatFrm> self(this);
    const Busy busy(this);
    m_closing = true;
    // A channel that never saw chat closes without sending leave notices.
    if (!ChannelIsActive) {
        pForm->Chat().CloseChatChannel(Channel);
        co_return;
    }
    // The own user leaves at index 0; the remaining members are told, and ops pass on if it held
    // them.
    auto leave = EchoLeave(m_meUser, 0);
    co_await leave;
    if (!self || !self->pForm)
        co_return;
    // Reset so that a later close of a hidden window runs the steps again.
    m_closing = false;
    if (m_discarded)
        co_return;
    // An empty channel, or one whose close was requested at once meanwhile, is closed; otherwise
    // the window only hides.
    if (UsersInChannel() == 0 || m_closeAtOnce)
        pForm->Chat().CloseChatChannel(Channel);
    else
        hide();
    pForm->Chat().UpdateChannelsList();
}
