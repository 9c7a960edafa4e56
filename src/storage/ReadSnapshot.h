#pragma once

#include <QByteArrayView>
#include <QString>
#include <QVariantList>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

class StepHold;
struct sqlite3;
struct sqlite3_stmt;

// A read-only connection of its own on a database file, for a reader on a thread of its own:
// its statements all read one snapshot of the file, taken at the first of them, whatever the
// held connection writes meanwhile. Outside values go in as bound "?" parameters. One thread
// uses it; interrupt() may come from any. The steps its statements take through whole tables
// count in QlmDB::TableScanSteps.
class ReadSnapshot {
public:
    // The rows of one statement, read forward; a text stays valid until the next step.
    class Rows {
    public:
        Rows(Rows&& other) noexcept;
        Rows& operator=(Rows&&) = delete;
        ~Rows();

        // False past the last row, and on a failure, which error() then describes.
        bool next();
        qint64 integer(int column) const;
        double real(int column) const;
        // UTF-8, as the file holds it.
        QByteArrayView text(int column) const;
        const QString& error() const { return m_error; }

    private:
        friend class ReadSnapshot;
        Rows(ReadSnapshot& snapshot, sqlite3_stmt* statement);

        ReadSnapshot* m_snapshot = nullptr;
        sqlite3_stmt* m_statement = nullptr;
        QString m_error;
    };

    // Opens the file read-only; a missing file is never created. error() says why it failed.
    explicit ReadSnapshot(const QString& file);
    ~ReadSnapshot();
    ReadSnapshot(const ReadSnapshot&) = delete;
    ReadSnapshot& operator=(const ReadSnapshot&) = delete;

    bool isOpen() const { return m_db != nullptr; }
    const QString& error() const { return m_error; }

    // A statement of the snapshot with its parameters bound (texts, whole numbers); none, with
    // error() saying why, when it cannot be prepared.
    std::optional<Rows> query(const QString& sql, const QVariantList& params = {});
    // The first column of the first row; none when the statement fails, 0 for no row or Null.
    std::optional<qint64> number(const QString& sql, const QVariantList& params = {});
    // The statement under way ends as failed, and so does every later step.
    void interrupt();

private:
    static int onProgress(void* snapshot);

    sqlite3* m_db = nullptr;
    QString m_error;
    // A test's hold on the first step, which it takes once.
    std::shared_ptr<StepHold> m_hold;
    bool m_stepHeld = false;
    // Holds a close back while an interrupt reaches the connection.
    std::mutex m_closing;
    std::atomic<bool> m_interrupted = false;
};
