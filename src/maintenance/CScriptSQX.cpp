/*
 * Interprets SQX scripts, a line-based language with its own statements (CREATE TABLE and INDEX,
 * INSERT, ADDFIELD, DROP, MODE, IMPORT, EXIGE, SPECIAL, MESSAGE), #DEFINE substitutions, #IF
 * blocks per server, comments from "*" on, and ";" lines that end statements. TCScriptSQX holds
 * the lines, the substitutions, the connection and the results. ExecuteScriptEx loads a file or
 * uses the lines already set, then one TScriptRun walks them once. Each handler reads its
 * statement's remaining lines up to ";" and runs the SQL it built in its own transaction. A
 * refused statement adds to Failures and the run goes on, while a handler returning false, or an
 * exception, ends the run with Succeeded false.
 */
#include "CScriptSQX.h"

#include "AppControl.h"
#include "CConnexion.h"
#include "Cp1252.h"
#include "CsvImport.h"
#include "Errors.h"
#include "Prompt.h"
#include "Regional.h"
#include "StrMan.h"
#include "Trace.h"
#include "WinTools.h"

#include <QCursor>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <optional>

namespace {

const QString kCrLf = QStringLiteral("\r\n");
const QString kApp = QStringLiteral("*APP*");
const QString kPlaceRun = QStringLiteral("TCScriptSQX.ExecuteScriptEx");
// Values of TCConnexion::TypeServeur that CreateTable compares against.
constexpr int kFirebird = 1;
constexpr int kMySQL = 3;

// A short accessor for the global string manager, which must exist before any script runs.
TStringManager& S() { return *gStringManager; }

// The words of statement lines and of "#DEFINE".
const TCharSet& Blanks()
{
    // Only tab and space separate words, so a comma or a parenthesis stays part of the word it
    // touches.
    static const TCharSet set{'\t', ' '};
    return set;
}

// Whole-word matching of substitutions.
const TCharSet& SubstDelimiters()
{
    static const TCharSet set{'\t', '\n', '\r', ' ', ','};
    return set;
}

// The key column of an INSERT: the substitution delimiters and the closing parenthesis, so that
// the only column of "INSERT INTO t (k)" is k.
const TCharSet& KeyColumnDelimiters()
{
    // Built once, on first use, from SubstDelimiters plus ')'.
    static const TCharSet set = [] {
        TCharSet s = SubstDelimiters();
        s.Add(')');
        return s;
    }();
    return set;
}

// Words count from 1, and an empty word comes back when the line has fewer words.
QString Word(int n, const QString& line) { return S().ExtractWord(n, line, Blanks()); }
QString UpperWord(int n, const QString& line) { return S().Upper(Word(n, line)); }

// The line with its n-th word (as Word counts them) replaced by `word`: on a server that tells the
// case of table names apart, a table the script names in another case than the server stores it
// is named as stored; elsewhere the line stays as written.
QString WithWord(int n, const QString& line, const QString& word)
{
    const TCharSet& blanks = Blanks();
    qsizetype i = 0;
    const qsizetype size = line.size();
    for (int k = 1;; ++k) {
        while (i < size && blanks.Contains(line.at(i)))
            ++i;
        if (i >= size)
            return line;
        qsizetype end = i;
        while (end < size && !blanks.Contains(line.at(end)))
            ++end;
        if (k == n)
            return line.left(i) + word + line.mid(end);
        i = end;
    }
}

// The key value of an INSERT's values line: the first word after its first "(", a sign written
// against the digits kept with them.
QString KeyValueText(const QString& valuesLine)
{
    const QString text = S().Trim(S().CopyAfter(QStringLiteral("("), valuesLine));
    // The size test keeps a lone "-" or "+" from being read past its end. A sign followed by a
    // delimiter is left to FirstWord.
    if (text.size() > 1 && (text.at(0) == QLatin1Char('-') || text.at(0) == QLatin1Char('+'))
        && !WordDelimiters().Contains(text.at(1)))
        return text.at(0) + S().FirstWord(text.mid(1), WordDelimiters());
    return S().FirstWord(text, WordDelimiters());
}

} // namespace

// Each CR LF, lone CR or lone LF ends a line, and a CR LF pair counts once. "a\r\n\r\nb" gives
// "a", "", "b". A final break adds no empty line, and an empty text gives an empty list.
QStringList TextToLines(const QString& text)
{
    QStringList lines;
    const qsizetype n = text.size();
    qsizetype start = 0;
    qsizetype i = 0;
    while (i < n) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            lines.append(text.mid(start, i - start));
            if (c == QLatin1Char('\r') && i + 1 < n && text.at(i + 1) == QLatin1Char('\n'))
                ++i;
            start = i + 1;
        }
        ++i;
    }
    if (start < n)
        lines.append(text.mid(start));
    return lines;
}

// ---------------------------------------------------------------------------------------------
// One run of a script: its position, line counter and date mode, and its statements.

class TScriptRun {
public:
    // The run works on the owner's Script, Connexion and counters through the reference `o`. The
    // memo may be null, and then nothing is traced.
    TScriptRun(TCScriptSQX& owner, TTrace* memo) : o(owner), m_memo(memo) {}

    // Runs the statements to the end of the script; false when a statement ended the run.
    bool Run();

private:
    enum class EofReport { Box, Plain, PlainAndTrace };

