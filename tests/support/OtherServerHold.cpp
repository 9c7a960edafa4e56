/*
 * Fakes another server's hold on a data root: a text of key lines, each ended by LF, and a thread
 * that keeps rewriting the file with a rising beat.
 */
#include "support/OtherServerHold.h"

#include <QFile>

QByteArray otherServerHoldText(const QString& computer, qint64 process, quint64 beat)
{
    return "Computer=" + computer.toUtf8() + "\nProcess=" + QByteArray::number(process) +
           "\nSince=2024-03-01T08:15:00.000Z\nToken=elsewhere\nBeat=" + QByteArray::number(beat) + '\n';
}

OtherServerHold::OtherServerHold(const QString& path, const QString& computer,
                                 std::chrono::milliseconds interval)
    : m_thread([=, this] {
          for (quint64 beat = 1; !m_stop; ++beat) {
              QFile file(path);
              if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
                  file.write(otherServerHoldText(computer, 4242, beat));
              file.close();
              std::this_thread::sleep_for(interval);
          }
      })
{
}

OtherServerHold::~OtherServerHold()
{
    m_stop = true;
    m_thread.join();
}
