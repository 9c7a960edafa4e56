/*
 * Tests SessionFiles, which keeps each user's session as a Windows-1252 text file under
 * root/Sessions, together with the score and survey journals and RegionalDateTime's date texts. A
 * save is staged beside the session file and handed to a sync worker. SaveSession returns a task
 * that waitDurable resolves to true only if syncing the staged data, moving it over the old file
 * and syncing the folder all succeed; otherwise it resolves to false. QlmDB::FinishQueuedWork
 * drains queued moves and deletes. SyncWorkerSeam can hold, release or fail worker steps, which
 * lets the tests show what lookups return while work is still queued. Name lookups are checked
 * against listedMatch, a fresh listing of the folder, and FolderNames::listings shows that the
 * large folder is not listed again.
 */
#include "model/Questions.h"
#include "model/User.h"
#include "platform/AnsiText.h"
#include "platform/FolderNames.h"
#include "server/protocol/RegionalDateTime.h"
#include "server/protocol/ScoreJournal.h"
#include "server/protocol/SessionFiles.h"
#include "server/protocol/SurveyJournal.h"
#include "storage/SyncWorker.h"
#include "support/SyncWorkerSeam.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// A file that cannot be opened reads as an empty array, so a missing file and an empty one look
// alike here; tests that must tell them apart use QFileInfo::exists.
QByteArray readBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Parent folders are made first, so a test can lay out Sessions sub-folders in one call.
void writeBytes(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // A failed QVERIFY here records the failure but only returns from this helper; the calling
    // test goes on.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

// Every file below the folder, as paths relative to it.
QStringList filesBelow(const QString& folder)
{
    QStringList files;
    // QDir::Hidden is needed so staging files, whose names begin with "..", are counted on systems
    // that hide dot files; the sort makes the list independent of directory order.
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(folder).relativeFilePath(it.next());
    files.sort();
    return files;
}

// True once the save is on disk.
bool onDisk(qm::Task<WriteResult> save)
{
    // Both false and an empty optional count as not on disk.
    return waitDurable(std::move(save)) == std::optional(true);
}

QStringList entriesOf(const QString& folder)
{
    // Looks at one level only and, unlike filesBelow, leaves out hidden entries; the result is
    // sorted by name.
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name);
}

// The current question is always "Q#1", which is why saved files in these tests begin with
// "CurQuestion=Q#1;Test=".
std::unique_ptr<User> makeUser(const QString& name, const QString& curTest = QStringLiteral("T1"))
{
    auto user = std::make_unique<User>();
    user->Username = name;
    user->CurTest = curTest;
    user->CurQuestionID = QStringLiteral("Q#1");
    return user;
}

// Sets the fields a session line holds on the question ByID gives for id, and returns it so a test
// can check it again after a restore.
Questions::QuestionPtr addQuestion(Questions& set, const QString& id, const QString& statement,
                                   const QString& answer, bool skipped = false, qint16 survey = 0)
{
    const Questions::QuestionPtr question = set.ByID(id);
    question->Statement = statement;
    question->CurrentAnswer2 = answer;
    question->Skipped = skipped;
    question->SurveyQuestion = survey;
    return question;
}

} // namespace

class tst_sessionfiles : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void userNames_data();
    void userNames();
    void testIDs_data();
    void testIDs();
    void unsafeNamesNeverReachAPath_data();
    void unsafeNamesNeverReachAPath();

    void sessionFileHasTheExactFormat();
    void sessionWithoutVariablesHasItsVariablesLine();
    void savingCreatesTheSessionFolders();
    void foldersOfNamesNeverLookLikeSessionFiles_data();
    void foldersOfNamesNeverLookLikeSessionFiles();
    void noNameBlocksAnotherUsersSave_data();
    void noNameBlocksAnotherUsersSave();
    void readerOfTheOldFileReadsItWhole();
    void failedSaveKeepsTheOldFile_data();
    void failedSaveKeepsTheOldFile();
    void queuedWorkIsReadAtOnce_data();
    void queuedWorkIsReadAtOnce();
    void sessionRoundTrips();
    void restoreSkipsMalformedLinesAndKeepsTheSet();
    void missingOrEmptySessionRestoresNothing_data();
    void missingOrEmptySessionRestoresNothing();
    void deleteKeepsAnEmptyFile();
    void deletedSessionIsGoneOnceItsFolderIsSynced_data();
    void deletedSessionIsGoneOnceItsFolderIsSynced();
    void savedSessionFlagNeedsTheExactTestID_data();
    void savedSessionFlagNeedsTheExactTestID();

    void existingFileKeepsItsOwnLetterCase();
    void exactNameWinsOverOtherCases();
    void testFileIsFoundWhateverTheCase();
    void lookupsFollowTheFolderWithoutListingIt();
    void sessionsFolderMovedAsideLeadsToTheNewOne();
    void dotPartsNeverReachAnotherUsersSession_data();
    void dotPartsNeverReachAnotherUsersSession();
    void sessionOfTheEarlierFolderLayoutIsFoundAndMoved_data();
    void sessionOfTheEarlierFolderLayoutIsFoundAndMoved();
    void failedSaveKeepsTheSessionOfTheEarlierLayout_data();
    void failedSaveKeepsTheSessionOfTheEarlierLayout();
    void startUpPutsALoneStagedSaveInPlace_data();
    void startUpPutsALoneStagedSaveInPlace();

    void scoreLines();
    void journalsAppendWindows1252Lines();
    void journalFieldsCannotStartALine();
    void surveyResponsesOfSurveyQuestionsOnly();

    void dateTimeRoundTrips_data();
    void dateTimeRoundTrips();
    void dateTimeFollowsTheRegion_data();
    void dateTimeFollowsTheRegion();
    void dateTimeRejectsOtherTexts();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    // The "root" folder inside the temporary folder, so files placed beside it in m_dir lie
    // outside the data root.
    QString m_root;
};

void tst_sessionfiles::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // The root is a sub-folder so unsafeNamesNeverReachAPath can put outside.txt next to it and
    // check that nothing reaches it.
    m_root = m_dir->filePath(QStringLiteral("root"));
    QVERIFY(QDir().mkpath(m_root));
}

void tst_sessionfiles::cleanup()
{
    m_dir.reset();
}

void tst_sessionfiles::userNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("safe");
    QTest::newRow("plain") << QStringLiteral("Bob") << true;
    QTest::newRow("blank inside") << QStringLiteral("Ann Lee") << true;
    QTest::newRow("computer and name") << QStringLiteral("PC1/ann") << true;
    QTest::newRow("backslash") << QStringLiteral("PC1\\ann") << true;
    QTest::newRow("one dot") << QStringLiteral("a.b") << true;
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("parent") << QStringLiteral("../Users") << false;
    // Two dots in a row are refused even inside a part, not only as a whole ".." part.
    QTest::newRow("dots inside") << QStringLiteral("a..b") << false;
    QTest::newRow("leading slash") << QStringLiteral("/etc/passwd") << false;
    QTest::newRow("trailing slash") << QStringLiteral("PC1/") << false;
    QTest::newRow("double slash") << QStringLiteral("PC1//ann") << false;
    QTest::newRow("dot") << QStringLiteral(".") << false;
    QTest::newRow("dot part first") << QStringLiteral("./Ann") << false;
    QTest::newRow("dot part last") << QStringLiteral("Ann/.") << false;
    QTest::newRow("dot part inside") << QStringLiteral("PC2/./Ann") << false;
    // Only a part that is exactly "." is refused; a part that merely begins with a dot is fine.
    QTest::newRow("part beginning with a dot") << QStringLiteral("PC2/.Ann") << true;
    QTest::newRow("NUL") << (QStringLiteral("Bob") + QChar(u'\0') + QStringLiteral("x")) << false;
    QTest::newRow("LF") << QStringLiteral("Bob\nEve") << false;
    QTest::newRow("tab") << QStringLiteral("Bob\t") << false;
    QTest::newRow("DEL") << QStringLiteral("Bob\x7f") << false;
    // U+0081 is a C1 control character and is refused just as DEL and the C0 controls are.
    QTest::newRow("C1 control") << (QStringLiteral("Bob") + QChar(0x0081)) << false;
}

void tst_sessionfiles::userNames()
{
    QFETCH(QString, name);
    QFETCH(bool, safe);
    QCOMPARE(SessionFiles::IsSafeUserName(name), safe);
    // An unsafe name gets an empty path, so a caller holding it has no file to read, write or
    // delete.
    QCOMPARE(SessionFiles::SessionFilePath(m_root, name).isEmpty(), !safe);
}

