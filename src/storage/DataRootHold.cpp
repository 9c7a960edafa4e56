#include "storage/DataRootHold.h"

#include "storage/FileWrite.h"

#include <QFile>
#include <QRandomGenerator>
#include <QSysInfo>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace {

// The text is written over the old one in place, padded to this length, so that no reader finds
// the file empty or with the end of an earlier, longer text.
constexpr qsizetype TextLength = 512;

QByteArray holdText(const DataRootHold::Holder& holder, quint64 beat)
{
    QByteArray text = "Computer=" + holder.Computer.toUtf8() +
                      "\nProcess=" + QByteArray::number(holder.Process) +
                      "\nSince=" + holder.Since.toUTC().toString(Qt::ISODateWithMs).toUtf8() +
                      "\nToken=" + holder.Token.toUtf8() + "\nBeat=" + QByteArray::number(beat) + '\n';
    if (text.size() < TextLength)
        text.append(TextLength - text.size(), ' ');
    return text;
}

// The file's text; ENOENT when it is not there, another error when it cannot be read.
int readText(const QString& path, QByteArray& text)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    text.clear();
    char buffer[TextLength];
    int error = 0;
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            error = errno;
        if (got <= 0)
            break;
        text.append(buffer, got);
    }
    ::close(fd);
    return error;
}

// A process of this computer that is gone.
bool processGone(qint64 process)
{
    return process <= 0 || (::kill(pid_t(process), 0) != 0 && errno == ESRCH);
}

} // namespace

// The beat, on a thread of its own, so that a slow share never holds up the room.
struct DataRootHold::Beat {
    QString path;
    Holder holder;
    std::chrono::milliseconds interval;
    std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;
    std::thread thread;

    // True while the file is this holder's; a hold another server took meanwhile is left alone.
    bool ours() const
    {
        QByteArray text;
        return readText(path, text) == 0 && Read(text).Token == holder.Token;
    }

    void run()
    {
        quint64 count = 0;
        std::unique_lock lock(mutex);
        while (!wake.wait_for(lock, interval, [this] { return stopping; })) {
            lock.unlock();
            if (ours()) {
                const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CLOEXEC);
                if (fd >= 0)
                    FileWrite::Close(fd, FileWrite::WriteAll(fd, holdText(holder, ++count)));
            }
            lock.lock();
        }
    }
};

QString DataRootHold::FilePath(const QString& root)
{
    return root + u'/' + QLatin1String(FileName);
}

DataRootHold::Holder DataRootHold::Read(const QByteArray& text)
{
    Holder holder;
    for (const QByteArray& line : text.split('\n')) {
        const qsizetype eq = line.indexOf('=');
        if (eq < 0)
            continue;
        const QByteArray name = line.left(eq);
        const QString value = QString::fromUtf8(line.mid(eq + 1)).trimmed();
        if (name == "Computer")
            holder.Computer = value;
        else if (name == "Process")
            holder.Process = value.toLongLong();
        else if (name == "Since")
            holder.Since = QDateTime::fromString(value, Qt::ISODateWithMs);
        else if (name == "Token")
            holder.Token = value;
    }
    return holder;
}

std::unique_ptr<DataRootHold> DataRootHold::Take(const QString& root, Outcome& outcome, Timing timing,
                                                 const Pause& pause)
{
    const QString path = FilePath(root);
    const QByteArray name = QFile::encodeName(path);
    Holder self{QSysInfo::machineHostName(), qint64(::getpid()), QDateTime::currentDateTimeUtc(),
                QString::number(QRandomGenerator::system()->generate64(), 16)};
    auto wait = [&](std::chrono::milliseconds time) {
        if (pause)
            pause(time);
        else
            std::this_thread::sleep_for(time);
    };
    outcome = {};
    auto unwritable = [&](const QString& file, int error) {
        outcome.status = Status::Unwritable;
        outcome.refusal = WriteResult::Refused(file, error);
        return nullptr;
    };
    for (;;) {
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            if (const int error = FileWrite::Close(fd, FileWrite::WriteAll(fd, holdText(self, 0)))) {
                ::unlink(name.constData());
                return unwritable(path, error);
            }
            auto beat = std::make_shared<Beat>();
            beat->path = path;
            beat->holder = self;
            beat->interval = timing.Beat;
            // A share that let two creations through leaves one of them: the other server's.
            if (!beat->ours())
                continue;
            beat->thread = std::thread([beat] { beat->run(); });
            outcome.status = Status::Held;
            outcome.holder = self;
            return std::unique_ptr<DataRootHold>(new DataRootHold(std::move(beat)));
        }
        if (errno != EEXIST)
            return unwritable(path, errno);
        QByteArray seen;
        if (const int error = readText(path, seen)) {
            if (error == ENOENT)
                continue;
            return unwritable(path, error);
        }
        const Holder holder = Read(seen);
        // On this computer a hold whose process is gone is left behind at once; otherwise it is
        // watched until it beats, or for as long as a beat may take.
        bool alive = false;
        bool released = false;
        if (holder.Computer != self.Computer || !processGone(holder.Process)) {
            const auto deadline = std::chrono::steady_clock::now() + timing.StaleAfter;
            while (!alive && !released && std::chrono::steady_clock::now() < deadline) {
                wait(std::min(timing.Beat / 4, std::chrono::ceil<std::chrono::milliseconds>(
                                                   deadline - std::chrono::steady_clock::now())));
                QByteArray now;
                const int error = readText(path, now);
                released = error == ENOENT;
                alive = error == 0 && now != seen;
                if (alive)
                    outcome.holder = Read(now);
            }
        }
        if (released)
            continue;
        if (alive) {
            outcome.status = Status::HeldElsewhere;
            return nullptr;
        }
        // Taken over by moving it aside first: of two servers that judge it left behind at once,
        // one moves it; the other finds the new hold.
        const QString aside = path + QStringLiteral(".stale-") + self.Token;
        const QByteArray asideName = QFile::encodeName(aside);
        if (::rename(name.constData(), asideName.constData()) != 0) {
            if (errno == ENOENT)
                continue;
            return unwritable(path, errno);
        }
        QByteArray moved;
        if (readText(aside, moved) == 0 && moved != seen) {
            // A hold renewed or taken at that very moment: it goes back and is judged again.
            ::rename(asideName.constData(), name.constData());
            continue;
        }
        ::unlink(asideName.constData());
        outcome.tookOverFrom = holder;
    }
}

DataRootHold::DataRootHold(std::shared_ptr<Beat> beat) : m_beat(std::move(beat))
{
}

DataRootHold::~DataRootHold()
{
    {
        const std::lock_guard lock(m_beat->mutex);
        m_beat->stopping = true;
    }
    m_beat->wake.notify_all();
    m_beat->thread.join();
    if (m_beat->ours())
        ::unlink(QFile::encodeName(m_beat->path).constData());
}
