/*
 * Qt Test cases for Question's defaults, scoring, weight parsing, option slots and shuffling. Each
 * scoring row sets the type code, the survey flag, the answer list in Option1, the chosen and
 * correct option numbers and the typed text, then checks IsCorrect and CorrectWeight against a
 * weight of 5. Fill-in and checkbox types score from Option1's entries, each "text;weight;flag",
 * separated by <FILL>. The other type codes compare option numbers.
 */
#include "model/Question.h"

#include <QTest>

class tst_questions : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void newQuestionDefaults();
    void isCorrect_data();
    void isCorrect();
    void fillInWrongAnswerKeepsEarnedWeight();
    void weightConversion_data();
    void weightConversion();
    void options();
    void randomizeKeepsCorrectOption();
};

void tst_questions::newQuestionDefaults()
{
    Question question;
    QCOMPARE(question.Weight(), qint16(1));
    QCOMPARE(question.Difficulty(), qint16(1));
    QCOMPARE(question.Qtype, 0);
    QVERIFY(!question.Skipped);
    QCOMPARE(question.CorrectAnswer, qint16(0));
    QCOMPARE(question.CurrentAnswer, qint16(0));
    // Both answer numbers default to 0, so an untouched choice question counts as right and earns
    // its weight of 1.
    QVERIFY(question.IsCorrect());
    QCOMPARE(question.CorrectWeight(), 1.0);
}

void tst_questions::isCorrect_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("survey");
    QTest::addColumn<QString>("answerList");
    QTest::addColumn<int>("correctAnswer");
    QTest::addColumn<int>("currentAnswer");
    QTest::addColumn<QString>("answerText");
    QTest::addColumn<bool>("correct");
    QTest::addColumn<double>("earned");

    // A checkbox entry scores when its presence in the state text agrees with its flag. For "a c",
    // A (2) and C (1) are present and flagged True, and B (3) is absent and flagged False, so the
    // total is 6. One agreeing entry is enough to make the answer correct.
    const QString checkboxes = "A;2;True<FILL>B;3;False<FILL>C;1;True";
    // Multiple choice, HTML and unknown codes compare option numbers; the question weighs 5.
    QTest::newRow("choice right") << 0 << false << "" << 3 << 3 << "" << true << 5.0;
    QTest::newRow("choice wrong") << 0 << false << "" << 3 << 2 << "" << false << 0.0;
    QTest::newRow("choice unanswered") << 0 << false << "" << 3 << 0 << "" << false << 0.0;
    QTest::newRow("html like choice") << 8 << false << "" << 2 << 2 << "" << true << 5.0;
    QTest::newRow("unknown code like choice") << 7 << false << "" << 1 << 2 << "" << false << 0.0;
    QTest::newRow("survey always right") << 0 << true << "" << 3 << 1 << "" << true << 5.0;
    // A survey is always right, but this checkbox row earns 0 and not the question weight of 5.
    QTest::newRow("survey checkboxes") << 4 << true << checkboxes << 0 << 0 << "B" << true << 0.0;
    // Fill-in matching ignores case, and when several entries match, the last one's weight counts:
    // 1, not 2.
    QTest::newRow("fill-in last match counts")
        << 3 << false << "paris;2;True<FILL>PARIS;1;True" << 0 << 0 << "Paris" << true << 1.0;
    // Entries go through DecodeText, so %70 and %61 become a comma and an opening parenthesis.
    QTest::newRow("fill-in decodes entry")
        << 3 << false << "a%70b%61;3;True" << 0 << 0 << "A,B(" << true << 3.0;
    QTest::newRow("fill-in no trimming")
        << 3 << false << "Paris;2;True" << 0 << 0 << " Paris" << false << 0.0;
    // Fill-in weights are floored, so -1.5 becomes -2 and not -1.
    QTest::newRow("fill-in floors weight") << 3 << false << "x;2.5;True" << 0 << 0 << "x" << true << 2.0;
    QTest::newRow("fill-in floors negative") << 3 << false << "x;-1.5;True" << 0 << 0 << "x" << true << -2.0;
    QTest::newRow("fill-in empty list") << 3 << false << "" << 0 << 0 << "" << false << 0.0;
    QTest::newRow("checkboxes one in state") << 4 << false << checkboxes << 0 << 0 << "A B" << true << 2.0;
    QTest::newRow("checkboxes all in state") << 4 << false << checkboxes << 0 << 0 << "a c" << true << 6.0;
    QTest::newRow("checkboxes none in state") << 4 << false << checkboxes << 0 << 0 << "B" << false << 0.0;
    QTest::newRow("checkboxes substring counts")
        << 4 << false << "Cat;1;True<FILL>Category;4;False" << 0 << 0 << "Category" << true << 1.0;
    QTest::newRow("checkboxes empty list") << 4 << false << "" << 0 << 0 << "A" << false << 0.0;
    // The non-numeric weight on A earns 0 but still makes the answer correct. Neither junk nor the
    // two-field B entry adds any weight.
    QTest::newRow("short and bad entries")
        << 4 << false << "A;x;True<FILL>junk<FILL>B;2" << 0 << 0 << "A" << true << 0.0;
}

