/*
 * Qt Test cases for the Questions set. They cover ID generation; keyed adds through AddObj, Add,
 * ByID and ByQuestion; lookups by position, key, UniqID or running number; session variables;
 * stepping by offset; and scoring. Most cases start from three questions added with ByID. The
 * scoring cases check both the Scores totals and the Number counters, and then the percent and
 * grade rules on hand-filled Scores values.
 */
#include "model/Questions.h"

#include <QTest>

namespace {

// ByID adds each unknown ID and keys it by the count before adding, so the three questions get
// keys "0" to "2" and running numbers 1 to 3.
std::shared_ptr<Questions> setOfThree()
{
    auto set = std::make_shared<Questions>();
    for (const char* id : {"Q#0", "Q#1", "Q#2"})
        set->ByID(id);
    return set;
}

QStringList keysOf(const qm::KeyedCollection<QString>& collection)
{
    QStringList keys;
    for (const auto& entry : collection)
        keys << entry.key;
    return keys;
}

} // namespace

class tst_questionsets : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void uniqueIds();
    void addObjKeys();
    void itemFallsBackToFields();
    void byIdAndByQuestionAdd();
    void newKeySkipsTakenCount();
    void findByStatementNeverAdds();
    void sessionVariables();
    void runningNumberPassesSixteenBits();
    void getIDByOffset_data();
    void getIDByOffset();
    void scoreTest();
    void scores_data();
    void scores();
};

void tst_questionsets::uniqueIds()
{
    Questions set;
    // Each ID is Q# followed by NextID, which then advances, and clearing the questions does not
    // reset it.
    QCOMPARE(set.GenerateUniqID(), QString("Q#0"));
    QCOMPARE(set.GenerateUniqID(), QString("Q#1"));
    QCOMPARE(set.NextID, 2);
    set.ClearQuestions();
    QCOMPARE(set.NextID, 2);
    // A test file holds NextID in 16 bits: past Q#32766 there is no ID left to give out.
    set.NextID = 32766;
    QCOMPARE(set.GenerateUniqID(), QString("Q#32766"));
    QCOMPARE(set.NextID, 32767);
    // At 32767 the result is empty and NextID does not move.
    QCOMPARE(set.GenerateUniqID(), QString());
    QCOMPARE(set.NextID, 32767);
}

void tst_questionsets::addObjKeys()
{
    auto set = std::make_shared<Questions>();
    QString key = "q5";
    const auto first = set->AddObj(key);
    QVERIFY(first);
    // numb is a running number starting at 1. The key keeps its case, but lookups by key ignore
    // it.
    QCOMPARE(first->numb, 1);
    QCOMPARE(first->Key, QString("q5"));
    QCOMPARE(set->Item(QStringLiteral("Q5")), first);
    // Parent is a weak reference, so the set is held in a shared_ptr for lock() to return it.
    QCOMPARE(first->Parent.lock(), set);

    QString empty;
    // An empty key is filled in through the reference, here with 2.
    const auto second = set->AddObj(empty);
    QCOMPARE(empty, QString("2"));
    QCOMPARE(second->Key, QString("2"));

    QString taken = "Q5";
    QVERIFY(!set->AddObj(taken));
    QCOMPARE(set->Count(), 2);
    // The failed add still used up a running number.
    QString next;
    QCOMPARE(set->AddObj(next)->numb, 4);

    const auto added = set->Add("Capital?", "Paris", "Rome", "", "", "", 1, 0, "q9");
    QCOMPARE(added->Statement, QString("Capital?"));
    QCOMPARE(added->Option2, QString("Rome"));
    QCOMPARE(added->CorrectAnswer, qint16(1));
    // The q9 key still blocks Q9 below, but Add leaves the question's Key field empty.
    QVERIFY(added->Key.isEmpty());
    QVERIFY(!set->Add("Again", "", "", "", "", "", 0, 0, "Q9"));
    QVERIFY(set->Add("Loose", "", "", "", "", "", 0, 0));
    QCOMPARE(set->Count(), 5);
}

void tst_questionsets::itemFallsBackToFields()
{
    auto set = setOfThree();
    const auto third = set->Item(3);
    // Remove(2) takes out Q#1, which is both second in place and running number 2.
    QVERIFY(set->Remove(2));
    QCOMPARE(set->Count(), 2);
    QCOMPARE(set->Item(QStringLiteral("Q#2")), third);
    QCOMPARE(set->Item(2), third);
    // No third position any more: the running number finds it.
    QCOMPARE(set->Item(3), third);
    // UniqID lookups are case-sensitive, and 7 matches neither a position nor a running number.
    QVERIFY(!set->Item(QStringLiteral("q#2")));
    QVERIFY(!set->Item(7));
    QVERIFY(!set->Remove(7));
    QVERIFY(!set->Remove(QStringLiteral("missing")));
}

