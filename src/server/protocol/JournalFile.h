#pragma once

#include "storage/WriteResult.h"

#include <QString>

// The journals of the data root (Scores.txt, Surveys.txt): files that only grow, a line at a time.
namespace JournalFile {

// Appends the line and CR LF, in the ANSI code page, creating a missing file; opened, written and
// closed at once, so that another program may read the file between lines. A file share whose
// client refuses to open an existing file for appending (SMB answers EIO) has the line written at
// the file's end all the same. A line the disk takes only in part is cut off again, so that the
// next one starts a line of its own.
WriteResult AppendLine(const QString& path, const QString& line);

} // namespace JournalFile
