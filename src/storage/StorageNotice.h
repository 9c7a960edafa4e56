#pragma once

#include "storage/WriteResult.h"

#include <QMap>
#include <QString>

// What the operator is told while the disk refuses writes to the data root: the file and the
// error of the latest refusal, and which records are not being kept. A record that is kept again
// leaves the notice, and so does every record the whole disk refused (full, failing, read-only)
// once any write is kept, but for the journals, which a share may refuse alone; the notice is
// empty once none is refused.
class StorageNotice {
public:
    // In the order the notice names them.
    enum class Record { Scores, SavedSessions, Passwords, NewUsers, ScoreLines, SurveyLines, LogEntries };

    // What became of a write of the record. A write refused for what it held (a score that is no
    // number) says nothing of the disk and changes nothing. True when the notice changed.
    bool Note(Record record, const WriteResult& result);

    bool IsEmpty() const { return m_refused.isEmpty(); }
    // "The data root cannot be written: <file>: <error>. Not being kept: scores, saved sessions."
    // Empty while nothing is refused.
    QString Text() const;
    // The records not being kept, for a line of their own: "Not being kept: scores, saved sessions."
    QString NotKeptLine() const;

private:
    struct Refusal {
        WriteResult result;
        quint64 order = 0;
    };
    QMap<Record, Refusal> m_refused;
    quint64 m_count = 0;
};
