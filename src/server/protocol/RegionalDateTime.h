#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

// The date and time of the score and survey journals in the machine's regional form: the short
// date, a blank and the long time. The survey report reads them back with FromText.
namespace RegionalDateTime {

// The year is always written with four digits and the time zone is left out, so the text reads
// back to the same second. Where the locale writes characters the ANSI code page lacks
// (non-Latin digits or words), the text is "yyyy-MM-dd HH:mm:ss" instead.
QString ToText(const QDateTime& when, const QLocale& locale = QLocale::system());
// Local time; invalid when the text is in neither form.
QDateTime FromText(const QString& text, const QLocale& locale = QLocale::system());

} // namespace RegionalDateTime
