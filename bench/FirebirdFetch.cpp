/*
 * Reads whole tables directly through the Firebird OO API, as the session's export reads them: the
 * constructor attaches, Describe must run next to build each table's statements, and Fetch then
 * reads every row of every table in one read-only snapshot transaction. For each table Describe
 * keeps a plain SELECT * and, when its text blobs can be cast, a variant that reads them as
 * VARCHARs. Fetch prefers the cast variant and, once it throws for a table, reads that table
 * plainly from then on. Every value read is folded into sink, so each byte of each row is actually
 * touched; Statements reports the text each table is read with now.
 */
#include "FirebirdFetch.h"

#include <firebird/Interface.h>
#include <ibase.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace bench {

namespace {

using Firebird::FbException;
using Firebird::IAttachment;
using Firebird::IMaster;
using Firebird::IMessageMetadata;
using Firebird::IResultSet;
using Firebird::IStatement;
using Firebird::IStatus;
using Firebird::ITransaction;
using Firebird::ThrowStatusWrapper;

// The room the session gives a row's text blobs cast to texts, shared among them, and its bounds
// for each text (FirebirdSession.cpp, kCastRowRoom, kCastMinRoom, kCastMaxRoom).
constexpr int kCastRowRoom = 12000;
// Each cast text gets an equal share of kCastRowRoom, clamped to these bounds in bytes.
constexpr int kCastMinRoom = 1000;
constexpr int kCastMaxRoom = 4000;
// Character set ids as a column's metadata reports them in its low byte, compared in CastOf.
constexpr int kCsUnicodeFss = 3;
constexpr int kCsUtf8 = 4;
constexpr int kCsOctets = 1;
// Room of one segment read, and the step used when a blob does not report its length.
constexpr unsigned kBlobSegment = 32768;

// The export's transaction: one state of the database, read only.
const unsigned char kSnapshotTpb[] = {isc_tpb_version3, isc_tpb_read, isc_tpb_concurrency, isc_tpb_nowait};

// The message is bounded by the 1024-byte buffer that formatStatus fills.
QString MessageOf(const FbException& e)
{
    char text[1024];
    Firebird::fb_get_master_interface()->getUtilInterface()->formatStatus(text, sizeof text, e.getStatus());
    return QString::fromUtf8(text);
}

// Every byte of a text read, eight at a time.
quint64 Bytes(const char* p, std::size_t n)
{
    // The sum starts from n so that texts of different lengths differ; whole words are XORed and
    // the remaining bytes added, so n = 10 gives one word and two single bytes, and memcpy avoids
    // unaligned reads.
    quint64 sum = n;
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        quint64 word;
        std::memcpy(&word, p + i, sizeof word);
        sum ^= word;
    }
    for (; i < n; ++i)
        sum += static_cast<unsigned char>(p[i]);
    return sum;
}

// A released interface, whatever its last call said.
template <typename T>
void Let(T*& object)
{
    // Used on error paths, where release drops the interface without the closing call (detach,
    // free, close) that may have failed or never run.
    if (object)
        object->release();
    object = nullptr;
}

} // namespace

struct FirebirdFetch::Private {
    IMaster* master = Firebird::fb_get_master_interface();
    // ThrowStatusWrapper turns every error reported through &status into an FbException, which is
    // why the calls below are wrapped in try/catch instead of having their results checked.
    ThrowStatusWrapper status{master->getStatus()};
    IAttachment* attachment = nullptr;
    struct Table {
        QString plain;
        QString cast; // empty when no text blob can be cast
        bool blobs = false; // read with its blobs from now on
    };
    std::vector<Table> tables;
    // Blob bytes land here; the buffer is reused across blobs and only ever grows.
    std::vector<char> blob;
    quint64 sink = 0;

