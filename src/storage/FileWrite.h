#pragma once

#include <QByteArray>

#include <sys/types.h>

// Writes to the data root's files by their descriptors, each saying what the disk said.
namespace FileWrite {

// Every byte written from offset on, a short or interrupted write going on where it stopped: 0,
// or the system's error.
int WriteAll(int fd, const QByteArray& bytes, off_t offset = 0);
// Closes the file: error when there was one already, else what the close says (a share may
// report only then what it could not write).
int Close(int fd, int error);

} // namespace FileWrite
