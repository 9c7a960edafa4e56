#include "platform/SystemInfo.h"

#include <QSysInfo>

namespace qm {

QString computerName()
{
    return QSysInfo::machineHostName();
}

} // namespace qm
