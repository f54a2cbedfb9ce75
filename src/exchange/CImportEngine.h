#pragma once
// The import of one element-exchange file: the import objects that the file reader creates, the
// local question library and questionnaires against which the wizard settles conflicts, and the
// import history of the file's source site. Once every question and questionnaire has its
// treatment, the launch creates the questions with their answer choices, writes the questionnaires
// with their links and summary rules, rewrites to local codes the codes of their incidences and
// those that their headers and rules hold (the reference-date question, the questionnaire a rule
// calls on), records the history and keeps a journal of what needs the user's attention.
//
// The launch is all or nothing: it runs in one transaction, and any failure rolls the database
// back and puts the import objects and the history back as they were before it.

#include "CImportStructure.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

// What long work shows: a bar (its range, then its position) and the title of the current phase.
// Every member may be left empty.
struct TImportProgression {
    std::function<void(int minimum, int maximum)> Bornes;
    std::function<void(int position)> Position;
    std::function<void(const QString& title)> Titre;
};

class TCImportEngine {
public:
    TCImportEngine();
    ~TCImportEngine();
    TCImportEngine(const TCImportEngine&) = delete;
    TCImportEngine& operator=(const TCImportEngine&) = delete;

    bool QuestionsFaites = false; // the question step has run to its end
    int CodeSite = 0;             // the source site; 0 until Charger
    std::vector<std::unique_ptr<TCQuestionImport>> QuestionsImport;           // in file order
    std::vector<std::unique_ptr<TCQuestionnaireImport>> QuestionnairesImport; // in file order
    TCQuestions QuestionsLocales;
    TCQuestionnaires QuestionnairesLocaux;
    TCImports Historique;
    QStringList Journal;
    // Why the last launch failed; empty after a launch that succeeded.
    QString Echec;
    // The tables of the last failed launch that kept what it wrote before the failure: MySQL tables
    // of an engine without transactions ignore the rollback. Empty when the database is as it was.
    QStringList TablesNonAnnulees;

    // Loads the local library (by libelle), the local questionnaires and the site's history.
    // False when one of them could not be read whole (each failure has been reported).
    bool Charger(int codeSite, bool ownTransaction);
    // Whether what Charger read is still what the database holds: the local library, the local
    // questionnaires and the site's history, on which every decision of the wizard rests. False
    // with `changes` naming what was changed since (by another workstation: an import of the same
    // file, a question created or renamed, a questionnaire deleted). Raises when they cannot be
    // read again. For the launch, under the connection's guard, before anything is written.
    bool LectureAJour(QStringList& changes);
    // Makes the lookup tables of the library and of the local questionnaires again (Charger
    // makes them).
    void IndexerLibrairie();
    // Reads together the answer choices of the local questions that the imported questions meet
    // in a conflict (the wizard shows them beside each), instead of one query per conflict.
    // False when they could not be read: those questions are left unread, each to be read when
    // it is shown.
    bool ChargerModalitesConflits();

    // By position in their lists; an index out of range raises an error.
    TCQuestionImport* QuestionImportByIndex(int index) const;
    TCQuestionnaireImport* QuestionnaireImportByIndex(int index) const;
    TCQuestion* QuestionLocaleByIndex(int index) const;
    // The local question of that code, null when the library has none (deleted since).
    TCQuestion* QuestionLocaleParCode(int codeQuestion) const;
    // The first local questionnaire of that code, null when there is none (deleted since).
    TCQuestionnaire* QuestionnaireLocalParCode(int codeQuestionnaire) const;

    // The first history row of the element's kind whose reference_ext is its source code.
    TCImportItem* ChercherHistoriqueQuestion(int index) const;
    TCImportItem* ChercherHistoriqueQuestion(const TCQuestionImport& question) const;
    TCImportItem* ChercherHistoriqueModalite(const TCModaliteImport& modalite) const;
    TCImportItem* ChercherHistoriqueQuestionnaire(const TCQuestionnaireImport& questionnaire) const;
    TCImportItem* ChercherHistoriqueResume(const TCResumeImport& resume) const;

    // The first local question, in library order, whose unique_id (kind 1; a blank imported
    // unique_id never conflicts) or else whose libelle (kind 2) equals the imported question's,
    // letters A to Z without regard to case and libelles as they are stored.
    bool ChercherConflitQuestion(int index, int& kind, TCQuestion*& local) const;
    // name + " (a)", " (b)", ...: the first that no local libelle holds once stored (a long name
    // is shortened so that the stored libelle keeps its mark).
    QString DeterminerNouveauNom(const QString& name) const;
    // The code of the question class "Importations", created when there is none; 0 on failure.
    int DeterminerClasseQuestionImport(bool ownTransaction);

    // The launch: the question step unless it has already run, then the questionnaire step, in
    // one transaction. False after a failure (Echec says why): the database and the engine are
    // as they were before the launch, save for Journal.
    bool Importer(const TImportProgression* progression = nullptr);
    // The two steps. Each stops at the first failure, reported, and answers false.
    bool EffectuerImportationQuestions(const TImportProgression* progression, bool ownTransaction);
    bool EffectuerImportationQuestionnaires(const TImportProgression* progression, bool ownTransaction);

