#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

// The About window: the product, its version and an "OK" button that Enter and Esc press too.
// It goes when closed.
class frmAbout : public QDialog {
    Q_OBJECT
public:
    explicit frmAbout(QWidget* parent = nullptr);

    QLabel* imgIcon = nullptr;
    QLabel* lblTitle = nullptr;
    QLabel* lblVersion = nullptr;
    QPushButton* cmdOK = nullptr;
};
