#pragma once
// Rows written in batches: a table whose Batch is set queues the rows of its Insert and Update
// (which then answer true at once), and the batch sends them to the server together, a few
// statements for a thousand rows instead of a statement and a commit each.
//
// What the user sees stays as row by row. Before each batch the batch opens a transaction of
// its own (or, inside a work of the caller's, sets a savepoint); when the batch fails, it goes
// back to that point and replays its rows one at a time through the ordinary Insert and Update,
// so the failing row gets its own message, retry question and consequences and the rows before
// it stay (outside a work each of them commits by itself, as without a batch). Whatever the caller
// shows along the rows (trace lines, progress) goes through Defer and takes its place among them.
//
// A caller that catches an error of its own between two rows flushes before handling it: the rows
// queued before the error come before it. When a replayed row fails, its handler (SetRowHandler)
// says whether the run goes on; without one the row's error leaves Flush (or the Insert whose
// queue was full), and the rows queued after it are not written, as a run stopped at that row
// would not have written them.

#include <QString>
#include <QVariant>
#include <functional>
#include <memory>
#include <vector>

class TCConnexion;
class TCTable;

class TRowBatch {
public:
    // Rows queued at most before they are sent; a queue holding many long texts goes earlier.
    static constexpr int kDefaultRows = 1000;

    explicit TRowBatch(TCConnexion* connexion = nullptr, int maxRows = kDefaultRows);
    // The rows still queued are written (without their handlers' questions: a destructor that
    // runs during an error); call Flush first wherever the order of messages matters.
    ~TRowBatch();
    TRowBatch(const TRowBatch&) = delete;
    TRowBatch& operator=(const TRowBatch&) = delete;

    // Runs `action` in its place among the queued rows: at once when no row is waiting, else
    // once the rows queued before it have been written.
    void Defer(std::function<void()> action);
    // The handler of the rows queued from now on, called (inside the handler of the row's error)
    // when the row fails on its replay: true goes on with the next row, false stops the batch
    // (Stopped() then answers true and nothing more is written). Empty: the error leaves Flush.
    void SetRowHandler(std::function<bool()> handler);

    // Writes every queued row and runs the deferred actions; false once a row's handler has
    // stopped the batch.
    bool Flush();
    bool Stopped() const { return m_stopped; }
    int Pending() const;
    // Whether the rows are being replayed one at a time (the tables then write directly).
    bool Replaying() const { return m_replaying; }
    // Asked by a table before each attempt of a replayed row: true when the batch being replayed
    // turns out to be stored already. That happens when the answer to its commit was lost with
    // the connection: the server may have written the rows before it went, and writing them again
    // would store them twice (on MySQL, with the server's keys, without any error). Once the
    // connection is back, the batch's last inserted row, found by its key, tells; until then the
    // attempt goes on (and fails on the lost connection, asking whether to retry).
    bool StoredAlready();

    // The row whose error left Flush (or the Insert or Update that flushed) last: its table,
    // whether it was an insert, and its key (invalid when it had none); no table when no row has
    // failed so.
    struct FailedRow {
        TCTable* table = nullptr;
        bool insert = false;
        QVariant key;
    };
    const FailedRow& LastFailedRow() const { return m_failed; }

    // Used by TCTable: queues one row, the statement that writes it in a batch, its values and
    // the column of each value (-1 for the key of an UPDATE), and the table's fields to replay
    // it. May flush (when full).
    void Queue(TCTable* table, bool insert, bool silent, const QString& sql, std::vector<QVariant> values,
               std::shared_ptr<const std::vector<int>> columns);

private:
    struct Item;
    void Replay(std::vector<Item>& items, std::size_t from);
    // Sends the rows items[from, to) (one statement, actions skipped) in one call.
    void Send(std::vector<Item>& items, std::size_t from, std::size_t to);
    // Notes the last row that items[from, to) inserted, as the landmark of the batch.
    void MarkLastInsert(const std::vector<Item>& items, std::size_t from, std::size_t to);
    // Whether each column of the table may be left out of an INSERT whose value for it is Null:
    // it takes Null, and Null is its default (read once per table).
    const std::vector<bool>& DefaultsToNull(TCTable* table);
    bool Alone(TCTable* table);
    TCConnexion* m_connexion;
    int m_maxRows;
    std::vector<Item> m_items;
    int m_rows = 0;
    qint64 m_bytes = 0;
    std::function<bool()> m_handler;
    std::vector<std::pair<TCTable*, std::vector<bool>>> m_defaults;
    // Tables whose rows go one at a time: a rollback would not undo a failed batch's first rows.
    std::vector<std::pair<TCTable*, bool>> m_alone;
    bool m_stopped = false;
    bool m_replaying = false;
    FailedRow m_failed;
    // The last row that the batch being sent inserted: its table and key (the server's key on
    // MySQL); no table when the key is not known.
    struct Landmark {
        TCTable* table = nullptr;
        QVariant key;
    };
    Landmark m_landmark;
    // Set while the batch whose commit went unanswered is replayed, until its landmark is looked for.
    Landmark m_unsure;
    bool m_landed = false;
};
