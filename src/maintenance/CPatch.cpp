/*
 * Applies a patch XML document to the database. ReadPatchHeader collects the header values and the
 * table names. AppliquerPatch runs the SQX script through TCScriptSQX, then hands each TABLE
 * element to TPatchTableImport, which declares the columns from the f/t attributes and queues each
 * rec as an insert in a TRowBatch. Trace lines written while rows are queued are deferred into the
 * batch, so they appear after the rows they follow. A TPatchShortfall gathers what failed in the
 * script and the tables, and it sets the last trace line, the final message and the outcome; the
 * journal entry is written last.
 */
#include "CPatch.h"

#include "AppControl.h"
#include "AppNames.h"
#include "CConnexion.h"
#include "CJournal.h"
#include "CScriptSQX.h"
#include "CTables.h"
#include "CXmlTools.h"
#include "Errors.h"
#include "Prompt.h"
#include "Regional.h"
#include "RowBatch.h"
#include "SqlIdentifier.h"
#include "StrMan.h"
#include "Trace.h"
#include "WinTools.h"

#include <memory>

namespace {

// The line break used in the trace, the messages and the description text.
const QString kCrLf = QStringLiteral("\r\n");
// How the texts of `descriptif` and `sqx` write a line break.
const QString kFmvLineBreak = QStringLiteral("`n");
// IsValid requires exactly these two header values, compared as written, case included.
const QString kPatchType = QStringLiteral("RUREDIVO");
const QString kPatchFormat = QStringLiteral("1");
// The place that ShowError reports for a failed table import.
const QString kPlace = QStringLiteral("TfMaintPatch.bAppliquerClick");
// A TABLE element describes at most this many columns (f0 to f255).
constexpr int kMaxColumns = 256;

// True when CollapseBlanks leaves nothing. DescriptionText uses it to decide whether to mention a
// script.
bool IsBlankText(const QString& text)
{
    return gStringManager->CollapseBlanks(text).isEmpty();
}

// Type codes of the type words of a TABLE element; -1 for a word it does not use.
int TypeCodeOfWord(const QString& word)
{
    if (word == QLatin1String("int"))
        return tcInteger0;
    if (word == QLatin1String("str"))
        return tcText5;
    if (word == QLatin1String("txt"))
        return tcLongText6;
    if (word == QLatin1String("date"))
        return tcDate;
    if (word == QLatin1String("ts"))
        return tcDateTime;
    if (word == QLatin1String("double"))
        return tcFloat;
    // The comparisons are exact, so "INT" or "Str" also gives -1 and the table is skipped as
    // inconsistent.
    return -1;
}

// Imports one TABLE element. Run is called once per object. m_batch is set only while rows are
// being queued, and that is what sends Trace lines into the batch instead of straight to the
// trace. The context is held by reference, so it must outlive the importer.
class TPatchTableImport {
public:
    TPatchTableImport(const TXmlNode& table, const TPatchContext& context)
        : m_element(table), m_context(context)
    {
    }

