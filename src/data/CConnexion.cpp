#include "CConnexion.h"

#include "AppControl.h"
#include "DbValues.h"
#include "Errors.h"
#include "Prompt.h"
#include "StrMan.h"
#include "WinTools.h"

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QThread>
#include <atomic>
#include <cstdint>
#include <dlfcn.h>
#include <unordered_map>

TCConnexion* gConnexion = nullptr;

namespace {

const QString kCrLf = QStringLiteral("\r\n");
constexpr int kFirebird = 1;
constexpr int kMySQL = 3;
// Prepared statements kept at most; a run of rows uses a handful.
constexpr std::size_t kMaxStatements = 64;

std::atomic<int> connectionCounter{0};

QString ErrorText(const QSqlError& error)
{
    const QString text = error.text().trimmed();
    return text.isEmpty() ? QStringLiteral("Erreur inconnue de la base de données") : text;
}

// Statements that change the structure of the database. On Firebird their errors only show at
// the commit that follows them; on MySQL they commit any open transaction.
bool IsStructureStatement(const QString& sql)
{
    static const QStringList words = {
        QStringLiteral("CREATE"), QStringLiteral("ALTER"),  QStringLiteral("DROP"),
        QStringLiteral("RECREATE"), QStringLiteral("RENAME"), QStringLiteral("TRUNCATE"),
        QStringLiteral("COMMENT"), QStringLiteral("GRANT"),  QStringLiteral("REVOKE"),
        QStringLiteral("DECLARE")};
    const QString first = gStringManager->Upper(gStringManager->ExtractWord(1, sql, WordDelimiters()));
    if (words.contains(first))
        return true;
    if (first == QLatin1String("SET")) {
        const QString second = gStringManager->Upper(gStringManager->ExtractWord(2, sql, WordDelimiters()));
        return second == QLatin1String("GENERATOR") || second == QLatin1String("STATISTICS");
    }
    return false;
}

// The few calls of the Firebird client library that QIBASE does not offer. The library is the
// one the QIBASE plugin has already loaded.
//  - Changes of structure: when the commit of one fails (a table in use, say), QIBASE forgets
//    the transaction's handle and leaves the transaction open, which makes the next change of
//    structure wait for ever; here the transaction is ours, so it can be rolled back.
//  - Generator values: QIBASE keeps the transaction of a SELECT open until the statement is
//    prepared again or freed, so a statement kept prepared for GEN_ID would hold a snapshot
//    transaction open for as long as it is kept (the server then keeps every old record version
//    of the database). Preparing it for every new key costs more than the insert itself. Here the
//    statement stays prepared and runs in a read-only read-committed transaction, which the
//    server does not count as active (it holds nothing back); generators are outside
//    transaction control, so the value is the same.
class FirebirdClient {
public:
    using Status = std::intptr_t;
    using Handle = unsigned int;

    // The client library's statement descriptor (XSQLDA, version 1) with one column.
    struct Column {
        short sqltype;
        short sqlscale;
        short sqlsubtype;
        short sqllen;
        char* sqldata;
        short* sqlind;
        short sqlname_length;
        char sqlname[32];
        short relname_length;
        char relname[32];
        short ownname_length;
        char ownname[32];
        short aliasname_length;
        char aliasname[32];
    };
    struct Descriptor {
        short version;
        char sqldaid[8];
        int sqldabc;
        short sqln;
        short sqld;
        Column sqlvar[1];
    };

    static const FirebirdClient& Get()
    {
        static const FirebirdClient client;
        return client;
    }

    bool Available() const { return m_ok; }

    // Runs `sql` in a transaction of its own; an empty text when it was committed, else the
    // server's message (the transaction then rolled back).
    QString RunAlone(Handle database, const QString& sql) const
    {
        Status status[20] = {};
        Handle transaction = 0;
        // Without waiting: a table that another connection holds is reported at once instead
        // of blocking the program until that connection lets it go.
        static const char tpb[] = {3 /*version3*/, 9 /*write*/, 2 /*concurrency*/, 7 /*nowait*/};
        m_start(status, &transaction, 1, &database, static_cast<int>(sizeof tpb), tpb);
        if (Failed(status))
            return Message(status);
        const QByteArray text = sql.toUtf8();
        m_executeImmediate(status, &database, &transaction, 0, text.constData(), 3, nullptr);
        if (!Failed(status))
            m_commit(status, &transaction);
        if (!Failed(status))
            return QString();
        const QString message = Message(status);
        Status ignored[20] = {};
        m_rollback(ignored, &transaction);
        return message;
    }

    // Starts a read-only read-committed transaction; an empty text, else the server's message.
    QString StartReadOnly(Handle database, Handle* transaction) const
    {
        Status status[20] = {};
        static const char tpb[] = {3 /*version3*/, 8 /*read*/, 15 /*read_committed*/,
                                   17 /*rec_version*/, 7 /*nowait*/};
        m_start(status, transaction, 1, &database, static_cast<int>(sizeof tpb), tpb);
        return Failed(status) ? Message(status) : QString();
    }

