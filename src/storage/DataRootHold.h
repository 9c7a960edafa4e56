#pragma once

#include "storage/WriteResult.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

// One data root, one server. A server that used a data root another one uses, on this computer
// or another through a share, would have its writes lost under the other's: a share may pass no
// lock between computers (two mounts of one folder). So the server holds the root by a file in
// it, "Server.hold", that names its computer, its process and since when, with a beat that it
// renews while it runs. A server that finds the file judges it by what it holds and how it
// changes: a beat that goes on is a server that runs; one that has not changed for StaleAfter,
// or whose process is gone on this computer, was left by a server that stopped without closing,
// and is taken over.
class DataRootHold {
public:
    static constexpr auto FileName = "Server.hold";

    // Who holds a root, as its hold file says.
    struct Holder {
        QString Computer;
        qint64 Process = 0;
        QDateTime Since;
        QString Token;
    };
    struct Timing {
        // How often the holder renews its beat, and how long a hold may go without a new beat
        // before it counts as left behind.
        std::chrono::milliseconds Beat;
        std::chrono::milliseconds StaleAfter;
    };
    static constexpr Timing DefaultTiming{std::chrono::milliseconds(2000), std::chrono::milliseconds(10000)};
    enum class Status {
        // Taken: the root is this server's.
        Held,
        // Another server runs on it: Holder says which.
        HeldElsewhere,
        // The hold file cannot be written or read: Refusal says why.
        Unwritable,
    };
    struct Outcome {
        Status status = Status::Unwritable;
        Holder holder;
        // A hold left behind was taken over: by whom it was left.
        std::optional<Holder> tookOverFrom;
        WriteResult refusal;
    };
    // How Take waits while it watches another's beat; a thread's sleep unless given.
    using Pause = std::function<void(std::chrono::milliseconds)>;

    // Takes the root for this process, or says who has it. The hold is held, and renewed, while
    // the returned object lives; null unless the status is Held.
    static std::unique_ptr<DataRootHold> Take(const QString& root, Outcome& outcome,
                                              Timing timing = DefaultTiming, const Pause& pause = {});
    // Stops the beat and removes the file, unless another server has taken it meanwhile.
    ~DataRootHold();
    DataRootHold(const DataRootHold&) = delete;
    DataRootHold& operator=(const DataRootHold&) = delete;

    static QString FilePath(const QString& root);
    // The holder a hold file's text names; its Token is empty for a text that is none.
    static Holder Read(const QByteArray& text);

private:
    struct Beat;
    explicit DataRootHold(std::shared_ptr<Beat> beat);
    std::shared_ptr<Beat> m_beat;
};
