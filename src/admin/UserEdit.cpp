#include "admin/UserEdit.h"

#include "model/StringFunctions.h"
#include "platform/MessageBox.h"
#include "platform/SystemInfo.h"
#include "server/console/AdminConsole.h"
#include "storage/QlmDB.h"
#include "storage/TestDBFunctions.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const QString Yes = QStringLiteral("Yes");
const QString No = QStringLiteral("No");
const QString NotConnected = QStringLiteral("Not Connected!");
const QString CaptionLead = QStringLiteral("User Properties - ");
constexpr int AddLayoutHeightTwips = 4710;
// What an empty password box saves, which the box says while empty.
const QString NoPasswordHint = QStringLiteral("(no password)");
// Stands in the password box for an account's password, which the box never holds itself.
constexpr QChar StandInCharacter(0xF8FF);
const QString PasswordStandIn(8, StandInCharacter);

void refuse(const QString& text)
{
    qm::MsgBox(text, qm::MsgButtons::Ok, qm::MsgIcon::Information, QStringLiteral("Error"));
}

QLineEdit* readOnlyBox(QWidget* parent)
{
    auto* box = new QLineEdit(parent);
    box->setReadOnly(true);
    return box;
}

// Ends the window's link to the user, unless a newer window on the same user holds it. A
// window that is gone (null) holds no link.
void unlinkUser(const UsersClass::UserPtr& user, const QObject* window)
{
    if (!user->UserWnd || user->UserWnd.object() == window)
        user->IsEditing = false;
}

// "Default" and "Admin" may live in memory only; an update would then store nothing.
void storeUserRow(const QString& oldName, const QString& name, const QString& password, const QString& group)
{
    const auto rows =
        QlmDB::OpenQuery(QStringLiteral("SELECT Username FROM Users WHERE Username = ?"), {oldName});
    if (rows && rows->IsEOF())
        TestDBFunctions::InsertUser(name, password, group);
    else
        TestDBFunctions::UpdateUser(oldName, name, password, group);
}

} // namespace

// One save as it stood when the operator clicked Save. It is carried out whether or not the
// window is still open once the password has been hashed.
struct UserEdit::SaveJob {
    UserDirectoryLink& console;
    UsersClass::UserPtr user;
    qint16 netId;
    QString name;
    QString group;
    QString password;
    // The window, or null once it has gone.
    const QObject* window;
};

