#include "RowBatch.h"

#include "CConnexion.h"
#include "CTables.h"
#include "Errors.h"

#include <unordered_map>

namespace {

// A queue holding this many bytes of values goes to the server without waiting for more rows.
constexpr qint64 kMaxBytes = 4 * 1024 * 1024;
const QString kSavepoint = QStringLiteral("zuvo_lot");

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
    // The values sent, and the column of each (-1: the key of an UPDATE): the replay sets the
    // table's fields from them.
    std::vector<QVariant> values;
    std::shared_ptr<const std::vector<int>> columns;
    std::function<bool()> handler;
};

TRowBatch::TRowBatch(TCConnexion* connexion, int maxRows)
    : m_connexion(connexion ? connexion : gConnexion), m_maxRows(std::max(maxRows, 1))
{
}

TRowBatch::~TRowBatch()
{
    if (m_items.empty() || m_stopped)
        return;
    for (Item& item : m_items)
        item.handler = nullptr;
    try {
        Flush();
    } catch (...) {
    }
}

int TRowBatch::Pending() const { return m_rows; }

void TRowBatch::Defer(std::function<void()> action)
{
    if (m_stopped)
        return;
    if (m_items.empty() || m_replaying) {
        action();
        return;
    }
    Item item;
    item.action = std::move(action);
    m_items.push_back(std::move(item));
}

void TRowBatch::SetRowHandler(std::function<bool()> handler) { m_handler = std::move(handler); }

void TRowBatch::Queue(TCTable* table, bool insert, bool silent, const QString& sql, std::vector<QVariant> values,
                      std::shared_ptr<const std::vector<int>> columns)
{
    if (m_stopped)
        return;
    Item item;
    item.table = table;
    item.insert = insert;
    item.silent = silent;
    item.sql = sql;
    const qint64 bytes = SizeOf(values);
    item.values = std::move(values);
    item.columns = std::move(columns);
    item.handler = m_handler;
    if (Alone(table)) {
        // After the rows queued before it, written at once as without a batch.
        if (!Flush())
            return;
        std::vector<Item> one;
        one.push_back(std::move(item));
        Replay(one, 0);
        return;
    }
    m_items.push_back(std::move(item));
    ++m_rows;
    m_bytes += bytes;
    if (m_rows >= m_maxRows || m_bytes >= kMaxBytes)
        Flush();
}

