#pragma once
// Import objects and the per-site import history.
//
// An element-exchange file is read into import objects: the questionnaire model's questions,
// answer choices, questionnaires (with their question links) and summary rules, each with its
// code in the emitting database (CodeSource) and its code in this database (CodeLocal), and for
// questions and questionnaires the treatment that the wizard decides and the engine carries out.
//
// The history (WRK_IMPORT) keeps one row per element already imported from a source site, so that
// a later import of the same elements from the same site maps them to the same local elements
// rather than creating them again. Rows are inserted and deleted, never updated.

#include "CQuestion.h"

#include <QHash>
#include <QString>
#include <functional>
#include <list>
#include <memory>
#include <vector>

class TRecordSet;
class TXmlNode;
class TCTWrk_Import;
class TCTable;
class TCTQue_Questionnaire;
class TCTQue_TC_Questionnaire_Question;

// Treatments of an imported question.
enum : int {
    tqiAucun = 0,        // none decided yet
    tqiCreer = 1,        // create it
    tqiRenommer = 2,     // create it under a new libelle
    tqiConnue = 3,       // already imported from this site: the local question of the history
    tqiSubstituer = 4,   // not created: an existing local question stands for it
    tqiSansUid = 5,      // create it with an empty unique_id
    tqiCreee = 9,        // created by the current run
};

// Treatments of an imported questionnaire.
enum : int {
    tqrNouveau = 1,      // import it as a new questionnaire
    tqrMettreAJour = 6,  // update the one already imported from this site
    tqrIgnorer = 7,      // do not import it
};

// Kinds of history rows (type_import).
enum : int {
    thQuestion = 1,
    thQuestionnaire = 2,
    thModalite = 3,
    thResume = 4,
};

// The libelle as the database stores it (QUE_QUESTION.libelle keeps 50 characters): two
// libelles that differ beyond that are the same once stored.
constexpr int kLongueurLibelle = 50;
QString LibelleStocke(const QString& libelle);

// Checks the numbers that tie an element-exchange file's elements together, before the file is
// read: the codes of its questions, answer choices, questionnaires and summary rules (present,
// integers, each given once for its kind), the question codes of its links and reference dates,
// and the types that the import acts on. Returns the message that refuses the file, empty when
// there is nothing to refuse. A QUESTIONS section that the reader refuses on its own (missing,
// empty, a node that is not a QUESTION) is left to the reader.
QString VerifierFichierEchange(const TXmlNode& root);

class TCModaliteImport : public TCModalite {
public:
    int CodeLocal = 0;  // code_modalite here, once created
    int CodeSource = 0; // code_modalite in the emitting database
};

class TCQuestionImport : public TCQuestion {
public:
    int CodeLocal = 0;  // code_question here: from the wizard (3, 4) or once created (1, 2, 5)
    int CodeSource = 0; // code_question in the emitting database
    bool UidSupprime = false; // the wizard blanked unique_id (treatment 5)
    int Traitement = tqiAucun;
    QString LibelleSource; // the libelle read from the file, kept through a rename
    QString UidSauve;      // the unique_id that the wizard blanked

    // Fills the question from a QUESTION element of an element-exchange file.
    void LireXml(const TXmlNode& element);
};

class TCResumeImport : public TCResume {
public:
    int CodeLocal = 0;
    int CodeSource = 0;

    void LireXml(const TXmlNode& element);
};

// One question link of an imported questionnaire.
class TCQuestionnaireDetail {
public:
    int CodeLien = 0;           // code_questionnaire_question once inserted
    int CodeQuestionLocal = 0;  // code_question here, found when the link is written
    int CodeQuestionSource = 0; // code_question in the emitting database
    int Ordre = 0;              // as read; the position in Details gives the written order
    int SyntaxeValeur = 0;
    QString IncidenceValeur;
    int SyntaxeActive = 0;
    QString IncidenceActive;
    int SyntaxeSortie = 0;
    QString IncidenceSortie;
    QString LibelleQuestion; // libelle of the linked imported question, for the journal

    void LireXml(const TXmlNode& element);
};

// Import objects found by their source code: the first of the list with that code. It holds the
// list as it was when it was made: its user makes it for a piece of work that does not change the
// list.
template <class T>
class TIndexParSource {
public:
    explicit TIndexParSource(const std::vector<std::unique_ptr<T>>& items)
    {
        m_byCode.reserve(static_cast<qsizetype>(items.size()));
        for (const auto& item : items)
            if (!m_byCode.contains(item->CodeSource))
                m_byCode.insert(item->CodeSource, item.get());
    }