    // m_position is the index of the last line read, starting at -1. An empty script has no lines
    // from the start.
    bool MoreLines() const { return m_position < o.Script.size() - 1; }
    bool InputLine(QString& line);
    QString NextStatementLine();
    void SkipIfBlock(const QString& condition);
    bool SkipToTerminator(EofReport report);
    bool CollectToTerminator(QString& sql, const QString& lead = QStringLiteral(" "),
                             QString* firstLine = nullptr);
    bool EndOfScript(EofReport report);
    void Trace(const QString& text) { TCScriptSQX::Log(m_memo, text); }
    // Runs one statement; the rows it affected, or -1 with the server's message in `error`.
    int RunSql(const QString& sql, QString& error);
    // After RunSql's -1: whether the server refused the statement because what it creates (`what`)
    // is there, and `foundNow` finds it indeed. Another workstation applying a patch at the same
    // moment made it between the statement's check and the statement itself: the statement is
    // then passed over as when the object was there at the check.
    template <class F>
    bool MadeMeanwhile(TExisting what, F foundNow)
    {
        return m_refusal && o.Connexion->RefusedAsExisting(*m_refusal, what) && foundNow();
    }

    bool Statement(const QString& keyword, const QString& line);
    bool Create(const QString& line);
    bool CreateTable(const QString& line);
    bool CreateIndex(const QString& line, bool plain);
    bool Insert(const QString& line);
    bool AddField(const QString& line);
    bool Drop(const QString& line);
    bool Mode(const QString& line);
    bool Import(const QString& line);
    bool Exige(const QString& line);
    bool Special(const QString& line);

    TCScriptSQX& o;
    TTrace* m_memo;
    qsizetype m_position = -1;
    // Raw lines read so far, blank, comment and skipped lines included. The messages use it as a
    // line number.
    int m_lineCount = 0;
    // Set by "MODE DATE AAAAMMJJ" and kept for the rest of the run, for every later IMPORT.
    bool m_dateAAAAMMJJ = false;
    // Kept only for a database error. MadeMeanwhile sees nothing after any other failure.
    std::optional<EDatabaseError> m_refusal; // the server's refusal of RunSql's last statement
};

bool TScriptRun::InputLine(QString& line)
{
    try {
        // The position advances before the check, so the guard below fires only when a caller
        // reads past the last line.
        ++m_position;
        if (m_position >= o.Script.size())
            throw Exception(QStringLiteral("Indice de liste hors limites (") + QString::number(m_position)
                            + QLatin1Char(')'));
        line = o.Script.at(m_position);
        return true;
    } catch (...) {
        o.Error(QStringLiteral("Erreur lors de la lecture de la ligne de script.\r\nDétails : ")
                    + CurrentErrorMessage(),
                QStringLiteral("TCScriptSQX.ExecuteScriptEx.InputLine"));
        // The reading ends there as at the end of the script.
        m_position = o.Script.size();
        line.clear();
        return false;
    }
}

// The next line to interpret, comments cut, blanks collapsed, blank lines and directives
// consumed; empty only at the end of the script.
QString TScriptRun::NextStatementLine()
{
    QString line;
    for (;;) {
        while (line.isEmpty() && MoreLines()) {
            if (!InputLine(line))
                return QString();
            ++m_lineCount;
        }
        // Everything from the first "*" on is dropped, so a line starting with "*" is a comment
        // and a statement cannot contain "*".
        line = S().CollapseBlanks(S().CopyBefore(QStringLiteral("*"), line));
        if (line.isEmpty()) {
            // An empty line with nothing after it means the end of the script.
            if (!MoreLines())
                return QString();
            continue;
        }
        if (!line.startsWith(QLatin1Char('#')))
            return line;
        // "#DEFINE K a b c": the key is the first word and the value is words 2 to 4 joined by one
        // blank. Words after the fourth are dropped. Directive lines are read without
        // substitutions.
        if (S().Upper(S().Left(line, 7)) == QLatin1String("#DEFINE")) {
            const QString rest = S().Trim(line.mid(7));
            QStringList value;
            for (int n = 2; n <= 4; ++n) {
                const QString w = S().ExtractWord(n, rest, Blanks());
                if (!w.isEmpty())
                    value.append(w);
            }
            o.AddSubstitution(S().ExtractWord(1, rest, Blanks()), value.join(QLatin1Char(' ')));
        } else if (S().Upper(S().Left(line, 3)) == QLatin1String("#IF")) {
            SkipIfBlock(S().CollapseBlanks(line.mid(3)));
        } else if (S().Upper(S().Left(line, 6)) != QLatin1String("#ENDIF")) {
            return line;
        }
        line.clear();
        if (!MoreLines())
            return QString();
    }
}

// Keeps the lines of an "#IF" block that holds for this server, else reads them raw up to the
// first line that is "#ENDIF" (a comment on that line keeps it from ending the block).
void TScriptRun::SkipIfBlock(const QString& condition)
{
    const TCCnxParam* param = o.Connexion->Param.get();
    // Kept when the condition names the server type, ignoring case, or is INNODB while the InnoDB
    // option is set.
    const bool keep = S().SameText(condition, param->GetTypeServeur())
                      || (S().Upper(condition) == QLatin1String("INNODB") && param->InnoDB);
    if (keep)
        return;
    QString raw;
    // Skipped lines are read raw and not interpreted, so a #DEFINE inside them does not take
    // effect, and the first "#ENDIF" ends the block: blocks do not nest.
    while (MoreLines()) {
        if (!InputLine(raw))
            return;
        ++m_lineCount;
        if (S().Upper(S().CollapseBlanks(raw)) == QLatin1String("#ENDIF"))
            return;
    }
}

bool TScriptRun::EndOfScript(EofReport report)
{
    // Always returns false, so a caller can return its result to end the run.
    const QString text = QStringLiteral("Fin de fichier inattendue ligne : ") + QString::number(m_lineCount);
    if (report == EofReport::Box) {
        o.Box(text);
    } else {
        o.Plain(text);
        if (report == EofReport::PlainAndTrace)
            Trace(text);
    }
    return false;
}

