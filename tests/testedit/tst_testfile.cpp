/*
 * Checks that TestFile reads and writes the CR LF, pipe-separated test file so that parsing and
 * composing agree field for field and byte for byte. Most cases feed text to parse(), which fills
 * a Parsed bundle. They then read the results through fieldsOf(), or write them back with
 * compose() and compare the text. File cases run in a temporary directory and cover the
 * single-byte encoding on disk, the CR LF added after a last line, and the ids PathOf refuses.
 */
#include "model/Questions.h"
#include "model/TestVariables.h"
#include "platform/AnsiText.h"
#include "server/console/TestCatalogueFiles.h"
#include "testedit/TestFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A test as the editor writes it, every line ended by CR LF.
const QString Capitals = QStringLiteral(
    "{HEADER}|Capitals Quiz|0|600|1|0|0|1|5\r\n"
    "{TRIGGER}|:|General/Welcome|:|Shows a greeting|:|1,1|:||:||:||:|\r\n"
    "{VARIABLES}|:|Score,2,0|:|Greeting,1,Hello, world\r\n"
    "Q#0|What is the capital of France?|2|1|1||London|Paris|Berlin|||0|0|0\r\n"
    "Q#1|Capital of Italy %61one word%60%65|1|2|2|geo%66 europe|Rome;2;False<FILL>Roma%70 "
    "RM;1;False|||||3|0|0\r\n"
    "Q#2|Tick the capitals|0|6|1||Paris;2;True<FILL>Madrid;3;True<FILL>Lyon;1;False|||||4|0|0\r\n"
    "Q#3|%68b%69Largest%68/b%69 city?|1|1|3|100%25 sure|Paris|Rome||||8|0|1\r\n"
    "Q#4|Did you enjoy%CRthis quiz?|0|0|1||Yes|No||||0|1|0\r\n");

// Holds the four outputs ParseTestFile fills, plus its return value. questions is created at
// construction, so parse() and compose() can dereference it even for a bundle built by hand.
struct Parsed {
    TestHeader header;
    QStringList triggers;
    TestVariables variables;
    std::shared_ptr<Questions> questions = std::make_shared<Questions>();
    int count = 0;
};

std::unique_ptr<Parsed> parse(const QString& text)
{
    auto parsed = std::make_unique<Parsed>();
    // count keeps the value ParseTestFile returns, so cases can compare it with the number of
    // questions actually stored.
    parsed->count = TestFile::ParseTestFile(text, parsed->header, parsed->triggers, parsed->variables,
                                            *parsed->questions);
    return parsed;
}

QString compose(const Parsed& parsed)
{
    // Writes the same four parts back, so a parse followed by a compose checks the whole round
    // trip.
    return TestFile::Compose(parsed.header, parsed.triggers, parsed.variables, *parsed.questions);
}

// The properties of a question that the file carries, in file order.
QStringList fieldsOf(const Question& q)
{
    // The order matches the 14 pipe-separated fields of a question line, so expected rows are
    // written in file order. Numbers are compared as their decimal text, which makes 1 and "1"
    // equal only as strings.
    return {q.UniqID,
            q.Statement,
            QString::number(q.CorrectAnswer),
            QString::number(q.Weight()),
            QString::number(q.Difficulty()),
            q.Custom1,
            q.Option1,
            q.Option2,
            q.Option3,
            q.Option4,
            q.Option5,
            QString::number(q.Qtype),
            QString::number(q.SurveyQuestion),
            QString::number(q.DispInHTML)};
}

} // namespace

class tst_testfile : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void readsEveryKindOfLine();
    void readsQuestions_data();
    void readsQuestions();
    void writesBackByteForByte();
    void roundTripsTexts_data();
    void roundTripsTexts();
    void writesVariablesLineOnlyWithVariables();
    void headerFields_data();
    void headerFields();
    void questionLines_data();
    void questionLines();
    void variableEntries();
    void listOptionCannotCutTheLine();
    void writesAndReadsTheFile();
    void failedWriteKeepsTheOldFile();
    void refusesUnsafePaths_data();
    void refusesUnsafePaths();
};