    // Prepares a statement that returns one integer; an empty text, else the server's message.
    QString PrepareSingleton(Handle database, Handle* transaction, Handle* statement,
                             const QString& sql) const
    {
        Status status[20] = {};
        m_allocate(status, &database, statement);
        if (Failed(status))
            return Message(status);
        const QByteArray text = sql.toUtf8();
        Descriptor out = {};
        out.version = 1;
        out.sqln = 1;
        m_prepare(status, transaction, statement, static_cast<unsigned short>(text.size()),
                  text.constData(), 3, &out);
        if (!Failed(status) && out.sqld != 1) {
            Drop(statement);
            return QStringLiteral("La requête ne rend pas une seule valeur : ") + sql;
        }
        if (Failed(status)) {
            const QString message = Message(status);
            Drop(statement);
            return message;
        }
        return QString();
    }

    // Runs a prepared statement and reads its first row; an empty text with `value` set (invalid
    // for Null, or when there is no row: `row` false), else the server's message. The cursor is
    // closed again, so the statement is ready for the next call.
    QString ExecuteSingleton(Handle* transaction, Handle* statement, QVariant* value, bool* row) const
    {
        Status status[20] = {};
        qint64 number = 0;
        short indicator = 0;
        Descriptor out = {};
        out.version = 1;
        out.sqln = 1;
        out.sqld = 1;
        out.sqlvar[0].sqltype = 580 + 1; // SQL_INT64, may be Null: the server converts to it
        out.sqlvar[0].sqllen = sizeof number;
        out.sqlvar[0].sqldata = reinterpret_cast<char*>(&number);
        out.sqlvar[0].sqlind = &indicator;
        m_execute(status, transaction, statement, 3, nullptr, nullptr);
        if (Failed(status))
            return Message(status);
        const Status fetched = m_fetch(status, statement, 3, &out);
        if (Failed(status))
            return Message(status);
        Status ignored[20] = {};
        m_free(ignored, statement, 1 /*DSQL_close*/);
        *row = fetched != 100;
        *value = !*row || indicator < 0 ? QVariant() : QVariant(number);
        return QString();
    }

    void Drop(Handle* statement) const
    {
        if (*statement == 0)
            return;
        Status ignored[20] = {};
        m_free(ignored, statement, 2 /*DSQL_drop*/);
        *statement = 0;
    }

    void End(Handle* transaction) const
    {
        if (*transaction == 0)
            return;
        Status ignored[20] = {};
        m_commit(ignored, transaction);
        if (Failed(ignored)) {
            Status again[20] = {};
            m_rollback(again, transaction);
        }
        *transaction = 0;
    }

private:
    FirebirdClient()
    {
        void* lib = dlopen("libfbclient.so.2", RTLD_NOW | RTLD_NOLOAD);
        if (!lib)
            lib = dlopen("libfbclient.so.2", RTLD_NOW);
        if (!lib)
            return;
        m_start = reinterpret_cast<StartFn>(dlsym(lib, "isc_start_transaction"));
        m_executeImmediate = reinterpret_cast<ExecuteFn>(dlsym(lib, "isc_dsql_execute_immediate"));
        m_commit = reinterpret_cast<EndFn>(dlsym(lib, "isc_commit_transaction"));
        m_rollback = reinterpret_cast<EndFn>(dlsym(lib, "isc_rollback_transaction"));
        m_interpret = reinterpret_cast<InterpretFn>(dlsym(lib, "fb_interpret"));
        m_allocate = reinterpret_cast<AllocateFn>(dlsym(lib, "isc_dsql_allocate_statement"));
        m_prepare = reinterpret_cast<PrepareFn>(dlsym(lib, "isc_dsql_prepare"));
        m_execute = reinterpret_cast<ExecuteFn2>(dlsym(lib, "isc_dsql_execute2"));
        m_free = reinterpret_cast<FreeFn>(dlsym(lib, "isc_dsql_free_statement"));
        m_fetch = reinterpret_cast<FetchFn>(dlsym(lib, "isc_dsql_fetch"));
        m_ok = m_start && m_executeImmediate && m_commit && m_rollback && m_interpret && m_allocate
               && m_prepare && m_execute && m_fetch && m_free;
    }

    static bool Failed(const Status* status) { return status[0] == 1 && status[1] != 0; }

    // The lines of the status vector joined as QIBASE joins them.
    QString Message(const Status* status) const
    {
        QString text;
        char buffer[1024];
        const Status* p = status;
        while (m_interpret(buffer, sizeof buffer, &p) > 0) {
            if (!text.isEmpty())
                text += QStringLiteral(" - ");
            text += QString::fromUtf8(buffer);
        }
        return text.isEmpty() ? QStringLiteral("Erreur inconnue de la base de données") : text;
    }

