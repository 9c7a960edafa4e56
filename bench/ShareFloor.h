#pragma once

#include <QByteArray>
#include <QString>

#include <span>

namespace bench {

// The file calls the server makes on "Sessions" for one candidate of the exam start who has no
// saved session: the lookup when the test starts, the save (a staging file written on the
// user-interface thread; the sync worker makes it durable and moves it over the session's name),
// and the read and the delete when the score comes. The floor of a share is the time these take
// for every candidate when a plain program issues them on it, Lanes candidates at a time; what the
// server takes more than that is its own waiting. Left out are what the server makes for the
// folder whatever the candidates do: its listings, twice a second at most, and the sync worker's
// syncs of the folder, one for all the saves and deletes it has done since its last (some 56 for
// the 1,000 of an exam start on the local disk); and the lookup of the name once more that the
// connection's close makes for some candidates and not for others, as the close's timing falls.
class ShareFloor {
public:
    static constexpr int Lanes = 8;

    enum class Call {
        Access,          // access(F_OK)
        Stat,            // stat of a path
        CreateExclusive, // open(O_WRONLY | O_CREAT | O_EXCL)
        OpenRead,        // open(O_RDONLY)
        StatOpen,        // fstat of the open file
        Write,           // the session's text, from the file's start
        Read,            // read into a buffer of 1 MiB
        DataSync,        // fdatasync
        Close,
        Rename, // the staging file over the session's name
        Unlink,
    };
    // What a call is made on: the folder, the candidate's session file or its staging file.
    enum class Path { Folder, Session, Staged };
    // The server's thread that makes the call: the user-interface thread or the sync worker.
    enum class Thread { Interface, SyncWorker };
    struct Step {
        Call call;
        Path path;
        // The errno the server's call comes out with; 0: it succeeds.
        int error = 0;
        Thread thread = Thread::Interface;
    };

    // One candidate's steps, in the order the server makes them.
    static std::span<const Step> candidateSteps();

    // Runs the steps of candidates candidates on folder, Lanes at a time, each candidate's
    // session the text given. False, the call that failed on the standard error, when a call did
    // not come out as the server's does (a lookup finding what the server's does not, say).
    bool run(const QString& folder, int candidates, const QByteArray& session);
    double ms() const { return m_ms; }

private:
    double m_ms = 0;
};

} // namespace bench
