/*
 * Reads and writes a test's file. The file holds a header line, trigger lines kept word for word,
 * an optional variables line, then one "|"-separated line per question. Compose builds that text
 * from the header, the trigger lines, the variables and the questions, and WriteTestFile stores it
 * in the ANSI code page through QSaveFile. ReadTestFile returns the text, and ParseTestFile sends
 * each non-empty line by its first field to PhraseHeader, the trigger list, PhraseVariables or
 * PhraseQuestion. Question fields go through the TriggerFunctions text encoding, except the ID and
 * packed answer lists, which lineSafe escapes so they read back unchanged.
 */
#include "testedit/TestFile.h"

#include "model/Questions.h"
#include "model/TestVariables.h"
#include "model/TriggerFunctions.h"
#include "platform/AnsiText.h"
#include "server/console/TestCatalogueFiles.h"
#include "server/protocol/SessionFiles.h"

#include <QSaveFile>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace {

// The position of each field in a question line. questionLine writes and PhraseQuestion reads by
// these positions, so the two must change together.
enum QuestionField {
    FieldUniqID,
    FieldStatement,
    FieldCorrectAnswer,
    FieldWeight,
    FieldDifficulty,
    FieldCustom1,
    FieldOption1,
    FieldOption2,
    FieldOption3,
    FieldOption4,
    FieldOption5,
    FieldQtype,
    FieldSurveyQuestion,
    FieldDispInHTML,
    QuestionFieldCount
};
// The field count must equal the shared TestFileLines::QuestionFields, or the build stops.
static_assert(QuestionFieldCount == TestFileLines::QuestionFields);

QString flag(bool value)
{
    return value ? QStringLiteral("1") : QStringLiteral("0");
}

QString encoded(QString text)
{
    return TriggerFunctions::EncodeText(text);
}

QString decoded(QString text)
{
    return TriggerFunctions::DecodeText(text);
}

// These two types hold their answer list packed in Option1, which bypasses the text encoding on
// both writing and reading.
bool isListType(int qtype)
{
    return qtype == Question::FillInTheBlank || qtype == Question::Checkboxes;
}

// A whole number written as text, halves rounded to even as the question's own setters do;
// false for anything else or a value outside [low, high].
bool toWhole(const QString& text, double low, double high, qint64& result)
{
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return false;
    // With the default rounding mode nearbyint takes halves to even, so "2.5" gives 2 and "3.5"
    // gives 4. The range test uses the rounded value, so "32767.4" still fits a qint16.
    const double rounded = std::nearbyint(value);
    if (rounded < low || rounded > high)
        return false;
    result = qint64(rounded);
    return true;
}

bool toInt16(const QString& text, qint16& result)
{
    qint64 value = 0;
    // When the text is not a number or is out of range, as "40000" is, result keeps its old value
    // and the caller's field stays as it was.
    if (!toWhole(text, std::numeric_limits<qint16>::min(), std::numeric_limits<qint16>::max(), value))
        return false;
    result = qint16(value);
    return true;
}

bool toInt32(const QString& text, int& result)
{
    qint64 value = 0;
    if (!toWhole(text, std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), value))
        return false;
    result = int(value);
    return true;
}

void readFlag(const QString& text, bool& setting)
{
    // Any text other than exactly "1" or "0" leaves the setting unchanged.
    if (text == QLatin1String("1"))
        setting = true;
    else if (text == QLatin1String("0"))
        setting = false;
}

// The boxes hold digits and "-" only; a field that is no number keeps the box as it is.
void readNumberText(const QString& text, QString& setting)
{
    bool ok = false;
    // Only whole numbers in the 64-bit range are taken. "12" replaces the setting, while "1.5" or
    // an empty field leave it as it was.
    text.toLongLong(&ok);
    if (ok)
        setting = text;
}

// A field written as it is held, but for a "|" or line break that would cut the question line.
// A field the reader decodes has its "%" escaped too, so that it reads back as it was held. A
// text without any of them, as every "Q#" ID and every packed list is, is written unchanged.
QString lineSafe(QString text, bool decodedOnReading)
{
    // "%" is escaped first, so that the escapes added on the next lines are not escaped a second
    // time.
    if (decodedOnReading)
        TriggerFunctions::ReplaceAll(text, QStringLiteral("%"), QStringLiteral("%25"));
    TriggerFunctions::ReplaceAll(text, QStringLiteral("|"), QStringLiteral("%64"));
    TriggerFunctions::ReplaceAll(text, QStringLiteral("\r\n"), QStringLiteral("%CR"));
    return text;
}