void tst_testfile::readsEveryKindOfLine()
{
    // The header fields are taken by position. In "Capitals Quiz|0|600|1|0|0|1|5" the fields read
    // as name, an unused field, TimeLimit 600, AllowPrevious 1, DisplayCorrectAnswer 0, MustAnswer
    // "0", AllowOnceOnly 1 and NextID 5.
    const auto parsed = parse(Capitals);
    QCOMPARE(parsed->header.TestName, QStringLiteral("Capitals Quiz"));
    QCOMPARE(parsed->header.TimeLimit, QStringLiteral("600"));
    QCOMPARE(parsed->header.AllowPrevious, true);
    QCOMPARE(parsed->header.DisplayCorrectAnswer, false);
    QCOMPARE(parsed->header.MustAnswer, QStringLiteral("0"));
    QCOMPARE(parsed->header.AllowOnceOnly, true);
    QCOMPARE(parsed->questions->NextID, 5);
    // A trigger line is kept whole, separators included, and is not split into its parts.
    QCOMPARE(parsed->triggers,
             QStringList{QStringLiteral("{TRIGGER}|:|General/Welcome|:|Shows a greeting|:|1,1|:||:||:||:|")});
    QCOMPARE(parsed->variables.Names(), (QStringList{QStringLiteral("Score"), QStringLiteral("Greeting")}));
    QCOMPARE(parsed->variables.VariableType(QStringLiteral("Score")), std::optional<int>(2));
    // Only the first two commas of an entry divide it, so the value keeps "Hello, world" with its
    // comma.
    QCOMPARE(parsed->variables.VariableValue(QStringLiteral("Greeting")),
             std::optional<QString>(QStringLiteral("Hello, world")));
    // There is one question for each Q# line, and the returned count agrees with the collection.
    QCOMPARE(parsed->count, 5);
    QCOMPARE(parsed->questions->Count(), 5);
}

void tst_testfile::readsQuestions_data()
{
    // key is the collection key q0, q1 and so on, given in read order. It is not the UniqID read
    // from the file.
    QTest::addColumn<QString>("key");
    QTest::addColumn<QStringList>("fields");
    const auto row = [](const char* key, QStringList fields) {
        QTest::newRow(key) << QString::fromLatin1(key) << fields;
    };
    row("q0", {"Q#0", "What is the capital of France?", "2", "1", "1", "", "London", "Paris", "Berlin", "",
               "", "0", "0", "0"});
    // A list-type Option1 stays packed, its entry texts escaped.
    row("q1", {"Q#1", "Capital of Italy (one word):", "1", "2", "2", "geo; europe",
               "Rome;2;False<FILL>Roma%70 RM;1;False", "", "", "", "", "3", "0", "0"});
    row("q2", {"Q#2", "Tick the capitals", "0", "6", "1", "",
               "Paris;2;True<FILL>Madrid;3;True<FILL>Lyon;1;False", "", "", "", "", "4", "0", "0"});
    // The escape codes in the Statement and Custom1 fields decode to the plain characters listed
    // here, including a literal percent sign.
    row("q3", {"Q#3", "<b>Largest</b> city?", "1", "1", "3", "100% sure", "Paris", "Rome", "", "", "", "8",
               "0", "1"});
    // The %CR code inside the statement reads back as a CR LF pair embedded in the text.
    row("q4",
        {"Q#4", "Did you enjoy\r\nthis quiz?", "0", "0", "1", "", "Yes", "No", "", "", "", "0", "1", "0"});
}

void tst_testfile::readsQuestions()
{
    QFETCH(QString, key);
    QFETCH(QStringList, fields);
    const auto parsed = parse(Capitals);
    const auto question = parsed->questions->Item(key);
    QVERIFY(question);
    QCOMPARE(question->Key, key);
    // Every field is compared at once, so a shifted column shows up as a mismatch in more than one
    // place.
    QCOMPARE(fieldsOf(*question), fields);
}

