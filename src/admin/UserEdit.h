#pragma once

#include "model/UserWindow.h"
#include "model/UsersClass.h"
#include "platform/Task.h"

#include <QDialog>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class UserDirectoryLink;

// The user properties window: adds a user, changes a user's name, password and group, and
// follows the session of the user it shows while it is open. A new window serves each use.
class UserEdit : public QDialog, public UserWindow {
    Q_OBJECT
public:
    // The name of the placeholder user of an add.
    static constexpr auto NewUserName = "*NEW USER*";

    explicit UserEdit(UserDirectoryLink& console, QWidget* parent = nullptr);

    void SetToAddMode();
    void UpdateSessionInfo() override;
    void ImportUser(const UsersClass::UserPtr& UserKey);
    void ShowWithInfo(const QString& InfoString);
    void setCurIP(const QString& address) override;

    // The user the window shows (after a rename, the renamed one).
    const UsersClass::UserPtr& DialogUser() const { return m_user; }
    // Names a new or renamed account may take: they become file names and protocol fields.
    static bool IsAcceptableName(const QString& name);

    QGroupBox* GeneralFrame = nullptr;
    QLineEdit* Username = nullptr;
    QLabel* PasswordLabel = nullptr;
    QLineEdit* Password = nullptr;
    QComboBox* UserGroup = nullptr;
    QGroupBox* AuthorizationsFrame = nullptr;
    QLabel* AuthLabel = nullptr;
    QGroupBox* SessionFrame = nullptr;
    QLineEdit* CurIP = nullptr;
    QLineEdit* CurComp = nullptr;
    QPlainTextEdit* CurQ = nullptr;
    QLineEdit* CurO = nullptr;
    QLineEdit* CurCorrect = nullptr;
    QLineEdit* CurCorrectWeight = nullptr;
    QGroupBox* InfoFrame = nullptr;
    QLabel* InfoText = nullptr;
    QPushButton* InfoOk = nullptr;
    QPushButton* Save = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void applyCaptionRule();
    void refreshAuthLabel();
    void leaveInfoMode();
    void setFramesEnabled(bool enabled);
    qm::Task<void> save();
    struct SaveJob;
    // The three save paths, which need no window: the user saved, or null when the save was
    // refused (the window, when it is still open, stays open).
    static UsersClass::UserPtr saveNewUser(const SaveJob& job);
    static UsersClass::UserPtr saveRename(const SaveJob& job);
    static UsersClass::UserPtr saveSameName(const SaveJob& job);

    UserDirectoryLink& m_console;
    UsersClass::UserPtr m_user;
    qint16 m_netId = 0;
    bool m_saved = false;
};
