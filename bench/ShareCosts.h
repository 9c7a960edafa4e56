#pragma once

#include <QByteArray>
#include <QString>

namespace bench {

// What single file operations cost on a folder, one at a time, each the median of several:
// a save (a new file, the session written, fdatasync, renamed over the session's name), a stat of
// a name that is not there (a new one each time), the read of a saved session (another one each
// time), a listing of the folder, and making the folder durable (open, fsync, close).
struct ShareCosts {
    double saveMs = 0;
    double missingStatMs = 0;
    double readMs = 0;
    double listingMs = 0;
    int listed = 0;
    double folderSyncMs = 0;

    // On folder, which holds the year root's saved sessions; session: the text saved. False, the
    // reason on the standard error, when an operation failed.
    bool measure(const QString& folder, const QByteArray& session);
};

} // namespace bench
