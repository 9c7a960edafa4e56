/*
 * Checks how messages are framed on the wire. encode writes a request, its arguments and its data
 * as five CR LF lines between start and end markers. MessageFrame::read cuts whole frames from the
 * held text plus a new arrival and returns what is left unfinished, and FrameBuffer does the same
 * while keeping that rest itself. The table rows pin down the cutting rules: a start marker in an
 * arrival drops what was held, lines end only at CR LF, and five lines are cut once an end marker
 * has come. The sequence tests check that any split of the input cuts the same frames, and the
 * last test checks how ChatData arguments split into three pieces.
 */
#include "server/net/ClientRequest.h"
#include "server/net/FrameBuffer.h"
#include "server/net/MessageFrame.h"

#include <QTest>

namespace {

// Builds the five lines of a well-formed frame, each ended by CR LF, for the tests to cut or
// split.
QString frameText(const QString& request, const QString& arguments, const QString& data)
{
    return QStringLiteral("<START DATA>\r\n") + request + QStringLiteral("\r\n") + arguments +
           QStringLiteral("\r\n") + data + QStringLiteral("\r\n<END DATA>\r\n");
}

using Frames = QList<MessageFrame>;

} // namespace

class tst_messageframe : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void encodeWritesFiveLines_data();
    void encodeWritesFiveLines();
    void readCutsFrames_data();
    void readCutsFrames();
    void arrivalsInSequence_data();
    void arrivalsInSequence();
    void bufferGoesOnWhereItLeftOff_data();
    void bufferGoesOnWhereItLeftOff();
    void noFrameWithoutAnEndMarkerAfterACut_data();
    void noFrameWithoutAnEndMarkerAfterACut();
    void chatArgsHaveThreePieces_data();
    void chatArgsHaveThreePieces();
};

// Request and arguments stay fixed as R and A, so only the data varies, and CR LF inside the data
// is what encode rewrites. The ansi row shows that text leaves as single ANSI bytes, not UTF-8.
void tst_messageframe::encodeWritesFiveLines_data()
{
    QTest::addColumn<QString>("data");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("plain") << QStringLiteral("x|y")
                           << QByteArray("<START DATA>\r\nR\r\nA\r\nx|y\r\n<END DATA>\r\n");
    QTest::newRow("crlf becomes br") << QStringLiteral("one\r\ntwo\r\n")
                                     << QByteArray(
                                            "<START DATA>\r\nR\r\nA\r\none<BR>two<BR>\r\n<END DATA>\r\n");
    QTest::newRow("lone cr and lf stay")
        << QStringLiteral("a\rb\nc") << QByteArray("<START DATA>\r\nR\r\nA\r\na\rb\nc\r\n<END DATA>\r\n");
    QTest::newRow("ansi") << QStringLiteral("\u20AC\u00E9")
                          << QByteArray("<START DATA>\r\nR\r\nA\r\n\x80\xE9\r\n<END DATA>\r\n");
}

void tst_messageframe::encodeWritesFiveLines()
{
    QFETCH(QString, data);
    QFETCH(QByteArray, expected);
    QCOMPARE(MessageFrame::encode(QStringLiteral("R"), QStringLiteral("A"), data), expected);
}

