/*
 * Reads the eight version strings of a PE program file. The file is mapped, or read whole when
 * mapping fails, and every read goes through Bytes, which refuses any offset outside the data.
 * versionResource follows the PE headers to the resource directory and down its type, name and
 * language levels to the first version resource. readBlock, child and query then walk that
 * resource's tree of length-prefixed blocks. ReadVersionInfo takes the first translation from
 * VarFileInfo to name the string table, queries the eight strings in it and returns AllRead only
 * when every one is found.
 */
#include "server/protocol/FileVersion.h"

#include <QFile>
#include <QStringList>

#include <array>
#include <optional>

namespace {

// Every read is checked against the bytes of the file: the file comes from outside.
class Bytes {
public:
    Bytes(const uchar* data, qint64 size) : m_data(data), m_size(size) {}

    qint64 size() const { return m_size; }
    bool has(qint64 offset, qint64 length) const
    {
        // Written as a subtraction so that offset plus length cannot overflow: with 100 bytes,
        // has(98, 2) holds and has(99, 2) does not.
        return offset >= 0 && length >= 0 && offset <= m_size && length <= m_size - offset;
    }
    std::optional<quint32> u16(qint64 offset) const
    {
        if (!has(offset, 2))
            return std::nullopt;
        return quint32(m_data[offset]) | quint32(m_data[offset + 1]) << 8;
    }
    std::optional<quint32> u32(qint64 offset) const
    {
        if (!has(offset, 4))
            return std::nullopt;
        return quint32(m_data[offset]) | quint32(m_data[offset + 1]) << 8 |
               quint32(m_data[offset + 2]) << 16 | quint32(m_data[offset + 3]) << 24;
    }
    // UTF-16LE text from offset up to its terminating zero or the limit, whichever comes first;
    // end receives the offset after the zero (or the limit).
    QString text(qint64 offset, qint64 limit, qint64* end = nullptr) const
    {
        QString result;
        qint64 at = offset;
        // The text stops at a zero, at the limit or at the end of the data; for "A" and its zero
        // starting at 10, end becomes 14.
        while (at + 2 <= limit && has(at, 2)) {
            const char16_t unit = char16_t(*u16(at));
            at += 2;
            if (unit == 0)
                break;
            result.append(QChar(unit));
        }
        if (end)
            *end = at;
        return result;
    }

private:
    const uchar* m_data;
    qint64 m_size;
};

constexpr quint32 RtVersion = 16;
constexpr quint32 ResourceDirectoryIndex = 2;
constexpr quint32 SubdirectoryFlag = 0x80000000u;
constexpr quint32 Pe32Magic = 0x10b;
constexpr quint32 Pe32PlusMagic = 0x20b;
constexpr qint64 SectionHeaderSize = 40;
constexpr qint64 BlockHeaderSize = 6;

struct Section {
    quint32 virtualAddress;
    quint32 virtualSize;
    quint32 rawSize;
    quint32 rawPointer;
};

// The PE file's sections and its resource directory, both as file offsets.
struct PeImage {
    QList<Section> sections;
    quint32 resourceRva = 0;