void tst_sessionfiles::testIDs_data()
{
    QTest::addColumn<QString>("testID");
    QTest::addColumn<bool>("safe");
    QTest::newRow("plain") << QStringLiteral("T1") << true;
    QTest::newRow("blank and dot") << QStringLiteral("Unit 3.1") << true;
    // "/" in a test ID makes a sub-folder under Tests, as it does for user names.
    QTest::newRow("sub-folder") << QStringLiteral("Maths/T1") << true;
    QTest::newRow("parent") << QStringLiteral("../Vendral") << false;
    QTest::newRow("dots at end") << QStringLiteral("T1..") << false;
    QTest::newRow("NUL") << (QStringLiteral("T1") + QChar(u'\0') + QStringLiteral("x")) << false;
    QTest::newRow("CR") << QStringLiteral("T1\r") << false;
    QTest::newRow("escape") << QStringLiteral("\x1bT1") << false;
}

void tst_sessionfiles::testIDs()
{
    QFETCH(QString, testID);
    QFETCH(bool, safe);
    QCOMPARE(SessionFiles::IsSafeTestID(testID), safe);
    // An unsafe test ID yields an empty path, matching IsSafeTestID.
    QCOMPARE(SessionFiles::TestFilePath(m_root, testID).isEmpty(), !safe);
}

void tst_sessionfiles::unsafeNamesNeverReachAPath_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("empty") << QString();
    QTest::newRow("users file") << QStringLiteral("../Users");
    QTest::newRow("outside the root") << QStringLiteral("../../outside");
    // Begins with a valid part and climbs out of the root afterwards, so checking only the first
    // part would not be enough.
    QTest::newRow("through a sub-folder") << QStringLiteral("PC1/../../Users");
    QTest::newRow("absolute") << QStringLiteral("/tmp/x");
    QTest::newRow("empty part") << QStringLiteral("PC1//ann");
    // A NUL after "../Users" must not shorten the name into a plain parent path.
    QTest::newRow("NUL") << (QStringLiteral("../Users") + QChar(u'\0'));
}

// Files a forged name could reach: Users.txt in the data root and a file beside it.
void tst_sessionfiles::unsafeNamesNeverReachAPath()
{
    QFETCH(QString, name);
    // Both files get the same content, so a write through a forged path shows up as changed bytes
    // or a new file.
    const QByteArray users = "Admin|*||Admins;Test=T1\r\n";
    writeBytes(m_root + QStringLiteral("/Users.txt"), users);
    writeBytes(m_dir->filePath(QStringLiteral("outside.txt")), users);
    // Taken from the whole temporary folder, so files made outside the root are caught as well.
    const QStringList before = filesBelow(m_dir->path());

    const std::unique_ptr<User> user = makeUser(name);
    addQuestion(*user->QuizDat, QStringLiteral("Q#0"), QStringLiteral("S"), QStringLiteral("A"));
    // A refused name resolves to false, not to an empty optional.
    QCOMPARE(waitDurable(SessionFiles::SaveSession(m_root, *user, *user->QuizDat)), std::optional(false));
    QVERIFY(!SessionFiles::DeleteSession(m_root, name));
    QVERIFY(!SessionFiles::HasSavedSession(m_root, name, QStringLiteral("T1")));
    Questions set;
    QCOMPARE(SessionFiles::RestoreSession(m_root, name, set), QString());

    QCOMPARE(filesBelow(m_dir->path()), before);
    QCOMPARE(readBytes(m_root + QStringLiteral("/Users.txt")), users);
    // Sessions is never created, so the name is refused before any folder is made.
    QVERIFY(!QFileInfo::exists(m_root + QStringLiteral("/Sessions")));
}

void tst_sessionfiles::sessionFileHasTheExactFormat()
{
    const std::unique_ptr<User> user = makeUser(QStringLiteral("Bob"));
    Questions& set = *user->QuizDat;
    set.SetVariable(QStringLiteral("Score"), QStringLiteral("5"));
    set.SetVariable(QStringLiteral("Name"), QStringLiteral("Ann Lee"));
    // Skipped is true here, written as "True" at the end of the question's line.
    addQuestion(set, QStringLiteral("Q#0"), QStringLiteral("Pick a | b\r\nor c"), QStringLiteral("a; b"),
                true);
    addQuestion(set, QStringLiteral("Q#1"), QStringLiteral("Caf\u00e9 costs 3\u20ac"), QString());

    QVERIFY(onDisk(SessionFiles::SaveSession(m_root, *user, set)));

    // The header is "CurQuestion=<id>;Test=<test>". The variables line is "{VARIABLES}" followed
    // by "|:|name=value" for each variable, in the order they were set. Each question line is
    // "statement|answer|ID|True or False". Escapes: "|" becomes "%64", "\r\n" becomes "%CR", and
    // the ";" in the answer becomes "%66". "é" becomes byte E9 and "€" byte 80. An empty answer
    // gives "||".
    QCOMPARE(readBytes(m_root + QStringLiteral("/Sessions/Bob.txt")),
             QByteArray("CurQuestion=Q#1;Test=T1\r\n"
                        "{VARIABLES}|:|Score=5|:|Name=Ann Lee\r\n"
                        "Pick a %64 b%CRor c|a%66 b|Q#0|True\r\n"
                        "Caf\xe9 costs 3\x80||Q#1|False\r\n"));
}

void tst_sessionfiles::sessionWithoutVariablesHasItsVariablesLine()
{
    const std::unique_ptr<User> user = makeUser(QStringLiteral("Bob"));
    addQuestion(*user->QuizDat, QStringLiteral("Q#0"), QStringLiteral("One"), QStringLiteral("1"));
    addQuestion(*user->QuizDat, QStringLiteral("Q#1"), QStringLiteral("Two"), QStringLiteral("2"));

    QVERIFY(onDisk(SessionFiles::SaveSession(m_root, *user, *user->QuizDat)));

    QStringList lines;
    QVERIFY(qm::readAnsiLines(m_root + QStringLiteral("/Sessions/Bob.txt"), lines));
    // Header, variables line and one line per question: 2 + 2 = 4, so the variables line is
    // written even when there are no variables.
    QCOMPARE(lines.size(), 4);
    QCOMPARE(lines[1], QStringLiteral("{VARIABLES}|:|"));
}

void tst_sessionfiles::savingCreatesTheSessionFolders()
{
    const std::unique_ptr<User> carol = makeUser(QStringLiteral("Carol"));
    const std::unique_ptr<User> ann = makeUser(QStringLiteral("PC1/ann"));

    QVERIFY(onDisk(SessionFiles::SaveSession(m_root, *carol, *carol->QuizDat)));
    QVERIFY(onDisk(SessionFiles::SaveSession(m_root, *ann, *ann->QuizDat)));

    // "PC1/ann" makes the sub-folder PC1, and no staging file is left once each save is on disk.
    QCOMPARE(filesBelow(m_root),
             QStringList({QStringLiteral("Sessions/Carol.txt"), QStringLiteral("Sessions/PC1/ann.txt")}));
    QVERIFY(SessionFiles::HasSavedSession(m_root, QStringLiteral("PC1/ann"), QStringLiteral("T1")));
}

void tst_sessionfiles::foldersOfNamesNeverLookLikeSessionFiles_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("file");
    QTest::newRow("plain") << "Bob"
                           << "Sessions/Bob.txt";
    QTest::newRow("computer and name") << "PC1/ann"
                                       << "Sessions/PC1/ann.txt";
    QTest::newRow("name ending in .txt") << "Ann.txt"
                                         << "Sessions/Ann.txt.txt";
    QTest::newRow("last part ending in .txt") << "x/Ann.txt"
                                              << "Sessions/x/Ann.txt.txt";
    QTest::newRow("folder like a session file") << "Ann.txt/x"
                                                << "Sessions/Ann.txt../x.txt";
    // The ".txt" check ignores letter case: "Ann.TXT" still gets "..", and the added text keeps
    // the case given.
    QTest::newRow("other letter case") << "PC9/Ann.TXT/x"
                                       << "Sessions/PC9/Ann.TXT../x.txt";
    // "Ann.txt.new" does not end in ".txt", so this folder keeps its name unchanged.
    QTest::newRow("folder like the old staging name") << "Ann.txt.new/x"
                                                      << "Sessions/Ann.txt.new/x.txt";
    QTest::newRow("two such folders") << "a.txt/b.txt/c"
                                      << "Sessions/a.txt../b.txt../c.txt";
}