void tst_testfile::writesBackByteForByte()
{
    const auto parsed = parse(Capitals);
    // Composing must give back every escape code and empty field exactly as it was read.
    QCOMPARE(compose(*parsed), Capitals);
    // Writing leaves the questions as they were.
    QCOMPARE(parsed->questions->Item(QStringLiteral("q3"))->Statement,
             QStringLiteral("<b>Largest</b> city?"));
    QCOMPARE(compose(*parsed), Capitals);
}

void tst_testfile::roundTripsTexts_data()
{
    QTest::addColumn<QString>("text");
    // Each text holds characters the format itself uses: separators, literal percent signs, text
    // that looks like an escape code, the list marker, line breaks and non-ASCII letters.
    QTest::newRow("separators") << QStringLiteral("a|b;c,d:e");
    QTest::newRow("percent") << QStringLiteral("100% and %25 and %CR");
    QTest::newRow("fill marker") << QStringLiteral("x<FILL>y");
    QTest::newRow("line breaks") << QStringLiteral("one\r\ntwo\r\n");
    QTest::newRow("lone line feed") << QStringLiteral("one\ntwo");
    QTest::newRow("brackets") << QStringLiteral("(a) [b] = 'c' & #d");
    QTest::newRow("code page") << QStringLiteral("caf\u00e9 \u20ac5");
}

// Builds a question by hand and puts the same hostile text into every text field. The options get
// a slot number appended, so any mix-up between slots would show.
void tst_testfile::roundTripsTexts()
{
    QFETCH(QString, text);
    Parsed original;
    QString key;
    const auto q = original.questions->AddObj(key);
    q->UniqID = QStringLiteral("Q#0");
    q->Statement = text;
    q->Custom1 = text;
    for (int n = 1; n <= 5; ++n)
        q->SetOption(n, text + QString::number(n));
    const QString written = compose(original);
    // One header line plus one question line, and exactly 13 pipes (14 fields). Together these
    // prove that nothing in the text leaked a separator or a line break into the file.
    QCOMPARE(qm::splitLines(written).size(), 2);
    QCOMPARE(qm::splitLines(written).at(1).count(u'|'), 13);

    const auto read = parse(written);
    const auto back = read->questions->Item(QStringLiteral("q0"));
    QVERIFY(back);
    QCOMPARE(fieldsOf(*back), fieldsOf(*q));
}

void tst_testfile::writesVariablesLineOnlyWithVariables()
{
    Parsed test;
    // With no variables, no {VARIABLES} line is written. The default header is an empty name
    // followed by seven zeros, and the last of them is NextID.
    QCOMPARE(compose(test), QStringLiteral("{HEADER}||0|0|0|0|0|0|0\r\n"));
    test.variables.SetVariable(TestVariables::String, QStringLiteral("Name"), QStringLiteral("a, b"));
    // A String variable is written with type 1, and the comma in its value is left unescaped,
    // since the reader splits only on the first two commas.
    QCOMPARE(compose(test), QStringLiteral("{HEADER}||0|0|0|0|0|0|0\r\n{VARIABLES}|:|Name,1,a, b\r\n"));
}

