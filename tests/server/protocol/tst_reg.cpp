/*
 * Tests the Reg layer, which offers registry-style calls over a settings store, and reads the same
 * store a second way through qm::RegistryStore. The tests check five things: texts written with
 * Reg::WriteValue read back unchanged, DWORD values are kept as decimal text, values that are no
 * 32-bit integer are refused, other value types store nothing, and writes to keys that were never
 * created leave nothing behind. init gives each test a fresh TempRegistry and cleanup destroys it,
 * so a key made in one test is never seen by the next. Tests that expect a value to stick call
 * Reg::CreateKey first.
 */
#include "platform/RegistryStore.h"
#include "server/protocol/Reg.h"
#include "support/TempRegistry.h"

#include <QTest>

#include <memory>

namespace {

// The one key path every test uses; createKeyKeepsExistingValues builds its sub-key by appending a
// backslash and a name to it.
const QString SettingsKey = QStringLiteral("Software\\Morvantel Inc\\Quillmere");

} // namespace

// Every test works on its own settings file, named by QUILLMERE_REGISTRY as the program does.
class tst_reg : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void textsRoundTrip_data();
    void textsRoundTrip();
    void createKeyKeepsExistingValues();
    void writeToMissingKeyStoresNothing();
    void missingValuesReadEmpty();
    void dwordIsStoredAsDecimalText_data();
    void dwordIsStoredAsDecimalText();
    void dwordThatIsNoIntegerStoresNothing_data();
    void dwordThatIsNoIntegerStoresNothing();
    void otherTypesStoreNothing();
    void queryKeepsTheLastCharacter();

private:
    // Owned for one test only: created in init, destroyed in cleanup, so no key made in one test
    // is seen by the next.
    std::unique_ptr<TempRegistry> m_registry;
};

void tst_reg::init()
{
    m_registry = std::make_unique<TempRegistry>();
    // A failed QVERIFY in init stops this test function, so no test runs against a store that
    // could not be set up.
    QVERIFY(m_registry->isValid());
}

void tst_reg::cleanup()
{
    m_registry.reset();
}

void tst_reg::textsRoundTrip_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("word") << QStringLiteral("True");
    // A null text must still read back as a valid QVariant, so a stored empty value stays distinct
    // from a missing one.
    QTest::newRow("empty") << QString();
    // Backslashes inside value data must not be taken as separators between key names.
    QTest::newRow("network path") << QStringLiteral("\\\\PC7\\Tests\\Parlavo.exe");
    // The "=" signs and the leading and trailing blanks must survive, so the store may neither
    // split the text at "=" nor trim it.
    QTest::newRow("equals and blanks") << QStringLiteral(" a=b = c ");
    QTest::newRow("beyond ASCII") << QStringLiteral("Zoë € 東京");
    QTest::newRow("placement") << QStringLiteral("-1,-1,-1,-1,0");
}

void tst_reg::textsRoundTrip()
{
    QFETCH(QString, text);
    // Without this call WriteValue stores nothing, as writeToMissingKeyStoresNothing shows.
    Reg::CreateKey(SettingsKey, Reg::Root::HKEY_LOCAL_MACHINE);
    Reg::WriteValue(Reg::Root::HKEY_LOCAL_MACHINE, SettingsKey, QStringLiteral("Value"), text, Reg::REG_SZ);

    const QVariant read = Reg::ReadValue(Reg::Root::HKEY_LOCAL_MACHINE, SettingsKey, QStringLiteral("Value"));
    QVERIFY(read.isValid());
    QCOMPARE(read.toString(), text);
}

void tst_reg::createKeyKeepsExistingValues()
{
    const QString subKey = SettingsKey + QStringLiteral("\\WindowPos");
    Reg::CreateKey(subKey, Reg::Root::HKEY_LOCAL_MACHINE);
    Reg::WriteValue(Reg::Root::HKEY_LOCAL_MACHINE, subKey, QStringLiteral("ServerConsole"),
                    QStringLiteral("10,20,300,400,0"), Reg::REG_SZ);
    // Creating a key that already exists must neither fail nor clear the values it holds.
    Reg::CreateKey(subKey, Reg::Root::HKEY_LOCAL_MACHINE);

    QCOMPARE(
        Reg::ReadValue(Reg::Root::HKEY_LOCAL_MACHINE, subKey, QStringLiteral("ServerConsole")).toString(),
        QStringLiteral("10,20,300,400,0"));
    QVERIFY(Reg::OpenKey(Reg::Root::HKEY_LOCAL_MACHINE, subKey).has_value());
}

