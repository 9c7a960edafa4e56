#include "server/protocol/SessionFiles.h"

#include "model/Questions.h"
#include "model/TriggerFunctions.h"
#include "model/User.h"
#include "platform/AnsiText.h"
#include "platform/FolderNames.h"
#include "server/protocol/ProtocolHost.h"
#include "storage/FileWrite.h"
#include "storage/SyncWorker.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRandomGenerator>

#include <algorithm>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace SessionFiles {
namespace {

const QString VariablesMarker = QStringLiteral("{VARIABLES}");
const QString VariablesSeparator = QStringLiteral("|:|");
const QString TestField = QStringLiteral(";Test=");
const QString FileSuffix = QStringLiteral(".txt");
// Begins the names of staging files and ends folder parts that would look like a session file.
const QString NoUserName = QStringLiteral("..");
constexpr int ErrorBalloonIcon = 3;
constexpr int StagingAttempts = 16;

bool hasControlCharacter(const QString& text)
{
    return std::any_of(text.begin(), text.end(),
                       [](QChar c) { return c.category() == QChar::Other_Control; });
}

bool isNonEmptyFile(const QString& path)
{
    const QFileInfo info(path);
    return info.isFile() && info.size() > 0;
}

// The lines of the file when it is there and not empty.
bool readNonEmpty(const QString& path, QStringList& lines)
{
    return isNonEmptyFile(path) && qm::readAnsiLines(path, lines);
}

// The lines the session file holds, or will hold once the saves queued for it are done. A staged
// file the worker has moved meanwhile is the session file itself by then.
bool readSession(const QString& path, QStringList& lines)
{
    const QString latest = QlmDB::LatestContent(path);
    if (latest.isEmpty())
        return false;
    return (latest != path && readNonEmpty(latest, lines)) || readNonEmpty(path, lines);
}

// A folder part that would look like a session file.
bool endsLikeASessionFile(const QString& part)
{
    return part.endsWith(FileSuffix, Qt::CaseInsensitive);
}

// Where earlier builds kept the session of a name with a folder part ending in ".txt": that part
// as it stands. Empty for every other name, whose file has not moved. No present path goes
// through such a folder, so the file is no other user's.
QString earlierSessionPath(const QString& root, const QString& userName)
{
    if (!IsSafeUserName(userName))
        return {};
    const QStringList parts = userName.split(u'/');
    if (std::none_of(parts.begin(), parts.end() - 1, endsLikeASessionFile))
        return {};
    return FindPath(root, QStringLiteral("Sessions/") + userName + FileSuffix);
}

// The lines of the user's saved session, from the present file or else from the earlier one.
bool readSavedSession(const QString& root, const QString& userName, QStringList& lines)
{
    const QString path = SessionFilePath(root, userName);
    if (path.isEmpty())
        return false;
    if (readSession(path, lines))
        return true;
    const QString earlier = earlierSessionPath(root, userName);
    return !earlier.isEmpty() && readSession(earlier, lines);
}

// A staging file: its path once written, or what refused it.
struct Staged {
    QString path;
    WriteResult result;
};

// A new file beside path, made for this write alone and created only if no file has its name,
// holding bytes.
Staged writeStaged(const QString& path, const QByteArray& bytes)
{
    const QFileInfo info(path);
    for (int attempt = 0; attempt < StagingAttempts; ++attempt) {
        const QString staged = info.absolutePath() + u'/' + NoUserName + info.fileName() + u'.' +
                               QString::number(QRandomGenerator::global()->generate64(), 36);
        const QByteArray name = QFile::encodeName(staged);
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno == EEXIST)
            continue;
        if (fd < 0)
            return {{}, WriteResult::Refused(staged, errno)};
        const int error = FileWrite::Close(fd, FileWrite::WriteAll(fd, bytes));
        if (error == 0)
            return {staged, WriteResult::Done()};
        ::unlink(name.constData());
        return {{}, WriteResult::Refused(staged, error)};
    }
    return {{}, WriteResult::Refused(path, EEXIST)};
}

// The folder the session file goes in, made when missing.
WriteResult makeFolder(const QString& folder)
{
    if (QFileInfo(folder).isDir())
        return WriteResult::Done();
    errno = 0;
    if (QDir().mkpath(folder))
        return WriteResult::Done();
    return WriteResult::Refused(folder, errno != 0 ? errno : EIO);
}

