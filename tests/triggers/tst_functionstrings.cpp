/*
 * Qt Test suite for the trigger function-string helpers and the trigWndFunctions catalogue.
 * Lookups map display text to function numbers, and the splitters break "Name(arg,...)" into a
 * name and top-level arguments while keeping nested calls and quoted literals whole. Catalogue
 * descriptors tie a QFrame and up to three ParamLink fields to a description template and option
 * text; TriggerEntry::Write then renders a stored entry from whatever captions and tags the links
 * hold at call time. The last slot registers a question set in the Tests singleton and removes it
 * again so the process-wide state is left as found.
 */
#include "model/Tests.h"
#include "triggers/FunctionStrings.h"
#include "triggers/TestDataClass.h"
#include "triggers/TriggerEntry.h"
#include "triggers/trigWndFunctions.h"

#include <QFrame>
#include <QTest>

using namespace TriggerFunctions;

// QTest runs each private slot as a test, and a slot ending in _data supplies the rows for the
// slot of the same name without that suffix.
class tst_functionstrings : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void functionNumbers_data();
    void functionNumbers();
    void comparisonForVariableType();
    void split_data();
    void split();
    void maskingIsLossless();
    void parenPositions();
    void firstTopLevelPiece_data();
    void firstTopLevelPiece();
    void descriptorBuildsEntries_data();
    void descriptorBuildsEntries();
    void functionStringCopiesEmptyTags();
    void placeholders_data();
    void placeholders();
    void catalogue();
    void questionStatement();
};

// GetFunctionNumber matches the exact display text, so case differences and empty text give no
// number; numbers repeat across groups, for example AND and Init both give 0.
void tst_functionstrings::functionNumbers_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("number");
    QTest::newRow("AND") << "AND" << 0;
    QTest::newRow("and is case-sensitive") << "and" << -1;
    QTest::newRow("Question Comparison") << "Question Comparison" << 6;
    QTest::newRow("Init") << "Init" << 0;
    QTest::newRow("Ellapsed") << "Time - Ellapsed Time" << 2;
    QTest::newRow("no event 8, displaying is 9") << "Event - Displaying Question" << 9;
    QTest::newRow("HTML link") << "Event - HTML Code Link Clicked" << 10;
    QTest::newRow("Set Option") << "Set Option" << 3;
    QTest::newRow("apostrophe") << "Remove Test from user's authorizations" << 7;
    QTest::newRow("If") << "If / Then / Else" << 12;
    QTest::newRow("last action") << "Jump to Question Index" << 24;
    QTest::newRow("unnumbered action") << "Save User Session" << -1;
    QTest::newRow("empty") << "" << -1;
}

void tst_functionstrings::functionNumbers()
{
    QFETCH(QString, text);
    QFETCH(int, number);
    // value_or(-1) turns the empty optional into -1 so the table can state "no number" as a plain
    // int.
    QCOMPARE(GetFunctionNumber(text).value_or(-1), number);
}

// The index is the variable type; types 0, 5 and 6 have no comparison, and for example type 1
// gives 5.
void tst_functionstrings::comparisonForVariableType()
{
    const QList<int> expected = {-1, 5, 4, 2, 3, -1, -1};
    for (int type = 0; type < expected.size(); ++type)
        QCOMPARE(ComparisonForVariableType(type).value_or(-1), expected[type]);
}