void tst_reg::writeToMissingKeyStoresNothing()
{
    // No CreateKey comes before this write, so the key does not exist when WriteValue runs.
    Reg::WriteValue(Reg::Root::HKEY_LOCAL_MACHINE, SettingsKey, QStringLiteral("ServerRoot"),
                    QStringLiteral("/srv/data"), Reg::REG_SZ);

    QVERIFY(!Reg::OpenKey(Reg::Root::HKEY_LOCAL_MACHINE, SettingsKey).has_value());
    // Checked again through RegistryStore, so the result does not rest on Reg's own view of the
    // store.
    QVERIFY(!qm::RegistryStore().keyExists(SettingsKey));
    QVERIFY(
        !Reg::ReadValue(Reg::Root::HKEY_LOCAL_MACHINE, SettingsKey, QStringLiteral("ServerRoot")).isValid());
}

void tst_reg::missingValuesReadEmpty()
{
    QVERIFY(
        !Reg::ReadValue(Reg::Root::HKEY_LOCAL_MACHINE, SettingsKey, QStringLiteral("UseNTAuth")).isValid());

    Reg::CreateKey(SettingsKey, Reg::Root::HKEY_LOCAL_MACHINE);
    QVERIFY(
        !Reg::ReadValue(Reg::Root::HKEY_LOCAL_MACHINE, SettingsKey, QStringLiteral("UseNTAuth")).isValid());

    // The output starts as a valid stale text, so the check below shows that QueryValueData clears
    // it for a missing value instead of leaving it as it was.
    QVariant value = QStringLiteral("stale");
    const std::optional<Reg::Key> key = Reg::OpenKey(Reg::Root::HKEY_LOCAL_MACHINE, SettingsKey);
    QVERIFY(key.has_value());
    // The key exists, so this error is about the value alone.
    QCOMPARE(Reg::QueryValueData(*key, QStringLiteral("UseNTAuth"), value), Reg::ErrorFileNotFound);
    QVERIFY(!value.isValid());
}

void tst_reg::dwordIsStoredAsDecimalText_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<int>("number");
    QTest::newRow("int") << QVariant(42) << QStringLiteral("42") << 42;
    QTest::newRow("negative") << QVariant(-7) << QStringLiteral("-7") << -7;
    // A QString holding decimal digits is accepted as a DWORD, just as an int is.
    QTest::newRow("decimal text") << QVariant(QStringLiteral("2")) << QStringLiteral("2") << 2;
    // -2147483648 is the least 32-bit signed integer; it is passed as a qlonglong and must still
    // be stored as the text "-2147483648".
    QTest::newRow("lowest") << QVariant(qlonglong(-2147483648LL)) << QStringLiteral("-2147483648")
                            << int(-2147483648LL);
}

void tst_reg::dwordIsStoredAsDecimalText()
{
    QFETCH(QVariant, value);
    QFETCH(QString, stored);
    QFETCH(int, number);
    Reg::CreateKey(SettingsKey, Reg::Root::HKEY_LOCAL_MACHINE);
    const std::optional<Reg::Key> key = Reg::OpenKey(Reg::Root::HKEY_LOCAL_MACHINE, SettingsKey);
    QVERIFY(key.has_value());

    // The variant is turned into an integer and kept as its decimal text; the next line reads that
    // raw text through RegistryStore.
    QCOMPARE(Reg::SetValueData(*key, QStringLiteral("LastTab"), Reg::REG_DWORD, value), Reg::ErrorSuccess);

    QCOMPARE(qm::RegistryStore().value(SettingsKey, QStringLiteral("LastTab")), stored);
    bool ok = false;
    // ok becomes true only if the stored text parses as an int, so a value that merely compares
    // equal after a failed parse is not enough.
    QCOMPARE(Reg::ReadValue(Reg::Root::HKEY_LOCAL_MACHINE, SettingsKey, QStringLiteral("LastTab")).toInt(&ok),
             number);
    QVERIFY(ok);
}

