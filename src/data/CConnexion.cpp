#include "CConnexion.h"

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

// The few calls of the Firebird client library that QIBASE does not offer. When the commit of
// a change of structure fails (a table in use, say), QIBASE forgets the transaction's handle
// and leaves the transaction open, which makes the next change of structure wait for ever; here
// the transaction is ours, so it can be rolled back. The library is the one the QIBASE plugin
// has already loaded.
class FirebirdClient {
public:
    using Status = std::intptr_t;
    using Handle = unsigned int;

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
        m_ok = m_start && m_executeImmediate && m_commit && m_rollback && m_interpret;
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
    StartFn m_start = nullptr;
    ExecuteFn m_executeImmediate = nullptr;
    EndFn m_commit = nullptr;
    EndFn m_rollback = nullptr;
    InterpretFn m_interpret = nullptr;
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
    int workDepth = 0;
    bool workDoomed = false;
    std::unordered_map<QString, std::unique_ptr<QSqlQuery>> statements;

    void DropDatabase()
    {
        statements.clear();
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
    }
    if (driver.isEmpty())
        return; // no driver: connecting fails with the layer's message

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
    if (TypeServeur == kMySQL)
        d->db.setConnectOptions(QStringLiteral("CLIENT_FOUND_ROWS"));
}

bool TCConnexion::Connect(bool ask)
{
    try {
        for (;;) {
            if (!IsConnected()) {
                d->statements.clear();
                d->workDepth = 0;
                d->workDoomed = false;
                if (!d->db.open()) {
                    const QSqlError error = d->db.lastError();
                    if (error.isValid())
                        d->lastServerMessage = ErrorText(error);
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
    d->statements.clear();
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
    // Kept prepared: the row builder asks for one key per new row.
    QSqlQuery* q = nullptr;
    try {
        q = &PreparedStatement(sql);
        ExecStatement(*q);
    } catch (...) {
        ReleaseStatement(sql);
        RaiseError(QStringLiteral("Erreur 0 lors de la demande de générateur : ") + name + kCrLf
                       + CurrentErrorMessage(),
                   place);
    }
    if (!q->isActive())
        RaiseError(QStringLiteral("Erreur 1 lors de la demande de générateur : ") + name, place);
    try {
        if (!q->next())
            RaiseError(QStringLiteral("Erreur 2 lors de la demande de générateur : ") + name, place);
        return VarToInteger(q->value(0));
    } catch (...) {
        RaiseError(QStringLiteral("Erreur 3 lors de la demande de générateur : ") + name + kCrLf
                       + CurrentErrorMessage(),
                   place);
    }
}

namespace {

// Reads a query whole into a result set: texts decoded (text BLOBs arrive as UTF-8 bytes) and
// Firebird's fixed-length texts cut back to their length (in a UTF8 attachment they come padded
// to four bytes a character). Null when there is no row.
std::unique_ptr<TRecordSet> ReadAll(QSqlDatabase& db, const QString& sql, bool firebird)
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
    std::vector<std::vector<QVariant>> rows;
    while (q.next()) {
        std::vector<QVariant> row;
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
        rows.push_back(std::move(row));
    }
    if (q.lastError().isValid())
        throw EDatabaseError(ErrorText(q.lastError()));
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
            QCoreApplication::processEvents();
            first = CurrentErrorMessage();
        }
        const auto pauseAndReconnect = [this] {
            QThread::msleep(500);
            d->statements.clear();
            d->db.close();
            d->db.open();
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
            const QVariant handleValue = d->db.isOpen() ? d->db.driver()->handle() : QVariant();
            if (TypeServeur == kFirebird && FirebirdClient::Get().Available()
                && handleValue.isValid() && handleValue.metaType().sizeOf() == sizeof(unsigned int)) {
                const auto database = *static_cast<const unsigned int*>(handleValue.constData());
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

QSqlQuery& TCConnexion::PreparedStatement(const QString& sql)
{
    const auto found = d->statements.find(sql);
    if (found != d->statements.end())
        return *found->second;
    if (d->statements.size() >= kMaxStatements)
        d->statements.clear();
    auto q = std::make_unique<QSqlQuery>(d->db);
    q->setForwardOnly(true);
    q->setNumericalPrecisionPolicy(QSql::LowPrecisionDouble);
    if (!q->prepare(sql))
        throw EDatabaseError(ErrorText(q->lastError()));
    QSqlQuery& ref = *q;
    d->statements.emplace(sql, std::move(q));
    return ref;
}

void TCConnexion::ReleaseStatement(const QString& sql) { d->statements.erase(sql); }

void TCConnexion::ReleaseStatements() { d->statements.clear(); }

void TCConnexion::ExecStatement(QSqlQuery& query)
{
    if (!query.exec() || query.lastError().isValid())
        throw EDatabaseError(ErrorText(query.lastError()));
}

int TCConnexion::InsertedKey(QSqlQuery& insert)
{
    const QVariant id = insert.lastInsertId();
    if (!VarIsNull(id))
        return VarToInteger(id);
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
