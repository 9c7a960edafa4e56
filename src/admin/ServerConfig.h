#pragma once

#include "admin/OptionHooks.h"

#include <QDialog>

class OptionsLink;
class QCheckBox;
class QFrame;
class QLineEdit;
class QPushButton;
class QTabBar;
class clsTooltips;

// The server options: the console's six option flags and the client build location, stored
// and applied through the console. One window serves the whole program.
class ServerConfig : public QDialog {
    Q_OBJECT
public:
    ServerConfig(OptionsLink& console, OptionHooks hooks, QWidget* parent = nullptr);

    void SaveOptions();
    void UpdateServerModeLabel();
    // "\\<this computer>\Tests\Parlavo.exe".
    static QString DefaultBuildLocation();

    QTabBar* TS = nullptr;
    QFrame* GeneralFrame = nullptr;
    QFrame* AgentsFrame = nullptr;
    QCheckBox* UseNTUser = nullptr;
    QCheckBox* AllowAnyUser = nullptr;
    QCheckBox* UseNTComp = nullptr;
    QCheckBox* UseSysTray = nullptr;
    QCheckBox* NotifyLogon = nullptr;
    QCheckBox* ShowAgents = nullptr;
    QLineEdit* ServerMode = nullptr;
    QLineEdit* BuildLocation = nullptr;
    QPushButton* Ok = nullptr;
    QPushButton* Cancel = nullptr;
    QPushButton* Apply = nullptr;
    // In the order they are made.
    QList<clsTooltips*> Tooltips;

private:
    void createTooltips();
    void showSelectedFrame();
    void applyTrayRule();

    OptionsLink& m_console;
    OptionHooks m_hooks;
};
