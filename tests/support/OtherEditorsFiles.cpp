/*
 * Builds the table of foreign-written test files and what reading each must yield, composing every
 * file from a few shared lines. crLfLines ends each line with CR LF, the last line included. utf16
 * encodes a UTF-8 text in the given byte order after the mark for that order.
 */
#include "support/OtherEditorsFiles.h"

#include <QStringEncoder>

#include <initializer_list>

namespace {

QByteArray crLfLines(std::initializer_list<QByteArray> lines)
{
    QByteArray text;
    for (const QByteArray& line : lines)
        text += line + "\r\n";
    return text;
}

// The text in UTF-16 of the order given, after its byte-order mark.
QByteArray utf16(const QByteArray& utf8, QStringConverter::Encoding order)
{
    QStringEncoder encode(order);
    // Only Utf16LE gets the little-endian mark; any other order is given the big-endian one.
    const QByteArray mark = order == QStringConverter::Utf16LE ? "\xFF\xFE" : "\xFE\xFF";
    return mark + QByteArray(encode(QString::fromUtf8(utf8)));
}

} // namespace

QList<OtherEditorsFile> otherEditorsFiles()
{
    const QByteArray header = "{HEADER}|Other editors|0|60|1|0|0|0|3";
    const QByteArray one = "Q#0|One|1|1|1||a|b||||0|0|0";
    const QByteArray two = "Q#1|Two|1|2|1||x;2;False|||||3|0|0";
    const QByteArray three = "Q#2|Three|2|1|1||a|b||||0|0|0";
    const QStringList numbers{"One", "Two", "Three"};
    const QByteArray trigger = "{TRIGGER}|:|General/Welcome|:|Shows a greeting|:|1,1|:||:||:||:|";
    const QByteArray shortTrigger = "{TRIGGER}|:|General/Welcome|:|";
    const QByteArray lineBroken = "Q#0|On\ne|1|1|1||a|b||||0|0|0";
    const QByteArray optionBroken = "Q#0|One|1|1|1||a|b|x\ny\nz|||0|0|0";

    const QByteArray utf8Mark = "\xEF\xBB\xBF";
    // U+2603, a snowman, is no character of Windows-1252.
    const QByteArray unicode = crLfLines(
        {"{HEADER}|Caf\xC3\xA9 quiz|0|60|1|0|0|0|3",
         "Q#0|Caf\xC3\xA9 or th\xC3\xA9?|1|1|1||Oui \xE2\x82\xAC|\xE2\x98\x83||||0|0|0", two, three});
    // The expected Windows-1252 form of unicode, where the field holding the character that
    // Windows-1252 lacks reads as "?".
    const QByteArray ansi = crLfLines({"{HEADER}|Caf\xE9 quiz|0|60|1|0|0|0|3",
                                       "Q#0|Caf\xE9 or th\xE9?|1|1|1||Oui \x80|?||||0|0|0", two, three});
    // The same text with each accent written after its letter, as U+0301.
    const QByteArray accentsApart = QByteArray(unicode).replace("\xC3\xA9", "e\xCC\x81");
    const QStringList french{"Caf\u00e9 or th\u00e9?", "Two", "Three"};
    // This text differs from ansi only in that field, which keeps "b". It is already Windows-1252
    // with CR LF, so its expected lines are the same bytes.
    const QByteArray codePage = crLfLines({"{HEADER}|Caf\xE9 quiz|0|60|1|0|0|0|3",
                                           "Q#0|Caf\xE9 or th\xE9?|1|1|1||Oui \x80|b||||0|0|0", two, three});

    // Each entry gives a name, the file, the statements and then the expected lines. In the LF
    // cases the expected lines end every line with CR LF, the added trigger line too. The last
    // case turns every CR LF into LF before encoding, yet still expects ansi with CR LF.
    return {
        {"CR LF, two lone LFs in a later field of a question", crLfLines({header, optionBroken, two, three}),
         numbers, crLfLines({header, optionBroken, two, three})},
        {"CR LF, a trigger line added with LF, then an LF in a statement",
         header + "\r\n" + trigger + "\n" + lineBroken + "\r\n" + two + "\r\n" + three + "\r\n",
         {"On\ne", "Two", "Three"},
         crLfLines({header, trigger, lineBroken, two, three})},
        {"CR LF, a trigger line of fewer parts added with LF",
         header + "\r\n" + shortTrigger + "\n" + one + "\r\n" + two + "\r\n" + three + "\r\n", numbers,
         crLfLines({header, shortTrigger, one, two, three})},
        {"Windows-1252 after a UTF-8 byte-order mark", utf8Mark + codePage, french, codePage},
        {"UTF-8 after a byte-order mark, accents apart from their letters", utf8Mark + accentsApart, french,
         ansi},
        {"UTF-16 after its mark, little-endian", utf16(unicode, QStringConverter::Utf16LE), french, ansi},
        {"UTF-16 after its mark, big-endian, LF",
         utf16(QByteArray(unicode).replace("\r\n", "\n"), QStringConverter::Utf16BE), french, ansi},
    };
}
