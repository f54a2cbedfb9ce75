/*
 * Loads a site's local question library, questionnaires and import history, then writes imported
 * questions, questionnaires, question links and summary rules into the database, rewriting the
 * source codes found in incidence texts into local codes. Charger fills the lists, builds the
 * lookup tables and keeps a digest of what it read; LectureAJour compares that digest with a fresh
 * reading so that a change made meanwhile can be reported before writing. Importer opens the work,
 * runs the question step and then the three questionnaire phases. The history rows map each source
 * code, per kind, to a local code, and both lookups and rewriting go through them. On failure the
 * database work is rolled back, the in-memory objects and history are put back from a snapshot,
 * and the journal lines added by the launch are erased.
 */
#include "CImportEngine.h"

#include "AppControl.h"
#include "CConnexion.h"
#include "CSites.h"
#include "CTablesGlobale.h"
#include "CTablesQuestion.h"
#include "Errors.h"
#include "Prompt.h"
#include "StrMan.h"
#include "WinTools.h"

#include <QCryptographicHash>
#include <QSet>
#include <limits>

namespace {

const QString crlf = QStringLiteral("\r\n");
// Put in front of a rewritten text that holds a code the rewriting could not resolve or that needs
// checking, so that the user can search for it.
const QString kMarque = QStringLiteral("@@@@@ ");
// Written into the text just before whatever follows a "{" that has no matching "}".
const QString kAccolade = QStringLiteral("/* ERR : ACCOLADE NON FERMEE */");
const QString kMessageHistorique = QStringLiteral("Erreur lors de la mise à jour de l'historique. ");

QString Num(int value) { return QString::number(value); }

// ASCII digits only: QChar::isDigit would also accept digits of other scripts, which the decimal
// parsing below could not convert.
bool IsDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

// Only a to z are changed; any other character comes back unchanged, so codes compare without
// regard to case in ASCII only.
QChar UpperAscii(QChar c)
{
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ? QChar(c.unicode() - ('a' - 'A')) : c;
}

// Decimal digits only, within the 32-bit range; leading zeros count for nothing, however many
// there are ("000000000012" is 12).
bool DecimalInteger(const QString& text, int& value)
{
    // An empty text is not a number; pass 2 of ConvertirIncidence relies on this to flag a
    // backquote that has no digits after it.
    if (text.isEmpty())
        return false;
    qsizetype first = 0;
    // The last character is never skipped, so "0" and "000" keep one "0" to parse and give 0
    // instead of an empty remainder.
    while (first < text.size() - 1 && text.at(first) == QLatin1Char('0'))
        ++first;
    // More than 10 significant digits cannot fit an int. Ten digits at most (9999999999) also fit
    // the qint64 below, so the accumulation cannot overflow.
    if (text.size() - first > 10)
        return false;
    qint64 v = 0;
    for (const QChar c : QStringView(text).mid(first)) {
        if (!IsDigit(c))
            return false;
        v = v * 10 + (c.unicode() - '0');
    }
    // For example "2147483648" has 10 digits and passes the length test, but is one above the int
    // maximum and is refused here.
    if (v > std::numeric_limits<int>::max())
        return false;
    value = static_cast<int>(v);
    return true;
}

// Bounds-checked access to an owning list: an index outside the list raises an Exception naming
// the list, and the pointer returned stays owned by the list.
template <class T>
T* At(const std::vector<std::unique_ptr<T>>& list, int index, const char* what)
{
    if (index < 0 || index >= static_cast<int>(list.size()))
        throw Exception(QStringLiteral("Index de liste hors limites (%1) : %2").arg(index).arg(QLatin1String(what)));
    return list[static_cast<std::size_t>(index)].get();
}

} // namespace

// Writers kept for the whole launch: one prepared statement per kind of row.
struct TCImportEngine::TTables {
    // All three writers use gConnexion; the set is made on first need by the questionnaire step
    // and then reused by later steps.
    TCTQue_Questionnaire questionnaire{gConnexion};
    TCTQue_TC_Questionnaire_Question lien{gConnexion};
    TCTQue_Resume resume{gConnexion};
};

// What a launch changes in memory, to put back after a failure.
struct TCImportEngine::TEtat {
    // Put back on failure, so that a launch that failed writes the questions again next time.
    bool questionsFaites = false;
    struct Question {
        // The fields of an imported question that a launch overwrites; saved and restored by
        // position in QuestionsImport.
        int code_question, code_classe_question, CodeLocal, Traitement;
        std::vector<std::pair<int, int>> modalites; // code_modalite, CodeLocal
    };
    // One entry per imported question, in list order: Restaurer matches them by index, not by
    // code.
    std::vector<Question> questions;
    struct Questionnaire {
        int code_questionnaire, CodeLocal, question_date_reference;
        // Whole copies of the links and summary rules, since phases 2 and 3 rewrite their
        // incidences and codes in place.
        std::vector<TCQuestionnaireDetail> details;
        std::vector<TCResumeImport> resumes;
    };
    std::vector<Questionnaire> questionnaires;
    // A copy of every history row, so that rows added or removed by a failed launch are undone in
    // memory as well.
    std::vector<TCImportItem> historique;
};

TCImportEngine::TCImportEngine() = default;
TCImportEngine::~TCImportEngine() = default;

// ---------------------------------------------------------------------------------------------
// Loading and lookups

bool TCImportEngine::Charger(int codeSite, bool)
{
    // Each list is emptied before it is reloaded, so a reload never mixes rows from two readings.
    QuestionsLocales.Questions.clear();
    Historique.Vider();
    bool whole = QuestionsLocales.Charger(true);
    QuestionnairesLocaux.Questionnaires.clear();
    // The load is called before the "&& whole", so a failed question reading does not skip this
    // one; whole still ends false.
    whole = QuestionnairesLocaux.Charger(false) && whole;
    // Set before the history is read for this site; the question step refuses to run while it is 0
    // or below.
    CodeSite = codeSite;
    whole = Historique.Charger(codeSite, true) && whole;
    // The lookup tables are rebuilt only after all lists are loaded, since they hold positions in
    // those lists.
    IndexerLibrairie();
    // The digest of this reading, kept for LectureAJour to compare with a later one.
    m_lu = Lecture(QuestionsLocales, QuestionnairesLocaux, Historique);
    return whole;
}

TCImportEngine::TLecture TCImportEngine::Lecture(const TCQuestions& questions, const TCQuestionnaires& questionnaires,
                                                 const TCImports& historique)
{
    // Each row as a line, the lines sorted: two readings of the same rows give the same digest
    // whatever order the server gave them in.
    const auto digest = [](QStringList lines) {
        lines.sort();
        return QCryptographicHash::hash(lines.join(QLatin1Char('\n')).toUtf8(), QCryptographicHash::Sha256);
    };
    // Fields are joined by the control character 0x1F, so that two adjoining fields cannot run
    // together into the same line ("a"+"bc" against "ab"+"c").
    const QChar sep(0x1F);
    QStringList lines;
    lines.reserve(static_cast<qsizetype>(questions.Questions.size()));
    // What a conflict or a history hit depends on: the code, the type, the libelle and the unique
    // identifier of each local question.
    for (const auto& q : questions.Questions)
        lines << Num(q->code_question) + sep + Num(q->type_question) + sep + q->libelle + sep + q->unique_id;
    TLecture lecture;
    lecture.Questions = digest(std::move(lines));
    // Reused after the move, which leaves the list valid but in no given state: clear() makes it
    // empty again.
    lines.clear();
    // Only the codes: a questionnaire added or removed changes the digest, a renamed one does not.
    for (const auto& q : questionnaires.Questionnaires)
        lines << Num(q->code_questionnaire);
    lecture.Questionnaires = digest(std::move(lines));
    lines.clear();
    for (const TCImportItem& row : historique.Copie())
        lines << Num(row.code_import) + sep + Num(row.code_site) + sep + Num(row.type_import) + sep + Num(row.sous_type)
                     + sep + Num(row.reference_ext) + sep + Num(row.reference_loc) + sep + Num(row.valeur_num) + sep
                     + row.valeur_chaine;
    lecture.Historique = digest(std::move(lines));
    return lecture;
}

