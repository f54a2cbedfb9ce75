#include "CConnexion.h"

#include "AppControl.h"
#include "DbSession.h"
#include "DbValues.h"
#include "Errors.h"
#include "Prompt.h"
#include "StrMan.h"
#include "WinTools.h"

#include <QCoreApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QThread>
#include <limits>

TCConnexion* gConnexion = nullptr;

namespace {

const QString kCrLf = QStringLiteral("\r\n");
constexpr int kFirebird = 1;
constexpr int kMySQL = 3;

// Statements that change the structure of the database. On Firebird they run in a transaction
// of their own, whose commit shows their errors; on MySQL they commit any open transaction.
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
    std::unique_ptr<TDbSession> session;
    TDbConnectParams params;
    QString lastServerMessage;
    // Why connecting cannot work with the parameters in force (no client for them); empty when
    // it can.
    QString noDriverMessage = QStringLiteral("Pas de connexion à la base de données");
    int clientKind = 0;
    int workDepth = 0;
    bool workDoomed = false;
    // The connection was lost during the work open now, or during the last one (see WorkLost).
    bool workLost = false;
    QString workLostMessage;
    // The connection was lost and could not be opened again yet: the next statement tries first.
    bool lost = false;
    // No connection stands that the program may open again by itself: none was opened yet, the
    // last Connect ended without one (the user declined its question) or the program closed it
    // on purpose (Disconnect: a database refused). Statements then fail without a word to the
    // server; only Connect opens it, when the user asks for it. A connection that Connect opened
    // and that was lost since is opened again by the next statement outside a work.
    bool givenUp = true;
    std::function<bool()> refuseOpen;
    std::function<void()> afterCommit;
    std::function<void()> beforeCommit;
    std::function<void(const QString&)> beforeExecute;
    bool returningRefused = false;
    // The tables of the database as the server lists them (MySQL), read by the last table test
    // or name lookup; forgotten by a change of structure made here and by a new connection.
    QStringList tableNames;
    bool tableNamesRead = false;
    // The server's lower_case_table_names (MySQL), read once a connection; -1 until then.
    int tableCaseSetting = -1;
    // The guard: how many takes are not let go yet, and whether the connection was opened again
    // since the first (the server let the guard go with the old one).
    int guardDepth = 0;
    bool guardLost = false;

    // Opens the session; false (with the server's message kept) when it cannot be opened.
    bool Open()
    {
        if (!session) {
            lastServerMessage = noDriverMessage;
            return false;
        }
        try {
            CheckDesktopEnd(); // no new connection for a program that is ending
            if (refuseOpen && refuseOpen())
                throw EDatabaseError(QStringLiteral("Connexion refusée (essai)"));
            // A new connection holds no guard: the server let it go with the old one.
            if (guardDepth > 0)
                guardLost = true;
            session->Open(params);
            lost = false;
            return true;
        } catch (...) {
            lastServerMessage = CurrentErrorMessage();
            return false;
        }
    }
};

TCConnexion::TCConnexion() : Param(std::make_unique<TCCnxParam>()), d(std::make_unique<Impl>()) {}

TCConnexion::~TCConnexion()
{
    d->workDepth = 0;
    if (d->session)
        d->session->Close();
}

QString TCConnexion::LastServerMessage() const { return d->lastServerMessage; }

quint64 TCConnexion::StatementCount() const { return d->session ? d->session->StatementCount() : 0; }

TDbSession& TCConnexion::Session()
{
    // Once the desktop has ended the program, nothing more reaches the database: the work under
    // way stops at its next statement and is rolled back.
    CheckDesktopEnd();
    // A work whose connection was lost cannot go on: the server has already rolled it back.
    if (d->workLost && d->workDepth > 0)
        throw EDatabaseError(d->workLostMessage);
    if (!d->session || !d->session->IsOpen())
        throw EDatabaseError(d->session ? QStringLiteral("Pas de connexion à la base de données") : d->noDriverMessage);
    return *d->session;
}

