#pragma once

#include "admin/ServerLogModel.h"
#include "platform/ScreenUpdate.h"
#include "storage/BackgroundRead.h"

#include <QDialog>

#include <optional>
#include <vector>

struct LogBlock;
class LogRowsView;
class LogViewerLink;
class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;

// The server log viewer: the log newest first, searched by date range, category, user and
// entry text, followed live while open, and cleared. One window serves the whole program. A
// read runs on a thread of its own and the list fills while the window goes on serving; a new
// read, Clear Log or the window's close ends the read under way. Live entries reach the list
// together, at most qm::ScreenLag after the first of them.
class ServerLog : public QDialog {
    Q_OBJECT
public:
    explicit ServerLog(LogViewerLink& console, QWidget* parent = nullptr);
    ~ServerLog() override;

    void LoadLog();
    void AppendLog(const QString& Catagory, const QString& lUser, const QString& entry);
    void ReadLog(bool UseSearch);
    void ClearLogDB();

    // From the start of a read to its end.
    bool IsReading() const { return m_read.has_value(); }
    const ServerLogModel& Rows() const { return *m_rows; }
    // Live entries handed over that the list does not show yet.
    bool LiveRowsPending() const { return m_liveRows.isPending(); }

    LogRowsView* Log = nullptr;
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
    // What the window knows of the read under way; zero and empty until it is told.
    struct Read {
        bool search;
        // The number of the lowest row the read adds, once it has counted its rows.
        qint64 firstNumber;
        qint64 rows;
        // The highest ID of the table in the read's snapshot: rows above it came after.
        std::optional<qint64> top;
        bool rowsShown;
    };

    void resetCriteria();
    void rebuildCustomFilter();
    void search();
    void refresh();
    void clearLog();
    void counted(qint64 rows, qint64 top);
    void takeBlock(LogBlock& block);
    void readEnded(const QString& error);
    // The rows written since the read's snapshot, as live rows; none unless "Live Updates" is
    // ticked.
    void addRowsSince(qint64 top);
    // Stops the read under way, if any; what it had not handed over never reaches the list.
    void stopRead();
    // The window is no longer reading: the label goes and the log writer hands it new entries.
    void showReadEnded();
    // A live row, numbered now, shown with the others of its burst.
    void addLiveRow(const QVariant& date, const QString& user, const QString& category, const QString& entry);
    void showLiveRows();
    // Empties the list, with the live rows not shown yet.
    void clearRows();
    // The list as high as the screen leaves room for, up to the height it was drawn with.
    void fitListToScreen();

    LogViewerLink& m_console;
    ServerLogModel* m_rows = nullptr;
    std::vector<ServerLogModel::LiveRow> m_liveToShow;
    qm::ScreenUpdate m_liveRows{[this] { showLiveRows(); }};
    BackgroundRead m_reader{*this};
    std::optional<Read> m_read;
    // Never reset while the window lives, so row keys never repeat.
    qint64 m_rowNumber = 0;
    bool m_unloaded = false;
};