    using StartFn = Status (*)(Status*, Handle*, short, ...);
    using ExecuteFn = Status (*)(Status*, Handle*, Handle*, unsigned short, const char*,
                                 unsigned short, const void*);
    using EndFn = Status (*)(Status*, Handle*);
    using InterpretFn = int (*)(char*, unsigned int, const Status**);
    using AllocateFn = Status (*)(Status*, Handle*, Handle*);
    using PrepareFn = Status (*)(Status*, Handle*, Handle*, unsigned short, const char*,
                                 unsigned short, Descriptor*);
    using ExecuteFn2 = Status (*)(Status*, Handle*, Handle*, unsigned short, const Descriptor*,
                                  const Descriptor*);
    using FreeFn = Status (*)(Status*, Handle*, unsigned short);
    using FetchFn = Status (*)(Status*, Handle*, unsigned short, const Descriptor*);
    StartFn m_start = nullptr;
    ExecuteFn m_executeImmediate = nullptr;
    EndFn m_commit = nullptr;
    EndFn m_rollback = nullptr;
    InterpretFn m_interpret = nullptr;
    AllocateFn m_allocate = nullptr;
    PrepareFn m_prepare = nullptr;
    ExecuteFn2 m_execute = nullptr;
    FetchFn m_fetch = nullptr;
    FreeFn m_free = nullptr;
    bool m_ok = false;
};

// The database-wait cursor of the query retry, put back when the routine ends.
class WaitCursor {
public:
    WaitCursor() = default;
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
    ~WaitCursor()
    {
        if (m_shown)
            QGuiApplication::restoreOverrideCursor();
    }
    void Show()
    {
        if (m_shown || !qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
            return;
        QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
        m_shown = true;
    }

private:
    bool m_shown = false;
};

} // namespace

// ---------------------------------------------------------------------------------------------
// TField / TRecordSet

QString TField::AsString() const { return VarToText(m_value); }

int TField::AsInteger() const { return IsNull() ? 0 : VarToInteger(m_value); }

double TField::AsFloat() const { return IsNull() ? 0.0 : VarToFloat(m_value); }

QDateTime TField::AsDateTime() const { return IsNull() ? QDateTime() : VarToDateTime(m_value); }

TRecordSet::TRecordSet(QStringList fieldNames, std::vector<std::vector<QVariant>> rows)
    : m_names(std::move(fieldNames)), m_rows(std::move(rows))
{
}

QString TRecordSet::FieldName(int index) const
{
    if (index < 0 || index >= m_names.size())
        throw Exception(QStringLiteral("Index de liste hors limites (%1)").arg(index));
    return m_names.at(index);
}

int TRecordSet::FieldIndex(const QString& name) const
{
    for (int i = 0; i < m_names.size(); ++i)
        if (gStringManager->SameText(m_names.at(i), name))
            return i;
    return -1;
}

QVariant TRecordSet::Value(int index) const
{
    if (index < 0 || index >= m_names.size())
        throw Exception(QStringLiteral("Index de liste hors limites (%1)").arg(index));
    if (m_row < 0 || m_row >= static_cast<int>(m_rows.size()))
        return QVariant();
    return m_rows[static_cast<std::size_t>(m_row)][static_cast<std::size_t>(index)];
}

TField TRecordSet::Field(int index) const { return TField(FieldName(index), Value(index)); }

TField TRecordSet::FieldByName(const QString& name) const
{
    const int index = FieldIndex(name);
    if (index < 0)
        throw Exception(QStringLiteral("Champ '%1' non trouvé").arg(name));
    return Field(index);
}

// ---------------------------------------------------------------------------------------------
// TCConnexion

struct TCConnexion::Impl {
    QString name = QStringLiteral("zuvo_connexion_%1").arg(connectionCounter++);
    QSqlDatabase db;
    QString lastServerMessage;
    // Why connecting cannot work with the parameters in force (no driver for them); empty when
    // it can.
    QString noDriverMessage;
    int workDepth = 0;
    bool workDoomed = false;
    QVariant lastInsertId;
    std::unordered_map<QString, std::unique_ptr<QSqlQuery>> statements;
    // Generator statements kept prepared through the client library (Firebird), by their text,
    // with the read-only transaction they run in and the attachment they belong to.
    std::unordered_map<QString, FirebirdClient::Handle> generators;
    FirebirdClient::Handle generatorTransaction = 0;
    FirebirdClient::Handle generatorDatabase = 0;

    // The Firebird attachment handle behind `db`; 0 when there is none.
    FirebirdClient::Handle FirebirdAttachment() const
    {
        if (!db.isValid() || !db.isOpen() || db.driverName() != QLatin1String("QIBASE")
            || !FirebirdClient::Get().Available())
            return 0;
        const QVariant handle = db.driver()->handle();
        if (!handle.isValid() || handle.metaType().sizeOf() != sizeof(FirebirdClient::Handle))
            return 0;
        return *static_cast<const FirebirdClient::Handle*>(handle.constData());
    }

    void ReleaseGenerators()
    {
        if (generators.empty() && generatorTransaction == 0)
            return; // nothing held (and no client library to load on MySQL)
        const FirebirdClient& client = FirebirdClient::Get();
        for (auto& entry : generators)
            client.Drop(&entry.second);
        generators.clear();
        client.End(&generatorTransaction);
        generatorDatabase = 0;
    }

