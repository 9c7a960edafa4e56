#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// Test files of three questions as other editors and tools leave them: lines added with LF alone
// to a file this system wrote, and texts after a byte-order mark. Each comes with what this
// system reads in it: the statements of its questions, and its lines in Windows-1252 each ended
// by CR LF, which is what "GetTest" sends and the test editor saves.
struct OtherEditorsFile {
    const char* name;
    QByteArray file;
    QStringList statements;
    QByteArray lines;
};

QList<OtherEditorsFile> otherEditorsFiles();
