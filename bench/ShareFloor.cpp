#include "ShareFloor.h"

#include "BenchData.h"

#include <QElapsedTimer>
#include <QFile>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bench {
namespace {

using Call = ShareFloor::Call;
using Path = ShareFloor::Path;
using Step = ShareFloor::Step;
using Thread = ShareFloor::Thread;

constexpr size_t ReadBufferBytes = 1024 * 1024;

// As strace -f -e trace=file,desc shows the server making them for each candidate.
constexpr Step CandidateSteps[] = {
    // "GetTest": is there a saved session of this test? The name is looked for as given; missing,
    // the folder's listing is consulted, its time checked, and the file's size asked for.
    {Call::Access, Path::Folder},
    {Call::Access, Path::Session, ENOENT},
    {Call::Stat, Path::Folder},
    {Call::Stat, Path::Session, ENOENT},
    // "Session->Save": the session's path, the folder found there, and the staging file written.
    {Call::Access, Path::Folder},
    {Call::Access, Path::Session, ENOENT},
    {Call::Stat, Path::Folder},
    {Call::Stat, Path::Folder},
    {Call::CreateExclusive, Path::Staged},
    {Call::Write, Path::Staged},
    {Call::Close, Path::Staged},
    // The sync worker: the staging file made durable and moved over the session's name.
    {Call::OpenRead, Path::Staged, 0, Thread::SyncWorker},
    {Call::DataSync, Path::Staged, 0, Thread::SyncWorker},
    {Call::Close, Path::Staged, 0, Thread::SyncWorker},
    {Call::Rename, Path::Staged, 0, Thread::SyncWorker},
    // "TestScore": the session read before it is deleted.
    {Call::Access, Path::Folder},
    {Call::Access, Path::Session},
    {Call::Stat, Path::Session},
    {Call::OpenRead, Path::Session},
    {Call::StatOpen, Path::Session},
    {Call::StatOpen, Path::Session},
    {Call::StatOpen, Path::Session},
    {Call::Read, Path::Session},
    {Call::Read, Path::Session},
    {Call::StatOpen, Path::Session},
    {Call::Close, Path::Session},
    // The sync worker deletes it.
    {Call::Stat, Path::Session, 0, Thread::SyncWorker},
    {Call::Unlink, Path::Session, 0, Thread::SyncWorker},
};

// The calls of one lane, one candidate at a time, with the one open file the steps use.
class Lane {
public:
    Lane(const QByteArray& folder, const QByteArray& session, std::vector<char>& buffer)
        : m_folder(folder), m_session(session), m_buffer(buffer)
    {
    }
    ~Lane()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Lane(const Lane&) = delete;
    Lane& operator=(const Lane&) = delete;

    // A step that did not come out as the server's does, and its errno.
    struct Failure {
        int step = -1;
        int error = 0;
    };

    // The steps for the candidate's name; the first step that does not come out as it should, if
    // any.
    Failure candidate(const QString& name)
    {
        m_paths[int(Path::Folder)] = m_folder;
        m_paths[int(Path::Session)] = m_folder + '/' + QFile::encodeName(name) + ".txt";
        m_paths[int(Path::Staged)] = m_folder + "/.." + QFile::encodeName(name) + ".txt.floor";
        for (int i = 0; i < int(std::size(CandidateSteps)); ++i) {
            const int error = make(CandidateSteps[i]);
            if (error != CandidateSteps[i].error)
                return {i, error};
        }
        return {};
    }

private:
    // The call's errno; 0 when it succeeded.
    int make(const Step& step)
    {
        const char* path = m_paths[int(step.path)].constData();
        struct stat status;
        int result = 0;
        switch (step.call) {
        case Call::Access: result = ::access(path, F_OK); break;
        case Call::Stat: result = ::stat(path, &status); break;
        case Call::CreateExclusive:
            result = m_fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            break;
        case Call::OpenRead: result = m_fd = ::open(path, O_RDONLY | O_CLOEXEC); break;
        case Call::StatOpen: result = ::fstat(m_fd, &status); break;
        case Call::Write:
            result = ::pwrite(m_fd, m_session.constData(), m_session.size(), 0) == m_session.size() ? 0 : -1;
            break;
        case Call::Read: result = int(::read(m_fd, m_buffer.data(), m_buffer.size())); break;
        case Call::DataSync: result = ::fdatasync(m_fd); break;
        case Call::Close:
            result = ::close(m_fd);
            m_fd = -1;
            break;
        case Call::Rename: result = ::rename(path, m_paths[int(Path::Session)].constData()); break;
        case Call::Unlink: result = ::unlink(path); break;
        }
        return result < 0 ? (errno ? errno : EIO) : 0;
    }

    QByteArray m_folder;
    QByteArray m_session;
    std::vector<char>& m_buffer;
    QByteArray m_paths[3];
    int m_fd = -1;
};

} // namespace

std::span<const Step> ShareFloor::candidateSteps()
{
    return CandidateSteps;
}

bool ShareFloor::run(const QString& folder, int candidates, const QByteArray& session)
{
    const QByteArray encoded = QFile::encodeName(folder);
    std::atomic<int> next{0};
    std::atomic<bool> failed{false};
    QElapsedTimer clock;
    clock.start();
    std::vector<std::thread> lanes;
    for (int l = 0; l < Lanes; ++l) {
        lanes.emplace_back([&] {
            std::vector<char> buffer(ReadBufferBytes);
            Lane lane(encoded, session, buffer);
            for (int i = next++; i < candidates && !failed; i = next++) {
                const Lane::Failure failure = lane.candidate(userName(i));
                if (failure.step < 0)
                    continue;
                failed = true;
                std::fprintf(stderr, "floor on %s: step %d of %s went otherwise than the server's (%s)\n",
                             encoded.constData(), failure.step, qPrintable(userName(i)),
                             failure.error ? std::strerror(failure.error) : "it succeeded");
            }
        });
    }
    for (std::thread& lane : lanes)
        lane.join();
    m_ms = clock.nsecsElapsed() / 1e6;
    return !failed;
}

} // namespace bench
