#include "storage/DataRoot.h"

#include <QApplication>
#include <QCoreApplication>
#include <QTextStream>

namespace {

const char* const InitDataRootOption = "--init-data-root";

// quillmere --init-data-root DIR: makes an empty data root and ends.
int initDataRoot(int argc, char* argv[], const QString& folder)
{
    QCoreApplication app(argc, argv);
    const DataRoot::InitResult result = DataRoot::InitDataRoot(folder);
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
    for (int i = 1; i < argc; ++i) {
        if (qstrcmp(argv[i], InitDataRootOption) != 0)
            continue;
        if (i + 1 >= argc) {
            QTextStream(stderr) << "Usage: quillmere " << InitDataRootOption << " DIR\n";
            return 2;
        }
        return initDataRoot(argc, argv, QString::fromLocal8Bit(argv[i + 1]));
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillmere"));
    return 0;
}
