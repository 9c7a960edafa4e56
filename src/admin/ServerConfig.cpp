/*
 * Builds the server options dialog, with two pages under a tab bar of which one shows at a time.
 * On opening, the boxes and the build location are copied from the console's options; Ok and Apply
 * copy them back through SaveOptions, which then calls the save hook and then the apply hook.
 * Apply is enabled by any change to a box or the text, and disabled again once saved. The server
 * mode field is derived from two boxes, and the logon notice box is enabled only while the tray
 * box is checked.
 */
#include "admin/ServerConfig.h"

#include "admin/clsTooltips.h"
#include "model/StringFunctions.h"
#include "platform/SystemInfo.h"
#include "platform/TwipsLayout.h"
#include "server/console/AdminConsole.h"

#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QVBoxLayout>

namespace {

// showSelectedFrame compares the current tab's caption with these two, so the caption decides
// which frame shows.
const QString GeneralTab = QStringLiteral("General");
const QString AgentsTab = QStringLiteral("Agent Settings");
// Both captions also size the mode field, so switching modes never resizes it.
const QString NormalMode = QStringLiteral("Server Mode: Normal");
const QString DomainMode = QStringLiteral("Server Mode: Domain");
// Converted to pixels where the dialog is placed below the console window.
constexpr int PlacementOffsetTwips = 300;

// Builds the separator lines of the General page; the width is the line width, not the widget
// width.
QFrame* line(QFrame::Shape shape, int width, QWidget* parent)
{
    auto* frame = new QFrame(parent);
    frame->setFrameShape(shape);
    frame->setFrameShadow(QFrame::Sunken);
    frame->setLineWidth(width);
    return frame;
}

} // namespace