    ~Private()
    {
        // A failed detach falls back to a plain release; the status is disposed last because
        // detach still uses it.
        if (attachment) {
            try {
                attachment->detach(&status);
                attachment = nullptr;
            } catch (const FbException&) {
                Let(attachment);
            }
        }
        status.dispose();
    }

    // The text of `table`'s SELECT with its text blobs cast, as TextsCast builds it.
    QString CastOf(const QString& plain, const QString& table, const QString& tail,
                   const std::map<int, std::pair<QString, int>>& charsets)
    {
        struct Described {
            QString name;
            QString alias;
            bool text = false;
            int charset = 0;
        };
        std::vector<Described> described;
        // A short transaction of its own, used only to prepare the statement and read its column
        // metadata.
        ITransaction* tr = attachment->startTransaction(&status, sizeof kSnapshotTpb, kSnapshotTpb);
        IStatement* statement = nullptr;
        IMessageMetadata* meta = nullptr;
        try {
            const QByteArray sql = plain.toLatin1();
            statement = attachment->prepare(&status, tr, 0, sql.constData(), SQL_DIALECT_V6,
                                            IStatement::PREPARE_PREFETCH_METADATA);
            meta = statement->getOutputMetadata(&status);
            for (unsigned i = 0; i < meta->getCount(&status); ++i) {
                Described d;
                d.name = QString::fromUtf8(meta->getField(&status, i));
                d.alias = QString::fromUtf8(meta->getAlias(&status, i));
                // The type with its lowest bit, the nullable flag, masked off must be a blob, and
                // subtype 1 marks a text blob.
                d.text = (meta->getType(&status, i) & ~1u) == SQL_BLOB && meta->getSubType(&status, i) == 1;
                // The low byte holds the character set id; the byte above it is the collation.
                d.charset = static_cast<int>(meta->getCharSet(&status, i) & 0xFF);
                described.push_back(d);
            }
        } catch (...) {
            Let(meta);
            Let(statement);
            tr->rollback(&status);
            throw;
        }
        Let(meta);
        // On success the statement is freed and the transaction committed; the catch above
        // releases instead and rolls back.
        statement->free(&status);
        tr->commit(&status);
        // A column with no source name (an expression, for instance) cannot be named in the cast
        // list, so the whole table is read plainly.
        for (const Described& d : described)
            if (d.name.isEmpty())
                return QString();
        // Castable: a text blob, not OCTETS, with a known character set that is either single-byte
        // or UTF8 or UNICODE_FSS.
        const auto castable = [&](const Described& d) {
            const auto found = charsets.find(d.charset);
            return d.text && d.charset != kCsOctets && found != charsets.end()
                   && (found->second.second == 1 || d.charset == kCsUtf8 || d.charset == kCsUnicodeFss);
        };
        const int texts = static_cast<int>(std::count_if(described.begin(), described.end(), castable));
        if (texts == 0)
            return QString();
        // With 5 castable texts each gets 12000 / 5 = 2400 bytes; 2 texts would get 6000, clamped
        // to 4000, and 20 texts 600, raised to 1000.
        const int bytes = std::clamp(kCastRowRoom / texts, kCastMinRoom, kCastMaxRoom);
        const auto quoted = [](QString name) {
            return QLatin1Char('"') + name.replace(QLatin1Char('"'), QLatin1String("\"\"")) + QLatin1Char('"');
        };
        QStringList list;
        for (const Described& d : described) {
            if (castable(d)) {
                const auto& charset = charsets.at(d.charset);
                // VARCHAR lengths count characters, so the byte room is divided by the set's bytes
                // per character: 2400 bytes in UTF8 at 4 bytes per character give VARCHAR(600).
                list << QStringLiteral("CAST(%1 AS VARCHAR(%2) CHARACTER SET %3) AS %4")
                            .arg(quoted(d.name))
                            .arg(bytes / charset.second)
                            .arg(charset.first, quoted(d.alias));
            } else {
                // Names are double-quoted with inner quotes doubled, so case and special
                // characters survive.
                list << quoted(d.name) + QStringLiteral(" AS ") + quoted(d.alias);
            }
        }
        return QStringLiteral("SELECT ") + list.join(QStringLiteral(", ")) + QStringLiteral(" FROM ") + table + tail;
    }

