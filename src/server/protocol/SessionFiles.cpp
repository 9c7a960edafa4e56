#include "server/protocol/SessionFiles.h"

#include "model/Questions.h"
#include "model/TriggerFunctions.h"
#include "model/User.h"
#include "platform/AnsiText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

#include <cstdio>

namespace SessionFiles {
namespace {

const QString VariablesMarker = QStringLiteral("{VARIABLES}");
const QString VariablesSeparator = QStringLiteral("|:|");
const QString TestField = QStringLiteral(";Test=");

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
    const QStringList parts = userName.split(u'/');
    return std::none_of(parts.begin(), parts.end(), [](const QString& part) { return part.isEmpty(); });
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
            const QStringList entries = QDir(path).entryList(
                QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
            const auto match = std::find_if(entries.begin(), entries.end(), [&](const QString& entry) {
                return entry.compare(part, Qt::CaseInsensitive) == 0;
            });
            existing = match != entries.end();
            if (existing)
                name = *match;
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
    return FindPath(root, QStringLiteral("Sessions/") + userName + QStringLiteral(".txt"));
}

QString SessionText(const User& user, const Questions& set)
{
    QString text = QStringLiteral("CurQuestion=") + user.CurQuestionID + TestField + user.CurTest + qm::CrLf;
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

QString SaveSession(const QString& root, const User& user, const Questions& set)
{
    const QString path = SessionFilePath(root, user.Username);
    if (path.isEmpty() || !QDir().mkpath(QFileInfo(path).absolutePath()))
        return {};
    const QByteArray bytes = qm::toAnsi(SessionText(user, set));
    // Written beside it, then moved over it in one step: a reader finds the old file or the new
    // one, never a part.
    const QString staged = path + QStringLiteral(".new");
    QFile file(staged);
    const bool written = file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
                         file.write(bytes) == bytes.size() && file.flush();
    file.close();
    if (!written || ::rename(QFile::encodeName(staged).constData(), QFile::encodeName(path).constData()) != 0) {
        QFile::remove(staged);
        return {};
    }
    return path;
}

bool DeleteSession(const QString& root, const QString& userName)
{
    const QString path = SessionFilePath(root, userName);
    return !path.isEmpty() && isNonEmptyFile(path) && QFile::remove(path);
}

bool HasSavedSession(const QString& root, const QString& userName, const QString& testID)
{
    const QString path = SessionFilePath(root, userName);
    QStringList lines;
    if (path.isEmpty() || !isNonEmptyFile(path) || !qm::readAnsiLines(path, lines) || lines.isEmpty())
        return false;
    return lines.first().endsWith(TestField + testID);
}

QString RestoreSession(const QString& root, const QString& userName, Questions& set)
{
    const QString path = SessionFilePath(root, userName);
    QStringList lines;
    if (path.isEmpty() || !isNonEmptyFile(path) || !qm::readAnsiLines(path, lines))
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