ServerConfig::ServerConfig(OptionsLink& console, OptionHooks hooks, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      m_console(console), m_hooks(std::move(hooks))
{
    setObjectName(QStringLiteral("ServerConfig"));
    // Closing by any means, Ok and Cancel included, deletes the dialog.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Server Config"));

    TS = new QTabBar(this);
    TS->addTab(GeneralTab);
    TS->addTab(AgentsTab);

    GeneralFrame = new QFrame(this);
    UseNTUser = new QCheckBox(QStringLiteral("Use NT Usernames"), GeneralFrame);
    AllowAnyUser = new QCheckBox(QStringLiteral("Allow Any User"), GeneralFrame);
    UseNTComp = new QCheckBox(QStringLiteral("Use NT Computer Names"), GeneralFrame);
    UseSysTray = new QCheckBox(QStringLiteral("Show in System Tray"), GeneralFrame);
    NotifyLogon = new QCheckBox(QStringLiteral("Notify user logons when minimized"), GeneralFrame);
    ServerMode = new QLineEdit(GeneralFrame);
    ServerMode->setObjectName(QStringLiteral("ServerMode"));
    ServerMode->setReadOnly(true);
    ServerMode->setFrame(false);
    // The read-only field takes the button color as its background and no focus, so it reads as a
    // label.
    QPalette face = ServerMode->palette();
    face.setColor(QPalette::Base, face.color(QPalette::Button));
    ServerMode->setPalette(face);
    ServerMode->setFocusPolicy(Qt::NoFocus);
    ServerMode->setMinimumWidth(qm::textBoxWidth(*ServerMode, {NormalMode, DomainMode}));
    auto* general = new QGridLayout(GeneralFrame);
    general->addWidget(UseNTUser, 0, 0);
    general->addWidget(AllowAnyUser, 1, 0);
    // The vertical line spans rows 0 and 1, between the two user boxes and the mode field.
    general->addWidget(line(QFrame::VLine, 1, GeneralFrame), 0, 1, 2, 1);
    general->addWidget(ServerMode, 0, 2, 2, 1);
    general->addWidget(UseNTComp, 2, 0, 1, 3);
    general->addWidget(line(QFrame::HLine, 3, GeneralFrame), 3, 0, 1, 3);
    general->addWidget(UseSysTray, 4, 0, 1, 3);
    general->addWidget(NotifyLogon, 5, 0, 1, 3);

    AgentsFrame = new QFrame(this);
    ShowAgents = new QCheckBox(QStringLiteral("Show Agents && Computers tab"), AgentsFrame);
    BuildLocation = new QLineEdit(AgentsFrame);
    auto* hint =
        new QLabel(QStringLiteral("(Build Location should be a network path that points to the latest "
                                  "build of Parlavo.exe.  This path is where the agents will look for "
                                  "the latest build.)"),
                   AgentsFrame);
    // Plain text keeps both blanks after the first full stop.
    hint->setTextFormat(Qt::PlainText);
    hint->setWordWrap(true);
    auto* agents = new QVBoxLayout(AgentsFrame);
    agents->addWidget(ShowAgents);
    agents->addWidget(new QLabel(QStringLiteral("Build Location of Parlavo.exe"), AgentsFrame));
    agents->addWidget(BuildLocation);
    agents->addWidget(hint);
    agents->addStretch();

    // Both frames take the one place, sized for the larger, whichever shows.
    auto* pages = new QGridLayout;
    for (QFrame* frame : {GeneralFrame, AgentsFrame}) {
        QSizePolicy policy = frame->sizePolicy();
        // A hidden frame keeps its size in the layout, so switching pages does not resize the
        // dialog.
        policy.setRetainSizeWhenHidden(true);
        frame->setSizePolicy(policy);
        pages->addWidget(frame, 0, 0);
    }

    Ok = new QPushButton(QStringLiteral("&Ok"), this);
    Cancel = new QPushButton(QStringLiteral("&Cancel"), this);
    Apply = new QPushButton(QStringLiteral("&Apply"), this);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(Ok);
    buttons->addWidget(Cancel);
    buttons->addWidget(Apply);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(TS);
    layout->addLayout(pages);
    layout->addLayout(buttons);
    // The dialog takes its layout's size hint and cannot be resized.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // Opening: the boxes from the console first; the signals below come after, and step 8
    // leaves Apply disabled whatever they did.
    const std::pair<QCheckBox*, ConsoleOption> boxes[] = {
        {UseNTUser, ConsoleOption::UseNTAuth},     {AllowAnyUser, ConsoleOption::AllowAnyUser},
        {UseNTComp, ConsoleOption::UseNTCompName}, {UseSysTray, ConsoleOption::ShowInTray},
        {NotifyLogon, ConsoleOption::NotifyLogon}, {ShowAgents, ConsoleOption::ShowAgentTab}};
    for (const auto& [box, option] : boxes)
        box->setChecked(m_console.OptionSet(option));
    // An empty location is filled with the default and written to the console at once, even if the
    // dialog is then cancelled.
    if (m_console.ClientBuildLocation().isEmpty())
        m_console.SetClientBuildLocation(DefaultBuildLocation());
    BuildLocation->setText(m_console.ClientBuildLocation());

    auto enableApply = [this] { Apply->setEnabled(true); };
    for (const auto& [box, option] : boxes)
        connect(box, &QCheckBox::toggled, this, enableApply);
    connect(UseNTUser, &QCheckBox::toggled, this, &ServerConfig::UpdateServerModeLabel);
    connect(AllowAnyUser, &QCheckBox::toggled, this, &ServerConfig::UpdateServerModeLabel);
    // Toggling the tray box can check, uncheck, enable or disable the logon notice box.
    connect(UseSysTray, &QCheckBox::toggled, this, &ServerConfig::applyTrayRule);
    connect(BuildLocation, &QLineEdit::textChanged, this, enableApply);
    connect(TS, &QTabBar::currentChanged, this, &ServerConfig::showSelectedFrame);
    // Apply saves and then is disabled until the next change.
    connect(Apply, &QPushButton::clicked, this, [this] {
        SaveOptions();
        Apply->setEnabled(false);
    });
    connect(Ok, &QPushButton::clicked, this, [this] {
        SaveOptions();
        close();
    });
    connect(Cancel, &QPushButton::clicked, this, &QDialog::close);

    // A console that is not minimized places the dialog at the console's position, shifted down by
    // the offset; otherwise the dialog keeps its default place.
    if (!m_console.ConsoleWindow().isMinimized())
        move(m_console.ConsoleWindow().pos() + QPoint(0, qm::twipsToPixels(PlacementOffsetTwips)));
    // Each step below may toggle a box; applyTrayRule can uncheck the notice box or check it from
    // the console's flag.
    createTooltips();
    showSelectedFrame();
    applyTrayRule();
    UpdateServerModeLabel();
    Apply->setEnabled(false);
}

QString ServerConfig::DefaultBuildLocation()
{
    // A network path built from the local computer's name.
    return QStringLiteral("\\\\") + NTUser::GetLocalComputerName() + QStringLiteral("\\Tests\\Parlavo.exe");
}

void ServerConfig::SaveOptions()
{
    // All six boxes and the location are written before the hooks run, so the hooks see the whole
    // new state; a hook left empty is skipped.
    m_console.SetOption(ConsoleOption::UseNTAuth, UseNTUser->isChecked());
    m_console.SetOption(ConsoleOption::UseNTCompName, UseNTComp->isChecked());
    m_console.SetOption(ConsoleOption::AllowAnyUser, AllowAnyUser->isChecked());
    m_console.SetOption(ConsoleOption::ShowAgentTab, ShowAgents->isChecked());
    m_console.SetOption(ConsoleOption::ShowInTray, UseSysTray->isChecked());
    m_console.SetOption(ConsoleOption::NotifyLogon, NotifyLogon->isChecked());
    m_console.SetClientBuildLocation(BuildLocation->text());
    if (m_hooks.SaveOptions)
        m_hooks.SaveOptions();
    if (m_hooks.ApplyOptions)
        m_hooks.ApplyOptions();
    // A console hidden in the tray whose icon has just gone could no longer be reached.
    if (!m_console.OptionSet(ConsoleOption::ShowInTray) && !m_console.ConsoleWindow().isVisible())
        m_console.ConsoleWindow().showNormal();
}

void ServerConfig::UpdateServerModeLabel()
{
    // Domain only when both boxes are checked: NT usernames on with any user off gives Normal.
    ServerMode->setText(UseNTUser->isChecked() && AllowAnyUser->isChecked() ? DomainMode : NormalMode);
}

void ServerConfig::createTooltips()
{
    // The tip texts break lines with carriage return and line feed.
    const QString crLf = QStringLiteral("\r\n");
    struct Tip {
        QWidget* control;
        bool balloon;
        QString title;
        QString text;
    };
    const Tip tips[] = {
        {ServerMode, true, QStringLiteral("Server Modes:"),
         QStringLiteral("Normal = Normal server operation.") + crLf +
             QStringLiteral("Domain = Uses NT username authentication so users do ") + crLf +
             QStringLiteral("not need to log on again.")},
        {UseNTUser, true, QStringLiteral("Use NT Usernames:"),
         QStringLiteral("When enabled, the clients which use this server ") + crLf +
             QStringLiteral("will use the currently logged on username instead ") + crLf +
             QStringLiteral("of the username/password prompt")},
        {AllowAnyUser, true, QStringLiteral("Allow Any User:"),
         QStringLiteral("When enabled, this will create new users as necessary ") + crLf +
             QStringLiteral("and allow any user to log on.")},
        {UseNTComp, true, QStringLiteral("Use NT Computer Names:"),
         QStringLiteral("When enabled, the server will include the computer ") + crLf +
             QStringLiteral("name of each client request in the usernames")},
        {UseSysTray, true, QStringLiteral("Show in System Tray:"),
         QStringLiteral("Display icon in system tray.")},
        {Ok, false, QString(), QStringLiteral("Accept Changes.")},
        {Apply, false, QString(), QStringLiteral("Apply Changes.")},
        {NotifyLogon, true, QStringLiteral("Notify Logon:"),
         QStringLiteral("Displays Balloon notification when a user has logged ") + crLf +
             QStringLiteral("on while minimized to system tray")},
        {ShowAgents, true, QStringLiteral("Show Agents:"),
         QStringLiteral("Displays the Agents && Computers tab on the ") + crLf +
             QStringLiteral("Server Console.")},
        {BuildLocation, true, QStringLiteral("Build Location:"),
         QStringLiteral("Should be a network path to Parlavo.exe ") + crLf +
             QStringLiteral("Example 1: \\\\Server\\Share\\Parlavo.exe or") + crLf +
             QStringLiteral("Example 2: ") + DefaultBuildLocation()},
    };
    // Each control gets its own tooltip object, parented to the dialog: a balloon with a title and
    // the info icon, or a plain tip for the two buttons.
    for (const Tip& tip : tips) {
        auto* tooltip = new clsTooltips(this);
        if (tip.balloon)
            tooltip->CreateBalloon(tip.control, tip.text, tip.title, clsTooltips::InfoIcon);
        else
            tooltip->CreateTip(tip.control, tip.text);
        Tooltips.append(tooltip);
    }
    // Only the last tip, the build location's, is centred.
    Tooltips.last()->setCentered(true);
}

void ServerConfig::showSelectedFrame()
{
    // Both frames are hidden first; a caption matching neither tab leaves both hidden.
    GeneralFrame->hide();
    AgentsFrame->hide();
    const QString caption = TS->tabText(TS->currentIndex());
    if (caption == GeneralTab)
        GeneralFrame->show();
    else if (caption == AgentsTab)
        AgentsFrame->show();
}

void ServerConfig::applyTrayRule()
{
    // With the tray off, the notice box is disabled and unchecked.
    if (!UseSysTray->isChecked()) {
        NotifyLogon->setEnabled(false);
        NotifyLogon->setChecked(false);
        return;
    }
    NotifyLogon->setEnabled(true);
    // With the tray on, the box is enabled and checked again only when the console's stored flag
    // is set; otherwise it keeps its state.
    if (m_console.OptionSet(ConsoleOption::NotifyLogon))
        NotifyLogon->setChecked(true);
}
