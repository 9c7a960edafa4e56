#pragma once

#include <QString>

// The files of the test catalogue under the data root: the test list Tests/Tests.txt and one
// test file Tests/<ID>.txt per test. Test IDs become file names here, so an ID reaches a path
// only when it names a file directly inside Tests. root is the data root (on-disk path).
namespace TestCatalogueFiles {

// True for an existing file longer than zero bytes; any failure gives false.
bool FileExists(const QString& path);

// An ID names the file of an existing test when it cannot reach outside Tests ("..", control
// characters) and is not the test list's own name, in any letter case.
bool NamesTestFile(const QString& testId);
// A new test's ID must moreover not be empty and hold no path separator or record separator
// ("|", ",", ";", "=", ":"); letter case is kept.
bool CanNameTestFile(const QString& testId);

// The test list file (found whatever the letter case of "Tests" on disk).
QString TestListPath(const QString& root);
// The test file of the ID, empty when the ID cannot name one.
QString TestFilePath(const QString& root, const QString& testId);

// Appends "ID|" and CR LF to the test list, creating the file when missing.
bool AppendToTestList(const QString& root, const QString& testId);
// Writes the test file of a new test ("{HEADER}" and CR LF), replacing any file of that name.
bool WriteNewTestFile(const QString& root, const QString& testId);
// Deletes the test file when it is not empty; an empty file stays.
bool DeleteTestFile(const QString& root, const QString& testId);

} // namespace TestCatalogueFiles