// Names with "/" make folders; one that would end in ".txt", as a session file does, gets ".."
// added. Other names keep the files they have always had, which stay once saved: a name ending
// in ".txt" is no folder of the earlier layout.
void tst_sessionfiles::foldersOfNamesNeverLookLikeSessionFiles()
{
    QFETCH(QString, name);
    QFETCH(QString, file);
    // The path is derived from the name alone, before any file exists.
    QCOMPARE(SessionFiles::SessionFilePath(m_root, name), m_root + u'/' + file);
    const std::unique_ptr<User> user = makeUser(name);
    QVERIFY(onDisk(SessionFiles::SaveSession(m_root, *user, *user->QuizDat)));
    // Drains any steps still queued, so a staging file left by the worker would show in the
    // listing below.
    QlmDB::FinishQueuedWork();
    QCOMPARE(filesBelow(m_root), QStringList{file});
    QVERIFY(SessionFiles::HasSavedSession(m_root, name, QStringLiteral("T1")));
}

void tst_sessionfiles::noNameBlocksAnotherUsersSave_data()
{
    QTest::addColumn<QString>("other");
    QTest::newRow("folder of the session file's name") << "Ann.txt/x";
    QTest::newRow("in other letter case") << "ANN.TXT/x";
    QTest::newRow("folder of the old staging name") << "Ann.txt.new/x";
    // Shaped like a staging file of Ann's: "..", the session file's name, a dot and an ending.
    QTest::newRow("folder of a staging name") << "..Ann.txt.1/x";
}

// Whatever another user's name makes in "Sessions", Ann's session is still saved.
void tst_sessionfiles::noNameBlocksAnotherUsersSave()
{
    QFETCH(QString, other);
    const std::unique_ptr<User> intruder = makeUser(other);
    // The intruder's save is started without waiting for its result; only the folders it leaves in
    // Sessions matter.
    qm::spawn(SessionFiles::SaveSession(m_root, *intruder, *intruder->QuizDat));
    QlmDB::FinishQueuedWork();
    const std::unique_ptr<User> ann = makeUser(QStringLiteral("Ann"), QStringLiteral("T2"));
    // The first save creates Ann.txt next to the intruder's folders and the second replaces it;
    // both must reach the disk.
    for (int save = 0; save < 2; ++save)
        QVERIFY(onDisk(SessionFiles::SaveSession(m_root, *ann, *ann->QuizDat)));
    QCOMPARE(readBytes(m_root + QStringLiteral("/Sessions/Ann.txt")),
             QByteArray("CurQuestion=Q#1;Test=T2\r\n{VARIABLES}|:|\r\n"));
    QVERIFY(SessionFiles::HasSavedSession(m_root, QStringLiteral("Ann"), QStringLiteral("T2")));
}

// The new file is written beside the old one and moved over it: a program that had the old one
// open goes on reading all of it.
void tst_sessionfiles::readerOfTheOldFileReadsItWhole()
{
    QByteArray old = "CurQuestion=Q#0;Test=T1\r\n{VARIABLES}|:|\r\n";
    // About 2000 lines, far more than the first 100 bytes read, so most of the old file is still
    // unread when the save runs.
    for (int i = 0; i < 2000; ++i)
        old += "Statement " + QByteArray::number(i) + "|Answer|Q#" + QByteArray::number(i) + "|False\r\n";
    writeBytes(m_root + QStringLiteral("/Sessions/Bob.txt"), old);
    QFile reader(m_root + QStringLiteral("/Sessions/Bob.txt"));
    // Unbuffered, so the bytes read after the save come from the open file and not from a buffer
    // filled beforehand.
    QVERIFY(reader.open(QIODevice::ReadOnly | QIODevice::Unbuffered));
    QByteArray read = reader.read(100);

    const std::unique_ptr<User> bob = makeUser(QStringLiteral("Bob"), QStringLiteral("T2"));
    QVERIFY(onDisk(SessionFiles::SaveSession(m_root, *bob, *bob->QuizDat)));

    // The save moves a new file over the old one instead of rewriting it, so the handle opened
    // earlier still reads the old bytes to their end.
    read += reader.readAll();
    QCOMPARE(read, old);
    QCOMPARE(readBytes(m_root + QStringLiteral("/Sessions/Bob.txt")),
             QByteArray("CurQuestion=Q#1;Test=T2\r\n{VARIABLES}|:|\r\n"));
}

void tst_sessionfiles::failedSaveKeepsTheOldFile_data()
{
    QTest::addColumn<QString>("failing");
    QTest::addColumn<QByteArray>("bobHolds");
    // Each row names the worker step to fail in the form seam.steps() records, such as "folder
    // Sessions"; the first row gives the staging file's name only as far as "..Bob.txt.".
    QTest::newRow("staged file not synced") << "data Sessions/..Bob.txt." << QByteArray("old\r\n");
    QTest::newRow("move refused") << "rename " << QByteArray("old\r\n");
    // The new file is in place, but not known to survive a power cut.
    QTest::newRow("folder not synced")
        << "folder Sessions" << QByteArray("CurQuestion=Q#1;Test=T1\r\n{VARIABLES}|:|\r\n");
}

// A save the disk refuses says so; no staging file stays behind.
void tst_sessionfiles::failedSaveKeepsTheOldFile()
{
    QFETCH(QString, failing);
    QFETCH(QByteArray, bobHolds);
    writeBytes(m_root + QStringLiteral("/Sessions/Bob.txt"), "old\r\n");
    SyncWorkerSeam seam(m_root);
    seam.fail(failing);
    const std::unique_ptr<User> bob = makeUser(QStringLiteral("Bob"));
    // Whichever step is refused, the task resolves to false.
    QCOMPARE(waitDurable(SessionFiles::SaveSession(m_root, *bob, *bob->QuizDat)), std::optional(false));
    // Bob.txt is the only file, so the staging file is gone after every kind of failure.
    QCOMPARE(filesBelow(m_root), QStringList{QStringLiteral("Sessions/Bob.txt")});
    QCOMPARE(readBytes(m_root + QStringLiteral("/Sessions/Bob.txt")), bobHolds);
}

void tst_sessionfiles::queuedWorkIsReadAtOnce_data()
{
    QTest::addColumn<QStringList>("work");
    QTest::addColumn<QString>("savedTest");
    QTest::newRow("a save") << QStringList{"save T2"} << "T2";
    QTest::newRow("two saves") << QStringList{"save T2", "save T3"} << "T3";
    QTest::newRow("a save, then a delete") << QStringList{"save T2", "delete"} << "";
    QTest::newRow("a delete, then a save") << QStringList{"delete", "save T3"} << "T3";
}

// What the worker has yet to move into place is what the session file already reads, and a
// delete waits its turn behind the saves before it.
void tst_sessionfiles::queuedWorkIsReadAtOnce()
{
    QFETCH(QStringList, work);
    QFETCH(QString, savedTest);
    writeBytes(m_root + QStringLiteral("/Sessions/Bob.txt"), "CurQuestion=Q#0;Test=T1\r\n{VARIABLES}|:|\r\n");
    SyncWorkerSeam seam(m_root);
    // While held, the worker runs none of the queued steps, so Bob.txt on disk still reads T1
    // until release.
    seam.hold();
    for (const QString& step : work) {
        if (step == QStringLiteral("delete")) {
            // Returns true at once even though the file is still there; the removal waits in the
            // queue behind earlier saves.
            QVERIFY(SessionFiles::DeleteSession(m_root, QStringLiteral("Bob")));
        } else {
            // mid(5) drops "save " and leaves the test ID, e.g. "T2".
            const std::unique_ptr<User> bob = makeUser(QStringLiteral("Bob"), step.mid(5));
            qm::spawn(SessionFiles::SaveSession(m_root, *bob, *bob->QuizDat));
        }
    }
    // Runs the same checks twice, first with the work held and then after it is done; equal
    // answers show that lookups already reflect queued work. For "a save, then a delete", no test
    // is offered on either pass, and RestoreSession returns an empty text on both.
    for (bool released : {false, true}) {
        if (released) {
            seam.release();
            QlmDB::FinishQueuedWork();
        }
        for (const char* test : {"T1", "T2", "T3"})
            QCOMPARE(SessionFiles::HasSavedSession(m_root, QStringLiteral("Bob"), QLatin1String(test)),
                     savedTest == QLatin1String(test));
        Questions set;
        QCOMPARE(SessionFiles::RestoreSession(m_root, QStringLiteral("Bob"), set).isEmpty(),
                 savedTest.isEmpty());
    }
    // The file remains only when the last queued step was a save.
    QCOMPARE(QFileInfo::exists(m_root + QStringLiteral("/Sessions/Bob.txt")), !savedTest.isEmpty());
}