    std::optional<qint64> offsetOf(quint32 rva, quint32 length, const Bytes& bytes) const
    {
        for (const Section& section : sections) {
            if (rva < section.virtualAddress)
                continue;
            // Wider arithmetic keeps within plus length from wrapping. The range must fit in the
            // section's raw data: with a section at 0x1000 stored from file offset 0x400, RVA
            // 0x1010 maps to offset 0x410.
            const quint64 within = quint64(rva) - section.virtualAddress;
            if (within + length > section.rawSize)
                continue;
            const qint64 offset = qint64(section.rawPointer) + qint64(within);
            if (bytes.has(offset, length))
                return offset;
        }
        return std::nullopt;
    }
};

std::optional<PeImage> readPeImage(const Bytes& bytes)
{
    if (bytes.u16(0) != 0x5A4Du) // "MZ"
        return std::nullopt;
    const std::optional<quint32> peOffset = bytes.u32(0x3C);
    if (!peOffset || bytes.u32(*peOffset) != 0x00004550u) // "PE\0\0"
        return std::nullopt;
    // The COFF header follows the four-byte signature. Its section count sits 2 bytes in and the
    // optional header's size 16 bytes in, and the optional header itself starts 20 bytes in.
    const qint64 coff = qint64(*peOffset) + 4;
    const std::optional<quint32> sectionCount = bytes.u16(coff + 2);
    const std::optional<quint32> optionalSize = bytes.u16(coff + 16);
    const qint64 optional = coff + 20;
    const std::optional<quint32> magic = bytes.u16(optional);
    if (!sectionCount || !optionalSize || !magic)
        return std::nullopt;
    qint64 directories = 0;
    // The data directories start 96 bytes into a PE32 optional header and 112 bytes into a PE32+
    // one, with their count in the four bytes before.
    if (*magic == Pe32Magic)
        directories = optional + 96;
    else if (*magic == Pe32PlusMagic)
        directories = optional + 112;
    else
        return std::nullopt;
    const std::optional<quint32> directoryCount = bytes.u32(directories - 4);
    if (!directoryCount || *directoryCount <= ResourceDirectoryIndex)
        return std::nullopt;
    // Each directory entry is 8 bytes, RVA then size, and the whole entry must lie inside the
    // declared optional header.
    const qint64 resourceEntry = directories + 8 * ResourceDirectoryIndex;
    if (resourceEntry + 8 > optional + *optionalSize)
        return std::nullopt;

    PeImage image;
    image.resourceRva = bytes.u32(resourceEntry).value_or(0);
    if (image.resourceRva == 0)
        return std::nullopt;
    // The section table follows the optional header; each 40-byte header gives virtual size at 8,
    // virtual address at 12, raw size at 16 and raw pointer at 20.
    const qint64 table = optional + *optionalSize;
    for (quint32 i = 0; i < *sectionCount; ++i) {
        const qint64 at = table + qint64(i) * SectionHeaderSize;
        if (!bytes.has(at, SectionHeaderSize))
            return std::nullopt;
        image.sections.append(
            Section{*bytes.u32(at + 12), *bytes.u32(at + 8), *bytes.u32(at + 16), *bytes.u32(at + 20)});
    }
    return image;
}

// The entry of a resource directory: the one with the ID, or the first one when id is none.
std::optional<quint32> directoryEntry(const Bytes& bytes, qint64 directory, std::optional<quint32> id)
{
    const std::optional<quint32> named = bytes.u16(directory + 12);
    const std::optional<quint32> ids = bytes.u16(directory + 14);
    if (!named || !ids)
        return std::nullopt;
    // Named entries come before ID entries. A name with the high bit set never matches an ID,
    // while a search without an ID takes whichever entry comes first.
    for (quint32 i = 0; i < *named + *ids; ++i) {
        const qint64 entry = directory + 16 + qint64(i) * 8;
        const std::optional<quint32> name = bytes.u32(entry);
        const std::optional<quint32> target = bytes.u32(entry + 4);
        if (!name || !target)
            return std::nullopt;
        if (!id || (!(*name & SubdirectoryFlag) && *name == *id))
            return *target;
    }
    return std::nullopt;
}

// The file offset and length of the first version resource.
std::optional<std::pair<qint64, qint64>> versionResource(const Bytes& bytes)
{
    const std::optional<PeImage> image = readPeImage(bytes);
    if (!image)
        return std::nullopt;
    const std::optional<qint64> root = image->offsetOf(image->resourceRva, 16, bytes);
    if (!root)
        return std::nullopt;
    // Type, then name, then language: three levels, each a subdirectory but the last.
    qint64 directory = *root;
    const std::array<std::optional<quint32>, 3> levels = {RtVersion, std::nullopt, std::nullopt};
    for (std::size_t level = 0; level < levels.size(); ++level) {
        const std::optional<quint32> target = directoryEntry(bytes, directory, levels[level]);
        if (!target)
            return std::nullopt;
        const bool subdirectory = (*target & SubdirectoryFlag) != 0;
        // Only the language level may point at a data entry; a subdirectory there, or a data entry
        // higher up, rejects the file.
        if (subdirectory != (level + 1 < levels.size()))
            return std::nullopt;
        // Once the flag bit is masked off, an entry's target is an offset from the resource root,
        // not an RVA.
        directory = *root + qint64(*target & ~SubdirectoryFlag);
    }
    const std::optional<quint32> dataRva = bytes.u32(directory);
    const std::optional<quint32> dataSize = bytes.u32(directory + 4);
    if (!dataRva || !dataSize)
        return std::nullopt;
    const std::optional<qint64> data = image->offsetOf(*dataRva, *dataSize, bytes);
    if (!data)
        return std::nullopt;
    return std::pair<qint64, qint64>{*data, *dataSize};
}

// One block of the version information: its key, its value and where its children lie.
struct Block {
    QString key;
    qint64 valueStart = 0;
    qint64 valueBytes = 0;
    bool isText = false;
    qint64 childrenStart = 0;
    qint64 end = 0;
};

qint64 align4(qint64 base, qint64 offset)
{
    // Alignment counts from the start of the version resource, not the file: with base 0x1002,
    // offset 0x1007 aligns to 0x100A.
    return base + ((offset - base + 3) & ~qint64(3));
}

std::optional<Block> readBlock(const Bytes& bytes, qint64 base, qint64 at, qint64 limit)
{
    const std::optional<quint32> length = bytes.u16(at);
    const std::optional<quint32> valueLength = bytes.u16(at + 2);
    const std::optional<quint32> type = bytes.u16(at + 4);
    // The length covers the 6-byte header, the key, the value and the children, so it must be at
    // least the header and stay within its parent.
    if (!length || !valueLength || !type || *length < BlockHeaderSize || at + *length > limit)
        return std::nullopt;
    Block block;
    block.end = at + *length;
    qint64 keyEnd = 0;
    // The key starts right after the header and ends at its zero; the value starts at the next
    // aligned offset after it.
    block.key = bytes.text(at + BlockHeaderSize, block.end, &keyEnd);
    block.valueStart = align4(base, keyEnd);
    block.isText = *type == 1;
    // A text value's length counts UTF-16 units, a binary one bytes.
    block.valueBytes = qMin<qint64>(block.isText ? qint64(*valueLength) * 2 : *valueLength,
                                    qMax<qint64>(0, block.end - block.valueStart));
    // Children begin at the next aligned offset after the value; in a resource starting at 0, a
    // value of 5 text units (10 bytes) starting at 0x20 puts them at 0x2C.
    block.childrenStart = align4(base, block.valueStart + block.valueBytes);
    return block;
}

// The child of the block with that key; keys compare as the platform's query does, without
// regard to letter case.
std::optional<Block> child(const Bytes& bytes, qint64 base, const Block& parent, const QString& key)
{
    qint64 at = parent.childrenStart;
    // A child needs a full header before the parent's end; a malformed one ends the search with
    // nothing.
    while (at + BlockHeaderSize <= parent.end) {
        const std::optional<Block> block = readBlock(bytes, base, at, parent.end);
        if (!block)
            return std::nullopt;
        if (block->key.compare(key, Qt::CaseInsensitive) == 0)
            return block;
        at = align4(base, block->end);
    }
    return std::nullopt;
}

std::optional<Block> query(const Bytes& bytes, qint64 base, const Block& root, const QStringList& path)
{
    std::optional<Block> block = root;
    for (const QString& key : path) {
        block = child(bytes, base, *block, key);
        if (!block)
            return std::nullopt;
    }
    return block;
}

} // namespace

