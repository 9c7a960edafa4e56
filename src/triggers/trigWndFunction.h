#pragma once

#include "triggers/ParamLink.h"

#include <QLabel>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <array>

class trigWndFunctions;

// One function of a dialog's catalogue, tied to the dialog's controls: the frame holding the
// function's parameter links and up to three links (k = 1, 2, 3). From the links it builds the
// function's description and function string. A link is present when a control is linked.
class trigWndFunction {
public:
    int FieldType(int k) const { return m_fields[k - 1].type; }
    void setFieldType(int k, int typeCode) { m_fields[k - 1].type = typeCode; }
    ParamLink* FieldLink(int k) const { return m_fields[k - 1].link; }
    void setFieldLink(int k, ParamLink* link) { m_fields[k - 1].link = link; }
    QString FieldDefault(int k) const { return m_fields[k - 1].defaultCaption; }

    void SetFieldDefaults(const QString& field1, const QString& field2, const QString& field3);
    // Present links with a default take it as Tag and Caption; the others keep what they show.
    void ResetFieldsToDefault();

    // Name(arg,arg,...) over the present links' Tags; an empty Tag first takes its Caption.
    QString FunctionString();
    int NumberOfFields() const;

    const QString& FunctionOptionDesc() const { return m_optionDesc; }
    void setFunctionOptionDesc(const QString& text) { m_optionDesc = text; }
    // Writing stores the template with "%1" to "%3"; reading fills in the present links'
    // Captions and turns each CR LF into "%CR".
    QString FunctionDescriptionText() const;
    void setFunctionDescriptionText(const QString& templateText) { m_template = templateText; }
    QString FunctionDescriptionText2() const;
    // The filled-in description escaped: field 1 of a trigger entry.
    QString FunctionDescriptionTextEncoded() const;

    trigWndFunctions* tParent() const { return m_parent; }
    void setTParent(trigWndFunctions* catalogue) { m_parent = catalogue; }
    QWidget* FrameLink() const { return m_frame; }
    void setFrameLink(QWidget* frame) { m_frame = frame; }
    const QString& FunctionName() const { return m_name; }
    void setFunctionName(const QString& name) { m_name = name; }
    const QString& FunctionOptionDesc2() const { return m_optionDesc2; }
    void setFunctionOptionDesc2(const QString& text) { m_optionDesc2 = text; }
    QLabel* Label1Link() const { return m_label1; }
    void setLabel1Link(QLabel* label) { m_label1 = label; }
    const QString& Label1Caption() const { return m_label1Caption; }
    void setLabel1Caption(const QString& caption) { m_label1Caption = caption; }

    // True when no present link still shows a placeholder word.
    bool HasEnoughParameters() const;

private:
    struct Field {
        QPointer<ParamLink> link;
        QString defaultCaption;
        qint32 type = 0;
    };

    QString m_optionDesc2;
    QString m_name;
    QPointer<QWidget> m_frame;
    std::array<Field, 3> m_fields;
    QPointer<QLabel> m_label1;
    QString m_label1Caption;
    trigWndFunctions* m_parent = nullptr;
    QString m_template;
    QString m_optionDesc;
};