void tst_testfile::headerFields_data()
{
    QTest::addColumn<QString>("text");
    // The header column holds the composed header without its NextID field; headerFields() appends
    // that from the nextId column.
    QTest::addColumn<QString>("header");
    QTest::addColumn<int>("nextId");
    QTest::newRow("created") << "{HEADER}"
                             << "{HEADER}||0|0|0|0|0|0" << 0;
    // The second field is always written back as 0, whatever was read.
    QTest::newRow("field 2 ignored") << "{HEADER}|N|7|30|0|1|2|0|3"
                                     << "{HEADER}|N|0|30|0|1|2|0" << 3;
    QTest::newRow("missing fields keep") << "{HEADER}|N|0|45"
                                         << "{HEADER}|N|0|45|0|0|0|0" << 0;
    // Text where a number belongs keeps the default, and so does a 2 in a yes/no field. Only the 1
    // in the seventh position survives.
    QTest::newRow("bad values keep") << "{HEADER}|N|0|x|2|yes|-|1|big"
                                     << "{HEADER}|N|0|0|0|0|0|1" << 0;
    // A 16-bit count past its range reads below 0, where the IDs that follow were given out.
    QTest::newRow("below 0 is used up") << "{HEADER}|N|0|0|0|0|0|0|-1"
                                        << "{HEADER}|N|0|0|0|0|0|0" << 32767;
    // -32768 is also treated as a count that wrapped round, so NextID becomes 32767.
    QTest::newRow("gone round is used up") << "{HEADER}|N|0|0|0|0|0|0|-32768"
                                           << "{HEADER}|N|0|0|0|0|0|0" << 32767;
    // A later header replaces only the fields it carries. Here name and time limit come from the
    // second header, and the other flags and NextID 9 stay from the first.
    QTest::newRow("later header wins") << "{HEADER}|First|0|10|1|1|5|1|9\r\n{HEADER}|Second|0|20"
                                       << "{HEADER}|Second|0|20|1|1|5|1" << 9;
}

void tst_testfile::headerFields()
{
    QFETCH(QString, text);
    QFETCH(QString, header);
    QFETCH(int, nextId);
    const auto parsed = parse(text);
    QCOMPARE(parsed->questions->NextID, nextId);
    // NextID is always written as the last header field, followed by CR LF.
    QCOMPARE(compose(*parsed), header + u'|' + QString::number(nextId) + qm::CrLf);
}

void tst_testfile::questionLines_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("fields");
    QTest::addColumn<int>("nextId");
    // Missing fields get the defaults: CorrectAnswer 0, Weight 1, Difficulty 1, and 0 for the
    // three trailing numbers.
    QTest::newRow("two fields") << "Q#9|Short" << QStringList{"Q#9", "Short", "0", "1", "1", "",  "",
                                                              "",    "",      "",  "",  "0", "0", "0"}
                                << 0;
    // Fields past the fourteenth are dropped.
    QTest::newRow("sixteen fields") << "Q#1|S|2|3|4|C|a|b|c|d|e|0|1|1|extra|more"
                                    << QStringList{"Q#1", "S", "2", "3", "4", "C", "a",
                                                   "b",   "c", "d", "e", "0", "1", "1"}
                                    << 0;
    QTest::newRow("empty type") << "Q#1|S|1|1|1||a|||||" << QStringList{"Q#1", "S", "1", "1", "1", "",  "a",
                                                                        "",    "",  "",  "",  "0", "0", "0"}
                                << 0;
    // "x" gives CorrectAnswer 0, the out-of-range 70000 and "-" keep Weight and Difficulty at 1,
    // "z" and "q" give 0, and the final 1 is taken.
    QTest::newRow("bad numbers keep defaults")
        << "Q#1|S|x|70000|-|C|a|||||z|q|1"
        << QStringList{"Q#1", "S", "0", "1", "1", "C", "a", "", "", "", "", "0", "0", "1"} << 0;
    // An empty UniqID gets "Q#" plus the header's NextID (7), and NextID then moves on to 8.
    QTest::newRow("new ID from header")
        << "{HEADER}|T|0|0|0|0|0|0|7\r\n|Stated"
        << QStringList{"Q#7", "Stated", "0", "1", "1", "", "", "", "", "", "", "0", "0", "0"} << 8;
    // Read before any header, the question takes Q#0 from NextID 0. The header read afterwards
    // then sets NextID to 7, and the ID already handed out does not raise it.
    QTest::newRow("new ID before header")
        << "|Stated\r\n{HEADER}|T|0|0|0|0|0|0|7"
        << QStringList{"Q#0", "Stated", "0", "1", "1", "", "", "", "", "", "", "0", "0", "0"} << 7;
    // With no separator, the whole line becomes the UniqID.
    QTest::newRow("no separator")
        << "just some text"
        << QStringList{"just some text", "", "0", "1", "1", "", "", "", "", "", "", "0", "0", "0"} << 0;
}