    TPatchTableResult Run()
    {
        // The name is stored in the result before any check, so a table that CheckTableName
        // refuses is still named in the final messages.
        m_name = m_element.AttributeValue(QStringLiteral("nom"));
        m_result.Table = m_name;
        // The rows go to the server in batches (see TRowBatch); the table outlives the batch
        // that holds its rows.
        std::unique_ptr<TCTable> table;
        // The batch is built outside the try so that the catch can still flush the rows queued
        // before the error.
        TRowBatch batch(gConnexion);
        try {
            Trace(QStringLiteral("Début Importation de la table : ") + m_name);
            // The name and the columns go into SQL text: a file cannot smuggle SQL in.
            CheckTableName(m_name);
            table = std::make_unique<TCTable>(m_name);
            // An inconsistent definition returns before any row is queued: StoppedAt stays -1 and
            // no error window is shown.
            if (!ReadColumns(*table)) {
                m_result.Complete = false;
                return m_result;
            }
            Trace(QStringLiteral("Importation en cours .... "));
            // The batch is attached only after the columns are read, so the traces of ReadColumns
            // go to the trace at once.
            table->Batch = &batch;
            m_batch = &batch;
            ImportRows(*table);
            // Sends the remaining queued rows and runs their deferred traces. A failing row throws
            // into the catch below.
            batch.Flush();
            // Cleared before the last trace so that "Fin Importation" is appended directly, after
            // the lines the flush released.
            m_batch = nullptr;
            Trace(QStringLiteral("Fin Importation Table ") + m_name);
            return m_result;
        } catch (...) {
            m_result.Complete = false;
            // The first message is kept, and a failure of the flush below replaces it.
            QString message = CurrentErrorMessage();
            // The rows queued before the error are written first; one of them failing is the
            // error that came first.
            try {
                batch.Flush();
            } catch (...) {
                message = CurrentErrorMessage();
            }
            m_batch = nullptr;
            // m_row is the rec that was being queued, or the one the row handler set when a batch
            // replay failed.
            m_result.StoppedAt = m_row;
            Trace(QStringLiteral("Exception lors de l'importation des données de la table : ") + m_name);
            Trace(QStringLiteral("Les données peuvent n'avoir été que partiellement importé"));
            ShowError(m_context.Owner,
                      QStringLiteral("Erreur lors de l'importation des données de la table : ") + m_name
                          + kCrLf + QStringLiteral("Détails : ") + message,
                      kPlace, false);
            AppMessageBox(m_context.Owner,
                          QStringLiteral("Des données n'ayant été que partiellement importée\r\n"
                                         "nous vous conseillons de remonter votre sauvegarde après application\r\n"
                                         "de ce Patch et de contacter votre support."),
                          QStringLiteral("*APP*"), MB_APP_OK);
            return m_result;
        }
    }

private:
    // A trace line; while rows are queued, it takes its place after them.
    void Trace(const QString& text)
    {
        if (m_batch) {
            // The line is formatted now, so its time is that of the event and not of the flush
            // that writes it.
            m_batch->Defer([this, line = PatchTraceLine(text)] {
                if (m_context.Trace)
                    m_context.Trace->Append(line);
                ProcessMessages();
            });
            return;
        }
        if (m_context.Trace)
            m_context.Trace->Append(PatchTraceLine(text));
        ProcessMessages();
    }

    void ProcessMessages()
    {
        // Does nothing when the context supplies no routine.
        if (m_context.ProcessMessages)
            m_context.ProcessMessages();
    }

    // The columns f0/t0, f1/t1, ... up to the first missing name. False (traced) when the
    // definition is inconsistent: the table is skipped.
    bool ReadColumns(TCTable& table)
    {
        // Columns are read in order until the first missing f attribute. For example, f0, f1 and
        // f3 give two columns, and f3 is never read.
        for (int i = 0;; ++i) {
            const QString index = QString::number(i);
            const QString name = m_element.AttributeValue(QStringLiteral("f") + index);
            if (name.isEmpty())
                return true;
            // This test comes after the empty-name test, so exactly 256 columns (f0 to f255) pass
            // and an f256 throws. The throw lands in Run's catch, with the error window and
            // StoppedAt -1.
            if (i >= kMaxColumns)
                throw Exception(QStringLiteral("La table ") + m_name + QStringLiteral(" a plus de ")
                                + QString::number(kMaxColumns) + QStringLiteral(" colonnes."));
            const QString word = m_element.AttributeValue(QStringLiteral("t") + index);
            if (word.isEmpty()) {
                Trace(QStringLiteral("Définition de table ") + m_name + QStringLiteral(" incohérente."));
                Trace(QStringLiteral("La table ") + m_name + QStringLiteral(" n'est pas importée."));
                return false;
            }
            const int code = TypeCodeOfWord(word);
            if (code < 0) {
                Trace(QStringLiteral("Type n° ") + index + QStringLiteral(" inconnu "));
                Trace(QStringLiteral("La table ") + m_name + QStringLiteral(" n'est pas importée."));
                return false;
            }
            // The name is lowercased before CheckColumnName, so the check sees the column exactly
            // as it will be created.
            const QString column = name.toLower();
            CheckColumnName(m_name, column);
            table.AddField(column, code, NullValue());
        }
    }

