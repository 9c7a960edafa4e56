#pragma once

#include <QStringList>

namespace ArrayFunctions {

// The system's one-based growable arrays are QStringLists: element 1 is the list's first.
inline void AppendToArray(QStringList& array, const QString& text)
{
    array.append(text);
}

} // namespace ArrayFunctions
