#pragma once

#include <QString>
#include <QStringList>

// What a trigger editor needs of the test editor that opens it: the trigger records as whole
// "{TRIGGER}|:|..." lines in test-file order, the flag telling whether its trigger editor
// exists, and the key of the test. The owner is implemented by a QObject window and held
// through qm::WindowRef, so an owner that has closed first is simply gone.
class TriggerOwner {
public:
    virtual ~TriggerOwner() = default;

    virtual QStringList TriggerData() const = 0;
    virtual void setTriggerData(const QStringList& records) = 0;
    virtual void setTrigFormLoaded(bool loaded) = 0;
    virtual QString TestKey() const = 0;
};