UserEdit::UserEdit(UserDirectoryLink& console, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      m_console(console)
{
    setObjectName(QStringLiteral("UserEdit"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("User Properties"));

    GeneralFrame = new QGroupBox(QStringLiteral("General"), this);
    Username = new QLineEdit(GeneralFrame);
    Password = new QLineEdit(GeneralFrame);
    // Masked: the box holds a password the operator types, or the stand-in for the account's own.
    Password->setEchoMode(QLineEdit::Password);
    Password->setPlaceholderText(NoPasswordHint);
    UserGroup = new QComboBox(GeneralFrame);
    UserGroup->setEditable(true);
    UserGroup->setInsertPolicy(QComboBox::NoInsert);
    PasswordLabel = new QLabel(QStringLiteral("Password:"), GeneralFrame);
    auto* general = new QFormLayout(GeneralFrame);
    general->addRow(QStringLiteral("Username:"), Username);
    general->addRow(PasswordLabel, Password);
    general->addRow(QStringLiteral("UserGroup:"), UserGroup);

    AuthorizationsFrame = new QGroupBox(QStringLiteral("Authorizations"), this);
    AuthLabel = new QLabel(AuthorizationsFrame);
    AuthLabel->setTextFormat(Qt::PlainText);
    AuthLabel->setWordWrap(true);
    AuthLabel->setMinimumHeight(40);
    (new QVBoxLayout(AuthorizationsFrame))->addWidget(AuthLabel);

    SessionFrame = new QGroupBox(QStringLiteral("Session Info"), this);
    CurIP = readOnlyBox(SessionFrame);
    CurComp = readOnlyBox(SessionFrame);
    CurQ = new QPlainTextEdit(SessionFrame);
    CurQ->setReadOnly(true);
    CurQ->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    CurQ->setFixedHeight(60);
    CurO = readOnlyBox(SessionFrame);
    CurCorrect = readOnlyBox(SessionFrame);
    CurCorrectWeight = readOnlyBox(SessionFrame);
    auto* session = new QGridLayout(SessionFrame);
    session->addWidget(new QLabel(QStringLiteral("Current IP/Port:"), SessionFrame), 0, 0);
    session->addWidget(CurIP, 0, 1);
    session->addWidget(CurComp, 0, 2, 1, 2);
    session->addWidget(new QLabel(QStringLiteral("Current Question:"), SessionFrame), 1, 0);
    session->addWidget(CurQ, 1, 1, 1, 3);
    session->addWidget(new QLabel(QStringLiteral("Current Option:"), SessionFrame), 2, 0);
    session->addWidget(CurO, 2, 1, 1, 3);
    session->addWidget(new QLabel(QStringLiteral("Option is Correct?"), SessionFrame), 3, 0);
    session->addWidget(CurCorrect, 3, 1);
    session->addWidget(new QLabel(QStringLiteral("Weight:"), SessionFrame), 3, 2);
    session->addWidget(CurCorrectWeight, 3, 3);

    Save = new QPushButton(QStringLiteral("&Save"), this);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(Save);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(GeneralFrame);
    layout->addWidget(AuthorizationsFrame);
    layout->addWidget(SessionFrame);
    layout->addStretch();
    layout->addLayout(buttons);

    // Lies over the middle of the window, outside the layout.
    InfoFrame = new QGroupBox(QStringLiteral("Information"), this);
    InfoText = new QLabel(InfoFrame);
    InfoText->setTextFormat(Qt::PlainText);
    InfoText->setWordWrap(true);
    InfoOk = new QPushButton(QStringLiteral("&Ok"), InfoFrame);
    auto* info = new QVBoxLayout(InfoFrame);
    info->addWidget(InfoText);
    info->addWidget(InfoOk, 0, Qt::AlignHCenter);
    InfoFrame->setAutoFillBackground(true);
    InfoFrame->hide();

    connect(Username, &QLineEdit::textChanged, this, &UserEdit::applyCaptionRule);
    // The first edit of the stand-in replaces it: the box then holds only what was typed.
    connect(Password, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (text != PasswordStandIn && text.contains(StandInCharacter))
            Password->setText(QString(text).remove(StandInCharacter));
    });
    // A pick from the list also sets the edit text, so this one signal serves both.
    connect(UserGroup, &QComboBox::editTextChanged, this, &UserEdit::refreshAuthLabel);
    connect(Save, &QPushButton::clicked, this, [this] { qm::spawn(save()); });
    connect(InfoOk, &QPushButton::clicked, this, &UserEdit::leaveInfoMode);

    UserGroup->addItems(m_console.GroupNames());
    UserGroup->setEditText(QString());
    setFixedSize(sizeHint().expandedTo(QSize(420, 0)));
}

void UserEdit::SetToAddMode()
{
    SessionFrame->hide();
    setFixedHeight(qm::twipsToPixels(AddLayoutHeightTwips));
}

void UserEdit::UpdateSessionInfo()
{
    if (!m_user)
        return;
    CurQ->setPlainText(m_user->CurQuestionStatement);
    CurO->setText(m_user->CurQuestionSelOption);
    CurCorrectWeight->setText(m_user->CurQuestionWeight);
    CurComp->setText(m_user->CurComputer);
    CurCorrect->setText(m_user->CurQuestionIsCorrect ? Yes : No);
}

void UserEdit::ImportUser(const UsersClass::UserPtr& UserKey)
{
    if (!UserKey)
        return;
    m_user = UserKey;
    m_user->UserWnd = this;
    Username->setText(m_user->Username);
    applyCaptionRule();
    // An account with a password shows the stand-in, which Save reads as "keep it"; an account
    // without one shows the empty box, which Save reads as "no password".
    const bool hasPassword =
        TestDBFunctions::StoredPasswordKind(m_user->Password) != TestDBFunctions::PasswordKind::NoPassword;
    Password->setText(hasPassword ? PasswordStandIn : QString());
    m_netId = m_user->NetID;
    // setEditText signals only a real change; the label must follow in every case.
    if (UserGroup->currentText() == m_user->Group)
        refreshAuthLabel();
    else
        UserGroup->setEditText(m_user->Group);
    CurIP->setText(NotConnected);
    m_user->IsEditing = true;
    if (m_user->Username != QLatin1String(NewUserName) &&
        m_console.UsersList().cell(m_user->Username, ConsoleColumns::ColActive) == Yes)
        CurIP->setText(m_console.PeerText(m_user->NetID));
    CurQ->setPlainText(m_user->CurQuestionStatement);
    CurO->setText(m_user->CurQuestionSelOption);
    CurComp->setText(m_user->CurComputer);
    CurCorrectWeight->clear();
    CurCorrect->setText(m_user->CurQuestionIsCorrect ? Yes : No);
    if (m_console.OptionSet(ConsoleOption::UseNTAuth)) {
        Password->setEnabled(false);
        PasswordLabel->setEnabled(false);
    }
    setWindowTitle(CaptionLead + Username->text());
}

void UserEdit::ShowWithInfo(const QString& InfoString)
{
    InfoText->setText(InfoString);
    setFramesEnabled(false);
    InfoFrame->setFixedWidth(width() * 3 / 4);
    InfoFrame->adjustSize();
    InfoFrame->move((width() - InfoFrame->width()) / 2, (height() - InfoFrame->height()) / 2);
    InfoFrame->show();
    InfoFrame->raise();
    show();
}

void UserEdit::setCurIP(const QString& address)
{
    CurIP->setText(address);
}

bool UserEdit::IsAcceptableName(const QString& name)
{
    if (name.isEmpty() || name != name.trimmed() || name == QLatin1String(NewUserName) ||
        UsersClass::IsGuestName(name) || name.contains(QStringLiteral("..")))
        return false;
    for (const QChar c : name) {
        if (c.category() == QChar::Other_Control || c == u'/' || c == u'\\' || c == u'|' || c == u',')
            return false;
    }
    return true;
}

void UserEdit::closeEvent(QCloseEvent* event)
{
    if (!m_saved && m_user)
        unlinkUser(m_user, this);
    QDialog::closeEvent(event);
}

void UserEdit::applyCaptionRule()
{
    if (m_user && m_user->Username == QLatin1String(NewUserName))
        setWindowTitle(CaptionLead + QStringLiteral("NEW USER"));
    else
        setWindowTitle(CaptionLead + Username->text());
}

void UserEdit::refreshAuthLabel()
{
    AuthLabel->setText(TestDBFunctions::GroupTestList(UserGroup->currentText()));
}

void UserEdit::leaveInfoMode()
{
    InfoFrame->hide();
    setFramesEnabled(true);
}

void UserEdit::setFramesEnabled(bool enabled)
{
    GeneralFrame->setEnabled(enabled);
    AuthorizationsFrame->setEnabled(enabled);
    SessionFrame->setEnabled(enabled);
    Save->setEnabled(enabled);
}

qm::Task<void> UserEdit::save()
{
    if (!m_user)
        co_return;
    Username->setText(StringFunctions::CapitalizeFirst(Username->text()));
    // The stand-in keeps the stored value (hashed here when it is a password in clear from an
    // older file); an empty box, touched or not, gives the no-password marker; typed text is
    // always hashed, whatever it looks like.
    const QString box = Password->text();
    const bool typed = box != PasswordStandIn && !box.isEmpty();
    const QString entered = typed ? box : box.isEmpty() ? QStringLiteral("*") : m_user->Password;
    const QPointer<UserEdit> self(this);
    const QPointer<QObject> console(&m_console.ConsoleObject());
    SaveJob job{m_console, m_user, m_netId, Username->text(), UserGroup->currentText(), QString(), this};
    // Memory and table hold the stored form only; hashing takes a worker.
    Save->setEnabled(false);
    if (typed) {
        auto hashing = TestDBFunctions::HashPasswordOffThread(entered);
        job.password = co_await hashing;
    } else {
        auto keeping = TestDBFunctions::PasswordStoredFormOffThread(entered);
        job.password = co_await keeping;
    }
    // The window may have closed meanwhile; the save goes on while the console stands.
    if (!console)
        co_return;
    job.window = self.data();
    if (self)
        Save->setEnabled(true);

    UsersClass::UserPtr saved;
    if (job.user->Username == QLatin1String(NewUserName))
        saved = saveNewUser(job);
    else if (job.name != job.user->Username)
        saved = saveRename(job);
    else
        saved = saveSameName(job);
    if (!saved)
        co_return;
    if (const UsersClass::UserPtr user = job.console.UserData().Item(job.name))
        user->Group = job.group;
    unlinkUser(saved, self.data());
    if (!self)
        co_return;
    m_user = saved;
    m_saved = true;
    close();
}

UsersClass::UserPtr UserEdit::saveNewUser(const SaveJob& job)
{
    UsersClass& users = job.console.UserData();
    if (!IsAcceptableName(job.name)) {
        refuse(QStringLiteral("Invalid username"));
        return {};
    }
    if (users.UserExists(job.name)) {
        refuse(QStringLiteral("User already exists"));
        return {};
    }
    if (!job.console.ShowsActiveOnly()) {
        job.console.UsersList().addRow(job.name, job.name);
        job.console.UsersList().setCell(job.name, ConsoleColumns::ColActive, No);
        job.console.UsersList().setCell(job.name, ConsoleColumns::ColScores, QString());
    }
    const UsersClass::UserPtr user = users.Add(job.name, job.password, job.netId, job.name);
    user->AllowedTests = job.user->AllowedTests;
    TestDBFunctions::InsertUser(job.name, job.password, job.group);
    return user;
}

UsersClass::UserPtr UserEdit::saveRename(const SaveJob& job)
{
    UsersClass& users = job.console.UserData();
    const QString oldName = job.user->Username;
    const UsersClass::UserPtr old = users.Item(oldName);
    if (old != job.user) {
        refuse(QStringLiteral("User no longer exists"));
        return {};
    }
    if (!IsAcceptableName(job.name)) {
        refuse(QStringLiteral("Invalid username"));
        return {};
    }
    // A change of letter case only finds the user itself.
    if (users.UserExists(job.name) && job.name.compare(oldName, Qt::CaseInsensitive) != 0) {
        refuse(QStringLiteral("User already exists"));
        return {};
    }
    // The connection stays bound to the record it logged on as; a new record would lose it.
    if (old->IsConnected()) {
        refuse(QStringLiteral("Cannot rename a user who is logged on"));
        return {};
    }
    const qint16 index = old->NetID;
    if (job.console.IsUserInList(oldName))
        job.console.UsersList().removeRow(oldName);
    if (!job.console.ShowsActiveOnly()) {
        job.console.UsersList().addRow(job.name, job.name);
        job.console.UsersList().setCell(job.name, ConsoleColumns::ColActive, No);
        job.console.UsersList().setCell(job.name, ConsoleColumns::ColScores, QString::number(index));
    }
    users.Remove(oldName);
    const UsersClass::UserPtr renamed = users.Add(job.name, job.password, index, job.name);
    renamed->AllowedTests = old->AllowedTests;
    unlinkUser(old, job.window);
    storeUserRow(oldName, job.name, job.password, job.group);
    return renamed;
}

UsersClass::UserPtr UserEdit::saveSameName(const SaveJob& job)
{
    const UsersClass::UserPtr user = job.console.UserData().Item(job.name);
    if (!user) {
        refuse(QStringLiteral("User no longer exists"));
        return {};
    }
    user->Password = job.password;
    storeUserRow(job.name, job.name, job.password, job.group);
    return user;
}