void TCConnexion::SetParams()
{
    d->tableNamesRead = false;
    d->tableCaseSetting = -1;
    Disconnect();
    d->session.reset();

    const QString kind = Param->GetTypeServeur();
    int server = 0;
    int port = 0;
    d->noDriverMessage.clear();
    if (kind == QLatin1String("firebird")) {
        TypeServeur = kFirebird;
        server = kFirebird;
        port = 3050;
    } else if (kind == QLatin1String("mysql")) {
        TypeServeur = kMySQL;
        server = kMySQL;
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
            server = kFirebird;
            d->noDriverMessage.clear();
        } else if (protocol.startsWith(QLatin1String("mysql")) || protocol.startsWith(QLatin1String("mariadb"))) {
            server = kMySQL;
            d->noDriverMessage.clear();
        } else {
            server = 0;
            d->noDriverMessage = QStringLiteral("Protocole de connexion non géré : ") + Param->Protocol;
        }
    }
    if (server == 0)
        return; // connecting fails with noDriverMessage

    if (IsInteger(Param->Port))
        port = Param->Port.toInt();
    d->params = TDbConnectParams();
    d->params.host = Param->Host;
    d->params.port = port;
    d->params.database = Param->DataBaseName;
    d->params.user = Param->Login;
    d->params.password = Param->PassWord;
    // Firebird attaches in the configured character set (NONE when none is given).
    d->params.charset = Param->Charset;
    d->session = server == kFirebird ? NewFirebirdSession() : NewMySqlSession();
    d->clientKind = server;
}

int TCConnexion::ServerPort() const { return d->params.port; }

int TCConnexion::ClientKind() const { return d->session ? d->clientKind : 0; }