// Reads into local lists, so the engine's own lists and indexes stay as they are. Returns true
// when all three digests are unchanged; otherwise changes names what moved, history first, then
// questions, then questionnaires.
bool TCImportEngine::LectureAJour(QStringList& changes)
{
    changes.clear();
    TCQuestions questions;
    TCQuestionnaires questionnaires;
    TCImports historique;
    // Each reading reports its own failure.
    if (!questions.Charger(true) || !questionnaires.Charger(false) || !historique.Charger(CodeSite, true))
        throw Exception(QStringLiteral("La base de données n'a pas pu être relue avant l'importation."));
    const TLecture now = Lecture(questions, questionnaires, historique);
    if (now.Historique != m_lu.Historique)
        changes << QStringLiteral("l'historique des importations de cette source");
    if (now.Questions != m_lu.Questions)
        changes << QStringLiteral("la bibliothèque de questions");
    if (now.Questionnaires != m_lu.Questionnaires)
        changes << QStringLiteral("la liste des questionnaires");
    return changes.isEmpty();
}

void TCImportEngine::IndexerLibrairie()
{
    // The three question tables are rebuilt from scratch; each value is a position in
    // QuestionsLocales.Questions.
    m_parUid.clear();
    m_parLibelle.clear();
    m_parCode.clear();
    const auto& library = QuestionsLocales.Questions;
    m_parUid.reserve(static_cast<qsizetype>(library.size()));
    m_parLibelle.reserve(static_cast<qsizetype>(library.size()));
    // Walked backwards: insert() replaces, so the first question of a key is the one kept.
    for (int i = static_cast<int>(library.size()) - 1; i >= 0; --i) {
        const TCQuestion& q = *library[static_cast<std::size_t>(i)];
        // Both keys are lowered in ASCII, and the libelle is taken in the form LibelleStocke
        // gives, so matching compares what the database holds.
        m_parUid.insert(LowerAscii(q.unique_id), i);
        m_parLibelle.insert(LowerAscii(LibelleStocke(q.libelle)), i);
        m_parCode.insert(q.code_question, i);
    }
    m_questionnaireParCode.clear();
    const auto& questionnaires = QuestionnairesLocaux.Questionnaires;
    m_questionnaireParCode.reserve(static_cast<qsizetype>(questionnaires.size()));
    for (int i = static_cast<int>(questionnaires.size()) - 1; i >= 0; --i)
        m_questionnaireParCode.insert(questionnaires[static_cast<std::size_t>(i)]->code_questionnaire, i);
    // The size indexed; QuestionnaireLocalParCode walks the list instead when the list no longer
    // has this size.
    m_questionnairesIndexes = questionnaires.size();
}

// Loads, in a single call, the answer choices of the local choice questions that the wizard will
// show in conflict. If the loading fails, every question collected has its choices emptied and
// marked not loaded, so that none stays half loaded, and the method returns false.
bool TCImportEngine::ChargerModalitesConflits()
{
    std::vector<TCQuestion*> locales;
    QSet<const TCQuestion*> vues;
    for (int i = 0; i < static_cast<int>(QuestionsImport.size()); ++i) {
        // As the wizard walks them: a question known from the history meets no conflict.
        const TCImportItem* row = ChercherHistoriqueQuestion(i);
        // A history row whose local question is gone does not skip the question: it is looked at
        // for a conflict like a new one.
        if (row && QuestionLocaleParCode(row->reference_loc))
            continue;
        int kind = 0;
        TCQuestion* local = nullptr;
        // Only questions of choice type whose choices are not loaded yet, each taken once even
        // when several imported questions meet it.
        if (ChercherConflitQuestion(i, kind, local) && local->type_question == tqModalite && !local->ModalitesChargees
            && !vues.contains(local)) {
            vues.insert(local);
            locales.push_back(local);
        }
    }
    try {
        ChargerModalitesQuestions(locales);
        return true;
    } catch (...) {
        for (TCQuestion* q : locales) {
            q->Modalites.clear();
            q->ModalitesChargees = false;
        }
        return false;
    }
}

TCQuestion* TCImportEngine::QuestionLocaleParCode(int codeQuestion) const
{
    // -1 stands for a code that is absent from the table.
    const int index = m_parCode.value(codeQuestion, -1);
    return index < 0 ? nullptr : QuestionLocaleByIndex(index);
}

TCQuestionnaire* TCImportEngine::QuestionnaireLocalParCode(int codeQuestionnaire) const
{
    // Asked once per imported questionnaire and once per summary rule that calls on another: the
    // table made at loading spares a walk of the list each time. A list changed since it was
    // indexed is walked.
    const auto& questionnaires = QuestionnairesLocaux.Questionnaires;
    if (questionnaires.size() != m_questionnairesIndexes)
        return QuestionnairesLocaux.QuestionnaireByCode(codeQuestionnaire);
    const int index = m_questionnaireParCode.value(codeQuestionnaire, -1);
    if (index < 0)
        return nullptr;
    TCQuestionnaire* found = questionnaires[static_cast<std::size_t>(index)].get();
    // Same size but a different list is caught here: a position that no longer holds this code
    // falls back to the walk.
    return found->code_questionnaire == codeQuestionnaire ? found
                                                          : QuestionnairesLocaux.QuestionnaireByCode(codeQuestionnaire);
}

TCQuestionImport* TCImportEngine::QuestionImportByIndex(int index) const
{
    // Raises when the index is outside the list, as the two lookups below do.
    return At(QuestionsImport, index, "questions importées");
}

TCQuestionnaireImport* TCImportEngine::QuestionnaireImportByIndex(int index) const
{
    return At(QuestionnairesImport, index, "questionnaires importés");
}

TCQuestion* TCImportEngine::QuestionLocaleByIndex(int index) const
{
    return At(QuestionsLocales.Questions, index, "questions locales");
}

TCImportItem* TCImportEngine::ChercherHistoriqueQuestion(int index) const
{
    return ChercherHistoriqueQuestion(*QuestionImportByIndex(index));
}

TCImportItem* TCImportEngine::ChercherHistoriqueQuestion(const TCQuestionImport& question) const
{
    // The history is keyed by source code and kind; the same source code can have one row per
    // kind.
    return Historique.Find(question.CodeSource, thQuestion);
}

TCImportItem* TCImportEngine::ChercherHistoriqueModalite(const TCModaliteImport& modalite) const
{
    return Historique.Find(modalite.CodeSource, thModalite);
}

TCImportItem* TCImportEngine::ChercherHistoriqueQuestionnaire(const TCQuestionnaireImport& questionnaire) const
{
    return Historique.Find(questionnaire.CodeSource, thQuestionnaire);
}

