#pragma once

#include <QString>
#include <QStringList>

// A list of the console whose rows carry a key (exact, letter case counts), read and written by
// key and column as text. The console's lists are also run-time state: the protocol and the
// dialogs keep them in step through this, without a widget.
class KeyedRows {
public:
    virtual ~KeyedRows() = default;

    virtual int rowCount() const = 0;
    virtual bool hasRow(const QString& key) const = 0;
    // Adds a row keyed and titled text, at the end; nothing when the key is taken.
    virtual void addRow(const QString& key, const QString& text) = 0;
    virtual bool removeRow(const QString& key) = 0;
    // Column 0 is the row's text. Unknown keys read "" and write nothing.
    virtual QString cell(const QString& key, int column) const = 0;
    virtual void setCell(const QString& key, int column, const QString& text) = 0;
    virtual bool hasSelectedRow() const = 0;
    // "" when no row is selected.
    virtual QString selectedKey() const = 0;
    virtual void selectRow(const QString& key) = 0;
    // Row keys in display order.
    virtual QStringList keys() = 0;
};

// The columns of the console's Users and Tests lists.
struct ConsoleColumns {
    enum UsersColumn {
        ColUser = 0,
        ColScores = 1,
        ColActive = 2,
        ColTest = 3,
        ColNumber = 4,
        ColLastAction = 5
    };
    enum TestsColumn { ColTestID = 0, ColTestName = 1 };
};

// The console's option flags, kept in the settings between runs.
enum class ConsoleOption { UseNTAuth, UseNTCompName, AllowAnyUser, ShowAgentTab, ShowInTray, NotifyLogon };