    // Every statement kept prepared, and what they run in; before the attachment closes (it
    // cannot close with a transaction open) and before any change of structure.
    void ReleaseKept()
    {
        statements.clear();
        ReleaseGenerators();
    }

    // The next value of a generator statement, prepared once; an empty text, else the message.
    QString GeneratorValue(FirebirdClient::Handle database, const QString& sql, QVariant* value, bool* row)
    {
        const FirebirdClient& client = FirebirdClient::Get();
        if (generatorDatabase != database)
            ReleaseGenerators();
        QString error;
        if (generatorTransaction == 0)
            error = client.StartReadOnly(database, &generatorTransaction);
        generatorDatabase = database;
        FirebirdClient::Handle statement = 0;
        if (error.isEmpty()) {
            const auto found = generators.find(sql);
            if (found != generators.end()) {
                statement = found->second;
            } else {
                if (generators.size() >= kMaxStatements) {
                    for (auto& entry : generators)
                        client.Drop(&entry.second);
                    generators.clear();
                }
                error = client.PrepareSingleton(database, &generatorTransaction, &statement, sql);
                if (error.isEmpty())
                    generators.emplace(sql, statement);
            }
        }
        if (error.isEmpty())
            error = client.ExecuteSingleton(&generatorTransaction, &statement, value, row);
        // After a failure nothing is kept: the attachment may be gone.
        if (!error.isEmpty())
            ReleaseGenerators();
        return error;
    }

    // Opens the connection and sets up its session. On MySQL an explicit 0 in an AUTO_INCREMENT
    // column must stay 0 (rows keep the keys they are given, the key 0 included): the session's
    // sql_mode gets NO_AUTO_VALUE_ON_ZERO beside the server's own modes. A session that cannot be
    // set up that way is closed: it would renumber such rows without a word.
    bool Open()
    {
        if (!db.open()) {
            // A failure without an error leaves the last message as it was.
            const QSqlError error = db.lastError();
            if (error.isValid())
                lastServerMessage = ErrorText(error);
            return false;
        }
        if (db.driverName() == QLatin1String("QMYSQL")) {
            QSqlQuery q(db);
            if (!q.exec(QStringLiteral("SET SESSION sql_mode = TRIM(BOTH ',' FROM "
                                       "CONCAT(@@SESSION.sql_mode, ',NO_AUTO_VALUE_ON_ZERO'))"))) {
                lastServerMessage = ErrorText(q.lastError());
                db.close();
                return false;
            }
        }
        return true;
    }

    void DropDatabase()
    {
        ReleaseKept();
        if (db.isValid()) {
            db.close();
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(name);
        }
    }
};

TCConnexion::TCConnexion() : Param(std::make_unique<TCCnxParam>()), d(std::make_unique<Impl>()) {}

TCConnexion::~TCConnexion()
{
    d->workDepth = 0;
    d->DropDatabase();
}

QSqlDatabase& TCConnexion::Database() { return d->db; }

QString TCConnexion::LastServerMessage() const { return d->lastServerMessage; }

void TCConnexion::SetParams()
{
    Disconnect();
    d->DropDatabase();

    const QString kind = Param->GetTypeServeur();
    QString driver;
    int port = 0;
    d->noDriverMessage.clear();
    if (kind == QLatin1String("firebird")) {
        TypeServeur = kFirebird;
        driver = QStringLiteral("QIBASE");
        port = 3050;
    } else if (kind == QLatin1String("mysql")) {
        TypeServeur = kMySQL;
        driver = QStringLiteral("QMYSQL");
        port = 3306;
    } else {
        TypeServeur = 0;
        d->noDriverMessage = QStringLiteral("Type de base de données non géré : ") + Param->DataBaseType;
    }
    // A protocol of the configuration names the client family ("firebird-2.5", "interbase-6",
    // "mysql-5", "mariadb-10", ...); the server kind still decides the SQL dialect.
    const QString protocol = Param->Protocol.trimmed().toLower();
    if (!protocol.isEmpty()) {
        if (protocol.startsWith(QLatin1String("firebird")) || protocol.startsWith(QLatin1String("interbase"))) {
            driver = QStringLiteral("QIBASE");
            d->noDriverMessage.clear();
        } else if (protocol.startsWith(QLatin1String("mysql")) || protocol.startsWith(QLatin1String("mariadb"))) {
            driver = QStringLiteral("QMYSQL");
            d->noDriverMessage.clear();
        } else {
            driver.clear();
            d->noDriverMessage = QStringLiteral("Protocole de connexion non géré : ") + Param->Protocol;
        }
    }
    if (driver.isEmpty())
        return; // connecting fails with noDriverMessage

    if (IsInteger(Param->Port))
        port = Param->Port.toInt();
    d->db = QSqlDatabase::addDatabase(driver, d->name);
    d->db.setHostName(Param->Host);
    d->db.setPort(port);
    d->db.setDatabaseName(Param->DataBaseName);
    d->db.setUserName(Param->Login);
    d->db.setPassword(Param->PassWord);
    // QIBASE attaches in UTF8 whatever the options say; the server turns texts into the
    // columns' character set, so the configured Charset is not needed there. On MySQL, updates
    // count the rows they match, as on Firebird, rather than the rows whose values changed.
    if (driver == QLatin1String("QMYSQL"))
        d->db.setConnectOptions(QStringLiteral("CLIENT_FOUND_ROWS"));
}

bool TCConnexion::Connect(bool ask)
{
    try {
        for (;;) {
            if (!IsConnected()) {
                d->ReleaseKept();
                d->workDepth = 0;
                d->workDoomed = false;
                if (!d->noDriverMessage.isEmpty()) {
                    d->lastServerMessage = d->noDriverMessage;
                } else {
                    d->Open();
                }
            }
            if (IsConnected() || !ask)
                return IsConnected();
            const QString text =
                QStringLiteral("Impossible de se connecter à la base de donnée.\r\n"
                               "Vérifiez que le serveur et votre réseau sont bien en service\r\n"
                               "ou vérifiez vos paramètres de connexions.\r\n\r\n"
                               "Dernier message du serveur : \r\n")
                + d->lastServerMessage + kCrLf + kCrLf
                + QStringLiteral("Voulez-vous retentez la connexion ?");
            if (AppMessageBox(nullptr, text, QStringLiteral("*APP*"),
                              MB_APP_YESNO | MB_APP_ICONEXCLAMATION)
                != IDYES)
                return IsConnected();
        }
    } catch (...) {
        return IsConnected();
    }
}

bool TCConnexion::IsConnected() const { return d->db.isValid() && d->db.isOpen(); }

void TCConnexion::Disconnect()
{
    d->ReleaseKept();
    if (d->workDepth > 0 && d->db.isOpen())
        d->db.rollback();
    d->workDepth = 0;
    d->workDoomed = false;
    if (d->db.isValid())
        d->db.close();
}

namespace {

// Reads a one-column query whole; texts trimmed (Firebird pads its system names).
QStringList ReadNames(QSqlDatabase& db, const QString& sql)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.exec(sql) || q.lastError().isValid())
        throw EDatabaseError(ErrorText(q.lastError()));
    QStringList names;
    while (q.next())
        names.append(VarToText(q.value(0)).trimmed());
    return names;
}

