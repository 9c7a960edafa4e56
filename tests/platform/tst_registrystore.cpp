/*
 * Checks RegistryStore, which keeps keys and their named values in an ini-style file, each key
 * written as a bracketed section. Keys and value names match without regard to case, and values
 * are read back as written, apart from line breaks.
 */
#include "platform/RegistryStore.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace qm;

class tst_registrystore : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void registryReadsWritesAndCreatesKeys();
    void registryKeepsValuesVerbatim();
};

void tst_registrystore::registryReadsWritesAndCreatesKeys()
{
    QTemporaryDir dir;
    // The sub directory does not exist yet, so the first write must create it before the file can
    // be opened below.
    const RegistryStore store(dir.filePath("sub/registry.ini"));
    const QString key = "Software\\Morvantel Inc\\Quillmere";
    QVERIFY(!store.keyExists(key));
    QCOMPARE(store.value(key, "ServerRoot"), QString());
    store.setValue(key, "ServerRoot", "/srv/data");
    store.createKey(key + "\\WindowPos");
    // The key is found though it is spelled in a different case.
    QVERIFY(store.keyExists("software\\morvantel inc\\QUILLMERE"));
    QVERIFY(store.keyExists(key + "\\WindowPos"));
    QCOMPARE(store.value(key, "serverroot"), QString("/srv/data"));
    // Writing under a name in a different case replaces the value rather than adding a second one,
    // and the file then holds the name as last written, SERVERROOT.
    store.setValue(key, "SERVERROOT", "/other");
    QCOMPARE(store.value(key, "ServerRoot"), QString("/other"));

    QFile file(store.path());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    QVERIFY(text.startsWith("[Software\\Morvantel Inc\\Quillmere]\nSERVERROOT=/other\n"));
    QVERIFY(text.contains("[Software\\Morvantel Inc\\Quillmere\\WindowPos]\n"));
}

void tst_registrystore::registryKeepsValuesVerbatim()
{
    QTemporaryDir dir;
    QFile file(dir.filePath("r.ini"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("[A\\B]\nLoc=\\\\host\\Tests\\Parlavo.exe = x;y\nName=Zo\xc3\xab\n");
    file.close();
    const RegistryStore store(file.fileName());
    // Backslashes, a second '=' and ';' are all kept in the value, with nothing after the first
    // '=' parsed.
    QCOMPARE(store.value("A\\B", "Loc"), QString("\\\\host\\Tests\\Parlavo.exe = x;y"));
    // The file's bytes are read as UTF-8, so the two-byte sequence becomes one character.
    QCOMPARE(store.value("A\\B", "Name"), QStringLiteral("Zo\u00eb"));
    store.setValue("A\\B", "Multi", "one\r\ntwo");
    // The carriage return and the line feed each become a space, so the value stays on one line of
    // the file.
    QCOMPARE(store.value("A\\B", "Multi"), QString("one  two"));
    QCOMPARE(store.value("A\\B", "Loc"), QString("\\\\host\\Tests\\Parlavo.exe = x;y"));
}

QTEST_MAIN(tst_registrystore)
#include "tst_registrystore.moc"
