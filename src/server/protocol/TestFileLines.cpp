/*
 * Reads a test file whole and gives its bytes to qm::withCrLfLines. That function asks
 * wholeLineSeparators how many "|" a line needs before a lone CR or LF may end it. A missing or
 * empty file gives empty bytes; a non-file or a read error gives nothing, with the reason.
 */
#include "server/protocol/TestFileLines.h"

#include "platform/AnsiText.h"

#include <QFile>
#include <QFileInfo>

namespace {

// The kind is the text before the first "|". Marker lines and the empty start of a line need none.
// A question line needs 13, since 14 fields have 13 separators.
qsizetype wholeLineSeparators(QByteArrayView lineSoFar)
{
    const qsizetype bar = lineSoFar.indexOf('|');
    const QByteArrayView kind = bar < 0 ? lineSoFar : lineSoFar.first(bar);
    if (lineSoFar.isEmpty() || kind == TestFileLines::HeaderMarker || kind == TestFileLines::TriggerMarker ||
        kind == TestFileLines::VariablesMarker)
        return 0;
    return TestFileLines::QuestionFields - 1;
}

} // namespace

namespace TestFileLines {

std::optional<QByteArray> Read(const QString& path, QString* reason)
{
    const QFileInfo info(path);
    if (path.isEmpty() || !info.exists() || (info.isFile() && info.size() <= 0))
        return QByteArray();
    const auto unreadable = [reason](const QString& why) {
        if (reason)
            *reason = why;
        return std::nullopt;
    };
    // Opening a pipe or a device could wait for ever.
    if (!info.isFile())
        return unreadable(QStringLiteral("Not a file"));
    QFile file(path);
    QByteArray bytes;
    if (file.open(QIODevice::ReadOnly))
        bytes = file.readAll();
    // This also catches a failed open, as bytes then stays empty.
    if (file.error() != QFileDevice::NoError)
        return unreadable(file.errorString());
    return qm::withCrLfLines(std::move(bytes), wholeLineSeparators);
}

} // namespace TestFileLines
