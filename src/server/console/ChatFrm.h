#pragma once

#include "platform/ScreenUpdate.h"
#include "platform/Task.h"
#include "platform/WaitList.h"

#include <QHash>
#include <QList>
#include <QMultiHash>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

class ChatChannels;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class ReportList;
class ServerConsole;

// One open chat channel: its roster, ops holder, own user and chat text. Every notice of the
// channel goes from here to the members' connections through the owning console. Most
// channels are never shown, so the window's controls are made only when it is first shown;
// until then the channel keeps its roster and text itself. Once made, the controls are brought
// up to date with the channel together, at most qm::ScreenLag after the first change of a burst,
// while the window shows; a window shown again is brought up to date as it shows.
class ChatFrm : public QWidget {
    Q_OBJECT
public:
    // Columns of the roster.
    enum UsersColumn { ColUser = 0, ColIndex = 1 };

    // A member's standing in the channel as a chat step found it: its stay (the member on one
    // connection, from its join until it leaves or joins again over another connection), or its
    // departure (until the same name joins again). A step that resumes after its standing has
    // lapsed changes nothing more in the channel and tells the members nothing more of it, so
    // what they were told ends as the roster stands. A standing about nobody never lapses.
    class Standing {
    public:
        Standing() = default;
        bool Holds() const { return !m_lapsed || !*m_lapsed; }

    private:
        friend class ChatFrm;
        explicit Standing(std::shared_ptr<const bool> lapsed) : m_lapsed(std::move(lapsed)) {}
        std::shared_ptr<const bool> m_lapsed;
    };

    explicit ChatFrm(QWidget* parent = nullptr);
    ~ChatFrm() override;

    QPointer<ServerConsole> pForm;
    QString Channel;
    bool ChannelIsActive = true;

    // The controls: null until the window is first shown.
    QPlainTextEdit* ChatArea = nullptr;
    ReportList* UsersList = nullptr;
    QLineEdit* Message = nullptr;
    QPushButton* SendMessage = nullptr;
    QPushButton* Invite = nullptr;

    // The ops holder, "" for none.
    const QString& UserWithOps() const { return m_userWithOps; }
    void SetUserWithOps(const QString& uName);
    // The chat text, on the screen or not yet: every line begins with a line break.
    QString ChatText() const;

    // The ops holder, then ",name|index" per member in roster order.
    QString GetUserList() const;
    void SetMeUser(const QString& uName);
    const QString& MeUser() const { return m_meUser; }
    // True for a member of exactly that name, or, when uName is a number, of that index.
    bool UserInChat(const QString& uName) const;
    // Membership by exact name only.
    bool HasMember(const QString& uName) const;
    void AddUser(const QString& uName, qint16 uIndex);
    void RemoveUser(const QString& uName);
    void AddChat(const QString& uName, const QString& uMessage);
    int UsersInChannel() const { return int(m_roster.size()); }
    QString UserIndex(const QString& uName) const;
    QString UserByIndex(qint16 uIdx) const;
    // The connection indexes of the roster, one per member.
    QList<qint16> MemberIndexes() const;
    // The stay of the member of that name; a lapsed one when there is none.
    Standing StayOf(const QString& uName) const;
    // Takes uName off the roster (RemoveUser) and gives its departure, which the notices of the
    // leave follow.
    Standing Depart(const QString& uName);

    // The notices: one frame per member but the own user and index 0, 40 ms after each. Those
    // of a join go out while the joined member stays.
    qm::Task<void> EchoJoin(QString uName, qint16 uIndex);
    // Takes uName off the roster, then tells the others (LeaveNotices).
    qm::Task<void> EchoLeave(QString uName, qint16 uIndex);
    // The notices of a member that has left: its leave to the remaining members, and ops passed
    // on when it held them; none from the moment its departure lapses. Ops once passed on are
    // told to every member.
    qm::Task<void> LeaveNotices(Standing departure, QString uName, qint16 uIndex);
    qm::Task<void> EchoSetOps(QString uName);
    qm::Task<void> EchoChat(QString uName, QString uMessage);
    // Handles "/join" and "/kick"; true when either was found (the Message box is emptied).
    qm::Task<bool> IsChatCommand(QString chatStr);

    // The channel has left the registry: the window goes, once no notice loop of it runs.
    void Discard();
    bool IsDiscarded() const { return m_discarded; }
    // A notice loop or another step of the window is under way.
    bool IsBusy() const { return m_busy > 0; }
    // co_await it (named first): resumes once the window is no longer busy, or after the
    // timeout; at once when it is not busy now.
    qm::WaitList::Awaiter Idle(std::chrono::milliseconds timeout);

    // Makes the controls before the window first shows; brings them up to date as it shows again.
    void setVisible(bool visible) override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    struct Member {
        QString name;
        qint16 index;
        // Set once the stay ends.
        std::shared_ptr<bool> lapsed;
        // Which addition to the roster the member is: a name that leaves and comes back is
        // another one.
        quint64 addition;
    };
    // Keeps the window alive while a coroutine of it runs.
    class Busy {
    public:
        explicit Busy(ChatFrm* window);
        ~Busy();
        Busy(const Busy&) = delete;
        Busy& operator=(const Busy&) = delete;

    private:
        QPointer<ChatFrm> m_window;
    };

    void buildControls();
    // The controls as the channel stands: the roster's rows, then the lines not shown yet.
    void bringToScreen();
    // The roster's rows as the roster stands, wide enough for its names.
    void showRoster();
    // Adds the roster's row of a member and gives the width its name needs.
    int listMember(const Member& member);
    // Grows the roster, when needed, for names that wide.
    void widenRoster(int names);
    void scrollToNewest();
    // The registry while the channel is open, or null.
    ChatChannels* registry() const;
    qsizetype memberAt(const QString& uName) const;
    // The roster as it stands, in order: what a notice loop walks.
    QList<Member> UpdateUserCollection() const { return m_roster; }
    // One frame to each member of the roster as it stands, while the standing holds.
    qm::Task<void> notify(QString request, std::function<QString(const QString&)> arguments, QString data,
                          Standing about = {});
    qm::Task<void> sendClicked();
    qm::Task<void> inviteClicked();
    qm::Task<void> closing();
    qm::Task<void> kick(QString argument);
    QString dotted(const QString& a, const QString& b) const;

    QString m_meUser;
    QString m_userWithOps;
    QList<Member> m_roster;
    quint64 m_additions = 0;
    // What the roster's rows show, by name: which addition each row is, and its index.
    struct Listed {
        quint64 addition;
        qint16 index;
    };
    QHash<QString, Listed> m_listed;
    // The departures whose notices may still be going out, by name.
    QMultiHash<QString, std::weak_ptr<bool>> m_departures;
    // The chat text until the controls are made; from then on, the lines ChatArea does not
    // show yet.
    QString m_chatText;
    qm::ScreenUpdate m_screen{[this] { bringToScreen(); }};
    int m_busy = 0;
    qm::WaitList m_idle;
    bool m_discarded = false;
    bool m_closing = false;
    bool m_closeAtOnce = false;
};
