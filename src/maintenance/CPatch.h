#pragma once
// Patch files (kind RUREDIVO, format "1"): the header that the patch window shows, the rows of
// their TABLE elements inserted into the database, and the application of a whole patch: its
// SQX script, then its rows, then the journal entry that records it.

#include <QString>
#include <QStringList>
#include <functional>

class QObject;
class TTrace;
class TXmlNode;

// The header values of a patch file.
struct TPatchHeader {
    QString Type;
    QString Format;
    QString Mode;
    QString Date;       // as written, "dd/mm/yyyy hh:nn"
    QString Descriptif; // line breaks restored
    QString Script;     // line breaks restored, blanks trimmed at both ends
    // Each table's name between blanks (" T1  T2 "), in document order, and their number.
    QString TableNames;
    int TableCount = 0;

    // The type and the format are exactly those of a patch file this program applies.
    bool IsValid() const;
    // The description field's text: the description, then a blank line, the mode, whether a
    // script is present and the tables that carry rows; lines ended by CR LF.
    QString DescriptionText() const;
};

// The text of a header value (descriptif, sqx): each backquote and n becomes CR LF.
QString FmvToLineBreaks(const QString& value);
// The header value of a text: each line break (CR LF, or a lone CR or LF) becomes a backquote
// and n.
QString LineBreaksToFmv(const QString& text);

// Reads the header by walking the root's children in document order; names are compared
// exactly and a later element replaces an earlier one of the same name.
TPatchHeader ReadPatchHeader(const TXmlNode& root);

// What the application of a patch talks to: its trace, the routine that lets the message loop
// run, and the window that owns its error messages.
struct TPatchContext {
    TTrace* Trace = nullptr;
    std::function<void()> ProcessMessages;
    QObject* Owner = nullptr;
};

// "hh:nn - " and the text, the current local time.
QString PatchTraceLine(const QString& text);

// Where the rows of one TABLE element ended.
struct TPatchTableResult {
    bool Complete = true;
    QString Table;
    // The rec (counted from 0) whose insertion failed; -1 when none did (a table skipped for its
    // inconsistent definition, or a failure before its rows).
    int StoppedAt = -1;
    int RowCount = 0; // the element's rows
};

// Inserts the rows of one TABLE element. A table whose definition is inconsistent is traced and
// skipped; any other failure is traced and reported (error window and advice to restore the
// backup), and the rows already inserted stay.
TPatchTableResult ImporterTablePatch(const TXmlNode& table, const TPatchContext& context);

// How the application of a patch ended, from the best to the worst for the database.
enum class TPatchOutcome {
    Applied,          // script, every row and the journal entry
    TablesIncomplete, // a table was not wholly imported; the journal entry was written
    ScriptIncomplete, // the script ran to its end past statements that failed; the journal entry was written
    ScriptStopped,    // the script did not run to its end: nothing else was done
    NotRecorded,      // the journal entry alone could not be written: the script and every row went in
    IncompleteNotRecorded, // statements or rows failed, and then the journal entry could not be written
    Ended, // the desktop ended the program before the journal entry: what went in before stays
};

// Applies a loaded patch: runs its script when it has one; when the script ran to its end,
// inserts the rows of every TABLE element, traces the end and writes the journal entry, then
// tells the user how it ended. Once the desktop has ended the program it stops at its next step
// (Ended), unless the journal entry is written already. `descriptionText` is the description
// field's text, part of the journal.
TPatchOutcome AppliquerPatch(const TXmlNode& root, const TPatchHeader& header,
                             const QString& descriptionText, const TPatchContext& context);

// The exit status of a run with "-upd", what an installer reads: 0 only for a patch applied whole
// and recorded in the journal.
enum TUpdExitStatus : int {
    updApplied = 0,          // script, every row and the journal entry
    updNotDone = 1,          // the program ended before the patch was applied, or an unexpected error
    updFileMissing = 2,      // no file, or no file of that name, after "-upd"
    updFileUnreadable = 3,   // the file cannot be read or is not a valid XML document
    updNotAPatch = 4,        // not a patch file of this program (its type or its format)
    updScriptStopped = 5,    // the script did not run to its end: nothing else was done
    updTablesIncomplete = 6, // a table's rows were not all imported; the journal entry was written
    updNotRecorded = 7,      // only the journal entry could not be written: the script and every row went in
    updScriptIncomplete = 8, // statements of the script failed and were passed over; the journal entry was written
    updIncompleteNotRecorded = 9, // statements or rows failed, and the journal entry could not be written
                                  // either (a database that refuses writes: read-only, full)
    updEnded = 10, // ended by the desktop or a signal before its end: the statements of its script run
                   // before (each commits by itself, a change of structure too) and the rows written
                   // before (each batch of rows commits by itself) stay, the batch under way is rolled
                   // back, nothing after is done, and the patch is not recorded in the journal
};
TUpdExitStatus UpdExitStatus(TPatchOutcome outcome);

// What of a patch did not go in once its script reached its end: the statements of the script
// that failed and the tables whose rows were not all imported.
struct TPatchShortfall {
    int ScriptFailures = 0;
    TPatchTableResult FirstIncomplete; // Complete when every table was wholly imported
    int IncompleteTables = 0;

    bool IsEmpty() const { return ScriptFailures == 0 && IncompleteTables == 0; }
    // "une instruction du script a échoué ; la table T s'est arrêtée à ...", without a final dot.
    QString Text() const;
};

// The final message of an application whose statements or rows did not all go in, and of one
// whose journal entry could not be written.
QString PatchIncompleteMessage(const TPatchShortfall& shortfall);
QString PatchNotRecordedMessage(const TPatchShortfall& shortfall);
// The final message of an application whose script reached its end past `failures` statements
// that failed (and whose rows all went in).
QString PatchScriptIncompleteMessage(int failures);

// The journal text of an applied patch: the description field's text, then the trace.
QString PatchJournalText(const QString& descriptionText, const QStringList& traceLines);
