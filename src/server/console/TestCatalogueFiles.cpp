/*
 * Maps test IDs to files in the data root's Tests folder and carries out the catalogue's writes.
 * The test file writers get their path from TestFilePath, which gives an empty path for any ID
 * CanNameTestFile refuses, so they fail rather than touch another file. Text is written through
 * the ANSI helpers, lines ending in CR LF.
 */
#include "server/console/TestCatalogueFiles.h"

#include "platform/AnsiText.h"
#include "server/protocol/SessionFiles.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>

namespace TestCatalogueFiles {
namespace {

const QString TestsFolder = QStringLiteral("Tests");
const QString TestListName = QStringLiteral("Tests");
const QString NewTestText = QStringLiteral("{HEADER}");

// Path separators of either platform, and the separators of the records that carry test IDs:
// the test list and "Init" lists ("|"), allowed tests (","), the first line of a session file
// (";", "="), and a drive (":").
constexpr char16_t RefusedCharacters[] = {u'/', u'\\', u'|', u',', u';', u'=', u':'};

} // namespace

bool FileExists(const QString& path)
{
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    // A zero-byte file counts as missing, which is why DeleteTestFile leaves an empty test file in
    // place.
    return info.isFile() && info.size() > 0;
}

bool NamesTestFile(const QString& testId)
{
    // The list's own name is refused in any letter case, e.g. "TESTS", so no test ID can stand for
    // the list file.
    return SessionFiles::IsSafeTestID(testId) && testId.compare(TestListName, Qt::CaseInsensitive) != 0;
}

bool CanNameTestFile(const QString& testId)
{
    // E.g. "Unit 3" passes, while "A|B" and "C:x" are refused.
    const bool separatorFree = std::none_of(std::begin(RefusedCharacters), std::end(RefusedCharacters),
                                            [&testId](char16_t c) { return testId.contains(QChar(c)); });
    return !testId.isEmpty() && separatorFree && NamesTestFile(testId);
}

QString TestListPath(const QString& root)
{
    return SessionFiles::FindPath(root, TestsFolder + u'/' + TestListName + QStringLiteral(".txt"));
}

QString TestFilePath(const QString& root, const QString& testId)
{
    return CanNameTestFile(testId) ? SessionFiles::TestFilePath(root, testId) : QString();
}

bool AppendToTestList(const QString& root, const QString& testId)
{
    // The ID itself is not checked here; the line is the ID and "|".
    return qm::appendAnsiLine(TestListPath(root), testId + u'|');
}

bool WriteNewTestFile(const QString& root, const QString& testId)
{
    const QString path = TestFilePath(root, testId);
    if (path.isEmpty())
        return false;
    // QSaveFile writes a temporary file and commit renames it over the old one, so a failed write
    // leaves any old file whole.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(qm::toAnsi(QString(NewTestText + qm::CrLf)));
    return file.commit();
}

bool DeleteTestFile(const QString& root, const QString& testId)
{
    const QString path = TestFilePath(root, testId);
    // A missing, empty or unnamable file gives false and nothing is removed.
    return FileExists(path) && QFile::remove(path);
}

} // namespace TestCatalogueFiles
