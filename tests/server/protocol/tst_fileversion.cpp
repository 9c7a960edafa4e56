/*
 * Tests FileVersion::ReadVersionInfo by building small PE32 files in memory, writing each to a
 * temporary directory and checking the eight version strings and the result it returns. The
 * helpers build the version information from the bottom up: utf16z and block lay out each node and
 * fill in its length once its children are added. versionInfo nests the string table and the
 * translation under the root, and peFile wraps that in a three-level resource directory inside a
 * single section. Fixture flags drop the translation or the resource entry, or rename the table,
 * so each data row covers one case.
 */
#include "server/protocol/FileVersion.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

namespace {

// The order matches fieldsOf, so index 6 in a strings list is ProductName.
const char* const Names[] = {"CompanyName",    "FileDescription",  "FileVersion", "InternalName",
                             "LegalCopyright", "OriginalFilename", "ProductName", "ProductVersion"};

void put16(QByteArray& bytes, qsizetype at, quint16 value)
{
    // Writes over bytes that must already exist; the array is never grown here.
    qToLittleEndian(value, bytes.data() + at);
}

void put32(QByteArray& bytes, qsizetype at, quint32 value)
{
    qToLittleEndian(value, bytes.data() + at);
}

void append16(QByteArray& bytes, quint16 value)
{
    bytes.append(2, '\0');
    // Reserves two bytes and then overwrites them, so every 16-bit value goes through the same
    // little-endian write.
    put16(bytes, bytes.size() - 2, value);
}

void pad4(QByteArray& bytes)
{
    // Pads to a multiple of 4 counted from the start of this array; each block starts at offset 0
    // of its own array and is appended at 4-aligned positions, so alignment also holds inside the
    // parent.
    while (bytes.size() % 4)
        bytes.append('\0');
}

// UTF-16 code units plus a zero terminator, so "ab" becomes 6 bytes.
QByteArray utf16z(const QString& text)
{
    QByteArray bytes;
    for (QChar c : text)
        append16(bytes, c.unicode());
    append16(bytes, 0);
    return bytes;
}

// One block of version information: length, value length, type, key, value, children.
QByteArray block(const QString& key, quint16 type, const QByteArray& value, quint16 valueLength,
                 const QList<QByteArray>& children = {})
{
    // Six zero bytes reserve the total length, value length and type words, which are filled in
    // below once the size is known.
    QByteArray bytes(6, '\0');
    bytes += utf16z(key);
    pad4(bytes);
    bytes += value;
    for (const QByteArray& child : children) {
        pad4(bytes);
        bytes += child;
    }
    // The length counts the header, key, padding, value and children; for text("A","b") that is 6
    // + 4 + 2 padding + 4 = 16.
    put16(bytes, 0, quint16(bytes.size()));
    put16(bytes, 2, valueLength);
    put16(bytes, 4, type);
    return bytes;
}

QByteArray text(const QString& name, const QString& value)
{
    // The value length is in UTF-16 characters including the terminator, so "b" gives 2; type 1
    // marks text.
    return block(name, 1, utf16z(value), quint16(value.size() + 1));
}

struct Fixture {
    QList<std::pair<QString, QString>> strings;
    // This matches the 0x0409/0x04B0 pair written as the translation, so by default the reader can
    // find the table.
    QString table = QStringLiteral("040904B0");
    bool translation = true;
    bool resource = true;
};

QByteArray versionInfo(const Fixture& fixture)
{
    QList<QByteArray> entries;
    for (const auto& [name, value] : fixture.strings)
        entries << text(name, value);
    QList<QByteArray> top{
        block(QStringLiteral("StringFileInfo"), 1, {}, 0, {block(fixture.table, 1, {}, 0, entries)})};
    if (fixture.translation) {
        QByteArray pair;
        append16(pair, 0x0409);
        append16(pair, 0x04B0);
        top << block(QStringLiteral("VarFileInfo"), 1, {}, 0,
                     {block(QStringLiteral("Translation"), 0, pair, 4)});
    }
    // A 52-byte fixed part with only its first field, the 0xFEEF04BD signature, set.
    QByteArray fixed(52, '\0');
    put32(fixed, 0, 0xFEEF04BD);
    return block(QStringLiteral("VS_VERSION_INFO"), 0, fixed, 52, top);
}

// A PE32 file with one section, ".rsrc", holding the version resource.
QByteArray peFile(const Fixture& fixture)
{
    constexpr quint32 SectionRva = 0x1000;
    constexpr quint32 RawPointer = 0x200;
    QByteArray resource(0x58, '\0');
    // Type level: one id entry (count at 0x0E) with id 16 for version resources; the high bit
    // marks its offset, 0x18, as a subdirectory.
    put16(resource, 0x0E, 1);
    put32(resource, 0x10, 16);
    put32(resource, 0x14, 0x80000000u | 0x18);
    put16(resource, 0x18 + 0x0E, 1);
    put32(resource, 0x18 + 0x10, 1);
    put32(resource, 0x18 + 0x14, 0x80000000u | 0x30);
    // Language level: the entry 0x0409 has no high bit, so its offset 0x48 points to the data
    // entry.
    put16(resource, 0x30 + 0x0E, 1);
    put32(resource, 0x30 + 0x10, 0x0409);
    put32(resource, 0x30 + 0x14, 0x48);
    const QByteArray info = versionInfo(fixture);
    // The data entry holds an RVA: the section maps to 0x1000 and the information follows the
    // 0x58-byte directory, so the RVA is 0x1058.
    put32(resource, 0x48, SectionRva + 0x58);
    put32(resource, 0x4C, quint32(info.size()));
    resource += info;
    pad4(resource);

    // The headers fill the first 0x200 bytes, which is where the section's raw data begins.
    QByteArray file(RawPointer, '\0');
    file[0] = 'M';
    file[1] = 'Z';
    put32(file, 0x3C, 0x40);
    file.replace(0x40, 4, QByteArray("PE\0\0", 4));
    const int coff = 0x44;
    put16(file, coff, 0x14c);
    put16(file, coff + 2, 1);
    put16(file, coff + 16, 224);
    const int optional = coff + 20;
    put16(file, optional, 0x10b);
    // Sixteen data directories; the resource directory is entry 2, at 96 + 2*8 into the optional
    // header.
    put32(file, optional + 92, 16);
    // When resource is false this entry stays zero, so the section is present but no resource
    // directory points to it.
    if (fixture.resource) {
        put32(file, optional + 96 + 16, SectionRva);
        put32(file, optional + 96 + 20, quint32(resource.size()));
    }
    // The section header follows the 224-byte optional header, at 0x13C.
    const int section = optional + 224;
    file.replace(section, 5, ".rsrc");
    put32(file, section + 8, quint32(resource.size()));
    put32(file, section + 12, SectionRva);
    put32(file, section + 16, quint32(resource.size()));
    put32(file, section + 20, RawPointer);
    return file + resource;
}

QList<std::pair<QString, QString>> allEight()
{
    QList<std::pair<QString, QString>> strings;
    for (const char* name : Names)
        strings.append({QString::fromLatin1(name), QStringLiteral("v-") + QString::fromLatin1(name)});
    return strings;
}

QStringList fieldsOf(const VersionStrings& info)
{
    return {info.CompanyName,    info.FileDescription,  info.FileVersion, info.InternalName,
            info.LegalCopyright, info.OriginalFileName, info.ProductName, info.ProductVersion};
}

} // namespace

