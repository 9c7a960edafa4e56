#pragma once

#include "storage/WriteResult.h"

#include <QDateTime>
#include <QString>

// The scores file "Scores.txt" of the data root: one appended line per finished test, five
// fields joined by "|" and not escaped. The test is named by its name, not its ID.
namespace ScoreJournal {

QString JournalPath(const QString& root);

// User name, date and time, test name, score, second score.
QString ScoreLine(const QString& username, const QDateTime& when, const QString& testName,
                  const QString& score, const QString& score2);
// User name, date and time, test name, "CustomScore", custom score text.
QString CustomScoreLine(const QString& username, const QDateTime& when, const QString& testName,
                        const QString& customText);

// Append one line with the current date and time.
WriteResult AppendScore(const QString& root, const QString& username, const QString& testName,
                        const QString& score, const QString& score2);
WriteResult AppendCustomScore(const QString& root, const QString& username, const QString& testName,
                              const QString& customText);

} // namespace ScoreJournal
