#pragma once

#include <QString>
#include <QStringList>

// The one-line trigger record of the test file: "{TRIGGER}", then the name, the comments, the
// flags and the event, condition and action lists, each followed by "|:|".
struct TriggerRecord {
    static constexpr auto Tag = "{TRIGGER}";
    static constexpr auto Separator = "|:|";
    static QString Prefix() { return QLatin1String(Tag) + QLatin1String(Separator); }

    // The seven fields of a line (the tag first); a damaged line is completed with empty fields.
    static QStringList Fields(const QString& line);
    // Free text made safe for the record: a line break would cut the record in two lines of the
    // test file and a "|" could form "|:|", so line breaks become blanks and "|" is dropped.
    // Texts holding neither stay as they are.
    static QString Clean(const QString& text);
};