class tst_fileversion : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void readsTheStringTable_data();
    void readsTheStringTable();
    void filesWithoutVersionInformation_data();
    void filesWithoutVersionInformation();
    void damagedFilesNeverFailLoudly();

private:
    QString write(const QByteArray& bytes);
    QTemporaryDir m_dir;
    int m_files = 0;
};

QString tst_fileversion::write(const QByteArray& bytes)
{
    // Each call makes a new name (f1.exe, f2.exe, ...); a failed open is ignored and the path is
    // still returned.
    const QString path = m_dir.filePath(QStringLiteral("f%1.exe").arg(++m_files));
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
    return path;
}

void tst_fileversion::readsTheStringTable_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("result");
    QTest::addColumn<QStringList>("fields");

    QStringList all;
    for (const char* name : Names)
        all << QStringLiteral("v-") + QString::fromLatin1(name);
    QTest::newRow("all eight") << peFile({allEight()}) << 1 << all;

    Fixture noProduct{allEight()};
    noProduct.strings.removeAt(6);
    QStringList firstSix = all.mid(0, 6);
    firstSix << QString() << QString();
    // Without ProductName, ProductVersion is not read either, so the last two fields stay empty
    // and the result is 2.
    QTest::newRow("no ProductName stops the loop") << peFile(noProduct) << 2 << firstSix;

    Fixture otherTable{allEight()};
    otherTable.table = QStringLiteral("040904E4");
    QTest::newRow("table the translation does not name")
        << peFile(otherTable) << 2 << QStringList(8, QString());

    Fixture noTranslation{allEight()};
    noTranslation.translation = false;
    QTest::newRow("no translation") << peFile(noTranslation) << 2 << QStringList(8, QString());

    Fixture longValue{allEight()};
    longValue.strings[0].second = QString(300, u'x');
    QStringList cut = all;
    cut[0] = QString(255, u'x');
    // A 300-character value comes back as its first 255 characters.
    QTest::newRow("value cut to 255") << peFile(longValue) << 1 << cut;
}