    // The incidence with its question, questionnaire and answer-choice codes rewritten to local
    // codes; what cannot be resolved stays, is journaled (each line begins with `context`) and
    // marks the text with "@@@@@ ". Reads only the import objects and the history.
    QString ConvertirIncidence(const QString& text, const QString& context);
    // The local code of the first imported question (questionnaire) with that source code; 0
    // when there is none.
    int CodeLocalQuestion(int codeSource) const;
    int CodeLocalQuestionnaire(int codeSource) const;
    // The local questionnaire of a source code_questionnaire: the imported one of that code, else
    // the one that the site's history names when it still exists; 0 when neither is known.
    int QuestionnaireLocal(int codeSource) const;

    // History rows for an element, each added only when the lookup finds none. False after a
    // failure, reported; the row whose storing failed stays in the list.
    bool MajHistorique(TCQuestionImport& question, bool ownTransaction);
    bool MajHistorique(TCQuestionnaireImport& questionnaire, bool ownTransaction);
    bool MajHistorique(TCResumeImport& resume, bool ownTransaction);
    // Deletes one history row and removes it from the list. False after a failure, reported.
    bool SupprimerReferenceImport(TCImportItem* row, bool ownTransaction);

private:
    // What Charger read, each part as a digest that does not depend on the order of the rows.
    struct TLecture {
        QByteArray Questions;
        QByteArray Questionnaires;
        QByteArray Historique;
    };
    static TLecture Lecture(const TCQuestions& questions, const TCQuestionnaires& questionnaires,
                            const TCImports& historique);
    TLecture m_lu;

    struct TEtat;
    struct TTables;
    std::unique_ptr<TEtat> Sauvegarder() const;
    void Restaurer(const TEtat& etat);
    bool Echouer(const QString& reason);
    // The tables the launch writes whose engine ignores a rollback (on MySQL, an engine without
    // transactions such as MyISAM), in the order of their names.
    static QStringList TablesNonTransactionnelles();
    // Deletes the history rows of a question about to be created again (its local question was
    // deleted since): its own row and those of its answer choices under it.
    bool OublierQuestion(const TCQuestionImport& question);
    // Adds a row for the source site unless one is found; false when its storing failed.
    bool AjouterHistorique(int typeImport, int sousType, int referenceExt, int referenceLoc, int valeurNum);

    // What the launch's steps do to an element before writing it, the same whether its rows go
    // one at a time or grouped (CImportEngineLots.cpp). Each unresolved code is journaled.
    // A question created whole: it and its answer choices now count as created.
    static void MarquerCreee(TCQuestionImport& question);
    // A new header's reference-date question, by its local code.
    void ResoudreDateReference(TCQuestionnaireImport& questionnaire, const TCQuestionImportIndex& questions);
    // The three incidences of a link, rewritten to local codes.
    void ConvertirIncidencesLien(const TCQuestionnaireImport& questionnaire, TCQuestionnaireDetail& detail);
    // The questionnaire a rule calls on and its two incidences, rewritten to local codes.
    void ConvertirResume(const TCQuestionnaireImport& questionnaire, TCResumeImport& resume);
    // Whether the launch writes a rule of that kind (types 7, 9 and 50 are not written).
    static bool ResumeEcrit(const TCResume& resume);

    // The writes of the two steps sent many rows at a time, where the server gives back the keys
    // of many inserted rows (CImportEngineLots.cpp): the same rows, history and journal as the
    // steps write row by row, in a few statements. Each raises when it gives up (a failure, or a
    // case it leaves to the rows one at a time) and shows nothing.
    void QuestionsParLots(int classe, const TImportProgression* progression);
    void QuestionnairesParLots(const TImportProgression* progression, const TCQuestionImportIndex& questions);
    // Runs one of them inside a savepoint: true once it has run to its end; false when it gave
    // up, everything it wrote undone and the engine as before it, for the row-at-a-time step to
    // run and to report what it always reports. Raises only when its writes could not be undone.
    bool EssayerParLots(const std::function<void()>& ecrire);
    // Set by Importer for its launch: the server gives back many keys and every table of the
    // launch keeps transactions (what was written can be undone before the rows go one at a time).
    bool m_parLots = false;

    // The library's first question by lower-cased unique_id and by lower-cased stored libelle.
    QHash<QString, int> m_parUid;
    QHash<QString, int> m_parLibelle;
    QHash<int, int> m_parCode;
    // The first local questionnaire by code, and how many of the list were indexed.
    QHash<int, int> m_questionnaireParCode;
    std::size_t m_questionnairesIndexes = 0;
    // Lookups of the imported objects while a step runs (a step does not change the lists).
    const TCQuestionImportIndex* m_questions = nullptr;
    const TIndexParSource<TCQuestionnaireImport>* m_questionnaires = nullptr;
    std::unique_ptr<TTables> m_tables;
};
