#pragma once

#include "triggers/ParamLink.h"
#include "triggers/UnescapedText.h"

#include <QDialog>
#include <QPointer>
#include <QString>

class QComboBox;
class QPushButton;

// A small fixed dialog of one labelled, editable box with Ok and Cancel that picks one word for a
// parameter link. Ok writes the word as the link's Caption and Tag and has the link's window
// re-check its Ok. A word, typed or chosen, that an entry cannot hold is refused with a message.
class WordPicker : public QDialog {
    Q_OBJECT

public:
    QPointer<ParamLink> fParent;
    QString TestKey;

    QPushButton* Ok;
    QPushButton* Cancel;

protected:
    WordPicker(const char* objectName, const char* caption, const char* label, const char* boxName,
               UnescapedText::Kind kind);

    QComboBox* box() const { return m_box; }
    // Runs after the link took the word, before its window re-checks.
    virtual void wordTaken() {}

private:
    void OkClicked();

    QComboBox* m_box;
    UnescapedText::Kind m_kind;
};