void tst_sessionfiles::sessionRoundTrips()
{
    const std::unique_ptr<User> user = makeUser(QStringLiteral("Bob"));
    Questions& saved = *user->QuizDat;
    saved.SetVariable(QStringLiteral("Attempt"), QStringLiteral("2"));
    saved.SetVariable(QStringLiteral("Path"), QStringLiteral("a=b;c"));
    addQuestion(saved, QStringLiteral("Q#4"), QStringLiteral("Line one\r\nline | two %25"),
                QStringLiteral("x=1, (y)"), true);
    addQuestion(saved, QStringLiteral("Q#7"), QStringLiteral("<b>Bold</b> & 'quoted'"), QStringLiteral("#3"));
    QVERIFY(onDisk(SessionFiles::SaveSession(m_root, *user, saved)));

    Questions restored;
    const QString text = SessionFiles::RestoreSession(m_root, QStringLiteral("Bob"), restored);

    // The returned text is the whole file decoded from Windows-1252.
    QCOMPARE(text, qm::fromAnsi(readBytes(m_root + QStringLiteral("/Sessions/Bob.txt"))));
    QCOMPARE(restored.Count(), 2);
    const QList<Questions::QuestionPtr> questions = restored.NewEnum();
    QCOMPARE(questions[0]->UniqID, QStringLiteral("Q#4"));
    // The "%25" in the statement comes back unchanged, so a "%" typed by the user is never read
    // back as an escape.
    QCOMPARE(questions[0]->Statement, QStringLiteral("Line one\r\nline | two %25"));
    QCOMPARE(questions[0]->CurrentAnswer2, QStringLiteral("x=1, (y)"));
    QCOMPARE(questions[0]->Skipped, true);
    QCOMPARE(questions[1]->UniqID, QStringLiteral("Q#7"));
    QCOMPARE(questions[1]->Statement, QStringLiteral("<b>Bold</b> & 'quoted'"));
    QCOMPARE(questions[1]->CurrentAnswer2, QStringLiteral("#3"));
    QCOMPARE(questions[1]->Skipped, false);
    QCOMPARE(restored.VarKeys().count(), 2);
    QCOMPARE(restored.VarKeys().at(1), QStringLiteral("Attempt"));
    QCOMPARE(restored.VariableValue(QStringLiteral("Attempt")), QStringLiteral("2"));
    QCOMPARE(restored.VariableValue(QStringLiteral("Path")), QStringLiteral("a=b;c"));
}

void tst_sessionfiles::restoreSkipsMalformedLinesAndKeepsTheSet()
{
    // The header holds "|" inside its question ID and is still no question line. "NoEquals" has no
    // "=" and is dropped. "Mood=a=b" is split at its first "=". "only|two" has too few fields. The
    // Q#1 line has no skipped field. The last line has no line end.
    const QByteArray content = "CurQuestion=x|y|Q#9;Test=T1\r\n"
                               "{VARIABLES}|:|\r\n"
                               "{VARIABLES}|:|NoEquals|:|Mood=a=b\r\n"
                               "only|two\r\n"
                               "Stmt%64x|Ans|Q#1\r\n"
                               "S2|A2|Q#2|True";
    writeBytes(m_root + QStringLiteral("/Sessions/Bob.txt"), content);
    Questions set;
    set.SetVariable(QStringLiteral("Kept"), QStringLiteral("1"));
    const Questions::QuestionPtr earlier =
        addQuestion(set, QStringLiteral("Q#2"), QStringLiteral("old"), QStringLiteral("old"), false, 1);

    const QString text = SessionFiles::RestoreSession(m_root, QStringLiteral("Bob"), set);

    // The returned text gets a "\r\n" after its last line even though the file had none there.
    QCOMPARE(text, QString::fromLatin1(content + "\r\n"));
    QCOMPARE(set.Count(), 2);
    // Q#2 was in the set before, and the same object is updated in place: Statement, answer and
    // Skipped change, while SurveyQuestion keeps 1 because the file holds no such field.
    QCOMPARE(earlier->Statement, QStringLiteral("S2"));
    QCOMPARE(earlier->CurrentAnswer2, QStringLiteral("A2"));
    QCOMPARE(earlier->Skipped, true);
    QCOMPARE(earlier->SurveyQuestion, qint16(1));
    const Questions::QuestionPtr added = set.Item(QStringLiteral("Q#1"));
    QVERIFY(added);
    // "%64" is turned back into "|"; a line without a fourth field leaves Skipped false.
    QCOMPARE(added->Statement, QStringLiteral("Stmt|x"));
    QCOMPARE(added->CurrentAnswer2, QStringLiteral("Ans"));
    QCOMPARE(added->Skipped, false);
    QCOMPARE(set.VarKeys().count(), 2);
    QCOMPARE(set.VariableValue(QStringLiteral("Kept")), QStringLiteral("1"));
    // The set is not cleared first: "Kept" stays beside the restored "Mood", which gives two keys.
    QCOMPARE(set.VariableValue(QStringLiteral("Mood")), QStringLiteral("a=b"));
}

void tst_sessionfiles::missingOrEmptySessionRestoresNothing_data()
{
    QTest::addColumn<bool>("exists");
    QTest::newRow("missing") << false;
    QTest::newRow("empty") << true;
}

void tst_sessionfiles::missingOrEmptySessionRestoresNothing()
{
    QFETCH(bool, exists);
    if (exists)
        writeBytes(m_root + QStringLiteral("/Sessions/Bob.txt"), QByteArray());
    Questions set;

    QCOMPARE(SessionFiles::RestoreSession(m_root, QStringLiteral("Bob"), set), QString());
    QCOMPARE(set.Count(), 0);
    QCOMPARE(set.VarKeys().count(), 0);
    // Even an empty test ID finds no saved session, since neither file has a header to match.
    QVERIFY(!SessionFiles::HasSavedSession(m_root, QStringLiteral("Bob"), QString()));
}

void tst_sessionfiles::deleteKeepsAnEmptyFile()
{
    writeBytes(m_root + QStringLiteral("/Sessions/Bob.txt"), "CurQuestion=;Test=T1\r\n");
    writeBytes(m_root + QStringLiteral("/Sessions/Eve.txt"), QByteArray());

    QVERIFY(SessionFiles::DeleteSession(m_root, QStringLiteral("Bob")));
    // Eve's file is empty, so there is no session to delete: the call returns false and leaves the
    // file as it is.
    QVERIFY(!SessionFiles::DeleteSession(m_root, QStringLiteral("Eve")));
    QlmDB::FinishQueuedWork();

    // Bob's file goes only after the queued delete has run, which is why the queue is drained
    // before this listing.
    QCOMPARE(entriesOf(m_root + QStringLiteral("/Sessions")), QStringList({QStringLiteral("Eve.txt")}));
}

void tst_sessionfiles::deletedSessionIsGoneOnceItsFolderIsSynced_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("folder");
    QTest::newRow("plain") << "Bob"
                           << "Sessions";
    QTest::newRow("in a sub-folder") << "PC1/Bob"
                                     << "Sessions/PC1";
}

// A deleted session, such as one whose test was scored, is not offered again after a power cut:
// the sync worker syncs the folder it was in once the file has gone.
void tst_sessionfiles::deletedSessionIsGoneOnceItsFolderIsSynced()
{
    QFETCH(QString, name);
    QFETCH(QString, folder);
    const std::unique_ptr<User> bob = makeUser(name);
    QVERIFY(onDisk(SessionFiles::SaveSession(m_root, *bob, *bob->QuizDat)));
    const QString path = SessionFiles::SessionFilePath(m_root, name);
    QVERIFY(QFileInfo::exists(path));
    SyncWorkerSeam seam(m_root);
    seam.hold();
    QVERIFY(SessionFiles::DeleteSession(m_root, name));
    // Nothing has run yet: the delete itself waits in the held queue.
    QVERIFY(seam.steps().isEmpty());
    seam.release();
    // Once released, the file is gone and the only recorded step is syncing the folder it was in;
    // for "PC1/Bob" that is Sessions/PC1, not Sessions.
    QVERIFY(!QFileInfo::exists(path));
    QCOMPARE(seam.steps(), QStringList{"folder " + folder});
    QVERIFY(!SessionFiles::HasSavedSession(m_root, name, QStringLiteral("T1")));
}

