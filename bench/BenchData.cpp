/*
 * Builds the candidates' account names and the text of the benchmark's test file: a header line,
 * then one two-answer line per question.
 */
#include "BenchData.h"

#include "platform/AnsiText.h"

namespace bench {

QString userName(int i)
{
    // Zero-padded to four digits, so userName(7) gives "Cand0007".
    return QStringLiteral("Cand%1").arg(i, 4, 10, QChar('0'));
}

QByteArray testFileText(const QString& name)
{
    // The header's last field is QuestionCount + 1, which is 21.
    QByteArray text =
        "{HEADER}|" + qm::toAnsi(name) + "|0|0|1|0|0|0|" + QByteArray::number(QuestionCount + 1) + "\r\n";
    for (int i = 1; i <= QuestionCount; ++i) {
        text += "Q#" + QByteArray::number(i) + "|Question " + QByteArray::number(i) +
                "|1|1|1||Yes|No||||0|0|0\r\n";
    }
    return text;
}

} // namespace bench
