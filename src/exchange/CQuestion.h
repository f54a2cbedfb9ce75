#pragma once
// The questionnaire model: questionnaires, their questions (with the fields of the question link
// through which each was loaded), the answer choices of a question and the summary rules of a
// questionnaire, as the records application stores them in its QUE_* tables; their loading, the
// saving of a question with its answer choices, the lists of questionnaires, of questions and
// of question classes, and the process-wide question cache.
//
// Lists own their items. The import derives its objects from these classes and keeps them in
// the same lists, which is why every class that a list holds has a virtual destructor; the only
// virtual operation is TCQuestionSmall::LoadFromDataSet. Booleans are -1 / 0 in the database.

#include "WinTools.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class TRecordSet;
class TCTable;

// Long work reports how much of it is done: `done` of `total` steps.
using TProgression = std::function<void(int done, int total)>;

// Question type codes that the model tells apart.
enum : int {
    tqNumerique = 1,
    tqModalite = 2, // the only type whose answer choices are saved, copied and exported
    tqDate = 3,
    tqOuiNon = 4,
    tqTexte = 5,
    tqNumerique6 = 6,
    tqDate7 = 7,
    tqProfessionnel = 9,
};

// A name or another text of an element as a list, a label, a message or a journal line shows it:
// whole up to kLongueurAffichee characters, beyond that its first kLongueurAffichee characters
// followed by "...". A file may carry a text of any length (a question name of 100 MB): laid out
// in a list or a label, or copied into every line that names it, such a text would cost many
// times its size, and minutes, for a line that shows a few words of it. The element keeps its
// whole text, which is what is stored.
constexpr qsizetype kLongueurAffichee = 255;
QString TexteAffiche(const QString& text);

// One answer choice (QUE_MODALITE). A negative code marks the stored answer choice whose code is
// its absolute value for deletion at the next saving of its question.
class TCModalite {
public:
    virtual ~TCModalite() = default;

    int code_modalite = 0;
    int ordre = 0;
    QString libelle;
    bool est_masquee = false;
    double valeur = 0; // 0 for a Null column
    QString libelle_long;
    int code_style = 0; // never loaded from the database

    void Assign(const TCModalite& source);
    // Sets the columns of a QUE_MODALITE row that the answer choice gives (not its key nor its
    // question).
    void RemplirLigne(TCTable& row) const;
};

// The short question row.
class TCQuestionSmall {
public:
    TCQuestionSmall() = default;
    virtual ~TCQuestionSmall() = default;
    TCQuestionSmall(const TCQuestionSmall&) = delete;
    TCQuestionSmall& operator=(const TCQuestionSmall&) = delete;

    int code_question = 0;      // 0 or less: not stored yet
    int code_questionnaire = 0; // the questionnaire of the link it was loaded through, else 0
    int code_classe_question = 0;
    QString libelle;
    int type_question = 0;

    // Copies the current row of a result set into the object, each field only when the result
    // set has a column of its name.
    virtual void LoadFromDataSet(const TRecordSet& dataset);
};

// One question, with the fields of the question link it was loaded through and its answer
// choices.
class TCQuestion : public TCQuestionSmall {
public:
    int code_questionnaire_question = 0;
    std::optional<double> valeur_min;
    std::optional<double> valeur_max;
    bool non_reponse = false;
    bool derniere_reponse = false;
    int type_option1 = 0;
    bool DateHeure = false; // a date question with time
    int type_option2 = 0;
    int type_option3 = 0;
    bool DateDuJour = false; // a date question defaulting to today
    int hauteur = 0;
    bool multiple = false;
    bool lecture_seule = false;
    bool LectureSeule2 = false; // the column held exactly 2
    int syntaxe = 0;
    QString expression;
    int chiffre_apres_virgule = 0; // -1 for none
    QString unique_id;
    QString style_reponse;
    int memoriser_derniere = 0;
    int question_user_group = 0; // above 0: a user-group question
    int option_diver = 0;
    std::vector<std::unique_ptr<TCModalite>> Modalites;
    // The question link.
    int ordre = 0;
    QString saut;
    bool est_invisible = false;
    int syntaxe_valeur = 2;
    QString incidence_valeur;
    int syntaxe_active = 2;
    QString incidence_active;
    int syntaxe_sortie = 2;
    QString incidence_sortie;
    QString incidence_brouillon;
    // Whether Modalites holds what the database had (read by ChargerModalites, or copied from a
    // question that had read them): a question whose answer choices were read and found empty
    // is not read again for each copy.
    bool ModalitesChargees = false;