void tst_reg::dwordThatIsNoIntegerStoresNothing_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::newRow("word") << QVariant(QStringLiteral("two"));
    QTest::newRow("empty") << QVariant(QString());
    // 4294967296 needs 33 bits, so it fits no DWORD at all.
    QTest::newRow("above 32 bits") << QVariant(qlonglong(4294967296LL));
    // 2147483648 fits in 32 unsigned bits but is one above the largest signed 32-bit value, and it
    // is refused too: the accepted range is that of a signed int.
    QTest::newRow("just above int32") << QVariant(qlonglong(2147483648LL));
}

void tst_reg::dwordThatIsNoIntegerStoresNothing()
{
    QFETCH(QVariant, value);
    Reg::CreateKey(SettingsKey, Reg::Root::HKEY_LOCAL_MACHINE);
    const std::optional<Reg::Key> key = Reg::OpenKey(Reg::Root::HKEY_LOCAL_MACHINE, SettingsKey);
    QVERIFY(key.has_value());

    // The refusal returns ErrorInvalidParameter, and no value is left under the name, not even an
    // empty one.
    QCOMPARE(Reg::SetValueData(*key, QStringLiteral("LastTab"), Reg::REG_DWORD, value),
             Reg::ErrorInvalidParameter);
    QVERIFY(!qm::RegistryStore().valueExists(SettingsKey, QStringLiteral("LastTab")));
}

void tst_reg::otherTypesStoreNothing()
{
    Reg::CreateKey(SettingsKey, Reg::Root::HKEY_LOCAL_MACHINE);
    const std::optional<Reg::Key> key = Reg::OpenKey(Reg::Root::HKEY_LOCAL_MACHINE, SettingsKey);
    QVERIFY(key.has_value());
    // A value type that is neither REG_SZ nor REG_DWORD.
    constexpr Reg::ValueType RegBinary = 3;

    // SetValueData returns ErrorSuccess for this type, yet neither this call nor the WriteValue
    // after it leaves a value, as the last check shows.
    QCOMPARE(Reg::SetValueData(*key, QStringLiteral("Blob"), RegBinary, QByteArray("\x01\x02")),
             Reg::ErrorSuccess);
    Reg::WriteValue(Reg::Root::HKEY_LOCAL_MACHINE, SettingsKey, QStringLiteral("Blob"), QStringLiteral("x"),
                    RegBinary);

    QVERIFY(!qm::RegistryStore().valueExists(SettingsKey, QStringLiteral("Blob")));
}

// A stored text carries no terminating NUL, so reading must not drop its last character; only
// NULs that another writer left at the end go.
void tst_reg::queryKeepsTheLastCharacter()
{
    const qm::RegistryStore store;
    store.createKey(SettingsKey);
    store.setValue(SettingsKey, QStringLiteral("Plain"), QStringLiteral("abc"));
    // "abc" followed by one NUL is four characters; reading must remove only the trailing NUL,
    // giving "abc" as for "Plain".
    store.setValue(SettingsKey, QStringLiteral("Terminated"), QStringLiteral("abc") + QChar(u'\0'));

    QCOMPARE(Reg::ReadValue(Reg::Root::HKEY_LOCAL_MACHINE, SettingsKey, QStringLiteral("Plain")).toString(),
             QStringLiteral("abc"));
    QCOMPARE(
        Reg::ReadValue(Reg::Root::HKEY_LOCAL_MACHINE, SettingsKey, QStringLiteral("Terminated")).toString(),
        QStringLiteral("abc"));
}

// QTEST_GUILESS_MAIN builds main around a QCoreApplication. The moc file is included after it
// because the Q_OBJECT class is declared in this .cpp.
QTEST_GUILESS_MAIN(tst_reg)
#include "tst_reg.moc"