QString questionLine(const Question& q)
{
    // A list-type Option1 is written as packed, but may still hold a plain option text from
    // before a type change.
    const QStringList fields{lineSafe(q.UniqID, true),
                             encoded(q.Statement),
                             QString::number(q.CorrectAnswer),
                             QString::number(q.Weight()),
                             QString::number(q.Difficulty()),
                             encoded(q.Custom1),
                             isListType(q.Qtype) ? lineSafe(q.Option1, false) : encoded(q.Option1),
                             encoded(q.Option2),
                             encoded(q.Option3),
                             encoded(q.Option4),
                             encoded(q.Option5),
                             QString::number(q.Qtype),
                             QString::number(q.SurveyQuestion),
                             QString::number(q.DispInHTML)};
    // The fields are joined in QuestionField order, so a line has fourteen fields split by
    // thirteen "|".
    return fields.join(u'|');
}

} // namespace

namespace TestFile {

QString PathOf(const QString& dataRoot, const QString& testId)
{
    // An ID that NamesTestFile rejects gets an empty path, and WriteTestFile refuses an empty
    // path.
    return TestCatalogueFiles::NamesTestFile(testId) ? SessionFiles::TestFilePath(dataRoot, testId)
                                                     : QString();
}

QString Compose(const TestHeader& header, const QStringList& triggerLines, const TestVariables& variables,
                const Questions& questions)
{
    // Header fields by position: marker, name, a fixed "0", time limit, two flags, must-answer
    // count, one more flag, and the next question ID. PhraseHeader reads the same positions and
    // ignores the "0".
    const QStringList headerFields{QLatin1String(TestFileLines::HeaderMarker),
                                   header.TestName,
                                   QStringLiteral("0"),
                                   header.TimeLimit,
                                   flag(header.AllowPrevious),
                                   flag(header.DisplayCorrectAnswer),
                                   header.MustAnswer,
                                   flag(header.AllowOnceOnly),
                                   QString::number(questions.NextID)};
    QString text = headerFields.join(u'|') + qm::CrLf;
    for (const QString& line : triggerLines)
        text += line + qm::CrLf;
    // When the test has no variables, no variables line is written at all.
    if (variables.Count() > 0) {
        QStringList entries{QLatin1String(TestFileLines::VariablesMarker)};
        for (const QString& name : variables.Names()) {
            // Each entry is name, type and value, split by commas. A missing type is written as 0
            // and a missing value as empty.
            entries.append(name + u',' + QString::number(variables.VariableType(name).value_or(0)) + u',' +
                           variables.VariableValue(name).value_or(QString()));
        }
        // PhraseVariables skips the first part when reading, since that part is the marker.
        text += entries.join(QLatin1String(RecordSeparator)) + qm::CrLf;
    }
    for (const Questions::QuestionPtr& question : questions.NewEnum())
        text += questionLine(*question) + qm::CrLf;
    return text;
}

bool WriteTestFile(const QString& path, const QString& text)
{
    // An empty path fails before any file is opened.
    if (path.isEmpty())
        return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QByteArray bytes = qm::toAnsi(text);
    // A short write cancels the save, so the file on disk keeps its earlier contents.
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

std::optional<QString> ReadTestFile(const QString& path, QString* reason)
{
    const std::optional<QByteArray> bytes = TestFileLines::Read(path, reason);
    if (!bytes)
        return std::nullopt;
    return qm::fromAnsi(*bytes);
}

void PhraseHeader(const QString& headers, TestHeader& header, Questions& questions)
{
    const QStringList f = headers.split(u'|');
    // A field past the end of the line gives nullopt, so a short header changes only the settings
    // it holds.
    const auto field = [&f](int i) { return i < f.size() ? std::optional<QString>(f.at(i)) : std::nullopt; };
    if (const auto name = field(1))
        header.TestName = *name;
    if (const auto limit = field(3))
        readNumberText(*limit, header.TimeLimit);
    if (const auto previous = field(4))
        readFlag(*previous, header.AllowPrevious);
    if (const auto correct = field(5))
        readFlag(*correct, header.DisplayCorrectAnswer);
    if (const auto must = field(6))
        readNumberText(*must, header.MustAnswer);
    if (const auto once = field(7))
        readFlag(*once, header.AllowOnceOnly);
    // Past the 16-bit range the file's readers hold, or below 0, where a 16-bit count lands once
    // it has gone past that range, the next ID would be one already given out (an earlier build
    // wrote such values): the test has no ID left.
    constexpr double AnyValue = 1e18;
    // For example, "-3" sets LastNextID, a value above LastNextID is cut down to it, "12.5" gives
    // 12, and a field that is not a number leaves NextID as it was.
    qint64 nextId = 0;
    if (const auto next = field(8); next && toWhole(*next, -AnyValue, AnyValue, nextId))
        questions.NextID =
            nextId < 0 ? Questions::LastNextID : int(std::min<qint64>(nextId, Questions::LastNextID));
}

void PhraseVariables(const QString& Vars, TestVariables& variables)
{
    const QStringList parts = Vars.split(QLatin1String(RecordSeparator));
    // The loop starts at 1 because part 0 is the variables marker.
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QString& entry = parts.at(i);
        const qsizetype firstComma = entry.indexOf(u',');
        // An entry with no comma, or one that starts with a comma, has no name and is skipped.
        if (firstComma <= 0)
            continue;
        const qsizetype secondComma = entry.indexOf(u',', firstComma + 1);
        // The type runs up to the second comma, or to the end when there is none. The value is
        // everything after the second comma, so "n,2,a,b" gives name "n", type 2 and value "a,b".
        const QString typeText =
            entry.mid(firstComma + 1, secondComma < 0 ? -1 : secondComma - firstComma - 1);
        bool ok = false;
        const double type = typeText.toDouble(&ok);
        // An entry whose type is not a finite number, or lies beyond int's range, is skipped. A
        // fractional type is cut toward zero, so "2.9" gives 2.
        if (!ok || !std::isfinite(type) || std::abs(type) > std::numeric_limits<int>::max())
            continue;
        variables.SetVariable(int(std::trunc(type)), entry.left(firstComma),
                              secondComma < 0 ? QString() : entry.mid(secondComma + 1));
    }
}

void PhraseQuestion(const QString& line, int questionIndex, Questions& questions)
{
    // Questions are keyed "q0", "q1" and so on by their place among the file's question lines,
    // whatever their UniqID.
    QString key = QLatin1Char('q') + QString::number(questionIndex);
    const Questions::QuestionPtr q = questions.AddObj(key);
    // When AddObj gives no question, the line is dropped, but ParseTestFile still counts it.
    if (!q)
        return;
    const QStringList f = line.split(u'|');
    const auto has = [&f](int i) { return i < f.size(); };
    // Whether Option1 is an answer list is decided by the type field of the same line.
    int lineType = Question::MultipleChoice;
    // An absent, empty or non-numeric type counts as MultipleChoice, so Option1 is then decoded.
    if (has(FieldQtype) && !f.at(FieldQtype).isEmpty())
        toInt32(decoded(f.at(FieldQtype)), lineType);

    if (has(FieldUniqID))
        q->UniqID = decoded(f.at(FieldUniqID));
    if (has(FieldStatement))
        q->Statement = decoded(f.at(FieldStatement));
    if (has(FieldCorrectAnswer))
        toInt16(decoded(f.at(FieldCorrectAnswer)), q->CorrectAnswer);
    if (has(FieldWeight))
        q->SetWeight(decoded(f.at(FieldWeight)));
    if (has(FieldDifficulty))
        q->SetDifficulty(decoded(f.at(FieldDifficulty)));
    if (has(FieldCustom1))
        q->Custom1 = decoded(f.at(FieldCustom1));
    // A list's Option1 is kept exactly as lineSafe wrote it, with no decoding.
    if (has(FieldOption1))
        q->Option1 = isListType(lineType) ? f.at(FieldOption1) : decoded(f.at(FieldOption1));
    if (has(FieldOption2))
        q->Option2 = decoded(f.at(FieldOption2));
    if (has(FieldOption3))
        q->Option3 = decoded(f.at(FieldOption3));
    if (has(FieldOption4))
        q->Option4 = decoded(f.at(FieldOption4));
    if (has(FieldOption5))
        q->Option5 = decoded(f.at(FieldOption5));
    // Qtype is set whenever the field is present; an empty or unreadable one sets MultipleChoice.
    if (has(FieldQtype))
        q->Qtype = lineType;
    if (has(FieldSurveyQuestion))
        toInt16(decoded(f.at(FieldSurveyQuestion)), q->SurveyQuestion);
    if (has(FieldDispInHTML))
        toInt16(decoded(f.at(FieldDispInHTML)), q->DispInHTML);
    // A line with no ID, or an empty one, gets a fresh ID from GenerateUniqID.
    if (q->UniqID.isEmpty())
        q->UniqID = questions.GenerateUniqID();
}

int ParseTestFile(const QString& text, TestHeader& header, QStringList& triggerLines,
                  TestVariables& variables, Questions& questions)
{
    int questionCount = 0;
    // Empty lines are skipped and not counted, so they do not shift the question keys.
    for (const QString& line : qm::splitLines(text)) {
        if (line.isEmpty())
            continue;
        // section gives the text before the first "|", or the whole line when it has none.
        const QString kind = line.section(u'|', 0, 0);
        if (kind == QLatin1String(TestFileLines::HeaderMarker))
            PhraseHeader(line, header, questions);
        else if (kind == QLatin1String(TestFileLines::TriggerMarker))
            triggerLines.append(line);
        else if (kind == QLatin1String(TestFileLines::VariablesMarker))
            PhraseVariables(line, variables);
        else
            PhraseQuestion(line, questionCount++, questions);
    }
    // Every line that is not a header, trigger or variables line is counted as a question,
    // whatever it holds.
    return questionCount;
}

} // namespace TestFile