void tst_sessionfiles::savedSessionFlagNeedsTheExactTestID_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("testID");
    QTest::addColumn<bool>("offered");
    const QByteArray t10 = "CurQuestion=Q#3;Test=T10\r\n{VARIABLES}|:|\r\n";
    QTest::newRow("same test") << t10 << QStringLiteral("T10") << true;
    QTest::newRow("prefix of the saved test") << t10 << QStringLiteral("T1") << false;
    QTest::newRow("other letter case") << t10 << QStringLiteral("t10") << false;
    QTest::newRow("suffix of the saved test") << t10 << QStringLiteral("10") << false;
    // The blank after T1 is part of the ID on the line, so "T1" does not match it.
    QTest::newRow("trailing blank") << QByteArray("CurQuestion=Q#3;Test=T1 \r\n") << QStringLiteral("T1")
                                    << false;
    QTest::newRow("only on a later line")
        << QByteArray("CurQuestion=Q#3;Test=T2\r\nx;Test=T1\r\n") << QStringLiteral("T1") << false;
    // The rows require the first line to end in ";Test=" followed by exactly the ID: T1 matches
    // here though ";Test=T9" comes earlier on the line.
    QTest::newRow("question ID holding Test=")
        << QByteArray("CurQuestion=a;Test=T9;Test=T1\r\n") << QStringLiteral("T1") << true;
    QTest::newRow("no line end") << QByteArray("CurQuestion=Q#3;Test=T1") << QStringLiteral("T1") << true;
}

void tst_sessionfiles::savedSessionFlagNeedsTheExactTestID()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, testID);
    QFETCH(bool, offered);
    writeBytes(m_root + QStringLiteral("/Sessions/Bob.txt"), content);

    QCOMPARE(SessionFiles::HasSavedSession(m_root, QStringLiteral("Bob"), testID), offered);
}

void tst_sessionfiles::existingFileKeepsItsOwnLetterCase()
{
    writeBytes(m_root + QStringLiteral("/sessions/bob.txt"), "CurQuestion=Q#0;Test=T1\r\n{VARIABLES}|:|\r\n");
    writeBytes(m_root + QStringLiteral("/sessions/pc1/Ann.txt"), "CurQuestion=Q#0;Test=T2\r\n");

    // The lower-case "sessions" folder and "bob.txt" are found for "Bob", as is "pc1/Ann.txt" for
    // "PC1/ann".
    QVERIFY(SessionFiles::HasSavedSession(m_root, QStringLiteral("Bob"), QStringLiteral("T1")));
    QVERIFY(SessionFiles::HasSavedSession(m_root, QStringLiteral("PC1/ann"), QStringLiteral("T2")));
    Questions set;
    QVERIFY(!SessionFiles::RestoreSession(m_root, QStringLiteral("BOB"), set).isEmpty());

    const std::unique_ptr<User> bob = makeUser(QStringLiteral("Bob"), QStringLiteral("T3"));
    QVERIFY(onDisk(SessionFiles::SaveSession(m_root, *bob, *bob->QuizDat)));
    // The save writes into the existing "sessions" folder and its "bob.txt" instead of making
    // "Sessions/Bob.txt" beside them.
    QCOMPARE(entriesOf(m_root), QStringList({QStringLiteral("sessions")}));
    QCOMPARE(entriesOf(m_root + QStringLiteral("/sessions")),
             QStringList({QStringLiteral("bob.txt"), QStringLiteral("pc1")}));
    QCOMPARE(readBytes(m_root + QStringLiteral("/sessions/bob.txt")),
             QByteArray("CurQuestion=Q#1;Test=T3\r\n{VARIABLES}|:|\r\n"));

    const std::unique_ptr<User> eve = makeUser(QStringLiteral("PC1/Eve"));
    QVERIFY(onDisk(SessionFiles::SaveSession(m_root, *eve, *eve->QuizDat)));
    // A new user's file goes into the existing "pc1" folder, while the file name takes the case
    // given, "Eve.txt".
    QCOMPARE(entriesOf(m_root + QStringLiteral("/sessions/pc1")),
             QStringList({QStringLiteral("Ann.txt"), QStringLiteral("Eve.txt")}));

    QVERIFY(SessionFiles::DeleteSession(m_root, QStringLiteral("pc1/ANN")));
    QVERIFY(SessionFiles::DeleteSession(m_root, QStringLiteral("BOB")));
    QlmDB::FinishQueuedWork();
    QCOMPARE(filesBelow(m_root), QStringList({QStringLiteral("sessions/pc1/Eve.txt")}));
}

void tst_sessionfiles::exactNameWinsOverOtherCases()
{
    writeBytes(m_root + QStringLiteral("/Sessions/Bob.txt"), "CurQuestion=;Test=Upper\r\n");
    writeBytes(m_root + QStringLiteral("/Sessions/bob.txt"), "CurQuestion=;Test=Lower\r\n");

    // On a file system where both files can exist, each name gets the file whose case matches it
    // exactly.
    QVERIFY(SessionFiles::HasSavedSession(m_root, QStringLiteral("bob"), QStringLiteral("Lower")));
    QVERIFY(SessionFiles::HasSavedSession(m_root, QStringLiteral("Bob"), QStringLiteral("Upper")));
}

void tst_sessionfiles::testFileIsFoundWhateverTheCase()
{
    writeBytes(m_root + QStringLiteral("/Tests/Algebra/T1.txt"), "header\r\n");

    // Folder and file are matched whatever their case, and the path holds the case found on disk.
    QCOMPARE(SessionFiles::TestFilePath(m_root, QStringLiteral("algebra/t1")),
             m_root + QStringLiteral("/Tests/Algebra/T1.txt"));
    // T2.txt does not exist: the folder keeps its on-disk case, and the missing last part keeps
    // the case given with ".txt" added.
    QCOMPARE(SessionFiles::TestFilePath(m_root, QStringLiteral("algebra/T2")),
             m_root + QStringLiteral("/Tests/Algebra/T2.txt"));
}

// The old way of finding a name whatever its letter case: the first match of a fresh listing.
static QString listedMatch(const QString& folder, const QString& name)
{
    // The exact name is tried before any other case, as exactNameWinsOverOtherCases requires of
    // SessionFiles.
    if (QFileInfo::exists(folder + u'/' + name))
        return name;
    for (const QString& entry : entriesOf(folder)) {
        if (entry.compare(name, Qt::CaseInsensitive) == 0)
            return entry;
    }
    return {};
}

// Files made and removed by the server and by other programs are found as a fresh listing would
// find them, while the folder of thousands of files is listed once.
// The operator archives the week's sessions (the folder moved aside) while a computer's folder in
// it is followed: the sessions made afterwards in the new folder are the ones found and saved.
void tst_sessionfiles::sessionsFolderMovedAsideLeadsToTheNewOne()
{
    const QString sessions = m_root + QStringLiteral("/Sessions");
    writeBytes(sessions + QStringLiteral("/Lab/Kim.txt"), "CurQuestion=Q#0;Test=Archived\r\n");
    // "KIM" finds Kim.txt whatever its case.
    QVERIFY(SessionFiles::HasSavedSession(m_root, QStringLiteral("Lab/KIM"), QStringLiteral("Archived")));

    // Renaming Sessions aside while its Lab folder has been looked up; the KIM.txt written next
    // lands in a new Sessions folder.
    QVERIFY(QDir(m_root).rename(QStringLiteral("Sessions"), QStringLiteral("Sessions.week50")));
    writeBytes(sessions + QStringLiteral("/Lab/KIM.txt"), "CurQuestion=Q#0;Test=T2\r\n");
    QVERIFY(SessionFiles::HasSavedSession(m_root, QStringLiteral("Lab/Kim"), QStringLiteral("T2")));

    const std::unique_ptr<User> kim = makeUser(QStringLiteral("Lab/Kim"), QStringLiteral("T3"));
    QVERIFY(onDisk(SessionFiles::SaveSession(m_root, *kim, *kim->QuizDat)));
    // The save writes to the KIM.txt found in the new folder and keeps its case; no Kim.txt is
    // added.
    QCOMPARE(entriesOf(sessions + QStringLiteral("/Lab")), QStringList({QStringLiteral("KIM.txt")}));
    QVERIFY(SessionFiles::HasSavedSession(m_root, QStringLiteral("Lab/Kim"), QStringLiteral("T3")));
    QCOMPARE(readBytes(m_root + QStringLiteral("/Sessions.week50/Lab/Kim.txt")),
             QByteArray("CurQuestion=Q#0;Test=Archived\r\n"));
}