bool TRowBatch::Flush()
{
    if (m_replaying || m_stopped)
        return !m_stopped;
    if (m_items.empty())
        return true;
    std::vector<Item> items = std::move(m_items);
    m_items.clear();
    m_rows = 0;
    m_bytes = 0;

    bool written = false;
    m_landmark = Landmark();
    if (m_connexion && m_connexion->IsConnected()) {
        // Inside a work of the caller's the batch goes back to a savepoint; otherwise the batch is
        // a transaction of its own.
        const bool own = !m_connexion->InWork();
        bool open = false;
        bool committing = false;
        try {
            if (own)
                m_connexion->StartWork();
            else
                m_connexion->Execute(QStringLiteral("SAVEPOINT ") + kSavepoint);
            open = true;
            for (std::size_t i = 0; i < items.size();) {
                if (items[i].action) {
                    ++i;
                    continue;
                }
                // A run of rows of one statement goes in one call.
                std::size_t j = i;
                while (j < items.size() && (items[j].action || items[j].sql == items[i].sql))
                    ++j;
                Send(items, i, j);
                i = j;
            }
            open = false;
            committing = own;
            if (own)
                m_connexion->CommitWork();
            else
                m_connexion->Execute(QStringLiteral("RELEASE SAVEPOINT ") + kSavepoint);
            written = true;
        } catch (...) {
            // A commit that failed may still have been carried out, when its answer is what was
            // lost: the replay first looks whether the rows are there.
            if (committing)
                m_unsure = m_landmark;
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
    if (written) {
        for (Item& item : items)
            if (item.action)
                item.action();
        return true;
    }
    Replay(items, 0);
    return !m_stopped;
}

bool TRowBatch::Alone(TCTable* table)
{
    for (const auto& entry : m_alone)
        if (entry.first == table)
            return entry.second;
    const bool alone = m_connexion && m_connexion->IsConnected() && !m_connexion->TableKeepsTransactions(table->NomTable);
    m_alone.emplace_back(table, alone);
    return alone;
}

const std::vector<bool>& TRowBatch::DefaultsToNull(TCTable* table)
{
    for (const auto& entry : m_defaults)
        if (entry.first == table)
            return entry.second;
    const QStringList names = m_connexion->ColumnsDefaultingToNull(table->NomTable);
    std::vector<bool> omit;
    for (const auto& c : table->Champs)
        omit.push_back(names.contains(c->Nom, Qt::CaseInsensitive));
    m_defaults.emplace_back(table, std::move(omit));
    return m_defaults.back().second;
}

void TRowBatch::Send(std::vector<Item>& items, std::size_t from, std::size_t to)
{
    const Item& first = items[from];
    std::vector<const std::vector<QVariant>*> rows;
    rows.reserve(to - from);
    for (std::size_t i = from; i < to; ++i)
        if (!items[i].action)
            rows.push_back(&items[i].values);
    // An INSERT leaves out the columns that are Null in every row and whose default is Null:
    // the rows stored are the same, and the server has that much less to do.
    std::vector<std::size_t> keep;
    QStringList names;
    if (first.insert && first.columns && first.columns->size() == first.values.size()) {
        const std::vector<bool>& omittable = DefaultsToNull(first.table);
        for (std::size_t k = 0; k < first.values.size(); ++k) {
            const int column = (*first.columns)[k];
            bool allNull = column >= 0 && static_cast<std::size_t>(column) < omittable.size()
                           && omittable[static_cast<std::size_t>(column)];
            for (std::size_t r = 0; r < rows.size() && allNull; ++r) {
                const QVariant& v = (*rows[r])[k];
                allNull = !v.isValid() || v.isNull();
            }
            if (!allNull) {
                keep.push_back(k);
                names.append(first.table->Champs[static_cast<std::size_t>(column)]->Nom);
            }
        }
    }
    if (keep.empty() || keep.size() == first.values.size()) {
        m_connexion->ExecBulk(first.sql, rows, nullptr);
    } else {
        const QString sql = QStringLiteral("INSERT INTO ") + first.table->SqlName() + QStringLiteral("( ")
                            + names.join(QStringLiteral(", ")) + QStringLiteral(" ) VALUES ( ")
                            + QStringList(names.size(), QStringLiteral("?")).join(QStringLiteral(", "))
                            + QStringLiteral(" ) ");
        m_connexion->ExecBulk(sql, rows, &keep);
    }
    if (first.insert)
        MarkLastInsert(items, from, to);
}

void TRowBatch::MarkLastInsert(const std::vector<Item>& items, std::size_t from, std::size_t to)
{
    // The row's own key, or the one the server gave (to one row of what was just sent: any row of
    // the batch tells whether the batch is stored).
    for (std::size_t i = to; i-- > from;) {
        const Item& item = items[i];
        if (item.action || !item.columns)
            continue;
        QVariant key;
        for (std::size_t k = 0; k < item.columns->size() && k < item.values.size(); ++k)
            if ((*item.columns)[k] == 0)
                key = item.values[k];
        if (!key.isValid() || key.isNull()) {
            key = QVariant();
            if (m_connexion->TypeServeur == 3) {
                try {
                    key = m_connexion->InsertedKey();
                } catch (...) {
                }
            }
        }
        m_landmark = Landmark();
        if (key.isValid() && (key.typeId() == QMetaType::Int || key.typeId() == QMetaType::LongLong
                              || key.typeId() == QMetaType::QString)) {
            m_landmark.table = item.table;
            m_landmark.key = key;
        }
        return;
    }
}

bool TRowBatch::StoredAlready()
{
    if (m_landed)
        return true;
    if (!m_unsure.table)
        return false;
    try {
        if (!m_connexion->ReconnectIfLost())
            return false;
        TCTable& table = *m_unsure.table;
        const QString key = table.Champs.front()->Nom;
        const QString value = m_unsure.key.typeId() == QMetaType::QString
                                  ? m_connexion->QuotedStr(m_unsure.key.toString(), true)
                                  : QString::number(m_unsure.key.toLongLong());
        const int found = m_connexion->StreamRows(QStringLiteral("SELECT ") + key + QStringLiteral(" FROM ")
                                                      + table.SqlName() + QStringLiteral(" WHERE ") + key
                                                      + QStringLiteral(" = ") + value,
                                                  nullptr, [](const TDbRow&) {});
        m_unsure = Landmark();
        m_landed = found > 0;
        return m_landed;
    } catch (...) {
        return false; // not known yet: the attempt goes on
    }
}

void TRowBatch::Replay(std::vector<Item>& items, std::size_t from)
{
    // The tables' own values are put back once the rows have been written again.
    std::unordered_map<TCTable*, std::pair<std::vector<QVariant>, std::vector<bool>>> saved;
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

    m_replaying = true;
    m_landed = false;
    const auto settled = [this] {
        m_replaying = false;
        m_unsure = Landmark();
        m_landed = false;
    };
    try {
        for (std::size_t i = from; i < items.size(); ++i) {
            Item& item = items[i];
            if (item.action) {
                item.action();
                continue;
            }
            if (m_landed)
                continue; // stored with the batch
            // The row as it was bound: its values, its selection (all columns for an INSERT, the
            // columns to change for an UPDATE, whose key comes last).
            TCTable& table = *item.table;
            for (auto& c : table.Champs) {
                c->Valeur = QVariant();
                c->AMettreAJour = item.insert;
            }
            for (std::size_t k = 0; k < item.values.size(); ++k) {
                const int column = (*item.columns)[k];
                TCChamp& c = *table.Champs[static_cast<std::size_t>(column < 0 ? 0 : column)];
                c.Valeur = item.values[k];
                if (column >= 0)
                    c.AMettreAJour = true;
            }
            try {
                if (item.insert)
                    table.Insert(item.silent);
                else
                    table.Update(QString(), item.silent);
            } catch (...) {
                if (!item.handler) {
                    m_failed = FailedRow();
                    m_failed.table = &table;
                    m_failed.insert = item.insert;
                    // An insert's key is its column 0, an update's the value of column -1.
                    for (std::size_t k = 0; k < item.columns->size() && k < item.values.size(); ++k)
                        if ((*item.columns)[k] == (item.insert ? 0 : -1))
                            m_failed.key = item.values[k];
                    throw;
                }
                if (!item.handler()) {
                    m_stopped = true;
                    break;
                }
            }
        }
    } catch (...) {
        settled();
        restore();
        throw;
    }
    settled();
    restore();
}
