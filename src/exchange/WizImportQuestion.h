#pragma once
// The import wizard, run modally by the element import window over the engine it has filled:
// registration of the emitting site when this database does not know it yet, loading of the local
// question library and of the site's history, one decision per imported question (reuse what the
// history links it to, create it, rename it, use a local question instead, or drop its unique
// identifier) and per questionnaire already imported from the same site (update or skip), then
// the synthesis, the run and its journal. It only records decisions in the import objects; the
// database is written by the site registration and by the run.
//
// The dialog is left through its own buttons (Escape and the window's close act as
// "Abandonner"); it ends with Accepted once the import has been run whole.
//
// The walk over the questions goes by slices: after a slice it lets the message loop run with
// the user's input and goes on from a timer, so that over thousands of questions (a remembered
// choice replayed at each conflict) the bar moves and "Abandonner" answers. An "Abandonner" that
// comes while a handler works (a close from the window manager) waits for the work to reach a
// point where it can stop.

#include <QDialog>
#include <QElapsedTimer>
#include <QString>
#include <memory>

class QShowEvent;
class QCloseEvent;
class QObject;
class QTreeWidget;
class QListWidget;
class QLabel;
class TCImportEngine;
class TCQuestion;
class TCQuestionImport;
class TCQuestionnaire;
class TCQuestionnaireImport;
class TCSites;

namespace Ui {
class TfWizImportQuestion;
}

class TfWizImportQuestion : public QDialog {
    Q_OBJECT
public:
    explicit TfWizImportQuestion(QWidget* owner = nullptr);
    ~TfWizImportQuestion() override;

    TCImportEngine* ImportEngine = nullptr; // owned by the element import window
    QString SignatureSource;
    std::unique_ptr<TCSites> Sites;
    int CodeSite = -1;
    // 0 nothing loaded, 1 local library loaded, 2 every question decided, 3 import run.
    int Etape = 0;
    int IndexQuestion = -1;
    int IndexQuestionnaire = -1;
    // The decision page awaiting an answer: 0 none, 1 name, 2 unique identifier, 3 questionnaire.
    int ConflitEnCours = 0;
    TCQuestionImport* QuestionEnCours = nullptr;
    TCQuestionnaireImport* QuestionnaireEnCours = nullptr;
    TCQuestion* ElementLocal = nullptr;
    TCQuestionnaire* QuestionnaireLocal = nullptr;
    // Remembered choices: name conflicts 0 none, 1 rename, 2 substitute; unique identifier
    // conflicts 0 none, 2 substitute.
    int ActionConflitNom = 0;
    int ActionConflitUid = 0;
    // The run went through to its end.
    bool ImportReussi = false;

    void Initialiser(const QString& signature, TCImportEngine* engine);

    void bNextClick();
    void bConfLibAppliquerClick();
    void bRegisterSourceClick();
    void rdConfUidNoUidClick();
    void bDoImportationQuestionsClick();
    void bOpenInNotepadClick();
    void bCancelClick();
    void bTerminerClick();

    // Escape acts as "Abandonner" while that button is enabled.
    void reject() override;

    // The journal file in the temporary folder.
    static QString FichierJournal();
    // The walk over the questions has stopped between two slices and goes on by itself.
    bool MarcheEnCours() const { return m_suitePrevue; }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void FormShow();
    void VerifierSource();
    void TraiterQuestions();
    // The walk over the questions from the current one, up to a conflict that waits for the
    // user, the end of a slice or the last question.
    void Marcher();
    void PrevoirSuite();
    // Runs the work of a handler; an "Abandonner" asked meanwhile is acted on once it is over.
    template <class F>
    void Travailler(F&& work);
    void FinTravail();
    // Leaving the walk, by any path: Suivant's state follows the page shown.
    struct TFinMarche {
        TfWizImportQuestion* w;
        ~TFinMarche();
    };
    void ChargerLibrairies();
    void AjouterHistorique(int icon, const QString& element, const QString& action);
    // Each shows its page and answers true when a remembered choice is to be applied at once.
    bool AfficherConflitNom(TCQuestion& local);
    bool AfficherConflitUid(TCQuestion& local);
    void AfficherDetails(TCQuestion& local, QLabel* descImport, QListWidget* listImport, QLabel* descLocal,
                         QListWidget* listLocal);
    // False when the choice is refused (the page stays).
    bool AppliquerConflitNom();
    bool AppliquerConflitUid();
    void TraiterQuestionnaires();
    void AfficherQuestionnaireConnu(TCQuestionnaire& local);
    // The journal page after a launch; `lancee` false for a launch that stopped before writing
    // anything (its reading was out of date).
    void FinirRun(bool ok, const QString& failure, bool lancee = true);
    // Empty when what the wizard read (the source site, the local library and questionnaires,
    // the site's history) is still what the database holds; else why the launch must not write.
    // Raises when the database cannot be read again.
    QString LectureDepassee();
    // Gives back the names and unique identifiers of the questions examined so far.
    void RendreDecisions();
    void ProcessMessages();
    // The same at most every few tens of milliseconds: for each question of the walk.
    void ProcessMessagesParfois();
    void Abandonner();
    void Fermer(int result);

    std::unique_ptr<Ui::TfWizImportQuestion> ui;
    bool m_shown = false;
    int m_travail = 0;
    bool m_abandonDemande = false;
    bool m_suitePrevue = false;
    QElapsedTimer m_messages;
    // The history is scrolled to its last line once the message loop runs, not at each line.
    bool m_defilementPrevu = false;
};
