#pragma once

#include <QString>

namespace StringFunctions {

// Upper-cases the first character only; an empty text stays empty. A capital that the ANSI
// code page cannot carry leaves the character as it was, so the name survives the wire.
QString CapitalizeFirst(const QString& text);

} // namespace StringFunctions

namespace NTUser {

QString GetLocalComputerName();

} // namespace NTUser