// Reads the statement's lines up to its ";" line, without substitutions; false (after the
// message) when the script ends first.
bool TScriptRun::SkipToTerminator(EofReport report)
{
    // Lines are read without substitutions. The terminator has to be a line that is ";" alone
    // after comments and blanks are removed.
    for (;;) {
        const QString line = NextStatementLine();
        if (line.isEmpty())
            return EndOfScript(report);
        if (line == QLatin1String(";"))
            return true;
    }
}

// Appends each of the statement's lines up to its ";" line to `sql`, after `lead` for the ";"
// line and a blank for the others; false (after the message) when the script ends first.
bool TScriptRun::CollectToTerminator(QString& sql, const QString& lead, QString* firstLine)
{
    // Substitutions are applied per line, but the terminator test uses the line as read, so a
    // #DEFINE cannot turn a line into ";". With the InnoDB lead, "CREATE TABLE T", "(a INT)", ";"
    // give "CREATE TABLE T (a INT) ENGINE = InnoDB ;".
    bool first = true;
    for (;;) {
        const QString read = NextStatementLine();
        if (read.isEmpty())
            return EndOfScript(EofReport::Box);
        const QString line = o.ApplySubstitutions(read, m_lineCount);
        if (first && firstLine)
            *firstLine = line;
        first = false;
        if (read == QLatin1String(";")) {
            sql += lead + line;
            return true;
        }
        sql += QLatin1Char(' ') + line;
    }
}

int TScriptRun::RunSql(const QString& sql, QString& error)
{
    TCConnexion& cnx = *o.Connexion;
    // Reset so that MadeMeanwhile judges only this statement's refusal.
    m_refusal.reset();
    // Each statement runs in its own transaction: a failure rolls back that statement alone, and
    // the ones before stay committed.
    const int handle = cnx.BeginTransaction(QStringLiteral("TCScriptSQX.ExecuteScriptEx"));
    try {
        const int rows = cnx.Execute(sql, false);
        cnx.Commit(handle);
        return rows;
    } catch (const EDatabaseError& e) {
        m_refusal = e;
        error = e.Message();
        cnx.Rollback(handle);
        return -1;
    } catch (...) {
        error = CurrentErrorMessage();
        cnx.Rollback(handle);
        return -1;
    }
}

bool TScriptRun::Run()
{
    while (MoreLines()) {
        // Once the desktop has ended the program the script stops before its next statement:
        // those run so far stay (each committed by itself), the rest is not run.
        if (DesktopEndRequested()) {
            Trace(QStringLiteral("Script interrompu ligne ") + QString::number(m_lineCount)
                  + QStringLiteral(" : le programme a été arrêté."));
            return false;
        }
        const QString read = NextStatementLine();
        // Sets the wait cursor again after a message box of the previous statement restored it.
        o.BusyCursor();
        if (read.isEmpty())
            break;
        // Substitution can throw when a line grows past kMaxSubstitutedLine. ExecuteScriptEx
        // catches that and ends the run.
        const QString line = o.ApplySubstitutions(read, m_lineCount);
        const QString keyword = S().Upper(S().FirstWord(line, WordDelimiters()));
        if (!Statement(keyword, line))
            return false;
    }
    return true;
}

bool TScriptRun::Statement(const QString& keyword, const QString& line)
{
    if (keyword == QLatin1String("MESSAGE")) {
        // The rest of the line is traced. This is a one-line statement: its ";" line comes back as
        // a statement of its own and is passed over.
        Trace(S().CollapseBlanks(S().CopyAfterText(keyword, line)));
        return true;
    }
    if (keyword == QLatin1String("CREATE"))
        return Create(line);
    if (keyword == QLatin1String("INSERT"))
        return Insert(line);
    if (keyword == QLatin1String("ADDFIELD"))
        return AddField(line);
    if (keyword == QLatin1String("DROP"))
        return Drop(line);
    if (keyword == QLatin1String("MODE"))
        return Mode(line);
    if (keyword == QLatin1String("IMPORT"))
        return Import(line);
    if (keyword == QLatin1String("EXIGE"))
        return Exige(line);
    if (keyword == QLatin1String("SPECIAL"))
        return Special(line);
    // Any other line, the ";" after a one-line statement included, is passed over.
    return true;
}

bool TScriptRun::Create(const QString& line)
{
    const QString kind = UpperWord(2, line);
    if (kind == QLatin1String("TABLE"))
        return CreateTable(line);
    if (kind == QLatin1String("INDEX"))
        return CreateIndex(line, true);
    if (kind == QLatin1String("ASCENDING") || kind == QLatin1String("DESCENDING"))
        return CreateIndex(line, false);
    // An unknown kind counts as a failure and its lines up to ";" are skipped. The run ends only
    // when the script ends first.
    ++o.Failures;
    Trace(QStringLiteral("Erreur de Synaxe ligne ") + QString::number(m_lineCount));
    o.Plain(QStringLiteral("Erreur de Synaxe ligne ") + QString::number(m_lineCount) + kCrLf + line);
    o.BusyCursor();
    return SkipToTerminator(EofReport::Plain);
}