// cut chooses where the argument region ends, limit caps the number of pieces and leaves the
// remainder in the last one, and pad fills the list up to limit with empty strings.
void tst_functionstrings::split_data()
{
    QTest::addColumn<QString>("functionString");
    QTest::addColumn<int>("cut");
    QTest::addColumn<int>("limit");
    QTest::addColumn<bool>("pad");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("arguments");
    // Storing the enum as int keeps the data column on a built-in type; split() converts it back
    // with ArgumentCut(cut).
    const int last = int(ArgumentCut::LastCloseParen);
    const int drop = int(ArgumentCut::DropLastCharacter);
    // Commas inside CompInt(...) and SetVar(...) sit below the top level, so only the two outer
    // commas split.
    QTest::newRow("nested") << "If(CompInt(%x%,Equals,5),SetVar(y,1),DoNothing())" << last << 6 << false
                            << "If" << QStringList{"CompInt(%x%,Equals,5)", "SetVar(y,1)", "DoNothing()"};
    // The %70 inside the quoted literal is kept in the argument as written; it is the same tag
    // form that descriptorBuildsEntries produces from the caption 'hello, world'.
    QTest::newRow("worked example")
        << "If(CompInt(%Score%,Greater Than,10),DispMessage('Well done%70 you'),DoNothing())" << last << 6
        << false << "If"
        << QStringList{"CompInt(%Score%,Greater Than,10)", "DispMessage('Well done%70 you')", "DoNothing()"};
    // DropLastCharacter drops the final ')' to leave "B(C(1,2),3),4", whose single top-level comma
    // gives two arguments.
    QTest::newRow("deeper nesting") << "A(B(C(1,2),3),4)" << drop << 6 << false << "A"
                                    << QStringList{"B(C(1,2),3)", "4"};
    QTest::newRow("no arguments") << "DoNothing()" << last << 6 << false << "DoNothing" << QStringList{};
    QTest::newRow("event padding") << "EventQuestionChanges()" << drop << 3 << true << "EventQuestionChanges"
                                   << QStringList{"", "", ""};
    QTest::newRow("event with one argument")
        << "TimePeriodic(30)" << drop << 3 << true << "TimePeriodic" << QStringList{"30", "", ""};
    QTest::newRow("limit keeps the rest")
        << "F(1,2,3,4)" << last << 2 << false << "F" << QStringList{"1", "2,3,4"};
    QTest::newRow("escaped literal") << "EventMessageReceived('hello%70 world')" << last << 6 << false
                                     << "EventMessageReceived" << QStringList{"'hello%70 world'"};
    // Without '(' the whole text becomes the name and there are no arguments.
    QTest::newRow("no parenthesis") << "Broken" << last << 6 << false << "Broken" << QStringList{};
    // With no ')' the region runs to the end as "a,(b", and the unclosed "(b" still becomes its
    // own piece.
    QTest::newRow("no closing parenthesis")
        << "F(a,(b" << last << 6 << false << "F" << QStringList{"a", "(b"};
    // The region runs from the first '(' to the last ')', giving "a),b", which splits at its comma
    // into "a)" and "b".
    QTest::newRow("stray closing parenthesis")
        << "F(a),b)" << last << 6 << false << "F" << QStringList{"a)", "b"};
}

void tst_functionstrings::split()
{
    QFETCH(QString, functionString);
    QFETCH(int, cut);
    QFETCH(int, limit);
    QFETCH(bool, pad);
    const FunctionCall call = SplitFunctionString(functionString, ArgumentCut(cut), limit, pad);
    QFETCH(QString, name);
    QFETCH(QStringList, arguments);
    QCOMPARE(call.name, name);
    QCOMPARE(call.arguments, arguments);
}

// ProtectNestedArguments rewrites commas that sit inside parentheses so a plain SplitLimit at ','
// cuts only at top level, and RestoreNestedArguments puts them back in each piece.
void tst_functionstrings::maskingIsLossless()
{
    // Unescaped argument forms such as a trigger caption may hold "|" and ":".
    QString text = QStringLiteral("RunTrig(Phase 1: start|x;y,z),Other(a,b)");
    ProtectNestedArguments(text);
    // The comma between y and z is inside RunTrig(...), so after masking it must no longer appear
    // as a comma.
    QVERIFY(!text.contains(QLatin1Char(',') + QStringLiteral("z")));
    QStringList parts = SplitLimit(text, QLatin1Char(','), 6);
    RestoreNestedArguments(parts);
    QCOMPARE(parts, (QStringList{"RunTrig(Phase 1: start|x;y,z)", "Other(a,b)"}));
    // Text without parentheses has nothing to mask and must come back unchanged, commas included.
    QString plain = QStringLiteral("no parentheses, here; at all");
    ProtectNestedArguments(plain);
    QCOMPARE(plain, QStringLiteral("no parentheses, here; at all"));
}