void tst_questionsets::byIdAndByQuestionAdd()
{
    auto set = setOfThree();
    const auto added = set->ByID("Q#9");
    QCOMPARE(set->Count(), 4);
    QCOMPARE(added->UniqID, QString("Q#9"));
    // The absent ID is added under key 3, the count before adding, and a repeat call returns the
    // same question without adding.
    QCOMPARE(set->Item(QStringLiteral("3")), added);
    QCOMPARE(set->ByID("Q#9"), added);
    QCOMPARE(set->Count(), 4);

    const auto asked = set->ByQuestion("Why?");
    QCOMPARE(set->Count(), 5);
    QCOMPARE(asked->Statement, QString("Why?"));
    // ByQuestion adds by statement with no UniqID, and a repeat finds the same question.
    QVERIFY(asked->UniqID.isEmpty());
    QCOMPARE(set->ByQuestion("Why?"), asked);
    QCOMPARE(set->Count(), 5);
}

void tst_questionsets::newKeySkipsTakenCount()
{
    auto set = setOfThree();
    QVERIFY(set->Remove(QStringLiteral("0")));
    // Two questions remain, keyed "1" and "2": the count's key is taken.
    const auto added = set->ByID("Q#7");
    QVERIFY(added);
    // When the count's key is already taken, the key moves on: 3 here, then 4 for the next add.
    QCOMPARE(added->Key, QString("3"));
    QCOMPARE(set->Count(), 3);
    const auto asked = set->ByQuestion("New?");
    QVERIFY(asked);
    QCOMPARE(asked->Key, QString("4"));
    QCOMPARE(set->Count(), 4);
}

void tst_questionsets::findByStatementNeverAdds()
{
    auto set = setOfThree();
    set->Item(1)->Statement = "Same";
    set->Item(3)->Statement = "Same";
    // With two equal statements the later question is returned. Matching is case-sensitive, and a
    // miss adds nothing.
    QCOMPARE(set->FindByStatement("Same"), set->Item(3));
    QVERIFY(!set->FindByStatement("same"));
    QVERIFY(!set->FindByStatement("Other"));
    QCOMPARE(set->Count(), 3);
}

void tst_questionsets::sessionVariables()
{
    Questions set;
    set.SetVariable("score", "1");
    set.SetVariable("Level", "2");
    set.SetVariable("SCORE", "3");
    // Variable names ignore case, so SCORE overwrites score and the key keeps the latest spelling.
    QCOMPARE(keysOf(set.VarKeys()), QStringList({"Level", "SCORE"}));
    QCOMPARE(*set.VarKeys().find("score"), QString("SCORE"));
    QCOMPARE(set.VariableValue("Score"), QString("3"));
    QCOMPARE(set.Variables().count(), 2);

    set.ByID("Q#0");
    set.ClearQuestions();
    QCOMPARE(set.Count(), 0);
    // ClearQuestions leaves the variables alone. Only ClearVariables empties them, after which a
    // lookup gives an empty value.
    QCOMPARE(set.VarKeys().count(), 2);
    set.ClearVariables();
    QCOMPARE(set.VarKeys().count(), 0);
    QVERIFY(set.VariableValue("Level").isEmpty());
}

void tst_questionsets::runningNumberPassesSixteenBits()
{
    // A session set is emptied per test but keeps counting for the whole run.
    Questions set;
    Questions::QuestionPtr last;
    for (int test = 0; test < 340; ++test) {
        for (int question = 0; question < 100; ++question)
            last = set.ByID(QStringLiteral("Q#%1").arg(question));
        set.ClearQuestions();
    }
    // 340 tests of 100 questions give running number 34000, so this number carries on past 32767
    // where NextID stops.
    QCOMPARE(last->numb, 34000);
    QCOMPARE(set.ByID("Q#0")->numb, 34001);
}

void tst_questionsets::getIDByOffset_data()
{
    QTest::addColumn<QString>("current");
    QTest::addColumn<int>("offset");
    QTest::addColumn<QString>("expected");
    // Offsets move through positions from the current UniqID. Stepping outside the set, an unknown
    // ID or a miscased ID returns the ID that was given.
    QTest::newRow("next") << "Q#0" << 1 << "Q#1";
    QTest::newRow("previous") << "Q#2" << -1 << "Q#1";
    QTest::newRow("two on") << "Q#0" << 2 << "Q#2";
    QTest::newRow("past the last") << "Q#2" << 1 << "Q#2";
    QTest::newRow("before the first") << "Q#0" << -1 << "Q#0";
    QTest::newRow("unknown ID") << "Q#9" << 1 << "Q#9";
    QTest::newRow("IDs are exact") << "q#0" << 1 << "q#0";
}

