#pragma once

#include <QString>
#include <QStringList>

#include <optional>

class trigWndFunctions;

// A trigger entry: the escaped description, the function number (empty when the option text
// has none) and the function string, joined by ";".
struct TriggerEntry {
    // The fields of an entry split at ";" into at most three, so the function string keeps its
    // own ";".
    static QStringList Fields(const QString& entry);
    // The description as the entry tree shows it: field 1 decoded once.
    static QString DisplayText(const QString& entry);
    // The entry for the function the type box names, from the descriptor's links; none when
    // the catalogue has no such function.
    static std::optional<QString> Write(trigWndFunctions& catalogue, const QString& typeText);
};