TCImportItem* TCImportEngine::ChercherHistoriqueResume(const TCResumeImport& resume) const
{
    return Historique.Find(resume.CodeSource, thResume);
}

// kind is 1 for a match by unique identifier, 2 for a match by libelle, 0 for none; local is the
// matched library question or null.
bool TCImportEngine::ChercherConflitQuestion(int index, int& kind, TCQuestion*& local) const
{
    const TCQuestionImport& q = *QuestionImportByIndex(index);
    kind = 0;
    local = nullptr;
    int byUid = -1;
    // A blank identifier is never looked up, so two questions without identifier never match each
    // other by it.
    if (!gStringManager->CollapseBlanks(q.unique_id).isEmpty())
        byUid = m_parUid.value(LowerAscii(q.unique_id), -1);
    const int byLibelle = m_parLibelle.value(LowerAscii(LibelleStocke(q.libelle)), -1);
    // The library is walked in its order, unique_id before libelle on each question.
    if (byUid >= 0 && (byLibelle < 0 || byUid <= byLibelle)) {
        kind = 1;
        local = QuestionLocaleByIndex(byUid);
    } else if (byLibelle >= 0) {
        kind = 2;
        local = QuestionLocaleByIndex(byLibelle);
    }
    return local != nullptr;
}

QString TCImportEngine::DeterminerNouveauNom(const QString& name) const
{
    // Tries suffixes " (a)", " (b)" and on through the UTF-16 code units, cutting the name so the
    // whole fits this stored length. For example "Age" gives "Age (a)" when that libelle is free.
    // Only the library index is checked, and if every suffix is taken the last one tried is
    // returned.
    const int stored = kLongueurLibelle;
    QString candidate;
    for (char16_t c = u'a'; c < 0xFFFF; ++c) {
        const QString suffix = QStringLiteral(" (") + QChar(c) + QLatin1Char(')');
        candidate = name.size() + suffix.size() > stored ? name.left(stored - suffix.size()) + suffix : name + suffix;
        if (!m_parLibelle.contains(LowerAscii(LibelleStocke(candidate))))
            return candidate;
    }
    return candidate;
}

// Returns the code of the question class named "importations" in any ASCII case, creating
// "Importations" when there is none. Any failure is shown and gives 0, which the question step
// treats as a reason to stop.
int TCImportEngine::DeterminerClasseQuestionImport(bool ownTransaction)
{
    TCConnexion& cnx = *gConnexion;
    const QString place = QStringLiteral("TCImportEngine.DeterminerClasseQuestionImport");
    int transaction = 0;
    try {
        if (ownTransaction)
            transaction = cnx.BeginTransaction(place);
        TCClassesQuestions classes(false);
        int code = 0;
        bool found = false;
        for (const TOStrInt& c : classes.Classes)
            if (LowerAscii(c.Str) == QLatin1String("importations")) {
                code = c.Int;
                found = true;
                break;
            }
        if (!found)
            code = classes.Ajouter(QStringLiteral("Importations"), false);
        if (ownTransaction)
            cnx.Commit(transaction);
        return code;
    } catch (...) {
        if (ownTransaction)
            cnx.Rollback(transaction);
        ShowError(nullptr,
                  QStringLiteral("Erreur lors de la recherche/création de la classe de questions \"Importations\".")
                      + crlf + QStringLiteral("Message : ") + CurrentErrorMessage(),
                  place, false);
        // 0 is never a class code the caller accepts, so it stands for failure.
        return 0;
    }
}

namespace {

// The local code of the first object of the list with that source code: through the table of the
// step under way, else by a walk (outside a step the lists may change between two calls).
template <class T>
int PremierCodeLocal(const TIndexParSource<T>* index, const std::vector<std::unique_ptr<T>>& list, int codeSource)
{
    // The table exists only while the questionnaire step runs; it is made from the same list.
    if (index)
        return index->CodeLocal(codeSource);
    for (const auto& item : list)
        if (item->CodeSource == codeSource)
            return item->CodeLocal;
    // 0 stands for a source code with no local code yet.
    return 0;
}

} // namespace

int TCImportEngine::CodeLocalQuestion(int codeSource) const
{
    return PremierCodeLocal(m_questions, QuestionsImport, codeSource);
}

int TCImportEngine::CodeLocalQuestionnaire(int codeSource) const
{
    return PremierCodeLocal(m_questionnaires, QuestionnairesImport, codeSource);
}

// The local questionnaire for a source code: first one imported and written in this launch, else
// the one named by the history, but only while that questionnaire still exists locally; 0
// otherwise.
int TCImportEngine::QuestionnaireLocal(int codeSource) const
{
    if (const int local = CodeLocalQuestionnaire(codeSource); local > 0)
        return local;
    const TCImportItem* row = Historique.Find(codeSource, thQuestionnaire);
    if (row && row->reference_loc > 0
        && QuestionnaireLocalParCode(row->reference_loc))
        return row->reference_loc;
    return 0;
}

// ---------------------------------------------------------------------------------------------
// History

bool TCImportEngine::AjouterHistorique(int typeImport, int sousType, int referenceExt, int referenceLoc,
                                       int valeurNum)
{
    if (Historique.Find(referenceExt, typeImport))
        return true;
    auto item = std::make_unique<TCImportItem>();
    item->code_site = CodeSite;
    item->type_import = typeImport;
    item->sous_type = sousType;
    item->reference_ext = referenceExt;
    item->reference_loc = referenceLoc;
    item->valeur_num = valeurNum;
    // The history takes ownership of the row and returns it; the row is saved through the
    // history's own table writer.
    return Historique.Ajouter(std::move(item))->Sauver(false, &Historique.Table());
}

// One row for the question, then, for a choice question, one row per answer choice with sous_type
// set to the question's source code and valeur_num to its local code; OublierQuestion finds the
// choice rows again through that sous_type.
bool TCImportEngine::MajHistorique(TCQuestionImport& question, bool ownTransaction)
{
    return DansTransaction(ownTransaction, QStringLiteral("TCImportEngine.MajHistorique"), kMessageHistorique, [&] {
        if (!AjouterHistorique(thQuestion, 0, question.CodeSource, question.CodeLocal, 0))
            return false;
        if (question.type_question != tqModalite)
            return true;
        // Only entries of the import type carry a source code; any other entry is skipped.
        for (const auto& m : question.Modalites)
            if (const auto* modalite = dynamic_cast<const TCModaliteImport*>(m.get()))
                if (!AjouterHistorique(thModalite, question.CodeSource, modalite->CodeSource, modalite->CodeLocal,
                                       question.CodeLocal))
                    return false;
        return true;
    });
}

bool TCImportEngine::MajHistorique(TCQuestionnaireImport& questionnaire, bool ownTransaction)
{
    return DansTransaction(ownTransaction, QStringLiteral("TCImportEngine.MajHistorique"), kMessageHistorique, [&] {
        return AjouterHistorique(thQuestionnaire, 0, questionnaire.CodeSource, questionnaire.CodeLocal, 0);
    });
}

bool TCImportEngine::MajHistorique(TCResumeImport& resume, bool ownTransaction)
{
    return DansTransaction(ownTransaction, QStringLiteral("TCImportEngine.MajHistorique(Res)"), kMessageHistorique, [&] {
        return AjouterHistorique(thResume, 0, resume.CodeSource, resume.CodeLocal, 0);
    });
}