void tst_questionsets::getIDByOffset()
{
    QFETCH(QString, current);
    QFETCH(int, offset);
    QFETCH(QString, expected);
    auto set = setOfThree();
    QCOMPARE(set->GetIDByOffset(current, offset), expected);
    if (offset == 1)
        QCOMPARE(set->NextQuestionUniqID(current), expected);
    if (offset == -1)
        QCOMPARE(set->PrevQuestionUniqID(current), expected);
}

void tst_questionsets::scoreTest()
{
    Questions set;
    QString key;
    // key is reset each time because AddObj writes the generated key back into it, and reusing it
    // would pass that key in again.
    const auto survey = set.AddObj(key = {});
    survey->SurveyQuestion = 1;
    survey->CurrentAnswer = 2;
    const auto right = set.AddObj(key = {});
    right->CorrectAnswer = 1;
    right->CurrentAnswer = 1;
    QVERIFY(right->SetWeight(2));
    const auto wrong = set.AddObj(key = {});
    wrong->CorrectAnswer = 1;
    wrong->CurrentAnswer = 2;
    QVERIFY(wrong->SetWeight(3));
    set.AddObj(key = {})->CorrectAnswer = 1;

    const Scores scores = set.ScoreTest();
    // Scores count only answered, non-survey questions: the right one (weight 2) and the wrong one
    // (weight 3) give 2 questions and 5.0. WrongAnswers also counts the unanswered question.
    QCOMPARE(scores.TotalQuestions, 2);
    QCOMPARE(scores.WeightTotal, 5.0);
    QCOMPARE(scores.CorrectAnswers, 1);
    QCOMPARE(scores.WeightCorrect, 2.0);
    QCOMPARE(scores.WrongAnswers, 2);
    // The Number counters differ from Scores: the survey counts as answered and correct, and the
    // unanswered question counts as incorrect.
    QCOMPARE(set.NumberAnswered(), 3);
    QCOMPARE(set.NumberCorrect(), 2);
    QCOMPARE(set.NumberIncorrect(), 2);

    const Scores empty = Questions().ScoreTest();
    QCOMPARE(empty.Percentage(), 0);
    QCOMPARE(empty.Grade(), QString("F"));
}

void tst_questionsets::scores_data()
{
    QTest::addColumn<double>("weightCorrect");
    QTest::addColumn<double>("weightTotal");
    QTest::addColumn<int>("correct");
    QTest::addColumn<int>("answered");
    QTest::addColumn<int>("weightPercent");
    QTest::addColumn<int>("percentage");
    QTest::addColumn<QString>("grade");
    // WeightPercent floors 100*WeightCorrect/WeightTotal (899/1000 gives 89), and Percentage
    // floors 100*CorrectAnswers/TotalQuestions (2/3 gives 66); each is 0 when its divisor is 0.
    // The grade follows WeightPercent: 100 gives A+, 110 only A, 90 A, 89 B, 70 C, 60 D and 59 F.
    QTest::newRow("nine of ten") << 9.0 << 10.0 << 9 << 10 << 90 << 90 << "A";
    QTest::newRow("all") << 10.0 << 10.0 << 3 << 3 << 100 << 100 << "A+";
    QTest::newRow("just under eighty nine point nine") << 899.0 << 1000.0 << 1 << 1 << 89 << 100 << "B";
    QTest::newRow("seventy") << 7.0 << 10.0 << 0 << 1 << 70 << 0 << "C";
    QTest::newRow("sixty") << 6.0 << 10.0 << 0 << 1 << 60 << 0 << "D";
    QTest::newRow("fifty nine") << 59.0 << 100.0 << 0 << 1 << 59 << 0 << "F";
    QTest::newRow("above all") << 11.0 << 10.0 << 0 << 1 << 110 << 0 << "A";
    QTest::newRow("two of three floors") << 2.0 << 3.0 << 2 << 3 << 66 << 66 << "D";
    QTest::newRow("nothing weighed") << 4.0 << 0.0 << 2 << 0 << 0 << 0 << "F";
    QTest::newRow("all zero") << 0.0 << 0.0 << 0 << 0 << 0 << 0 << "F";
}

void tst_questionsets::scores()
{
    QFETCH(double, weightCorrect);
    QFETCH(double, weightTotal);
    QFETCH(int, correct);
    QFETCH(int, answered);
    QFETCH(int, weightPercent);
    QFETCH(int, percentage);
    QFETCH(QString, grade);
    Scores scores;
    scores.WeightCorrect = weightCorrect;
    scores.WeightTotal = weightTotal;
    scores.CorrectAnswers = correct;
    scores.TotalQuestions = answered;
    QCOMPARE(scores.WeightPercent(), weightPercent);
    QCOMPARE(scores.Percentage(), percentage);
    QCOMPARE(scores.Grade(), grade);
}

QTEST_GUILESS_MAIN(tst_questionsets)
#include "tst_questionsets.moc"