// Whether the query lists `name`, compared in lower case.
bool ListsName(QSqlDatabase& db, const QString& sql, const QString& name)
{
    const QString wanted = name.toLower();
    for (const QString& listed : ReadNames(db, sql))
        if (listed.toLower() == wanted)
            return true;
    return false;
}

} // namespace

void TCConnexion::GetTableNames(QStringList& list)
{
    if (!IsConnected())
        RaiseError(QStringLiteral("Pas de connexion en cours"), QStringLiteral("TCConnexion.GetTableNames"));
    QString sql;
    if (TypeServeur == kFirebird)
        sql = QStringLiteral("SELECT RDB$RELATION_NAME FROM RDB$RELATIONS "
                             "WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0 ORDER BY RDB$RELATION_NAME");
    else if (TypeServeur == kMySQL)
        sql = QStringLiteral("SELECT TABLE_NAME FROM information_schema.TABLES "
                             "WHERE TABLE_SCHEMA = DATABASE() ORDER BY TABLE_NAME");
    else
        return;
    for (const QString& name : ReadNames(d->db, sql))
        if (!name.isEmpty())
            list.append(name);
}

bool TCConnexion::TableExist(const QString& name)
{
    if (!IsConnected())
        RaiseError(QStringLiteral("Pas de connexion en cours"), QStringLiteral("TCConnexion.TableExist"));
    QStringList names;
    GetTableNames(names);
    for (const QString& table : names)
        if (gStringManager->SameText(table, name))
            return true;
    return false;
}

bool TCConnexion::IndexExist(const QString& table, const QString& index)
{
    if (!IsConnected())
        return false;
    QString sql;
    if (TypeServeur == kFirebird)
        sql = QStringLiteral("SELECT RDB$INDEX_NAME FROM RDB$INDICES WHERE RDB$RELATION_NAME = ")
              + QuotedStr(gStringManager->Upper(table));
    else if (TypeServeur == kMySQL)
        sql = QStringLiteral("SELECT INDEX_NAME FROM information_schema.STATISTICS "
                             "WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = ")
              + QuotedStr(table);
    else
        return false;
    return ListsName(d->db, sql, index);
}

bool TCConnexion::ColumnExist(const QString& table, const QString& column)
{
    if (!IsConnected())
        return false;
    QString sql;
    // Exact names, not patterns: an underscore in a column name is no wildcard here.
    if (TypeServeur == kFirebird)
        sql = QStringLiteral("SELECT RDB$FIELD_NAME FROM RDB$RELATION_FIELDS WHERE RDB$RELATION_NAME = ")
              + QuotedStr(gStringManager->Upper(table)) + QStringLiteral(" AND RDB$FIELD_NAME = ")
              + QuotedStr(gStringManager->Upper(column));
    else if (TypeServeur == kMySQL)
        sql = QStringLiteral("SELECT COLUMN_NAME FROM information_schema.COLUMNS "
                             "WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = ")
              + QuotedStr(table) + QStringLiteral(" AND COLUMN_NAME = ") + QuotedStr(column);
    else
        return false;
    return ListsName(d->db, sql, column);
}

