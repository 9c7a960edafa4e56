/*
 * Occupies each password pool thread with a task blocked on a shared semaphore until release.
 */
#include "support/BusyWorkers.h"

#include "storage/TestDBFunctions.h"

#include <QThreadPool>

#include <utility>

BusyWorkers::BusyWorkers() : m_count(TestDBFunctions::PasswordPool()->maxThreadCount())
{
    auto started = std::make_shared<QSemaphore>();
    for (int i = 0; i < m_count; ++i) {
        TestDBFunctions::PasswordPool()->start([started, go = m_go] {
            started->release();
            go->acquire();
        });
    }
    started->acquire(m_count);
}

void BusyWorkers::release()
{
    // Zeroing the count makes any later call, such as the destructor's, release nothing more.
    m_go->release(std::exchange(m_count, 0));
}