void tst_sessionfiles::lookupsFollowTheFolderWithoutListingIt()
{
    const QString sessions = m_root + QStringLiteral("/Sessions");
    for (int i = 0; i < 3000; ++i)
        writeBytes(sessions + QStringLiteral("/U%1.txt").arg(i), "CurQuestion=Q#0;Test=Old\r\n");
    const QStringList probes = {QStringLiteral("Ann"),  QStringLiteral("ANN"), QStringLiteral("kim"),
                                QStringLiteral("Kim"),  QStringLiteral("u17"), QStringLiteral("Nobody"),
                                QStringLiteral("U2999")};
    // Returns an empty text when every probe agrees with a fresh listing, and otherwise names the
    // first probe that differs. The expected path is the listed entry, or probe plus ".txt" when
    // nothing matches. A session for "Old" is expected only for the U files.
    const auto foundAsListed = [&]() -> QString {
        for (const QString& probe : probes) {
            const QString listed = listedMatch(sessions, probe + QStringLiteral(".txt"));
            const QString path = SessionFiles::SessionFilePath(m_root, probe);
            if (path != sessions + u'/' + (listed.isEmpty() ? probe + QStringLiteral(".txt") : listed))
                return probe + QStringLiteral(" -> ") + path;
            if (SessionFiles::HasSavedSession(m_root, probe, QStringLiteral("Old")) !=
                (!listed.isEmpty() && listed.startsWith(u'U')))
                return probe + QStringLiteral(": saved-session flag");
        }
        return QString();
    };

    QCOMPARE(foundAsListed(), QString());
    // Taken after the first round, which may list the folder once; every later lookup must happen
    // without another listing.
    const quint64 listings = qm::FolderNames::listings();

    const std::unique_ptr<User> ann = makeUser(QStringLiteral("Ann"));
    QVERIFY(onDisk(SessionFiles::SaveSession(m_root, *ann, *ann->QuizDat)));
    QVERIFY(SessionFiles::HasSavedSession(m_root, QStringLiteral("ANN"), QStringLiteral("T1")));
    QCOMPARE(foundAsListed(), QString());

    // Written with an upper-case ".TXT", and still found for "Kim" with that case.
    writeBytes(sessions + QStringLiteral("/KIM.TXT"), "CurQuestion=Q#0;Test=T1\r\n");
    QCOMPARE(SessionFiles::SessionFilePath(m_root, QStringLiteral("Kim")),
             sessions + QStringLiteral("/KIM.TXT"));
    QVERIFY(QFile::rename(sessions + QStringLiteral("/KIM.TXT"), sessions + QStringLiteral("/kIm.txt")));
    // Once U17.txt is removed, the probe "u17" must find nothing, as a fresh listing would.
    QVERIFY(QFile::remove(sessions + QStringLiteral("/U17.txt")));
    QCOMPARE(foundAsListed(), QString());
    QCOMPARE(SessionFiles::SessionFilePath(m_root, QStringLiteral("Kim")),
             sessions + QStringLiteral("/kIm.txt"));

    QVERIFY(SessionFiles::DeleteSession(m_root, QStringLiteral("ann")));
    QlmDB::FinishQueuedWork();
    QVERIFY(QFile::remove(sessions + QStringLiteral("/kIm.txt")));
    QCOMPARE(foundAsListed(), QString());
    QVERIFY(!SessionFiles::HasSavedSession(m_root, QStringLiteral("Ann"), QStringLiteral("T1")));

    // Saves, deletes, renames and removals by other programs were all followed without listing the
    // folder again.
    QCOMPARE(qm::FolderNames::listings(), listings);
}

void tst_sessionfiles::dotPartsNeverReachAnotherUsersSession_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("dot") << QStringLiteral(".");
    QTest::newRow("dot part first") << QStringLiteral("./Ann");
    QTest::newRow("dot part last") << QStringLiteral("Ann/.");
    QTest::newRow("dot part inside") << QStringLiteral("PC2/./Ann");
    QTest::newRow("dot parts") << QStringLiteral("./././Ann");
}

// A name with a "." part neither reads, overwrites nor deletes Ann's saved session.
void tst_sessionfiles::dotPartsNeverReachAnotherUsersSession()
{
    QFETCH(QString, name);
    const std::unique_ptr<User> ann = makeUser(QStringLiteral("Ann"));
    addQuestion(*ann->QuizDat, QStringLiteral("Q#0"), QStringLiteral("S"), QStringLiteral("Ann's answer"));
    QVERIFY(onDisk(SessionFiles::SaveSession(m_root, *ann, *ann->QuizDat)));
    const QByteArray saved = readBytes(m_root + QStringLiteral("/Sessions/Ann.txt"));

    // Each call refuses the name: no session is offered or restored, the save resolves to false
    // and the delete returns false.
    QVERIFY(!SessionFiles::HasSavedSession(m_root, name, QStringLiteral("T1")));
    Questions set;
    QCOMPARE(SessionFiles::RestoreSession(m_root, name, set), QString());
    const std::unique_ptr<User> other = makeUser(name, QStringLiteral("T9"));
    QCOMPARE(waitDurable(SessionFiles::SaveSession(m_root, *other, *other->QuizDat)), std::optional(false));
    QVERIFY(!SessionFiles::DeleteSession(m_root, name));
    QlmDB::FinishQueuedWork();

    // Ann's file is still the only file, with the same bytes.
    QCOMPARE(filesBelow(m_root), QStringList{QStringLiteral("Sessions/Ann.txt")});
    QCOMPARE(readBytes(m_root + QStringLiteral("/Sessions/Ann.txt")), saved);
}

void tst_sessionfiles::sessionOfTheEarlierFolderLayoutIsFoundAndMoved_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("earlier");
    QTest::addColumn<QString>("now");
    QTest::newRow("folder ending in .txt") << "Lab.txt/Kim"
                                           << "Sessions/Lab.txt/Kim.txt"
                                           << "Sessions/Lab.txt../Kim.txt";
    // The earlier file is found whatever the case, while the new path takes the case given:
    // "lab.TXT.." and "kim.txt".
    QTest::newRow("other letter case") << "lab.TXT/kim"
                                       << "Sessions/Lab.txt/Kim.txt"
                                       << "Sessions/lab.TXT../kim.txt";
    QTest::newRow("two such folders") << "a.txt/b.txt/c"
                                      << "Sessions/a.txt/b.txt/c.txt"
                                      << "Sessions/a.txt../b.txt../c.txt";
}

// A session saved where earlier builds kept it is offered and restored, deleted with the score,
// and moved to the present file by the next save.
void tst_sessionfiles::sessionOfTheEarlierFolderLayoutIsFoundAndMoved()
{
    QFETCH(QString, name);
    QFETCH(QString, earlier);
    QFETCH(QString, now);
    const QByteArray saved = "CurQuestion=Q#1;Test=T1\r\n{VARIABLES}|:|\r\nStatement|answer|Q#1|False\r\n";
    writeBytes(m_root + u'/' + earlier, saved);

    QVERIFY(SessionFiles::HasSavedSession(m_root, name, QStringLiteral("T1")));
    Questions set;
    // The file in the earlier layout is read whole and yields its one question.
    QCOMPARE(SessionFiles::RestoreSession(m_root, name, set), QString::fromLatin1(saved));
    QCOMPARE(set.Count(), 1);

    const std::unique_ptr<User> user = makeUser(name, QStringLiteral("T2"));
    QVERIFY(onDisk(SessionFiles::SaveSession(m_root, *user, *user->QuizDat)));
    QlmDB::FinishQueuedWork();
    // The save on disk removes the earlier file once the drained work has run.
    QVERIFY(!QFileInfo::exists(m_root + u'/' + earlier));
    QCOMPARE(readBytes(m_root + u'/' + now), QByteArray("CurQuestion=Q#1;Test=T2\r\n{VARIABLES}|:|\r\n"));
    QVERIFY(SessionFiles::HasSavedSession(m_root, name, QStringLiteral("T2")));

    writeBytes(m_root + u'/' + earlier, saved);
    // The delete removes the file in the earlier layout as well as the present one.
    QVERIFY(SessionFiles::DeleteSession(m_root, name));
    QlmDB::FinishQueuedWork();
    QVERIFY(!QFileInfo::exists(m_root + u'/' + earlier));
    QVERIFY(!QFileInfo::exists(m_root + u'/' + now));
    QVERIFY(!SessionFiles::HasSavedSession(m_root, name, QStringLiteral("T1")));
}