// Each row gives the held text, the arrival, the frames expected and the text left over. A frame
// is cut once an end marker line with its CR LF is held. It then takes the first five held lines
// wherever the marker stands, so marker lines are known only by their position.
void tst_messageframe::readCutsFrames_data()
{
    QTest::addColumn<QString>("buffer");
    QTest::addColumn<QString>("arrival");
    QTest::addColumn<Frames>("frames");
    QTest::addColumn<QString>("rest");

    const QString a = frameText(QStringLiteral("Init"), QString(), QString());
    const QString b = frameText(QStringLiteral("Login"), QStringLiteral("PC/ann"), QStringLiteral("pw"));
    const MessageFrame fa{QStringLiteral("Init"), QString(), QString()};
    const MessageFrame fb{QStringLiteral("Login"), QStringLiteral("PC/ann"), QStringLiteral("pw")};

    QTest::newRow("one frame") << QString() << a << Frames{fa} << QString();
    QTest::newRow("two merged") << QString() << a + b << Frames{fa, fb} << QString();
    // b.left(20) is the 12 marker characters, CR LF, the 5 letters of Login and its CR. It stops
    // before that line's LF, so only the first frame is whole and the partial second is the rest.
    QTest::newRow("frame and start of next") << QString() << a + b.left(20) << Frames{fa} << b.left(20);
    // b.size() - 3 drops the closing bracket and CR LF and leaves the marker unclosed; the next
    // row drops only the CR LF, and that still waits.
    QTest::newRow("no end marker waits")
        << QString() << b.left(b.size() - 3) << Frames{} << b.left(b.size() - 3);
    QTest::newRow("end marker without its crlf waits")
        << QString() << b.left(b.size() - 2) << Frames{} << b.left(b.size() - 2);
    QTest::newRow("cut after arguments, completed")
        << b.left(b.indexOf(QStringLiteral("pw"))) << b.mid(b.indexOf(QStringLiteral("pw"))) << Frames{fb}
        << QString();
    QTest::newRow("cut inside end marker, completed")
        << b.left(b.size() - 6) << b.right(6) << Frames{fb} << QString();
    // The start marker rule: the arrival replaces the unfinished buffer, its leading lines included.
    QTest::newRow("start marker discards unfinished buffer") << b.left(20) << a << Frames{fa} << QString();
    // The start marker in the arrival drops the held Login lines. The held lines become pw, the
    // end marker, the start marker, Init, two empty lines and the end marker. The first five form
    // the frame, with pw in the start slot and an empty line in the end slot, and the last two
    // lines stay as the rest.
    QTest::newRow("start marker in arrival with rest of earlier frame")
        << b.left(b.indexOf(QStringLiteral("pw"))) << QStringLiteral("pw\r\n<END DATA>\r\n") + a
        << Frames{{QStringLiteral("<END DATA>"), QStringLiteral("<START DATA>"), QStringLiteral("Init")}}
        << QStringLiteral("\r\n<END DATA>\r\n");
    QTest::newRow("garbage before marker on line 1 does no harm")
        << QString() << QStringLiteral("xx") + a << Frames{fa} << QString();
    // Here the garbage is a whole line, so the start marker lands in the request slot and every
    // piece moves down one line.
    QTest::newRow("garbage line before marker shifts the frame")
        << QString() << QStringLiteral("xx\r\n") + a
        << Frames{{QStringLiteral("<START DATA>"), QStringLiteral("Init"), QString()}}
        << QStringLiteral("<END DATA>\r\n");
    QTest::newRow("markers are known by position only")
        << QString() << QStringLiteral("a\r\nR\r\nA\r\nD\r\n<END DATA>\r\n")
        << Frames{{QStringLiteral("R"), QStringLiteral("A"), QStringLiteral("D")}} << QString();
    QTest::newRow("br stays in data")
        << QString() << frameText(QStringLiteral("Q"), QString(), QStringLiteral("a<BR>b"))
        << Frames{{QStringLiteral("Q"), QString(), QStringLiteral("a<BR>b")}} << QString();
    // Three lines with an end marker are too few for a frame, so the whole text waits.
    QTest::newRow("end marker in data, too few lines")
        << QString() << QStringLiteral("<START DATA>\r\nR\r\n<END DATA>\r\n") << Frames{}
        << QStringLiteral("<START DATA>\r\nR\r\n<END DATA>\r\n");
    QTest::newRow("lone lf inside a line")
        << QString() << frameText(QStringLiteral("R"), QStringLiteral("a\nb"), QString())
        << Frames{{QStringLiteral("R"), QStringLiteral("a\nb"), QString()}} << QString();
}

