#pragma once

#include <QString>

// Fills the file system of a folder to its last byte with a file of its own, and gives the room
// back when told or when it goes.
class DiskFiller {
public:
    ~DiskFiller() { free(); }
    // The bytes it took; -1 when the file could not be made.
    qint64 fill(const QString& folder);
    void free();

private:
    QString m_file;
};
