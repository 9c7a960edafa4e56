#pragma once

#include <QString>
#include <QWidget>

// What every window holding parameter links offers to the dialogs that write into its links:
// the key of the test being edited, and the re-check of its Ok after a link changed.
class LinkHost {
public:
    virtual ~LinkHost() = default;

    virtual QString TestKey() const = 0;
    virtual void ValidateParameters() = 0;

    // The window that holds a link (its top-level window, not the frame it sits on); null when
    // that window offers no links.
    static LinkHost* Of(const QWidget* link)
    {
        return link ? dynamic_cast<LinkHost*>(link->window()) : nullptr;
    }
};
