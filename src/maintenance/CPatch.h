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

// Inserts the rows of one TABLE element. A table whose definition is inconsistent is traced and
// skipped; any other failure is traced and reported (error window and advice to restore the
// backup), and the rows already inserted stay. False when the table was not wholly imported.
bool ImporterTablePatch(const TXmlNode& table, const TPatchContext& context);

// Applies a loaded patch: runs its script when it has one; when the script ran to its end,
// inserts the rows of every TABLE element, traces the end and writes the journal entry, then
// tells the user. `descriptionText` is the description field's text, part of the journal.
// False when the script did not run to its end (nothing else was done).
bool AppliquerPatch(const TXmlNode& root, const TPatchHeader& header,
                    const QString& descriptionText, const TPatchContext& context);

// The journal text of an applied patch: the description field's text, then the trace.
QString PatchJournalText(const QString& descriptionText, const QStringList& traceLines);
