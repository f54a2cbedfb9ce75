#pragma once
// The SQX maintenance script interpreter. A script is a list of lines: statements that create
// tables, indexes, generators and columns, drop tables, insert single rows, import CSV files,
// require a program version and run named upgrade treatments; with "*" comments, "#DEFINE" word
// substitutions and "#IF" blocks kept for one server kind or the InnoDB option. Each statement
// becomes SQL for the connected server; what already exists is skipped, and so is what another
// program makes between the check and the statement (the same patch applied from another
// workstation at the same moment), once the server's refusal says so. What the run does goes
// to a trace as "hh:nn - " lines; failures go through the prompt seam; `Succeeded` tells the
// caller whether the run reached the end of the script.
//
// Use: create on a connection, SetScript, ExecuteScriptEx, read Succeeded, destroy. A second
// run needs the script to be set again (a run empties it).

#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

class TCConnexion;
class TTrace;

// The lines of a text as a list of lines reads them: CR, LF and CR LF each end a line; a final
// line break adds no empty line.
QStringList TextToLines(const QString& text);

// One "#DEFINE": the word to replace and its replacement (" " when the definition has none).
class TCSubstItem {
public:
    QString Key;
    QString Value;
};

class TCScriptSQX {
public:
    explicit TCScriptSQX(TCConnexion* connexion);
    ~TCScriptSQX();
    TCScriptSQX(const TCScriptSQX&) = delete;
    TCScriptSQX& operator=(const TCScriptSQX&) = delete;

    // Replaces the script's lines; CR, LF and CR LF each end a line.
    void SetScript(const QString& text);
    // Runs the script. A file name that is not blank and names an existing file replaces the
    // script's lines by the file's (Windows-1252 text) first. Without a memo nothing is traced.
    void ExecuteScriptEx(const QString& fileName, TTrace* memo);

    // Appends a substitution; an empty value becomes " ".
    void AddSubstitution(const QString& key, const QString& value);
    // Every substitution in definition order, each on the previous one's result: whole words,
    // without regard to case, words ending at tab, LF, CR, blank or comma. A result longer than
    // kMaxSubstitutedLine is refused: an Exception names `lineNumber`, the script's line.
    QString ApplySubstitutions(const QString& text, int lineNumber = 0) const;
    // No real script line comes near it; definitions that feed on each other could otherwise
    // triple a line at each "#DEFINE" (a few hundred bytes of script asking for gigabytes).
    static constexpr qsizetype kMaxSubstitutedLine = 1 << 20;
    // Adds "hh:nn - " + text to the memo; nothing without a memo.
    static void Log(TTrace* memo, const QString& text);

    // The statement IMPORT: loads the CSV file `fileName` of the "script" folder into `table`.
    // True when every line of the file went in.
    bool ImporterCSV(TTrace* memo, const QString& table, const QString& fileName, bool dateAAAAMMJJ);
    // The statement SPECIAL: runs the named upgrade treatment when the database needs it. True
    // when it ran successfully or was not needed.
    bool TraitementSpecial(const QString& name, TTrace* memo);
    // The treatments themselves, without the test of need; true when every statement went through.
    bool TraitementEL_COMP();
    bool TraitementGLBPAT_61();
    bool TraitementMAJDB_70();
    // The statement EXIGE: whether the program's version is at least "major.minor".
    bool VerifierVersion(const QString& text);

    TCConnexion* Connexion;                                  // not owned
    std::vector<std::unique_ptr<TCSubstItem>> Substitutions; // emptied when a run starts
    QStringList Script;                                      // emptied when a run ends
    bool Succeeded = false;
    // Statements of the last run that failed, were reported and passed over (a creation, an
    // insertion, a column, a drop, a syntax error, a CSV import not wholly made): a run can reach
    // its end without having done all its work.
    int Failures = 0;

private:
    friend class TScriptRun;
    // The hourglass during a run; every message is shown with the normal cursor.
    void BusyCursor();
    void NormalCursor();
    int Box(const QString& text);
    void Plain(const QString& text);
    void Error(const QString& text, const QString& place);

    bool m_busy = false;
};