// Positions are 1-based: in "a(b)c)" the first ')' is the fourth character and the second is the
// sixth, and asking for a third gives no value.
void tst_functionstrings::parenPositions()
{
    QCOMPARE(NthCloseParenPos(QStringLiteral("a(b)c)"), 1).value_or(-1), 4);
    QCOMPARE(NthCloseParenPos(QStringLiteral("a(b)c)"), 2).value_or(-1), 6);
    QVERIFY(!NthCloseParenPos(QStringLiteral("a(b)c)"), 3));
    QCOMPARE(LastCloseParenPos(QStringLiteral("a(b)c)")).value_or(-1), 6);
    QVERIFY(!LastCloseParenPos(QStringLiteral("abc")));
    // A null string splits into an empty list, not a list holding one empty string.
    QCOMPARE(SplitLimit(QString(), QLatin1Char(','), 3), QStringList{});
}

// FirstTopLevelPiece cuts at the first comma outside parentheses; with no such comma it returns
// the whole text, so an empty input gives an empty piece.
void tst_functionstrings::firstTopLevelPiece_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("piece");
    QTest::newRow("stored string is whole") << "If(A(1,2),B(),C())"
                                            << "If(A(1,2),B(),C())";
    QTest::newRow("call text") << "SetVar(x,1),Action,Other"
                               << "SetVar(x,1)";
    QTest::newRow("placeholder") << "Action"
                                 << "Action";
    QTest::newRow("empty") << ""
                           << "";
}

void tst_functionstrings::firstTopLevelPiece()
{
    QFETCH(QString, text);
    QFETCH(QString, piece);
    QCOMPARE(FirstTopLevelPiece(text), piece);
}

// An entry is three ';'-separated fields: the template with %1.. replaced by captions and then
// escaped, the function number found from the option text (empty when the option has none), and
// the call built from the tags.
void tst_functionstrings::descriptorBuildsEntries_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("templateText");
    QTest::addColumn<QString>("option");
    QTest::addColumn<QStringList>("captions");
    QTest::addColumn<QStringList>("tags");
    QTest::addColumn<QString>("entry");
    QTest::newRow("Init") << "Init"
                          << "Init"
                          << "Init" << QStringList{} << QStringList{} << "Init;0;Init()";
    // "Time - Periodic Event" gives 1, and the caption "30" fills both the description and the
    // call.
    QTest::newRow("periodic") << "TimePeriodic"
                              << "Time - Every %1 Seconds of time"
                              << "Time - Periodic Event" << QStringList{"30"} << QStringList{"30"}
                              << "Time - Every 30 Seconds of time;1;TimePeriodic(30)";
    QTest::newRow("string literal") << "EventMessageReceived"
                                    << "Event - Message Received Contains %1"
                                    << "Event - Message Received" << QStringList{"'hello, world'"}
                                    << QStringList{"'hello%70 world'"}
                                    << "Event - Message Received Contains %67hello%70 world%67;7;"
                                       "EventMessageReceived('hello%70 world')";
    // The description shows the caption (the statement) while the call carries the tag Q#3, and
    // the quotes in the template are escaped too.
    QTest::newRow("question by statement")
        << "EventQuestionSeek"
        << "Event - Displaying Question '%1'"
        << "Event - Displaying Question" << QStringList{"Which planet?"} << QStringList{"Q#3"}
        << "Event - Displaying Question %67Which planet?%67;9;"
           "EventQuestionSeek(Q#3)";
    QTest::newRow("do nothing") << "DoNothing"
                                << "[Do Nothing]"
                                << "[Do Nothing]" << QStringList{} << QStringList{}
                                << "%62Do Nothing%63;0;DoNothing()";
    // The option has no number, so the middle field is empty; %2 has no link, so it stays in the
    // text and its '%' is escaped as %25 like any other.
    QTest::newRow("unnumbered, line break, missing link")
        << "SaveSession"
        << "Save %1 and %2"
        << "Save User Session" << QStringList{"a\r\nb"} << QStringList{"x"}
        << "Save a%25CRb and %252;;SaveSession(x)";
    // Substitution runs in order, so caption 1 inserts "%2", which the second pass then replaces
    // with "two", giving "two/two".
    QTest::newRow("later substitution sees earlier caption")
        << "F"
        << "%1/%2"
        << "F" << QStringList{"%2", "two"} << QStringList{"a", "b"} << "two/two;;F(a,b)";
    QTest::newRow("worked example action")
        << "If"
        << "If %1 THEN %2 ELSE %3"
        << "If / Then / Else"
        << QStringList{"CompInt(%Score%,Greater Than,10)", "DispMessage('Well done, you')", "DoNothing()"}
        << QStringList{"CompInt(%Score%,Greater Than,10)", "DispMessage('Well done%70 you')", "DoNothing()"}
        << "If CompInt%61%25Score%25%70Greater Than%7010%60 THEN DispMessage%61%67Well done%70 you%67%60 "
           "ELSE "
           "DoNothing%61%60;12;If(CompInt(%Score%,Greater Than,10),DispMessage('Well done%70 "
           "you'),DoNothing())";
}