bool TCConnexion::GenerateurExist(const QString& name)
{
    if (TypeServeur != kFirebird)
        return false;
    std::unique_ptr<TRecordSet> rs;
    return OpenRecordSetByKeyStr(QStringLiteral("RDB$GENERATORS"), QStringLiteral("RDB$GENERATOR_NAME"),
                                 gStringManager->Upper(name), rs);
}

int TCConnexion::GenerateurGet(const QString& name, int step)
{
    if (TypeServeur != kFirebird)
        return -1;
    const QString place = QStringLiteral("TCConnexion.GenerateurGet");
    const QString sql = QStringLiteral("SELECT GEN_ID( ") + name + QStringLiteral(" , ")
                        + QString::number(step) + QStringLiteral(" ) FROM RDB$DATABASE");
    QVariant value;
    bool row = false;
    if (const FirebirdClient::Handle database = d->FirebirdAttachment()) {
        // Kept prepared: the row builder asks for one key per new row.
        const QString error = d->GeneratorValue(database, sql, &value, &row);
        if (!error.isEmpty())
            RaiseError(QStringLiteral("Erreur 0 lors de la demande de générateur : ") + name + kCrLf + error,
                       place);
    } else {
        QSqlQuery q(d->db);
        q.setForwardOnly(true);
        if (!q.exec(sql) || q.lastError().isValid())
            RaiseError(QStringLiteral("Erreur 0 lors de la demande de générateur : ") + name + kCrLf
                           + ErrorText(q.lastError()),
                       place);
        if (!q.isActive())
            RaiseError(QStringLiteral("Erreur 1 lors de la demande de générateur : ") + name, place);
        row = q.next();
        if (row)
            value = q.value(0);
    }
    try {
        if (!row)
            RaiseError(QStringLiteral("Erreur 2 lors de la demande de générateur : ") + name, place);
        return VarToInteger(value);
    } catch (...) {
        RaiseError(QStringLiteral("Erreur 3 lors de la demande de générateur : ") + name + kCrLf
                       + CurrentErrorMessage(),
                   place);
    }
}

namespace {

// Runs a query and hands each row over as it is read: texts decoded (text BLOBs arrive as UTF-8
// bytes) and Firebird's fixed-length texts cut back to their length (in a UTF8 attachment they
// come padded to four bytes a character).
int ReadEach(QSqlDatabase& db, const QString& sql, bool firebird,
             const std::function<void(const QStringList& names)>& columns,
             const std::function<void(std::vector<QVariant>& values)>& each)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    q.setNumericalPrecisionPolicy(QSql::LowPrecisionDouble);
    if (!q.exec(sql) || q.lastError().isValid())
        throw EDatabaseError(ErrorText(q.lastError()));
    const QSqlRecord record = q.record();
    const int count = record.count();
    QStringList names;
    std::vector<int> charLength(static_cast<std::size_t>(count), -1);
    for (int i = 0; i < count; ++i) {
        names.append(record.fieldName(i));
        const QSqlField field = record.field(i);
        constexpr int kSqlText = 452; // CHAR(n)
        if (firebird && (field.typeID() & ~1) == kSqlText)
            charLength[static_cast<std::size_t>(i)] = field.length() / 4;
    }
    if (columns)
        columns(names);
    int rows = 0;
    std::vector<QVariant> row;
    while (q.next()) {
        row.clear();
        row.reserve(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) {
            QVariant v = q.value(i);
            if (!VarIsNull(v) && v.typeId() == QMetaType::QByteArray)
                v = QString::fromUtf8(v.toByteArray());
            const int keep = charLength[static_cast<std::size_t>(i)];
            if (keep >= 0 && !VarIsNull(v)) {
                // Only padding goes: a value that does not end in blanks is left whole.
                QString s = v.toString();
                while (s.size() > keep && s.endsWith(QLatin1Char(' ')))
                    s.chop(1);
                v = s;
            }
            row.push_back(std::move(v));
        }
        ++rows;
        each(row);
    }
    if (q.lastError().isValid())
        throw EDatabaseError(ErrorText(q.lastError()));
    return rows;
}

// Reads a query whole into a result set; null when there is no row.
std::unique_ptr<TRecordSet> ReadAll(QSqlDatabase& db, const QString& sql, bool firebird)
{
    QStringList names;
    std::vector<std::vector<QVariant>> rows;
    ReadEach(db, sql, firebird, [&](const QStringList& n) { names = n; },
             [&](std::vector<QVariant>& values) { rows.push_back(std::move(values)); });
    if (rows.empty())
        return nullptr;
    return std::make_unique<TRecordSet>(names, std::move(rows));
}

} // namespace