bool TScriptRun::CreateTable(const QString& line)
{
    TCConnexion& cnx = *o.Connexion;
    // Word 3 uppercased, for example CLIENTS in "CREATE TABLE clients". The SQL itself keeps the
    // name as written.
    const QString table = UpperWord(3, line);
    if (cnx.TableExist(table)) {
        Trace(QStringLiteral("La table ") + table + QStringLiteral(" existe déjà."));
        // An existing table is passed over, not counted as a failure, so a script can be run
        // again.
        return SkipToTerminator(EofReport::Box);
    }
    // With the InnoDB option the table is made transactional on MySQL; Firebird has no such
    // clause.
    QString lead = QStringLiteral(" ");
    if (cnx.Param->InnoDB && cnx.TypeServeur == kMySQL)
        lead = QStringLiteral(" ENGINE = InnoDB ");
    QString sql = line;
    if (!CollectToTerminator(sql, lead))
        return false;
    QString error;
    const int result = RunSql(sql, error);
    if (result < 0 && MadeMeanwhile(TExisting::Table, [&] { return cnx.TableExist(table); })) {
        // Its generator is left alone too: the program that made the table makes it.
        Trace(QStringLiteral("La table ") + table + QStringLiteral(" existe déjà."));
        return true;
    }
    // A failed creation is counted, but the run goes on and the generator below is still
    // attempted.
    if (result < 0) {
        ++o.Failures;
        o.Box(QStringLiteral("Erreur lors de la création de la table ") + table + kCrLf + error);
    }
    Trace(QStringLiteral("Création de la table [") + table + QStringLiteral("] avec retour=")
          + QString::number(result));
    // On Firebird each created table gets a generator named "G" plus the table, for example
    // GCLIENTS, unless it exists already.
    const QString generator = QStringLiteral("G") + table;
    if (cnx.TypeServeur == kFirebird && !cnx.GenerateurExist(generator)) {
        if (RunSql(QStringLiteral("CREATE GENERATOR ") + generator, error) < 0
            && !MadeMeanwhile(TExisting::Generator, [&] { return cnx.GenerateurExist(generator); })) {
            ++o.Failures;
            Trace(QStringLiteral("Erreur lors de la création du Générateur ") + table);
            o.Box(QStringLiteral("Erreur lors de la création du Générateur ") + table + kCrLf + error);
        }
    }
    return true;
}

bool TScriptRun::CreateIndex(const QString& line, bool plain)
{
    // "CREATE INDEX IX ON T" uses words 3 and 5, and "CREATE ASCENDING INDEX IX ON T" uses words 4
    // and 6.
    const QString index = UpperWord(plain ? 3 : 4, line);
    const QString table = UpperWord(plain ? 5 : 6, line);
    // An index that exists is passed over with no trace.
    if (o.Connexion->IndexExist(table, index))
        return SkipToTerminator(EofReport::Box);
    // Only the table word is replaced by its stored name. The rest of the line stays as
    // substituted.
    QString sql = WithWord(plain ? 5 : 6, line, o.Connexion->StoredTableName(Word(plain ? 5 : 6, line)));
    if (!CollectToTerminator(sql))
        return false;
    Trace(QStringLiteral("Création de l'index ") + index + QStringLiteral(" sur table ") + table
          + QStringLiteral(" en cours ..."));
    QString error;
    const int result = RunSql(sql, error);
    if (result < 0 && MadeMeanwhile(TExisting::Index, [&] { return o.Connexion->IndexExist(table, index); })) {
        // As for an index there at the check, nothing is said: the line above goes.
        if (m_memo)
            m_memo->RemoveLast();
        return true;
    }
    if (result < 0) {
        ++o.Failures;
        Trace(QStringLiteral("Erreur lors de la création de l'index ") + index);
        o.Box(QStringLiteral("Erreur lors de la création de l'index ") + index + kCrLf + error);
    } else
        Trace(QStringLiteral("Création de l'index ") + index + QStringLiteral(" terminé."));
    return true;
}

bool TScriptRun::Insert(const QString& line)
{
    // Only "INSERT INTO" is handled. Any other INSERT returns without reading its lines, which
    // then come back as statements.
    if (UpperWord(2, line) != QLatin1String("INTO"))
        return true;
    const QString table = Word(3, line);
    const QString stored = o.Connexion->StoredTableName(table);
    // The key column is the first name inside the first parenthesis: "INSERT INTO T (code, nom)"
    // gives "code".
    const QString keyColumn =
        S().FirstWord(S().Trim(S().CopyAfter(QStringLiteral("("), line)), KeyColumnDelimiters());
    // The values have to be on the line after "INSERT INTO". At the end of the script this line is
    // empty, and the conversion check below throws.
    const QString valuesLine = NextStatementLine();
    const QString values = o.ApplySubstitutions(valuesLine, m_lineCount);
    const QString keyText = KeyValueText(values);
    // A key that is not an integer throws out of the run: ExecuteScriptEx reports it and the
    // script stops with Succeeded false.
    if (!IsInteger(keyText))
        throw EConvertError(QLatin1Char('\'') + keyText + QStringLiteral("' n'est pas une valeur entière correcte"));
    // The probe is reused by MadeMeanwhile to check the key again after a refusal.
    const auto found = [&] {
        std::unique_ptr<TRecordSet> probe;
        return o.Connexion->OpenRecordSetByKey(stored, keyColumn, keyText.toInt(), probe);
    };
    // A row with that key is passed over, and the rest of the statement is read and dropped.
    if (found()) {
        QString dropped;
        return CollectToTerminator(dropped);
    }
    QString sql = WithWord(3, line, stored) + QLatin1Char(' ') + values;
    if (!CollectToTerminator(sql))
        return false;
    QString error;
    const int result = RunSql(sql, error);
    // A row of that key inserted meanwhile is passed over as one there at the probe: no trace.
    if (result < 0 && MadeMeanwhile(TExisting::Key, found))
        return true;
    if (result < 0) {
        ++o.Failures;
        o.Box(QStringLiteral("Erreur l'insertion dansla table ") + table + kCrLf + error);
    }
    // The trace shows -1 for a failed insert, along with the full SQL.
    Trace(QStringLiteral("Ret : ") + QString::number(result) + QStringLiteral(" pour : ") + sql);
    return true;
}

