#pragma once

#include <QString>

// The eight standard texts of a file's version resource, in the order they are read.
struct VersionStrings {
    QString CompanyName;
    QString FileDescription;
    QString FileVersion;
    QString InternalName;
    QString LegalCopyright;
    QString OriginalFileName;
    QString ProductName;
    QString ProductVersion;
};