bool TCConnexion::OpenRecordSet(const QString& sql, std::unique_ptr<TRecordSet>& out, int rowLimit)
{
    out.reset();
    WaitCursor cursor;
    try {
        QString text = sql;
        if (rowLimit > 0) {
            if (TypeServeur == kFirebird) {
                const int at = sql.indexOf(QLatin1String("SELECT"), 0, Qt::CaseInsensitive);
                text = QStringLiteral("SELECT ") + Param->GetRowLimitKeyword() + QLatin1Char(' ')
                       + QString::number(rowLimit) + (at >= 0 ? sql.mid(at + 6) : QString());
            } else {
                text = sql + QStringLiteral(" LIMIT ") + QString::number(rowLimit);
            }
        }
        const bool firebird = TypeServeur == kFirebird;
        QString first;
        try {
            out = ReadAll(d->db, text, firebird);
            return out != nullptr;
        } catch (...) {
            // Reconnecting inside a work would end it without a word: the error goes back to
            // the code that opened the work.
            if (InWork())
                throw;
            cursor.Show();
            ProcessMessagesDuringWork();
            first = CurrentErrorMessage();
        }
        const auto pauseAndReconnect = [this] {
            QThread::msleep(500);
            d->ReleaseKept();
            d->db.close();
            d->Open();
        };
        pauseAndReconnect();
        QString second;
        try {
            out = ReadAll(d->db, text, firebird);
            return out != nullptr;
        } catch (...) {
            second = CurrentErrorMessage();
        }
        pauseAndReconnect();
        throw EDatabaseError(first + kCrLf + second);
    } catch (...) {
        out.reset();
        AppMessageBox(nullptr, QStringLiteral("Erreur interne OpenRecordSet  : \r\n") + CurrentErrorMessage(),
                      QStringLiteral("*APP*"), MB_APP_OK);
        throw;
    }
}

bool TCConnexion::OpenRecordSetByKey(const QString& table, const QString& keyColumn, int key,
                                     std::unique_ptr<TRecordSet>& out)
{
    out.reset();
    try {
        return OpenRecordSet(QStringLiteral("SELECT * FROM ") + table + QStringLiteral(" WHERE ")
                                 + keyColumn + QStringLiteral(" = ") + QString::number(key),
                             out, 0);
    } catch (...) {
        out.reset();
        throw;
    }
}

bool TCConnexion::OpenRecordSetByKeyStr(const QString& table, const QString& keyColumn,
                                        const QString& key, std::unique_ptr<TRecordSet>& out)
{
    out.reset();
    try {
        // The key is quoted: a name read from a script reaches this routine.
        return OpenRecordSet(QStringLiteral("SELECT * FROM ") + table + QStringLiteral(" WHERE ")
                                 + keyColumn + QStringLiteral(" = ") + QuotedStr(key, true),
                             out, 0);
    } catch (...) {
        out.reset();
        throw;
    }
}

int TCConnexion::ReadRows(const QString& sql, const std::function<void(const QStringList& names)>& columns,
                          const std::function<void(std::vector<QVariant>& values)>& row)
{
    return ReadEach(d->db, sql, TypeServeur == kFirebird, columns, row);
}

int TCConnexion::Execute(const QString& sql, bool ownTransaction)
{
    const int handle = ownTransaction ? BeginTransaction(QStringLiteral("TCConnexion.Execute")) : 0;
    try {
        int rows = 0;
        bool done = false;
        if (IsStructureStatement(sql)) {
            if (InWork())
                throw Exception(QStringLiteral("ERREUR INTERNE : modification de structure demandée "
                                               "pendant une transaction en cours.\r\n")
                                + sql);
            ReleaseStatements();
            const FirebirdClient::Handle database = TypeServeur == kFirebird ? d->FirebirdAttachment() : 0;
            if (database != 0) {
                const QString error = FirebirdClient::Get().RunAlone(database, sql);
                if (!error.isEmpty())
                    throw EDatabaseError(error);
                done = true;
            }
        }
        if (!done) {
            QSqlQuery q(d->db);
            if (!q.exec(sql) || q.lastError().isValid())
                throw EDatabaseError(ErrorText(q.lastError()));
            rows = q.isSelect() ? 0 : q.numRowsAffected();
        }
        if (ownTransaction)
            Commit(handle);
        return rows;
    } catch (const EDatabaseError&) {
        if (ownTransaction)
            Rollback(handle);
        ReopenIfLost();
        throw;
    } catch (...) {
        if (ownTransaction)
            Rollback(handle);
        throw;
    }
}

QString TCConnexion::QuotedStr(const QString& text, bool addQuotes) const
{
    QString result = text;
    if (TypeServeur == kFirebird) {
        if (result.contains(QLatin1Char('\'')))
            result.replace(QLatin1Char('\''), QLatin1String("''"));
    } else if (result.contains(QLatin1Char('\'')) || result.contains(QLatin1Char('\\'))) {
        // MySQL reads backslash escapes in literals: a backslash must be doubled too.
        result.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
        result.replace(QLatin1Char('\''), QLatin1String("\\'"));
    }
    return addQuotes ? QLatin1Char('\'') + result + QLatin1Char('\'') : result;
}