bool TScriptRun::AddField(const QString& line)
{
    // The table is word 3, as in CreateTable. Word 2 is not read.
    const QString table = UpperWord(3, line);
    if (!o.Connexion->TableExist(table)) {
        Trace(QStringLiteral("Impossible d'exécuter ALTER TABLE ") + table + QStringLiteral(" Table absente."));
        return SkipToTerminator(EofReport::Box);
    }
    QString sql = QStringLiteral("ALTER TABLE ") + o.Connexion->StoredTableName(table) + QStringLiteral(" ADD ");
    QString firstLine;
    // The lines after the ADDFIELD line form the column definition. "nom VARCHAR(50)" then ";"
    // give "ALTER TABLE T ADD  nom VARCHAR(50) ;".
    if (!CollectToTerminator(sql, QStringLiteral(" "), &firstLine))
        return false;
    const QString column = Word(1, firstLine);
    // The check comes after the lines are collected, so an existing column still has its lines
    // consumed.
    if (o.Connexion->ColumnExist(table, column)) {
        Trace(QStringLiteral("Le champ ") + column + QStringLiteral(" existe déjà dans la table ") + table);
        return true;
    }
    QString error;
    const int result = RunSql(sql, error);
    if (result < 0 && MadeMeanwhile(TExisting::Column, [&] { return o.Connexion->ColumnExist(table, column); })) {
        Trace(QStringLiteral("Le champ ") + column + QStringLiteral(" existe déjà dans la table ") + table);
        return true;
    }
    if (result < 0) {
        ++o.Failures;
        o.Plain(QStringLiteral("Erreur lors de la création du champ ") + column + QStringLiteral(" dans la table ")
                + table + kCrLf + error);
    }
    Trace(QStringLiteral("Création du champ ") + column + QStringLiteral(" dans ") + table
          + QStringLiteral(" avec retour=") + QString::number(result));
    return true;
}

bool TScriptRun::Drop(const QString& line)
{
    TCConnexion& cnx = *o.Connexion;
    // Unlike CREATE, a DROP of anything but a table ends the run.
    if (UpperWord(2, line) != QLatin1String("TABLE")) {
        const QString text =
            QStringLiteral("Erreur de Syntaxe ligne (sur instruction DROP) : ") + QString::number(m_lineCount);
        o.Plain(text);
        Trace(text);
        return false;
    }
    const QString table = UpperWord(3, line);
    // The ";" is read before the drop, so the table is dropped only after its whole statement is
    // in.
    if (!SkipToTerminator(EofReport::PlainAndTrace))
        return false;
    Trace(QStringLiteral("Début suppression de la table : ") + table);
    if (cnx.TableExist(table)) {
        QString error;
        if (RunSql(QStringLiteral("DROP TABLE ") + cnx.StoredTableName(table), error) < 0) {
            ++o.Failures;
            o.Plain(QStringLiteral("Erreur lors de la tentative de suppression de la table") + table + kCrLf + error);
        }
    } else {
        Trace(QStringLiteral("La table ") + table + QStringLiteral(" n'existe déjà plus."));
    }
    // The table is checked again after the drop. One still there ends the run, even when the drop
    // was not refused.
    if (cnx.TableExist(table)) {
        Trace(QStringLiteral("La Table ") + table + QStringLiteral(" continue d'exister après un DROP."));
        o.Plain(QStringLiteral("Erreur inattendue. Consulter le Journal"));
        return false;
    }
    Trace(QStringLiteral("Table ") + table + QStringLiteral(" supprimée."));
    return true;
}

bool TScriptRun::Mode(const QString& line)
{
    const QString what = UpperWord(2, line);
    const QString value = UpperWord(3, line);
    // The words are read before the skip. Any other MODE is passed over and does not clear a date
    // mode set earlier.
    if (!SkipToTerminator(EofReport::Box))
        return false;
    if (what == QLatin1String("DATE") && value == QLatin1String("AAAAMMJJ"))
        m_dateAAAAMMJJ = true;
    return true;
}

bool TScriptRun::Import(const QString& line)
{
    const QString table = UpperWord(3, line);
    // The file name is uppercased along with the table.
    const QString fileName = UpperWord(4, line);
    if (!o.Connexion->TableExist(table)) {
        Trace(QStringLiteral("Impossible d'exécuter IMPORT INTO ") + table + QStringLiteral(" Table absente."));
        return SkipToTerminator(EofReport::Box);
    }
    if (!SkipToTerminator(EofReport::Box))
        return false;
    if (!o.ImporterCSV(m_memo, table, fileName, m_dateAAAAMMJJ)) {
        // The import's own messages were boxes: the trace, which the journal keeps, says it too.
        ++o.Failures;
        Trace(QStringLiteral("Import ") + fileName + QStringLiteral(" incomplet : des lignes n'ont pas été importées "
                                                                    "dans la table ")
              + table + QLatin1Char('.'));
    }
    return true;
}

bool TScriptRun::Exige(const QString& line)
{
    // Given a version such as "5.7". The ";" after the line comes back as a statement and is
    // passed over.
    if (o.VerifierVersion(UpperWord(2, line)))
        return true;
    o.Box(QStringLiteral("Votre version de VodOrezave est trop ancienne pour utiliser ce patch.\r\n"
                         "Aucun traitement n'a été appliqué.\r\n"
                         "(ignorer le message suivant vous enjoingnant de reprendre une sauvegarde)"));
    // A version too old ends the run, so nothing after EXIGE runs.
    return false;
}