    void ImportRows(TCTable& table)
    {
        // The recs are counted first so that RowCount is known even when the import stops, and the
        // progress can show r/count.
        int count = 0;
        for (const TXmlNode& rec : m_element.Children())
            if (rec.IsElement())
                ++count;
        m_result.RowCount = count;
        int r = 0;
        for (const TXmlNode& rec : m_element.Children()) {
            if (!rec.IsElement())
                continue;
            m_row = r;
            table.New();
            int p = 0;
            // Values are placed by position: the p-th element child of a rec goes to the p-th
            // column.
            for (const TXmlNode& value : rec.Children()) {
                if (!value.IsElement())
                    continue;
                SetField(table, r, p, value);
                ++p;
            }
            // A row that fails when its batch is replayed is where the table stopped.
            m_batch->SetRowHandler([this, r]() -> bool {
                m_row = r;
                throw;
            });
            table.Insert(false);
            // Every 10th rec lets the message loop run. Every 100th also queues a progress line
            // that replaces the last trace line once the rows before it are written, for example
            // "Importation en cours ... 200/350". The count starts at 0, so the first update is
            // "0/350".
            if (r % 10 == 0) {
                if (r % 100 == 0 && m_context.Trace)
                    m_batch->Defer([this, text = QStringLiteral("Importation en cours ... ") + QString::number(r)
                                                 + QLatin1Char('/') + QString::number(count)] {
                        m_context.Trace->ReplaceLast(text);
                    });
                ProcessMessages();
            }
            ++r;
        }
    }

    void SetField(TCTable& table, int r, int p, const TXmlNode& node)
    {
        TCChamp& field = table.FieldByIndex(p);
        // Both counts start at 0: "3/2" is the fourth rec, third column.
        const QString where = QString::number(r) + QLatin1Char('/') + QString::number(p);
        // Text columns take the node's text as ReadText returns it, with no collapsing of blanks.
        // An empty text is still assigned and does not leave the field Null.
        if (field.TypeChamp == tcText5 || field.TypeChamp == tcLongText6) {
            field.SetAsString(TCXmlTools::ReadText(node));
            return;
        }
        // For other types, a value that is only blanks leaves the field Null.
        const QString value = gStringManager->CollapseBlanks(node.Value());
        if (value.isEmpty())
            return; // the field stays Null
        switch (field.TypeChamp) {
        case tcInteger0: {
            int number = 0;
            if (TryStrToInt(value, number))
                field.SetAsInteger(number);
            else
                Invalid(QStringLiteral("Champ Entier invalide enregistrement n°") + where);
            break;
        }
        case tcDate:
        case tcDateTime: {
            QDateTime moment;
            // A value has to pass IsDate before it is parsed. One that fails is traced, its field
            // stays Null, and the row is still inserted.
            if (IsDate(value) && TryStrToDateTime(value, moment)) {
                // A date column keeps the day of a value written with a time of day.
                if (field.TypeChamp == tcDate)
                    field.Valeur = moment.date();
                else
                    field.Valeur = moment;
            } else {
                Invalid(QStringLiteral("Champ Date invalide enregistrement n°") + where);
            }
            break;
        }
        case tcFloat: {
            double number = 0;
            if (TryStrToFloat(value, number))
                field.SetAsFloat(number);
            else
                Invalid(QStringLiteral("Champ Double invalide enregistrement n°") + where);
            break;
        }
        // Text columns returned earlier, and the other codes that TypeCodeOfWord yields all have a
        // case above.
        default:
            break;
        }
    }

    // After the problem line, a new progress line is added, so the next ReplaceLast overwrites
    // that line and not the problem.
    void Invalid(const QString& text)
    {
        Trace(text);
        Trace(QStringLiteral("Importation en cours ..."));
    }

    TXmlNode m_element;
    // A reference: ImporterTablePatch's caller keeps the context alive for the whole import.
    const TPatchContext& m_context;
    QString m_name;
    TPatchTableResult m_result;
    int m_row = -1; // the rec being inserted
    TRowBatch* m_batch = nullptr;
};

// Runs the patch's script on the connection, tracing into the patch's trace; true when it ran
// to its end, with the number of its statements that failed on the way.
bool RunScript(const QString& script, const TPatchContext& context, int& failures)
{
    TCScriptSQX interpreter(gConnexion);
    interpreter.SetScript(script);
    // An empty file name makes ExecuteScriptEx run the lines set by SetScript instead of loading a
    // file.
    interpreter.ExecuteScriptEx(QString(), context.Trace);
    failures = interpreter.Failures;
    return interpreter.Succeeded;
}

} // namespace

