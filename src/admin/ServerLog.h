#pragma once

#include <QDialog>

class LogViewerLink;
class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

// The server log viewer: the log newest first, searched by date range, category, user and
// entry text, followed live while open, and cleared. One window serves the whole program.
class ServerLog : public QDialog {
    Q_OBJECT
public:
    enum Column { ColID = 0, ColDate, ColUser, ColCatagory, ColEntry };

    explicit ServerLog(LogViewerLink& console, QWidget* parent = nullptr);

    void LoadLog();
    void AppendLog(const QString& Catagory, const QString& lUser, const QString& entry);
    void ReadLog(bool UseSearch);
    void ClearLogDB();

    QTreeWidget* Log = nullptr;
    QGroupBox* SearchFrame = nullptr;
    QDateTimeEdit* StartDate = nullptr;
    QDateTimeEdit* EndDate = nullptr;
    QComboBox* Catagory = nullptr;
    QLineEdit* sUser = nullptr;
    QLabel* Custom1Label = nullptr;
    QComboBox* Custom1 = nullptr;
    QPushButton* Search = nullptr;
    QCheckBox* LiveUpdates = nullptr;
    QLabel* Label1 = nullptr;
    QPushButton* Refresh = nullptr;
    QPushButton* Close = nullptr;
    QPushButton* ClearLog = nullptr;
    QMenu* Export = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void resetCriteria();
    void rebuildCustomFilter();
    void search();
    void refresh();
    QTreeWidgetItem* newRow(const QString& date, const QString& user, const QString& category,
                            const QString& entry);

    LogViewerLink& m_console;
    // Never reset while the window lives, so row keys never repeat.
    qint64 m_rowNumber = 0;
    bool m_unloaded = false;
};