void tst_sessionfiles::failedSaveKeepsTheSessionOfTheEarlierLayout_data()
{
    QTest::addColumn<QString>("failing");
    QTest::addColumn<bool>("newFileInPlace");
    // The staging file lies in the new-layout folder "Lab.txt..", since saves always go to the
    // present layout. The second row fails every step that names the destination path.
    QTest::newRow("staged file not synced") << "data Sessions/Lab.txt../..Kim.txt." << false;
    // There is no file yet under the new layout: the text would be written in its place.
    QTest::newRow("move and writing in place refused") << "Sessions/Lab.txt../Kim.txt" << false;
    // The move has happened before the folder sync fails, so the new file is there although the
    // save resolved to false.
    QTest::newRow("folder not synced") << "folder Sessions/Lab.txt.." << true;
}

// A session restored from where earlier builds kept it stays there until its next save is
// durably in place: a save the disk refuses leaves it to be offered and restored again, and the
// save after it, once on disk, moves it.
void tst_sessionfiles::failedSaveKeepsTheSessionOfTheEarlierLayout()
{
    QFETCH(QString, failing);
    QFETCH(bool, newFileInPlace);
    const QString name = QStringLiteral("Lab.txt/Kim");
    const QString earlier = m_root + QStringLiteral("/Sessions/Lab.txt/Kim.txt");
    const QString now = m_root + QStringLiteral("/Sessions/Lab.txt../Kim.txt");
    const QByteArray saved = "CurQuestion=Q#1;Test=T1\r\n{VARIABLES}|:|\r\nStatement|answer|Q#1|False\r\n";
    writeBytes(earlier, saved);
    const std::unique_ptr<User> kim = makeUser(name);
    QVERIFY(!SessionFiles::RestoreSession(m_root, name, *kim->QuizDat).isEmpty());
    addQuestion(*kim->QuizDat, QStringLiteral("Q#2"), QStringLiteral("Second"), QStringLiteral("new answer"));

    {
        // The block ends the seam before the next save, so that save's steps are no longer failed.
        SyncWorkerSeam seam(m_root);
        seam.fail(failing);
        QCOMPARE(waitDurable(SessionFiles::SaveSession(m_root, *kim, *kim->QuizDat)), std::optional(false));
        QlmDB::FinishQueuedWork();
    }
    // The earlier file is untouched by the failed save.
    QCOMPARE(readBytes(earlier), saved);
    QCOMPARE(QFileInfo::exists(now), newFileInPlace);
    QVERIFY(SessionFiles::HasSavedSession(m_root, name, QStringLiteral("T1")));
    Questions offered;
    // The session restored is the new file if it was moved in place, otherwise the earlier one.
    QVERIFY(
        SessionFiles::RestoreSession(m_root, name, offered)
            .contains(newFileInPlace ? QStringLiteral("new answer") : QStringLiteral("Statement|answer")));

    // This save reaches the disk, so the earlier file is removed and the new one holds the added
    // question; Test stays T1 because makeUser defaults to it.
    QVERIFY(onDisk(SessionFiles::SaveSession(m_root, *kim, *kim->QuizDat)));
    QlmDB::FinishQueuedWork();
    QVERIFY(!QFileInfo::exists(earlier));
    QVERIFY(readBytes(now).contains("Second|new answer|Q#2|False\r\n"));
    QVERIFY(SessionFiles::HasSavedSession(m_root, name, QStringLiteral("T1")));
}

void tst_sessionfiles::startUpPutsALoneStagedSaveInPlace_data()
{
    // Files of Sessions as "name=text", the older first; what Sessions holds afterwards.
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QStringList>("after");
    QTest::addColumn<int>("restored");
    // A staging name is "..", the session file's name, a dot and an ending; alone, it is moved to
    // that name and counts once.
    QTest::newRow("the staged copy alone")
        << QStringList{"..Ann.txt.1x=new"} << QStringList{"Ann.txt=new"} << 1;
    QTest::newRow("beside an empty session file")
        << QStringList{"Ann.txt=", "..Ann.txt.1x=new"} << QStringList{"Ann.txt=new"} << 1;
    QTest::newRow("beside the session file")
        << QStringList{"Ann.txt=old", "..Ann.txt.1x=new"} << QStringList{"Ann.txt=old"} << 0;
    // Beside a non-empty session file the staged copy is dropped, but an empty session file is
    // replaced. Of two staged copies, the one with the later modification time wins and the other
    // is removed.
    QTest::newRow("the newest of two")
        << QStringList{"..Ann.txt.1x=one", "..Ann.txt.2y=two"} << QStringList{"Ann.txt=two"} << 1;
    // An empty staged copy is removed and nothing is put in its place.
    QTest::newRow("an empty staged copy") << QStringList{"..Ann.txt.1x="} << QStringList{} << 0;
    QTest::newRow("in a sub-folder") << QStringList{"Lab/..Kim.txt.1x=new", "Bob.txt=bob"}
                                     << QStringList{"Bob.txt=bob", "Lab/Kim.txt=new"} << 1;
    // "..notes" lacks the ".txt." part of a staging name, so it is left alone.
    QTest::newRow("names no save stages")
        << QStringList{"..notes=x", "Bob.txt=bob"} << QStringList{"..notes=x", "Bob.txt=bob"} << 0;
}

// A crash (or a share that removed the old file and then refused the move) may leave a save in
// its staging file alone: the start-up puts it under the user's name, and every other staging
// file goes, the session file there being the last one the disk confirmed.
void tst_sessionfiles::startUpPutsALoneStagedSaveInPlace()
{
    QFETCH(QStringList, before);
    QFETCH(QStringList, after);
    QFETCH(int, restored);
    const QString sessions = m_root + "/Sessions";
    // The times start 100 seconds back and rise 10 seconds per file, so later entries in a row are
    // newer and all lie in the past.
    QDateTime when = QDateTime::currentDateTime().addSecs(-100);
    for (const QString& entry : before) {
        const QString path = sessions + u'/' + entry.section(u'=', 0, 0);
        writeBytes(path, entry.section(u'=', 1).toLatin1());
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        // The modification time decides which staged copy is newest, so it is set explicitly
        // instead of relying on write order.
        QVERIFY(file.setFileTime(when, QFileDevice::FileModificationTime));
        when = when.addSecs(10);
    }
    // The result is the number of sessions put in place, not the number of files removed.
    QCOMPARE(SessionFiles::RecoverStagedSessions(m_root), restored);
    QStringList found;
    for (const QString& file : filesBelow(sessions))
        found.append(file + u'=' + QString::fromLatin1(readBytes(sessions + u'/' + file)));
    QCOMPARE(found, after);
}

void tst_sessionfiles::scoreLines()
{
    const QDateTime when(QDate(2026, 3, 4), QTime(14, 5, 6));
    // The expected lines use the same date text, so the test does not depend on the machine's
    // region.
    const QString date = RegionalDateTime::ToText(when);

    // Fields are joined with "|": name, date, test, then the two score fields.
    QCOMPARE(ScoreJournal::ScoreLine(QStringLiteral("Ann"), when, QStringLiteral("Algebra I"),
                                     QStringLiteral("80"), QStringLiteral("75")),
             QStringLiteral("Ann|") + date + QStringLiteral("|Algebra I|80|75"));
    // A custom score puts "CustomScore" in the fourth field and its text in the fifth.
    QCOMPARE(ScoreJournal::CustomScoreLine(QStringLiteral("Ann"), when, QStringLiteral("Algebra I"),
                                           QStringLiteral("B+ (good)")),
             QStringLiteral("Ann|") + date + QStringLiteral("|Algebra I|CustomScore|B+ (good)"));
    QCOMPARE(SurveyJournal::SurveyLine(QStringLiteral("Ann"), when, QStringLiteral("T1"),
                                       QStringLiteral("Rate it"), QStringLiteral("Good")),
             QStringLiteral("Ann|") + date + QStringLiteral("|T1|Rate it|Good"));
}

