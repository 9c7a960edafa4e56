// The console's settings: the accessors over the settings key, the option flags, the window
// placement and the tab position kept between runs.
#include "server/console/ServerConsole.h"

#include "model/StringFunctions.h"
#include "platform/SystemInfo.h"
#include "platform/TwipsLayout.h"
#include "server/console/SysTray.h"
#include "server/protocol/Reg.h"

#include <QAction>
#include <QCheckBox>
#include <QTabBar>

#include <cmath>
#include <optional>

// Starts at the main settings key; every GetSetting and SetSetting reads whatever path it holds at
// the moment of the call.
QString ServerConsole::SettingsKeyPath = QString::fromLatin1(ServerConsole::SettingsKey);

namespace {

const QString True = QStringLiteral("True");
const QString False = QStringLiteral("False");
// A first field of -1 tells GetWindowPosition to leave the window where it is.
const QString NoPlacement = QStringLiteral("-1,-1,-1,-1,0");

// Positions in the full tab strip, whichever tabs are shown.
struct TabPosition {
    const char* key;
    int position;
};
// Position 2 is the "Agents" entry, the one the LastTab default of "2" selects.
constexpr TabPosition TabPositions[] = {{"Tests", 1}, {"Agents", 2}, {"Users", 3}, {"Chat", 4}};

// "True"/"False" in any letter case, or a number that is true unless 0; none otherwise.
std::optional<bool> truthValue(const QString& text)
{
    // Examples: " true " gives true, "0.0" gives false, "-1" gives true, and "yes" gives none.
    const QString trimmed = text.trimmed();
    if (trimmed.compare(True, Qt::CaseInsensitive) == 0)
        return true;
    if (trimmed.compare(False, Qt::CaseInsensitive) == 0)
        return false;
    bool ok = false;
    const double number = trimmed.toDouble(&ok);
    if (ok)
        return number != 0;
    return std::nullopt;
}

// The whole-number part of the text read as a number; none when it is no number.
std::optional<int> wholeNumber(const QString& text)
{
    bool ok = false;
    const double number = text.trimmed().toDouble(&ok);
    // The 1e9 bound keeps the cast inside int's range; trunc goes toward zero, so "12.9" gives 12,
    // "-3.7" gives -3 and "1e10" gives none.
    if (!ok || !std::isfinite(number) || std::abs(number) > 1e9)
        return std::nullopt;
    return int(std::trunc(number));
}

// Switches SettingsKeyPath to a key for the accesses of one operation, then back.
class KeySwitch {
public:
    explicit KeySwitch(const char* key)
    {
        ServerConsole::SettingsKeyPath = QString::fromLatin1(key);
        // The key is made at once so that reads and writes in the scope find it.
        Reg::CreateKey(ServerConsole::SettingsKeyPath, Reg::Root::HKEY_LOCAL_MACHINE);
    }
    // Restores the main key, not any earlier one, so a nested switch would end the outer one's key
    // too.
    ~KeySwitch() { ServerConsole::SettingsKeyPath = QString::fromLatin1(ServerConsole::SettingsKey); }
    KeySwitch(const KeySwitch&) = delete;
    KeySwitch& operator=(const KeySwitch&) = delete;
};

// Where each option flag is kept.
bool ServerConsole::*optionMember(ConsoleOption option)
{
    switch (option) {
    case ConsoleOption::UseNTAuth: return &ServerConsole::UseNTAuth;
    case ConsoleOption::UseNTCompName: return &ServerConsole::UseNTCompName;
    case ConsoleOption::AllowAnyUser: return &ServerConsole::AllowAnyUser;
    case ConsoleOption::ShowAgentTab: return &ServerConsole::ShowAgentTab;
    case ConsoleOption::ShowInTray: return &ServerConsole::ShowInTray;
    case ConsoleOption::NotifyLogon: return &ServerConsole::NotifyLogon;
    }
    Q_UNREACHABLE();
}

} // namespace

bool ServerConsole::OptionSet(ConsoleOption option) const
{
    return this->*optionMember(option);
}

void ServerConsole::SetOption(ConsoleOption option, bool set)
{
    this->*optionMember(option) = set;
}

QVariant ServerConsole::GetSetting(const QString& name, const QString& defaultValue) const
{
    const QVariant value = Reg::ReadValue(Reg::Root::HKEY_LOCAL_MACHINE, SettingsKeyPath, name);
    // Only an empty stored value gives way to the default: a stored "0" is returned as it is, and
    // with no default even a missing value is returned unchanged.
    if (!defaultValue.isEmpty() && value.toString().isEmpty())
        return defaultValue;
    return value;
}