QString TCConnexion::IsNullExpr(const QString& column) const
{
    if (TypeServeur == kFirebird)
        return QLatin1Char('(') + column + QStringLiteral(" IS NULL)");
    return QStringLiteral("ISNULL(") + column + QLatin1Char(')');
}

int TCConnexion::BeginTransaction(const QString&)
{
    if (!NoTransaction && TypeServeur == kFirebird)
        StartWork();
    return 1;
}

void TCConnexion::Commit(int)
{
    if (!NoTransaction && TypeServeur == kFirebird)
        CommitWork();
}

void TCConnexion::Rollback(int)
{
    if (!NoTransaction && TypeServeur == kFirebird)
        RollbackWork();
}

void TCConnexion::StartWork()
{
    if (d->workDepth == 0) {
        if (!d->db.transaction())
            throw EDatabaseError(ErrorText(d->db.lastError()));
        d->workDoomed = false;
    }
    ++d->workDepth;
}

void TCConnexion::CommitWork()
{
    if (d->workDepth == 0)
        return;
    if (--d->workDepth > 0)
        return;
    // On Firebird a statement that ran in the work keeps its handle, which the commit ends.
    if (TypeServeur == kFirebird)
        d->statements.clear();
    if (d->workDoomed) {
        d->workDoomed = false;
        d->db.rollback();
        throw EDatabaseError(
            QStringLiteral("La transaction a été annulée par une opération imbriquée ; rien n'a été enregistré."));
    }
    if (!d->db.commit()) {
        const QString error = ErrorText(d->db.lastError());
        d->db.rollback();
        throw EDatabaseError(error);
    }
}

void TCConnexion::RollbackWork()
{
    if (d->workDepth == 0)
        return;
    if (--d->workDepth > 0) {
        d->workDoomed = true;
        return;
    }
    d->workDoomed = false;
    if (TypeServeur == kFirebird)
        d->statements.clear();
    d->db.rollback();
}

bool TCConnexion::InWork() const { return d->workDepth > 0; }

namespace {

// Executes a prepared statement; a failure (lastError set after exec included) raises
// EDatabaseError with the server's message.
void ExecStatement(QSqlQuery& query)
{
    if (!query.exec() || query.lastError().isValid())
        throw EDatabaseError(ErrorText(query.lastError()));
}

} // namespace

int TCConnexion::ExecPrepared(const QString& sql, const std::vector<QVariant>& values)
{
    try {
        auto found = d->statements.find(sql);
        if (found == d->statements.end()) {
            if (d->statements.size() >= kMaxStatements)
                d->statements.clear();
            auto q = std::make_unique<QSqlQuery>(d->db);
            q->setForwardOnly(true);
            q->setNumericalPrecisionPolicy(QSql::LowPrecisionDouble);
            if (!q->prepare(sql))
                throw EDatabaseError(ErrorText(q->lastError()));
            found = d->statements.emplace(sql, std::move(q)).first;
        }
        QSqlQuery& query = *found->second;
        for (std::size_t i = 0; i < values.size(); ++i)
            query.bindValue(static_cast<int>(i), values[i]);
        ExecStatement(query);
        d->lastInsertId = query.lastInsertId();
        return query.numRowsAffected();
    } catch (...) {
        d->statements.erase(sql);
        d->lastInsertId = QVariant();
        ReopenIfLost();
        throw;
    }
}

void TCConnexion::ReleaseStatements() { d->ReleaseKept(); }

void TCConnexion::ReopenIfLost()
{
    if (InWork() || !d->db.isValid())
        return;
    if (d->db.isOpen()) {
        QSqlQuery probe(d->db);
        if (probe.exec(TypeServeur == kFirebird ? QStringLiteral("SELECT 1 FROM RDB$DATABASE")
                                                : QStringLiteral("SELECT 1"))
            && !probe.lastError().isValid())
            return;
    }
    d->ReleaseKept();
    d->db.close();
    d->Open();
}

int TCConnexion::InsertedKey()
{
    if (!VarIsNull(d->lastInsertId))
        return VarToInteger(d->lastInsertId);
    // The library gives nothing when the insert generated no value; the server's function then
    // answers what it has kept for this connection.
    QSqlQuery q(d->db);
    if (!q.exec(QStringLiteral("SELECT LAST_INSERT_ID() as NewCode")) || q.lastError().isValid())
        throw EDatabaseError(ErrorText(q.lastError()));
    if (!q.next())
        throw EDatabaseError(QStringLiteral("Aucune valeur de LAST_INSERT_ID()"));
    return VarToInteger(q.value(0));
}

void CreateGlobalConnexion()
{
    DestroyGlobalConnexion();
    gConnexion = new TCConnexion();
}

void DestroyGlobalConnexion()
{
    delete gConnexion;
    gConnexion = nullptr;
}