void tst_fileversion::readsTheStringTable()
{
    QFETCH(QByteArray, file);
    QFETCH(int, result);
    QFETCH(QStringList, fields);
    VersionStrings info;
    // Stale text is placed in a field first, so the expected fields also show that the field is
    // overwritten or cleared.
    info.ProductVersion = QStringLiteral("stale");
    QCOMPARE(FileVersion::ReadVersionInfo(write(file), info), result);
    QCOMPARE(fieldsOf(info), fields);
}

void tst_fileversion::filesWithoutVersionInformation_data()
{
    QTest::addColumn<QString>("path");
    Fixture noResource{allEight()};
    noResource.resource = false;
    QTest::newRow("no resource directory") << write(peFile(noResource));
    // 0x100 ends inside the optional header; 0x2A0 ends 0xA0 bytes into the resource, past the
    // directory and inside the version information.
    QTest::newRow("cut inside the headers") << write(peFile({allEight()}).left(0x100));
    QTest::newRow("cut inside the resource") << write(peFile({allEight()}).left(0x2A0));
    QTest::newRow("not a program") << write("just some text\r\n");
    QTest::newRow("empty") << write({});
    QTest::newRow("missing") << m_dir.filePath(QStringLiteral("absent.exe"));
}

void tst_fileversion::filesWithoutVersionInformation()
{
    QFETCH(QString, path);
    VersionStrings info;
    // Even on failure, the stale value must come back empty.
    info.CompanyName = QStringLiteral("stale");
    QCOMPARE(FileVersion::ReadVersionInfo(path, info), FileVersion::NotAllRead);
    QCOMPARE(fieldsOf(info), QStringList(8, QString()));
}

void tst_fileversion::damagedFilesNeverFailLoudly()
{
    // Every byte of the headers and the resource, in turn, set to values that make offsets
    // and lengths point anywhere: the reader must end every time.
    const QByteArray good = peFile({allEight()});
    for (qsizetype at = 0; at < good.size(); ++at) {
        for (char value : {char(0xFF), char(0x00), char(0x7F)}) {
            // Skipping a value the byte already holds means each file written really differs from
            // the good one.
            if (good[at] == value)
                continue;
            QByteArray bad = good;
            bad[at] = value;
            VersionStrings info;
            const int result = FileVersion::ReadVersionInfo(write(bad), info);
            // Only the return is checked; the fields of a damaged file may hold anything.
            QVERIFY(result == FileVersion::AllRead || result == FileVersion::NotAllRead);
        }
    }
}

QTEST_MAIN(tst_fileversion)
#include "tst_fileversion.moc"
