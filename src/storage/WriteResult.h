#pragma once

#include <QString>
#include <QtGlobal>

// What became of a write to the data root: kept, or refused, with the file or folder that was
// refused and why. It travels with the work that made it (a statement's call, a durable sync's
// completion), so whoever answers a client or tells the operator needs no state read afterwards.
struct WriteResult {
    bool Kept = true;
    // What was refused: a file or folder of the data root, the database file for a statement.
    QString File;
    // The system's error (errno) when the disk refused; 0 when the write was refused for what
    // it held (a score that is not a number, say).
    int SystemError = 0;
    // The database's own description of a refused statement; empty otherwise.
    QString Description;
    // The row an insert made, 0 when none.
    qint64 RowID = 0;

    static WriteResult Done(qint64 rowId = 0)
    {
        WriteResult result;
        result.RowID = rowId;
        return result;
    }
    static WriteResult Refused(QString file, int systemError, QString description = {})
    {
        WriteResult result;
        result.Kept = false;
        result.File = std::move(file);
        result.SystemError = systemError;
        result.Description = std::move(description);
        return result;
    }

    // The disk, not the content, refused it: the data root cannot be written.
    bool DiskRefused() const { return !Kept && SystemError != 0; }
    // The error as the operator reads it: the system's text, else the database's.
    QString ErrorText() const { return SystemError != 0 ? qt_error_string(SystemError) : Description; }
};
