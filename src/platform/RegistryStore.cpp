/*
 * Each public call reads the whole INI file into sections through load, works on that copy, and,
 * for a change, writes the whole file back through store. Nothing is kept between calls, so every
 * call sees the file as it stands. Key paths and value names are matched without regard to letter
 * case, and the first match wins. Lines before the first section header and lines without '=' are
 * dropped on reading.
 */
#include "platform/RegistryStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace qm {
namespace {

// A template so that one body serves both a const list (a const iterator for reads) and a mutable
// one, whose iterator setValue uses to edit a section in place.
template <typename Sections> auto findSection(Sections& sections, const QString& keyPath)
{
    return std::find_if(sections.begin(), sections.end(),
                        [&](const auto& s) { return s.path.compare(keyPath, Qt::CaseInsensitive) == 0; });
}

// The position of "name=" among a section's lines, or -1.
qsizetype findValue(const QStringList& lines, const QString& name)
{
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // Only the text before the first '=' is the name, so "a=b=c" is found under "a" and its
        // value is "b=c".
        const qsizetype eq = lines[i].indexOf(u'=');
        if (eq >= 0 && QStringView(lines[i]).left(eq).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

} // namespace

QString RegistryStore::defaultPath()
{
    const QString explicitPath = qEnvironmentVariable("QUILLMERE_REGISTRY");
    if (!explicitPath.isEmpty())
        return explicitPath;
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty())
        base = QDir::homePath() + u"/.config";
    return base + u"/quillmere/registry.ini";
}

RegistryStore::RegistryStore(QString path) : m_path(std::move(path))
{
}

QList<RegistryStore::Section> RegistryStore::load() const
{
    QList<Section> sections;
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return sections;
    // Lines ending in "\r\n" keep the '\r' after this split; the loop chops it.
    const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
    for (QString line : lines) {
        if (line.endsWith(u'\r'))
            line.chop(1);
        // mid(1, size - 2) drops both brackets, so "[Software\App]" names the section
        // "Software\App".
        if (line.startsWith(u'[') && line.endsWith(u']')) {
            sections.append({line.mid(1, line.size() - 2), {}});
        } else if (!sections.isEmpty() && line.contains(u'=')) {
            sections.last().lines.append(line);
        }
    }
    return sections;
}

void RegistryStore::store(const QList<Section>& sections) const
{
    const QFileInfo info(m_path);
    // A file that exists but cannot be written is left as it is, with nothing reported; a missing
    // file goes on, and mkpath creates its folder.
    if (info.exists() && !info.isWritable())
        return;
    QDir().mkpath(info.absolutePath());
    QByteArray text;
    for (const Section& section : sections) {
        text += '[' + section.path.toUtf8() + "]\n";
        for (const QString& line : section.lines)
            text += line.toUtf8() + '\n';
        text += '\n';
    }
    QSaveFile file(m_path);
    // Without commit, QSaveFile throws the new text away, so a short or failed write leaves the
    // old file whole.
    if (file.open(QIODevice::WriteOnly) && file.write(text) == text.size())
        file.commit();
}

bool RegistryStore::keyExists(const QString& keyPath) const
{
    const QList<Section> sections = load();
    return findSection(sections, keyPath) != sections.end();
}

void RegistryStore::createKey(const QString& keyPath) const
{
    QList<Section> sections = load();
    if (findSection(sections, keyPath) != sections.end())
        return;
    sections.append({keyPath, {}});
    store(sections);
}

bool RegistryStore::valueExists(const QString& keyPath, const QString& name) const
{
    const QList<Section> sections = load();
    const auto section = findSection(sections, keyPath);
    return section != sections.end() && findValue(section->lines, name) >= 0;
}

QString RegistryStore::value(const QString& keyPath, const QString& name) const
{
    const QList<Section> sections = load();
    const auto section = findSection(sections, keyPath);
    if (section == sections.end())
        return {};
    const qsizetype i = findValue(section->lines, name);
    // The value is everything after the first '=': "Port=8080" gives "8080", and a missing name or
    // key gives an empty string.
    return i < 0 ? QString() : section->lines[i].mid(section->lines[i].indexOf(u'=') + 1);
}

void RegistryStore::setValue(const QString& keyPath, const QString& name, const QString& value) const
{
    QList<Section> sections = load();
    auto section = findSection(sections, keyPath);
    if (section == sections.end()) {
        sections.append({keyPath, {}});
        // The append may reallocate the list, so the iterator is taken again from the new end
        // rather than kept.
        section = sections.end() - 1;
    }
    // A line break would end the value early and forge the lines after it.
    QString flat = value;
    // Each break becomes a space, so "a\r\nb" is stored as "a  b" on one line.
    flat.replace(u'\r', u' ').replace(u'\n', u' ');
    const QString line = name + u'=' + flat;
    const qsizetype i = findValue(section->lines, name);
    if (i < 0)
        section->lines.append(line);
    else
        section->lines[i] = line;
    store(sections);
}

} // namespace qm