void tst_testfile::questionLines()
{
    QFETCH(QString, text);
    QFETCH(QStringList, fields);
    QFETCH(int, nextId);
    // Two trailing empty lines are appended, and count must stay 1, so blank lines must not create
    // questions.
    const auto parsed = parse(text + QStringLiteral("\r\n\r\n"));
    QCOMPARE(parsed->count, 1);
    QCOMPARE(fieldsOf(*parsed->questions->Item(QStringLiteral("q0"))), fields);
    QCOMPARE(parsed->questions->NextID, nextId);
}

void tst_testfile::variableEntries()
{
    // "broken" has no commas and "B,x,1" has a non-numeric type, so both are dropped. "C,3" has no
    // value, and "6.9" is cut to type 6.
    const auto parsed =
        parse(QStringLiteral("{VARIABLES}|:|A,2,5|:|broken|:|B,x,1|:|C,3|:|D,6.9,a,b|:|a,1,again|:|"
                             "Bob's flag,3,True|:|Odd(name),2,0"));
    // A name keeps every character the line can carry; the trigger editor's lists offer it as it stands.
    QCOMPARE(parsed->variables.Names(), (QStringList{"C", "D", "a", "Bob's flag", "Odd(name)"}));
    QCOMPARE(parsed->variables.VariableValue("C"), std::optional<QString>(QString()));
    QCOMPARE(parsed->variables.VariableType("D"), std::optional<int>(6));
    QCOMPARE(parsed->variables.VariableValue("D"), std::optional<QString>("a,b"));
    // Lookup ignores case, so "A" finds the value stored under "a".
    QCOMPARE(parsed->variables.VariableValue("A"), std::optional<QString>("again"));
}

// A plain option text left in a list-type question must not add fields to its line.
void tst_testfile::listOptionCannotCutTheLine()
{
    Parsed test;
    QString key;
    // Option1 is not a well-formed list, so compose escapes it as one plain text. That keeps the
    // line at 14 fields even though Qtype 3 marks a list question.
    const auto q = test.questions->AddObj(key);
    q->UniqID = QStringLiteral("Q#0");
    q->Option1 = QStringLiteral("a|b\r\nc");
    q->Qtype = Question::FillInTheBlank;
    const QString written = compose(test);
    QCOMPARE(qm::splitLines(written).at(1), QStringLiteral("Q#0||0|1|1||a%64b%CRc|||||3|0|0"));
    const auto back = parse(written)->questions->Item(QStringLiteral("q0"));
    QCOMPARE(back->Qtype, Question::FillInTheBlank);
    // Read back, the list option is not decoded as a whole, so Option1 keeps its escaped form.
    QCOMPARE(back->Option1, QStringLiteral("a%64b%CRc"));

    // A well-formed list is written unchanged.
    q->Option1 = QStringLiteral("a%64b;2;True<FILL>c;;False");
    QCOMPARE(qm::splitLines(compose(test)).at(1),
             QStringLiteral("Q#0||0|1|1||a%64b;2;True<FILL>c;;False|||||3|0|0"));
}

