// Firebird through its client library (libfbclient): a database path without host opens the file
// through the embedded engine.
//
// Texts: the attachment's character set is the configured one (NONE when none is given), and each
// value is converted by the character set the server describes for it: UTF8 and UNICODE_FSS as
// UTF-8, every other one (NONE, WIN1252, ...) by the Windows-1252 code page, the code page of the
// records application's texts. So a NONE database stores each character as its Windows-1252 byte,
// as the records application does.
//
// Transactions are read committed, as the records application's (but for a snapshot, asked for
// by reads that must see one state of many tables). Outside a work every statement
// runs in a transaction of its own, committed at once (its commit failure is an error); reads run
// in read-only ones, which the server does not count as active.

#include "DbSession.h"

#include "AppControl.h"
#include "Cp1252.h"
#include "DbRender.h"
#include "DbValues.h"
#include "Errors.h"
#include "Regional.h"

#include <firebird/Interface.h>
#include <ibase.h>

#include <QDate>
#include <QSet>
#include <QDateTime>
#include <QTime>
#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstring>
#include <ctime>
#include <iterator>
#include <limits>
#include <unordered_map>

namespace {

constexpr std::size_t kMaxStatements = 64;
// Character set ids the server describes.
constexpr int kCsUnicodeFss = 3;
constexpr int kCsUtf8 = 4;
constexpr int kCsOctets = 1;
// The longest text a VARCHAR parameter carries.
constexpr int kMaxVarying = 32765;
constexpr unsigned short kBlobSegment = 32768;
// Rows of a generator's cursor before it is opened again (the engine recurses 1,024 times at most).
constexpr int kGeneratorRows = 1000;
// Bytes given to the text blobs of a row cast to texts (ReadTable), shared among them: the engine
// copies each row's whole room, and past a few tens of kilobytes a row that costs more than
// reading the blobs one by one.
constexpr int kCastRowRoom = 12000;
constexpr int kCastMinRoom = 1000;
constexpr int kCastMaxRoom = 4000;
// Bytes given to each text blob cast to a text by ReadTableRows.
constexpr int kInlineTextRoom = 1000;

// "Sequence … already exists", a code that the client library's header gives no name.
constexpr ISC_STATUS kDuplicateSequence = 336068862;

const char kWriteTpb[] = {isc_tpb_version3, isc_tpb_write, isc_tpb_read_committed, isc_tpb_rec_version,
                          isc_tpb_wait};
const char kReadTpb[] = {isc_tpb_version3, isc_tpb_read, isc_tpb_read_committed, isc_tpb_rec_version,
                         isc_tpb_nowait};
// A snapshot: the database as it was when the transaction started, for reads that must see one
// state of many tables.
const char kSnapshotTpb[] = {isc_tpb_version3, isc_tpb_read, isc_tpb_concurrency, isc_tpb_nowait};
// Changes of structure wait a little for the table they change: once rows of a table have been
// updated or deleted, the engine's garbage collector holds it for a moment while it removes the old
// record versions, and a change that did not wait would find the table "in use" (a patch dropping a
// table that an import has just brought into line). A table that another connection holds is still
// reported, after 10 seconds, instead of blocking the program until that connection lets it go.
const char kStructureTpb[] = {isc_tpb_version3, isc_tpb_write, isc_tpb_concurrency, isc_tpb_wait,
                              isc_tpb_lock_timeout, 1, 10};
// A read that waits for the rows that another transaction has changed and not yet committed (as
// long as a change of structure waits), to see what that transaction comes to.
const char kAwaitTpb[] = {isc_tpb_version3, isc_tpb_read, isc_tpb_read_committed, isc_tpb_no_rec_version,
                          isc_tpb_wait, isc_tpb_lock_timeout, 1, 10};
// The guard's own transaction: it holds its rows until it ends, and never waits for rows that
// another transaction holds.
const char kGuardTpb[] = {isc_tpb_version3, isc_tpb_write, isc_tpb_read_committed, isc_tpb_rec_version,
                          isc_tpb_nowait};

class Status {
public:
    ISC_STATUS* operator&() { return v; }
    ISC_STATUS* get() { return v; }
    bool Failed() const { return v[0] == 1 && v[1] != 0; }
    // The lines of the status vector joined on one line.
    QString Message() const { return MessageOf(v); }
    static QString MessageOf(const ISC_STATUS* vector)
    {
        QString text;
        char buffer[1024];
        const ISC_STATUS* p = vector;
        while (fb_interpret(buffer, sizeof buffer, &p) > 0) {
            if (!text.isEmpty())
                text += QStringLiteral(" - ");
            text += QString::fromUtf8(buffer);
        }
        return text.isEmpty() ? QStringLiteral("Erreur inconnue de la base de données") : text;
    }
    // The error codes of a status vector, in their order (the arguments that go with them left
    // out).
    static QList<qint64> CodesOf(const ISC_STATUS* vector, std::size_t size)
    {
        QList<qint64> codes;
        std::size_t i = 0;
        while (i + 1 < size && vector[i] != isc_arg_end) {
            const ISC_STATUS kind = vector[i];
            if (kind == isc_arg_gds)
                codes.append(vector[i + 1]);
            i += kind == isc_arg_cstring ? 3 : 2;
        }
        return codes;
    }
    static EDatabaseError ErrorOf(const ISC_STATUS* vector, std::size_t size)
    {
        return EDatabaseError(MessageOf(vector), CodesOf(vector, size));
    }
    EDatabaseError Error() const { return ErrorOf(v, std::size(v)); }
    void Check() const
    {
        if (Failed())
            throw Error();
    }

private:
    ISC_STATUS v[20] = {};
};

// The text that goes with the error `code` in a status vector; null when the vector has no such
// error or it has no text.
QByteArray TextOf(const ISC_STATUS* vector, ISC_STATUS code)
{
    for (const ISC_STATUS* p = vector; p < vector + 18 && p[0] != isc_arg_end;
         p += p[0] == isc_arg_cstring ? 3 : 2) {
        if (p[0] != isc_arg_gds || p[1] != code)
            continue;
        const ISC_STATUS* a = p + 2;
        if (a[0] == isc_arg_string)
            return QByteArray(reinterpret_cast<const char*>(a[1]));
        if (a[0] == isc_arg_cstring && a < vector + 17)
            return QByteArray(reinterpret_cast<const char*>(a[2]), static_cast<qsizetype>(a[1]));
        return {};
    }
    return {};
}

// Whether a failure is a row that another transaction holds (a lock conflict of a transaction that
// does not wait).
bool HeldByAnother(const ISC_STATUS* vector)
{
    const QList<qint64> codes = Status::CodesOf(vector, ISC_STATUS_LENGTH);
    for (const ISC_STATUS code : {isc_lock_conflict, isc_deadlock, isc_update_conflict, isc_lock_timeout})
        if (codes.contains(code))
            return true;
    return false;
}

// The status of a call through the client library's interfaces, which raises EDatabaseError with
// the server's message when the call failed.
class InterfaceStatus {
public:
    InterfaceStatus() : m_status(Firebird::fb_get_master_interface()->getStatus()) {}
    ~InterfaceStatus() { m_status.dispose(); }
    InterfaceStatus(const InterfaceStatus&) = delete;
    InterfaceStatus& operator=(const InterfaceStatus&) = delete;
    Firebird::CheckStatusWrapper* operator&() { return &m_status; }
    bool Failed() const { return (m_status.getState() & Firebird::IStatus::STATE_ERRORS) != 0; }
    QString Message() { return Status::MessageOf(m_status.getErrors()); }
    EDatabaseError Error()
    {
        const ISC_STATUS* errors = m_status.getErrors();
        std::size_t size = 0;
        while (errors[size] != isc_arg_end)
            size += errors[size] == isc_arg_cstring ? 3 : 2;
        return Status::ErrorOf(errors, size + 1);
    }
    void Check()
    {
        if (Failed())
            throw Error();
    }

private:
    Firebird::CheckStatusWrapper m_status;
};

bool IsUtf8(int charset) { return charset == kCsUtf8 || charset == kCsUnicodeFss; }

int BytesPerChar(int charset) { return charset == kCsUtf8 ? 4 : (charset == kCsUnicodeFss ? 3 : 1); }

// A double for a column with `decimals` decimals, as the integer of that scale that its shortest
// decimal text (the one that reads back as the double: the number a file or a user wrote) gives,
// rounded half away from zero as the server rounds. The server's own conversion multiplies the
// double, which past 2^53 rounds the product: 123456789012345.67 would be stored as .68. False
// for a number that is not finite or that the 64 bits do not hold (the server then says so).
bool ScaledInteger(double number, int decimals, qint64& scaled)
{
    if (!std::isfinite(number) || decimals < 0 || decimals > 18)
        return false;
    char text[400];
    const std::to_chars_result written = std::to_chars(text, text + sizeof text, number, std::chars_format::fixed);
    if (written.ec != std::errc())
        return false;
    const char* at = text;
    const bool negative = *at == '-';
    if (negative)
        ++at;
    // Within 2^63 (2^63 - 1 for a positive number), digit by digit.
    const unsigned long long limit = static_cast<unsigned long long>(std::numeric_limits<qint64>::max()) + (negative ? 1 : 0);
    unsigned long long value = 0;
    const auto add = [&](int digit) {
        if (value > (limit - static_cast<unsigned long long>(digit)) / 10)
            return false;
        value = value * 10 + static_cast<unsigned long long>(digit);
        return true;
    };
    for (; at < written.ptr && *at != '.'; ++at)
        if (!add(*at - '0'))
            return false;
    if (at < written.ptr)
        ++at; // the point
    for (int i = 0; i < decimals; ++i) {
        int digit = 0;
        if (at < written.ptr)
            digit = *at++ - '0';
        if (!add(digit))
            return false;
    }
    if (at < written.ptr && *at >= '5') {
        if (value == limit)
            return false;
        ++value;
    }
    scaled = negative ? static_cast<qint64>(0 - value) : static_cast<qint64>(value);
    return true;
}

QByteArray Encode(const QString& text, int charset)
{
    return IsUtf8(charset) ? text.toUtf8() : Cp1252Encode(text);
}

QString Decode(const char* data, qsizetype size, int charset)
{
    return IsUtf8(charset) ? QString::fromUtf8(data, size) : Cp1252Decode(QByteArrayView(data, size));
}

// A descriptor of `n` columns or parameters.
struct Sqlda {
    explicit Sqlda(int n = 1) { Resize(n); }
    void Resize(int n)
    {
        n = std::max(n, 1);
        storage.assign(XSQLDA_LENGTH(n), 0);
        get()->version = SQLDA_VERSION1;
        get()->sqln = static_cast<short>(n);
    }
    XSQLDA* get() { return reinterpret_cast<XSQLDA*>(storage.data()); }
    const XSQLDA* get() const { return reinterpret_cast<const XSQLDA*>(storage.data()); }
    std::vector<char> storage;
};

int StatementType(Status& status, isc_stmt_handle* statement)
{
    const char items[] = {isc_info_sql_stmt_type};
    char buffer[16] = {};
    isc_dsql_sql_info(&status, statement, sizeof items, items, sizeof buffer, buffer);
    status.Check();
    if (buffer[0] != isc_info_sql_stmt_type)
        return 0;
    const short length = static_cast<short>(isc_vax_integer(buffer + 1, 2));
    return static_cast<int>(isc_vax_integer(buffer + 3, length));
}

// Rows inserted, updated and deleted by the statement's last execution.
int RowsAffected(Status& status, isc_stmt_handle* statement)
{
    const char items[] = {isc_info_sql_records};
    char buffer[64] = {};
    isc_dsql_sql_info(&status, statement, sizeof items, items, sizeof buffer, buffer);
    status.Check();
    if (buffer[0] != isc_info_sql_records)
        return 0;
    int rows = 0;
    const char* p = buffer + 3;
    const char* end = buffer + sizeof buffer;
    while (p < end && *p != isc_info_end) {
        const char item = *p++;
        const short length = static_cast<short>(isc_vax_integer(p, 2));
        p += 2;
        const int value = static_cast<int>(isc_vax_integer(p, length));
        p += length;
        if (item == isc_info_req_insert_count || item == isc_info_req_update_count
            || item == isc_info_req_delete_count)
            rows += value;
    }
    return rows;
}

QDate DecodeDate(const ISC_DATE& date)
{
    tm t{};
    isc_decode_sql_date(&date, &t);
    return QDate(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
}

QTime DecodeTime(const ISC_TIME& time)
{
    const unsigned int ms = (time % 10000) / 10;
    const unsigned int seconds = time / 10000;
    return QTime(int(seconds / 3600), int(seconds / 60 % 60), int(seconds % 60), int(ms));
}

ISC_DATE EncodeDate(const QDate& date)
{
    tm t{};
    t.tm_year = date.year() - 1900;
    t.tm_mon = date.month() - 1;
    t.tm_mday = date.day();
    ISC_DATE d = 0;
    isc_encode_sql_date(&t, &d);
    return d;
}

ISC_TIME EncodeTime(const QTime& time)
{
    return ISC_TIME((time.hour() * 3600 + time.minute() * 60 + time.second()) * 10000 + time.msec() * 10);
}

// One column of a read.
struct Column {
    short type = 0; // without the nullable flag
    short scale = 0;
    short subtype = 0;
    int charset = 0;
    int charLength = -1; // CHAR(n): n, to cut the padding a multi-byte set adds
    // The value (a text's room: its length then its bytes) and its Null flag, where the fetch
    // puts them, and the bytes of the value or of the text's room.
    const char* data = nullptr;
    const short* null = nullptr;
    int length = 0;
    // Their place in a read through a descriptor of the columns.
    std::vector<char> buffer;
    short indicator = 0;
};

class FirebirdSession;

class FirebirdRow final : public TDbRow {
public:
    FirebirdRow(FirebirdSession& session, std::vector<Column>& columns) : m_session(session), m_columns(columns) {}
    int Count() const override { return static_cast<int>(m_columns.size()); }
    bool IsNull(int i) const override { return *At(i).null < 0; }
    bool ToInteger(int i, qint64& value) const override;
    void AppendText(int i, QString& out) const override;
    bool AsciiText(int i, QLatin1StringView& text) const override;
    bool Cp1252Text(int i, QByteArrayView& bytes) const override;
    QVariant Value(int i) const override;
    bool IntegerValue(int i, qint64& value) const override;
    bool TextValue(int i, QString& text) const override;

private:
    const Column& At(int i) const
    {
        if (i < 0 || i >= Count())
            throw Exception(QStringLiteral("Index de liste hors limites (%1)").arg(i));
        return m_columns[static_cast<std::size_t>(i)];
    }
    qint64 Integer(const Column& c) const;
    QString Text(const Column& c) const;
    // The blob's bytes, in a room kept from one blob to the next: valid until the next call.
    const QByteArray& BlobBytes(const Column& c) const;
    FirebirdSession& m_session;
    std::vector<Column>& m_columns;
    mutable char m_digits[24];
    mutable QByteArray m_blob;
};

class FirebirdSession final : public TDbSession {
public:
    ~FirebirdSession() override { Close(); }

    void Open(const TDbConnectParams& params) override
    {
        Close();
        std::string dpb;
        dpb += char(isc_dpb_version1);
        const auto add = [&](char tag, const QByteArray& value) {
            dpb += tag;
            dpb += char(std::min<qsizetype>(value.size(), 255));
            dpb.append(value.constData(), std::min<qsizetype>(value.size(), 255));
        };
        add(isc_dpb_user_name, params.user.toUtf8());
        add(isc_dpb_password, params.password.toUtf8());
        const QString charset = params.charset.trimmed().isEmpty() ? QStringLiteral("NONE") : params.charset.trimmed();
        add(isc_dpb_lc_ctype, charset.toLatin1());
        dpb += char(isc_dpb_sql_dialect);
        dpb += char(4);
        dpb.append("\3\0\0\0", 4);
        m_embedded = params.host.isEmpty();
        m_protocolKnown = false;
        QByteArray path = params.database.toLocal8Bit();
        if (!params.host.isEmpty()) {
            QByteArray host = params.host.toLocal8Bit();
            if (params.port > 0 && params.port != 3050)
                host += '/' + QByteArray::number(params.port);
            path = host + ':' + path;
        }
        m_sqlCharset = charset.compare(QLatin1String("UTF8"), Qt::CaseInsensitive) == 0
                               || charset.compare(QLatin1String("UNICODE_FSS"), Qt::CaseInsensitive) == 0
                           ? kCsUtf8
                           : 0;
        // Attached through the library's interfaces, which reads use (see ReadMessages), and
        // handed to everything else as the handle of the attachment.
        InterfaceStatus attached;
        Firebird::IProvider* provider = Firebird::fb_get_master_interface()->getDispatcher();
        Firebird::IAttachment* attachment =
            provider->attachDatabase(&attached, path.constData(), static_cast<unsigned>(dpb.size()),
                                     reinterpret_cast<const unsigned char*>(dpb.data()));
        provider->release();
        attached.Check();
        Status status;
        isc_db_handle db = 0;
        fb_get_database_handle(&status, &db, attachment);
        if (status.Failed()) {
            Detach(attachment);
            throw EDatabaseError(status.Message());
        }
        m_attachment = attachment;
        m_db = db;
    }

    void Close() override
    {
        ReleaseStatements();
        EndTransaction(&m_guard, false);
        EndTransaction(&m_readOnly, true);
        if (m_work)
            Rollback();
        if (m_attachment) {
            Detach(m_attachment);
            m_attachment = nullptr;
        }
        m_db = 0; // a lost attachment is gone whatever the call says
    }

    bool IsOpen() const override { return m_db != 0; }

    bool Answers() override
    {
        if (!m_db)
            return false;
        Status status;
        const char items[] = {isc_info_attachment_id, isc_info_end};
        char buffer[32];
        isc_database_info(&status, &m_db, sizeof items, items, sizeof buffer, buffer);
        return !status.Failed();
    }

    void Begin() override
    {
        Connected();
        Start(&m_work, kWriteTpb, sizeof kWriteTpb);
    }

    // Started through the library's interfaces, so that its reads, the rows of whole tables,
    // are fetched straight into the statements' messages as the reads outside a work are (see
    // ReadMessages); every other call takes its handle.
    void BeginSnapshot() override
    {
        Connected();
        if (m_work)
            return;
        if (!m_attachment) {
            Start(&m_work, kSnapshotTpb, sizeof kSnapshotTpb);
            return;
        }
        InterfaceStatus status;
        Firebird::ITransaction* transaction = m_attachment->startTransaction(
            &status, sizeof kSnapshotTpb, reinterpret_cast<const unsigned char*>(kSnapshotTpb));
        status.Check();
        Status bridged;
        isc_tr_handle handle = 0;
        fb_get_transaction_handle(&bridged, &handle, transaction);
        if (bridged.Failed()) {
            const QString message = bridged.Message();
            EndInterfaceTransaction(transaction, false);
            throw EDatabaseError(message);
        }
        m_work = handle;
        m_workInterface = transaction;
    }

    void Commit() override
    {
        if (!m_work)
            return;
        if (m_workInterface) {
            InterfaceStatus status;
            m_workInterface->commit(&status);
            if (status.Failed()) {
                EDatabaseError error = status.Error();
                Rollback();
                throw error;
            }
            m_workInterface = nullptr;
            m_work = 0;
            return;
        }
        Status status;
        isc_commit_transaction(&status, &m_work);
        if (status.Failed()) {
            EDatabaseError error = status.Error();
            Rollback();
            throw error;
        }
        m_work = 0;
    }

    void Rollback() override
    {
        if (m_workInterface) {
            EndInterfaceTransaction(m_workInterface, false);
            m_workInterface = nullptr;
            m_work = 0;
            return;
        }
        EndTransaction(&m_work, false);
    }

    int Execute(const QString& sql) override
    {
        Connected();
        return InTransaction([&](isc_tr_handle* tr) {
            Status status;
            isc_stmt_handle statement = 0;
            isc_dsql_allocate_statement(&status, &m_db, &statement);
            status.Check();
            struct Drop {
                isc_stmt_handle* h;
                ~Drop()
                {
                    Status ignored;
                    isc_dsql_free_statement(&ignored, h, DSQL_drop);
                }
            } drop{&statement};
            const QByteArray text = EncodeSql(sql);
            Sqlda out(1);
            isc_dsql_prepare(&status, tr, &statement, 0, text.constData(), SQL_DIALECT_V6, out.get());
            status.Check();
            const int type = StatementType(status, &statement);
            ++m_statements;
            isc_dsql_execute(&status, tr, &statement, SQL_DIALECT_V6, nullptr);
            status.Check();
            return type == isc_info_sql_stmt_select ? 0 : RowsAffected(status, &statement);
        });
    }

    void ExecuteStructure(const QString& sql) override
    {
        Connected();
        ReleaseStatements();
        Status status;
        isc_tr_handle tr = 0;
        isc_start_transaction(&status, &tr, 1, &m_db, static_cast<unsigned short>(sizeof kStructureTpb), kStructureTpb);
        status.Check();
        const QByteArray text = EncodeSql(sql);
        ++m_statements;
        isc_dsql_execute_immediate(&status, &m_db, &tr, 0, text.constData(), SQL_DIALECT_V6, nullptr);
        if (!status.Failed())
            isc_commit_transaction(&status, &tr);
        if (status.Failed()) {
            EDatabaseError error = status.Error();
            // "Too many keys defined for index NAME": the engine's refusal, at the commit, of an
            // index whose name another transaction gives at the same moment to an index of its
            // own (the other's keys counted with these). That transaction goes on once this one
            // has ended; the refusal is reported when it has ended too, so that the caller's next
            // look at the database sees the index it made, or none when it failed.
            const QByteArray madeElsewhere = TextOf(status.get(), isc_idx_key_err);
            EndTransaction(&tr, false);
            if (!madeElsewhere.isEmpty())
                AwaitIndexMadeElsewhere(madeElsewhere);
            throw error;
        }
    }

    // Waits until no other transaction is making an index named `name` (as the server gave it),
    // by a read of the index's keys that waits for those that another transaction has stored
    // and not yet committed; at most as long as a change of structure waits. Never raises: what
    // the caller looks at next tells what came of it.
    void AwaitIndexMadeElsewhere(QByteArray name)
    {
        isc_tr_handle tr = 0;
        Status status;
        isc_start_transaction(&status, &tr, 1, &m_db, static_cast<unsigned short>(sizeof kAwaitTpb), kAwaitTpb);
        if (status.Failed())
            return;
        name.replace('\'', "''");
        const QByteArray sql = "SELECT COUNT(*) FROM RDB$INDEX_SEGMENTS WHERE RDB$INDEX_NAME = '" + name + "'";
        ISC_INT64 count = 0;
        short indicator = 0;
        Sqlda out(1);
        XSQLVAR& v = out.get()->sqlvar[0];
        out.get()->sqld = 1;
        v.sqltype = SQL_INT64 + 1;
        v.sqllen = sizeof count;
        v.sqlscale = 0;
        v.sqldata = reinterpret_cast<char*>(&count);
        v.sqlind = &indicator;
        ++m_statements;
        isc_dsql_exec_immed2(&status, &m_db, &tr, 0, sql.constData(), SQL_DIALECT_V6, nullptr, out.get());
        EndTransaction(&tr, false);
    }

    int ExecPrepared(const QString& sql, const std::vector<QVariant>& values) override
    {
        Connected();
        try {
            return InTransaction([&](isc_tr_handle* tr) {
                Prepared& p = Prepare(sql, tr);
                Bind(p, values.size(), [&](std::size_t k) -> const QVariant& { return values[k]; }, tr);
                Status status;
                ++m_statements;
                isc_dsql_execute(&status, tr, &p.handle, SQL_DIALECT_V6, p.in.get());
                status.Check();
                return RowsAffected(status, &p.handle);
            });
        } catch (...) {
            Release(sql);
            throw;
        }
    }

    void ExecBulk(const QString& sql, const TBulkRows& rows) override
    {
        // The embedded engine runs in the program: a statement a row costs no round trip.
        Connected();
        if (!m_work)
            throw Exception(QStringLiteral("ERREUR INTERNE : lot de lignes hors transaction."));
        try {
            Prepared& p = Prepare(sql, &m_work);
            const std::size_t width = rows.Width();
            for (std::size_t r = 0; r < rows.Count(); ++r) {
                Bind(p, width, [&](std::size_t k) -> const QVariant& { return rows.At(r, k); }, &m_work);
                Status status;
                ++m_statements;
                isc_dsql_execute(&status, &m_work, &p.handle, SQL_DIALECT_V6, p.in.get());
                status.Check();
            }
        } catch (...) {
            Release(sql);
            throw;
        }
    }

    void ReleaseStatements() override
    {
        for (auto& entry : m_prepared)
            Drop(&entry.second.handle);
        m_prepared.clear();
        ReleaseGenerators();
    }

    qint64 InsertedKey() override { throw EDatabaseError(QStringLiteral("Aucune clé donnée par le serveur")); }

    // New keys come from generators, taken before the rows are written.
    bool ReturnsKeysOfManyRows() const override { return false; }
    void InsertReturning(const QString&, const QStringList&, const QString&, const TBulkRows&,
                         std::vector<qint64>&) override
    {
        throw EDatabaseError(QStringLiteral("Aucune clé donnée par le serveur"));
    }

    int Read(const QString& sql, const std::function<void(const QStringList& names)>& columns,
             const std::function<void(const TDbRow& row)>& each) override
    {
        Connected();
        if (m_attachment && (!m_work || m_workInterface))
            return ReadMessages(sql, columns, each);
        return ReadDescribed(sql, columns, each);
    }

    // A read through the library's interfaces, in a transaction of its own or in the work's
    // when that was started through them (a snapshot): each row is fetched straight into the
    // statement's own message, without the descriptor of the columns that the other calls go
    // through (which costs the library a fifth of a row's fetch).
    int ReadMessages(const QString& sql, const std::function<void(const QStringList& names)>& columns,
                     const std::function<void(const TDbRow& row)>& each)
    {
        InterfaceStatus status;
        const bool own = !m_work;
        Firebird::ITransaction* transaction =
            own ? m_attachment->startTransaction(&status, sizeof kReadTpb, reinterpret_cast<const unsigned char*>(kReadTpb))
                : m_workInterface;
        status.Check();
        Firebird::IStatement* statement = nullptr;
        Firebird::IMessageMetadata* metadata = nullptr;
        Firebird::IResultSet* cursor = nullptr;
        isc_tr_handle handle = 0;
        // Each object is let go, once, whatever its last call says; a transaction of its own is
        // committed (it only read) or rolled back, the work's is left to the work.
        const auto end = [&](bool commit) {
            InterfaceStatus ignored;
            if (cursor) {
                cursor->close(&ignored);
                if (ignored.Failed())
                    cursor->release();
                cursor = nullptr;
            }
            if (metadata) {
                metadata->release();
                metadata = nullptr;
            }
            if (statement) {
                InterfaceStatus freed;
                statement->free(&freed);
                if (freed.Failed())
                    statement->release();
                statement = nullptr;
            }
            if (own && transaction)
                EndInterfaceTransaction(transaction, commit);
            transaction = nullptr;
            m_readTransaction = nullptr;
        };
        try {
            // Blobs of the rows are read through the handle of the transaction.
            if (own) {
                Status bridged;
                fb_get_transaction_handle(&bridged, &handle, transaction);
                bridged.Check();
                m_readTransaction = &handle;
            } else {
                m_readTransaction = &m_work;
            }
            const QByteArray text = EncodeSql(sql);
            statement = m_attachment->prepare(&status, transaction, 0, text.constData(), SQL_DIALECT_V6,
                                              Firebird::IStatement::PREPARE_PREFETCH_METADATA);
            status.Check();
            metadata = statement->getOutputMetadata(&status);
            status.Check();
            const unsigned count = metadata->getCount(&status);
            status.Check();
            const unsigned type = statement->getType(&status);
            status.Check();
            if (count > 0 && type != isc_info_sql_stmt_select && type != isc_info_sql_stmt_select_for_upd) {
                // A statement whose values come without a cursor (a procedure's outputs, an
                // insert's returned values): read as it always was, through the descriptor.
                end(true);
                return ReadDescribed(sql, columns, each);
            }
            std::vector<char> message(metadata->getMessageLength(&status));
            status.Check();
            std::vector<Column> cols(count);
            QStringList names;
            for (unsigned i = 0; i < count; ++i) {
                Column& c = cols[i];
                c.type = static_cast<short>(metadata->getType(&status, i) & ~1u);
                c.scale = static_cast<short>(metadata->getScale(&status, i));
                c.subtype = static_cast<short>(metadata->getSubType(&status, i));
                if (c.type == SQL_TEXT || c.type == SQL_VARYING || c.type == SQL_BLOB)
                    c.charset = static_cast<int>(metadata->getCharSet(&status, i) & 0xFF);
                c.length = static_cast<int>(metadata->getLength(&status, i));
                if (c.type == SQL_TEXT)
                    c.charLength = c.length / BytesPerChar(c.charset);
                c.data = message.data() + metadata->getOffset(&status, i);
                c.null = reinterpret_cast<const short*>(message.data() + metadata->getNullOffset(&status, i));
                const char* alias = metadata->getAlias(&status, i);
                status.Check();
                names.append(QString::fromUtf8(alias));
            }
            if (columns)
                columns(names);
            ++m_statements;
            int rows = 0;
            if (count == 0) {
                statement->execute(&status, transaction, nullptr, nullptr, nullptr, nullptr);
                status.Check();
            } else {
                cursor = statement->openCursor(&status, transaction, nullptr, nullptr, metadata, 0);
                status.Check();
                FirebirdRow row(*this, cols);
                for (;;) {
                    const int fetched = cursor->fetchNext(&status, message.data());
                    if (fetched == Firebird::IStatus::RESULT_NO_DATA)
                        break;
                    status.Check();
                    ++rows;
                    each(row);
                }
            }
            end(true);
            return rows;
        } catch (...) {
            end(false);
            throw;
        }
    }

    // A read through a descriptor of the columns, in the work's transaction or in one of its own.
    int ReadDescribed(const QString& sql, const std::function<void(const QStringList& names)>& columns,
                      const std::function<void(const TDbRow& row)>& each)
    {
        const bool own = !m_work;
        isc_tr_handle* tr = &m_work;
        if (own) {
            Start(&m_readOnly, kReadTpb, sizeof kReadTpb);
            tr = &m_readOnly;
        }
        m_readTransaction = tr;
        isc_stmt_handle statement = 0;
        try {
            Sqlda out(16);
            PrepareSelect(tr, &statement, sql, out);
            Status status;
            const int count = out.get()->sqld;
            std::vector<Column> cols(static_cast<std::size_t>(count));
            QStringList names;
            for (int i = 0; i < count; ++i) {
                XSQLVAR& var = out.get()->sqlvar[i];
                Column& c = cols[static_cast<std::size_t>(i)];
                c.type = static_cast<short>(var.sqltype & ~1);
                c.scale = var.sqlscale;
                c.subtype = var.sqlsubtype;
                if (c.type == SQL_TEXT || c.type == SQL_VARYING)
                    c.charset = var.sqlsubtype & 0xFF;
                else if (c.type == SQL_BLOB)
                    c.charset = var.sqlscale & 0xFF;
                if (c.type == SQL_TEXT)
                    c.charLength = var.sqllen / BytesPerChar(c.charset);
                c.buffer.assign(static_cast<std::size_t>(var.sqllen) + 2, 0);
                c.data = c.buffer.data();
                c.null = &c.indicator;
                c.length = var.sqllen;
                var.sqldata = c.buffer.data();
                var.sqltype = static_cast<short>(var.sqltype | 1);
                var.sqlind = &c.indicator;
                names.append(QString::fromUtf8(var.aliasname, var.aliasname_length));
            }
            if (columns)
                columns(names);
            ++m_statements;
            isc_dsql_execute(&status, tr, &statement, SQL_DIALECT_V6, nullptr);
            status.Check();
            FirebirdRow row(*this, cols);
            int rows = 0;
            if (count > 0) {
                for (;;) {
                    const ISC_STATUS fetched = isc_dsql_fetch(&status, &statement, SQL_DIALECT_V6, out.get());
                    if (fetched == 100)
                        break;
                    status.Check();
                    ++rows;
                    each(row);
                }
            }
            Drop(&statement);
            m_readTransaction = nullptr;
            if (own)
                EndTransaction(&m_readOnly, true);
            return rows;
        } catch (...) {
            Drop(&statement);
            m_readTransaction = nullptr;
            if (own)
                EndTransaction(&m_readOnly, false);
            throw;
        }
    }

    // Text blobs are read by the engine into the rows, cast to texts, as long as each fits the
    // room given (the room of a row's texts kept small: the engine hands over every row with the
    // whole room of its texts). A blob read through the client library costs an opening, a
    // length, a segment and a closing, each a call through the library's entry and its own
    // bookkeeping, several times the cost of the cast. A text that does not fit, or that its
    // character set cannot take, fails the read: the table is then read with its blobs, from its
    // first row again, now and for the rest of the session.
    int ReadTable(const QString& table, const QString& orderColumn,
                  const std::function<void(const QStringList& names)>& columns,
                  const std::function<void(const TDbRow& row)>& row, const std::function<void()>& again) override
    {
        const QString plain = QStringLiteral("SELECT * FROM ") + table + QStringLiteral(" ORDER BY ") + orderColumn;
        const QString key = table.toUpper();
        const QString cast = again && !m_blobTables.contains(key)
                                 ? TextsCast(plain, table, QStringLiteral(" ORDER BY ") + orderColumn,
                                             [](int texts) {
                                                 return std::clamp(kCastRowRoom / texts, kCastMinRoom, kCastMaxRoom);
                                             })
                                 : QString();
        if (cast.isEmpty())
            return Read(plain, columns, row);
        bool delivered = false;
        bool handing = false;
        try {
            return Read(cast, columns, [&](const TDbRow& r) {
                delivered = true;
                handing = true;
                row(r);
                handing = false;
            });
        } catch (const EDatabaseError&) {
            if (handing)
                throw; // the caller's own failure
        }
        m_blobTables.insert(key);
        if (delivered)
            again();
        return Read(plain, columns, row);
    }

    // Text blobs are read by the engine into the rows, cast to texts of a fixed room, small
    // enough that the engine's cast stays cheap (past about a thousand bytes a text it costs it
    // more than reading the blob through the client library, whose opening, length, segment and
    // closing cost twice what the cast does). A text that does not fit fails the read: the rows
    // are then read again with their blobs, as are this table's from then on.
    int ReadTableRows(const QString& table, const QString& clause,
                      const std::function<void(const QStringList& names)>& columns,
                      const std::function<void(const TDbRow& row)>& row) override
    {
        const QString plain = QStringLiteral("SELECT * FROM ") + table + clause;
        const QString key = table.toUpper();
        const QString cast = m_longTextTables.contains(key)
                                 ? QString()
                                 : TextsCast(plain, table, clause, [](int) { return kInlineTextRoom; });
        if (cast.isEmpty())
            return Read(plain, columns, row);
        bool handing = false;
        try {
            return Read(cast, columns, [&](const TDbRow& r) {
                handing = true;
                row(r);
                handing = false;
            });
        } catch (const EDatabaseError&) {
            if (handing)
                throw; // the caller's own failure
        }
        m_longTextTables.insert(key);
        return Read(plain, columns, row);
    }

    // Generator values: the statement stays prepared (a key for every new row), and runs in a
    // read-only read-committed transaction kept open for it, which holds nothing back;
    // generators are outside transaction control, so the value is the same.
    QVariant GeneratorValue(const QString& name, int step, bool& found) override
    {
        Connected();
        try {
            if (!m_generatorTransaction)
                Start(&m_generatorTransaction, kReadTpb, sizeof kReadTpb);
            Generator& g = GeneratorFor(name, step);
            Status status;
            ISC_STATUS fetched = 100;
            // A cursor of many rows stays open from one value to the next, each value one
            // fetch, and is opened again once at its end. A one-row statement is opened, its
            // row fetched and closed. (The call that hands a singleton select's row back with
            // its execution costs the engine about twice as much: it checks for a second row
            // by raising an exception internally, every time.)
            for (int attempt = 0; attempt < 2; ++attempt) {
                if (!g.open) {
                    ++m_statements;
                    isc_dsql_execute(&status, &m_generatorTransaction, &g.handle, SQL_DIALECT_V6, nullptr);
                    status.Check();
                    g.open = true;
                }
                fetched = isc_dsql_fetch(&status, &g.handle, SQL_DIALECT_V6, g.out.get());
                if (fetched != 100)
                    status.Check();
                if (fetched == 100 || !g.rows) {
                    g.open = false;
                    Status closed;
                    isc_dsql_free_statement(&closed, &g.handle, DSQL_close);
                    closed.Check();
                }
                if (fetched != 100 || !g.rows)
                    break;
            }
            found = fetched != 100;
            if (!found)
                return QVariant();
            return g.indicator < 0 ? QVariant() : QVariant(qlonglong(g.number));
        } catch (...) {
            // After a failure nothing is kept: the attachment may be gone.
            ReleaseGenerators();
            throw;
        }
    }

    quint64 StatementCount() const override { return m_statements; }

    // The rows that `what` selects WITH LOCK, held by a transaction of the guard's own until it
    // ends: another connection that asks for them is refused at once; the server lets them go
    // when the attachment ends, however it ends. The rows are locked as they are fetched.
    bool TryGuard(const QString& what) override
    {
        Connected();
        if (m_guard)
            return true;
        Start(&m_guard, kGuardTpb, sizeof kGuardTpb);
        Status status;
        isc_stmt_handle statement = 0;
        struct Drop {
            isc_stmt_handle* h;
            ~Drop()
            {
                if (*h) {
                    Status ignored;
                    isc_dsql_free_statement(&ignored, h, DSQL_drop);
                }
            }
        } drop{&statement};
        bool busy = false;
        try {
            Sqlda out(1);
            try {
                PrepareSelect(&m_guard, &statement, what, out);
            } catch (const EDatabaseError& e) {
                // A database without the rows' table carries no identifier, so that no job that
                // needs the guard runs on it from the side bar: there is nothing to hold.
                if (e.Codes().contains(isc_dsql_relation_err))
                    return true;
                throw;
            }
            // Every column read as a 64-bit integer, its value unused.
            std::vector<ISC_INT64> values(static_cast<std::size_t>(out.get()->sqld));
            std::vector<short> indicators(values.size());
            for (int i = 0; i < out.get()->sqld; ++i) {
                XSQLVAR& v = out.get()->sqlvar[i];
                v.sqltype = SQL_INT64 + 1;
                v.sqllen = sizeof(ISC_INT64);
                v.sqlscale = 0;
                v.sqldata = reinterpret_cast<char*>(&values[static_cast<std::size_t>(i)]);
                v.sqlind = &indicators[static_cast<std::size_t>(i)];
            }
            ++m_statements;
            isc_dsql_execute(&status, &m_guard, &statement, SQL_DIALECT_V6, nullptr);
            if (!status.Failed())
                while (isc_dsql_fetch(&status, &statement, SQL_DIALECT_V6, out.get()) == 0) {
                }
            if (status.Failed()) {
                busy = HeldByAnother(status.get());
                if (!busy)
                    status.Check();
            }
        } catch (...) {
            EndTransaction(&m_guard, false);
            throw;
        }
        if (busy)
            EndTransaction(&m_guard, false);
        return !busy;
    }

    void ReleaseGuard(const QString&) override { EndTransaction(&m_guard, false); }

    bool HoldsGuard(const QString&) override { return m_guard != 0 && Answers(); }

    bool RefusedAsExisting(const EDatabaseError& error, TExisting what) const override
    {
        const QList<qint64>& codes = error.Codes();
        // A duplicate of a unique index: of the table's own key for a row; of the system table
        // that lists the object for a change of structure (how the engine refuses a column that
        // is there, and an object that another transaction stored since this one began).
        if (codes.contains(isc_unique_key_violation) || codes.contains(isc_no_dup))
            return true;
        switch (what) {
        case TExisting::Table:
            return codes.contains(isc_dyn_dup_table);
        case TExisting::Index:
            // Or an index of that name that another transaction made at the same moment, which
            // the engine counts with this one's keys (ExecuteStructure waits for it to end).
            return codes.contains(isc_dyn_dup_index) || codes.contains(isc_idx_key_err);
        case TExisting::Generator:
            return codes.contains(kDuplicateSequence);
        case TExisting::Column:
        case TExisting::Key:
            break;
        }
        return false;
    }

    // For the rows of a read: blobs are read in the read's transaction. The blob's length is
    // asked first and exactly that many bytes are read: asking past the end costs the engine
    // far more than the rest of the reading (it reports the end by an exception of its own).
    // Into `bytes`, whose room is kept from one blob to the next.
    void ReadBlob(ISC_QUAD id, QByteArray& bytes)
    {
        bytes.resize(0);
        Status status;
        isc_blob_handle blob = 0;
        isc_open_blob2(&status, &m_db, m_readTransaction, &blob, &id, 0, nullptr);
        status.Check();
        const auto fail = [&](Status& failed) {
            const QString message = failed.Message();
            Status ignored;
            isc_close_blob(&ignored, &blob);
            throw EDatabaseError(message);
        };
        const char items[] = {isc_info_blob_total_length};
        char info[32] = {};
        isc_blob_info(&status, &blob, sizeof items, items, sizeof info, info);
        if (status.Failed())
            fail(status);
        qint64 total = -1;
        if (info[0] == isc_info_blob_total_length) {
            const short length = static_cast<short>(isc_vax_integer(info + 1, 2));
            total = isc_vax_integer(info + 3, length);
        }
        if (total >= 0)
            bytes.reserve(static_cast<qsizetype>(std::min<qint64>(total, 16 * 1024 * 1024)));
        // Each segment is read straight into the bytes' room.
        while (total < 0 || bytes.size() < total) {
            const qsizetype at = bytes.size();
            const qsizetype room =
                total < 0 ? qsizetype(kBlobSegment) : std::min<qsizetype>(kBlobSegment, qsizetype(total) - at);
            bytes.resize(at + room);
            unsigned short got = 0;
            const ISC_STATUS result =
                isc_get_segment(&status, &blob, &got, static_cast<unsigned short>(room), bytes.data() + at);
            if (result == isc_segstr_eof) {
                bytes.resize(at);
                break;
            }
            if (result != 0 && result != isc_segment)
                fail(status);
            bytes.resize(at + got);
        }
        isc_close_blob(&status, &blob);
    }

private:
    // Allocates `statement` and prepares `sql` in `tr`, its columns described into `out` (made
    // larger when they are more than it holds).
    void PrepareSelect(isc_tr_handle* tr, isc_stmt_handle* statement, const QString& sql, Sqlda& out)
    {
        Status status;
        isc_dsql_allocate_statement(&status, &m_db, statement);
        status.Check();
        const QByteArray text = EncodeSql(sql);
        isc_dsql_prepare(&status, tr, statement, 0, text.constData(), SQL_DIALECT_V6, out.get());
        status.Check();
        if (out.get()->sqld > out.get()->sqln) {
            out.Resize(out.get()->sqld);
            isc_dsql_describe(&status, statement, SQL_DIALECT_V6, out.get());
            status.Check();
        }
    }

    // The query of `plain` (every column of `table`, then `tail`) with its text blobs cast to
    // texts of `room(texts)` bytes each, `texts` being their number; empty when it has none that
    // can be, or when it cannot be described.
    QString TextsCast(const QString& plain, const QString& table, const QString& tail,
                      const std::function<int(int texts)>& room)
    {
        struct Described {
            QString name;
            QString alias;
            bool text = false;
            int charset = 0;
        };
        std::vector<Described> described;
        try {
            Connected();
            if (m_charsets.empty())
                Read(QStringLiteral("SELECT RDB$CHARACTER_SET_ID, TRIM(RDB$CHARACTER_SET_NAME), RDB$BYTES_PER_CHARACTER "
                                    "FROM RDB$CHARACTER_SETS"),
                     {}, [&](const TDbRow& r) {
                         qint64 id = 0;
                         qint64 bytes = 0;
                         if (r.ToInteger(0, id) && r.ToInteger(2, bytes))
                             m_charsets[static_cast<int>(id)] = {r.Value(1).toString(), static_cast<int>(bytes)};
                     });
            const bool own = !m_work;
            isc_tr_handle* tr = &m_work;
            if (own) {
                Start(&m_readOnly, kReadTpb, sizeof kReadTpb);
                tr = &m_readOnly;
            }
            isc_stmt_handle statement = 0;
            struct End {
                FirebirdSession& session;
                isc_stmt_handle* statement;
                bool own;
                ~End()
                {
                    Drop(statement);
                    if (own)
                        EndTransaction(&session.m_readOnly, true);
                }
            } end{*this, &statement, own};
            Sqlda out(16);
            PrepareSelect(tr, &statement, plain, out);
            for (int i = 0; i < out.get()->sqld; ++i) {
                const XSQLVAR& var = out.get()->sqlvar[i];
                Described d;
                d.name = QString::fromUtf8(var.sqlname, var.sqlname_length);
                d.alias = QString::fromUtf8(var.aliasname, var.aliasname_length);
                d.text = (var.sqltype & ~1) == SQL_BLOB && var.sqlsubtype == 1;
                d.charset = var.sqlscale & 0xFF;
                if (d.name.isEmpty())
                    return QString(); // an expression: SELECT * of a view
                described.push_back(d);
            }
        } catch (...) {
            return QString(); // read as it is
        }
        // Character sets of one byte a character, and UTF-8; not OCTETS, whose texts are bytes.
        const auto castable = [&](const Described& d) {
            const auto found = m_charsets.find(d.charset);
            return d.text && d.charset != kCsOctets && found != m_charsets.end()
                   && (found->second.second == 1 || IsUtf8(d.charset));
        };
        const int texts = static_cast<int>(std::count_if(described.begin(), described.end(), castable));
        if (texts == 0)
            return QString();
        const int bytes = room(texts);
        const auto quoted = [](QString name) { return QLatin1Char('"') + name.replace(QLatin1Char('"'), QLatin1String("\"\"")) + QLatin1Char('"'); };
        QStringList list;
        for (const Described& d : described) {
            if (castable(d)) {
                const auto& charset = m_charsets[d.charset];
                list << QStringLiteral("CAST(%1 AS VARCHAR(%2) CHARACTER SET %3) AS %4")
                            .arg(quoted(d.name))
                            .arg(bytes / charset.second)
                            .arg(charset.first, quoted(d.alias));
            } else {
                list << quoted(d.name) + QStringLiteral(" AS ") + quoted(d.alias);
            }
        }
        return QStringLiteral("SELECT ") + list.join(QStringLiteral(", ")) + QStringLiteral(" FROM ") + table + tail;
    }

    struct Generator {
        QString name;
        int step = 0;
        isc_stmt_handle handle = 0;
        // The statement reads many rows, its cursor kept open between values while `open`.
        bool rows = false;
        bool open = false;
        Sqlda out{1};
        ISC_INT64 number = 0;
        short indicator = 0;
    };

    struct Prepared {
        isc_stmt_handle handle = 0;
        Sqlda in;
        // What the server expects of each parameter: its type, and its character set (texts
        // and text blobs).
        std::vector<short> types;
        std::vector<int> charsets;
        // Each parameter as described, for a Null before any value.
        std::vector<XSQLVAR> described;
        std::vector<std::vector<char>> buffers;
        std::vector<short> indicators;
    };

    // Statement texts are read by the server in the attachment's character set (the literals
    // they hold included).
    QByteArray EncodeSql(const QString& sql) const { return Encode(sql, m_sqlCharset); }

    // Detaches; an attachment that cannot be (a lost one) is let go.
    static void Detach(Firebird::IAttachment* attachment)
    {
        InterfaceStatus status;
        attachment->detach(&status);
        if (status.Failed())
            attachment->release();
    }

    void Connected() const
    {
        if (!m_db)
            throw EDatabaseError(QStringLiteral("Pas de connexion à la base de données"));
    }

    void Start(isc_tr_handle* tr, const char* tpb, std::size_t size)
    {
        if (*tr)
            return;
        Status status;
        isc_start_transaction(&status, tr, 1, &m_db, static_cast<unsigned short>(size), tpb);
        status.Check();
    }

    // Ends a transaction started through the interfaces, which a commit or rollback that
    // succeeds lets go; never raises. A failed commit is rolled back, and one that cannot be is
    // let go.
    static void EndInterfaceTransaction(Firebird::ITransaction* transaction, bool commit)
    {
        InterfaceStatus ended;
        if (commit)
            transaction->commit(&ended);
        if (!commit || ended.Failed()) {
            InterfaceStatus again;
            transaction->rollback(&again);
            if (again.Failed())
                transaction->release();
        }
    }

    // Ends a transaction; never raises. A failed commit is rolled back.
    static void EndTransaction(isc_tr_handle* tr, bool commit)
    {
        if (!*tr)
            return;
        Status status;
        if (commit)
            isc_commit_transaction(&status, tr);
        if (!commit || status.Failed()) {
            Status again;
            isc_rollback_transaction(&again, tr);
        }
        *tr = 0;
    }

    // Runs `work` in the work's transaction, or in one of its own committed at once.
    template <class F>
    int InTransaction(F work)
    {
        if (m_work)
            return work(&m_work);
        isc_tr_handle tr = 0;
        Start(&tr, kWriteTpb, sizeof kWriteTpb);
        try {
            const int result = work(&tr);
            Status status;
            isc_commit_transaction(&status, &tr);
            if (status.Failed()) {
                EDatabaseError error = status.Error();
                EndTransaction(&tr, false);
                throw error;
            }
            return result;
        } catch (...) {
            EndTransaction(&tr, false);
            throw;
        }
    }

    static void Drop(isc_stmt_handle* statement)
    {
        if (!*statement)
            return;
        Status ignored;
        isc_dsql_free_statement(&ignored, statement, DSQL_drop);
        *statement = 0;
    }

    void Release(const QString& sql)
    {
        const auto it = m_prepared.find(sql);
        if (it == m_prepared.end())
            return;
        Drop(&it->second.handle);
        m_prepared.erase(it);
    }

    void ReleaseGenerators()
    {
        for (auto& entry : m_generators)
            Drop(&entry.second.handle);
        m_generators.clear();
        m_lastGenerator = nullptr;
        EndTransaction(&m_generatorTransaction, true);
    }

    // The prepared statement of a generator and step. Each value costs a statement's execution,
    // fetch and close, as much as the new row it is for would cost without them, so through the
    // embedded engine the statement reads the value from each of many rows of a cursor that stays
    // open: the engine computes a row when it is fetched, never before, so every value is still
    // taken at the moment it is asked for and none is lost when the work stops. (A server's
    // protocol sends rows ahead of their fetch; there the statement gives one row.) When that
    // statement cannot be prepared, the single-row one is, with its own error.
    Generator& GeneratorFor(const QString& name, int step)
    {
        if (m_lastGenerator && m_lastGenerator->step == step && m_lastGenerator->name == name)
            return *m_lastGenerator;
        const QString key = name + QChar(1) + QString::number(step);
        auto it = m_generators.find(key);
        if (it == m_generators.end()) {
            if (m_generators.size() >= kMaxStatements)
                ReleaseGenerators(), Start(&m_generatorTransaction, kReadTpb, sizeof kReadTpb);
            const QString value = QStringLiteral("GEN_ID( ") + name + QStringLiteral(" , ") + QString::number(step)
                                  + QStringLiteral(" )");
            const QString single = QStringLiteral("SELECT ") + value + QStringLiteral(" FROM RDB$DATABASE");
            Generator g;
            g.name = name;
            g.step = step;
            if (AttachedWithoutNetwork()) {
                g.handle = PrepareGenerator(QStringLiteral("WITH RECURSIVE R (N) AS (SELECT 1 FROM RDB$DATABASE UNION "
                                                           "ALL SELECT N + 1 FROM R WHERE N < %1) SELECT ")
                                                .arg(kGeneratorRows)
                                                + value + QStringLiteral(" FROM R"),
                                            false);
                g.rows = g.handle != 0;
            }
            if (!g.handle)
                g.handle = PrepareGenerator(single, true);
            it = m_generators.emplace(key, std::move(g)).first;
            Generator& made = it->second;
            made.out.get()->sqld = 1;
            XSQLVAR& var = made.out.get()->sqlvar[0];
            var.sqltype = SQL_INT64 + 1; // the server converts to it
            var.sqllen = sizeof made.number;
            var.sqlscale = 0;
            var.sqldata = reinterpret_cast<char*>(&made.number);
            var.sqlind = &made.indicator;
        }
        m_lastGenerator = &it->second;
        return it->second;
    }

    // Whether this attachment goes to the engine in this process. A configuration may name its
    // server inside the database path ("serveur:C:\base.fdb") with no host beside it, so the
    // engine is asked once: it knows of no network protocol for an embedded attachment. Not
    // asked while the rows of a read are coming; anything unsure counts as a server.
    bool AttachedWithoutNetwork()
    {
        if (!m_embedded || m_protocolKnown || m_readTransaction)
            return m_embedded && m_protocolKnown;
        m_protocolKnown = true;
        bool local = false;
        try {
            Read(QStringLiteral("SELECT RDB$GET_CONTEXT('SYSTEM', 'NETWORK_PROTOCOL') FROM RDB$DATABASE"), {},
                 [&](const TDbRow& row) { local = row.IsNull(0); });
        } catch (...) {
            local = false;
        }
        m_embedded = local;
        return m_embedded;
    }

    // A generator statement prepared; 0 when it fails and `raise` is false.
    isc_stmt_handle PrepareGenerator(const QString& sql, bool raise)
    {
        Status status;
        isc_stmt_handle statement = 0;
        isc_dsql_allocate_statement(&status, &m_db, &statement);
        status.Check();
        Sqlda out(1);
        const QByteArray text = EncodeSql(sql);
        isc_dsql_prepare(&status, &m_generatorTransaction, &statement, 0, text.constData(), SQL_DIALECT_V6,
                         out.get());
        if (!status.Failed() && out.get()->sqld == 1)
            return statement;
        Drop(&statement);
        if (!raise)
            return 0;
        if (!status.Failed())
            throw EDatabaseError(QStringLiteral("La requête ne rend pas une seule valeur : ") + sql);
        throw EDatabaseError(status.Message());
    }

    Prepared& Prepare(const QString& sql, isc_tr_handle* tr)
    {
        const auto found = m_prepared.find(sql);
        if (found != m_prepared.end())
            return found->second;
        if (m_prepared.size() >= kMaxStatements) {
            for (auto& entry : m_prepared)
                Drop(&entry.second.handle);
            m_prepared.clear();
        }
        Prepared p;
        Status status;
        isc_dsql_allocate_statement(&status, &m_db, &p.handle);
        status.Check();
        try {
            const QByteArray text = EncodeSql(sql);
            isc_dsql_prepare(&status, tr, &p.handle, 0, text.constData(), SQL_DIALECT_V6, nullptr);
            status.Check();
            isc_dsql_describe_bind(&status, &p.handle, SQL_DIALECT_V6, p.in.get());
            status.Check();
            if (p.in.get()->sqld > p.in.get()->sqln) {
                p.in.Resize(p.in.get()->sqld);
                isc_dsql_describe_bind(&status, &p.handle, SQL_DIALECT_V6, p.in.get());
                status.Check();
            }
        } catch (...) {
            Drop(&p.handle);
            throw;
        }
        const int count = p.in.get()->sqld;
        p.types.resize(static_cast<std::size_t>(count));
        p.charsets.resize(static_cast<std::size_t>(count));
        p.buffers.resize(static_cast<std::size_t>(count));
        p.indicators.resize(static_cast<std::size_t>(count));
        p.described.assign(p.in.get()->sqlvar, p.in.get()->sqlvar + count);
        for (int i = 0; i < count; ++i) {
            XSQLVAR& var = p.in.get()->sqlvar[i];
            // No value bound yet.
            var.sqldata = nullptr;
            const short type = static_cast<short>(var.sqltype & ~1);
            p.types[static_cast<std::size_t>(i)] = type;
            p.charsets[static_cast<std::size_t>(i)] =
                type == SQL_BLOB ? (var.sqlscale & 0xFF) : (var.sqlsubtype & 0xFF);
        }
        return m_prepared.emplace(sql, std::move(p)).first->second;
    }

    // Sets each parameter from its value: the server converts what it is given to the
    // parameter's own type (a text up to 32,765 bytes becomes a text blob on the server's side,
    // a longer one is written as a blob first). The description of the values stays the same
    // from one row to the next wherever it can (a Null keeps the type of the value before it, a
    // text's room only grows), so that the library reuses its message for a run of rows.
    template <class Value>
    void Bind(Prepared& p, std::size_t count, Value value, isc_tr_handle* tr)
    {
        XSQLDA* in = p.in.get();
        if (static_cast<int>(count) != in->sqld)
            throw EDatabaseError(QStringLiteral("Nombre de valeurs (%1) différent du nombre de paramètres (%2)")
                                     .arg(count)
                                     .arg(in->sqld));
        for (int i = 0; i < in->sqld; ++i) {
            const std::size_t k = static_cast<std::size_t>(i);
            XSQLVAR& var = in->sqlvar[i];
            const QVariant& v = value(k);
            std::vector<char>& buffer = p.buffers[k];
            short& indicator = p.indicators[k];
            var.sqlind = &indicator;
            indicator = 0;
            // A value of a fixed size.
            const auto setFixed = [&](short type, const void* data, std::size_t size) {
                if (buffer.size() < size)
                    buffer.resize(size);
                std::memcpy(buffer.data(), data, size);
                var.sqltype = static_cast<short>(type + 1);
                var.sqllen = static_cast<short>(size);
                var.sqlscale = 0;
                var.sqldata = buffer.data();
            };
            if (VarIsNull(v)) {
                indicator = -1;
                if (!var.sqldata) {
                    // Nothing bound yet: the parameter as the server describes it.
                    const XSQLVAR& d = p.described[k];
                    var.sqltype = static_cast<short>(d.sqltype | 1);
                    var.sqllen = d.sqllen;
                    var.sqlscale = d.sqlscale;
                    var.sqlsubtype = d.sqlsubtype;
                    buffer.assign(static_cast<std::size_t>(std::max<short>(d.sqllen, 8)) + 2, 0);
                    var.sqldata = buffer.data();
                }
                continue;
            }
            // A text parameter with room for `size` bytes (never less than the room it had or the
            // server describes); returns where the bytes go, setLength then gives their number.
            const auto textRoom = [&](qsizetype size) -> char* {
                const bool varying = (var.sqltype & ~1) == SQL_VARYING;
                const XSQLVAR& d = p.described[k];
                const short described = (d.sqltype & ~1) == SQL_VARYING || (d.sqltype & ~1) == SQL_TEXT ? d.sqllen : 0;
                const short room = std::max({varying ? var.sqllen : short(0), described, static_cast<short>(size)});
                if (buffer.size() < static_cast<std::size_t>(room) + 2)
                    buffer.resize(static_cast<std::size_t>(room) + 2);
                var.sqltype = SQL_VARYING + 1;
                var.sqllen = room;
                var.sqlscale = 0;
                // The text is in the character set the server expects of the parameter.
                var.sqlsubtype = static_cast<short>(p.charsets[k]);
                var.sqldata = buffer.data();
                return buffer.data() + 2;
            };
            const auto setLength = [&](qsizetype size) {
                const short length = static_cast<short>(size);
                std::memcpy(buffer.data(), &length, 2);
            };
            const auto setBytes = [&](const QByteArray& bytes) {
                if (bytes.size() > kMaxVarying) {
                    if (p.types[k] != SQL_BLOB)
                        throw EDatabaseError(QStringLiteral("Texte de %1 octets trop long pour un paramètre "
                                                            "(%2 octets au plus)")
                                                 .arg(bytes.size())
                                                 .arg(kMaxVarying));
                    const ISC_QUAD id = WriteBlob(bytes, tr);
                    setFixed(SQL_BLOB, &id, sizeof id);
                    var.sqlsubtype = p.described[k].sqlsubtype;
                    var.sqlscale = p.described[k].sqlscale;
                    return;
                }
                const qsizetype length = bytes.size();
                std::memcpy(textRoom(length), bytes.constData(), static_cast<std::size_t>(length));
                setLength(length);
            };
            switch (v.typeId()) {
            case QMetaType::Int:
            case QMetaType::UInt:
            case QMetaType::LongLong:
            case QMetaType::Long:
            case QMetaType::Short:
            case QMetaType::UShort:
            case QMetaType::Bool: {
                const ISC_INT64 number = v.typeId() == QMetaType::Bool ? (v.toBool() ? 1 : 0) : v.toLongLong();
                setFixed(SQL_INT64, &number, sizeof number);
                break;
            }
            case QMetaType::Double:
            case QMetaType::Float: {
                const double number = v.toDouble();
                // A column with decimals takes the integer of its scale, made here exactly.
                const XSQLVAR& d = p.described[k];
                const short described = static_cast<short>(d.sqltype & ~1);
                qint64 scaled = 0;
                if (d.sqlscale < 0 && (described == SQL_SHORT || described == SQL_LONG || described == SQL_INT64)
                    && ScaledInteger(number, -d.sqlscale, scaled)) {
                    setFixed(SQL_INT64, &scaled, sizeof scaled);
                    var.sqlscale = d.sqlscale;
                    break;
                }
                setFixed(SQL_DOUBLE, &number, sizeof number);
                break;
            }
            case QMetaType::QDate: {
                const ISC_DATE date = EncodeDate(v.toDate());
                setFixed(SQL_TYPE_DATE, &date, sizeof date);
                break;
            }
            case QMetaType::QDateTime: {
                const QDateTime moment = v.toDateTime();
                ISC_TIMESTAMP stamp;
                stamp.timestamp_date = EncodeDate(moment.date());
                stamp.timestamp_time = EncodeTime(moment.time());
                setFixed(SQL_TIMESTAMP, &stamp, sizeof stamp);
                break;
            }
            case QMetaType::QTime: {
                const ISC_TIME time = EncodeTime(v.toTime());
                setFixed(SQL_TYPE_TIME, &time, sizeof time);
                break;
            }
            case QMetaType::QByteArray:
                setBytes(v.toByteArray());
                break;
            case QMetaType::QString: {
                // A single-byte character set: the text's bytes go straight into the parameter,
                // at most one a character.
                const QString& text = *static_cast<const QString*>(v.constData());
                if (!IsUtf8(p.charsets[k]) && text.size() <= kMaxVarying) {
                    setLength(Cp1252EncodeTo(text, textRoom(text.size())));
                    break;
                }
                if (!IsUtf8(p.charsets[k]) && p.types[k] == SQL_BLOB) {
                    const ISC_QUAD id = WriteBlob(text, tr);
                    setFixed(SQL_BLOB, &id, sizeof id);
                    var.sqlsubtype = p.described[k].sqlsubtype;
                    var.sqlscale = p.described[k].sqlscale;
                    break;
                }
                setBytes(Encode(text, p.charsets[k]));
                break;
            }
            default:
                setBytes(Encode(VarToText(v), p.charsets[k]));
                break;
            }
        }
    }

    ISC_QUAD WriteBlob(const QByteArray& bytes, isc_tr_handle* tr)
    {
        qsizetype at = 0;
        return WriteSegments(tr, [&](const char*& data, qsizetype& length) {
            if (at >= bytes.size())
                return false;
            data = bytes.constData() + at;
            length = std::min<qsizetype>(kBlobSegment, bytes.size() - at);
            at += length;
            return true;
        });
    }

    // A long text into a blob of a single-byte character set, encoded a segment at a time: its
    // bytes are never held whole beside it (a text of 100 MB took 100 MB more). The bytes are
    // those of the whole text encoded at once.
    ISC_QUAD WriteBlob(const QString& text, isc_tr_handle* tr)
    {
        char segment[kBlobSegment];
        qsizetype at = 0;
        return WriteSegments(tr, [&](const char*& data, qsizetype& length) {
            if (at >= text.size())
                return false;
            qsizetype units = std::min<qsizetype>(kBlobSegment, text.size() - at);
            // A character of two units is encoded whole, in the next segment.
            if (units > 1 && at + units < text.size() && text.at(at + units - 1).isHighSurrogate())
                --units;
            data = segment;
            length = Cp1252EncodeTo(QStringView(text).mid(at, units), segment);
            at += units;
            return true;
        });
    }

    // A new blob made of the segments that `next` gives (false once there are no more).
    template <class Next>
    ISC_QUAD WriteSegments(isc_tr_handle* tr, Next next)
    {
        Status status;
        isc_blob_handle blob = 0;
        ISC_QUAD id{};
        isc_create_blob2(&status, &m_db, tr, &blob, &id, 0, nullptr);
        status.Check();
        const char* data = nullptr;
        qsizetype length = 0;
        while (next(data, length)) {
            isc_put_segment(&status, &blob, static_cast<unsigned short>(length), data);
            if (status.Failed()) {
                const QString message = status.Message();
                Status ignored;
                isc_cancel_blob(&ignored, &blob);
                throw EDatabaseError(message);
            }
        }
        isc_close_blob(&status, &blob);
        status.Check();
        return id;
    }

    // Tables whose texts do not all fit the cast of ReadTable, read with their blobs.
    QSet<QString> m_blobTables;
    // The same for the room of ReadTableRows.
    QSet<QString> m_longTextTables;
    // Character sets by id: name and bytes a character.
    std::unordered_map<int, std::pair<QString, int>> m_charsets;
    // The attachment, and its handle for the calls that take one.
    Firebird::IAttachment* m_attachment = nullptr;
    isc_db_handle m_db = 0;
    isc_tr_handle m_work = 0;
    // The work's transaction when it was started through the interfaces (a snapshot); m_work is
    // then its handle.
    Firebird::ITransaction* m_workInterface = nullptr;
    isc_tr_handle m_readOnly = 0;
    isc_tr_handle* m_readTransaction = nullptr;
    isc_tr_handle m_generatorTransaction = 0;
    // The guard's transaction (TryGuard), while it holds its rows.
    isc_tr_handle m_guard = 0;
    std::unordered_map<QString, Prepared> m_prepared;
    std::unordered_map<QString, Generator> m_generators;
    Generator* m_lastGenerator = nullptr;
    // No host given; with m_protocolKnown, the engine confirmed it has no network between us.
    bool m_embedded = false;
    bool m_protocolKnown = false;
    quint64 m_statements = 0;
    int m_sqlCharset = 0;
};

// ---------------------------------------------------------------------------------------------
// Values of a row

qint64 FirebirdRow::Integer(const Column& c) const
{
    const char* d = c.data;
    switch (c.type) {
    case SQL_SHORT: {
        short v;
        std::memcpy(&v, d, sizeof v);
        return v;
    }
    case SQL_LONG: {
        ISC_LONG v;
        std::memcpy(&v, d, sizeof v);
        return v;
    }
    case SQL_INT64: {
        ISC_INT64 v;
        std::memcpy(&v, d, sizeof v);
        return v;
    }
    default:
        return 0;
    }
}

QString FirebirdRow::Text(const Column& c) const
{
    const char* d = c.data;
    if (c.type == SQL_VARYING) {
        short length;
        std::memcpy(&length, d, sizeof length);
        return Decode(d + 2, length, c.charset);
    }
    QString text = Decode(d, static_cast<qsizetype>(c.length), c.charset);
    // A multi-byte set pads CHAR(n) to its bytes: only that padding goes.
    while (c.charLength >= 0 && text.size() > c.charLength && text.endsWith(QLatin1Char(' ')))
        text.chop(1);
    return text;
}

const QByteArray& FirebirdRow::BlobBytes(const Column& c) const
{
    ISC_QUAD id;
    std::memcpy(&id, c.data, sizeof id);
    m_session.ReadBlob(id, m_blob);
    return m_blob;
}

bool FirebirdRow::ToInteger(int i, qint64& value) const
{
    const Column& c = At(i);
    if (*c.null < 0)
        return false;
    switch (c.type) {
    case SQL_SHORT:
    case SQL_LONG:
    case SQL_INT64:
        if (c.scale != 0)
            return false;
        value = Integer(c);
        return true;
    case SQL_TEXT:
    case SQL_VARYING: {
        const QByteArray digits = Text(c).trimmed().toLatin1();
        return ParseInteger(digits.constData(), digits.size(), value);
    }
    default:
        return false;
    }
}

// The number of a column with decimals (its integer holds `decimals` more digits) as the double
// nearest to it, the one its decimal text reads as (MariaDB's decimals are read so). Dividing by
// ten a digit at a time rounds each time and may end a unit of the last place away (-1234567.89
// of a NUMERIC(9,2) read as -1234567.8900000001); one division of two exact doubles rounds once.
// Past 2^53 the integer is itself no exact double: its digits are read.
double ScaledNumber(qint64 unscaled, int decimals)
{
    static constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                         1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    constexpr qint64 kExact = qint64(1) << 53;
    if (decimals >= 0 && decimals < static_cast<int>(std::size(kPowers)) && unscaled > -kExact && unscaled < kExact)
        return static_cast<double>(unscaled) / kPowers[decimals];
    char text[48];
    char* end = std::to_chars(text, text + 24, unscaled).ptr;
    *end++ = 'e';
    end = std::to_chars(end, text + sizeof text, -decimals).ptr;
    double value = 0;
    std::from_chars(text, end, value);
    return value;
}

// A non-Null integer column without decimals.
bool IsWholeInteger(const Column& c)
{
    return *c.null >= 0 && c.scale == 0 && (c.type == SQL_SHORT || c.type == SQL_LONG || c.type == SQL_INT64);
}

bool FirebirdRow::AsciiText(int i, QLatin1StringView& text) const
{
    const Column& c = At(i);
    if (!IsWholeInteger(c))
        return false;
    const auto r = std::to_chars(m_digits, m_digits + sizeof m_digits, Integer(c));
    text = QLatin1StringView(m_digits, r.ptr - m_digits);
    return true;
}

// Every character set but UTF-8 is read as Windows-1252 (see Decode): its bytes are the text's.
bool FirebirdRow::Cp1252Text(int i, QByteArrayView& bytes) const
{
    const Column& c = At(i);
    if (*c.null < 0 || IsUtf8(c.charset))
        return false;
    const char* d = c.data;
    switch (c.type) {
    case SQL_VARYING: {
        short length;
        std::memcpy(&length, d, sizeof length);
        bytes = QByteArrayView(d + 2, length);
        return true;
    }
    case SQL_TEXT:
        // One byte a character: no padding beyond the column's length.
        bytes = QByteArrayView(d, static_cast<qsizetype>(c.length));
        return true;
    case SQL_BLOB:
        bytes = QByteArrayView(BlobBytes(c));
        return true;
    default:
        return false;
    }
}

void FirebirdRow::AppendText(int i, QString& out) const
{
    const Column& c = At(i);
    if (*c.null < 0)
        return;
    const char* d = c.data;
    switch (c.type) {
    case SQL_SHORT:
    case SQL_LONG:
    case SQL_INT64:
        AppendDecimal(out, Integer(c), -c.scale);
        break;
    case SQL_FLOAT: {
        float v;
        std::memcpy(&v, d, sizeof v);
        AppendFloat(out, v);
        break;
    }
    case SQL_DOUBLE:
    case SQL_D_FLOAT: {
        double v;
        std::memcpy(&v, d, sizeof v);
        AppendFloat(out, v);
        break;
    }
    case SQL_TEXT:
    case SQL_VARYING:
        out.append(Text(c));
        break;
    case SQL_BLOB: {
        const QByteArray& bytes = BlobBytes(c);
        // A binary blob keeps its bytes, one character each.
        out.append(c.subtype == 1 ? Decode(bytes.constData(), bytes.size(), c.charset)
                                  : Cp1252Decode(bytes));
        break;
    }
    case SQL_TYPE_DATE: {
        ISC_DATE v;
        std::memcpy(&v, d, sizeof v);
        AppendDate(out, DecodeDate(v));
        break;
    }
    case SQL_TIMESTAMP: {
        ISC_TIMESTAMP v;
        std::memcpy(&v, d, sizeof v);
        AppendDateTime(out, DecodeDate(v.timestamp_date), DecodeTime(v.timestamp_time));
        break;
    }
    default:
        out.append(VarToText(Value(i)));
        break;
    }
}

bool FirebirdRow::IntegerValue(int i, qint64& value) const
{
    const Column& c = At(i);
    if (!IsWholeInteger(c))
        return false;
    value = Integer(c);
    return true;
}

bool FirebirdRow::TextValue(int i, QString& text) const
{
    const Column& c = At(i);
    if (*c.null < 0)
        return false;
    switch (c.type) {
    case SQL_TEXT:
    case SQL_VARYING:
        if (c.charset == kCsOctets)
            return false;
        text = Text(c);
        return true;
    case SQL_BLOB: {
        if (c.subtype != 1)
            return false;
        const QByteArray& bytes = BlobBytes(c);
        text = Decode(bytes.constData(), bytes.size(), c.charset);
        return true;
    }
    default:
        return false;
    }
}

QVariant FirebirdRow::Value(int i) const
{
    const Column& c = At(i);
    if (*c.null < 0)
        return QVariant();
    const char* d = c.data;
    switch (c.type) {
    case SQL_SHORT:
    case SQL_LONG:
        if (c.scale == 0)
            return QVariant(int(Integer(c)));
        [[fallthrough]];
    case SQL_INT64: {
        const qint64 v = Integer(c);
        if (c.scale == 0)
            return QVariant(qlonglong(v));
        return QVariant(ScaledNumber(v, -c.scale));
    }
    case SQL_FLOAT: {
        float v;
        std::memcpy(&v, d, sizeof v);
        return QVariant(double(v));
    }
    case SQL_DOUBLE:
    case SQL_D_FLOAT: {
        double v;
        std::memcpy(&v, d, sizeof v);
        return QVariant(v);
    }
    case SQL_TEXT:
    case SQL_VARYING:
        if (c.charset == kCsOctets) {
            if (c.type == SQL_VARYING) {
                short length;
                std::memcpy(&length, d, sizeof length);
                return QVariant(QByteArray(d + 2, length));
            }
            return QVariant(QByteArray(d, static_cast<qsizetype>(c.length)));
        }
        return QVariant(Text(c));
    case SQL_BLOB: {
        const QByteArray& bytes = BlobBytes(c);
        if (c.subtype == 1)
            return QVariant(Decode(bytes.constData(), bytes.size(), c.charset));
        return QVariant(bytes);
    }
    case SQL_TYPE_DATE: {
        ISC_DATE v;
        std::memcpy(&v, d, sizeof v);
        return QVariant(DecodeDate(v));
    }
    case SQL_TYPE_TIME: {
        ISC_TIME v;
        std::memcpy(&v, d, sizeof v);
        return QVariant(DecodeTime(v));
    }
    case SQL_TIMESTAMP: {
        ISC_TIMESTAMP v;
        std::memcpy(&v, d, sizeof v);
        return QVariant(QDateTime(DecodeDate(v.timestamp_date), DecodeTime(v.timestamp_time)));
    }
    case SQL_BOOLEAN:
        return QVariant(d[0] != 0);
    default:
        return QVariant();
    }
}

} // namespace

std::unique_ptr<TDbSession> NewFirebirdSession() { return std::make_unique<FirebirdSession>(); }

namespace {

std::atomic<bool> engineSignalsTaken{false};

// Asked by the client library before it shuts the engine down, on its own thread: for SIGINT
// and SIGTERM its handler would shut every attachment down under the statement running, before
// the program's own handler is called. Refused (non-zero) while the program takes the signals
// over: the signal becomes the desktop's end, and the program rolls back and ends by itself.
int OnEngineShutdown(const int reason, const int, void*)
{
    if (reason != fb_shutrsn_signal || !engineSignalsTaken)
        return 0;
    MarkDesktopEnd();
    return 1;
}

} // namespace

void TakeOverEngineSignals(bool takeOver)
{
    static const bool registered = [] {
        ISC_STATUS status[20] = {};
        fb_shutdown_callback(status, &OnEngineShutdown, fb_shut_confirmation, nullptr);
        return status[0] != 1 || status[1] == 0;
    }();
    engineSignalsTaken = takeOver && registered;
}

void ShutDownDatabaseClients()
{
    // The embedded engine's attachments are closed already; its threads and caches go in order.
    fb_shutdown(5000, fb_shutrsn_app_stopped);
}
