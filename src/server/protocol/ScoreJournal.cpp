/*
 * Builds and appends the lines of the scores journal. ScoreLine turns the time into regional text
 * and joins the five fields through SessionFiles::JournalLine, which puts a blank for any CR or LF
 * inside a field. The Append functions stamp the current local time and pass the line to
 * JournalFile::AppendLine, whose WriteResult they return.
 */
#include "server/protocol/ScoreJournal.h"

#include "server/protocol/JournalFile.h"
#include "server/protocol/RegionalDateTime.h"
#include "server/protocol/SessionFiles.h"

namespace ScoreJournal {

QString JournalPath(const QString& root)
{
    return root + QStringLiteral("/Scores.txt");
}

QString ScoreLine(const QString& username, const QDateTime& when, const QString& testName,
                  const QString& score, const QString& score2)
{
    return SessionFiles::JournalLine({username, RegionalDateTime::ToText(when), testName, score, score2});
}

QString CustomScoreLine(const QString& username, const QDateTime& when, const QString& testName,
                        const QString& customText)
{
    // The custom form goes through ScoreLine with "CustomScore" in the score field and the text in
    // the second, so both kinds of line have five fields.
    return ScoreLine(username, when, testName, QStringLiteral("CustomScore"), customText);
}

WriteResult AppendScore(const QString& root, const QString& username, const QString& testName,
                        const QString& score, const QString& score2)
{
    return JournalFile::AppendLine(
        JournalPath(root), ScoreLine(username, QDateTime::currentDateTime(), testName, score, score2));
}

WriteResult AppendCustomScore(const QString& root, const QString& username, const QString& testName,
                              const QString& customText)
{
    return JournalFile::AppendLine(
        JournalPath(root), CustomScoreLine(username, QDateTime::currentDateTime(), testName, customText));
}

} // namespace ScoreJournal