void tst_messageframe::readCutsFrames()
{
    QFETCH(QString, buffer);
    QFETCH(QString, arrival);
    QFETCH(Frames, frames);
    QFETCH(QString, rest);
    const MessageFrame::ReadResult result = MessageFrame::read(buffer, arrival);
    QCOMPARE(result.frames, frames);
    QCOMPARE(result.rest, rest);
}

// Cuts run from 1 to one less than the length, so both parts are non-empty and every position
// inside the markers and CR LFs is tried.
void tst_messageframe::arrivalsInSequence_data()
{
    QTest::addColumn<int>("cut");
    const int length =
        int(frameText(QStringLiteral("Login"), QStringLiteral("PC/ann"), QStringLiteral("pw")).size());
    for (int cut = 1; cut < length; ++cut)
        QTest::addRow("cut at %d", cut) << cut;
}

// Every cut of a frame followed by a whole frame: the cut frame is handled once, when complete,
// unless the second part holds a start marker of its own.
void tst_messageframe::arrivalsInSequence()
{
    QFETCH(int, cut);
    const QString b = frameText(QStringLiteral("Login"), QStringLiteral("PC/ann"), QStringLiteral("pw"));
    const QString first = b.left(cut);
    const QString second = b.mid(cut);
    // The first part always lacks at least the final LF, so it never holds a complete frame.
    MessageFrame::ReadResult r1 = MessageFrame::read(QString(), first);
    QVERIFY(r1.frames.isEmpty());
    MessageFrame::ReadResult r2 = MessageFrame::read(r1.rest, second);
    if (second.contains(MessageFrame::StartMarker)) {
        QVERIFY(r2.frames.isEmpty());
    } else {
        QCOMPARE(r2.frames.size(), 1);
        QCOMPARE(r2.frames.first().Data, QStringLiteral("pw"));
        QVERIFY(r2.rest.isEmpty());
    }
}

// A size of 1, a size of 2 and the primes move each cut to a different place within markers and CR
// LFs; 1000 takes the whole input in one arrival.
void tst_messageframe::bufferGoesOnWhereItLeftOff_data()
{
    QTest::addColumn<int>("size");
    for (const int size : {1, 2, 3, 5, 7, 11, 13, 64, 1000})
        QTest::addRow("arrivals of %d", size) << size;
}

// A buffer that keeps its place cuts out what one read afresh from what it holds would, whatever
// the arrivals' size: markers and CR LF cut between arrivals, an end marker in a frame too short,
// garbage lines, start markers that empty the buffer.
void tst_messageframe::bufferGoesOnWhereItLeftOff()
{
    QFETCH(int, size);
    // tail<END DA and TA> with its CR LF would form an end marker only if joined. The Q frame
    // between them prevents that, because its start marker drops the held tail<END DA.
    const QString input = QStringLiteral("xx\r\n") + frameText(QStringLiteral("Init"), QString(), QString()) +
                          QStringLiteral("<START DATA>\r\nR\r\n<END DATA>\r\nha\rlf\n") +
                          frameText(QStringLiteral("Login"), QStringLiteral("PC/ann"), QStringLiteral("pw")) +
                          QStringLiteral("tail<END DA") +
                          frameText(QStringLiteral("Q"), QStringLiteral("1"), QStringLiteral("a<BR>b")) +
                          QStringLiteral("TA>\r\nend\r");
    FrameBuffer kept;
    Frames fromKept;
    Frames fromRead;
    QString rest;
    // The texts are compared after every arrival, not only at the end, so a buffer that drifts and
    // later catches up still fails.
    for (qsizetype at = 0; at < input.size(); at += size) {
        const QString arrival = input.mid(at, size);
        fromKept += kept.add(arrival);
        const MessageFrame::ReadResult read = MessageFrame::read(rest, arrival);
        fromRead += read.frames;
        rest = read.rest;
        QCOMPARE(kept.text(), rest);
    }
    QCOMPARE(fromKept, fromRead);
    // Requiring at least three frames keeps the comparison from passing with both sides empty.
    QVERIFY(fromKept.size() >= 3);
}