bool TScriptRun::Special(const QString& line)
{
    const QString name = UpperWord(2, line);
    if (o.TraitementSpecial(name, m_memo))
        return true;
    o.Box(QStringLiteral("ATTENTION : le traitement spécial ") + name + kCrLf
          + QStringLiteral("n'a pas été à son terme."));
    return false;
}

// ---------------------------------------------------------------------------------------------
// TCScriptSQX

TCScriptSQX::TCScriptSQX(TCConnexion* connexion) : Connexion(connexion) {}

// Restores the cursor even when a run left it busy.
TCScriptSQX::~TCScriptSQX() { NormalCursor(); }

void TCScriptSQX::BusyCursor()
{
    // Acts only under a GUI application and only once: m_busy pairs each override with one
    // restore, so calls do not stack.
    if (m_busy || !qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return;
    QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    m_busy = true;
}

void TCScriptSQX::NormalCursor()
{
    if (!m_busy)
        return;
    QGuiApplication::restoreOverrideCursor();
    m_busy = false;
}

int TCScriptSQX::Box(const QString& text)
{
    // The cursor is restored before the dialog. Run sets the wait cursor again before the next
    // statement.
    NormalCursor();
    return AppMessageBox(nullptr, text, kApp, MB_APP_OK);
}

void TCScriptSQX::Plain(const QString& text)
{
    NormalCursor();
    ShowPlainMessage(text);
}

void TCScriptSQX::Error(const QString& text, const QString& place)
{
    NormalCursor();
    ShowError(nullptr, text, place, false);
}

void TCScriptSQX::SetScript(const QString& text) { Script = TextToLines(text); }

void TCScriptSQX::AddSubstitution(const QString& key, const QString& value)
{
    auto item = std::make_unique<TCSubstItem>();
    item->Key = key;
    // An empty value is stored as a single blank.
    item->Value = value.isEmpty() ? QStringLiteral(" ") : value;
    Substitutions.push_back(std::move(item));
}

QString TCScriptSQX::ApplySubstitutions(const QString& text, int lineNumber) const
{
    QString result = text;
    // Substitutions are applied in the order they were defined. For a key defined twice, the first
    // definition replaces it, and the second finds it only where the first value contains the key.
    for (const auto& item : Substitutions) {
        bool tooLong = false;
        result = S().Replace(item->Key, item->Value, result, true, true, SubstDelimiters(), kMaxSubstitutedLine,
                             &tooLong);
        if (tooLong)
            throw Exception(QStringLiteral("La ligne ") + QString::number(lineNumber)
                            + QStringLiteral(" du script dépasse 1 Mo une fois les substitutions (#DEFINE) "
                                             "appliquées : elle n'est pas exécutée."));
    }
    return result;
}

void TCScriptSQX::Log(TTrace* memo, const QString& text)
{
    if (!memo)
        return;
    memo->Append(FormatDateTime(QStringLiteral("hh:nn"), Now()) + QStringLiteral(" - ") + text);
}

void TCScriptSQX::ExecuteScriptEx(const QString& fileName, TTrace* memo)
{
    // Reset on each call. Failures then counts this run's failed statements and failed imports.
    Succeeded = false;
    Failures = 0;
    BusyCursor();
    try {
        if (!Connexion || !Connexion->IsConnected()) {
            Box(QStringLiteral("La connexion avec le serveur n'est pas active !"
                               "L'exécution du script est impossible !"));
        } else {
            const QFileInfo file(fileName);
            // The file is read only when the name is not blank, names an existing entry and is not
            // a directory. Otherwise the lines set by SetScript are kept.
            if (!S().Trim(fileName).isEmpty() && file.exists() && !file.isDir()) {
                // Cleared before the read, so a file that cannot be opened also leads to the
                // "aucun script" message.
                Script.clear();
                QFile f(fileName);
                if (f.open(QIODevice::ReadOnly)) {
                    // The file's bytes are decoded as Windows-1252.
                    SetScript(Cp1252Decode(f.readAll()));
                } else {
                    Error(QStringLiteral("Impossible de charger le fichier Script indiqué.\r\n<") + fileName
                              + QStringLiteral(">\r\nDétails : ") + f.errorString(),
                          kPlaceRun);
                }
            }
            if (Script.isEmpty()) {
                Box(QStringLiteral("Il n'y a aucun script a exécuter !L'exécution est impossible !"));
            } else {
                // Substitutions start empty on each run, so the #DEFINEs of one script do not
                // carry into the next.
                Substitutions.clear();
                TScriptRun run(*this, memo);
                if (run.Run()) {
                    Succeeded = true;
                    Log(memo, QStringLiteral("Script SQL/SQX terminé"));
                }
            }
        }
    } catch (...) {
        Succeeded = false;
        Error(QStringLiteral("Erreur pendant l'exécution du script SQL/SQX !\r\nMessage : ") + CurrentErrorMessage(),
              kPlaceRun);
    }
    NormalCursor();
    // The lines are dropped on every path, so a second call with no file name finds no script.
    Script.clear();
}

bool TCScriptSQX::ImporterCSV(TTrace* memo, const QString& table, const QString& fileName, bool dateAAAAMMJJ)
{
    // The import's progress is logged into the same memo, with the same time stamp as the script's
    // lines.
    return ImporterCSVFichier(memo, table, fileName, dateAAAAMMJJ, [memo](const QString& text) { Log(memo, text); });
}

// ---------------------------------------------------------------------------------------------
// EXIGE

bool TCScriptSQX::VerifierVersion(const QString& text)
{
    try {
        // "5.7" gives major 5 and minor 7. Both must be integers, or the check fails and the run
        // ends.
        const QString requiredMajor = S().CopyBefore(QStringLiteral("."), text);
        const QString requiredMinor = S().CopyAfter(QStringLiteral("."), text);
        if (!IsInteger(requiredMajor) || !IsInteger(requiredMinor))
            return false;
        const QString version = GetFileVersionString();
        const QStringList parts = version.split(QLatin1Char('.'));
        const QString major = parts.value(0);
        const QString minor = parts.value(1);
        if (!IsInteger(major) || !IsInteger(minor))
            return false;
        const int rMajor = requiredMajor.toInt();
        const int rMinor = requiredMinor.toInt();
        const int pMajor = major.toInt();
        const int pMinor = minor.toInt();
        // The numbers are compared as integers: "5.10" requires a program at 5.10 or above, so 5.9
        // fails, and 4.9 passes on 5.0.
        return rMajor < pMajor || (rMajor == pMajor && rMinor <= pMinor);
    } catch (...) {
        Error(QStringLiteral("Erreur pendant le test de compatibilité entre le script et la version de VodOrezave"
                             "\r\nmessage : ")
                  + CurrentErrorMessage(),
              QStringLiteral("CScriptSQX.VerifierVersion"));
        return false;
    }
}

// ---------------------------------------------------------------------------------------------
// Named upgrade treatments (SPECIAL)

bool TCScriptSQX::TraitementSpecial(const QString& name, TTrace* memo)
{
    // Names the last level test that passed, for the error message.
    QString stage;
    try {
        Log(memo, QStringLiteral("Analyse en vue de la procédure ") + name + QStringLiteral(" ..."));
        // The database's level, from what its upgrades left: the last test that holds wins.
        int level = 0;
        // The tests run in this order and the last one that holds sets the level. A database with
        // OPT_PARAM_CDOS and PAR_INCIDENCE, but without macro_representation, is at 56001.
        if (Connexion->TableExist(QStringLiteral("OPT_PARAM_CDOS"))) {
            level = 51017;
            stage = QStringLiteral("ok test 51.017 ou supérieur.");
        }
        if (Connexion->TableExist(QStringLiteral("REF_ALLERGIE"))) {
            level = 53001;
            stage = QStringLiteral("ok test 5.3.001 ou supérieur.");
        }
        if (Connexion->TableExist(QStringLiteral("PAR_INCIDENCE"))) {
            level = 56001;
            stage = QStringLiteral("ok test 5.6.001 ou supérieur.");
        }
        if (Connexion->ColumnExist(QStringLiteral("FTD_SOUS_EVENEMENT"), QStringLiteral("macro_representation"))) {
            level = 57001;
            stage = QStringLiteral("ok test 5.7.001 ou supérieur.");
        }
        const QString notNeeded = QStringLiteral("La procédure ") + name + QStringLiteral(" n'est pas nécessaire");
        const auto outcome = [&](bool ok) {
            Log(memo, QStringLiteral("La procédure ") + name
                          + (ok ? QStringLiteral(" a été appliqué avec succès.") : QStringLiteral(" a échouée.")));
            return ok;
        };
        const QString upper = S().Upper(name);
        if (upper == QLatin1String("EL_MCOMP")) {
            // EL_MCOMP applies only to a database at level 56000 to 56999. Any other level is
            // logged as not needed, and the run goes on.
            if (level < 56000 || level > 56999) {
                Log(memo, notNeeded);
                return true;
            }
            return outcome(TraitementEL_COMP());
        }
        if (upper == QLatin1String("GLBPAT_61") || upper == QLatin1String("MAJDB_70")) {
            const bool glbpat = upper == QLatin1String("GLBPAT_61");
            const QString column = glbpat ? QStringLiteral("adresse_conjoint") : QStringLiteral("sv_nom");
            // The first column each treatment adds is the test: when it exists, the treatment is
            // logged as not needed.
            if (Connexion->ColumnExist(QStringLiteral("GLB_PATIENT"), column)) {
                Log(memo, notNeeded);
                return true;
            }
            Log(memo, QStringLiteral("Lancement de procédure ") + name
                          + QStringLiteral(" (peut durer plusieurs minutes)."));
            return outcome(glbpat ? TraitementGLBPAT_61() : TraitementMAJDB_70());
        }
        // An unknown name ends the run.
        Box(QStringLiteral("Le traitement spécial ") + name + kCrLf
            + QStringLiteral("n'est pas reconnu par cette version de VodOrezave."));
        return false;
    } catch (...) {
        Error(QStringLiteral("Erreur lors de l'application d'un traitement spécial\r\ntraitement : ") + name + kCrLf
                  + QStringLiteral("etape : ") + stage + kCrLf + QStringLiteral("err : ") + CurrentErrorMessage(),
              QStringLiteral("TCScriptSQX.TraitementSpecial"));
        return false;
    }
}

bool TCScriptSQX::TraitementEL_COMP()
{
    const QString place = QStringLiteral("TCScriptSQX.TraitementEL_COMP");
    // All the updates share one transaction, so a failure rolls back every row moved so far.
    const int handle = Connexion->BeginTransaction(place);
    try {
        std::unique_ptr<TRecordSet> rs;
        const QString sql =
            QStringLiteral("SELECT * from FTD_ELEMENT LEFT JOIN  FTD_FORMULAIRE ON FTD_ELEMENT.code_formulaire = "
                           "FTD_FORMULAIRE.code_formulaire WHERE (FTD_FORMULAIRE.type_page = 1) AND "
                           "(FTD_ELEMENT.type_element=0) AND (FTD_ELEMENT.macro_date_debut > '') AND ")
            + Connexion->IsNullExpr(QStringLiteral("FTD_ELEMENT.macro_comp1")) + QStringLiteral(" AND ")
            + Connexion->IsNullExpr(QStringLiteral("FTD_ELEMENT.macro_comp2"));
        // A query that opens nothing leaves the table as it was, and the empty transaction is
        // committed.
        if (Connexion->OpenRecordSet(sql, rs, 0)) {
            for (; !rs->Eof(); rs->Next())
                Connexion->Execute(QStringLiteral("UPDATE FTD_ELEMENT SET macro_comp1=macro_date_debut, "
                                                  "macro_date_debut='', macro_comp2=macro_date_fin, "
                                                  "macro_date_fin='' WHERE (code_element = ")
                                       + QString::number(rs->FieldByName(QStringLiteral("code_element")).AsInteger())
                                       + QLatin1Char(')'),
                                   false);
        }
        Connexion->Commit(handle);
        return true;
    } catch (...) {
        const QString message = CurrentErrorMessage();
        Connexion->Rollback(handle);
        Error(QStringLiteral("Erreur lors du traitement spécial EL_COMP.\r\nmessage : ") + message, place);
        return false;
    }
}

bool TCScriptSQX::TraitementGLBPAT_61()
{
    const QString place = QStringLiteral("TCScriptSQX.TraitementGLBPAT_61");
    // The server type is compared exactly with "firebird". Any other server gets TEXT and
    // DATETIME.
    const bool firebird = Connexion->Param->GetTypeServeur() == QLatin1String("firebird");
    const QString text = firebird ? QStringLiteral("BLOB SUB_TYPE TEXT") : QStringLiteral("TEXT");
    const QString date = firebird ? QStringLiteral("TIMESTAMP") : QStringLiteral("DATETIME");
    // A single ALTER statement adds nine columns to GLB_PATIENT.
    const QString sql =
        QStringLiteral("ALTER TABLE GLB_PATIENT ADD adresse_conjoint VARCHAR(120), ADD cp_conjoint VARCHAR(10), "
                       "ADD ville_conjoint VARCHAR(50), ADD sv_tp INTEGER, ADD sv_empreinte ")
        + text + QStringLiteral(", ") + QStringLiteral("ADD sv_noamc VARCHAR(50), ")
        + QStringLiteral("ADD sv_adherent VARCHAR(50), ") + QStringLiteral("ADD sv_amc_dtdebut ") + date
        + QStringLiteral(", ") + QStringLiteral("ADD sv_amc_dtfin ") + date;
    const int handle = Connexion->BeginTransaction(place);
    try {
        Connexion->Execute(sql, false);
        Connexion->Commit(handle);
        return true;
    } catch (...) {
        const QString message = CurrentErrorMessage();
        Connexion->Rollback(handle);
        Error(QStringLiteral("Erreur lors du traitement spécial GLBPAT_61.\r\nmessage : ") + message, place);
        return false;
    }
}

bool TCScriptSQX::TraitementMAJDB_70()
{
    QStringList statements{
        QStringLiteral("ALTER TABLE GLB_PATIENT ADD date_naissance_lunaire  VARCHAR(20), ADD sv_rang integer, "
                       "ADD dernier_medecin integer, ADD sv_nom VARCHAR(50) , ADD sv_prenom VARCHAR(50), "
                       "ADD sv_qualite integer "),
        QStringLiteral("INSERT INTO RCT_TYPE_RECETTE (CODE_TYPE_RECETTE, LIBELLE, INACTIF, ORDRE, SOLDE_RECETTE) "
                       "VALUES (999999, 'FSE', 0, 999999, 0) "),
    };
    const QString server = Connexion->Param->GetTypeServeur();
    // One UPDATE per table copies RCT_CLE_ACTE.LIBELLE into CLE_ACTE, in each server's syntax. A
    // server that is neither firebird nor mysql gets only the ALTER and the INSERT.
    for (const QString& table : {QStringLiteral("RCT_LIGNE_RECETTE"), QStringLiteral("RCT_LIGNE_TYPE")}) {
        const QString match = table + QStringLiteral(".CODE_CLE_ACTE = RCT_CLE_ACTE.CODE_CLE_ACTE");
        if (server == QLatin1String("firebird"))
            // Only the rows that have a label to copy: the others keep theirs.
            statements.append(QStringLiteral("UPDATE ") + table + QStringLiteral(" SET ") + table
                              + QStringLiteral(".CLE_ACTE = (select  RCT_CLE_ACTE.LIBELLE FROM RCT_CLE_ACTE WHERE ")
                              + match + QStringLiteral(") WHERE EXISTS (SELECT 1 FROM RCT_CLE_ACTE WHERE ") + match
                              + QLatin1Char(')'));
        else if (server == QLatin1String("mysql"))
            statements.append(QStringLiteral("UPDATE ") + table + QStringLiteral(" ,RCT_CLE_ACTE SET ") + table
                              + QStringLiteral(".CLE_ACTE = RCT_CLE_ACTE.LIBELLE WHERE ") + match
                              + QLatin1Char(' '));
    }
    // All the statements run in one transaction and the first failure rolls it back.
    const int handle = Connexion->BeginTransaction(QStringLiteral("TCScriptSQX.TraitementMAJDB_70"));
    try {
        for (const QString& sql : statements)
            Connexion->Execute(sql, false);
        Connexion->Commit(handle);
        return true;
    } catch (...) {
        const QString message = CurrentErrorMessage();
        Connexion->Rollback(handle);
        Error(QStringLiteral("Erreur lors du traitement spécial GLBPAT_70.\r\nmessage : ") + message,
              QStringLiteral("TCScriptSQX.TraitementGLBPAT_70"));
        return false;
    }
}
