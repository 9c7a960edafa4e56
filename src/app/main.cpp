/*
 * Starts the program. It handles the command-line options first, then builds the server console,
 * the test editor, the admin window factory and, when asked for, the bench hook. It runs the event
 * loop until the console ends the program, and the console's EndProgram callback carries the exit
 * code out of the loop. Afterwards the console lets go of the admin windows and the database is
 * closed before the locals are destroyed in reverse order.
 */
#include "admin/AdminWindowFactory.h"
#include "app/BenchHook.h"
#include "model/Groups.h"
#include "platform/MessageBoxWindow.h"
#include "platform/SystemInfo.h"
#include "platform/TwipsLayout.h"
#include "server/console/ServerConsole.h"
#include "storage/DataRoot.h"
#include "storage/QlmDB.h"
#include "testedit/ConsoleTestEditor.h"

#include <QApplication>
#include <QCoreApplication>
#include <QTextStream>

#include <memory>

namespace {

const char* const InitDataRootOption = "--init-data-root";
const char* const HelpOption = "--help";

const char* const HelpText =
    "Usage: quillmere [--init-data-root DIR | --help]\n"
    "\n"
    "Without options, starts the server console. The data root is the folder that the setting\n"
    "\"ServerRoot\" names; when its Users.txt is missing or empty, the program's own folder is\n"
    "used, and the folder used is stored. When neither holds a Users.txt that is not empty, the\n"
    "console says so and ends.\n"
    "\n"
    "Options:\n"
    "  --init-data-root DIR  make an empty data root in DIR (the database, Users.txt and the\n"
    "                        folders Tests, Sessions and Logs) and end\n"
    "  --help                show this text and end\n"
    "\n"
    "Environment:\n"
    "  QUILLMERE_REGISTRY     the settings file (default: $XDG_CONFIG_HOME/quillmere/registry.ini,\n"
    "                         or ~/.config/quillmere/registry.ini)\n"
    "  QUILLMERE_CLIENT_PORT  the port clients connect to (default 1222)\n"
    "  QUILLMERE_AGENT_PORT   the port agents connect to (default 1223)\n";

// quillmere --init-data-root DIR: makes an empty data root and ends.
int initDataRoot(int argc, char* argv[], const QString& folder)
{
    // Only a core application is made, since making a data root needs no windows.
    QCoreApplication app(argc, argv);
    const DataRoot::InitResult result = DataRoot::InitDataRoot(folder);
    // Success goes to standard output and failure to standard error, together with the steps done
    // before the failure.
    QTextStream out(result.ok ? stdout : stderr);
    for (const QString& line : result.done)
        out << line << '\n';
    if (!result.ok) {
        out << result.error << '\n';
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    // Arguments are taken in order, and the first of the two options decides: "--help
    // --init-data-root x" prints help, while the reverse order makes the data root. Other
    // arguments are skipped here.
    for (int i = 1; i < argc; ++i) {
        if (qstrcmp(argv[i], HelpOption) == 0) {
            QTextStream(stdout) << HelpText;
            return 0;
        }
        if (qstrcmp(argv[i], InitDataRootOption) != 0)
            continue;
        // A missing DIR exits with code 2, which is distinct from the 1 of a failed
        // initialisation.
        if (i + 1 >= argc) {
            QTextStream(stderr) << "Usage: quillmere " << InitDataRootOption << " DIR\n";
            return 2;
        }
        // Both options are handled before any QApplication exists, so neither starts the console.
        return initDataRoot(argc, argv, QString::fromLocal8Bit(argv[i + 1]));
    }

    qm::raiseDescriptorLimit();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillmere"));
    QApplication::setApplicationVersion(QStringLiteral(QUILLMERE_VERSION));
    // The console may sit in the tray with no window shown; only its unload ends the program.
    QApplication::setQuitOnLastWindowClosed(false);
    qm::keepWindowsOnScreen();
    qm::installMsgBoxWindow();

    ServerConsole console;
    int exitCode = 0;
    // Stores the code and leaves the event loop; main returns that code after the clean-up below.
    console.EndProgram = [&exitCode](int code) {
        exitCode = code;
        QCoreApplication::exit(code);
    };
    // Declared after the console, so their windows go first.
    ConsoleTestEditor testEditor(console, Groups::Instance());
    AdminWindowFactory adminWindows(
        console, Groups::Instance(),
        OptionHooks{[&console] { console.SaveOptions(); }, [&console] { console.ApplyOptions(); }});
    console.SetAdminWindows(&adminWindows);
    // Declared last, so it is destroyed first, while the admin windows it refers to still exist.
    const std::unique_ptr<BenchHook> benchHook = BenchHook::FromEnvironment(adminWindows);

    // A failed load skips the event loop, and the exit code stays 0 unless EndProgram set it.
    if (console.Form_Load())
        app.exec();
    // The console drops its pointer to the factory before the factory is destroyed at the end of
    // main.
    console.SetAdminWindows(nullptr);
    // The database closes, with every write still queued, before the console gives up its hold
    // on the data root: another server may start on it then.
    QlmDB::CloseDatabase();
    return exitCode;
}