    // Opened, measured, read in segments of exactly its length, closed: as the session reads a
    // blob of a row.
    void ReadBlob(ITransaction* tr, const char* data)
    {
        ISC_QUAD id;
        // The blob id sits in the message buffer; copying it out gives a properly aligned
        // ISC_QUAD.
        std::memcpy(&id, data, sizeof id);
        Firebird::IBlob* b = attachment->openBlob(&status, tr, &id, 0, nullptr);
        try {
            const unsigned char items[] = {isc_info_blob_total_length};
            unsigned char info[32] = {};
            b->getInfo(&status, sizeof items, items, sizeof info, info);
            qint64 total = -1;
            // The info reply is the item byte, a two-byte length, then the value, both read with
            // isc_vax_integer; without that item total stays -1.
            if (info[0] == isc_info_blob_total_length) {
                const short length = static_cast<short>(isc_vax_integer(reinterpret_cast<const char*>(info) + 1, 2));
                total = isc_vax_integer(reinterpret_cast<const char*>(info) + 3, length);
            }
            std::size_t at = 0;
            // With total at -1 segments are read until RESULT_NO_DATA; with a known total the loop
            // stops at exactly that many bytes.
            while (total < 0 || static_cast<qint64>(at) < total) {
                // A 70000-byte blob is read in rooms of 32768, 32768 and 4464 bytes.
                const std::size_t room = total < 0 ? kBlobSegment : std::min<std::size_t>(kBlobSegment, std::size_t(total) - at);
                if (blob.size() < at + room)
                    blob.resize(at + room);
                unsigned got = 0;
                if (b->getSegment(&status, static_cast<unsigned>(room), blob.data() + at, &got) == IStatus::RESULT_NO_DATA)
                    break;
                // getSegment may fill less than the room, so the position moves by the bytes
                // actually read.
                at += got;
            }
            sink += Bytes(blob.data(), at);
            // close ends the blob on success; on error the catch releases it before rethrowing.
            b->close(&status);
        } catch (...) {
            b->release();
            throw;
        }
    }

    // Every row of `sql`, each value read as the export needs it.
    qint64 Rows(ITransaction* tr, const QString& sql)
    {
        const QByteArray text = sql.toLatin1();
        IStatement* statement = nullptr;
        IMessageMetadata* meta = nullptr;
        IResultSet* cursor = nullptr;
        qint64 rows = 0;
        try {
            statement = attachment->prepare(&status, tr, 0, text.constData(), SQL_DIALECT_V6,
                                            IStatement::PREPARE_PREFETCH_METADATA);
            meta = statement->getOutputMetadata(&status);
            struct Column {
                unsigned type;
                unsigned offset;
                unsigned nullOffset;
                unsigned length;
            };
            // The type without its nullable bit and the offsets into the message buffer are read
            // once per statement, not once per row.
            std::vector<Column> columns(meta->getCount(&status));
            for (unsigned i = 0; i < columns.size(); ++i)
                columns[i] = {meta->getType(&status, i) & ~1u, meta->getOffset(&status, i), meta->getNullOffset(&status, i),
                              meta->getLength(&status, i)};
            // One buffer of the size the metadata reports, refilled by each fetch.
            std::vector<char> message(meta->getMessageLength(&status));
            cursor = statement->openCursor(&status, tr, nullptr, nullptr, meta, 0);
            while (cursor->fetchNext(&status, message.data()) == IStatus::RESULT_OK) {
                ++rows;
                for (const Column& c : columns) {
                    short null;
                    std::memcpy(&null, message.data() + c.nullOffset, sizeof null);
                    // A non-zero null indicator means the value's bytes carry nothing to read.
                    if (null)
                        continue;
                    const char* data = message.data() + c.offset;
                    switch (c.type) {
                    case SQL_VARYING: {
                        unsigned short length;
                        // A VARYING value is a two-byte length followed by that many bytes.
                        std::memcpy(&length, data, sizeof length);
                        sink += Bytes(data + 2, length);
                        break;
                    }
                    case SQL_TEXT:
                        // SQL_TEXT has a fixed length, so its padding is read too.
                        sink += Bytes(data, c.length);
                        break;
                    case SQL_BLOB:
                        ReadBlob(tr, data);
                        break;
                    default: { // numbers, dates and times: their bytes as they come
                        quint64 value = 0;
                        // At most eight bytes are taken, so a two-byte SHORT fills only the low
                        // bytes of value.
                        std::memcpy(&value, data, std::min<std::size_t>(c.length, sizeof value));
                        sink += value;
                    }
                    }
                }
            }
            cursor->close(&status);
            // Cleared after close, so the catch below never releases a cursor that has already
            // been closed.
            cursor = nullptr;
            Let(meta);
            statement->free(&status);
            return rows;
        } catch (...) {
            Let(cursor);
            Let(meta);
            Let(statement);
            throw;
        }
    }
};