void tst_messageframe::noFrameWithoutAnEndMarkerAfterACut_data()
{
    // What each arrival cuts out, its frames written "request|arguments|data" and joined by " ".
    QTest::addColumn<QStringList>("arrivals");
    QTest::addColumn<QStringList>("cut");
    QTest::addColumn<QString>("rest");
    const QString a = frameText(QStringLiteral("Init"), QString(), QString());
    // Five CR LF lines, as many as a frame has, but none of them is an end marker.
    const QString lines = QStringLiteral("1\r\n2\r\n3\r\n4\r\n5\r\n");
    QTest::newRow("five lines after the cut") << QStringList{a, lines} << QStringList{"Init||", ""} << lines;
    QTest::newRow("lines begun with the cut, ended after it")
        << QStringList{a + lines.left(6), lines.mid(6)} << QStringList{"Init||", ""} << lines;
    QTest::newRow("ten lines in arrivals after the cut")
        << QStringList{a, lines, lines} << QStringList{"Init||", "", ""} << lines + lines;
    // Once an end marker has come, the lines are cut five at a time wherever it stands.
    QTest::newRow("then an end marker")
        << QStringList{a + QStringLiteral("0\r\n"), lines, QStringLiteral("<END DATA>\r\n")}
        << QStringList{"Init||", "", "1|2|3"} << QStringLiteral("5\r\n<END DATA>\r\n");
}

// The end marker of a frame already cut out is gone with it: the lines that come after it make
// no frame until an end marker of their own has come.
void tst_messageframe::noFrameWithoutAnEndMarkerAfterACut()
{
    QFETCH(QStringList, arrivals);
    QFETCH(QStringList, cut);
    QFETCH(QString, rest);
    FrameBuffer buffer;
    QStringList cutHere;
    for (const QString& arrival : std::as_const(arrivals)) {
        QStringList frames;
        // The frames of each arrival are joined, so an arrival that cuts none records an empty
        // string.
        const QList<MessageFrame> got = buffer.add(arrival);
        for (const MessageFrame& frame : got)
            frames << frame.Request + u'|' + frame.Arguments + u'|' + frame.Data;
        cutHere << frames.join(u' ');
    }
    // In the last row the first arrival cuts Init and keeps 0. The second raises that to six lines
    // with no marker. The third arrival's end marker then cuts 0 to 4 into a frame, with 1, 2 and
    // 3 in the request, argument and data slots, and leaves 5 and the marker.
    QCOMPARE(cutHere, cut);
    QCOMPARE(buffer.text(), rest);
}

// Arguments split at dots, an empty piece keeps its place, missing pieces are padded with empty
// strings up to three, and a fourth piece or later is dropped.
void tst_messageframe::chatArgsHaveThreePieces_data()
{
    QTest::addColumn<QString>("arguments");
    QTest::addColumn<QStringList>("pieces");
    QTest::newRow("empty") << QString() << QStringList{QString(), QString(), QString()};
    QTest::newRow("channel") << QStringLiteral("Room")
                             << QStringList{QStringLiteral("Room"), QString(), QString()};
    QTest::newRow("three") << QStringLiteral("Room.Ann.Bob")
                           << QStringList{QStringLiteral("Room"), QStringLiteral("Ann"),
                                          QStringLiteral("Bob")};
    QTest::newRow("fourth dropped") << QStringLiteral("Room..Bob.x")
                                    << QStringList{QStringLiteral("Room"), QString(), QStringLiteral("Bob")};
}

void tst_messageframe::chatArgsHaveThreePieces()
{
    QFETCH(QString, arguments);
    QFETCH(QStringList, pieces);
    QCOMPARE(ClientRequest::fromFrame(1, QStringLiteral("ChatData"), arguments, QString()).ChatArgs, pieces);
}

QTEST_GUILESS_MAIN(tst_messageframe)
#include "tst_messageframe.moc"