bool TPatchHeader::IsValid() const
{
    return Type == kPatchType && Format == kPatchFormat;
}

QString TPatchHeader::DescriptionText() const
{
    // TextToLines splits at CR LF, at a lone CR and at a lone LF.
    QStringList lines = TextToLines(Descriptif);
    lines.append(QStringLiteral(" "));
    lines.append(QStringLiteral("Mode : ") + Mode);
    if (!IsBlankText(Script))
        lines.append(QStringLiteral("Script SQL présent "));
    // TableNames already has blanks around each name, so the names follow the colon with a double
    // blank.
    if (TableCount == 1)
        lines.append(QStringLiteral("Données pour la table : ") + TableNames);
    else if (TableCount > 1)
        lines.append(QStringLiteral("Données pour les tables : ") + TableNames);
    return lines.join(kCrLf);
}

QString FmvToLineBreaks(const QString& value)
{
    QString text = value;
    text.replace(kFmvLineBreak, kCrLf);
    return text;
}

QString LineBreaksToFmv(const QString& text)
{
    QString value = text;
    // CR LF is replaced first, so that a pair becomes a single `n. For example, "a\r\nb\rc" gives
    // "a`nb`nc".
    value.replace(kCrLf, kFmvLineBreak);
    value.replace(QLatin1Char('\r'), kFmvLineBreak);
    value.replace(QLatin1Char('\n'), kFmvLineBreak);
    return value;
}

TPatchHeader ReadPatchHeader(const TXmlNode& root)
{
    TPatchHeader header;
    for (const TXmlNode& child : root.Children()) {
        if (!child.IsElement())
            continue;
        const QString name = child.Name();
        if (name == QLatin1String("type"))
            header.Type = child.Value();
        else if (name == QLatin1String("mode"))
            header.Mode = child.Value();
        else if (name == QLatin1String("date"))
            header.Date = child.Value();
        else if (name == QLatin1String("format"))
            header.Format = child.Value();
        else if (name == QLatin1String("descriptif"))
            header.Descriptif = FmvToLineBreaks(child.Value());
        else if (name == QLatin1String("sqx"))
            header.Script = FmvToLineBreaks(child.Value());
        else if (name == QLatin1String("TABLE")) {
            // Each name is wrapped in blanks: T1 then T2 give " T1  T2 ".
            header.TableNames += QLatin1Char(' ') + child.AttributeValue(QStringLiteral("nom"))
                                 + QLatin1Char(' ');
            ++header.TableCount;
        }
    }
    // The trim happens after the walk, so a script of blanks alone becomes empty and
    // AppliquerPatch does not run it.
    header.Script = gStringManager->Trim(header.Script);
    return header;
}

QString PatchTraceLine(const QString& text)
{
    // "hh:nn" is the format pattern for hours and minutes.
    return FormatDateTime(QStringLiteral("hh:nn"), Now()) + QStringLiteral(" - ") + text;
}

TPatchTableResult ImporterTablePatch(const TXmlNode& table, const TPatchContext& context)
{
    return TPatchTableImport(table, context).Run();
}

QString PatchJournalText(const QString& descriptionText, const QStringList& traceLines)
{
    // The layout is the description, a blank line, "Log : ", "---", a blank line, then the trace
    // lines, all joined by CR LF.
    return descriptionText + kCrLf + kCrLf + QStringLiteral("Log : ") + kCrLf + QStringLiteral("---")
           + kCrLf + kCrLf + traceLines.join(kCrLf);
}