namespace FileVersion {

int ReadVersionInfo(const QString& path, VersionStrings& info)
{
    // Fields are cleared first, but a failure after some strings were read leaves those strings
    // filled.
    info = VersionStrings{};
    QString* const fields[] = {&info.CompanyName,  &info.FileDescription, &info.FileVersion,
                               &info.InternalName, &info.LegalCopyright,  &info.OriginalFileName,
                               &info.ProductName,  &info.ProductVersion};
    static const char* const names[] = {"CompanyName",  "FileDescription", "FileVersion",
                                        "InternalName", "LegalCopyright",  "OriginalFileName",
                                        "ProductName",  "ProductVersion"};

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() <= 0 || file.size() > MaxFileSize)
        return NotAllRead;
    const uchar* data = file.map(0, file.size());
    qint64 dataSize = file.size();
    QByteArray copy;
    if (!data) {
        // The copy lives until the function returns, as long as bytes points into it.
        copy = file.readAll();
        data = reinterpret_cast<const uchar*>(copy.constData());
        dataSize = copy.size();
    }
    const Bytes bytes(data, dataSize);

    const std::optional<std::pair<qint64, qint64>> resource = versionResource(bytes);
    if (!resource)
        return NotAllRead;
    const auto [base, size] = *resource;
    const std::optional<Block> root = readBlock(bytes, base, base, base + size);
    if (!root)
        return NotAllRead;

    const std::optional<Block> translation =
        query(bytes, base, *root, {QStringLiteral("VarFileInfo"), QStringLiteral("Translation")});
    if (!translation || translation->valueBytes < 4)
        return NotAllRead;
    // The check above keeps both reads inside the block, so they are taken without a test; only
    // the first language and code page pair is used.
    const quint32 language = *bytes.u16(translation->valueStart);
    const quint32 codePage = *bytes.u16(translation->valueStart + 2);
    // The string table is named by the pair as eight upper-case hex digits: language 0x0409 with
    // code page 0x04B0 gives "040904B0".
    const QString table =
        QStringLiteral("%1").arg(language * 65536u + codePage, 8, 16, QLatin1Char('0')).toUpper();

    for (int i = 0; i < 8; ++i) {
        // Each string is read from its value start up to its zero or the block's end and cut to
        // MaxValueLength; one missing string fails the whole read.
        const std::optional<Block> value = query(
            bytes, base, *root, {QStringLiteral("StringFileInfo"), table, QString::fromLatin1(names[i])});
        if (!value)
            return NotAllRead;
        *fields[i] = bytes.text(value->valueStart, value->end).left(MaxValueLength);
    }
    return AllRead;
}

} // namespace FileVersion
