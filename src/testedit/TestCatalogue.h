#pragma once

#include <QString>

// The console's operations on its catalogue of tests that the create-test dialog needs. The
// console implements them: the dialog cannot reach the console's own code.
class TestCatalogue {
public:
    virtual ~TestCatalogue() = default;

    // True when a row of the Tests list has that text (letter case counts).
    virtual bool TestExists(const QString& testId) const = 0;
    // Appends the test list line, writes the test file, adds and selects the Tests row, inserts
    // the database row and opens the test's editor. False when the console refuses the ID.
    virtual bool CreateTest(const QString& testId) = 0;
};