// Removes the history row of the question and the rows of those of its answer choices whose
// sous_type names this question. A question absent from the history has nothing to remove and
// gives true; the first deletion that fails stops the walk with false.
bool TCImportEngine::OublierQuestion(const TCQuestionImport& question)
{
    TCImportItem* row = ChercherHistoriqueQuestion(question);
    if (!row)
        return true;
    if (!SupprimerReferenceImport(row, false))
        return false;
    for (const auto& m : question.Modalites) {
        const auto* modalite = dynamic_cast<const TCModaliteImport*>(m.get());
        TCImportItem* choice = modalite ? ChercherHistoriqueModalite(*modalite) : nullptr;
        if (choice && choice->sous_type == question.CodeSource && !SupprimerReferenceImport(choice, false))
            return false;
    }
    return true;
}

bool TCImportEngine::SupprimerReferenceImport(TCImportItem* row, bool ownTransaction)
{
    // A missing row counts as already removed.
    if (!row)
        return true;
    return DansTransaction(ownTransaction, QStringLiteral("TCImportEngine.SupprimerReferenceImport"),
                           QStringLiteral("Erreur lors de la suppression de la référence d'importation. "), [&] {
                               // Prepared once for all the rows a launch replaces (on Firebird
                               // preparing the statement costs five times its execution).
                               gConnexion->ExecPrepared(QStringLiteral("DELETE FROM WRK_IMPORT WHERE code_import = ?"),
                                                        {QVariant(row->code_import)});
                               // The row leaves the in-memory history only after the delete ran
                               // without raising, so a failed delete keeps it there.
                               Historique.Retirer(row);
                               return true;
                           });
}

// ---------------------------------------------------------------------------------------------
// The launch

bool TCImportEngine::Echouer(const QString& reason)
{
    if (Echec.isEmpty())
        Echec = reason;
    return false;
}

// Takes a snapshot of everything a launch writes into memory: the question and questionnaire
// fields, the links, the summary rules and the history. Restaurer puts it back by position.
std::unique_ptr<TCImportEngine::TEtat> TCImportEngine::Sauvegarder() const
{
    auto etat = std::make_unique<TEtat>();
    etat->questionsFaites = QuestionsFaites;
    etat->questions.reserve(QuestionsImport.size());
    for (const auto& q : QuestionsImport) {
        TEtat::Question saved{q->code_question, q->code_classe_question, q->CodeLocal, q->Traitement, {}};
        saved.modalites.reserve(q->Modalites.size());
        for (const auto& m : q->Modalites) {
            const auto* mi = dynamic_cast<const TCModaliteImport*>(m.get());
            // An entry that is not of the import type is saved with 0 as its local code.
            saved.modalites.emplace_back(m->code_modalite, mi ? mi->CodeLocal : 0);
        }
        etat->questions.push_back(std::move(saved));
    }
    etat->questionnaires.reserve(QuestionnairesImport.size());
    for (const auto& q : QuestionnairesImport) {
        TEtat::Questionnaire saved{q->code_questionnaire, q->CodeLocal, q->question_date_reference, {}, {}};
        saved.details.reserve(q->Details.size());
        for (const auto& d : q->Details)
            saved.details.push_back(*d);
        saved.resumes.reserve(q->Resumes.size());
        for (const auto& r : q->Resumes) {
            TCResumeImport copy;
            // The base part is copied by assignment; the two import fields are copied only when
            // the rule is of the import type.
            static_cast<TCResume&>(copy) = *r;
            if (const auto* ri = dynamic_cast<const TCResumeImport*>(r.get())) {
                copy.CodeLocal = ri->CodeLocal;
                copy.CodeSource = ri->CodeSource;
            }
            saved.resumes.push_back(std::move(copy));
        }
        etat->questionnaires.push_back(std::move(saved));
    }
    etat->historique = Historique.Copie();
    return etat;
}

// Puts a snapshot back position by position, up to the shorter of each pair of lists; the lists
// are expected to keep their order between Sauvegarder and this call.
void TCImportEngine::Restaurer(const TEtat& etat)
{
    QuestionsFaites = etat.questionsFaites;
    for (std::size_t i = 0; i < QuestionsImport.size() && i < etat.questions.size(); ++i) {
        TCQuestionImport& q = *QuestionsImport[i];
        const TEtat::Question& saved = etat.questions[i];
        q.code_question = saved.code_question;
        q.code_classe_question = saved.code_classe_question;
        q.CodeLocal = saved.CodeLocal;
        q.Traitement = saved.Traitement;
        for (std::size_t k = 0; k < q.Modalites.size() && k < saved.modalites.size(); ++k) {
            q.Modalites[k]->code_modalite = saved.modalites[k].first;
            if (auto* mi = dynamic_cast<TCModaliteImport*>(q.Modalites[k].get()))
                mi->CodeLocal = saved.modalites[k].second;
        }
    }
    for (std::size_t i = 0; i < QuestionnairesImport.size() && i < etat.questionnaires.size(); ++i) {
        TCQuestionnaireImport& q = *QuestionnairesImport[i];
        const TEtat::Questionnaire& saved = etat.questionnaires[i];
        q.code_questionnaire = saved.code_questionnaire;
        q.CodeLocal = saved.CodeLocal;
        q.question_date_reference = saved.question_date_reference;
        for (std::size_t k = 0; k < q.Details.size() && k < saved.details.size(); ++k)
            *q.Details[k] = saved.details[k];
        for (std::size_t k = 0; k < q.Resumes.size() && k < saved.resumes.size(); ++k) {
            static_cast<TCResume&>(*q.Resumes[k]) = static_cast<const TCResume&>(saved.resumes[k]);
            if (auto* ri = dynamic_cast<TCResumeImport*>(q.Resumes[k].get())) {
                ri->CodeLocal = saved.resumes[k].CodeLocal;
                ri->CodeSource = saved.resumes[k].CodeSource;
            }
        }
    }
    Historique.Restaurer(etat.historique);
}

// Runs ecrire inside a savepoint. On success the savepoint is released and true returned. On
// failure the database is rolled back to the savepoint, memory and journal are put back, and false
// is returned so the caller writes the same rows one at a time.
bool TCImportEngine::EssayerParLots(const std::function<void()>& ecrire)
{
    TCConnexion& cnx = *gConnexion;
    const QString point = QStringLiteral("zuvo_import");
    const std::unique_ptr<TEtat> avant = Sauvegarder();
    // The journal length before the attempt, so that only the lines it added are erased.
    const qsizetype journal = Journal.size();
    cnx.Execute(QStringLiteral("SAVEPOINT ") + point);
    try {
        ecrire();
        cnx.Execute(QStringLiteral("RELEASE SAVEPOINT ") + point);
        return true;
    } catch (...) {
        // Kept because the rollback below may itself raise and replace the exception being
        // handled.
        const std::exception_ptr failure = std::current_exception();
        try {
            cnx.Execute(QStringLiteral("ROLLBACK TO SAVEPOINT ") + point);
        } catch (...) {
            // What was written stays: the rows cannot go again one at a time over it. The step
            // fails, with the first error when it is one of the database (a lost connection).
            try {
                // The first failure is thrown again when it is an Exception; otherwise the error
                // of the savepoint rollback goes on.
                std::rethrow_exception(failure);
            } catch (const Exception&) {
                throw;
            } catch (...) {
            }
            throw;
        }
        Restaurer(*avant);
        Journal.erase(Journal.begin() + journal, Journal.end());
        return false;
    }
}