namespace {

// Where the application stopped, for the final messages.
QString StoppedText(const TPatchTableResult& stopped)
{
    // StoppedAt counts from 0 and the message counts from 1: StoppedAt 41 with RowCount 500 reads
    // "enregistrement n° 42 sur 500".
    if (stopped.StoppedAt >= 0)
        return QStringLiteral("la table ") + stopped.Table + QStringLiteral(" s'est arrêtée à l'enregistrement n° ")
               + QString::number(stopped.StoppedAt + 1) + QStringLiteral(" sur ")
               + QString::number(stopped.RowCount);
    return QStringLiteral("les données de la table ") + stopped.Table + QStringLiteral(" n'ont pas été importées");
}

const QString kRestoreAdvice =
    QStringLiteral("Il est conseillé de restaurer votre sauvegarde et de contacter votre support.");

} // namespace

TUpdExitStatus UpdExitStatus(TPatchOutcome outcome)
{
    switch (outcome) {
    case TPatchOutcome::Applied: return updApplied;
    case TPatchOutcome::TablesIncomplete: return updTablesIncomplete;
    case TPatchOutcome::ScriptStopped: return updScriptStopped;
    case TPatchOutcome::NotRecorded: return updNotRecorded;
    case TPatchOutcome::ScriptIncomplete: return updScriptIncomplete;
    case TPatchOutcome::IncompleteNotRecorded: return updIncompleteNotRecorded;
    case TPatchOutcome::Ended: return updEnded;
    }
    // Reached only for a value outside the enumerators listed.
    return updNotDone;
}

QString TPatchShortfall::Text() const
{
    QStringList parts;
    if (ScriptFailures == 1)
        parts << QStringLiteral("une instruction du script a échoué");
    else if (ScriptFailures > 1)
        parts << QString::number(ScriptFailures) + QStringLiteral(" instructions du script ont échoué");
    if (IncompleteTables > 0) {
        QString tables = StoppedText(FirstIncomplete);
        // The first one is named; the others are counted, so that a database refusing every row
        // is not reported as one table short.
        if (IncompleteTables == 2)
            tables += QStringLiteral(", et une autre table n'a pas été importée en entier");
        else if (IncompleteTables > 2)
            tables += QStringLiteral(", et ") + QString::number(IncompleteTables - 1)
                      + QStringLiteral(" autres tables n'ont pas été importées en entier");
        parts << tables;
    }
    // For example, 2 failed statements and 3 incomplete tables give "2 instructions du script ont
    // échoué ; la table T s'est arrêtée ..., et 2 autres tables n'ont pas été importées en
    // entier".
    return parts.join(QStringLiteral(" ; "));
}

QString PatchIncompleteMessage(const TPatchShortfall& shortfall)
{
    return QStringLiteral("L'application de la mise à niveau de la base est incomplète : ") + shortfall.Text()
           + QStringLiteral(".\r\nConsultez le journal du traitement.\r\n") + kRestoreAdvice;
}

QString PatchScriptIncompleteMessage(int failures)
{
    // Only the script part is filled, so Text names no table.
    TPatchShortfall shortfall;
    shortfall.ScriptFailures = failures;
    return PatchIncompleteMessage(shortfall);
}

QString PatchNotRecordedMessage(const TPatchShortfall& shortfall)
{
    // The journal is the last step: what went wrong before it is said too.
    const QString where =
        shortfall.IsEmpty()
            ? QStringLiteral("Le traitement s'est arrêté à l'écriture du journal, toutes les tables ayant été "
                             "importées.")
            : QStringLiteral("Avant cela, l'application était déjà incomplète : ") + shortfall.Text()
                  + QLatin1Char('.');
    return QStringLiteral("La mise à niveau de la base n'a pas pu être enregistrée dans le journal des actions "
                          "(WRK_JOURNAL) :\r\nelle ne doit pas être considérée comme terminée.\r\n")
           + where + kCrLf + kRestoreAdvice;
}