void tst_functionstrings::descriptorBuildsEntries()
{
    QFETCH(QString, name);
    QFETCH(QString, templateText);
    QFETCH(QString, option);
    QFETCH(QStringList, captions);
    QFETCH(QStringList, tags);
    QFETCH(QString, entry);
    // The frame and links are declared before the catalogue, so they are destroyed after it and
    // stay valid while it holds their addresses.
    QFrame frame;
    ParamLink links[3];
    trigWndFunctions catalogue;
    // Only as many links as the row has captions are passed, and the rest are nullptr, which sets
    // the field count.
    catalogue.Add(name, &frame, captions.size() > 0 ? &links[0] : nullptr,
                  captions.size() > 1 ? &links[1] : nullptr, captions.size() > 2 ? &links[2] : nullptr,
                  templateText, option);
    // Captions and tags are set after Add, so Write must read the links when it runs, not copy
    // them at registration.
    for (int k = 0; k < captions.size(); ++k) {
        links[k].setCaption(captions[k]);
        links[k].setTag(tags[k]);
    }
    QCOMPARE(TriggerEntry::Write(catalogue, option).value_or(QStringLiteral("none")), entry);
    // Write finds the descriptor by option text, and an unregistered option gives no entry.
    QVERIFY(!TriggerEntry::Write(catalogue, QStringLiteral("Unknown")));
}

void tst_functionstrings::functionStringCopiesEmptyTags()
{
    QFrame frame;
    ParamLink dialog(QStringLiteral("Dialog"));
    ParamLink empty;
    trigWndFunctions catalogue;
    trigWndFunction* function = catalogue.Add(QStringLiteral("Show"), &frame, &dialog, &empty, nullptr,
                                              QStringLiteral("[%1|%2]"), QStringLiteral("Show it"));
    QCOMPARE(function->NumberOfFields(), 2);
    // An empty tag is still written as an argument, which leaves the trailing comma.
    QCOMPARE(function->FunctionString(), QStringLiteral("Show(Dialog,)"));
    QCOMPARE(dialog.Tag(), QStringLiteral("Dialog"));
    QCOMPARE(function->FunctionDescriptionText(), QStringLiteral("[Dialog|]"));
    QCOMPARE(function->FunctionDescriptionText2(), QStringLiteral("[Dialog|]"));
    // The descriptor reports the catalogue that created it as its parent.
    QCOMPARE(function->tParent(), &catalogue);
}

// Generic type words count as unfilled, and the match is case-sensitive ("integer" fills);
// numbers, other names and an empty caption all count as filled.
void tst_functionstrings::placeholders_data()
{
    QTest::addColumn<QString>("caption");
    QTest::addColumn<bool>("enough");
    for (const char* word :
         {"String", "Integer", "Value", "Variable", "Button", "Trigger", "Condition", "Action"})
        QTest::newRow(word) << word << false;
    for (const char* word : {"Question", "Dialog", "Boolean", "integer", "30", ""})
        QTest::newRow(word[0] ? word : "empty") << word << true;
}

void tst_functionstrings::placeholders()
{
    QFETCH(QString, caption);
    QFETCH(bool, enough);
    QFrame frame;
    ParamLink first(QStringLiteral("5"));
    ParamLink second(caption);
    // absent is never passed to Add, so its "Integer" caption must not affect the result.
    ParamLink absent(QStringLiteral("Integer"));
    trigWndFunctions catalogue;
    trigWndFunction* function =
        catalogue.Add(QStringLiteral("F"), &frame, &first, &second, nullptr, QString(), QStringLiteral("F"));
    QCOMPARE(function->HasEnoughParameters(), enough);
}

