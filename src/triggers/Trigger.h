#pragma once

#include "triggers/TriggerEntries.h"

#include <QString>

#include <memory>

// One named trigger of the trigger editor. It refers to its three entry lists; whoever sets them
// hands them over.
class Trigger {
public:
    QString FullName() const { return Folder + QLatin1Char('/') + Caption; }

    // Views of the two parts of flags. A missing or non-numeric part reads as on, so a damaged
    // record never stops the editor; writing a part leaves the other as it was.
    bool tEnabled() const { return flagPart(0); }
    void setTEnabled(bool on) { setFlagPart(0, on); }
    bool tOn() const { return flagPart(1); }
    void setTOn(bool on) { setFlagPart(1, on); }

    QString Folder;
    QString Key;
    QString Caption;
    // "1" or "0" for enabled, ",", "1" or "0" for initially on.
    QString flags = QStringLiteral("1,1");
    QString Comments;
    std::shared_ptr<TriggerEntries> Events = std::make_shared<TriggerEntries>(QStringLiteral("E."));
    std::shared_ptr<TriggerEntries> Conditions = std::make_shared<TriggerEntries>(QStringLiteral("C."));
    std::shared_ptr<TriggerEntries> actions = std::make_shared<TriggerEntries>(QStringLiteral("A."));

private:
    bool flagPart(int index) const;
    void setFlagPart(int index, bool on);
};
