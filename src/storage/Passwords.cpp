#include "storage/TestDBFunctions.h"

#include <QThread>

#include <algorithm>
#include <cerrno>

#include <sodium.h>
#include <sys/resource.h>
#include <unistd.h>

namespace TestDBFunctions {
namespace {

// How far the password workers' nice value lies above the user-interface thread's: where the two
// share a core, the user-interface thread gets nine tenths of it.
constexpr int WorkerNiceStep = 10;
// The nice value of the lowest priority there is.
constexpr int MostNice = 19;

bool sodiumReady()
{
    static const bool ready = sodium_init() >= 0;
    return ready;
}

} // namespace

PasswordKind StoredPasswordKind(const QString& stored)
{
    if (stored.startsWith(QLatin1String(PasswordMarker)))
        return PasswordKind::Hashed;
    if (stored.isEmpty() || stored == u'*')
        return PasswordKind::NoPassword;
    return PasswordKind::Clear;
}

QString HashPassword(const QString& clear, HashSetting setting)
{
    const QByteArray bytes = clear.toUtf8();
    char hashed[crypto_pwhash_STRBYTES];
    if (!sodiumReady() || crypto_pwhash_str(hashed, bytes.constData(), quint64(bytes.size()), setting.passes,
                                            setting.memoryMiB << 20) != 0) {
        // Out of memory: lock the account rather than keep the password in clear.
        return QStringLiteral("*");
    }
    return QString::fromLatin1(hashed);
}

QString PasswordStoredForm(const QString& value)
{
    return StoredPasswordKind(value) == PasswordKind::Clear ? HashPassword(value) : value;
}

bool PasswordMatches(const QString& stored, const QString& given)
{
    const QByteArray givenBytes = given.toUtf8();
    switch (StoredPasswordKind(stored)) {
    case PasswordKind::Hashed: {
        const QByteArray hashed = stored.toLatin1();
        return sodiumReady() && crypto_pwhash_str_verify(hashed.constData(), givenBytes.constData(),
                                                         quint64(givenBytes.size())) == 0;
    }
    case PasswordKind::NoPassword: return false;
    case PasswordKind::Clear: {
        const QByteArray storedBytes = stored.toUtf8();
        return sodiumReady() && storedBytes.size() == givenBytes.size() &&
               sodium_memcmp(storedBytes.constData(), givenBytes.constData(), size_t(givenBytes.size())) == 0;
    }
    }
    return false;
}

bool PasswordNeedsUpgrade(const QString& stored)
{
    switch (StoredPasswordKind(stored)) {
    case PasswordKind::Hashed: {
        const QByteArray hashed = stored.toLatin1();
        return sodiumReady() && crypto_pwhash_str_needs_rehash(hashed.constData(), StoredHashSetting.passes,
                                                               StoredHashSetting.memoryMiB << 20) != 0;
    }
    case PasswordKind::NoPassword: return false;
    case PasswordKind::Clear: return true;
    }
    return false;
}

QThreadPool* PasswordPool()
{
    static QThreadPool pool;
    static const bool sized = [] {
        // Every core the process may run on: the count follows its CPU affinity.
        pool.setMaxThreadCount(QThread::idealThreadCount());
        return true;
    }();
    Q_UNUSED(sized);
    return &pool;
}

void LowerWorkerPriority()
{
    // The user-interface thread is the program's main thread, whose id is the process id. Its
    // priority is read each time, so the workers follow should it change.
    errno = 0;
    const int interfaceNice = getpriority(PRIO_PROCESS, id_t(getpid()));
    if (errno != 0)
        return;
    // Linux keeps the nice value per thread: this worker alone gives way.
    setpriority(PRIO_PROCESS, id_t(gettid()), std::min(interfaceNice + WorkerNiceStep, MostNice));
}

} // namespace TestDBFunctions
