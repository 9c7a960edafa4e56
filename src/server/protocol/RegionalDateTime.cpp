/*
 * Turns date-times into text in the locale's short date and long time format, and parses such text
 * back. The format is adjusted so the text reads back: the year gets four digits and the zone name
 * is dropped. ToText falls back to a fixed C-locale format when the regional text has characters
 * outside the ANSI code page. FromText tries the regional format first and then that fallback, so
 * either kind of text reads back.
 */
#include "server/protocol/RegionalDateTime.h"

#include "platform/AnsiText.h"

#include <algorithm>

namespace RegionalDateTime {
namespace {

const QString FallbackFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

// Rewrites the runs of one field letter outside quoted literals.
template <typename Rewrite> QString rewriteField(const QString& format, QChar letter, Rewrite rewrite)
{
    QString out;
    bool quoted = false;
    for (qsizetype i = 0; i < format.size();) {
        const QChar c = format[i];
        // A quote toggles literal mode and is copied itself, so the letters between quotes stay as
        // written.
        if (c == u'\'')
            quoted = !quoted;
        if (quoted || c != letter) {
            out += c;
            ++i;
            continue;
        }
        qsizetype end = i;
        while (end < format.size() && format[end] == letter)
            ++end;
        rewrite(out, end - i);
        i = end;
    }
    return out;
}

// A two-digit year would read back in the wrong century.
QString dateFormat(const QLocale& locale)
{
    // Any run of y, as in "d/M/yy", becomes "yyyy", giving "d/M/yyyy".
    return rewriteField(locale.dateFormat(QLocale::ShortFormat), u'y',
                        [](QString& out, qsizetype) { out += QStringLiteral("yyyy"); });
}

// Zone names do not read back; the journals hold local time.
QString timeFormat(const QLocale& locale)
{
    QString format = locale.timeFormat(QLocale::LongFormat);
    format.replace(QStringLiteral("(t)"), QStringLiteral("t"));
    format = rewriteField(format, u't', [](QString&, qsizetype) {});
    // Dropping the zone letter leaves a doubled or trailing space, as "h:mm:ss t" becomes "h:mm:ss
    // ", which this step and trimmed() tidy.
    format.replace(QStringLiteral("  "), QStringLiteral(" "));
    return format.trimmed();
}

QString regionalFormat(const QLocale& locale)
{
    return dateFormat(locale) + u' ' + timeFormat(locale);
}

} // namespace

QString ToText(const QDateTime& when, const QLocale& locale)
{
    const QString text = locale.toString(when, regionalFormat(locale));
    if (std::all_of(text.begin(), text.end(), qm::isAnsiRepresentable))
        return text;
    return QLocale::c().toString(when, FallbackFormat);
}

QDateTime FromText(const QString& text, const QLocale& locale)
{
    const QDateTime regional = locale.toDateTime(text, regionalFormat(locale));
    // An invalid regional parse falls back to the fixed format, which ToText may have written
    // instead.
    return regional.isValid() ? regional : QLocale::c().toDateTime(text, FallbackFormat);
}

} // namespace RegionalDateTime
