#pragma once

#include <QCheckBox>

// A check box whose caption, when it is wider than the box, is cut short with an ellipsis
// instead of widening the box and the window round it; the whole caption shows in its tooltip.
// Its text stays the whole caption.
class ElidingCheckBox : public QCheckBox {
    Q_OBJECT
public:
    explicit ElidingCheckBox(const QString& caption, QWidget* parent = nullptr);

    // Sets the caption and the tooltip that shows it whole.
    void SetCaption(const QString& caption);

    // However long its caption, the box asks for no more room than an ellipsis needs.
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};
