#pragma once

#include "server/protocol/TestFileLines.h"

#include <QString>
#include <QStringList>

#include <optional>

class Questions;
class TestVariables;

// The test-wide settings of the header line as the editor's boxes hold them.
struct TestHeader {
    QString TestName;
    QString TimeLimit = QStringLiteral("0");
    bool AllowPrevious = false;
    bool DisplayCorrectAnswer = false;
    QString MustAnswer = QStringLiteral("0");
    bool AllowOnceOnly = false;
};

// One test file, Tests/<TestID>.txt under the data root: a header line, the trigger lines as
// opaque text, a variables line when the test has variables, and one line per question. The
// server hands the same text to clients, so this is also the client program's format.
namespace TestFile {

inline constexpr auto RecordSeparator = "|:|";

// The file of a test; empty when the ID cannot name one (TestCatalogueFiles::NamesTestFile).
QString PathOf(const QString& dataRoot, const QString& testId);

// The whole file's text, every line ended by CR LF. The questions are left unchanged.
QString Compose(const TestHeader& header, const QStringList& triggerLines, const TestVariables& variables,
                const Questions& questions);
// Replaces the file in one step: on failure the earlier file stays as it was.
bool WriteTestFile(const QString& path, const QString& text);

// The file's text with CR LF after each line, as TestFileLines::Read reads it; empty when the
// file is missing or empty. Nothing when the file is there but cannot be read; why is then in
// *reason.
std::optional<QString> ReadTestFile(const QString& path, QString* reason = nullptr);

// One header line into header and the set's NextID; fields that are missing or do not
// convert leave their setting as it was.
void PhraseHeader(const QString& headers, TestHeader& header, Questions& questions);
// One variables line into the registry; an entry without a numeric type is skipped.
void PhraseVariables(const QString& Vars, TestVariables& variables);
// Reads one question line into the set under the key "q" and questionIndex.
void PhraseQuestion(const QString& line, int questionIndex, Questions& questions);

// Parses a whole text into the header, the held trigger lines, the registry and the set.
// Returns the number of question lines read.
int ParseTestFile(const QString& text, TestHeader& header, QStringList& triggerLines,
                  TestVariables& variables, Questions& questions);

} // namespace TestFile