void tst_testfile::writesAndReadsTheFile()
{
    QTemporaryDir root;
    QVERIFY(QDir(root.path()).mkdir(QStringLiteral("Tests")));
    // PathOf places the file as <root>/Tests/<id>.txt.
    const QString path = TestFile::PathOf(root.path(), QStringLiteral("T1"));
    QCOMPARE(path, root.path() + QStringLiteral("/Tests/T1.txt"));

    // A missing file reads as an empty string, not as nullopt, just as an existing empty file does
    // below.
    QCOMPARE(TestFile::ReadTestFile(path), std::optional<QString>(QString()));
    QFile empty(path);
    QVERIFY(empty.open(QIODevice::WriteOnly));
    empty.close();
    QCOMPARE(TestFile::ReadTestFile(path), std::optional<QString>(QString()));

    const QString text =
        QStringLiteral("{HEADER}|Caf\u00e9 \u20ac|0|0|0|0|0|0|0\r\nQ#0|a\nb|0|1|1||||||0|0|0\r\n");
    QVERIFY(TestFile::WriteTestFile(path, text));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The text is stored in a single-byte code page, one byte for each non-ASCII character. The
    // lone line feed inside the question is written unchanged.
    QCOMPARE(file.readAll(),
             QByteArray("{HEADER}|Caf\xe9 \x80|0|0|0|0|0|0|0\r\nQ#0|a\nb|0|1|1||||||0|0|0\r\n"));
    file.close();
    QCOMPARE(TestFile::ReadTestFile(path), std::optional<QString>(text));

    // A last line without its CR LF gets one.
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("{HEADER}\r\nQ#0|x");
    file.close();
    // ReadTestFile adds the CR LF missing after the last line.
    QCOMPARE(TestFile::ReadTestFile(path), std::optional<QString>(QStringLiteral("{HEADER}\r\nQ#0|x\r\n")));
}

void tst_testfile::failedWriteKeepsTheOldFile()
{
    QTemporaryDir root;
    // Without a Tests folder the write fails and creates nothing, not even the folder.
    QVERIFY(!TestFile::WriteTestFile(TestFile::PathOf(root.path(), QStringLiteral("T1")),
                                     QStringLiteral("{HEADER}\r\n")));
    QVERIFY(!QFile::exists(root.path() + QStringLiteral("/Tests/T1.txt")));

    // The test list file is never taken for a test file.
    QVERIFY(QDir(root.path()).mkdir(QStringLiteral("Tests")));
    // appendAnsiLine ends the line with CR LF, which the expected read result below shows.
    QVERIFY(qm::appendAnsiLine(root.path() + QStringLiteral("/Tests/Tests.txt"), QStringLiteral("T1|")));
    // "TESTS" names the test list file in another case, so PathOf returns an empty path, the write
    // fails and Tests.txt keeps its one line.
    QVERIFY(!TestFile::WriteTestFile(TestFile::PathOf(root.path(), QStringLiteral("TESTS")),
                                     QStringLiteral("{HEADER}\r\n")));
    QCOMPARE(TestFile::ReadTestFile(root.path() + QStringLiteral("/Tests/Tests.txt")),
             std::optional<QString>(QStringLiteral("T1|\r\n")));
}

void tst_testfile::refusesUnsafePaths_data()
{
    QTest::addColumn<QString>("testId");
    QTest::addColumn<bool>("usable");
    // A space is allowed. Only ".." anywhere, control characters, and the list name in any case
    // are refused.
    QTest::newRow("plain") << "Capitals 1" << true;
    QTest::newRow("parent") << "../Scores" << false;
    QTest::newRow("dots inside") << "a..b" << false;
    QTest::newRow("control") << "a\nb" << false;
    QTest::newRow("test list") << "Tests" << false;
    QTest::newRow("test list any case") << "tESTS" << false;
}

void tst_testfile::refusesUnsafePaths()
{
    QFETCH(QString, testId);
    QFETCH(bool, usable);
    QTemporaryDir root;
    const QString path = TestFile::PathOf(root.path(), testId);
    // PathOf returns an empty path for a refused id, and NamesTestFile must reach the same verdict
    // for every row.
    QCOMPARE(!path.isEmpty(), usable);
    QCOMPARE(TestCatalogueFiles::NamesTestFile(testId), usable);
    if (usable)
        QVERIFY(path.startsWith(root.path() + QStringLiteral("/Tests/")));
    else
        QVERIFY(!TestFile::WriteTestFile(path, QStringLiteral("{HEADER}\r\n")));
}

QTEST_GUILESS_MAIN(tst_testfile)
#include "tst_testfile.moc"