void tst_sessionfiles::journalsAppendWindows1252Lines()
{
    QVERIFY(ScoreJournal::AppendScore(m_root, QStringLiteral("Ann"), QStringLiteral("\u00dcbung \u20ac"),
                                      QStringLiteral("80"), QStringLiteral("75"))
                .Kept);
    QVERIFY(ScoreJournal::AppendCustomScore(m_root, QStringLiteral("Bob"), QStringLiteral("T"),
                                            QStringLiteral("ok"))
                .Kept);
    QVERIFY(SurveyJournal::WriteSurveyResponse(m_root, QStringLiteral("Ann"), QStringLiteral("T1"),
                                               QStringLiteral("Caf\u00e9?"), QStringLiteral("Oui"))
                .Kept);

    const QByteArray scores = readBytes(m_root + QStringLiteral("/Scores.txt"));
    // Two lines each ending in "\r\n" split on "\n" into three parts: two lines ending in "\r" and
    // an empty rest.
    const QList<QByteArray> lines = scores.split('\n');
    QCOMPARE(lines.size(), 3);
    QVERIFY(lines[0].startsWith("Ann|"));
    // The literal is split after "\xdc" because the hex escape would otherwise swallow the "b"
    // that follows; "Ü" is byte DC and "€" byte 80.
    QVERIFY(lines[0].endsWith("|\xdc"
                              "bung \x80|80|75\r"));
    QVERIFY(lines[1].startsWith("Bob|"));
    QVERIFY(lines[1].endsWith("|T|CustomScore|ok\r"));
    QVERIFY(lines[2].isEmpty());
    // Survey lines go to their own file, Surveys.txt, with "é" as byte E9.
    QVERIFY(readBytes(m_root + QStringLiteral("/Surveys.txt")).endsWith("|T1|Caf\xe9?|Oui\r\n"));
}

void tst_sessionfiles::journalFieldsCannotStartALine()
{
    QVERIFY(ScoreJournal::AppendScore(m_root, QStringLiteral("Ann"), QStringLiteral("T\nX"),
                                      QStringLiteral("1\r"),
                                      QStringLiteral("2\r\nEve|1/1/2026 1:00:00|T|100|100"))
                .Kept);
    QVERIFY(SurveyJournal::WriteSurveyResponse(m_root, QStringLiteral("Ann"), QStringLiteral("T1"),
                                               QStringLiteral("Q\r\nEve"), QStringLiteral("A\rB\nC"))
                .Kept);

    QStringList scores;
    QVERIFY(qm::readAnsiLines(m_root + QStringLiteral("/Scores.txt"), scores));
    // Each CR and each LF inside a field becomes one blank, so "\r\n" becomes two blanks and the
    // text after it stays on the same line.
    QCOMPARE(scores.size(), 1);
    QVERIFY(scores[0].endsWith(QStringLiteral("|T X|1 |2  Eve|1/1/2026 1:00:00|T|100|100")));
    const QByteArray surveys = readBytes(m_root + QStringLiteral("/Surveys.txt"));
    QCOMPARE(surveys.count('\n'), 1);
    // "A\rB\nC" becomes "A B C", so the only line end in the file is the one after the record.
    QCOMPARE(surveys.count('\r'), 1);
    QVERIFY(surveys.endsWith("|T1|Q  Eve|A B C\r\n"));
}

void tst_sessionfiles::surveyResponsesOfSurveyQuestionsOnly()
{
    const std::unique_ptr<User> user = makeUser(QStringLiteral("Ann"), QStringLiteral("T7"));
    Questions& set = *user->QuizDat;
    // Only questions whose SurveyQuestion is 1 are written; Q#3 is skipped yet still written,
    // while the 2 of Q#2 and the 0 of Q#1 leave them out.
    addQuestion(set, QStringLiteral("Q#0"), QStringLiteral("Rate the course"), QStringLiteral("Good"), false,
                1);
    addQuestion(set, QStringLiteral("Q#1"), QStringLiteral("2+2?"), QStringLiteral("4"), false, 0);
    addQuestion(set, QStringLiteral("Q#2"), QStringLiteral("Other flag"), QStringLiteral("x"), false, 2);
    addQuestion(set, QStringLiteral("Q#3"), QStringLiteral("Why?"), QStringLiteral("Fun"), true, 1);
    // One second of slack, since the written date text keeps whole seconds and may fall just
    // before the moment taken here.
    const QDateTime before = QDateTime::currentDateTime().addMSecs(-1000);

    SurveyJournal::SaveSurveyResponses(m_root, *user);

    const QDateTime after = QDateTime::currentDateTime();
    QStringList lines;
    QVERIFY(qm::readAnsiLines(m_root + QStringLiteral("/Surveys.txt"), lines));
    QCOMPARE(lines.size(), 2);
    const QStringList first = lines[0].split(u'|');
    const QStringList second = lines[1].split(u'|');
    QCOMPARE(first.size(), 5);
    QCOMPARE(second.size(), 5);
    QCOMPARE(QStringList({first[0], first[2], first[3], first[4]}),
             QStringList({"Ann", "T7", "Rate the course", "Good"}));
    QCOMPARE(QStringList({second[0], second[2], second[3], second[4]}),
             QStringList({"Ann", "T7", "Why?", "Fun"}));
    const QDateTime written = RegionalDateTime::FromText(first[1]);
    QVERIFY2(written >= before && written <= after, qPrintable(first[1]));
    // Writing the responses leaves the question set as it was.
    QCOMPARE(set.Count(), 4);
}

void tst_sessionfiles::dateTimeRoundTrips_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QDateTime>("when");
    const QList<QDateTime> times = {QDateTime(QDate(2026, 12, 15), QTime(15, 4, 5)),
                                    QDateTime(QDate(2031, 1, 2), QTime(0, 0, 0)),
                                    QDateTime(QDate(1999, 7, 4), QTime(9, 30, 59))};
    // 9 locales times 3 times gives 27 rows, among them locales whose own digits lie outside
    // Windows-1252.
    for (const char* locale : {"C", "en_US", "en_GB", "de_DE", "zh_CN", "fa_IR", "ja_JP", "ko_KR", "ar_EG"}) {
        for (const QDateTime& when : times)
            QTest::addRow("%s %s", locale, qPrintable(when.toString(Qt::ISODate)))
                << QString::fromLatin1(locale) << when;
    }
}

void tst_sessionfiles::dateTimeRoundTrips()
{
    QFETCH(QString, locale);
    QFETCH(QDateTime, when);
    const QString text = RegionalDateTime::ToText(when, QLocale(locale));

    // Every character must fit Windows-1252 and none may be "|", so the text can stand as a field
    // in a journal line.
    QVERIFY2(std::all_of(text.begin(), text.end(), qm::isAnsiRepresentable), qPrintable(text));
    QVERIFY(!text.contains(u'|'));
    QCOMPARE(RegionalDateTime::FromText(text, QLocale(locale)), when);
}

void tst_sessionfiles::dateTimeFollowsTheRegion_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("text");
    // en_US puts the month first and uses 12 hours with PM; de_DE puts the day first, with
    // zero-padded day and month separated by dots.
    QTest::newRow("en_US") << QStringLiteral("en_US") << QStringLiteral("3/4/2026 2:05:06 PM");
    QTest::newRow("de_DE") << QStringLiteral("de_DE") << QStringLiteral("04.03.2026 14:05:06");
    QTest::newRow("en_GB") << QStringLiteral("en_GB") << QStringLiteral("04/03/2026 14:05:06");
    QTest::newRow("ja_JP") << QStringLiteral("ja_JP") << QStringLiteral("2026-03-04 14:05:06");
}

void tst_sessionfiles::dateTimeFollowsTheRegion()
{
    QFETCH(QString, locale);
    QFETCH(QString, text);
    QCOMPARE(RegionalDateTime::ToText(QDateTime(QDate(2026, 3, 4), QTime(14, 5, 6)), QLocale(locale)), text);
}

void tst_sessionfiles::dateTimeRejectsOtherTexts()
{
    QVERIFY(!RegionalDateTime::FromText(QString(), QLocale(QStringLiteral("en_US"))).isValid());
    QVERIFY(
        !RegionalDateTime::FromText(QStringLiteral("yesterday"), QLocale(QStringLiteral("en_US"))).isValid());
    // Month 13 and day 45 make the text invalid even though its shape is right.
    QVERIFY(
        !RegionalDateTime::FromText(QStringLiteral("13/45/2026 2:05:06 PM"), QLocale(QStringLiteral("en_US")))
             .isValid());
}

// QTEST_GUILESS_MAIN builds main around a QCoreApplication; the moc file follows because the
// Q_OBJECT class is declared in this .cpp.
QTEST_GUILESS_MAIN(tst_sessionfiles)
#include "tst_sessionfiles.moc"