// The connection returns those of these tables it knows to be without transactions; an empty list
// means a rollback undoes everything the import writes.
QStringList TCImportEngine::TablesNonTransactionnelles()
{
    // In the order of their names.
    return gConnexion->TablesWithoutTransactions(
        {QStringLiteral("QUE_CLASSE_QUESTION"), QStringLiteral("QUE_MODALITE"), QStringLiteral("QUE_QUESTION"),
         QStringLiteral("QUE_QUESTIONNAIRE"), QStringLiteral("QUE_RESUME"), QStringLiteral("QUE_TC_QUESTIONNAIRE_QUESTION"),
         QStringLiteral("WRK_IMPORT")});
}

bool TCImportEngine::Importer(const TImportProgression* progression)
{
    TCConnexion& cnx = *gConnexion;
    // Both reports start empty, so each launch reports only its own failure.
    Echec.clear();
    TablesNonAnnulees.clear();
    QStringList nonTransactionnelles;
    try {
        nonTransactionnelles = TablesNonTransactionnelles();
    } catch (...) {
        // Not known: the report of a failure will not claim more than it knows.
        nonTransactionnelles << QStringLiteral("?");
    }
    const std::unique_ptr<TEtat> avant = Sauvegarder();
    const qsizetype journal = Journal.size();
    // Puts m_parLots back to false whichever way Importer returns, so the batch paths are taken
    // only inside a launch.
    struct TParLots {
        bool& flag;
        ~TParLots() { flag = false; }
    } parLots{m_parLots};
    // Batches only when every table rolls back (a savepoint can then undo a failed batch) and the
    // connection reports that it returns the keys of many rows at once. The "?" above makes the
    // list non-empty, which also turns batching off.
    m_parLots = nonTransactionnelles.isEmpty() && cnx.ReturnsKeysOfManyRows();
    try {
        cnx.StartWork();
    } catch (...) {
        const QString message = CurrentErrorMessage();
        ShowError(nullptr, QStringLiteral("Impossible d'ouvrir la transaction de l'importation.") + crlf
                               + QStringLiteral("Message : ") + message,
                  QStringLiteral("TCImportEngine.Importer"), false);
        return Echouer(message);
    }
    // When QuestionsFaites is already set the question step is skipped; the questionnaire step
    // runs only after the questions succeeded.
    bool ok = QuestionsFaites || EffectuerImportationQuestions(progression, true);
    // Questionnaires whose questions were not all created would point to no question.
    if (ok)
        ok = EffectuerImportationQuestionnaires(progression, true);
    if (ok) {
        try {
            cnx.CommitWork();
        } catch (...) {
            const QString message = CurrentErrorMessage();
            ShowError(nullptr,
                      QStringLiteral("Erreur lors de la validation de l'importation.") + crlf
                          + QStringLiteral("Message : ") + message,
                      QStringLiteral("TCImportEngine.Importer"), false);
            ok = Echouer(message);
        }
    } else {
        cnx.RollbackWork();
    }
    if (!ok) {
        // A lost connection is the reason, whatever step met it first.
        if (cnx.WorkLost())
            Echec = cnx.WorkLostMessage();
        // Reported as the tables whose changes the rollback may not have undone.
        TablesNonAnnulees = nonTransactionnelles;
        // The snapshot taken before the work started; it undoes codes, history and journal lines
        // of both steps.
        Restaurer(*avant);
        Journal.erase(Journal.begin() + journal, Journal.end());
        if (Echec.isEmpty())
            Echec = QStringLiteral("Erreur inconnue");
    }
    return ok;
}

bool TCImportEngine::EffectuerImportationQuestions(const TImportProgression* progression, bool ownTransaction)
{
    TCConnexion& cnx = *gConnexion;
    const QString place = QStringLiteral("TCImportEngine.EffectuerImportationQuestions");
    const int count = static_cast<int>(QuestionsImport.size());
    // Positions go from 0 to count - 1, one per question in the loop below.
    if (progression && progression->Bornes)
        progression->Bornes(0, count - 1);
    // CodeSite is set by Charger; 0 or below means the history of no site was read.
    if (CodeSite <= 0) {
        const QString text =
            QStringLiteral("ERREUR INTERNE : L'historique des importations n'a pas été chargé.\r\nImportation impossible.");
        ShowPlainMessage(text);
        return Echouer(text);
    }
    // Every question is looked at before anything is written.
    for (const auto& q : QuestionsImport) {
        QString text;
        if (q->Traitement == tqiAucun)
            text = QStringLiteral("La question <") + TexteAffiche(q->LibelleSource) + QStringLiteral("> n'a pas de ")
                   + QStringLiteral("traitement défini.") + crlf + QStringLiteral("L'importation ne peut pas être effectuée");
        else if ((q->Traitement == tqiCreer || q->Traitement == tqiRenommer) && q->code_question > 0)
            text = QStringLiteral("La question <") + TexteAffiche(q->LibelleSource) + QStringLiteral("> est déjà crée avec ")
                   + QStringLiteral("le code <") + Num(q->code_question) + QStringLiteral(">") + crlf
                   + QStringLiteral("L'importation ne peut pas être effectuée");
        if (!text.isEmpty()) {
            ShowPlainMessage(text);
            return Echouer(text);
        }
    }
    // In its own nested transaction, before any question row, since every question created is
    // given this class.
    const int classe = DeterminerClasseQuestionImport(true);
    if (classe <= 0) {
        const QString text = QStringLiteral("Il a été impossible de déterminer la classe de question a utiliser pour "
                                            "les questions devant être crées.\r\nL'importation ne peut pas être "
                                            "effectuée");
        ShowPlainMessage(text);
        return Echouer(text);
    }

    const auto etapeQuestion = [](const TCQuestionImport& q) {
        return QStringLiteral("L'historique de la question <") + TexteAffiche(q.libelle)
               + QStringLiteral("> n'a pas pu être mis à jour.");
    };
    int transaction = 0;
    try {
        if (ownTransaction)
            transaction = cnx.BeginTransaction(place);
        // If the batch fails it has already put memory back, and the row-by-row loop runs in the
        // same transaction; if the savepoint rollback raises, the catch below handles it.
        if (m_parLots && EssayerParLots([&] { QuestionsParLots(classe, progression); })) {
            if (ownTransaction)
                cnx.Commit(transaction);
            QuestionsFaites = true;
            return true;
        }
        for (int i = 0; i < count; ++i) {
            TCQuestionImport& q = *QuestionsImport[static_cast<std::size_t>(i)];
            if (progression && progression->Position)
                progression->Position(i);
            ProcessMessagesDuringWork();
            bool ok = true;
            // Created, renamed and identifier-less questions are written; substituted ones only
            // get history rows; any other treatment writes nothing.
            switch (q.Traitement) {
            case tqiCreer:
            case tqiRenommer:
            case tqiSansUid: {
                q.code_classe_question = classe;
                q.Sauver(false);
                // Sauver gives the question its database code; a code below 1 after it means the
                // row was not created.
                if (q.code_question < 1) {
                    ok = Echouer(QStringLiteral("La question <") + TexteAffiche(q.libelle)
                                 + QStringLiteral("> n'a pas pu être créée."));
                    break;
                }
                // Each answer choice left without a code is journaled through Echouer, which keeps
                // only the first reason.
                if (q.type_question == tqModalite)
                    for (const auto& m : q.Modalites)
                        if (m->code_modalite == 0)
                            ok = Echouer(QStringLiteral("La modalité <") + TexteAffiche(m->libelle)
                                         + QStringLiteral("> de la question <") + TexteAffiche(q.libelle)
                                         + QStringLiteral("> n'a pas pu être créée."));
                if (!ok)
                    break;
                // Only a question created whole counts as created.
                q.CodeLocal = q.code_question;
                // A question known from the history gets here only when its local question is
                // gone: the rows that name the deleted question and its answer choices go with it.
                if (!OublierQuestion(q)) {
                    ok = Echouer(etapeQuestion(q));
                    break;
                }
                // Sets the treatment to created and copies each choice's code into its CodeLocal;
                // this must come before MajHistorique, which records those local codes.
                MarquerCreee(q);
                ok = MajHistorique(q, false)
                     || Echouer(QStringLiteral("L'historique de la question <") + TexteAffiche(q.libelle)
                                + QStringLiteral("> n'a pas pu être enregistré."));
                break;
            }
            // Writes no row of its own: the history records the CodeLocal the question already
            // has.
            case tqiSubstituer:
                if (!OublierQuestion(q)) {
                    ok = Echouer(etapeQuestion(q));
                    break;
                }
                ok = MajHistorique(q, false)
                     || Echouer(QStringLiteral("L'historique de la question <") + TexteAffiche(q.libelle)
                                + QStringLiteral("> n'a pas pu être enregistré."));
                break;
            default:
                break;
            }
            if (!ok) {
                if (ownTransaction)
                    cnx.Rollback(transaction);
                return false;
            }
        }
        if (ownTransaction)
            cnx.Commit(transaction);
        QuestionsFaites = true;
        return true;
    } catch (...) {
        const QString message = CurrentErrorMessage();
        if (ownTransaction)
            cnx.Rollback(transaction);
        ShowError(nullptr, QStringLiteral("Erreur lors de l'importation des questions. \r\nMessage : ") + message, place,
                  false);
        return Echouer(message);
    }
}