    T* Find(int codeSource) const { return m_byCode.value(codeSource, nullptr); }
    // The local code of that object, 0 when there is none.
    int CodeLocal(int codeSource) const
    {
        const T* item = Find(codeSource);
        return item ? item->CodeLocal : 0;
    }

private:
    QHash<int, T*> m_byCode;
};

using TCQuestionImportIndex = TIndexParSource<TCQuestionImport>;

class TCQuestionnaireImport : public TCQuestionnaire {
public:
    int CodeLocal = 0;  // code_questionnaire here; 0 until the engine's first phase
    int CodeSource = 0; // code_questionnaire in the emitting database
    std::vector<std::unique_ptr<TCQuestionnaireDetail>> Details; // in file order
    int Traitement = 0;

    // A new link appended to Details.
    TCQuestionnaireDetail* AjouterDetail();
    // Fills the questionnaire from a questionnaire element of an element-exchange file.
    void LireXml(const TXmlNode& element);

    // Writes the header when the questionnaire is new, or removes its old links when it already
    // has a local code, then inserts its links with their incidences marked "/*IMPORT EN COURS*/"
    // (the engine rewrites them next). Stops at the first failure, after reporting it, and
    // answers false; what was written stays for the caller's transaction to undo. `tables`
    // (optional) are writers kept by the caller across questionnaires.
    bool SauverDefinition(const TCQuestionImportIndex& questions, bool ownTransaction,
                          TCTQue_Questionnaire* questionnaireTable = nullptr,
                          TCTQue_TC_Questionnaire_Question* linkTable = nullptr);
    // The columns that SauverDefinition writes, but the key: of the header of a new
    // questionnaire, and of the link of `detail`, the `position`-th (from 0) of its Details.
    void RemplirEntete(TCTable& row) const;
    void RemplirLien(TCTable& row, const TCQuestionnaireDetail& detail, int position) const;
};

// One WRK_IMPORT row.
class TCImportItem {
public:
    int code_import = 0;
    int code_site = 0;
    int type_import = 0;
    int sous_type = 0;
    int reference_ext = 0;
    int reference_loc = 0;
    int valeur_num = 0;
    QString valeur_chaine;

    void LoadFromDataSet(const TRecordSet& dataset);
    // Inserts the row; code_import takes the new key. A failure is reported and answers false,
    // code_import staying 0. `table` (optional) is a writer kept by the caller across rows.
    bool Sauver(bool ownTransaction, TCTWrk_Import* table = nullptr);
    // The columns of the row that Sauver writes, but the key.
    void RemplirLigne(TCTable& row) const;
};

// The history of one source site: the loaded rows, then those added during the run. Lookups go
// through a table by (type_import, reference_ext) that keeps the first row of the list.
class TCImports {
public:
    TCImports();
    ~TCImports();
    TCImports(const TCImports&) = delete;
    TCImports& operator=(const TCImports&) = delete;

    int Count() const { return static_cast<int>(m_items.size()); }

    // Appends the site's rows. A failure is reported and answers false; the rows read stay.
    bool Charger(int codeSite, bool ownTransaction);
    // The first row of that type and reference_ext, or null.
    TCImportItem* Find(int referenceExt, int typeImport) const;
    // Appends a row (owned from now on) and returns it.
    TCImportItem* Ajouter(std::unique_ptr<TCImportItem> item);
    // Removes a row from the list and frees it; a row that the list does not hold is ignored.
    void Retirer(TCImportItem* item);
    void Vider();
    // A copy of every row, in list order, and the list made again from such a copy.
    std::vector<TCImportItem> Copie() const;
    void Restaurer(const std::vector<TCImportItem>& rows);
    // The writer of new rows, kept for the whole run.
    TCTWrk_Import& Table();

private:
    static quint64 Key(int typeImport, int referenceExt);
    // The rows in list order. A removal costs the same whatever the size of the history (a run
    // that re-creates many deleted questions removes one row per question and per answer choice):
    // each row is reached through m_place, and the rows of one (type, reference_ext) key through
    // m_first and, for the rare key that several rows share, m_later.
    std::list<TCImportItem> m_items;
    QHash<const TCImportItem*, std::list<TCImportItem>::iterator> m_place;
    QHash<quint64, TCImportItem*> m_first;
    QHash<quint64, std::vector<TCImportItem*>> m_later;
    std::unique_ptr<TCTWrk_Import> m_table;
};

// Runs `work` (which answers whether it did it all) inside the transaction bracket labelled
// `place`, opened only when `ownTransaction` is set. A failure takes the rollback call, is reported
// in the error window as `message`, "\r\nMessage : " and its own text, and answers false.
bool DansTransaction(bool ownTransaction, const QString& place, const QString& message,
                     const std::function<bool()>& work);

// The label of a summary rule's type in journal texts.
QString LibelleTypeResume(const TCResume& resume);
