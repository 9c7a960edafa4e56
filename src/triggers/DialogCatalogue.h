#pragma once

#include "triggers/CatalogueTypes.h"
#include "triggers/ParamLink.h"
#include "triggers/trigWndFunctions.h"

#include <QHash>
#include <QList>
#include <QRect>
#include <QString>
#include <QStringList>

#include <QGroupBox>
#include <QLabel>
class QWidget;

// One dialog's own catalogue as built from its table: the frames with their fixed labels and
// parameter links, all lying at one place, and the descriptors tied to those controls.
class DialogCatalogue {
public:
    DialogCatalogue(const CatalogueDef& def, QWidget* dialog, const QRect& frameArea);
    DialogCatalogue(const DialogCatalogue&) = delete;
    DialogCatalogue& operator=(const DialogCatalogue&) = delete;

    trigWndFunctions& Functions() { return m_functions; }
    // The descriptor whose name or option text is text (the last match); null when none.
    trigWndFunction* Find(const QString& text) const;
    QStringList OptionTexts() const;

    ParamLink* Link(const QString& name) const { return m_links.value(name); }
    const QList<ParamLink*>& Links() const { return m_linkOrder; }
    Opens OpensOf(const ParamLink* link) const;
    ParamLink* PartnerOf(const ParamLink* link) const;
    QGroupBox* Frame(const QString& name) const { return m_frames.value(name); }
    QLabel* Label(const QString& name) const { return m_labels.value(name); }

    // Hides every frame and shows only this one.
    void ShowOnly(QWidget* frame) const;
    // The descriptor's frame with its defaults, its extra label, as every dialog shows a function.
    void ShowFunction(trigWndFunction& function) const;

private:
    struct LinkInfo {
        Opens opens = Opens::Nothing;
        QString partner;
    };

    trigWndFunctions m_functions;
    QHash<QString, ParamLink*> m_links;
    QList<ParamLink*> m_linkOrder;
    QHash<const ParamLink*, LinkInfo> m_linkInfo;
    QHash<QString, QGroupBox*> m_frames;
    QList<QGroupBox*> m_frameOrder;
    QHash<QString, QLabel*> m_labels;
};
