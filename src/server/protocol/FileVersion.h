#pragma once

#include "server/protocol/VersionStrings.h"

#include <QString>

// Reads the string table of a Windows program's version resource straight from its PE file,
// so the console can tell the version of the client build on any platform.
namespace FileVersion {

inline constexpr int AllRead = 1;
inline constexpr int NotAllRead = 2;
// A value longer than this is cut.
inline constexpr int MaxValueLength = 255;
// Files above this size are not read at all.
inline constexpr qint64 MaxFileSize = 256LL * 1024 * 1024;

// Empties the eight fields, then fills them in record order from the string table that the
// first translation names. Stops at the first missing text. AllRead when all eight were found,
// NotAllRead otherwise (no file, no version resource, a malformed file, a missing text).
int ReadVersionInfo(const QString& path, VersionStrings& info);

} // namespace FileVersion
