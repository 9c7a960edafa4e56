/*
 * Converts between answer entries and their packed Option1 text, and totals their weights. Pack
 * encodes each entry's text with TriggerFunctions and writes the weight as it stands; Unpack
 * splits the text the same way and decodes the text field back.
 */
#include "testedit/AnswerList.h"

#include "model/TriggerFunctions.h"

#include <QStringList>

#include <algorithm>
#include <limits>

namespace {
const QString TrueText = QStringLiteral("True");
const QString FalseText = QStringLiteral("False");
} // namespace

namespace AnswerList {

QString Pack(const QList<Entry>& entries)
{
    QStringList packed;
    for (const Entry& entry : entries) {
        QString text = entry.text;
        packed.append(TriggerFunctions::EncodeText(text) + u';' + entry.weight + u';' +
                      (entry.ticked ? TrueText : FalseText));
    }
    return packed.join(QLatin1String(EntrySeparator));
}

QList<Entry> Unpack(const QString& packed)
{
    QList<Entry> entries;
    if (packed.isEmpty())
        return entries;
    for (const QString& part : packed.split(QLatin1String(EntrySeparator))) {
        const QStringList fields = part.split(u';');
        Entry entry;
        // The text field is decoded in place after the split.
        entry.text = fields.at(0);
        TriggerFunctions::DecodeText(entry.text);
        if (fields.size() > 1)
            entry.weight = fields.at(1);
        // Scoring reads the state without regard to case; the view ticks the same entries.
        if (fields.size() > 2)
            entry.ticked = part.section(u';', 2).compare(TrueText, Qt::CaseInsensitive) == 0;
        entries.append(entry);
    }
    return entries;
}

qint16 SumWeights(const QList<Entry>& entries)
{
    // Summed in 64 bits and clamped after each entry: weights 30000 and 10000 give 32767, and a
    // later -5 gives 32762. A weight such as "" or "2.5" adds nothing.
    qint64 sum = 0;
    for (const Entry& entry : entries) {
        bool ok = false;
        const int weight = entry.weight.toInt(&ok);
        if (ok)
            sum = std::clamp<qint64>(sum + weight, std::numeric_limits<qint16>::min(),
                                     std::numeric_limits<qint16>::max());
    }
    return qint16(sum);
}

} // namespace AnswerList