FirebirdFetch::FirebirdFetch(const Server& s) : d(std::make_unique<Private>())
{
    std::string dpb;
    // The parameter block is a version byte followed by tag, one-byte length and value entries, so
    // add caps every value at 255 bytes.
    dpb += char(isc_dpb_version1);
    const auto add = [&](char tag, const QByteArray& value) {
        dpb += tag;
        dpb += char(std::min<qsizetype>(value.size(), 255));
        dpb.append(value.constData(), std::min<qsizetype>(value.size(), 255));
    };
    add(isc_dpb_user_name, s.user.toUtf8());
    add(isc_dpb_password, s.password.toUtf8());
    // NONE asks for texts as stored, with no transliteration by the client library.
    add(isc_dpb_lc_ctype, QByteArrayLiteral("NONE"));
    // The dialect entry is written by hand, with a length of 4 and a four-byte value, since add
    // writes strings.
    dpb += char(isc_dpb_sql_dialect);
    dpb += char(4);
    dpb.append("\3\0\0\0", 4);
    // The provider is needed only to attach, and it is released on both the success and the
    // failure path.
    Firebird::IProvider* provider = d->master->getDispatcher();
    try {
        const QByteArray path = s.database.toLocal8Bit();
        d->attachment = provider->attachDatabase(&d->status, path.constData(), static_cast<unsigned>(dpb.size()),
                                                 reinterpret_cast<const unsigned char*>(dpb.data()));
    } catch (const FbException& e) {
        provider->release();
        Fail(QStringLiteral("bare fetch: ") + MessageOf(e));
    }
    provider->release();
}

FirebirdFetch::~FirebirdFetch() = default;