TPatchOutcome AppliquerPatch(const TXmlNode& root, const TPatchHeader& header,
                             const QString& descriptionText, const TPatchContext& context)
{
    // The journal keeps the trace of this application only, not that of an earlier one still
    // in the memo.
    const qsizetype firstTraceLine = context.Trace ? context.Trace->Lines().size() : 0;
    TPatchShortfall shortfall;
    // Traces the interruption and yields Ended. No message box is shown and no journal entry is
    // written.
    const auto ended = [&context] {
        if (context.Trace)
            context.Trace->Append(QStringLiteral("L'application du Patch a été interrompue : le programme a été "
                                                 "arrêté. Le patch n'est pas enregistré."));
        return TPatchOutcome::Ended;
    };
    // An empty script counts as having run, and ScriptFailures stays 0. RunScript is called only
    // for a non-empty script.
    const bool scriptRan = header.Script.isEmpty() || RunScript(header.Script, context, shortfall.ScriptFailures);
    // The statements that failed at the desktop's end are not the script's failures: the patch
    // stops there.
    if (DesktopEndRequested())
        return ended();
    // A script that did not reach its end stops the application before any table, and no journal
    // entry is written.
    if (!scriptRan) {
        AppMessageBox(context.Owner,
                      QStringLiteral("Le Script SQL/SQX de mise à jour ne s'est\r\n"
                                     "pas terminé normalement.\r\n"
                                     "L'application du patch a échouée.\r\n"
                                     "Il serait préférable de restaurer votre sauvegarde."),
                      QStringLiteral("*APP*"), MB_APP_OK);
        return TPatchOutcome::ScriptStopped;
    }
    for (const TXmlNode& child : root.Children()) {
        if (!child.IsElement() || child.Name() != QLatin1String("TABLE"))
            continue;
        const TPatchTableResult result = ImporterTablePatch(child, context);
        if (DesktopEndRequested())
            return ended();
        // The increment comes after the test, so only the first incomplete table is kept in
        // FirstIncomplete, and every incomplete table is counted.
        if (!result.Complete && shortfall.IncompleteTables++ == 0)
            shortfall.FirstIncomplete = result;
    }
    // The journal stores the trace: its last line says what the last message will say, and
    // "terminée" only when nothing failed.
    if (context.Trace)
        context.Trace->Append(shortfall.IsEmpty() ? QStringLiteral("L'application du Patch est terminée.")
                                                  : QStringLiteral("L'application du Patch est incomplète : ")
                                                        + shortfall.Text() + QLatin1Char('.'));

    TCJournalItem entry;
    // A key of 0 makes Sauver insert a new row.
    entry.code_journal = 0;
    entry.type_element = 1;
    entry.date_action = Now();
    // The type and the header date as written, for example "RUREDIVO dd/mm/yyyy hh:nn".
    entry.signature = header.Type + QLatin1Char(' ') + header.Date;
    entry.descriptif = header.Descriptif;
    // Only this application's lines go in, including the final "terminée" or "incomplète" line
    // appended above.
    entry.journal = PatchJournalText(descriptionText, context.Trace ? context.Trace->Lines().mid(firstTraceLine)
                                                                     : QStringList());
    // The last word must be true: a patch that is not recorded, or whose statements or rows did
    // not all go in, is not reported as done.
    TPatchOutcome outcome = TPatchOutcome::Applied;
    QString last = QStringLiteral("L'application de la mise à niveau de la base est terminée.");
    // A failed save has already shown its own error window. Here it only chooses the outcome and
    // the last message.
    if (!entry.Sauver(true)) {
        // A save that failed because the program is ending counts as Ended, with no further
        // message box.
        if (DesktopEndRequested())
            return ended();
        // Whether the journal failure comes with earlier shortfalls decides NotRecorded versus
        // IncompleteNotRecorded.
        outcome = shortfall.IsEmpty() ? TPatchOutcome::NotRecorded : TPatchOutcome::IncompleteNotRecorded;
        last = PatchNotRecordedMessage(shortfall);
        if (context.Trace)
            context.Trace->Append(QStringLiteral("La mise à niveau n'a pas pu être enregistrée dans le journal des "
                                                 "actions (WRK_JOURNAL)."));
    } else if (shortfall.IncompleteTables > 0) {
        outcome = TPatchOutcome::TablesIncomplete;
        last = PatchIncompleteMessage(shortfall);
    } else if (shortfall.ScriptFailures > 0) {
        outcome = TPatchOutcome::ScriptIncomplete;
        last = PatchIncompleteMessage(shortfall);
    }
    // Every path that gets this far ends with exactly one message box.
    AppMessageBox(context.Owner, last, QStringLiteral("*APP*"), MB_APP_OK);
    return outcome;
}
