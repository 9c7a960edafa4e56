#pragma once

#include <QString>

// "Version " and the program's major, minor and revision numbers, taken from the application
// version (set by main from the project version); missing parts read as 0.
QString ProgramVersionLine();