void FirebirdFetch::Describe(const QStringList& tables, const QStringList& orderColumns)
{
    try {
        // Maps each character set id to its name and bytes per character, read in a snapshot
        // transaction of its own.
        std::map<int, std::pair<QString, int>> charsets;
        {
            ITransaction* tr = d->attachment->startTransaction(&d->status, sizeof kSnapshotTpb, kSnapshotTpb);
            IStatement* statement = nullptr;
            IMessageMetadata* meta = nullptr;
            IResultSet* cursor = nullptr;
            try {
                statement = d->attachment->prepare(
                    &d->status, tr, 0,
                    "SELECT RDB$CHARACTER_SET_ID, TRIM(RDB$CHARACTER_SET_NAME), RDB$BYTES_PER_CHARACTER FROM RDB$CHARACTER_SETS",
                    SQL_DIALECT_V6, IStatement::PREPARE_PREFETCH_METADATA);
                meta = statement->getOutputMetadata(&d->status);
                std::vector<char> message(meta->getMessageLength(&d->status));
                // Ids and byte counts may come back as SHORT or LONG; any other type ends the run
                // through Fail.
                const auto integer = [&](unsigned i) -> int {
                    const char* p = message.data() + meta->getOffset(&d->status, i);
                    switch (meta->getType(&d->status, i) & ~1u) {
                    case SQL_SHORT: {
                        short v;
                        std::memcpy(&v, p, sizeof v);
                        return v;
                    }
                    case SQL_LONG: {
                        ISC_LONG v;
                        std::memcpy(&v, p, sizeof v);
                        return v;
                    }
                    default:
                        Fail(QStringLiteral("bare fetch: unexpected type in RDB$CHARACTER_SETS"));
                    }
                };
                cursor = statement->openCursor(&d->status, tr, nullptr, nullptr, meta, 0);
                while (cursor->fetchNext(&d->status, message.data()) == IStatus::RESULT_OK) {
                    // TRIM returns a VARCHAR: a two-byte length, then the name.
                    const char* name = message.data() + meta->getOffset(&d->status, 1);
                    unsigned short length;
                    std::memcpy(&length, name, sizeof length);
                    charsets[integer(0)] = {QString::fromLatin1(name + 2, length), integer(2)};
                }
                cursor->close(&d->status);
                cursor = nullptr;
                Let(meta);
                statement->free(&d->status);
                tr->commit(&d->status);
            } catch (...) {
                Let(cursor);
                Let(meta);
                Let(statement);
                tr->rollback(&d->status);
                throw;
            }
        }
        // Cleared so that Describe can run again; tables and orderColumns are read in parallel, so
        // each table needs an order column at the same index.
        d->tables.clear();
        for (int t = 0; t < tables.size(); ++t) {
            Private::Table table;
            // Both statements share the same ORDER BY, so the plain and cast reads return rows in
            // the same order.
            const QString tail = QStringLiteral(" ORDER BY ") + orderColumns.at(t);
            table.plain = QStringLiteral("SELECT * FROM ") + tables.at(t) + tail;
            table.cast = d->CastOf(table.plain, tables.at(t), tail, charsets);
            d->tables.push_back(table);
        }
    } catch (const FbException& e) {
        Fail(QStringLiteral("bare fetch: ") + MessageOf(e));
    }
}

qint64 FirebirdFetch::Fetch()
{
    qint64 rows = 0;
    ITransaction* tr = nullptr;
    try {
        // One snapshot for every table, so every table is read as of the same state of the
        // database.
        tr = d->attachment->startTransaction(&d->status, sizeof kSnapshotTpb, kSnapshotTpb);
        for (Private::Table& table : d->tables) {
            if (!table.blobs && !table.cast.isEmpty()) {
                try {
                    // Rows throws before it returns, so rows counted by a failed cast read are not
                    // added here, and the plain read below counts that table in full.
                    rows += d->Rows(tr, table.cast);
                    continue;
                } catch (const FbException&) {
                    // A text longer than its room: the table read again with its blobs, as the
                    // session does, and so from now on.
                    table.blobs = true;
                }
            }
            rows += d->Rows(tr, table.plain);
        }
        // Rolled back because the transaction only read and there is nothing to keep.
        tr->rollback(&d->status);
    } catch (const FbException& e) {
        if (tr) {
            try {
                tr->rollback(&d->status);
            } catch (const FbException&) {
                // If the rollback fails too, the transaction is just released before Fail reports
                // the first error.
                tr->release();
            }
        }
        Fail(QStringLiteral("bare fetch: ") + MessageOf(e));
    }
    return rows;
}

QStringList FirebirdFetch::Statements() const
{
    QStringList list;
    for (const Private::Table& table : d->tables)
        list << (table.blobs || table.cast.isEmpty() ? table.plain : table.cast);
    return list;
}

} // namespace bench