void tst_functionstrings::catalogue()
{
    QFrame shared;
    QFrame other;
    ParamLink link(QStringLiteral("30"));
    link.setTag(QStringLiteral("30"));
    ParamLink noDefault(QStringLiteral("kept"));
    trigWndFunctions catalogue;
    // The eighth argument is the second option description, read back through FunctionOptionDesc2.
    catalogue.Add(QStringLiteral("Alpha"), &shared, &link, &noDefault, nullptr, QString(),
                  QStringLiteral("Beta"), QStringLiteral("explained"));
    catalogue.Add(QStringLiteral("Beta"), &other, nullptr, nullptr, nullptr, QString(),
                  QStringLiteral("Alpha"));
    catalogue.Add(QStringLiteral("Gamma"), &shared, nullptr, nullptr, nullptr, QString(),
                  QStringLiteral("Gamma"));
    QCOMPARE(catalogue.Count(), 3);
    QString key = QStringLiteral("stale");
    // FunctionExists matches the name case-sensitively, writes the option text into key on a hit
    // and clears key on a miss.
    QVERIFY(catalogue.FunctionExists(QStringLiteral("Alpha"), key));
    QCOMPARE(key, QStringLiteral("Beta"));
    QVERIFY(!catalogue.FunctionExists(QStringLiteral("alpha"), key));
    QCOMPARE(key, QString());
    QCOMPARE(catalogue.Item(1)->FunctionOptionDesc2(), QStringLiteral("explained"));
    // Item(int) is 1-based in registration order, so Gamma, added third, is Item(3).
    QCOMPARE(catalogue.Item(QStringLiteral("Gamma")), catalogue.Item(3));
    // A taken name gives back the descriptor registered under it.
    trigWndFunction* again = catalogue.Add(QStringLiteral("Gamma"), &other, &link, nullptr, nullptr,
                                           QString(), QStringLiteral("Other"));
    // Adding a taken name returns the existing descriptor with its old option text and leaves the
    // count at 3.
    QCOMPARE(again, catalogue.Item(3));
    QCOMPARE(again->FunctionOptionDesc(), QStringLiteral("Gamma"));
    QCOMPARE(catalogue.Count(), 3);

    trigWndFunction* alpha = catalogue.Item(QStringLiteral("Alpha"));
    // ResetFieldsToDefault copies each non-empty default into the caption and tag; the empty
    // default for the second field leaves "kept" alone.
    alpha->SetFieldDefaults(QStringLiteral("Integer"), QString(), QString());
    alpha->ResetFieldsToDefault();
    QCOMPARE(link.Caption(), QStringLiteral("Integer"));
    QCOMPARE(link.Tag(), QStringLiteral("Integer"));
    QCOMPARE(noDefault.Caption(), QStringLiteral("kept"));
    // After the reset the first field holds the placeholder "Integer" again, so the parameters are
    // no longer enough.
    QVERIFY(!alpha->HasEnoughParameters());

    shared.show();
    other.show();
    // HideAllFrames hides every registered frame, including one shared by two descriptors.
    catalogue.HideAllFrames();
    QVERIFY(shared.isHidden());
    QVERIFY(other.isHidden());
    catalogue.Remove(QStringLiteral("Beta"));
    QCOMPARE(catalogue.Count(), 2);
    QVERIFY(!catalogue.Item(QStringLiteral("Beta")));
}

// GetQuestionStatement finds the question in the named set both by its UniqID and by the string
// "1", and gives no value for an unknown id or an unknown set.
void tst_functionstrings::questionStatement()
{
    auto set = Tests::Instance().Add(QStringLiteral("Planets"));
    QVERIFY(set);
    set->Add(QStringLiteral("Which planet?"), {}, {}, {}, {}, {}, 1, 0);
    const QString id = set->Item(1)->UniqID;
    QCOMPARE(TestDataClass::GetQuestionStatement(QStringLiteral("Planets"), id).value_or("none"),
             QStringLiteral("Which planet?"));
    QCOMPARE(
        TestDataClass::GetQuestionStatement(QStringLiteral("Planets"), QStringLiteral("1")).value_or("none"),
        QStringLiteral("Which planet?"));
    QVERIFY(!TestDataClass::GetQuestionStatement(QStringLiteral("Planets"), QStringLiteral("Q#999")));
    QVERIFY(!TestDataClass::GetQuestionStatement(QStringLiteral("Closed"), id));
    // The set lives in a process-wide singleton, so it is removed here to leave that state as it
    // was.
    Tests::Instance().Remove(QStringLiteral("Planets"));
}

QTEST_MAIN(tst_functionstrings)
#include "tst_functionstrings.moc"
