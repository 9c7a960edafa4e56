#pragma once

#include <QString>
#include <QStringList>

// The settings store that stands for HKEY_LOCAL_MACHINE: a UTF-8 INI file with one section per
// key path, named by the path with backslashes ("[Software\Morvantel Inc\Quillmere]"), and
// "Name=Value" lines holding the value verbatim to the end of the line. Key paths and value
// names ignore letter case, as registry keys do. A missing value reads as empty; a write that
// fails stores nothing and reports nothing.
namespace qm {

class RegistryStore {
public:
    // QUILLMERE_REGISTRY when set, otherwise "quillmere/registry.ini" under the user's
    // configuration folder ($XDG_CONFIG_HOME, or ~/.config).
    static QString defaultPath();

    explicit RegistryStore(QString path = defaultPath());

    const QString& path() const { return m_path; }
    bool keyExists(const QString& keyPath) const;
    void createKey(const QString& keyPath) const;
    bool valueExists(const QString& keyPath, const QString& name) const;
    QString value(const QString& keyPath, const QString& name) const;
    void setValue(const QString& keyPath, const QString& name, const QString& value) const;

private:
    struct Section {
        QString path;
        QStringList lines;
    };
    QList<Section> load() const;
    void store(const QList<Section>& sections) const;

    QString m_path;
};

} // namespace qm