// The save's result once the worker has done it. The session has moved from the earlier file,
// if there is one: that goes only once the new file is durably in place, so a save the disk
// refuses leaves the session where it was.
qm::Task<WriteResult> settleSave(QlmDB::DurableCommit save, QString earlier)
{
    const WriteResult kept = co_await save;
    if (kept.Kept && isNonEmptyFile(earlier))
        QlmDB::RemoveDurably(earlier);
    co_return kept;
}

// A staging file's name: ".." and the session file's name, a "." and the staging's own part.
// The session file it was for, "" for any other name.
QString stagedFor(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    if (!name.startsWith(NoUserName) || dot <= NoUserName.size())
        return {};
    const QString target = name.mid(NoUserName.size(), dot - NoUserName.size());
    return target.endsWith(FileSuffix, Qt::CaseInsensitive) ? target : QString();
}

QString flag(bool value)
{
    return value ? QStringLiteral("True") : QStringLiteral("False");
}

void restoreVariables(const QStringList& entries, Questions& set)
{
    for (qsizetype i = 1; i < entries.size(); ++i) {
        const qsizetype eq = entries[i].indexOf(u'=');
        if (eq >= 0)
            set.SetVariable(entries[i].left(eq), entries[i].mid(eq + 1));
    }
}

void restoreQuestion(const QStringList& fields, Questions& set)
{
    if (fields.size() < 3)
        return;
    const Questions::QuestionPtr question = set.ByID(fields[2]);
    QString statement = fields[0];
    QString answer = fields[1];
    question->Statement = TriggerFunctions::DecodeText(statement);
    question->CurrentAnswer2 = TriggerFunctions::DecodeText(answer);
    question->UniqID = fields[2];
    if (fields.size() > 3) {
        if (fields[3].compare(flag(true), Qt::CaseInsensitive) == 0)
            question->Skipped = true;
        else if (fields[3].compare(flag(false), Qt::CaseInsensitive) == 0)
            question->Skipped = false;
    }
}

} // namespace

bool IsSafeUserName(const QString& userName)
{
    if (userName.isEmpty() || userName.contains(QStringLiteral("..")) || hasControlCharacter(userName))
        return false;
    // A "." part names the folder it stands in, so "PC2/./Ann" would be Ann's own file.
    const QStringList parts = userName.split(u'/');
    return std::none_of(parts.begin(), parts.end(),
                        [](const QString& part) { return part.isEmpty() || part == u'.'; });
}

bool IsSafeTestID(const QString& testID)
{
    return !testID.contains(QStringLiteral("..")) && !hasControlCharacter(testID);
}

QString FindPath(const QString& folder, const QString& relativePath)
{
    QString path = folder;
    bool existing = true;
    for (const QString& part : relativePath.split(u'/', Qt::SkipEmptyParts)) {
        QString name = part;
        if (existing && !QFileInfo::exists(path + u'/' + part)) {
            const QString match = qm::FolderNames::forThisThread().match(path, part);
            existing = !match.isEmpty();
            if (existing)
                name = match;
        }
        path += u'/' + name;
    }
    return path;
}

QString TestFilePath(const QString& root, const QString& testID)
{
    if (!IsSafeTestID(testID))
        return {};
    return FindPath(root, QStringLiteral("Tests/") + testID + QStringLiteral(".txt"));
}

QString SessionFilePath(const QString& root, const QString& userName)
{
    if (!IsSafeUserName(userName))
        return {};
    QStringList parts = userName.split(u'/');
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        if (endsLikeASessionFile(parts[i]))
            parts[i] += NoUserName;
    }
    return FindPath(root, QStringLiteral("Sessions/") + parts.join(u'/') + FileSuffix);
}

QString SessionText(const User& user, const Questions& set)
{
    QString text =
        QStringLiteral("CurQuestion=") + user.CurQuestionID + TestField + user.CurTest.text() + qm::CrLf;
    text += VariablesMarker + VariablesSeparator;
    const qm::KeyedCollection<QString>& names = set.VarKeys();
    for (int i = 1; i <= names.count(); ++i) {
        if (i > 1)
            text += VariablesSeparator;
        text += names.at(i) + u'=' + set.VariableValue(names.at(i));
    }
    text += qm::CrLf;
    for (const Questions::QuestionPtr& question : set.NewEnum()) {
        QString statement = question->Statement;
        QString answer = question->CurrentAnswer2;
        text += TriggerFunctions::EncodeText(statement) + u'|' + TriggerFunctions::EncodeText(answer) + u'|' +
                question->UniqID + u'|' + flag(question->Skipped) + qm::CrLf;
    }
    return text;
}