void tst_questions::isCorrect()
{
    QFETCH(int, type);
    QFETCH(bool, survey);
    QFETCH(QString, answerList);
    QFETCH(int, correctAnswer);
    QFETCH(int, currentAnswer);
    QFETCH(QString, answerText);
    QFETCH(bool, correct);
    QFETCH(double, earned);
    Question question;
    question.Qtype = type;
    question.SurveyQuestion = survey ? 1 : 0;
    question.Option1 = answerList;
    question.CorrectAnswer = qint16(correctAnswer);
    question.CurrentAnswer = qint16(currentAnswer);
    question.CurrentAnswer2 = answerText;
    QVERIFY(question.SetWeight(5));
    QCOMPARE(question.IsCorrect(), correct);
    QCOMPARE(question.CorrectWeight(), earned);
}

void tst_questions::fillInWrongAnswerKeepsEarnedWeight()
{
    // A wrong fill-in answer earns nothing, and a survey flag set later finds the weight the
    // last scored evaluation left.
    Question question;
    question.Qtype = Question::FillInTheBlank;
    question.Option1 = "yes;4;True";
    question.CurrentAnswer2 = "yes";
    QCOMPARE(question.CorrectWeight(), 4.0);
    question.CurrentAnswer2 = "no";
    QCOMPARE(question.CorrectWeight(), 0.0);
    question.SurveyQuestion = 1;
    QCOMPARE(question.CorrectWeight(), 4.0);
}

void tst_questions::weightConversion_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<int>("stored");
    // Text weights round half to even and accept exponents, and the rounded value must fit in a
    // signed 16-bit number, so 32767.6 becomes 32768 and is refused. A refused text returns false
    // and leaves the earlier 7 in place, for weight and for difficulty alike.
    QTest::newRow("half rounds down to even") << "2.5" << true << 2;
    QTest::newRow("half rounds up to even") << "3.5" << true << 4;
    QTest::newRow("negative half") << "-2.5" << true << -2;
    QTest::newRow("exponent") << "1e3" << true << 1000;
    QTest::newRow("largest") << "32767" << true << 32767;
    QTest::newRow("smallest") << "-32768" << true << -32768;
    QTest::newRow("rounds past the range") << "32767.6" << false << 7;
    QTest::newRow("too small") << "-40000" << false << 7;
    QTest::newRow("not a number") << "abc" << false << 7;
    QTest::newRow("empty") << "" << false << 7;
}

void tst_questions::weightConversion()
{
    QFETCH(QString, text);
    QFETCH(bool, accepted);
    QFETCH(int, stored);
    Question question;
    QVERIFY(question.SetWeight(7.0));
    QVERIFY(question.SetDifficulty(7.0));
    QCOMPARE(question.SetWeight(text), accepted);
    QCOMPARE(question.SetDifficulty(text), accepted);
    QCOMPARE(int(question.Weight()), stored);
    QCOMPARE(int(question.Difficulty()), stored);
}

void tst_questions::options()
{
    Question question;
    question.Option1 = "Red";
    question.Option3 = "Blue";
    // Only filled slots count, so Option1 and Option3 give 2.
    QCOMPARE(question.NoOfOptions(), qint16(2));
    question.SetOption(2, "Green");
    // Number 6 lies outside the slots and changes nothing, and number 0 reads back as empty.
    question.SetOption(6, "Ignored");
    QCOMPARE(question.OptionByNumber(2), QString("Green"));
    QCOMPARE(question.OptionByNumber(0), QString());
    question.CorrectAnswer = 3;
    QCOMPARE(question.CorrectOption(), QString("Blue"));

    question.SelectOption("Green");
    QCOMPARE(question.CurrentAnswer, qint16(2));
    QCOMPARE(question.CurrentOption(), QString("Green"));
    // SelectOption matches option text case-sensitively, and no match sets the answer number to 0.
    question.SelectOption("green");
    QCOMPARE(question.CurrentAnswer, qint16(0));
    QVERIFY(question.CurrentAnswer2.isEmpty());

    question.Qtype = Question::FillInTheBlank;
    // For fill-in, the typed text itself becomes the current option.
    question.SelectOption("typed");
    QCOMPARE(question.CurrentOption(), QString("typed"));
}

void tst_questions::randomizeKeepsCorrectOption()
{
    Question question;
    question.Option1 = "a";
    question.Option2 = "b";
    question.Option3 = "c";
    question.Option4 = "d";
    question.CorrectAnswer = 3;
    // Twenty rounds of shuffling check that the four texts are only reordered, that CorrectAnswer
    // follows "c", and that the empty fifth slot stays empty.
    for (int round = 0; round < 20; ++round) {
        question.RandomizeOptions();
        QStringList options{question.Option1, question.Option2, question.Option3, question.Option4};
        QCOMPARE(question.CorrectOption(), QString("c"));
        options.sort();
        QCOMPARE(options, QStringList({"a", "b", "c", "d"}));
        QVERIFY(question.Option5.isEmpty());
    }
}

QTEST_GUILESS_MAIN(tst_questions)
#include "tst_questions.moc"