bool TCConnexion::Connect(bool ask)
{
    d->tableNamesRead = false;
    d->tableCaseSetting = -1;
    try {
        for (;;) {
            if (!IsConnected()) {
                d->workDepth = 0;
                d->workDoomed = false;
                d->workLost = false;
                d->Open();
            }
            d->givenUp = !IsConnected();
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
        d->givenUp = !IsConnected();
        return IsConnected();
    }
}

bool TCConnexion::IsConnected() const { return d->session && d->session->IsOpen(); }

void TCConnexion::Disconnect()
{
    if (d->guardDepth > 0)
        d->guardLost = true;
    d->tableNamesRead = false;
    d->tableCaseSetting = -1;
    d->workDepth = 0;
    d->workDoomed = false;
    d->workLost = false;
    d->lost = false;
    d->givenUp = true;
    if (d->session)
        d->session->Close();
}

bool TCConnexion::Reopen()
{
    if (!d->session || d->givenUp)
        return false;
    d->session->Close();
    return d->Open();
}

void TCConnexion::ReopenIfLost()
{
    if (InWork() || !d->session || d->givenUp || DesktopEndRequested())
        return;
    if (d->session->IsOpen() && d->session->Answers())
        return;
    d->lost = !Reopen();
}

void TCConnexion::OpenIfLost()
{
    // A retry answered once the server is back must find the connection open: without this it
    // would fail once more on the connection closed at the previous attempt.
    if (!d->lost || InWork() || !d->session || d->givenUp)
        return;
    if (!Reopen())
        throw EDatabaseError(d->lastServerMessage);
}

void TCConnexion::CheckWorkAfterFailure()
{
    // A program that is ending asks the server nothing more: the work is rolled back anyway.
    if (!InWork() || !d->session || DesktopEndRequested())
        return;
    if (!d->workLost) {
        if (d->session->IsOpen() && d->session->Answers())
            return; // the statement itself was refused: the work goes on as its owner decides
        d->workLost = true;
        d->workLostMessage = QStringLiteral("La connexion à la base de données a été perdue (serveur arrêté ou "
                                            "connexion coupée) : le travail en cours a été perdu avec elle.")
                             + kCrLf + QStringLiteral("Message du serveur : ") + CurrentErrorMessage();
    }
    throw EDatabaseError(d->workLostMessage);
}

bool TCConnexion::WorkLost() const { return d->workLost; }

QString TCConnexion::WorkLostMessage() const { return d->workLost ? d->workLostMessage : QString(); }

bool TCConnexion::ReconnectIfLost()
{
    ReopenIfLost();
    return IsConnected();
}

namespace {

// Reads a one-column query whole; texts trimmed (Firebird pads its system names).
QStringList ReadNames(TDbSession& session, const QString& sql)
{
    QStringList names;
    QString text;
    session.Read(sql, nullptr, [&](const TDbRow& row) {
        text.clear();
        row.AppendText(0, text);
        names.append(text.trimmed());
    });
    return names;
}

// Whether `names` holds `name`, compared in lower case.
bool ListsName(const QStringList& names, const QString& name)
{
    const QString wanted = name.toLower();
    for (const QString& listed : names)
        if (listed.toLower() == wanted)
            return true;
    return false;
}

} // namespace

bool TCConnexion::ConnectedAfterLoss()
{
    if (d->lost && !InWork() && d->session && !d->givenUp)
        d->lost = !Reopen();
    return IsConnected();
}

QStringList TCConnexion::ReadMetadataNames(const QString& sql)
{
    try {
        return ReadNames(Session(), sql);
    } catch (const EDatabaseError&) {
        // Another error than a lost connection, or one inside a work, goes back as it is.
        CheckWorkAfterFailure();
        if (InWork() || !d->session || d->givenUp || (d->session->IsOpen() && d->session->Answers()))
            throw;
        d->lost = !Reopen();
        if (d->lost)
            throw;
    }
    return ReadNames(Session(), sql);
}

void TCConnexion::GetTableNames(QStringList& list)
{
    if (!ConnectedAfterLoss())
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
    for (const QString& name : ReadMetadataNames(sql))
        if (!name.isEmpty())
            list.append(name);
}

QStringList TCConnexion::ColumnsDefaultingToNull(const QString& table)
{
    QString sql;
    if (TypeServeur == kFirebird)
        sql = QStringLiteral("SELECT rf.RDB$FIELD_NAME FROM RDB$RELATION_FIELDS rf "
                             "JOIN RDB$FIELDS f ON f.RDB$FIELD_NAME = rf.RDB$FIELD_SOURCE "
                             "WHERE rf.RDB$RELATION_NAME = ")
              + QuotedStr(gStringManager->Upper(table))
              + QStringLiteral(" AND rf.RDB$NULL_FLAG IS NULL AND f.RDB$NULL_FLAG IS NULL "
                               "AND rf.RDB$DEFAULT_SOURCE IS NULL AND f.RDB$DEFAULT_SOURCE IS NULL "
                               "AND f.RDB$COMPUTED_BLR IS NULL");
    else if (TypeServeur == kMySQL)
        sql = QStringLiteral("SELECT COLUMN_NAME FROM information_schema.COLUMNS "
                             "WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = ")
              + QuotedStr(ListedTableName(table))
              + QStringLiteral(" AND IS_NULLABLE = 'YES' AND (COLUMN_DEFAULT IS NULL OR COLUMN_DEFAULT = 'NULL') "
                               "AND EXTRA = '' AND GENERATION_EXPRESSION IS NULL");
    else
        return QStringList();
    try {
        return ReadNames(Session(), sql);
    } catch (...) {
        return QStringList(); // every column is then written, Null ones as Null
    }
}

bool TCConnexion::TableKeepsTransactions(const QString& table)
{
    try {
        return TablesWithoutTransactions({table}).isEmpty();
    } catch (...) {
        return true;
    }
}

QStringList TCConnexion::TablesWithoutTransactions(const QStringList& tables)
{
    QStringList found;
    if (TypeServeur != kMySQL || tables.isEmpty())
        return found;
    const QStringList names = ReadNames(
        Session(), QStringLiteral("SELECT t.TABLE_NAME FROM information_schema.TABLES t JOIN information_schema.ENGINES e "
                                  "ON e.ENGINE = t.ENGINE WHERE t.TABLE_SCHEMA = DATABASE() AND e.TRANSACTIONS = 'NO'"));
    for (const QString& table : tables)
        if (names.contains(ListedTableName(table))
            && std::none_of(found.begin(), found.end(),
                            [&](const QString& f) { return gStringManager->SameText(f, table); }))
            found.append(table);
    return found;
}

bool TCConnexion::TableExist(const QString& name)
{
    if (!ConnectedAfterLoss())
        RaiseError(QStringLiteral("Pas de connexion en cours"), QStringLiteral("TCConnexion.TableExist"));
    QStringList names;
    GetTableNames(names);
    if (TypeServeur == kMySQL) {
        d->tableNames = names;
        d->tableNamesRead = true;
    }
    return !FindStoredTableName(names, name).isEmpty();
}

QString FindStoredTableName(const QStringList& names, const QString& name)
{
    // The name as written wins: on a server that tells case apart two tables may differ only in
    // theirs.
    if (names.contains(name))
        return name;
    for (const QString& table : names)
        if (gStringManager->SameText(table, name))
            return table;
    return QString();
}

bool TCConnexion::TellsTableCaseApart()
{
    if (TypeServeur != kMySQL)
        return false;
    if (d->tableCaseSetting < 0) {
        try {
            const QStringList setting = ReadMetadataNames(QStringLiteral("SELECT @@lower_case_table_names"));
            if (setting.isEmpty() || !IsInteger(setting.first()))
                return true;
            d->tableCaseSetting = setting.first().toInt();
        } catch (const EDatabaseError&) {
            return true; // unknown: names are looked up, which serves every server
        }
    }
    return d->tableCaseSetting == 0;
}

QString TCConnexion::StoredTableName(const QString& name)
{
    // Firebird keeps unquoted names in capitals and finds them whatever case a statement uses; a
    // MySQL server with lower_case_table_names 1 or 2 finds them whatever their case too. There
    // a statement names the table as the caller wrote it.
    if (TypeServeur != kMySQL || name.isEmpty() || !TellsTableCaseApart())
        return name;
    return ListedTableName(name);
}

QString TCConnexion::ListedTableName(const QString& name)
{
    if (TypeServeur != kMySQL || name.isEmpty())
        return name;
    if (d->tableNamesRead) {
        const QString stored = FindStoredTableName(d->tableNames, name);
        if (!stored.isEmpty())
            return stored;
    }
    // Not known yet: the list is read again (another program may have made the table since).
    try {
        if (!ConnectedAfterLoss())
            return name;
        QStringList names;
        GetTableNames(names);
        d->tableNames = names;
        d->tableNamesRead = true;
    } catch (const EDatabaseError&) {
        return name; // the statement that follows tells what is wrong
    }
    const QString stored = FindStoredTableName(d->tableNames, name);
    return stored.isEmpty() ? name : stored;
}

bool TCConnexion::IndexExist(const QString& table, const QString& index)
{
    if (!ConnectedAfterLoss())
        return false;
    QString sql;
    if (TypeServeur == kFirebird)
        sql = QStringLiteral("SELECT RDB$INDEX_NAME FROM RDB$INDICES WHERE RDB$RELATION_NAME = ")
              + QuotedStr(gStringManager->Upper(table));
    else if (TypeServeur == kMySQL)
        sql = QStringLiteral("SELECT INDEX_NAME FROM information_schema.STATISTICS "
                             "WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = ")
              + QuotedStr(ListedTableName(table));
    else
        return false;
    return ListsName(ReadMetadataNames(sql), index);
}

bool TCConnexion::ColumnExist(const QString& table, const QString& column)
{
    if (!ConnectedAfterLoss())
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
              + QuotedStr(ListedTableName(table)) + QStringLiteral(" AND COLUMN_NAME = ") + QuotedStr(column);
    else
        return false;
    return ListsName(ReadMetadataNames(sql), column);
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
    QVariant value;
    bool row = false;
    try {
        OpenIfLost();
        value = Session().GeneratorValue(name, step, row);
    } catch (...) {
        const QString message = CurrentErrorMessage();
        CheckWorkAfterFailure();
        ReopenIfLost();
        RaiseError(QStringLiteral("Erreur 0 lors de la demande de générateur : ") + name + kCrLf + message,
                   QStringLiteral("TCConnexion.GenerateurGet"));
    }
    const QString place = QStringLiteral("TCConnexion.GenerateurGet");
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

// The values of a row as result sets hold them.
void RowValues(const TDbRow& row, std::vector<QVariant>& values)
{
    const int count = row.Count();
    values.clear();
    values.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        values.push_back(row.Value(i));
}

// Reads a query whole into a result set; null when there is no row.
std::unique_ptr<TRecordSet> ReadAll(TDbSession& session, const QString& sql)
{
    QStringList names;
    std::vector<std::vector<QVariant>> rows;
    std::vector<QVariant> values;
    session.Read(sql, [&](const QStringList& n) { names = n; },
                 [&](const TDbRow& row) {
                     RowValues(row, values);
                     rows.push_back(std::move(values));
                 });
    if (rows.empty())
        return nullptr;
    return std::make_unique<TRecordSet>(names, std::move(rows));
}

} // namespace

bool TCConnexion::OpenRecordSet(const QString& sql, std::unique_ptr<TRecordSet>& out, int rowLimit)
{
    out.reset();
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
    try {
        ReadRetried([&] { out = ReadAll(Session(), text); }, nullptr);
        return out != nullptr;
    } catch (...) {
        out.reset();
        throw;
    }
}

int TCConnexion::StreamRecordSet(const QString& sql, const std::function<void(const QStringList& names)>& columns,
                                 const std::function<void(const TDbRow& row)>& row)
{
    return StreamRetried(
        [&](const std::function<void(const QStringList&)>& c, const std::function<void(const TDbRow&)>& r) {
            return Session().Read(sql, c, r);
        },
        columns, row);
}

int TCConnexion::StreamTableRecordSet(const QString& table, const QString& clause,
                                      const std::function<void(const QStringList& names)>& columns,
                                      const std::function<void(const TDbRow& row)>& row)
{
    return StreamRetried(
        [&](const std::function<void(const QStringList&)>& c, const std::function<void(const TDbRow&)>& r) {
            return Session().ReadTableRows(table, clause, c, r);
        },
        columns, row);
}

int TCConnexion::StreamRetried(const TSessionRead& read,
                               const std::function<void(const QStringList& names)>& columns,
                               const std::function<void(const TDbRow& row)>& row)
{
    // What the caller's own code raises from inside the read is not a failure of the server:
    // it is neither tried again nor reported here.
    bool callerFailed = false;
    int count = 0;
    ReadRetried(
        [&] {
            count = read(
                [&](const QStringList& names) {
                    try {
                        columns(names);
                    } catch (...) {
                        callerFailed = true;
                        throw;
                    }
                },
                [&](const TDbRow& r) {
                    try {
                        // A long read stops at its next row once the desktop has ended the
                        // program, as every read of the connection does.
                        CheckDesktopEnd();
                        row(r);
                    } catch (...) {
                        callerFailed = true;
                        throw;
                    }
                });
        },
        &callerFailed);
    return count;
}

void TCConnexion::ReadRetried(const std::function<void()>& read, const bool* callerFailed)
{
    const auto passOn = [callerFailed] { return callerFailed && *callerFailed; };
    WaitCursor cursor;
    try {
        QString first;
        try {
            // A connection found lost by an earlier statement is opened again first.
            OpenIfLost();
            read();
            return;
        } catch (...) {
            // What the caller raised goes back to it as it is; so does the end of the program,
            // which no retry would get past.
            if (passOn() || DesktopEndRequested())
                throw;
            // Reconnecting inside a work would end it without a word: the error goes back to
            // the code that opened the work.
            if (InWork()) {
                CheckWorkAfterFailure();
                throw;
            }
            cursor.Show();
            ProcessMessagesDuringWork();
            first = CurrentErrorMessage();
        }
        const auto pauseAndReconnect = [this] {
            QThread::msleep(500);
            Reopen();
        };
        pauseAndReconnect();
        QString second;
        try {
            read();
            return;
        } catch (...) {
            if (passOn())
                throw;
            second = CurrentErrorMessage();
        }
        pauseAndReconnect();
        throw EDatabaseError(first + kCrLf + second);
    } catch (...) {
        if (passOn() || DesktopEndRequested())
            throw;
        // A work that lost its connection is reported once, by the code that opened it.
        if (!(InWork() && d->workLost))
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
    std::vector<QVariant> values;
    return StreamRows(sql, columns, [&](const TDbRow& r) {
        RowValues(r, values);
        row(values);
    });
}

namespace {

// The rows of a long read, which stops at its next row once the desktop has ended the program.
auto UntilDesktopEnd(const std::function<void(const TDbRow& row)>& row)
{
    return [&row](const TDbRow& r) {
        CheckDesktopEnd();
        row(r);
    };
}

} // namespace

int TCConnexion::StreamRows(const QString& sql, const std::function<void(const QStringList& names)>& columns,
                            const std::function<void(const TDbRow& row)>& row)
{
    try {
        return Session().Read(sql, columns, UntilDesktopEnd(row));
    } catch (const EDatabaseError&) {
        CheckWorkAfterFailure();
        throw;
    }
}

int TCConnexion::StreamTable(const QString& table, const QString& orderColumn,
                             const std::function<void(const QStringList& names)>& columns,
                             const std::function<void(const TDbRow& row)>& row, const std::function<void()>& again)
{
    return Session().ReadTable(table, orderColumn, columns, UntilDesktopEnd(row), again);
}

int TCConnexion::Execute(const QString& sql, bool ownTransaction)
{
    OpenIfLost();
    if (d->beforeExecute)
        d->beforeExecute(sql);
    const int handle = ownTransaction ? BeginTransaction(QStringLiteral("TCConnexion.Execute")) : 0;
    try {
        int rows = 0;
        if (IsStructureStatement(sql)) {
            // Tables may come, go or be renamed: their names are read again when next asked.
            d->tableNamesRead = false;
            if (InWork())
                throw Exception(QStringLiteral("ERREUR INTERNE : modification de structure demandée "
                                               "pendant une transaction en cours.\r\n")
                                + sql);
            Session().ExecuteStructure(sql);
        } else {
            rows = Session().Execute(sql);
        }
        if (ownTransaction)
            Commit(handle);
        return rows;
    } catch (const EDatabaseError&) {
        if (ownTransaction)
            Rollback(handle);
        CheckWorkAfterFailure();
        ReopenIfLost();
        throw;
    } catch (...) {
        if (ownTransaction)
            Rollback(handle);
        throw;
    }
}

bool TCConnexion::RefusedAsExisting(const EDatabaseError& error, TExisting what) const
{
    return d->session && d->session->RefusedAsExisting(error, what);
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

void TCConnexion::StartWork() { BeginWork(false); }

void TCConnexion::StartSnapshot() { BeginWork(true); }

void TCConnexion::BeginWork(bool snapshot)
{
    if (d->workDepth == 0) {
        // After a work that lost its connection, the connection is opened again first.
        OpenIfLost();
        d->workLost = false;
        if (snapshot)
            Session().BeginSnapshot();
        else
            Session().Begin();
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
    if (d->workLost) {
        d->workDoomed = false;
        EndLostWork();
        throw EDatabaseError(d->workLostMessage);
    }
    if (d->workDoomed) {
        d->workDoomed = false;
        if (d->session)
            d->session->Rollback();
        throw EDatabaseError(
            QStringLiteral("La transaction a été annulée par une opération imbriquée ; rien n'a été enregistré."));
    }
    // A work that the desktop's end interrupted is undone, whatever reached its commit.
    if (DesktopEndRequested()) {
        if (d->session)
            d->session->Rollback();
        throw EProgramEnding();
    }
    if (d->beforeCommit)
        d->beforeCommit();
    try {
        Session().Commit();
    } catch (const EDatabaseError&) {
        // A commit refused because the connection is gone: the next statement opens it again.
        if (d->session && !(d->session->IsOpen() && d->session->Answers()))
            d->lost = true;
        throw;
    }
    if (d->afterCommit)
        d->afterCommit();
}

void TCConnexion::SetBeforeExecuteForTests(std::function<void(const QString& sql)> hook)
{
    d->beforeExecute = std::move(hook);
}

void TCConnexion::SetFaultsForTests(std::function<bool()> refuseOpen, std::function<void()> afterCommit,
                                    std::function<void()> beforeCommit)
{
    d->refuseOpen = std::move(refuseOpen);
    d->afterCommit = std::move(afterCommit);
    d->beforeCommit = std::move(beforeCommit);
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
    if (d->workLost) {
        EndLostWork();
        return;
    }
    if (d->session)
        d->session->Rollback();
}

void TCConnexion::EndLostWork()
{
    // The server has rolled the work back; the next statement opens the connection again.
    if (d->session)
        d->session->Rollback();
    d->lost = true;
}

bool TCConnexion::InWork() const { return d->workDepth > 0; }

// ---------------------------------------------------------------------------------------------
// The guard

namespace {

// Named locks are the server's, not a database's: the lock's name holds the database's (in small
// letters: a server that finds names whatever their case serves one database under both).
const QString kGuardMySql = QStringLiteral("CONCAT('ZuvoEchange ', MD5(LOWER(DATABASE())))");
// The database identifier's row: every database that these jobs run on carries one, and nothing
// writes it while they run.
const QString kGuardFirebird = QStringLiteral("SELECT 1 FROM OPT_PARAM_MEDECIN WHERE code_medecin = -1 AND "
                                              "UPPER(mnemonique) = 'SIGNATURE_BASE' WITH LOCK");

const QString& GuardOf(int clientKind) { return clientKind == kFirebird ? kGuardFirebird : kGuardMySql; }

int gGuardWait = TCConnexion::kGuardWait;

} // namespace

int TCConnexion::GuardWait() { return gGuardWait; }

void TCConnexion::SetGuardWaitForTests(int waitMs) { gGuardWait = waitMs < 0 ? kGuardWait : waitMs; }

QString TCConnexion::GuardBusyText()
{
    return QStringLiteral("un autre poste de travail importe ou sauvegarde en ce moment le paramétrage de cette base");
}

bool TCConnexion::TakeGuard(int waitMs)
{
    if (d->guardDepth > 0) {
        ++d->guardDepth;
        return true;
    }
    // A connection lost while the program sat idle is opened again first.
    ReopenIfLost();
    if (waitMs < 0)
        waitMs = GuardWait();
    const QString& what = GuardOf(d->clientKind);
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        if (Session().TryGuard(what)) {
            d->guardDepth = 1;
            d->guardLost = false;
            return true;
        }
        if (waited.elapsed() >= waitMs)
            return false;
        PaintPendingWork();
        QThread::msleep(100);
    }
}

void TCConnexion::ReleaseGuard()
{
    if (d->guardDepth == 0 || --d->guardDepth > 0)
        return;
    const bool lost = d->guardLost;
    d->guardLost = false;
    // A program that is ending sends nothing more: the server lets the guard go with the
    // connection.
    if (lost || !d->session || !d->session->IsOpen() || DesktopEndRequested())
        return;
    d->session->ReleaseGuard(GuardOf(d->clientKind));
}

bool TCConnexion::GuardTaken() const { return d->guardDepth > 0; }

bool TCConnexion::HoldsGuard()
{
    if (d->guardDepth == 0 || d->guardLost || !d->session || !d->session->IsOpen())
        return false;
    return d->session->HoldsGuard(GuardOf(d->clientKind));
}

int TCConnexion::ExecPrepared(const QString& sql, const std::vector<QVariant>& values)
{
    OpenIfLost();
    try {
        return Session().ExecPrepared(sql, values);
    } catch (const EDatabaseError&) {
        CheckWorkAfterFailure();
        ReopenIfLost();
        throw;
    }
}

void TCConnexion::ExecBulk(const QString& sql, const std::vector<std::vector<QVariant>>& rows)
{
    std::vector<const std::vector<QVariant>*> pointers;
    pointers.reserve(rows.size());
    for (const std::vector<QVariant>& row : rows)
        pointers.push_back(&row);
    ExecBulk(sql, pointers, nullptr);
}

void TCConnexion::ExecBulk(const QString& sql, const std::vector<const std::vector<QVariant>*>& rows,
                           const std::vector<std::size_t>* keep)
{
    if (!InWork())
        throw Exception(QStringLiteral("ERREUR INTERNE : lot de lignes hors transaction."));
    TBulkRows bulk;
    bulk.rows = rows;
    bulk.keep = keep;
    try {
        Session().ExecBulk(sql, bulk);
    } catch (const EDatabaseError&) {
        CheckWorkAfterFailure();
        throw;
    }
}

bool TCConnexion::ReturnsKeysOfManyRows() const
{
    return !d->returningRefused && d->session && d->session->IsOpen() && d->session->ReturnsKeysOfManyRows();
}

std::vector<qint64> TCConnexion::InsertReturningKeys(const QString& table, const QStringList& columns,
                                                     const QString& keyColumn,
                                                     const std::vector<const std::vector<QVariant>*>& rows,
                                                     const std::vector<std::size_t>* keep)
{
    if (!ReturnsKeysOfManyRows())
        throw Exception(QStringLiteral("ERREUR INTERNE : le serveur ne rend pas les clés de plusieurs lignes."));
    TBulkRows bulk;
    bulk.rows = rows;
    bulk.keep = keep;
    std::vector<qint64> keys;
    keys.reserve(rows.size());
    try {
        Session().InsertReturning(table, columns, keyColumn, bulk, keys);
    } catch (const EDatabaseError&) {
        CheckWorkAfterFailure();
        throw;
    }
    return keys;
}

void TCConnexion::RefuseReturningKeysForTests(bool refused) { d->returningRefused = refused; }

void TCConnexion::ReleaseStatements()
{
    if (d->session)
        d->session->ReleaseStatements();
}

int TCConnexion::InsertedKey()
{
    const qint64 key = Session().InsertedKey();
    if (key < std::numeric_limits<int>::min() || key > std::numeric_limits<int>::max())
        throw EConvertError(QStringLiteral("Débordement lors de la conversion d'une variante de type (Int64) en type (Integer)"));
    return static_cast<int>(key);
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