// Writes the imported questionnaires in three phases: headers and question links, then the links'
// incidences rewritten into local codes, then the summary rules. Phase 2 comes after every header
// is written because a rewritten code may name a questionnaire of the import, whose local code is
// only known once it is saved.
bool TCImportEngine::EffectuerImportationQuestionnaires(const TImportProgression* progression, bool ownTransaction)
{
    TCConnexion& cnx = *gConnexion;
    const QString place = QStringLiteral("TCImportEngine.EffectuerImportationQuestionnaires");
    const int count = static_cast<int>(QuestionnairesImport.size());
    const auto bar = [progression](int position) {
        if (progression && progression->Position)
            progression->Position(position);
    };
    const auto title = [progression](const QString& text) {
        if (progression && progression->Titre) {
            progression->Titre(text);
            ProcessMessagesDuringWork();
        }
    };
    const bool hasBar = progression && progression->Position;
    // Bounds of 0 to count: each phase shows positions 1 to count and resets the bar to 0 at its
    // end.
    if (progression && progression->Bornes)
        progression->Bornes(0, count);

    // Built once for the step; the member pointers let CodeLocalQuestion and
    // CodeLocalQuestionnaire use them during rewriting.
    const TCQuestionImportIndex questions(QuestionsImport);
    const TIndexParSource<TCQuestionnaireImport> questionnaires(QuestionnairesImport);
    m_questions = &questions;
    m_questionnaires = &questionnaires;
    struct TFin {
        TCImportEngine* engine;
        ~TFin()
        {
            engine->m_questions = nullptr;
            engine->m_questionnaires = nullptr;
        }
    } fin{this};
    // Made on first need and kept, so the writers are prepared once per engine.
    if (!m_tables)
        m_tables = std::make_unique<TTables>();
    TTables& tables = *m_tables;

    QString etape;
    int transaction = 0;
    // Rolls back the step's own transaction and records the reason; every early failure below goes
    // through it.
    const auto failed = [&](const QString& reason) {
        if (ownTransaction)
            cnx.Rollback(transaction);
        return Echouer(reason);
    };
    try {
        if (ownTransaction)
            transaction = cnx.BeginTransaction(place);
        if (m_parLots && EssayerParLots([&] { QuestionnairesParLots(progression, questions); })) {
            if (ownTransaction)
                cnx.Commit(transaction);
            return true;
        }

        title(QStringLiteral("Importation des Questionnaires - phase 1"));
        for (int i = 0; i < count; ++i) {
            etape = QStringLiteral("phase 1 - Qre n°") + Num(i);
            TCQuestionnaireImport& q = *QuestionnairesImport[static_cast<std::size_t>(i)];
            bar(i + 1);
            // The link takes the libelle of its imported question, used in the journal and error
            // messages of phase 2.
            for (const auto& d : q.Details)
                if (const TCQuestionImport* question = questions.Find(d->CodeQuestionSource))
                    d->LibelleQuestion = question->libelle;
            TCImportItem* row = ChercherHistoriqueQuestionnaire(q);
            // A questionnaire to update or to ignore takes its local code from the history when it
            // has a row there.
            if (q.Traitement == tqrMettreAJour || q.Traitement == tqrIgnorer) {
                if (row)
                    q.CodeLocal = row->reference_loc;
            } else if (q.Traitement == tqrNouveau && row) {
                // The questionnaire it names is gone: it is written as new.
                if (!SupprimerReferenceImport(row, false))
                    return failed(etape);
            }
            if (q.Traitement != tqrIgnorer) {
                // Before the header is written, since a header already written keeps the reference
                // it has.
                ResoudreDateReference(q, questions);
                if (!q.SauverDefinition(questions, false, &tables.questionnaire, &tables.lien))
                    return failed(QStringLiteral("Le questionnaire <") + TexteAffiche(q.libelle)
                                  + QStringLiteral("> n'a pas pu être enregistré."));
                if (!MajHistorique(q, false))
                    return failed(QStringLiteral("L'historique du questionnaire <") + TexteAffiche(q.libelle)
                                  + QStringLiteral("> n'a pas pu être enregistré."));
            }
            if (hasBar) {
                bar(i + 1);
                ProcessMessagesDuringWork();
            }
        }
        bar(0);
        // The last link written keeps its values in the writer: a long incidence, marked, would be
        // held there once more while it is rewritten.
        tables.lien.ResetFields(false);

        title(QStringLiteral("Importation des Questionnaires - phase 2"));
        for (int i = 0; i < count; ++i) {
            etape = QStringLiteral("phase 2 - Qre n°") + Num(i);
            TCQuestionnaireImport& q = *QuestionnairesImport[static_cast<std::size_t>(i)];
            if (hasBar) {
                bar(i + 1);
                ProcessMessagesDuringWork();
            }
            if (q.Traitement == tqrIgnorer)
                continue;
            for (const auto& d : q.Details) {
                ConvertirIncidencesLien(q, *d);
                // The incidences are rewritten in memory first; a link never written (no code) is
                // not updated.
                if (d->CodeLien <= 0)
                    continue;
                try {
                    TCTQue_TC_Questionnaire_Question& link = tables.lien;
                    // The fields are reset, the key set in field 0 and only the three incidence
                    // columns updated.
                    link.ResetFields(false);
                    link.FieldByIndex(0).SetAsInteger(d->CodeLien);
                    link.FieldByName(QStringLiteral("incidence_valeur")).SetAsString(d->IncidenceValeur);
                    link.FieldByName(QStringLiteral("incidence_active")).SetAsString(d->IncidenceActive);
                    link.FieldByName(QStringLiteral("incidence_sortie")).SetAsString(d->IncidenceSortie);
                    if (!link.Update(QStringLiteral("incidence_valeur, incidence_active, incidence_sortie"), false))
                        throw Exception(QStringLiteral("Plusieurs lignes modifiées."));
                } catch (...) {
                    const QString line = QStringLiteral("erreur lors de la mise à jour de l'enregistrement des "
                                                        "incidences liées à la question ")
                                         + TexteAffiche(d->LibelleQuestion);
                    Journal.append(line);
                    // A link left with the codes of the emitting database would be wrong.
                    return failed(line + crlf + CurrentErrorMessage());
                }
            }
        }
        bar(0);

        title(QStringLiteral("Importation des Questionnaires - phase 3"));
        for (int i = 0; i < count; ++i) {
            etape = QStringLiteral("phase 3 - Qre n°") + Num(i);
            TCQuestionnaireImport& q = *QuestionnairesImport[static_cast<std::size_t>(i)];
            if (hasBar) {
                bar(i + 1);
                ProcessMessagesDuringWork();
            }
            if (q.Traitement == tqrIgnorer)
                continue;
            for (int j = 0; j < static_cast<int>(q.Resumes.size()); ++j) {
                etape = QStringLiteral("phase 3 - Qre n°") + Num(i) + QStringLiteral(" - Res n°") + Num(j);
                auto* r = dynamic_cast<TCResumeImport*>(q.Resumes[static_cast<std::size_t>(j)].get());
                // An entry not of the import type, or of a type that is not written, is skipped.
                if (!r || !ResumeEcrit(*r))
                    continue;
                if (r->type_resume == 10) {
                    // Its sous_type names a questionnaire of the emitting database.
                    const TCImportItem* fils = Historique.Find(r->sous_type, thQuestionnaire);
                    // A rule naming a questionnaire the history does not know is not written.
                    if (!fils)
                        continue;
                    r->sous_type = fils->reference_loc;
                }
                // A rule imported before keeps its local code when its row still exists; when
                // OpenRecordSet returns false, the code is dropped and its history row deleted, so
                // the rule is inserted as new.
                if (TCImportItem* row = ChercherHistoriqueResume(*r)) {
                    r->CodeLocal = row->reference_loc;
                    std::unique_ptr<TRecordSet> rs;
                    if (!cnx.OpenRecordSet(QStringLiteral("SELECT * FROM QUE_RESUME WHERE code_resume = ")
                                               + Num(r->CodeLocal),
                                           rs)) {
                        r->CodeLocal = 0;
                        if (!SupprimerReferenceImport(row, false))
                            return failed(etape);
                    }
                }
                ConvertirResume(q, *r);

                TCTQue_Resume& t = tables.resume;
                // A rule with a local code updates its row by key; one without it gets a new row.
                if (r->CodeLocal > 0) {
                    t.ResetFields(false);
                    t.FieldByIndex(0).SetAsInteger(r->CodeLocal);
                } else {
                    t.New();
                }
                r->RemplirLigne(t, q.CodeLocal);
                if (r->CodeLocal > 0) {
                    if (!t.Update(QStringLiteral("code_questionnaire, type_resume, sous_type, libelle, reference, "
                                                 "syntaxe, incidence, syntaxe_comp, incidence_comp, ordre"),
                                  false))
                        throw Exception(QStringLiteral("Plusieurs lignes modifiées."));
                } else {
                    if (!t.Insert(false))
                        throw Exception(QStringLiteral("Aucune ligne n'a été créée dans la table QUE_RESUME."));
                    // The code the new row received is read back from field 0 and recorded in the
                    // history.
                    r->CodeLocal = t.FieldByIndex(0).GetAsInteger();
                    if (!MajHistorique(*r, false))
                        return failed(QStringLiteral("L'historique du résumé <") + TexteAffiche(r->libelle)
                                      + QStringLiteral("> n'a pas pu être enregistré."));
                }
            }
        }
        bar(0);

        if (ownTransaction)
            cnx.Commit(transaction);
        return true;
    } catch (...) {
        const QString message = CurrentErrorMessage();
        if (ownTransaction)
            cnx.Rollback(transaction);
        ShowError(nullptr,
                  QStringLiteral("Erreur lors de l'importation des questionnaires. \r\nétape : ") + etape + crlf
                      + QStringLiteral("Message : ") + message,
                  place, false);
        return Echouer(QStringLiteral("étape : ") + etape + crlf + message);
    }
}

