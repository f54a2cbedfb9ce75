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

#include <QDialog>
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

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void FormShow();
    void VerifierSource();
    void TraiterQuestions();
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
    void FinirRun(bool ok, const QString& failure);
    // Gives back the names and unique identifiers of the questions examined so far.
    void RendreDecisions();
    void ProcessMessages();
    void Fermer(int result);

    std::unique_ptr<Ui::TfWizImportQuestion> ui;
    bool m_shown = false;
};