    void LoadFromDataSet(const TRecordSet& dataset) override;
    // Empties Modalites and reads the question's answer choices, in their order. Errors reach
    // the caller.
    void ChargerModalites();
    // Whether a question link joins this question to one of the questionnaires of
    // `questionnaireCodes`, a parenthesised list such as "(0,12,15)". A failure is reported and
    // answers false; `failed`, when given, then tells it from a question that is not linked.
    bool EstDansQuestionnaires(const QString& questionnaireCodes, bool ownTransaction, bool* failed = nullptr);
    // Copies the question's own fields and its answer choices (read first for a question of
    // type 2 that has none yet); neither code_questionnaire, LectureSeule2 nor the link.
    void Assign(TCQuestion& source);
    // The lines that describe the question beside a conflicting one.
    QString Description() const;
    // Inserts or updates the question and, for type 2, its answer choices, deleting those marked
    // for deletion. Reports its failures and raises nothing; a failed insert leaves
    // code_question below 1.
    void Sauver(bool ownTransaction);
    // Sets the columns of a QUE_QUESTION row that Sauver writes, but the key.
    void RemplirLigne(TCTable& row) const;
};

// Reads the answer choices of several questions (of distinct codes) with a few queries rather
// than one each: each question's Modalites is replaced by what its ChargerModalites would read, in
// the same order. Errors reach the caller; the questions whose answer choices were not all read
// then have ModalitesChargees false.
void ChargerModalitesQuestions(const std::vector<TCQuestion*>& questions);

// One summary rule (QUE_RESUME).
class TCQuestionnaireError;
using TCQuestionnaireErrors = std::vector<TCQuestionnaireError>;

class TCResume {
public:
    virtual ~TCResume() = default;

    int code_resume = 0;
    int code_questionnaire = 0;
    int type_resume = 0;
    int sous_type = 0;
    QString libelle;
    int reference = 0;
    int syntaxe = 2;
    QString incidence;
    int syntaxe_comp = 2;
    QString incidence_comp;
    int ordre = 0;

    void LoadFromDataSet(const TRecordSet& dataset);
    // The rule's own check: a rule whose reference names a questionnaire that is not exported
    // adds one error. Returns the number of errors added (0 or 1).
    int VerifierFormulaire(TCQuestionnaireErrors& errors, const QSet<int>& exportedCodes) const;
    // Sets the columns of a QUE_RESUME row, but the key, the rule belonging to `questionnaire`.
    void RemplirLigne(TCTable& row, int questionnaire) const;
};

class TCLectureQuestionnaires;

// One questionnaire.
class TCQuestionnaire {
public:
    TCQuestionnaire() = default;
    virtual ~TCQuestionnaire() = default;
    TCQuestionnaire(const TCQuestionnaire&) = delete;
    TCQuestionnaire& operator=(const TCQuestionnaire&) = delete;

    int code_questionnaire = 0;
    QString libelle;
    bool est_super = false; // the column held exactly -1
    QString sous_questionnaire; // sub-questionnaire codes separated by "," or ";"
    bool hidden = false;
    QString unique_id;
    int mode_sauvegarde = 0;
    int lancer_formulaire = 0;
    int fenetre_destination = 0;
    int question_date_reference = 0;
    int duree_validite = 0;
    int type_duree_validite = 0;
    int int_libre = 0;
    QString fusion;
    QString libelle_consult;
    std::vector<std::unique_ptr<TCQuestion>> Questions; // in link order
    std::vector<std::unique_ptr<TCResume>> Resumes;