void TCImportEngine::MarquerCreee(TCQuestionImport& question)
{
    // Later steps see this treatment; a snapshot restore after failure puts back the one it had.
    question.Traitement = tqiCreee;
    if (question.type_question == tqModalite)
        for (const auto& m : question.Modalites)
            if (auto* mi = dynamic_cast<TCModaliteImport*>(m.get()))
                mi->CodeLocal = m->code_modalite;
}

void TCImportEngine::ResoudreDateReference(TCQuestionnaireImport& q, const TCQuestionImportIndex& questions)
{
    // A header already written keeps the code it has.
    if (q.CodeLocal > 0 || q.question_date_reference <= 0)
        return;
    // Rewritten only when the question was imported with a local code; otherwise the source code
    // stays and the journal says so.
    const int local = questions.CodeLocal(q.question_date_reference);
    if (local > 0)
        q.question_date_reference = local;
    else
        Journal.append(QStringLiteral("Qre <") + TexteAffiche(q.libelle)
                       + QStringLiteral("> - question de date de référence - référence à une question hors "
                                        "importation ")
                       + Num(q.question_date_reference));
}

void TCImportEngine::ConvertirIncidencesLien(const TCQuestionnaireImport& q, TCQuestionnaireDetail& d)
{
    const QString context =
        QStringLiteral("Qre <") + TexteAffiche(q.libelle) + QStringLiteral("> - Qon <") + TexteAffiche(d.LibelleQuestion)
        + QStringLiteral("> - ");
    // Each non-empty incidence is rewritten with its own context, so journal lines name which of
    // the three it came from.
    if (!d.IncidenceValeur.isEmpty())
        d.IncidenceValeur = ConvertirIncidence(d.IncidenceValeur, context + QStringLiteral("incidence <valeur>."));
    if (!d.IncidenceActive.isEmpty())
        d.IncidenceActive = ConvertirIncidence(d.IncidenceActive, context + QStringLiteral("incidence <activation>."));
    if (!d.IncidenceSortie.isEmpty())
        d.IncidenceSortie = ConvertirIncidence(d.IncidenceSortie, context + QStringLiteral("incidence <sortie>."));
}

void TCImportEngine::ConvertirResume(const TCQuestionnaireImport& q, TCResumeImport& r)
{
    const QString context = QStringLiteral("Qre <") + TexteAffiche(q.libelle) + QStringLiteral("> - ")
                            + QStringLiteral("Résumé <") + LibelleTypeResume(r) + QStringLiteral(" / ")
                            + TexteAffiche(r.libelle);
    // The questionnaire the rule calls on, by its local code.
    if (r.reference > 0) {
        const int local = QuestionnaireLocal(r.reference);
        if (local > 0)
            r.reference = local;
        else
            Journal.append(context + QStringLiteral(" référence - référence à un questionnaire hors importation ")
                           + Num(r.reference));
    }
    // Blank incidences are left untouched and never marked.
    if (!gStringManager->CollapseBlanks(r.incidence).isEmpty())
        r.incidence = ConvertirIncidence(r.incidence, context + QStringLiteral(" incidence principale"));
    if (!gStringManager->CollapseBlanks(r.incidence_comp).isEmpty())
        r.incidence_comp = ConvertirIncidence(r.incidence_comp, context + QStringLiteral(" incidence complémentaire"));
}

