/*
 * Collects row writes and deferred actions and sends them to the server in bulk: Queue records
 * each row's statement and values together with a snapshot of its table's field values and update
 * flags, and Flush sends consecutive rows that share a statement in one ExecBulk call inside one
 * transaction or savepoint. Deferred actions keep their place in the queue and run only after the
 * batch is committed. When the bulk write cannot be done or fails, Replay writes each row again
 * through its own table. The rows are replayed one by one from the snapshots, and a per-row
 * handler decides whether a failure stops the batch; once stopped, the batch ignores every later
 * call.
 */
#include "RowBatch.h"

#include "CConnexion.h"
#include "CTables.h"
#include "Errors.h"

#include <unordered_map>

namespace {

// A queue holding this many bytes of values goes to the server without waiting for more rows.
constexpr qint64 kMaxBytes = 4 * 1024 * 1024;
const QString kSavepoint = QStringLiteral("zuvo_lot");

// Rough byte estimate used only for the flush threshold: 16 per value, plus 3 per UTF-16 unit for
// strings, so the values {42, "abc"} count 16 + 25 = 41.
qint64 SizeOf(const std::vector<QVariant>& values)
{
    qint64 size = 0;
    for (const QVariant& v : values)
        size += v.typeId() == QMetaType::QString ? 16 + 3 * v.toString().size() : 16;
    return size;
}

} // namespace

// One queued row (or action): what the batch sends, and what the table needs to write it alone.
struct TRowBatch::Item {
    std::function<void()> action; // set for a deferred action, then nothing else is
    TCTable* table = nullptr;
    bool insert = true;
    bool silent = false;
    QString sql;
    std::vector<QVariant> values;
    std::vector<QVariant> fields;    // the table's values
    std::vector<bool> selected;      // and selection, for the replay
    // Copied from m_handler when the row is queued, so changing the handler later does not affect
    // rows already queued.
    std::function<bool()> handler;
};

// A null connexion falls back to gConnexion, and maxRows is clamped to at least 1, so with 0 every
// queued row flushes at once.
TRowBatch::TRowBatch(TCConnexion* connexion, int maxRows)
    : m_connexion(connexion ? connexion : gConnexion), m_maxRows(std::max(maxRows, 1))
{
}

TRowBatch::~TRowBatch()
{
    // A stopped batch drops whatever is still queued.
    if (m_items.empty() || m_stopped)
        return;
    // Without handlers the first failing row during replay rethrows, which ends the replay, so the
    // remaining rows and actions are not written; the exception is then swallowed here.
    for (Item& item : m_items)
        item.handler = nullptr;
    try {
        Flush();
    } catch (...) {
    }
}

// Counts queued rows only; deferred actions are not included.
int TRowBatch::Pending() const { return m_rows; }

void TRowBatch::Defer(std::function<void()> action)
{
    // Actions given after the batch has stopped never run.
    if (m_stopped)
        return;
    // With nothing queued there is nothing to wait for, and during a replay the rows before this
    // action are already being written, so the action runs now.
    if (m_items.empty() || m_replaying) {
        action();
        return;
    }
    Item item;
    item.action = std::move(action);
    m_items.push_back(std::move(item));
}

void TRowBatch::SetRowHandler(std::function<bool()> handler) { m_handler = std::move(handler); }

void TRowBatch::Queue(TCTable* table, bool insert, bool silent, const QString& sql, std::vector<QVariant> values)
{
    if (m_stopped)
        return;
    Item item;
    item.table = table;
    item.insert = insert;
    item.silent = silent;
    item.sql = sql;
    // The estimate is taken before the values are moved into the item.
    m_bytes += SizeOf(values);
    item.values = std::move(values);
    // The snapshot lets Replay put the table back exactly as it was at queue time, even after the
    // caller has changed the table for later rows.
    item.fields.reserve(table->Champs.size());
    item.selected.reserve(table->Champs.size());
    for (const auto& c : table->Champs) {
        item.fields.push_back(c->Valeur);
        item.selected.push_back(c->AMettreAJour);
    }
    item.handler = m_handler;
    m_items.push_back(std::move(item));
    ++m_rows;
    // Either limit triggers an immediate flush, so with maxRows 100 the 100th queued row sends the
    // batch.
    if (m_rows >= m_maxRows || m_bytes >= kMaxBytes)
        Flush();
}

