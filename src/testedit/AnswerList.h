#pragma once

#include <QList>
#include <QString>

// The answers of a Fill in the Blank or Checkboxes question as Option1 holds them: entries of
// escaped text, weight and "True"/"False" joined by ";", the entries joined by "<FILL>".
namespace AnswerList {

struct Entry {
    QString text;
    QString weight;
    bool ticked = false;

    bool operator==(const Entry&) const = default;
};

inline constexpr auto EntrySeparator = "<FILL>";

QString Pack(const QList<Entry>& entries);
// Every entry is kept, in order, whatever its text; an entry with fewer than three parts has
// an empty weight and is not ticked.
QList<Entry> Unpack(const QString& packed);
// The weights that read as whole numbers, added and held within the 16-bit range.
qint16 SumWeights(const QList<Entry>& entries);

} // namespace AnswerList
