#pragma once
// The complete transfer of the parameter set: the export of a fixed list of parameter tables to a
// transfer file (kind VAVUVEZ, format 1), with the optional lock of the source's parameter set,
// and the import of such a file into a database that carries the same identifier, with the
// optional unlock. The export and import windows gather the user's choices and call these
// routines, which talk to the user only through the prompt seam.
//
// Both routines are all or nothing:
//  - the export reads every table before it writes the file, and writes no file when one table
//    cannot be read (an incomplete table would, once imported, delete the rows it lacks); the
//    lock is written only once the file is on disk;
//  - the import runs in one transaction: rows updated or inserted table by table in file order,
//    then the rows the file lacks deleted table by table in reverse order, then the unlock. Any
//    failure rolls the whole of it back, but for MySQL tables that keep no transactions, whose
//    changes stay and are named.

#include <QString>
#include <QStringList>
#include <functional>

class TCXmlTools;
class TTrace;
class TXmlNode;

namespace complet {

inline const QString kTypeFichier = QStringLiteral("VAVUVEZ");
inline const QString kFormatFichier = QStringLiteral("1");

inline const QString kTableGlossaire = QStringLiteral("THE_THESAURUS");
inline const QString kTableHprim = QStringLiteral("HPR_RECHERCHE");
inline const QString kTableAntecedents = QStringLiteral("ANT_ANTECEDENT");
inline const QString kTableModeles = QStringLiteral("COU_MODELE_COURRIER");

// The global options that lock parts of the parameter set: -1 locked, 0 unlocked.
inline const QString kVerrouModalite = QStringLiteral("VERROU_MODALITE");
inline const QString kVerrouGlossaire = QStringLiteral("VERROU_GLOSSAIRE");
inline const QString kVerrouHprim = QStringLiteral("VERROU_HPRIM");

// The 16 tables the export offers, in the order of the file.
const QStringList& TablesParametrage();

// The notice of the export window (steps 1 and 4) or of the import window (steps 2 and 5), as
// rich text.
QString Notice(bool import);

// ---------------------------------------------------------------------------------------------
// Export

struct TExportRequest {
    QString FileName;
    QString Description; // lines separated by CR LF
    QString Signature;   // the database identifier
    QStringList Tables;  // in the order of the file
    bool Verrouiller = false;
    bool VerrouGlossaire = false;
    bool VerrouHprim = false;
};

enum class TExportIssue {
    Done,           // file written, locked when asked
    NotExported,    // a table could not be read: no file, no lock
    FileNotWritten, // the file could not be written: no lock
    NotLocked,      // file written, the lock failed (nothing locked, unless LockPartial)
    Busy,           // another workstation holds the guard of the parameter set: nothing read,
                    // no file, no lock
};

struct TExportResult {
    TExportIssue Issue = TExportIssue::Done;
    QString Table; // NotExported: the table that failed (empty when the database could not be reached)
    QString Error; // the error's message, when the routine caught it itself
    // NotLocked: the options table keeps no transactions (MyISAM), so that some of the options
    // may have been locked before the failure.
    bool LockPartial = false;
    // The tables written empty (their name alone): the import of the file empties them.
    QStringList EmptyTables;
};

// Writes the header and every table of the request into `document`, each announced to `status`
// as "Préparation table : " and its name, then the file, then the locks. The tables are read in
// one transaction so that the file is one state of the database. The whole of it runs under the
// connection's guard (TCConnexion::TakeGuard), from before the first read until the locks are
// written: no import from another workstation can change the parameter set between the state
// that the file holds and the lock, which would then lock a parameter set that the file lacks.
TExportResult Exporter(TCXmlTools& document, const TExportRequest& request,
                       const std::function<void(const QString&)>& status);

// Sets valeur_num of the global options `mnemoniques` to `valeur`, creating those that do not
// exist, all of them or none (one transaction, or the caller's). False after a failure, which
// the option routines or this one have reported.
bool EcrireVerrous(const QStringList& mnemoniques, int valeur);

// ---------------------------------------------------------------------------------------------
// Import

// The header of a transfer file, checked in order: kind, description, format, signature.
struct TEntete {
    QString Erreur; // the first check that failed; empty when the header is good
    bool HasDescriptif = false;
    QString Descriptif;
    QString Signature;
};
TEntete LireEntete(const TXmlNode& root);

// Imports every TABLE element of the document, in one transaction; with `deverrouiller` the
// three lock options end at 0. The journal gets the synchronisation's lines. False when the
// import failed: `failure` then says at which point and why, and nothing was kept, except in
// tables that keep no transactions (MyISAM on MySQL), which `nonAnnulees` lists. The import runs
// under the connection's guard (TCConnexion::TakeGuard), taken before its first read: two imports
// never mix, and an export from another workstation never reads a state that the import then
// replaces. When another workstation holds the guard nothing is done: `occupee` is then set.
bool Importer(const TXmlNode& root, const QString& fileName, bool deverrouiller, TTrace* journal,
              QString& failure, QStringList* nonAnnulees = nullptr, bool* occupee = nullptr);

// The last word of an import that another workstation's job kept from starting.
QString MessageImportOccupe();

// Tables among `tables` whose changes a rollback cannot undo: on MySQL, those whose engine keeps
// no transactions (MyISAM); none on Firebird.
QStringList TablesSansTransaction(const QStringList& tables);

// The last word of a failed import.
QString MessageEchecImport(const QString& failure, const QStringList& nonAnnulees, bool deverrouiller);

} // namespace complet
