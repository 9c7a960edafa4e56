#include "BenchData.h"

namespace bench {

QString userName(int i)
{
    return QStringLiteral("Cand%1").arg(i, 4, 10, QChar('0'));
}

} // namespace bench
