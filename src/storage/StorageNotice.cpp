#include "storage/StorageNotice.h"

#include <QStringList>

#include <cerrno>

namespace {

QString recordName(StorageNotice::Record record)
{
    switch (record) {
    case StorageNotice::Record::Scores: return QStringLiteral("scores");
    case StorageNotice::Record::SavedSessions: return QStringLiteral("saved sessions");
    case StorageNotice::Record::Passwords: return QStringLiteral("changed passwords");
    case StorageNotice::Record::NewUsers: return QStringLiteral("users admitted on the fly");
    case StorageNotice::Record::ScoreLines: return QStringLiteral("lines of Scores.txt");
    case StorageNotice::Record::SurveyLines: return QStringLiteral("lines of Surveys.txt");
    case StorageNotice::Record::LogEntries: return QStringLiteral("server log entries");
    }
    return {};
}

// Errors of the disk or the share as a whole rather than of one file: a write kept anywhere shows
// that they are over.
bool isDiskWide(int error)
{
    return error == ENOSPC || error == EDQUOT || error == EIO || error == EROFS;
}

// The journals are files of their own that a share may refuse alone (EIO to an append while
// everything else is written): only a line of their own that is kept shows them well again.
bool keptOnlyByItself(StorageNotice::Record record)
{
    return record == StorageNotice::Record::ScoreLines || record == StorageNotice::Record::SurveyLines;
}

} // namespace

bool StorageNotice::Note(Record record, const WriteResult& result)
{
    if (result.Kept) {
        const qsizetype before = m_refused.size();
        m_refused.remove(record);
        // A log entry is stored, not made durable: a disk that fails may still take it into its
        // cache, so it shows nothing of the disk.
        if (record != Record::LogEntries)
            m_refused.removeIf([](const auto& entry) {
                return !keptOnlyByItself(entry.key()) && isDiskWide(entry.value().result.SystemError);
            });
        return m_refused.size() != before;
    }
    if (!result.DiskRefused())
        return false;
    const QString before = Text();
    m_refused[record] = {result, ++m_count};
    return Text() != before;
}

QString StorageNotice::NotKeptLine() const
{
    if (m_refused.isEmpty())
        return {};
    QStringList names;
    for (auto it = m_refused.cbegin(); it != m_refused.cend(); ++it)
        names.append(recordName(it.key()));
    return QStringLiteral("Not being kept: ") + names.join(QStringLiteral(", ")) + u'.';
}

QString StorageNotice::Text() const
{
    if (m_refused.isEmpty())
        return {};
    const Refusal* latest = nullptr;
    for (const Refusal& refusal : m_refused) {
        if (!latest || refusal.order > latest->order)
            latest = &refusal;
    }
    return QStringLiteral("The data root cannot be written: ") + latest->result.File + QStringLiteral(": ") +
           latest->result.ErrorText() + QStringLiteral(". ") + NotKeptLine();
}