void ServerConsole::SetSetting(const QString& name, const QString& value) const
{
    Reg::WriteValue(Reg::Root::HKEY_LOCAL_MACHINE, SettingsKeyPath, name, value, Reg::REG_SZ);
}

QString ServerConsole::DefaultBuildLocation()
{
    // A network path on the local computer's own name, for example "\\HOST\Tests\…" for a computer
    // called HOST.
    return QStringLiteral("\\\\") + NTUser::GetLocalComputerName() + QStringLiteral("\\Tests\\Parlavo.exe");
}

void ServerConsole::GetOptions()
{
    struct Option {
        const char* name;
        const char* defaultValue;
        bool& member;
    };
    const Option options[] = {
        {"UseNTAuth", "False", UseNTAuth},       {"ShowInTray", "True", ShowInTray},
        {"AllowAnyUser", "False", AllowAnyUser}, {"UseNTCompName", "False", UseNTCompName},
        {"ShowAgentTab", "True", ShowAgentTab},  {"NotifyLogon", "True", NotifyLogon}};
    for (const Option& option : options) {
        const QString defaultValue = QString::fromLatin1(option.defaultValue);
        // A stored "maybe" reads as no truth value, so the member takes the option's default; the
        // defaults are all "True" or "False", so dereferencing theirs always succeeds.
        const QString stored = GetSetting(QString::fromLatin1(option.name), defaultValue).toString();
        // A value that reads as no truth value counts as the default.
        option.member = truthValue(stored).value_or(*truthValue(defaultValue));
    }
    // A missing or empty location falls back to the path on this computer.
    CURRENT_CLIENT_LOCATION = GetSetting(QStringLiteral("CurrentBuildLocation"), QString()).toString();
    if (CURRENT_CLIENT_LOCATION.isEmpty())
        CURRENT_CLIENT_LOCATION = DefaultBuildLocation();
}

void ServerConsole::SaveOptions()
{
    // Written as "True"/"False", which truthValue reads back.
    const std::pair<const char*, bool> flags[] = {
        {"ShowInTray", ShowInTray},       {"UseNTAuth", UseNTAuth},       {"AllowAnyUser", AllowAnyUser},
        {"UseNTCompName", UseNTCompName}, {"ShowAgentTab", ShowAgentTab}, {"NotifyLogon", NotifyLogon}};
    for (const auto& [name, value] : flags)
        SetSetting(QString::fromLatin1(name), value ? True : False);
    SetSetting(QStringLiteral("CurrentBuildLocation"), CURRENT_CLIENT_LOCATION);
}

void ServerConsole::ApplyOptions()
{
    // The tray setting is applied only once the tray icon exists.
    if (IconEvent)
        IconEvent->SetInTray(ShowInTray);
    mnuUseNTAuth->setChecked(UseNTAuth);
    mnuAllowAnyUser->setChecked(AllowAnyUser);
    mnuUseNTCompName->setChecked(UseNTCompName);
    SetAgentTabShown(ShowAgentTab);
    UpdateAppLabel();
}

int ServerConsole::SelectedTabPosition() const
{
    const QString key = Tabs->tabData(Tabs->currentIndex()).toString();
    for (const TabPosition& tab : TabPositions) {
        if (key == QLatin1String(tab.key))
            return tab.position;
    }
    return 0;
}

void ServerConsole::SelectTabPosition(int position)
{
    for (const TabPosition& tab : TabPositions) {
        if (tab.position != position)
            continue;
        // A tab that is not shown in the strip is not found, and the selection stays as it was.
        for (int i = 0; i < Tabs->count(); ++i) {
            if (Tabs->tabData(i).toString() == QLatin1String(tab.key))
                Tabs->setCurrentIndex(i);
        }
    }
}

void ServerConsole::GetViewSettings()
{
    // A LastTab that is no number selects no tab.
    LastTab = GetSetting(QStringLiteral("LastTab"), QStringLiteral("2")).toString();
    if (const std::optional<int> position = wholeNumber(LastTab))
        SelectTabPosition(*position);
    // Set as the operator would tick it: a change rebuilds the Users list.
    const std::optional<int> activeOnly =
        wholeNumber(GetSetting(QStringLiteral("ShowActiveOnly"), QStringLiteral("0")).toString());
    // Only a whole part of exactly 1 ticks the box: "1.9" ticks it, "2" does not.
    const bool ticked = activeOnly == 1;
    // The click handler runs only on a change, so an unchanged setting never rebuilds the list.
    if (ticked != ShowActiveOnly->isChecked()) {
        ShowActiveOnly->setChecked(ticked);
        ShowActiveOnly_Click();
    }
}