qm::Task<WriteResult> SaveSession(const QString& root, const User& user, const Questions& set)
{
    const QString path = SessionFilePath(root, user.Username);
    if (path.isEmpty())
        return settleSave(QlmDB::DurableCommit::Settled(WriteResult::Refused(QString(), 0)), {});
    if (const WriteResult folder = makeFolder(QFileInfo(path).absolutePath()); !folder.Kept)
        return settleSave(QlmDB::DurableCommit::Settled(folder), {});
    const Staged staged = writeStaged(path, qm::toAnsi(SessionText(user, set)));
    if (!staged.result.Kept)
        return settleSave(QlmDB::DurableCommit::Settled(staged.result), {});
    return settleSave(QlmDB::ReplaceDurably(staged.path, path), earlierSessionPath(root, user.Username));
}

qm::Task<bool> KeepSession(ProtocolHost& console, qm::Task<WriteResult> save, QString userName)
{
    const HostPointer host(console);
    const WriteResult kept = co_await save;
    if (!host)
        co_return kept.Kept;
    host->NoteWrite(StorageNotice::Record::SavedSessions, kept);
    if (!kept.Kept)
        host->PopupBalloon(QStringLiteral("Failed while saving the session of user '") + userName +
                               QStringLiteral("'."),
                           QStringLiteral("Session Failure:"), ErrorBalloonIcon);
    co_return kept.Kept;
}

int RecoverStagedSessions(const QString& root)
{
    // The staging files of each session file, the newest first.
    QHash<QString, QList<QFileInfo>> staged;
    QDirIterator files(root + QStringLiteral("/Sessions"), QDir::Files | QDir::Hidden | QDir::System,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QFileInfo file = files.nextFileInfo();
        const QString target = stagedFor(file.fileName());
        if (!target.isEmpty())
            staged[file.absolutePath() + u'/' + target].append(file);
    }
    int restored = 0;
    for (auto it = staged.begin(); it != staged.end(); ++it) {
        QList<QFileInfo>& copies = *it;
        std::sort(copies.begin(), copies.end(),
                  [](const QFileInfo& a, const QFileInfo& b) { return a.lastModified() > b.lastModified(); });
        // The session file that is there is the last one the disk confirmed: it stays.
        if (!isNonEmptyFile(it.key()) && copies.first().size() > 0 &&
            ::rename(QFile::encodeName(copies.first().absoluteFilePath()).constData(),
                     QFile::encodeName(it.key()).constData()) == 0) {
            ++restored;
            copies.removeFirst();
        }
        for (const QFileInfo& copy : std::as_const(copies))
            QFile::remove(copy.absoluteFilePath());
    }
    return restored;
}

bool DeleteSession(const QString& root, const QString& userName)
{
    bool deleted = false;
    for (const QString& path : {SessionFilePath(root, userName), earlierSessionPath(root, userName)}) {
        QStringList lines;
        if (path.isEmpty() || !readSession(path, lines))
            continue;
        QlmDB::RemoveDurably(path);
        deleted = true;
    }
    return deleted;
}

bool HasSavedSession(const QString& root, const QString& userName, const QString& testID)
{
    QStringList lines;
    if (!readSavedSession(root, userName, lines) || lines.isEmpty())
        return false;
    return lines.first().endsWith(TestField + testID);
}

QString RestoreSession(const QString& root, const QString& userName, Questions& set)
{
    QStringList lines;
    if (!readSavedSession(root, userName, lines))
        return {};
    QString text;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        text += lines[i] + qm::CrLf;
        if (i == 0)
            continue;
        const QStringList entries = lines[i].split(VariablesSeparator);
        if (entries.first() == VariablesMarker)
            restoreVariables(entries, set);
        else
            restoreQuestion(lines[i].split(u'|'), set);
    }
    return text;
}

QString JournalLine(const QStringList& fields)
{
    QString line = fields.join(u'|');
    line.replace(u'\r', u' ').replace(u'\n', u' ');
    return line;
}

} // namespace SessionFiles