bool TCImportEngine::ResumeEcrit(const TCResume& r)
{
    // Types 7, 9 and 50 are kept in memory but never written to QUE_RESUME.
    return r.type_resume != 7 && r.type_resume != 9 && r.type_resume != 50;
}

// ---------------------------------------------------------------------------------------------
// Code rewriting

QString TCImportEngine::ConvertirIncidence(const QString& text, const QString& context)
{
    // Unresolved references, each once (letters A to Z without regard to case), in the order met.
    struct TReference {
        QString texte;
        bool modalite;
    };
    std::vector<TReference> references;
    QSet<QString> seen;
    // Keys are lowered in ASCII, so "{q12}" and "{Q12}" are journaled once, in the form met first.
    const auto ajouterReference = [&](const QString& reference, bool modalite) {
        const QString key = LowerAscii(reference);
        if (seen.contains(key))
            return;
        seen.insert(key);
        references.push_back({reference, modalite});
    };
    bool warning = false;
    const auto journalReferences = [&] {
        for (const TReference& r : references)
            Journal.append(r.modalite ? context + QStringLiteral(" - référence à un code modalité hors importation ")
                                            + r.texte
                                      : context + QStringLiteral(" - référence à une question hors importation {")
                                            + r.texte + QLatin1Char('}'));
    };

    // Pass 1: brace codes.
    QString out;
    out.reserve(text.size() + 16);
    qsizetype from = 0;
    for (;;) {
        const qsizetype open = text.indexOf(QLatin1Char('{'), from);
        if (open < 0) {
            out += QStringView(text).mid(from);
            break;
        }
        // Everything up to and including the "{" is copied as it is.
        out += QStringView(text).mid(from, open - from + 1);
        const qsizetype close = text.indexOf(QLatin1Char('}'), open + 1);
        if (close < 0) {
            // The rest is left as it is, behind a mark that the user can find; the text is
            // flagged and journaled like any code the rewriting could not read.
            const QString rest = text.mid(open + 1);
            out += kAccolade + rest;
            Journal.append(context + QStringLiteral(" - accolade non fermée : {")
                           + (rest.size() > 40 ? rest.left(40) + QStringLiteral("...") : rest));
            journalReferences();
            return kMarque + out;
        }
        const QString code = text.mid(open + 1, close - open - 1);
        from = close; // the "}" is copied with what follows it
        // An empty code "{}" has no letter and falls into the unknown branch below.
        const QChar letter = code.isEmpty() ? QChar() : UpperAscii(code.at(0));
        if (letter == QLatin1Char('C') || letter == QLatin1Char('D') || letter == QLatin1Char('P')
            || letter == QLatin1Char('Q')) {
            // The number runs over digits, spaces and dots after the letter; what follows is kept
            // as the remainder.
            qsizetype end = 1;
            while (end < code.size()
                   && (code.at(end) == QLatin1Char(' ') || code.at(end) == QLatin1Char('.') || IsDigit(code.at(end))))
                ++end;
            const QString number = code.mid(1, end - 1);
            const QString remainder = code.mid(end);
            // A code with no number, such as "{Qabc}", is copied unchanged and not journaled.
            if (gStringManager->CollapseBlanks(number).isEmpty()) {
                out += code;
                continue;
            }
            const qsizetype dot = number.indexOf(QLatin1Char('.'));
            int n = 0;
            int m = 0;
            bool resolved;
            // For example "{Q12.3}" with question 12 imported as 40 and questionnaire 3 as 8
            // becomes "{Q40.8}". "12." leaves an empty part after the dot, which does not parse
            // and stays unresolved.
            if (dot >= 0)
                resolved = DecimalInteger(gStringManager->CollapseBlanks(number.left(dot)), n)
                           && DecimalInteger(gStringManager->CollapseBlanks(number.mid(dot + 1)), m);
            else
                resolved = DecimalInteger(gStringManager->CollapseBlanks(number), n);
            QString rewritten;
            if (resolved) {
                const int question = CodeLocalQuestion(n);
                resolved = question > 0;
                rewritten = Num(question);
                if (resolved && m > 0) {
                    const int questionnaire = CodeLocalQuestionnaire(m);
                    resolved = questionnaire > 0;
                    rewritten += QLatin1Char('.') + Num(questionnaire);
                }
            }
            // The letter is written upper case, so "{q12}" comes out as "{Q...}" whether or not it
            // resolved.
            out += letter;
            if (resolved) {
                out += rewritten;
            } else {
                // An unresolved number is copied back as written and the code recorded once for
                // the journal.
                out += number;
                ajouterReference(code, false);
            }
            out += remainder;
        } else if (letter == QLatin1Char('A')) {
            out += code;
            Journal.append(context + QStringLiteral(" - fait référence à un antécédent {") + code
                           + QStringLiteral("}- A VERIFIER"));
            warning = true;
        } else if (letter == QLatin1Char('R') || letter == QLatin1Char('V')) {
            out += code;
        } else {
            out += code;
            Journal.append(context + QStringLiteral(" - code inconnu {") + code + QLatin1Char('}'));
            warning = true;
        }
    }

    // Pass 2: answer-choice references, a backquote and digits.
    QString second;
    second.reserve(out.size() + 8);
    from = 0;
    for (;;) {
        const qsizetype quote = out.indexOf(QLatin1Char('`'), from);
        if (quote < 0) {
            second += QStringView(out).mid(from);
            break;
        }
        second += QStringView(out).mid(from, quote - from + 1);
        qsizetype end = quote + 1;
        while (end < out.size() && IsDigit(out.at(end)))
            ++end;
        const QString digits = out.mid(quote + 1, end - quote - 1);
        from = end;
        int code = 0;
        // A backquote with no digits, or more than 10 significant ones, is journaled as a parse
        // problem but does not mark the text by itself.
        if (!DecimalInteger(digits, code)) {
            second += digits;
            Journal.append(context + QStringLiteral(" - pb analyse code modalité `") + digits);
            continue;
        }
        // The history maps a choice's source code to its local code: for example "`15" with a row
        // pointing to 92 becomes "`92".
        const TCImportItem* row = Historique.Find(code, thModalite);
        if (row && row->reference_loc > 0) {
            second += Num(row->reference_loc);
        } else {
            second += digits;
            ajouterReference(QLatin1Char('`') + digits, true);
            warning = true;
        }
    }

    // Pass 3: the first "/*WIZ:" comment goes.
    const qsizetype wiz = second.indexOf(QLatin1String("/*WIZ:"));
    if (wiz >= 0) {
        const qsizetype end = second.indexOf(QLatin1String("*/"), wiz + 6);
        second.remove(wiz, end < 0 ? second.size() - wiz : end + 2 - wiz);
    }

    // Pass 4.
    if (!references.empty())
        warning = true;
    journalReferences();
    return warning ? kMarque + second : second;
}