void ServerConsole::SaveViewSettings()
{
    // A current tab missing from TabPositions is stored as 0, which selects nothing on the next
    // start.
    SetSetting(QStringLiteral("LastTab"), QString::number(SelectedTabPosition()));
    SetSetting(QStringLiteral("ShowActiveOnly"),
               ShowActiveOnly->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
}

QRect ServerConsole::placementTwips(const QWidget& window)
{
    return placementTwips(qm::framePosition(window), window.size());
}

QRect ServerConsole::placementTwips(QPoint frame, QSize size)
{
    return {qm::pixelsToTwips(frame.x()), qm::pixelsToTwips(frame.y()), qm::pixelsToTwips(size.width()),
            qm::pixelsToTwips(size.height())};
}

void ServerConsole::SaveWindowPosition(QWidget& window)
{
    // For this scope SetSetting writes under WindowPosKey, one value per window object name.
    const KeySwitch key(WindowPosKey);
    // A minimised window, the console in the tray among them, is stored with the place and size
    // it had in its normal state.
    const bool minimised = &window == this ? ConsoleMinimized() : window.isMinimized();
    QRect twips = placementTwips(window);
    // Only the console falls back to its remembered normal placement; another window is stored
    // with whatever place it has.
    if (minimised || twips.x() < 0 || twips.y() < 0) {
        if (&window == this && m_normalTwips.isValid())
            twips = m_normalTwips;
    }
    // The state field is 1 for minimised, 2 for maximised and 0 otherwise.
    const int state = minimised ? 1 : window.isMaximized() ? 2 : 0;
    // The top comes before the left: a window at top 1500 and left 300 twips is stored as
    // "1500,300,width,height,state".
    SetSetting(window.objectName(), QStringLiteral("%1,%2,%3,%4,%5")
                                        .arg(twips.y())
                                        .arg(twips.x())
                                        .arg(twips.width())
                                        .arg(twips.height())
                                        .arg(state));
}

void ServerConsole::GetWindowPosition(QWidget& window)
{
    const KeySwitch key(WindowPosKey);
    const QStringList fields =
        GetSetting(window.objectName(), NoPlacement).toString().split(QLatin1Char(','));
    const std::optional<int> first = wholeNumber(fields.value(0));
    // A first field that is -1 or no number leaves the window untouched, its state included.
    if (!first || *first == -1)
        return;
    // A missing or unreadable field keeps the window's current value, so "1500,300" moves the
    // window but keeps its size.
    auto field = [&](int i) { return i < fields.size() ? wholeNumber(fields[i]) : std::nullopt; };
    QPoint place = window.pos();
    QSize size = window.size();
    if (const std::optional<int> top = field(0))
        place.setY(qm::twipsToPixels(*top));
    if (const std::optional<int> left = field(1))
        place.setX(qm::twipsToPixels(*left));
    if (const std::optional<int> width = field(2))
        size.setWidth(qm::twipsToPixels(*width));
    if (const std::optional<int> height = field(3))
        size.setHeight(qm::twipsToPixels(*height));
    window.move(place);
    window.resize(size);
    if (fields.size() > 4) {
        bool ok = false;
        const double state = fields[4].trimmed().toDouble(&ok);
        if (ok) {
            // The state is rounded, so "1.6" gives 2 and the window is maximised.
            const long rounded = std::lround(state);
            // The console is not made minimised before it shows: a window the window system is
            // asked to map minimised may stay withdrawn however it is shown again. It starts in
            // the tray instead (ShowAsSaved).
            if (rounded == 1 && &window == this)
                m_startMinimised = true;
            else
                window.setWindowState(rounded == 1   ? Qt::WindowMinimized
                                      : rounded == 2 ? Qt::WindowMaximized
                                                     : Qt::WindowNoState);
        }
    }
    // Kept as the console's normal placement, which SaveWindowPosition stores when the console is
    // minimised or off-screen.
    if (&window == this)
        m_normalTwips = QRect(qm::pixelsToTwips(place.x()), qm::pixelsToTwips(place.y()),
                              qm::pixelsToTwips(size.width()), qm::pixelsToTwips(size.height()));
}