bool TRowBatch::Flush()
{
    // A Flush reached from inside a replay (by an action or a table write) does nothing, and after
    // a stop it reports false.
    if (m_replaying || m_stopped)
        return !m_stopped;
    if (m_items.empty())
        return true;
    // The queue is emptied before anything is sent, so rows and actions queued while this batch is
    // written form a new batch.
    std::vector<Item> items = std::move(m_items);
    m_items.clear();
    m_rows = 0;
    m_bytes = 0;

    bool written = false;
    if (m_connexion && m_connexion->IsConnected()) {
        // Inside a work of the caller's the batch goes back to a savepoint; otherwise the batch is
        // a transaction of its own.
        const bool own = !m_connexion->InWork();
        bool open = false;
        try {
            if (own)
                m_connexion->StartWork();
            else
                m_connexion->Execute(QStringLiteral("SAVEPOINT ") + kSavepoint);
            open = true;
            std::vector<std::vector<QVariant>> rows;
            // Example: rows A and B with statement S1, an action between them, then row C with S2
            // give ExecBulk(S1, [A, B]) and ExecBulk(S2, [C]); actions do not split a run.
            for (std::size_t i = 0; i < items.size();) {
                if (items[i].action) {
                    ++i;
                    continue;
                }
                // A run of rows of one statement goes in one call.
                const QString& sql = items[i].sql;
                rows.clear();
                std::size_t j = i;
                for (; j < items.size(); ++j) {
                    if (items[j].action)
                        continue;
                    if (items[j].sql != sql)
                        break;
                    // The values are moved out, and Replay does not need them because it rebuilds
                    // each row from the field snapshot.
                    rows.push_back(std::move(items[j].values));
                }
                m_connexion->ExecBulk(sql, rows);
                i = j;
            }
            // Cleared before commit or release so that a failure there is not followed by a
            // rollback.
            open = false;
            if (own)
                m_connexion->CommitWork();
            else
                m_connexion->Execute(QStringLiteral("RELEASE SAVEPOINT ") + kSavepoint);
            written = true;
        } catch (...) {
            // Back to before the batch, whatever the server says (a lost connection included).
            if (own) {
                if (open)
                    m_connexion->RollbackWork();
            } else if (open) {
                try {
                    m_connexion->Execute(QStringLiteral("ROLLBACK TO SAVEPOINT ") + kSavepoint);
                } catch (...) {
                }
            }
        }
    }
    // Actions run only after the commit, in their queued order.
    if (written) {
        for (Item& item : items)
            if (item.action)
                item.action();
        return true;
    }
    // Reached when there is no connection, when the connection is lost, or when any step of the
    // bulk write throws; every row is then written again on its own.
    Replay(items, 0);
    return !m_stopped;
}

void TRowBatch::Replay(std::vector<Item>& items, std::size_t from)
{
    // The tables' own values are put back once the rows have been written again.
    std::unordered_map<TCTable*, std::pair<std::vector<QVariant>, std::vector<bool>>> saved;
    // Each table's current state is saved once, before its first queued row overwrites it.
    for (std::size_t i = from; i < items.size(); ++i) {
        TCTable* table = items[i].table;
        if (!table || saved.count(table))
            continue;
        auto& state = saved[table];
        for (const auto& c : table->Champs) {
            state.first.push_back(c->Valeur);
            state.second.push_back(c->AMettreAJour);
        }
    }
    const auto restore = [&] {
        for (auto& [table, state] : saved)
            for (std::size_t k = 0; k < table->Champs.size() && k < state.first.size(); ++k) {
                table->Champs[k]->Valeur = state.first[k];
                table->Champs[k]->AMettreAJour = state.second[k];
            }
    };

    // Set so that Defer runs actions immediately and a nested Flush does nothing while the rows
    // are being rewritten.
    m_replaying = true;
    try {
        for (std::size_t i = from; i < items.size(); ++i) {
            Item& item = items[i];
            if (item.action) {
                item.action();
                continue;
            }
            TCTable& table = *item.table;
            // Puts back the table state captured at queue time before the table writes the row
            // itself.
            for (std::size_t k = 0; k < table.Champs.size() && k < item.fields.size(); ++k) {
                table.Champs[k]->Valeur = item.fields[k];
                table.Champs[k]->AMettreAJour = item.selected[k];
            }
            try {
                if (item.insert)
                    table.Insert(item.silent);
                else
                    table.Update(QString(), item.silent);
            } catch (...) {
                // Without a handler the failure propagates: the tables are restored and the
                // exception leaves Flush.
                if (!item.handler)
                    throw;
                // A handler returning true skips the failed row and continues; false stops this
                // batch and every later call.
                if (!item.handler()) {
                    m_stopped = true;
                    break;
                }
            }
        }
    } catch (...) {
        m_replaying = false;
        restore();
        throw;
    }
    m_replaying = false;
    restore();
}