    void LoadFromDataSet(const TRecordSet& dataset);
    // Reads the questionnaire's header, its questions and their answer choices. Errors reach the
    // caller, after a message unless theirs begins with "--"; a question list that could not be
    // read whole is such an error. With `lecture`, what it has read for its questionnaires
    // stands for the statements of this one (same result, messages and errors).
    void Charger(int code, bool ownTransaction, TCLectureQuestionnaires* lecture = nullptr);
    // Appends the questions linked to the questionnaire (to those of its sub-questionnaires for a
    // super-questionnaire), in link order, with their link fields; `columns` is the SELECT's
    // column list. Returns false when the list could not be read whole, with the reason in
    // `failure` (when given): a super-questionnaire's failure has been shown already, and its
    // reason begins with "--"; the ordinary list's is not shown. `lecture` serves only a load
    // of every column with the answer choices.
    bool ChargerListeQuestions(bool loadModalities, const QString& columns, QString* failure = nullptr,
                               TCLectureQuestionnaires* lecture = nullptr);
    // Appends the questionnaire's summary rules; false after a failure, which has been shown.
    bool ChargerResumes(TCLectureQuestionnaires* lecture = nullptr);
    // Copies the header and a copy of each question (without link fields); no summary rule.
    void Assign(const TCQuestionnaire& source);

private:
    // Appends the questions of the question query's result; `chargerModalites` reads the answer
    // choices of the questions read from their rows.
    // `Rows`: the rows of a result set, or those of a grouped read.
    template <class Rows>
    void LireQuestions(Rows& rows, bool loadModalities,
                       const std::function<void(const std::vector<TCQuestion*>&)>& chargerModalites);
};

// One finding of the reference check.
class TCQuestionnaireError {
public:
    int CodeProprietaire = 0;
    int TypeErreur = 1;
    QString Message;
    QString Table;
    QString Colonne;
    QString Libelle;
    int CodeElement = 0;
    QString Texte;
    int Ligne = 0;
    int Position = 0;
};

class TCQuestionnaires {
public:
    std::vector<std::unique_ptr<TCQuestionnaire>> Questionnaires;

    // Appends the questionnaires of the database (visible ones only when asked) with five header
    // fields, in label order. A failure is reported and answers false; what was read stays.
    bool Charger(bool visibleOnly);
    TCQuestionnaire* QuestionnaireByCode(int code) const;
};

// Every question of the database: the local question library of the import.
class TCQuestions {
public:
    std::vector<std::unique_ptr<TCQuestion>> Questions;

    // Appends every question, all columns, in label order. A failure is reported and answers
    // false; what was read stays.
    bool Charger(bool ownTransaction);
};

// The question classes: libelle and code_classe_question, in label order.
class TCClassesQuestions {
public:
    explicit TCClassesQuestions(bool ownTransaction);

    std::vector<TOStrInt> Classes;

    // Inserts a class and appends it; its code, or -1 after a failure (reported).
    int Ajouter(const QString& libelle, bool ownTransaction);
    // Raises an error for an index out of range.
    TOStrInt& ClasseByIndex(int index);
};

// Copies of questions, at most one per code_question, in the order of their first addition.
class TCQuestionCache {
public:
    TCQuestionCache() = default;
    TCQuestionCache(const TCQuestionCache&) = delete;
    TCQuestionCache& operator=(const TCQuestionCache&) = delete;

    const std::vector<std::unique_ptr<TCQuestion>>& Questions() const { return m_questions; }

    // Stores a copy, unless a question of that code is held already (the first copy stays).
    void Add(TCQuestion& question);
    TCQuestion* Find(int code_question) const;
    void Clear();

private:
    std::vector<std::unique_ptr<TCQuestion>> m_questions;
    // The same questions by code: questionnaires that share questions are loaded without a
    // walk of the whole cache per link.
    QHash<int, TCQuestion*> m_byCode;
};

// The questions read during this run, with their answer choices: a question is read from the
// database the first time a questionnaire that links it is loaded, and copied from here after.
extern TCQuestionCache* const gQuestionCache;
