// The element import window and the import wizard driven as a user would, on both servers: the
// work-table check, the file's header refusals, the lists; the wizard page by page (source site,
// conflicts by name and by unique identifier, remembered choices, refusals, questionnaires already
// imported, synthesis, run, journal file), Abandonner and Escape, a failed run; and the whole road
// from the side bar to the window closing itself.
#include "AppControl.h"
#include "CConnexion.h"
#include "CImportEngine.h"
#include "CommandLine.h"
#include "Cp1252.h"
#include "CXmlTools.h"
#include "FindNamed.h"
#include "ImportElement.h"
#include "ImportFixture.h"
#include "Main.h"
#include "WinToolsGui.h"
#include "WizImportQuestion.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBox>
#include <QToolButton>
#include <QTreeWidget>
#include <functional>
#include <gtest/gtest.h>
#include <qpa/qwindowsysteminterface.h>

namespace {

template <class T>
T* Child(QWidget* parent, const char* name)
{
    return FindNamed<T>(parent, name);
}

// "icon|element|action" for each row of a decision list.
QStringList ListRows(QWidget* parent, const char* name)
{
    QStringList out;
    auto* list = Child<QTreeWidget>(parent, name);
    for (int i = 0; list && i < list->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = list->topLevelItem(i);
        out << item->data(0, Qt::UserRole).toString() + QLatin1Char('|') + item->text(0) + QLatin1Char('|')
                   + item->text(1);
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// The wizard on its own, over an engine filled by the test

class Wizard : public ImportDbTest {
protected:
    void SetUp() override
    {
        ImportDbTest::SetUp();
        if (HasFatalFailure())
            return;
        ResetEndRequest();
        // The local questions are stored with codes of their own: new ones come after them.
        if (IsFirebird())
            for (const char* generator : {"GQUE_QUESTION", "GQUE_MODALITE"})
                gConnexion->Execute(QStringLiteral("SET GENERATOR ") + QString::fromLatin1(generator)
                                    + QStringLiteral(" TO 1000"));
        engine = std::make_unique<TCImportEngine>();
        SetTextEditorLauncherForTests([this](const QString& file) {
            opened << file;
            return true;
        });
    }
    void TearDown() override
    {
        wizard.reset();
        engine.reset();
        SetTextEditorLauncherForTests({});
        TCConnexion::SetGuardWaitForTests(-1);
        ImportDbTest::TearDown();
    }

    void LocalQuestion(int code, const QString& libelle, int type, const QString& uid = QString())
    {
        Insert("QUE_QUESTION", {{"code_question", code}, {"code_classe_question", 1}, {"libelle", libelle},
                                {"type_question", type}, {"unique_id", uid}});
    }
    TCQuestionImport& Imported(int source, const QString& libelle, int type, const QString& uid = QString())
    {
        auto q = std::make_unique<TCQuestionImport>();
        q->CodeSource = source;
        q->libelle = libelle;
        q->LibelleSource = libelle;
        q->type_question = type;
        q->unique_id = uid;
        engine->QuestionsImport.push_back(std::move(q));
        return *engine->QuestionsImport.back();
    }
    void Open(const QString& signature)
    {
        wizard = std::make_unique<TfWizImportQuestion>();
        wizard->Initialiser(signature, engine.get());
        wizard->show();
    }
    template <class T>
    T* W(const char* name)
    {
        return Child<T>(wizard.get(), name);
    }
    void Click(const char* button)
    {
        auto* b = W<QAbstractButton>(button);
        ASSERT_NE(b, nullptr);
        ASSERT_TRUE(b->isVisible()) << button;
        ASSERT_TRUE(b->isEnabled()) << button;
        QTest::mouseClick(b, Qt::LeftButton);
    }
    // Lets a walk that goes by slices run to where it waits for the user.
    void WaitForTheWalk()
    {
        while (wizard->MarcheEnCours())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    // "state|libelle|local code" of each imported question.
    QStringList Decisions()
    {
        QStringList out;
        for (const auto& q : engine->QuestionsImport)
            out << QStringLiteral("%1|%2|%3").arg(q->Traitement).arg(q->libelle).arg(q->CodeLocal);
        return out;
    }
    QString Page() { return W<QStackedWidget>("PageControl1")->currentWidget()->objectName(); }
    QString Inner() { return W<QStackedWidget>("PageControl2")->currentWidget()->objectName(); }
    QString Text(const char* label) { return W<QLabel>(label)->text(); }
    bool Visible(const char* name) { return W<QWidget>(name)->isVisible(); }
    bool Enabled(const char* name) { return W<QWidget>(name)->isEnabled(); }
    bool Checked(const char* name) { return W<QAbstractButton>(name)->isChecked(); }

    std::unique_ptr<TCImportEngine> engine;
    std::unique_ptr<TfWizImportQuestion> wizard;
    QStringList opened;
};

TEST_P(Wizard, AFirstImportPageByPage)
{
    LocalQuestion(1, QStringLiteral("Fumeur ?"), 4);
    LocalQuestion(2, QStringLiteral("Poids local"), 1, QStringLiteral("uid-poids"));
    LocalQuestion(3, QStringLiteral("Taille \"debout\""), 6);
    ReadExchangeFile(DataFile("sample.fev"), *engine);
    Open(QStringLiteral("BASE_TEST"));
    EXPECT_EQ(wizard->windowTitle(), U("Assistant d'importation des questions"));
    EXPECT_EQ(Page(), QStringLiteral("tabPresentation"));
    EXPECT_FALSE(Enabled("bPrev"));
    EXPECT_EQ(W<QPushButton>("bCancel")->text(), QStringLiteral("Abando&nner"));

    // The source is new: it must be registered before anything else.
    Click("bNext");
    EXPECT_EQ(Page(), QStringLiteral("tabSignature"));
    EXPECT_EQ(Text("labelSignature"), QStringLiteral("BASE_TEST"));
    EXPECT_FALSE(Enabled("bNext"));
    EXPECT_FALSE(Visible("labelOk"));
    // Enter registers the source, then goes on.
    ASSERT_EQ(wizard->focusWidget(), W<QWidget>("bRegisterSource"));
    QTest::keyClick(wizard->focusWidget(), Qt::Key_Return);
    EXPECT_TRUE(Visible("labelOk"));
    EXPECT_FALSE(Enabled("bRegisterSource"));
    EXPECT_EQ(wizard->focusWidget(), W<QWidget>("bNext"));
    EXPECT_EQ(Rows(QStringLiteral("SELECT signature FROM WRK_SITE")), QStringList({QStringLiteral("BASE_TEST")}));

    // Tabac and Date are created; Fumeur ? meets the local question of that name.
    Click("bNext");
    EXPECT_EQ(Page(), QStringLiteral("tabProgression"));
    EXPECT_EQ(Inner(), QStringLiteral("tabConflitLibelle"));
    EXPECT_TRUE(Enabled("bNext")) << "Suivant applies the choice as the page's own button does";
    EXPECT_EQ(Text("labelConfLibLibelle"), QStringLiteral("Fumeur ?"));
    EXPECT_EQ(W<QLineEdit>("zConflitNouveauNom")->text(), QStringLiteral("Fumeur ? (a)"));
    EXPECT_TRUE(Checked("rdConflitLibRenommer"));
    EXPECT_TRUE(Enabled("rdConflitLibSubst"));
    EXPECT_FALSE(Visible("labelAide1"));
    EXPECT_FALSE(Visible("lstConfLibModImport"));
    EXPECT_EQ(Text("labelConfLibQonImport"), U("nom : Fumeur ?\r\ntype : oui/non\r\n\r\ndernière/defaut : non\r\n"
                                               "autorise non réponse : non\r\nlecture_seule : non\r\n"));
    EXPECT_EQ(W<QProgressBar>("ProgressBar1")->value(), 2);
    W<QRadioButton>("rdConflitLibSubst")->click();
    Click("bConfLibAppliquer");

    // Poids à l'entrée carries the unique identifier of a local question of the same type.
    EXPECT_EQ(Inner(), QStringLiteral("tabConflitUID"));
    EXPECT_EQ(Text("labelConfUIDLibelle"), U("Poids à l'entrée"));
    EXPECT_EQ(Text("labelConfUidUid"), QStringLiteral("UID-POIDS"));
    EXPECT_EQ(Text("labelConfUidQLocale"), QStringLiteral("Poids local"));
    EXPECT_TRUE(Checked("rdConfUidSubst"));
    EXPECT_FALSE(Visible("gbAlerte1"));
    EXPECT_TRUE(Visible("chkConfUidToujours"));
    W<QRadioButton>("rdConfUidNoUid")->click();
    EXPECT_TRUE(Visible("gbAlerte1"));
    EXPECT_FALSE(Visible("chkConfUidToujours"));
    Click("bConfUidAppliquer");

    // Taille "debout" meets a local question of type 6, the file's type 1: renamed as proposed.
    EXPECT_EQ(Inner(), QStringLiteral("tabConflitLibelle"));
    EXPECT_TRUE(Enabled("rdConflitLibSubst"));
    EXPECT_EQ(W<QLineEdit>("zConflitNouveauNom")->text(), QStringLiteral("Taille \"debout\" (a)"));
    Click("bConfLibAppliquer");

    EXPECT_EQ(Page(), QStringLiteral("tabSynthese"));
    EXPECT_FALSE(Enabled("bNext"));
    const QStringList decisions = {U("0|q. Tabac & alcool <quantité>|création"),
                                   U("0|q. Date des dernières règles|création"),
                                   U("2|q. Fumeur ?|ne sera pas importée. On utilisera la question déjà présente (code 1)"),
                                   U("1|q. Poids à l'entrée|l'unique id spécifié a été supprimé pour permettre "
                                     "l'importation"),
                                   U("1|q. Taille \"debout\"|sera importée sous le nom <Taille \"debout\" (a)>")};
    EXPECT_EQ(ListRows(wizard.get(), "lvHisto"), decisions);
    EXPECT_EQ(ListRows(wizard.get(), "lvHistoLarge"), decisions);
    EXPECT_EQ(ListRows(wizard.get(), "lvSynthQre"),
              QStringList({U("0|Bilan d'entrée \"complet\"|sera importé normalement."),
                           U("0|Suivi de grossesse|sera importé normalement.")}));
    EXPECT_EQ(Text("labelEtape"), U("Synthèse"));

    Click("bDoImportationQuestions");
    EXPECT_EQ(Page(), QStringLiteral("tabJournal"));
    EXPECT_EQ(Text("labelTermine"), U("Importation terminée !"));
    EXPECT_EQ(W<QPushButton>("bCancel")->text(), QStringLiteral("Fermer"));
    EXPECT_TRUE(Enabled("bCancel"));
    EXPECT_FALSE(Enabled("bDoImportationQuestions"));
    EXPECT_EQ(W<QPlainTextEdit>("memoJournal")->toPlainText(), engine->Journal.join(QLatin1Char('\n')));
    EXPECT_EQ(engine->Journal.size(), 2);
    EXPECT_EQ(wizard->focusWidget(), W<QWidget>("bTerminer"));

    Click("bOpenInNotepad");
    EXPECT_EQ(opened, QStringList({TfWizImportQuestion::FichierJournal()}));
    QFile log(TfWizImportQuestion::FichierJournal());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_EQ(log.readAll(), Cp1252Encode(engine->Journal.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")));

    Click("bTerminer");
    EXPECT_FALSE(wizard->isVisible());
    EXPECT_EQ(wizard->result(), QDialog::Accepted);

    // What the decisions made of the database.
    EXPECT_EQ(Rows(QStringLiteral("SELECT libelle, unique_id FROM QUE_QUESTION WHERE code_question > 3 ORDER BY "
                                  "code_question")),
              QStringList({U("Tabac & alcool <quantité>|"), U("Date des dernières règles|"), U("Poids à l'entrée|"),
                           U("Taille \"debout\" (a)|")}));
    EXPECT_EQ(Int(QStringLiteral("SELECT COUNT(*) FROM QUE_TC_QUESTIONNAIRE_QUESTION WHERE code_question = 1")), 1);
    EXPECT_TRUE(prompts->Seen().empty());
}

TEST_P(Wizard, ASecondImportAsksAboutQuestionnairesAlreadyImported)
{
    const int site = AddSite(QStringLiteral("base_test"));
    ImportOnce("sample.fev", site);
    // Deleted since: met as a new question.
    gConnexion->Execute(QStringLiteral("DELETE FROM QUE_QUESTION WHERE libelle = 'Fumeur ?'"));
    ReadExchangeFile(DataFile("sample.fev"), *engine);
    Open(QStringLiteral("BASE_TEST"));
    // The identifier is known but for the case of its letters: no registration page.
    Click("bNext");
    EXPECT_EQ(wizard->CodeSite, site);
    EXPECT_EQ(Inner(), QStringLiteral("tabQreConnu"));
    EXPECT_EQ(Text("labelQreConnuLib"), U("Bilan d'entrée \"complet\""));
    EXPECT_TRUE(Checked("rdQreConnuMaj"));
    EXPECT_TRUE(Enabled("bNext"));
    W<QRadioButton>("rdQreConnuIgnore")->click();
    Click("bNext");
    EXPECT_EQ(Text("labelQreConnuLib"), U("Suivi de grossesse"));
    EXPECT_TRUE(Checked("rdQreConnuMaj")) << "every questionnaire asks again";
    Click("bQreConnuAppliquer");
    EXPECT_EQ(Page(), QStringLiteral("tabSynthese"));
    QStringList known;
    for (const char* name : {"Tabac & alcool <quantité>", "Date des dernières règles", "Fumeur ?", "Poids à l'entrée",
                             "Taille \"debout\""})
        known << (QByteArray(name) == "Fumeur ?"
                      ? QStringLiteral("0|q. Fumeur ?|création")
                      : U("1|q. ") + U(name)
                            + U("|est déjà connue depuis cette source. (utilisation de la référence précédement "
                                "liée/importée)"));
    EXPECT_EQ(ListRows(wizard.get(), "lvHistoLarge"), known);
    EXPECT_EQ(ListRows(wizard.get(), "lvSynthQre"),
              QStringList({U("3|Bilan d'entrée \"complet\"|ne sera importé (à la demande de l'utilisateur)"),
                           U("2|Suivi de grossesse|ne sera mis à jour (la définition précédente sera écrasée.")}));
    EXPECT_EQ(engine->QuestionnairesImport[0]->Traitement, tqrIgnorer);
    EXPECT_EQ(engine->QuestionnairesImport[1]->Traitement, tqrMettreAJour);
    EXPECT_TRUE(prompts->Seen().empty());
}

TEST_P(Wizard, RememberedChoicesRefusalsAndTypesThatDiffer)
{
    LocalQuestion(1, QStringLiteral("Alpha"), 1);
    LocalQuestion(2, QStringLiteral("Beta"), 1);
    LocalQuestion(3, QStringLiteral("Beta (a)"), 1);
    LocalQuestion(4, QStringLiteral("Gamma"), 3);
    LocalQuestion(5, QStringLiteral("Delta"), 2, QStringLiteral("U-D"));
    LocalQuestion(6, QStringLiteral("Epsilon"), 7, QStringLiteral("U-E"));
    Insert("QUE_MODALITE", {{"code_modalite", 60}, {"code_question", 5}, {"libelle", QStringLiteral("Local 1")}});
    Imported(10, QStringLiteral("Alpha"), 1);
    Imported(11, QStringLiteral("Beta"), 1);
    Imported(12, QStringLiteral("Gamma"), 1);
    TCQuestionImport& delta = Imported(13, QStringLiteral("Autre"), 2, QStringLiteral("u-d"));
    auto choice = std::make_unique<TCModaliteImport>();
    choice->libelle = QStringLiteral("Importé 1");
    delta.Modalites.push_back(std::move(choice));
    Imported(14, QStringLiteral("Encore"), 3, QStringLiteral("U-E"));
    Imported(15, QStringLiteral("Zeta"), 4, QStringLiteral("U-E"));
    AddSite(QStringLiteral("S"));
    Open(QStringLiteral("S"));
    Click("bNext");

    // Alpha: a name that still conflicts is refused until it does not.
    EXPECT_EQ(Text("labelConfLibLibelle"), QStringLiteral("Alpha"));
    W<QLineEdit>("zConflitNouveauNom")->setText(QStringLiteral("BETA"));
    prompts->Box(U("Le conflit de nom persiste.\r\nVeuillez corriger pour pouvoir poursuivre.(il est possible que le "
                   "nouveau nom provoque un nouveau conflit)"));
    Click("bConfLibAppliquer");
    EXPECT_EQ(Inner(), QStringLiteral("tabConflitLibelle"));
    EXPECT_EQ(prompts->Pending(), 0);
    W<QLineEdit>("zConflitNouveauNom")->setText(QStringLiteral("Alpha bis"));
    W<QCheckBox>("chkConflitLibToujours")->click();
    Click("bConfLibAppliquer");

    // Beta is renamed at once with its proposal, past "Beta (a)"; Gamma, of another type, is
    // renamed too (only a remembered substitution would stop there).
    EXPECT_EQ(engine->QuestionsImport[1]->libelle, QStringLiteral("Beta (b)"));
    EXPECT_EQ(engine->QuestionsImport[2]->libelle, QStringLiteral("Gamma (a)"));

    // Delta's unique identifier: same type, the answer choices of both questions listed.
    EXPECT_EQ(Inner(), QStringLiteral("tabConflitUID"));
    EXPECT_EQ(Text("labelConfUidQLocale"), QStringLiteral("Delta"));
    auto* imported = W<QListWidget>("lstConfUidModImport");
    auto* local = W<QListWidget>("lstConfUidModLocale");
    ASSERT_EQ(imported->count(), 1);
    EXPECT_EQ(imported->item(0)->text(), U("Importé 1"));
    ASSERT_EQ(local->count(), 1);
    EXPECT_EQ(local->item(0)->text(), QStringLiteral("Local 1"));
    EXPECT_TRUE(Checked("rdConfUidSubst"));
    W<QCheckBox>("chkConfUidToujours")->click();
    Click("bConfUidAppliquer");
    EXPECT_EQ(delta.Traitement, tqiSubstituer);
    EXPECT_EQ(delta.CodeLocal, 5);

    // Encore (type 3) against Epsilon (type 7, a date): the remembered substitution applies.
    EXPECT_EQ(engine->QuestionsImport[4]->Traitement, tqiSubstituer);
    EXPECT_EQ(engine->QuestionsImport[4]->CodeLocal, 6);

    // Zeta (type 4) against Epsilon: substitution impossible, nothing chosen yet.
    EXPECT_EQ(Text("labelConfUIDLibelle"), QStringLiteral("Zeta"));
    EXPECT_FALSE(Enabled("rdConfUidSubst"));
    EXPECT_FALSE(Checked("rdConfUidSubst"));
    EXPECT_FALSE(Checked("rdConfUidNoUid"));
    EXPECT_TRUE(Visible("labelAide2"));
    EXPECT_FALSE(Visible("lstConfUidModImport"));
    prompts->Box(U("Vous devez choisir une option ou abandonner"));
    Click("bConfUidAppliquer");
    EXPECT_EQ(Inner(), QStringLiteral("tabConflitUID"));
    W<QRadioButton>("rdConfUidNoUid")->click();
    Click("bConfUidAppliquer");

    EXPECT_EQ(Page(), QStringLiteral("tabSynthese"));
    EXPECT_EQ(ListRows(wizard.get(), "lvHisto"),
              QStringList({U("1|q. Alpha|sera importée sous le nom <Alpha bis>"),
                           U("1|q. Beta|sera importée sous le nom <Beta (b)>"),
                           U("1|q. Gamma|sera importée sous le nom <Gamma (a)>"),
                           U("2|q. Autre|ne sera pas importée. On utilisera la question déjà présente (code 5)"),
                           U("2|q. Encore|ne sera pas importée. On utilisera la question déjà présente (code 6)"),
                           U("1|q. Zeta|l'unique id spécifié a été supprimé pour permettre l'importation")}));
    EXPECT_TRUE(ListRows(wizard.get(), "lvSynthQre").isEmpty());
    EXPECT_EQ(prompts->Pending(), 0);
}

TEST_P(Wizard, AbandonnerGivesTheDecisionsOfTheRunBack)
{
    LocalQuestion(1, QStringLiteral("Un"), 1, QStringLiteral("U1"));
    LocalQuestion(2, QStringLiteral("Deux"), 1);
    LocalQuestion(3, QStringLiteral("Trois"), 1);
    TCQuestionImport& renamed = Imported(11, QStringLiteral("Deux"), 1);
    TCQuestionImport& first = Imported(10, QStringLiteral("Premier"), 1, QStringLiteral("U1"));
    Imported(12, QStringLiteral("Trois"), 1);
    AddSite(QStringLiteral("S"));
    Open(QStringLiteral("S"));
    Click("bNext");
    Click("bConfLibAppliquer");
    EXPECT_EQ(renamed.libelle, QStringLiteral("Deux (a)"));
    W<QRadioButton>("rdConfUidNoUid")->click();
    Click("bConfUidAppliquer");
    EXPECT_TRUE(first.unique_id.isEmpty());
    EXPECT_TRUE(first.UidSupprime);
    EXPECT_EQ(Inner(), QStringLiteral("tabConflitLibelle"));
    // Escape is "Abandonner".
    QTest::keyClick(wizard.get(), Qt::Key_Escape);
    EXPECT_FALSE(wizard->isVisible());
    EXPECT_EQ(wizard->result(), QDialog::Rejected);
    EXPECT_EQ(first.unique_id, QStringLiteral("U1"));
    EXPECT_EQ(first.libelle, QStringLiteral("Premier"));
    EXPECT_EQ(renamed.libelle, QStringLiteral("Deux"));

    // A new run meets the same conflicts again; Enter is Suivant.
    Open(QStringLiteral("S"));
    QTest::keyClick(wizard.get(), Qt::Key_Return);
    EXPECT_EQ(Inner(), QStringLiteral("tabConflitLibelle"));
    EXPECT_EQ(Text("labelConfLibLibelle"), QStringLiteral("Deux"));
    Click("bConfLibAppliquer");
    EXPECT_EQ(Inner(), QStringLiteral("tabConflitUID"));
    Click("bCancel");
    EXPECT_EQ(wizard->result(), QDialog::Rejected);
    EXPECT_TRUE(prompts->Seen().empty());
}

TEST_P(Wizard, AFailedRunSaysSoAndLeavesTheDatabaseAsItWas)
{
    LocalQuestion(1, QStringLiteral("Fumeur ?"), 4);
    LocalQuestion(2, QStringLiteral("Poids local"), 1, QStringLiteral("UID-POIDS"));
    ReadExchangeFile(DataFile("sample.fev"), *engine);
    AddSite(QStringLiteral("BASE_TEST"));
    gConnexion->Execute(QStringLiteral("ALTER TABLE QUE_RESUME DROP ordre"));
    Open(QStringLiteral("BASE_TEST"));
    Click("bNext");
    ASSERT_EQ(Inner(), QStringLiteral("tabConflitLibelle"));
    Click("bConfLibAppliquer"); // "Fumeur ? (a)"
    ASSERT_EQ(Inner(), QStringLiteral("tabConflitUID"));
    W<QRadioButton>("rdConfUidNoUid")->click();
    Click("bConfUidAppliquer");
    ASSERT_EQ(Page(), QStringLiteral("tabSynthese"));
    const QStringList questions = Rows(QStringLiteral("SELECT * FROM QUE_QUESTION"));
    prompts->AnyBox(IDNO);
    prompts->AnyError();
    Click("bDoImportationQuestions");
    EXPECT_EQ(Page(), QStringLiteral("tabJournal"));
    EXPECT_EQ(Text("labelTermine"), U("Échec de l'importation !"));
    const QString memo = W<QPlainTextEdit>("memoJournal")->toPlainText();
    EXPECT_TRUE(memo.startsWith(U("L'importation n'a pas pu être menée à son terme.\nLa base de données a été remise "
                                  "dans l'état où elle était avant l'importation")))
        << memo.toStdString();
    EXPECT_TRUE(memo.contains(U("étape : phase 3 - Qre n°1 - Res n°0"))) << memo.toStdString();
    EXPECT_EQ(Rows(QStringLiteral("SELECT * FROM QUE_QUESTION")), questions);
    EXPECT_EQ(Int(QStringLiteral("SELECT COUNT(*) FROM WRK_IMPORT")), 0);
    Click("bCancel");
    EXPECT_EQ(wizard->result(), QDialog::Rejected) << "a failed import is not a finished one";
    EXPECT_EQ(prompts->Pending(), 0);

    // The decisions of the failed run are given back: another attempt asks again.
    EXPECT_EQ(engine->QuestionsImport[2]->libelle, QStringLiteral("Fumeur ?"));
    EXPECT_EQ(engine->QuestionsImport[3]->unique_id, QStringLiteral("UID-POIDS"));
    Open(QStringLiteral("BASE_TEST"));
    Click("bNext");
    EXPECT_EQ(Inner(), QStringLiteral("tabConflitLibelle"));
    EXPECT_EQ(Text("labelConfLibLibelle"), QStringLiteral("Fumeur ?"));
    Click("bConfLibAppliquer");
    EXPECT_EQ(Inner(), QStringLiteral("tabConflitUID"));
}

// A choice remembered over many conflicts decides as the user who answers each page in turn,
// and the pages show the local answer choices that each question's own reading gives.
TEST_P(Wizard, ARememberedChoiceDecidesAsTheUserAnsweringEachPage)
{
    const int count = 36;
    const auto name = [](int i) { return QStringLiteral("Locale %1").arg(i, 2, 10, QLatin1Char('0')); };
    for (int i = 1; i <= count; ++i) {
        // Every fourth is numeric (type 6): substitution impossible, renaming as for the others.
        LocalQuestion(i, name(i), i % 4 == 0 ? 6 : 2);
        if (i % 5 == 0)
            LocalQuestion(100 + i, name(i) + QStringLiteral(" (a)"), 1);
        if (i % 4 != 0 && i % 7 != 0)
            for (int k = 1; k <= 3; ++k)
                Insert("QUE_MODALITE", {{"code_modalite", 10 * i + k}, {"code_question", i}, {"ordre", 4 - k},
                                        {"libelle", QStringLiteral("L%1-%2").arg(i).arg(k)}});
    }
    for (int i = 1; i <= count; ++i) {
        if (i % 6 == 0)
            Imported(1000 + i, QStringLiteral("Nouvelle %1").arg(i), 4);
        TCQuestionImport& q = Imported(i, name(i), 2);
        for (int k = 1; k <= 2; ++k) {
            auto choice = std::make_unique<TCModaliteImport>();
            choice->CodeSource = 10 * i + k;
            choice->libelle = QStringLiteral("I%1-%2").arg(i).arg(k);
            choice->ordre = k;
            q.Modalites.push_back(std::move(choice));
        }
    }
    AddSite(QStringLiteral("S"));

    // Each page answered in turn, with the proposed name.
    Open(QStringLiteral("S"));
    Click("bNext");
    int pages = 0;
    while (Page() != QLatin1String("tabSynthese")) {
        ASSERT_EQ(Inner(), QStringLiteral("tabConflitLibelle"));
        const int i = Text("labelConfLibLibelle").mid(7).toInt();
        ASSERT_EQ(Text("labelConfLibLibelle"), name(i));
        EXPECT_EQ(W<QLineEdit>("zConflitNouveauNom")->text(),
                  name(i) + (i % 5 == 0 ? QStringLiteral(" (b)") : QStringLiteral(" (a)")));
        TCQuestion alone;
        alone.code_question = i;
        alone.ChargerModalites();
        QStringList expected;
        for (const auto& m : alone.Modalites)
            expected << m->libelle;
        auto* local = W<QListWidget>("lstConfLibModLocale");
        QStringList shown;
        for (int row = 0; row < local->count(); ++row)
            shown << local->item(row)->text();
        EXPECT_EQ(local->isVisible(), i % 4 != 0) << i;
        EXPECT_EQ(shown, i % 4 != 0 ? expected : QStringList()) << i;
        EXPECT_EQ(W<QListWidget>("lstConfLibModImport")->count(), 2);
        Click("bConfLibAppliquer");
        ++pages;
    }
    EXPECT_EQ(pages, count);
    const QStringList decided = Decisions();
    const QStringList rows = ListRows(wizard.get(), "lvHisto");
    ASSERT_EQ(rows.size(), count + count / 6);
    Click("bCancel");
    for (const auto& q : engine->QuestionsImport)
        ASSERT_EQ(q->libelle, q->LibelleSource);

    // The same file again, the choice remembered on the first page and replayed on the others.
    Open(QStringLiteral("S"));
    Click("bNext");
    ASSERT_EQ(Inner(), QStringLiteral("tabConflitLibelle"));
    W<QCheckBox>("chkConflitLibToujours")->click();
    Click("bConfLibAppliquer");
    WaitForTheWalk();
    ASSERT_EQ(Page(), QStringLiteral("tabSynthese"));
    EXPECT_EQ(Decisions(), decided);
    EXPECT_EQ(ListRows(wizard.get(), "lvHisto"), rows);
    EXPECT_EQ(W<QProgressBar>("ProgressBar1")->value(), count + count / 6 - 1);

    // And the run writes what was decided: each question under its new name with its own
    // answer choices, the local questions untouched.
    const QStringList locals = Rows(QStringLiteral("SELECT * FROM QUE_QUESTION ORDER BY code_question"));
    const QStringList localChoices = Rows(QStringLiteral("SELECT * FROM QUE_MODALITE ORDER BY code_modalite"));
    const QString lastQuestion = Value(QStringLiteral("SELECT MAX(code_question) FROM QUE_QUESTION"));
    const QString lastChoice = Value(QStringLiteral("SELECT MAX(code_modalite) FROM QUE_MODALITE"));
    Click("bDoImportationQuestions");
    ASSERT_EQ(Text("labelTermine"), U("Importation terminée !"));
    for (int i = 1; i <= count; ++i) {
        const QString renamed = name(i) + (i % 5 == 0 ? QStringLiteral(" (b)") : QStringLiteral(" (a)"));
        EXPECT_EQ(Rows(QStringLiteral("SELECT m.libelle FROM QUE_MODALITE m, QUE_QUESTION q WHERE m.code_question = "
                                      "q.code_question AND q.libelle = '")
                       + renamed + QStringLiteral("' ORDER BY m.ordre")),
                  QStringList({QStringLiteral("I%1-1").arg(i), QStringLiteral("I%1-2").arg(i)}))
            << renamed.toStdString();
    }
    EXPECT_EQ(Int(QStringLiteral("SELECT COUNT(*) FROM QUE_QUESTION")), locals.size() + count + count / 6);
    EXPECT_EQ(Rows(QStringLiteral("SELECT * FROM QUE_QUESTION WHERE code_question <= ") + lastQuestion
                   + QStringLiteral(" ORDER BY code_question")),
              locals);
    EXPECT_EQ(Rows(QStringLiteral("SELECT * FROM QUE_MODALITE WHERE code_modalite <= ") + lastChoice
                   + QStringLiteral(" ORDER BY code_modalite")),
              localChoices);
    EXPECT_TRUE(prompts->Seen().empty());
}

// A choice replayed over hundreds of conflicts goes by slices: between two, the bar shows how
// far it is and "Abandonner" ends the wizard, giving back what was decided; nothing goes on
// after it.
TEST_P(Wizard, AbandonnerAnswersBetweenTwoSlicesOfAReplay)
{
    const int count = 250;
    for (int i = 1; i <= count; ++i) {
        LocalQuestion(i, QStringLiteral("Q%1").arg(i, 3, 10, QLatin1Char('0')), 1);
        Imported(i, QStringLiteral("Q%1").arg(i, 3, 10, QLatin1Char('0')), 1);
    }
    AddSite(QStringLiteral("S"));
    Open(QStringLiteral("S"));
    Click("bNext");
    ASSERT_EQ(Inner(), QStringLiteral("tabConflitLibelle"));
    W<QCheckBox>("chkConflitLibToujours")->click();
    Click("bConfLibAppliquer");

    ASSERT_TRUE(wizard->MarcheEnCours());
    EXPECT_EQ(Inner(), QStringLiteral("tabPatientez"));
    EXPECT_FALSE(Enabled("bNext"));
    const int reached = wizard->IndexQuestion;
    EXPECT_GT(reached, 0);
    EXPECT_LT(reached, count - 1);
    EXPECT_EQ(W<QProgressBar>("ProgressBar1")->value(), reached);
    EXPECT_EQ(W<QTreeWidget>("lvHisto")->topLevelItemCount(), reached + 1);
    EXPECT_EQ(engine->QuestionsImport[static_cast<std::size_t>(reached)]->Traitement, tqiRenommer);

    Click("bCancel");
    EXPECT_FALSE(wizard->isVisible());
    EXPECT_EQ(wizard->result(), QDialog::Rejected);
    EXPECT_FALSE(wizard->MarcheEnCours());
    for (int round = 0; round < 5; ++round)
        QCoreApplication::processEvents();
    EXPECT_EQ(wizard->IndexQuestion, reached);
    EXPECT_EQ(W<QTreeWidget>("lvHisto")->topLevelItemCount(), reached + 1);
    for (const auto& q : engine->QuestionsImport) {
        EXPECT_EQ(q->libelle, q->LibelleSource);
        EXPECT_EQ(q->CodeLocal, 0);
    }
    EXPECT_TRUE(prompts->Seen().empty());
}

// Thousands of new questions: the history is not scrolled to each line as it is added (each scroll
// laid the whole list out again, so that a line cost more as the list grew and a file of 30,000
// questions took minutes); it follows the walk at a bounded rate and ends on its last line.
TEST_P(Wizard, TheHistoryFollowsALongWalkAtABoundedRate)
{
    const int count = 1500;
    for (int i = 1; i <= count; ++i)
        Imported(i, QStringLiteral("Nouvelle %1").arg(i), 1);
    AddSite(QStringLiteral("S"));
    Open(QStringLiteral("S"));
    auto* list = W<QTreeWidget>("lvHisto");
    int scrolls = 0;
    QObject::connect(list->verticalScrollBar(), &QScrollBar::valueChanged, list, [&](int) { ++scrolls; });
    Click("bNext");
    WaitForTheWalk();
    for (int round = 0; round < 5; ++round)
        QCoreApplication::processEvents();
    ASSERT_EQ(list->topLevelItemCount(), count);
    // At most once per turn of the message loop (every few tens of milliseconds), whatever the speed
    // of the machine: far fewer than once per line.
    EXPECT_LT(scrolls, count / 3) << "the history scrolled " << scrolls << " times for " << count << " lines";
    EXPECT_GT(list->verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(list->verticalScrollBar()->value(), list->verticalScrollBar()->maximum());
    EXPECT_TRUE(prompts->Seen().empty());
}

// A click given during the run on its "Fermer" (disabled while the run works, under the pointer of
// one who meant "Abandonner") is not delivered once the run is over, where it would close the
// result, and the import window with it, before anyone read it.
TEST_P(Wizard, AClickGivenDuringTheRunDoesNotCloseItsResult)
{
    for (int i = 1; i <= 50; ++i)
        Imported(i, QStringLiteral("Nouvelle %1").arg(i), 1);
    AddSite(QStringLiteral("S"));
    Open(QStringLiteral("S"));
    Click("bNext");
    WaitForTheWalk();
    ASSERT_EQ(Page(), QStringLiteral("tabSynthese"));
    auto* cancel = W<QPushButton>("bCancel");
    QWindow* window = wizard->windowHandle();
    ASSERT_NE(window, nullptr);
    const QPoint at = cancel->mapTo(wizard.get(), cancel->rect().center());
    bool queuedDuringRun = false;
    QTimer::singleShot(0, wizard.get(), [&] {
        // Runs in the first turn of the message loop that the run lets run.
        queuedDuringRun = !cancel->isEnabled();
        for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease})
            QWindowSystemInterface::handleMouseEvent<QWindowSystemInterface::AsynchronousDelivery>(
                window, QPointF(at), QPointF(window->mapToGlobal(at)),
                type == QEvent::MouseButtonPress ? Qt::MouseButtons(Qt::LeftButton) : Qt::NoButton, Qt::LeftButton,
                type);
    });
    Click("bDoImportationQuestions");
    for (int round = 0; round < 5; ++round)
        QCoreApplication::processEvents();
    EXPECT_TRUE(queuedDuringRun);
    ASSERT_TRUE(wizard->isVisible());
    EXPECT_EQ(Page(), QStringLiteral("tabJournal"));
    EXPECT_EQ(Text("labelTermine"), U("Importation terminée !"));
    EXPECT_EQ(Int(QStringLiteral("SELECT COUNT(*) FROM QUE_QUESTION")), 50);
    // Clicked once the result shows, the same button closes it.
    Click("bCancel");
    EXPECT_FALSE(wizard->isVisible());
    EXPECT_EQ(wizard->result(), QDialog::Accepted);
    EXPECT_TRUE(prompts->Seen().empty());
}

// The window closed (by the window manager) while Suivant works is closed once the work can
// stop, without deciding anything after it.
TEST_P(Wizard, ACloseDuringTheWorkWaitsForAPointWhereTheWalkCanStop)
{
    LocalQuestion(1, QStringLiteral("Alpha"), 1);
    Imported(10, QStringLiteral("Nouvelle"), 1);
    Imported(11, QStringLiteral("Alpha"), 1);
    AddSite(QStringLiteral("S"));
    Open(QStringLiteral("S"));
    // Runs at the first messages processed during the work.
    QTimer::singleShot(0, wizard.get(), [this] { wizard->close(); });
    Click("bNext");
    EXPECT_FALSE(wizard->isVisible());
    EXPECT_EQ(wizard->result(), QDialog::Rejected);
    EXPECT_EQ(Decisions(), QStringList({QStringLiteral("0|Nouvelle|0"), QStringLiteral("0|Alpha|0")}));
    EXPECT_EQ(W<QTreeWidget>("lvHisto")->topLevelItemCount(), 0);
    EXPECT_NE(Inner(), QStringLiteral("tabConflitLibelle"));
    EXPECT_TRUE(prompts->Seen().empty());
}

// The journal's button shows an icon only: it says what it does to a pointer and to a screen
// reader.
TEST_P(Wizard, TheJournalButtonSaysWhatItDoes)
{
    Open(QStringLiteral("SITE"));
    auto* button = W<QToolButton>("bOpenInNotepad");
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->text().isEmpty());
    EXPECT_FALSE(button->icon().isNull());
    EXPECT_EQ(button->accessibleName(), U("Ouvrir le journal dans l'éditeur de texte"));
    EXPECT_EQ(button->toolTip(), U("Ouvrir le journal (vodorezave.log) dans l'éditeur de texte"));
}

// ---------------------------------------------------------------------------------------------
// The wizard: a library that cannot be loaded, files without questions, questionnaires gone,
// choices that stop

// The local libraries or the site's history that cannot be read whole: the reason is shown and
// the wizard ends as cancelled (a library read in part would let duplicates through).
TEST_P(Wizard, ALibraryThatCannotBeLoadedCancelsTheWizard)
{
    struct Case {
        const char* name;
        const char* change; // undone after the case
        const char* undo;
        int boxes;          // the connection's own messages before the window
        const char* window; // the beginning of the error window's message
    };
    const Case cases[] = {
        {"history", "ALTER TABLE WRK_IMPORT DROP valeur_chaine", "ALTER TABLE WRK_IMPORT ADD valeur_chaine VARCHAR(100)", 0,
         "Erreur lors du chargement de l'historique de l'import. \r\nIl est conseillé de quitter le programme et de ne "
         "pas poursuivre\r\nl'opération en cours.\r\nMessage : Champ 'valeur_chaine' non trouvé"},
        {"questionnaires", "ALTER TABLE QUE_QUESTIONNAIRE DROP fenetre_destination",
         "ALTER TABLE QUE_QUESTIONNAIRE ADD fenetre_destination INTEGER", 1,
         "Erreur lors du chargement de la liste des questionnaires\r\n"},
    };
    const int site = AddSite(QStringLiteral("S"));
    gConnexion->Execute(QStringLiteral("INSERT INTO WRK_IMPORT (code_import, code_site, type_import, sous_type, "
                                       "reference_ext, reference_loc, valeur_num) VALUES (1, %1, %2, 0, 10, 1, 0)")
                            .arg(site)
                            .arg(thQuestion));
    LocalQuestion(1, QStringLiteral("Alpha"), 1);
    Imported(10, QStringLiteral("Alpha"), 1);
    Imported(11, QStringLiteral("Beta"), 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gConnexion->Execute(QString::fromLatin1(c.change));
        for (int i = 0; i < c.boxes; ++i)
            prompts->AnyBox(IDOK);
        prompts->Expect({PromptKind::ErrorWindow, std::nullopt, std::nullopt, PromptAnswer(),
                         [&c](const PromptRequest& r) {
                             EXPECT_TRUE(r.text.contains(U(c.window))) << r.text.toStdString();
                         }});
        Open(QStringLiteral("S"));
        Click("bNext");
        EXPECT_EQ(prompts->Pending(), 0);
        EXPECT_FALSE(wizard->isVisible());
        EXPECT_EQ(wizard->result(), QDialog::Rejected);
        EXPECT_EQ(Decisions(), QStringList({QStringLiteral("0|Alpha|0"), QStringLiteral("0|Beta|0")}));
        EXPECT_EQ(W<QTreeWidget>("lvHisto")->topLevelItemCount(), 0);
        gConnexion->Execute(QString::fromLatin1(c.undo));
    }
}

// A file without questions goes from the site straight to the synthesis, and its questionnaire
// is imported.
TEST_P(Wizard, AFileWithoutQuestionsGoesStraightToTheSynthesis)
{
    auto q = std::make_unique<TCQuestionnaireImport>();
    q->CodeSource = 5;
    q->libelle = QStringLiteral("Sans question");
    engine->QuestionnairesImport.push_back(std::move(q));
    AddSite(QStringLiteral("S"));
    Open(QStringLiteral("S"));
    Click("bNext");
    EXPECT_EQ(Page(), QStringLiteral("tabSynthese"));
    EXPECT_EQ(ListRows(wizard.get(), "lvHistoLarge"), QStringList());
    EXPECT_EQ(ListRows(wizard.get(), "lvSynthQre"), QStringList({U("0|Sans question|sera importé normalement.")}));
    Click("bDoImportationQuestions");
    EXPECT_EQ(Page(), QStringLiteral("tabJournal"));
    EXPECT_EQ(Text("labelTermine"), U("Importation terminée !"));
    Click("bTerminer");
    EXPECT_EQ(wizard->result(), QDialog::Accepted);
    EXPECT_EQ(Rows(QStringLiteral("SELECT libelle FROM QUE_QUESTIONNAIRE")), QStringList({"Sans question"}));
    EXPECT_EQ(Int(QStringLiteral("SELECT COUNT(*) FROM QUE_QUESTION")), 0);
    EXPECT_TRUE(prompts->Seen().empty());
}

// ---------------------------------------------------------------------------------------------
// Several workstations: another program (here the test's own connection, or the test writing
// between two clicks) works on the same database while the wizard is walked

class WizardWorkstations : public Wizard {
protected:
    void SetUp() override
    {
        Wizard::SetUp();
        if (HasFatalFailure())
            return;
        // The database identifier, which every database that the import runs on carries.
        CreateGlobalTable("OPT_PARAM_MEDECIN");
        gConnexion->Execute(QStringLiteral("INSERT INTO OPT_PARAM_MEDECIN (code_param_medecin, mnemonique, code_medecin, "
                                           "valeur_num, valeur_chaine) VALUES (1, 'SIGNATURE_BASE', -1, 0, 'BASE_LOCALE')"));
        TCConnexion::SetGuardWaitForTests(200);
    }
    TCConnexion& OtherWorkstation() { return Db().Raw(); }
    // The rows that an import writes, counted.
    QStringList Counts()
    {
        QStringList counts;
        for (const char* table : {"QUE_QUESTION", "QUE_MODALITE", "QUE_QUESTIONNAIRE", "QUE_TC_QUESTIONNAIRE_QUESTION",
                                  "QUE_RESUME", "WRK_SITE", "WRK_IMPORT"})
            counts << QString::fromLatin1(table) + QLatin1Char('=')
                          + Value(QStringLiteral("SELECT COUNT(*) FROM ") + QString::fromLatin1(table));
        return counts;
    }
    // A new wizard on the sample file, walked to its synthesis (the site known, nothing in conflict).
    void WalkToTheSynthesis()
    {
        engine = std::make_unique<TCImportEngine>();
        ReadExchangeFile(DataFile("sample.fev"), *engine);
        Open(QStringLiteral("BASE_TEST"));
        Click("bNext");
        ASSERT_EQ(Page(), QStringLiteral("tabSynthese"));
    }
};

// What the wizard decided rests on what it read; changed since by another workstation, the launch
// says what changed and writes nothing, and the next wizard reads again. A change that the
// decisions do not rest on (another site's history) does not stop it.
TEST_P(WizardWorkstations, ALaunchOnAReadingChangedSinceWritesNothing)
{
    const int site = AddSite(QStringLiteral("BASE_TEST"));
    const int other = AddSite(QStringLiteral("AUTRE_SITE"));
    LocalQuestion(1, QStringLiteral("Question locale"), 4);
    Insert("QUE_QUESTIONNAIRE", {{"code_questionnaire", 70}, {"libelle", QStringLiteral("Questionnaire local")}});
    const auto exec = [](const QString& sql) { return [sql] { gConnexion->Execute(sql); }; };
    const struct {
        const char* name;
        std::function<void()> change;
        std::function<void()> undo;
        QString changed; // empty: the launch goes through
    } cases[] = {
        // The same file imported on another workstation meanwhile.
        {"history",
         exec(QStringLiteral("INSERT INTO WRK_IMPORT (code_import, code_site, type_import, sous_type, reference_ext, "
                             "reference_loc, valeur_num) VALUES (900, %1, 1, 0, 999, 1, 0)").arg(site)),
         exec(QStringLiteral("DELETE FROM WRK_IMPORT WHERE code_import = 900")),
         U("l'historique des importations de cette source")},
        // A question of the same name as an imported one, created meanwhile.
        {"question", [this] { LocalQuestion(2, QStringLiteral("Fumeur ?"), 4); },
         exec(QStringLiteral("DELETE FROM QUE_QUESTION WHERE code_question = 2")), U("la bibliothèque de questions")},
        {"renamed", exec(QStringLiteral("UPDATE QUE_QUESTION SET libelle = 'Autre nom' WHERE code_question = 1")),
         exec(QStringLiteral("UPDATE QUE_QUESTION SET libelle = 'Question locale' WHERE code_question = 1")),
         U("la bibliothèque de questions")},
        {"questionnaire", exec(QStringLiteral("DELETE FROM QUE_QUESTIONNAIRE WHERE code_questionnaire = 70")),
         [this] { Insert("QUE_QUESTIONNAIRE", {{"code_questionnaire", 70}, {"libelle", QStringLiteral("Questionnaire local")}}); },
         U("la liste des questionnaires")},
        // The site's row replaced: the history would go under another code.
        {"site", exec(QStringLiteral("UPDATE WRK_SITE SET signature = 'AILLEURS' WHERE code_site = %1").arg(site)),
         exec(QStringLiteral("UPDATE WRK_SITE SET signature = 'BASE_TEST' WHERE code_site = %1").arg(site)),
         U("le registre des sources connues")},
        {"anothersite",
         exec(QStringLiteral("INSERT INTO WRK_IMPORT (code_import, code_site, type_import, sous_type, reference_ext, "
                             "reference_loc, valeur_num) VALUES (901, %1, 1, 0, 999, 1, 0)").arg(other)),
         {}, QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WalkToTheSynthesis();
        if (HasFatalFailure())
            return;
        c.change();
        const QStringList before = Counts();
        Click("bDoImportationQuestions");
        EXPECT_EQ(Page(), QStringLiteral("tabJournal"));
        if (c.changed.isEmpty()) {
            EXPECT_EQ(Text("labelTermine"), U("Importation terminée !"));
            EXPECT_NE(Counts(), before);
            continue;
        }
        EXPECT_EQ(Text("labelTermine"), U("Échec de l'importation !"));
        const QString memo = W<QPlainTextEdit>("memoJournal")->toPlainText();
        EXPECT_TRUE(memo.startsWith(U("L'importation n'a pas été lancée : rien n'a été écrit dans la base de données.\n\nMotif :\nUn autre poste de travail a modifié ") + c.changed
                                  + U(" depuis que l'assistant les a lus : ses choix ne reposent plus sur ce que la "
                                      "base contient, et rien n'a été écrit.\nFermez l'assistant puis relancez-le "
                                      "(bouton « Assistant ») : il relira la base et vous reposera ses questions.")))
            << memo.toStdString();
        EXPECT_EQ(Counts(), before);
        Click("bTerminer");
        EXPECT_EQ(wizard->result(), QDialog::Rejected);
        c.undo();
    }
    EXPECT_TRUE(prompts->Seen().empty());
}

// The same file imported by another workstation while this wizard was walked: the launch writes
// nothing; the wizard opened again over the same import (the window's "Assistant") reads the
// database again, recognises what the other imported and updates it in place: one copy.
TEST_P(WizardWorkstations, WalkedAgainAfterAnOutOfDateLaunchItImportsOnce)
{
    const int site = AddSite(QStringLiteral("BASE_TEST"));
    WalkToTheSynthesis();
    ImportOnce("sample.fev", site);
    const QStringList once = Counts();
    Click("bDoImportationQuestions");
    EXPECT_EQ(Text("labelTermine"), U("Échec de l'importation !"));
    EXPECT_EQ(Counts(), once);
    Click("bTerminer");
    ASSERT_EQ(wizard->result(), QDialog::Rejected);

    Open(QStringLiteral("BASE_TEST"));
    Click("bNext");
    for (int page = 0; page < 2; ++page) {
        ASSERT_EQ(Inner(), QStringLiteral("tabQreConnu"));
        Click("bQreConnuAppliquer");
    }
    ASSERT_EQ(Page(), QStringLiteral("tabSynthese"));
    for (const auto& q : engine->QuestionsImport)
        EXPECT_EQ(q->Traitement, tqiConnue) << q->libelle.toStdString();
    Click("bDoImportationQuestions");
    EXPECT_EQ(Text("labelTermine"), U("Importation terminée !"));
    EXPECT_EQ(Counts(), once);
    EXPECT_TRUE(prompts->Seen().empty());
}

// Another workstation imports or saves the parameter set when "Lancer l'importation" is pressed:
// the wizard says so, writes nothing and stays on its synthesis, where the same button works
// once that job is over.
TEST_P(WizardWorkstations, ALaunchWhileAnotherWorkstationWorksWaitsOnTheSynthesis)
{
    AddSite(QStringLiteral("BASE_TEST"));
    WalkToTheSynthesis();
    const QStringList before = Counts();
    ASSERT_TRUE(OtherWorkstation().TakeGuard(0));
    prompts->Box(U("Importation impossible pour l'instant : un autre poste de travail importe ou sauvegarde en ce "
                   "moment le paramétrage de cette base.\r\nRien n'a été écrit. Relancez l'importation une fois son "
                   "travail terminé."),
                 QStringLiteral("ZuvoEchange"), IDOK);
    Click("bDoImportationQuestions");
    EXPECT_EQ(prompts->Pending(), 0);
    EXPECT_EQ(Page(), QStringLiteral("tabSynthese"));
    EXPECT_TRUE(Enabled("bDoImportationQuestions"));
    EXPECT_TRUE(Enabled("bCancel"));
    EXPECT_EQ(W<QPushButton>("bCancel")->text(), QStringLiteral("Abando&nner"));
    EXPECT_EQ(Text("labelEtape"), U("Synthèse"));
    EXPECT_EQ(Counts(), before);

    OtherWorkstation().ReleaseGuard();
    Click("bDoImportationQuestions");
    EXPECT_EQ(Text("labelTermine"), U("Importation terminée !"));
    EXPECT_EQ(Int(QStringLiteral("SELECT COUNT(*) FROM QUE_QUESTIONNAIRE")), 2);
    // The launch let the guard go.
    EXPECT_TRUE(OtherWorkstation().TakeGuard(0));
    OtherWorkstation().ReleaseGuard();
}

// The source site registered by another workstation after the wizard opened: found when the
// wizard looks it up, or when the user registers it, and never stored twice. While another
// workstation works on the parameter set the registration waits, says so, and is pressed again.
TEST_P(WizardWorkstations, ASiteRegisteredMeanwhileIsFoundNotStoredTwice)
{
    AddSite(QStringLiteral("AUTRE_SITE"));
    ReadExchangeFile(DataFile("sample.fev"), *engine);
    const auto sites = [this] { return Rows(QStringLiteral("SELECT signature FROM WRK_SITE ORDER BY signature")); };

    // Registered between the opening of the wizard and "Suivant": no registration page.
    Open(QStringLiteral("BASE_TEST"));
    const int site = AddSite(QStringLiteral("BASE_TEST"));
    Click("bNext");
    EXPECT_NE(Page(), QStringLiteral("tabSignature"));
    EXPECT_EQ(wizard->CodeSite, site);
    Click("bCancel");
    gConnexion->Execute(QStringLiteral("DELETE FROM WRK_SITE WHERE code_site = %1").arg(site));

    // Registered while the registration page is shown: the button finds it.
    Open(QStringLiteral("BASE_TEST"));
    Click("bNext");
    ASSERT_EQ(Page(), QStringLiteral("tabSignature"));
    const int meanwhile = AddSite(QStringLiteral("base_test"));
    Click("bRegisterSource");
    EXPECT_EQ(wizard->CodeSite, meanwhile);
    EXPECT_TRUE(Visible("labelOk"));
    EXPECT_EQ(sites(), QStringList({QStringLiteral("AUTRE_SITE"), QStringLiteral("base_test")}));
    Click("bCancel");
    gConnexion->Execute(QStringLiteral("DELETE FROM WRK_SITE WHERE code_site = %1").arg(meanwhile));

    // Another workstation holds the guard: nothing is stored until it lets go.
    Open(QStringLiteral("BASE_TEST"));
    Click("bNext");
    ASSERT_EQ(Page(), QStringLiteral("tabSignature"));
    ASSERT_TRUE(OtherWorkstation().TakeGuard(0));
    prompts->Box(U("La source ne peut pas être enregistrée pour l'instant : un autre poste de travail importe ou "
                   "sauvegarde en ce moment le paramétrage de cette base.\r\nRéessayez une fois son travail terminé."),
                 QStringLiteral("ZuvoEchange"), IDOK);
    Click("bRegisterSource");
    EXPECT_EQ(prompts->Pending(), 0);
    EXPECT_EQ(sites(), QStringList({QStringLiteral("AUTRE_SITE")}));
    EXPECT_TRUE(Enabled("bRegisterSource"));
    EXPECT_FALSE(Enabled("bNext"));
    EXPECT_FALSE(Visible("labelOk"));
    OtherWorkstation().ReleaseGuard();
    Click("bRegisterSource");
    EXPECT_TRUE(Visible("labelOk"));
    EXPECT_EQ(sites(), QStringList({QStringLiteral("AUTRE_SITE"), QStringLiteral("BASE_TEST")}));
}

ZUVO_INSTANTIATE_DB_TEST(WizardWorkstations);

// A questionnaire imported before from the site whose local copy has been deleted since is
// imported again without asking; the one still there asks.
TEST_P(Wizard, AQuestionnaireWhoseLocalCopyWasDeletedIsImportedWithoutAsking)
{
    const int site = AddSite(QStringLiteral("BASE_TEST"));
    ImportOnce("sample.fev", site);
    gConnexion->Execute(QStringLiteral("DELETE FROM QUE_QUESTIONNAIRE WHERE libelle = 'Suivi de grossesse'"));
    ReadExchangeFile(DataFile("sample.fev"), *engine);
    Open(QStringLiteral("BASE_TEST"));
    Click("bNext");
    ASSERT_EQ(Inner(), QStringLiteral("tabQreConnu"));
    EXPECT_EQ(Text("labelQreConnuLib"), U("Bilan d'entrée \"complet\""));
    Click("bQreConnuAppliquer");
    EXPECT_EQ(Page(), QStringLiteral("tabSynthese"));
    EXPECT_EQ(ListRows(wizard.get(), "lvSynthQre"),
              QStringList({U("2|Bilan d'entrée \"complet\"|ne sera mis à jour (la définition précédente sera écrasée."),
                           U("0|Suivi de grossesse|sera importé normalement.")}));
    EXPECT_EQ(engine->QuestionnairesImport[1]->Traitement, tqrNouveau);
    Click("bDoImportationQuestions");
    Click("bTerminer");
    EXPECT_EQ(wizard->result(), QDialog::Accepted);
    EXPECT_EQ(Int(QStringLiteral("SELECT COUNT(*) FROM QUE_QUESTIONNAIRE WHERE libelle = 'Suivi de grossesse'")), 1);
    EXPECT_EQ(Int(QStringLiteral("SELECT COUNT(*) FROM QUE_QUESTIONNAIRE")), 2);
    EXPECT_TRUE(prompts->Seen().empty());
}

// A substitution remembered on the name page goes on over questions of the same type (a local
// type 6 counts as 1) and stops on one of another type, where only a new name is possible.
TEST_P(Wizard, ARememberedSubstitutionStopsWhenTheTypesDiffer)
{
    LocalQuestion(1, QStringLiteral("Alpha"), 1);
    LocalQuestion(2, QStringLiteral("Beta"), 6);
    LocalQuestion(3, QStringLiteral("Gamma"), 3);
    Imported(10, QStringLiteral("Alpha"), 1);
    Imported(11, QStringLiteral("Beta"), 1);
    Imported(12, QStringLiteral("Gamma"), 1);
    AddSite(QStringLiteral("S"));
    Open(QStringLiteral("S"));
    Click("bNext");
    ASSERT_EQ(Text("labelConfLibLibelle"), QStringLiteral("Alpha"));
    W<QRadioButton>("rdConflitLibSubst")->click();
    W<QCheckBox>("chkConflitLibToujours")->click();
    Click("bConfLibAppliquer");
    WaitForTheWalk();

    EXPECT_EQ(Inner(), QStringLiteral("tabConflitLibelle"));
    EXPECT_EQ(Text("labelConfLibLibelle"), QStringLiteral("Gamma"));
    EXPECT_FALSE(Enabled("rdConflitLibSubst"));
    EXPECT_TRUE(Visible("labelAide1"));
    EXPECT_TRUE(Checked("rdConflitLibRenommer"));
    EXPECT_EQ(W<QLineEdit>("zConflitNouveauNom")->text(), QStringLiteral("Gamma (a)"));
    EXPECT_EQ(Decisions(), QStringList({QStringLiteral("4|Alpha|1"), QStringLiteral("4|Beta|2"),
                                        QStringLiteral("0|Gamma|0")}));
    Click("bConfLibAppliquer");
    EXPECT_EQ(Page(), QStringLiteral("tabSynthese"));
    EXPECT_EQ(ListRows(wizard.get(), "lvHisto").last(), U("1|q. Gamma|sera importée sous le nom <Gamma (a)>"));
    EXPECT_TRUE(prompts->Seen().empty());
}

// A new name that meets a local question's unique identifier is refused as a name that still
// conflicts; substitution then settles it.
TEST_P(Wizard, ANewNameIsRefusedWhenTheUniqueIdentifierStillConflicts)
{
    LocalQuestion(1, QStringLiteral("Alpha"), 1);
    LocalQuestion(2, QStringLiteral("Zed"), 1, QStringLiteral("U-Z"));
    TCQuestionImport& alpha = Imported(10, QStringLiteral("Alpha"), 1, QStringLiteral("u-z"));
    AddSite(QStringLiteral("S"));
    Open(QStringLiteral("S"));
    Click("bNext");
    ASSERT_EQ(Inner(), QStringLiteral("tabConflitLibelle"));
    EXPECT_EQ(Text("labelConfLibLibelle"), QStringLiteral("Alpha"));
    W<QLineEdit>("zConflitNouveauNom")->setText(QStringLiteral("Alpha bis"));
    prompts->Box(U("Le conflit de nom persiste.\r\nVeuillez corriger pour pouvoir poursuivre.(il est possible que le "
                   "nouveau nom provoque un nouveau conflit)"),
                 ApplicationTitle(), IDOK);
    Click("bConfLibAppliquer");
    EXPECT_EQ(prompts->Pending(), 0);
    EXPECT_EQ(Inner(), QStringLiteral("tabConflitLibelle"));
    EXPECT_EQ(alpha.Traitement, tqiAucun);
    W<QRadioButton>("rdConflitLibSubst")->click();
    Click("bConfLibAppliquer");
    EXPECT_EQ(Page(), QStringLiteral("tabSynthese"));
    EXPECT_EQ(alpha.Traitement, tqiSubstituer);
    EXPECT_EQ(alpha.CodeLocal, 1);
}

ZUVO_INSTANTIATE_DB_TEST(Wizard);

// ---------------------------------------------------------------------------------------------
// The element import window

class ImportWindow : public ImportDbTest {
protected:
    void SetUp() override
    {
        ImportDbTest::SetUp();
        if (HasFatalFailure())
            return;
        ResetEndRequest();
        ASSERT_TRUE(dir.isValid());
    }
    void TearDown() override
    {
        form.reset();
        ImportDbTest::TearDown();
    }
    void Open()
    {
        form = std::make_unique<TfImportElement>();
        form->resize(762, 574);
        form->show();
    }
    template <class T>
    T* W(const char* name)
    {
        return Child<T>(form.get(), name);
    }
    QString Write(const char* name, const QByteArray& body)
    {
        const QString path = dir.filePath(QString::fromLatin1(name));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(body);
        return path;
    }
    // The open dialog answers with `path`; the prompts the file causes are scripted after it.
    void Pick(const QString& path) { prompts->OpenFile(path); }
    void ClickSelect() { QTest::mouseClick(W<QPushButton>("bSelectFile"), Qt::LeftButton); }
    QStringList Items(const char* list, int columns)
    {
        QStringList out;
        auto* view = W<QTreeWidget>(list);
        for (int i = 0; i < view->topLevelItemCount(); ++i) {
            QStringList cells;
            for (int c = 0; c < columns; ++c)
                cells << view->topLevelItem(i)->text(c);
            out << cells.join(QLatin1Char('|'));
        }
        return out;
    }

    QTemporaryDir dir;
    std::unique_ptr<TfImportElement> form;
};

// Runs `drive` on the wizard once it runs modally (the window's own work lets timers run before
// it opens); a wizard left open is abandoned, so that a failed test cannot hang.
void WhenWizardOpens(std::function<void(TfWizImportQuestion*)> drive)
{
    QTimer::singleShot(0, qApp, [drive] {
        auto* wizard = qobject_cast<TfWizImportQuestion*>(QApplication::activeModalWidget());
        if (!wizard) {
            WhenWizardOpens(drive);
            return;
        }
        drive(wizard);
        if (wizard->isVisible())
            wizard->done(QDialog::Rejected);
    });
}

QByteArray FileWith(const QByteArray& header, const QByteArray& body)
{
    return "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\r\n<racine>\r\n" + header + body + "</racine>\r\n";
}

const QByteArray kHeader = "<type>VODOREZAVE</type><format>53</format><signature>SITE</signature>"
                           "<descriptif>Deux lignes\r\nici</descriptif>";
const QByteArray kQuestion = "<QUESTION><code_question>7</code_question><libelle>b</libelle></QUESTION>";

struct HeaderCase {
    const char* name;
    QByteArray file;
    const char* message; // the box that ends the reading, "" for none
    bool assistantEnabled;
    int questions;
    int questionnaires;
};

TEST_P(ImportWindow, RefusesWhatIsNotAnExchangeFileOrIsNotWhole)
{
    const HeaderCase cases[] = {
        {"noQuestions", FileWith(kHeader, ""), "Le fichier semble vide !", true, 0, 0},
        {"emptyQuestions", FileWith(kHeader, "<QUESTIONS/>"), "Le fichier semble vide !\r\n(La liste des question est vide)",
         true, 0, 0},
        {"badNode",
         FileWith(kHeader, "<QUESTIONS>" + kQuestion + "<QUESTIONX/>" + kQuestion + "</QUESTIONS><QUESTIONNAIRES><Q/></QUESTIONNAIRES>"),
         "Anomalie après le traitemens de 1 question(s).\r\nLe noeud suivant n'est pas de type QUESTION.\r\nTraitement "
         "interrompu. Importation impossible",
         false, 0, 0},
        {"noQuestionnaires", FileWith(kHeader, "<QUESTIONS>" + kQuestion + "</QUESTIONS>"),
         "Le fichier semble vide !\r\n(pas de section QUESTIONNAIRES)", true, 1, 0},
        {"emptyQuestionnaires", FileWith(kHeader, "<QUESTIONS>" + kQuestion + "</QUESTIONS><QUESTIONNAIRES/>"),
         "Le fichier semble vide !\r\n(La liste des questionnaires est vide)", true, 1, 0},
        {"noSignature", FileWith("<type>VODOREZAVE</type><format>53</format>", ""),
         "Le fichier ne comporte pas de signature d'émetteur.\r\nImportation impossible !", false, 0, 0},
        {"blankSignature", FileWith("<type>VODOREZAVE</type><format>53</format><signature>  </signature>", ""),
         "Le fichier ne comporte pas de signature d'émetteur.\r\nImportation impossible !", false, 0, 0},
        {"noFormat", FileWith("<type>VODOREZAVE</type><signature>S</signature>", ""),
         "Impossible de déterminer la version du format de fichier.\r\nImportation impossible !", false, 0, 0},
        {"otherFormat", FileWith("<type>VODOREZAVE</type><format>53a</format><signature>S</signature>", ""),
         "Ce fichier a été généré avec une version trop ancienne ou une version postérieure à la votre !\r\nversion "
         "attendue : 53\r\nversion fichier  : 53a\r\nImportation impossible !",
         false, 0, 0},
        {"paddedFormat", FileWith("<type>VODOREZAVE</type><format> 053 </format><signature>S</signature>", ""),
         "Le fichier semble vide !", true, 0, 0},
    };
    Open();
    for (const HeaderCase& c : cases) {
        SCOPED_TRACE(c.name);
        Pick(Write(c.name, c.file));
        prompts->Box(U(c.message));
        ClickSelect();
        EXPECT_EQ(prompts->Pending(), 0);
        EXPECT_TRUE(W<QWidget>("panelMain")->isVisible());
        EXPECT_TRUE(W<QWidget>("bAssistantImport")->isVisible());
        EXPECT_EQ(W<QWidget>("bAssistantImport")->isEnabled(), c.assistantEnabled);
        EXPECT_EQ(static_cast<int>(form->ImportEngine->QuestionsImport.size()), c.questions);
        EXPECT_EQ(W<QTreeWidget>("lvQon")->topLevelItemCount(), c.questions);
        EXPECT_EQ(static_cast<int>(form->ImportEngine->QuestionnairesImport.size()), c.questionnaires);
        EXPECT_FALSE(W<QWidget>("panelWait")->isVisible());
    }
    // The emitter of the last file, which was read; the description of an earlier file went with
    // the refusals in between.
    EXPECT_EQ(W<QLabel>("labelSignature")->text(), QStringLiteral("S"));
    EXPECT_EQ(W<QPlainTextEdit>("mDesc")->toPlainText(), QString());
}

// A refused file leaves on screen no emitter nor description, neither of the file read before it
// nor its own: nothing can be imported from it.
TEST_P(ImportWindow, ARefusedFileLeavesNoEmitterOnScreen)
{
    struct RefusalCase {
        const char* name;
        QByteArray file;
        bool loadError; // the load's own error window comes before the notice
        const char* message;
    };
    const QString notice = U("Le fichier sélectionné ne semble pas être un fichier d'échange Velmora !");
    const RefusalCase cases[] = {
        {"otherKind", FileWith("<type>vodorezave</type><format>53</format><signature>S</signature>", ""), false,
         "Le fichier sélectionné ne semble pas être un fichier d'échange Velmora !"},
        {"notWhole", "<racine><type>VODOREZAVE</type>", true,
         "Le fichier sélectionné ne semble pas être un fichier d'échange Velmora !"},
        {"noSignature", FileWith("<type>VODOREZAVE</type><format>53</format><descriptif>d</descriptif>", ""), false,
         "Le fichier ne comporte pas de signature d'émetteur.\r\nImportation impossible !"},
        {"otherFormat",
         FileWith("<type>VODOREZAVE</type><format>54</format><signature>AUTRE</signature><descriptif>d</descriptif>",
                  ""),
         false,
         "Ce fichier a été généré avec une version trop ancienne ou une version postérieure à la votre !\r\nversion "
         "attendue : 53\r\nversion fichier  : 54\r\nImportation impossible !"},
        {"badNode", FileWith(kHeader, "<QUESTIONS><QUESTIONX/></QUESTIONS>"), false,
         "Anomalie après le traitemens de 0 question(s).\r\nLe noeud suivant n'est pas de type QUESTION.\r\n"
         "Traitement interrompu. Importation impossible"},
    };
    const QString read = Write("read.fev", FileWith("<type>VODOREZAVE</type><format>53</format><signature>SITE-A"
                                                    "</signature><descriptif>Premier</descriptif>",
                                                    "<QUESTIONS>" + kQuestion + "</QUESTIONS>"));
    Open();
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        Pick(read);
        prompts->Box(U("Le fichier semble vide !\r\n(pas de section QUESTIONNAIRES)"));
        ClickSelect();
        ASSERT_EQ(W<QLabel>("labelSignature")->text(), QStringLiteral("SITE-A"));
        ASSERT_EQ(W<QPlainTextEdit>("mDesc")->toPlainText(), QStringLiteral("Premier"));

        Pick(Write(c.name, c.file));
        if (c.loadError)
            prompts->AnyError();
        prompts->Box(U(c.message));
        ClickSelect();
        EXPECT_EQ(prompts->Pending(), 0);
        EXPECT_EQ(W<QLabel>("labelSignature")->text(), QString());
        EXPECT_EQ(W<QPlainTextEdit>("mDesc")->toPlainText(), QString());
        EXPECT_EQ(form->SignatureEmetteur, QString());
        EXPECT_FALSE(W<QWidget>("bAssistantImport")->isEnabled());
    }
    // A file that is read shows its own emitter again.
    Pick(read);
    prompts->Box(U("Le fichier semble vide !\r\n(pas de section QUESTIONNAIRES)"));
    ClickSelect();
    EXPECT_EQ(W<QLabel>("labelSignature")->text(), QStringLiteral("SITE-A"));
    EXPECT_EQ(prompts->Pending(), 0);
}

TEST_P(ImportWindow, RefusesAFileOfAnotherKind)
{
    Open();
    EXPECT_FALSE(W<QWidget>("panelNiveauBase")->isVisible());
    EXPECT_TRUE(W<QWidget>("bSelectFile")->isEnabled());
    const QString notice = U("Le fichier sélectionné ne semble pas être un fichier d'échange Velmora !");
    Pick(Write("lower.fev", FileWith("<type>vodorezave</type><format>53</format><signature>S</signature>", "")));
    prompts->Box(notice);
    ClickSelect();
    EXPECT_TRUE(W<QLineEdit>("zFileName")->text().isEmpty());
    EXPECT_FALSE(W<QWidget>("panelMain")->isVisible());
    Pick(Write("broken.fev", "<racine><type>VODOREZAVE</type>"));
    prompts->AnyError();
    prompts->Box(notice);
    ClickSelect();
    ASSERT_EQ(prompts->Seen().size(), 5u);
    EXPECT_TRUE(prompts->Seen()[3].text.contains(U("Erreur lors du chargement du fichier. \r\nMessage : ")));
    EXPECT_TRUE(W<QLineEdit>("zFileName")->text().isEmpty());
    // Cancelling the dialog changes nothing.
    Pick(QString());
    ClickSelect();
    EXPECT_EQ(prompts->Pending(), 0);
    EXPECT_FALSE(W<QWidget>("panelMain")->isVisible());

    // After a file that was read, a refused one leaves nothing for "Assistant" to run over.
    Pick(Write("questions.fev", FileWith(kHeader, "<QUESTIONS>" + kQuestion + "</QUESTIONS>")));
    prompts->Box(U("Le fichier semble vide !\r\n(pas de section QUESTIONNAIRES)"));
    ClickSelect();
    EXPECT_TRUE(W<QWidget>("bAssistantImport")->isEnabled());
    Pick(Write("lower.fev", FileWith("<type>vodorezave</type><format>53</format><signature>S</signature>", "")));
    prompts->Box(notice);
    ClickSelect();
    EXPECT_EQ(prompts->Pending(), 0);
    EXPECT_TRUE(form->ImportEngine->QuestionsImport.empty());
    EXPECT_EQ(W<QTreeWidget>("lvQon")->topLevelItemCount(), 0);
    EXPECT_FALSE(W<QWidget>("bAssistantImport")->isEnabled());
}

// Codes that are not integers, or that a file gives twice, are refused when the file is opened,
// by a message naming the element and the value, before the wizard: they used to be read as 0 and
// to bind links to code 0 or to the first question of that code.
TEST_P(ImportWindow, RefusesCodesThatAreNotIntegersOrAreGivenTwice)
{
    const QByteArray body =
        "<QUESTIONS>"
        "<QUESTION><code_question>7</code_question><libelle>Poids</libelle><type_question>2</type_question>"
        "<MODALITE><code_modalite>70</code_modalite><libelle>Oui</libelle></MODALITE>"
        "<MODALITE><code_modalite>71</code_modalite><libelle>Non</libelle></MODALITE></QUESTION>"
        "<QUESTION><code_question> 8 </code_question><libelle>Taille</libelle><type_question>1</type_question>"
        "</QUESTION>"
        "</QUESTIONS><QUESTIONNAIRES>"
        "<QUESTIONNAIRE><code_questionnaire>20</code_questionnaire><libelle>Bilan</libelle>"
        "<question_date_reference>8</question_date_reference>"
        "<TC_QUESTION><code_question>7</code_question></TC_QUESTION>"
        "<TC_QUESTION><code_question>8</code_question></TC_QUESTION>"
        "<RESUME><code_resume>200</code_resume><type_resume>10</type_resume><sous_type>21</sous_type>"
        "<libelle>Fils</libelle></RESUME></QUESTIONNAIRE>"
        "<QUESTIONNAIRE><code_questionnaire>21</code_questionnaire><libelle>Suivi</libelle>"
        "<TC_QUESTION><code_question>8</code_question></TC_QUESTION>"
        "<TC_QUESTION><code_question>8</code_question></TC_QUESTION>"
        "<RESUME><code_resume>201</code_resume><type_resume>1</type_resume><sous_type>x</sous_type></RESUME>"
        "</QUESTIONNAIRE></QUESTIONNAIRES>";
    const struct {
        const char* name;
        const char* from;
        const char* to;
        const char* fault; // "" for a file that is read
    } cases[] = {
        // The same question linked twice, a sous_type that names no questionnaire in a rule of
        // another type, and blanks around a code are not faults.
        {"whole", "", "", ""},
        {"letters", "<code_question> 8 </code_question>", "<code_question>abc</code_question>",
         "l'élément <code_question> de la question n° 2 <Taille> vaut <abc>, qui n'est pas un nombre entier"},
        {"exponent", "<code_modalite>71<", "<code_modalite>1e3<",
         "l'élément <code_modalite> de la modalité n° 2 <Non> de la question n° 1 <Poids> vaut <1e3>, qui n'est "
         "pas un nombre entier"},
        {"twentydigits", "<code_questionnaire>20<", "<code_questionnaire>12345678901234567890<",
         "l'élément <code_questionnaire> du questionnaire n° 1 <Bilan> vaut <12345678901234567890>, qui n'est pas "
         "un nombre entier"},
        {"emptylink", "<TC_QUESTION><code_question>7</code_question>", "<TC_QUESTION><code_question/>",
         "l'élément <code_question> de la question liée n° 1 du questionnaire n° 1 <Bilan> est vide"},
        {"nocode", "<code_resume>200</code_resume>", "",
         "le résumé n° 1 <Fils> du questionnaire n° 1 <Bilan> n'a pas d'élément <code_resume>"},
        {"datereference", "<question_date_reference>8<", "<question_date_reference>8.0<",
         "l'élément <question_date_reference> du questionnaire n° 1 <Bilan> vaut <8.0>, qui n'est pas un nombre "
         "entier"},
        {"subquestionnaire", "<sous_type>21<", "<sous_type>Suivi<",
         "l'élément <sous_type> du résumé n° 1 <Fils> du questionnaire n° 1 <Bilan> vaut <Suivi>, qui n'est pas un "
         "nombre entier"},
        {"type", "<type_question>1<", "<type_question>un<",
         "l'élément <type_question> de la question n° 2 <Taille> vaut <un>, qui n'est pas un nombre entier"},
        {"twoquestions", "<code_question> 8 </code_question>", "<code_question>7</code_question>",
         "le code <7> de l'élément <code_question> est à la fois celui de la question n° 1 <Poids> et celui de la "
         "question n° 2 <Taille>"},
        {"twochoices", "<code_modalite>71<", "<code_modalite>70<",
         "le code <70> de l'élément <code_modalite> est à la fois celui de la modalité n° 1 <Oui> de la question "
         "n° 1 <Poids> et celui de la modalité n° 2 <Non> de la question n° 1 <Poids>"},
        // Answer choices are one list across the file, not one per question.
        {"choicesoftwoquestions", "<type_question>1</type_question></QUESTION>",
         "<type_question>2</type_question><MODALITE><code_modalite>70</code_modalite><libelle>Grand</libelle>"
         "</MODALITE></QUESTION>",
         "le code <70> de l'élément <code_modalite> est à la fois celui de la modalité n° 1 <Oui> de la question "
         "n° 1 <Poids> et celui de la modalité n° 1 <Grand> de la question n° 2 <Taille>"},
        {"twoquestionnaires", "<code_questionnaire>21<", "<code_questionnaire>20<",
         "le code <20> de l'élément <code_questionnaire> est à la fois celui du questionnaire n° 1 <Bilan> et celui "
         "du questionnaire n° 2 <Suivi>"},
        {"tworules", "<code_resume>201<", "<code_resume>200<",
         "le code <200> de l'élément <code_resume> est à la fois celui du résumé n° 1 <Fils> du questionnaire n° 1 "
         "<Bilan> et celui du résumé n° 1 <> du questionnaire n° 2 <Suivi>"},
    };
    // A wizard that opens is counted and closed at once.
    int wizards = 0;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (auto* wizard = qobject_cast<TfWizImportQuestion*>(QApplication::activeModalWidget())) {
            ++wizards;
            wizard->reject();
        }
    });
    watch.start(1);
    Open();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray file = FileWith(kHeader, body);
        if (*c.from) {
            ASSERT_TRUE(file.contains(c.from));
            file.replace(c.from, c.to);
        }
        wizards = 0;
        Pick(Write(c.name, file));
        const bool refused = *c.fault != 0;
        if (refused)
            prompts->Box(U("Le fichier ne peut pas être importé : ") + U(c.fault) + U(".\r\nImportation impossible !"));
        ClickSelect();
        EXPECT_EQ(prompts->Pending(), 0);
        EXPECT_EQ(wizards, refused ? 0 : 1);
        EXPECT_EQ(W<QWidget>("bAssistantImport")->isEnabled(), !refused);
        EXPECT_EQ(form->ImportEngine->QuestionsImport.size(), refused ? 0u : 2u);
        EXPECT_EQ(form->ImportEngine->QuestionnairesImport.size(), refused ? 0u : 2u);
        EXPECT_EQ(W<QTreeWidget>("lvQon")->topLevelItemCount(), refused ? 0 : 2);
    }
}

TEST_P(ImportWindow, NeedsTheWorkTablesOfTheImport)
{
    gConnexion->Execute(QStringLiteral("DROP TABLE WRK_IMPORT"));
    Open();
    EXPECT_TRUE(W<QWidget>("panelNiveauBase")->isVisible());
    EXPECT_TRUE(W<QWidget>("labelAdvert")->isVisible());
    EXPECT_FALSE(W<QWidget>("labelWait")->isVisible());
    EXPECT_EQ(W<QLabel>("labelAdvert")->text(), U("La structure de votre base n'est pas suffisamment à jour pour "
                                                  "pouvoir utiliser cette fonction.\n\nModule indisponible !"));
    EXPECT_FALSE(W<QWidget>("bSelectFile")->isEnabled());
    EXPECT_EQ(form->windowTitle(), U("Importation d'éléments"));
}

// Opened after the connection was lost (a server restarted, a long idle time), the window finds
// the work tables once the connection is opened again: it does not call the database out of date.
TEST_P(ImportWindow, OpensOnAConnectionLostSinceTheLastStatement)
{
    KillGlobalSession(Db());
    Open();
    EXPECT_FALSE(W<QWidget>("panelNiveauBase")->isVisible());
    EXPECT_TRUE(W<QWidget>("bSelectFile")->isEnabled());
    EXPECT_TRUE(prompts->Seen().empty());
}

TEST_P(ImportWindow, ListsWhatTheFileHoldsAndRunsTheWizardByItself)
{
    Open();
    // Closed at once: the lists are what is looked at here.
    QString first;
    WhenWizardOpens([&](TfWizImportQuestion* wizard) {
        first = wizard->findChild<QStackedWidget*>(QStringLiteral("PageControl1"))->currentWidget()->objectName();
        wizard->reject();
    });
    Pick(DataFile("sample.fev"));
    ClickSelect();
    EXPECT_EQ(first, QStringLiteral("tabPresentation"));
    EXPECT_EQ(W<QLineEdit>("zFileName")->text(), DataFile("sample.fev"));
    EXPECT_EQ(W<QLabel>("labelSignature")->text(), QStringLiteral("BASE_TEST"));
    EXPECT_EQ(W<QPlainTextEdit>("mDesc")->toPlainText(), U("Export de démonstration\nligne 2 & <fin>"));
    EXPECT_EQ(Items("lvElements", 1), QStringList({U("Bilan d'entrée \"complet\""), U("Suivi de grossesse")}));
    EXPECT_EQ(Items("lvQon", 3), QStringList({U("Date des dernières règles|103|"), U("Fumeur ?|104|"),
                                              U("Poids à l'entrée|100|"), U("Tabac & alcool <quantité>|101|"),
                                              U("Taille \"debout\"|102|")}));
    EXPECT_TRUE(W<QWidget>("bAssistantImport")->isEnabled());
    // Both codes are in sight without scrolling sideways.
    auto* lvQon = W<QTreeWidget>("lvQon");
    EXPECT_LE(lvQon->header()->sectionViewportPosition(2) + lvQon->header()->sectionSize(2), lvQon->viewport()->width());
    EXPECT_EQ(form->SignatureEmetteur, QStringLiteral("BASE_TEST"));
    // The wizard ran (it asked nothing before its first page) and was abandoned: the window stays.
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(prompts->Seen().size() == 1u); // the open dialog
}

// From the side bar to the window that closes itself once the import has been run.
TEST_P(ImportWindow, TheWholeRoadFromTheSideBar)
{
    SetCommandLine(QStringList{QStringLiteral("zuvoechange")});
    auto main = std::make_unique<TfMain>();
    main->FirstActivation = false;
    main->show();
    main->findChild<QToolBox*>(QStringLiteral("outBar"))->setEnabled(true);
    main->DockSubForm(TSubFormKind::ImportElement);
    QPointer<TfCustomSubForm> docked = main->DockedSubForm();
    ASSERT_TRUE(docked);
    EXPECT_EQ(main->windowTitle(), U("Velmora Dadudud : Importation d'éléments"));
    auto* window = qobject_cast<TfImportElement*>(docked.data());
    ASSERT_NE(window, nullptr);

    QStringList pages;
    int result = -1;
    WhenWizardOpens([&](TfWizImportQuestion* wizard) {
        const auto page = [wizard] {
            return wizard->findChild<QStackedWidget*>(QStringLiteral("PageControl1"))->currentWidget()->objectName();
        };
        const auto click = [wizard](const char* name) {
            QTest::mouseClick(wizard->findChild<QAbstractButton*>(QString::fromLatin1(name)), Qt::LeftButton);
        };
        pages << page();
        click("bNext");
        pages << page();
        click("bRegisterSource");
        click("bNext");
        pages << page();
        click("bDoImportationQuestions");
        pages << page();
        click("bTerminer");
        result = wizard->result();
    });
    prompts->OpenFile(DataFile("sample.fev"));
    QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("bSelectFile")), Qt::LeftButton);
    EXPECT_EQ(pages, QStringList({QStringLiteral("tabPresentation"), QStringLiteral("tabSignature"),
                                  QStringLiteral("tabSynthese"), QStringLiteral("tabJournal")}));
    EXPECT_EQ(result, QDialog::Accepted);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(docked.isNull()) << "the window closes once the import has been run";
    EXPECT_EQ(main->DockedSubForm(), nullptr);
    EXPECT_EQ(Int(QStringLiteral("SELECT COUNT(*) FROM QUE_QUESTION")), 5);
    main.reset();
}

// The window closes itself after the import only when the main window docked it: shown by itself,
// it stays, and it never closes the window that the main window holds.
TEST_P(ImportWindow, OnlyADockedWindowClosesItselfOnceTheImportHasRun)
{
    SetCommandLine(QStringList{QStringLiteral("zuvoechange")});
    auto main = std::make_unique<TfMain>();
    main->FirstActivation = false;
    main->show();
    main->DockSubForm(TSubFormKind::ExportElement);
    QPointer<TfCustomSubForm> exportWindow = main->DockedSubForm();
    ASSERT_TRUE(exportWindow);
    EXPECT_TRUE(exportWindow->Docked());

    Open();
    EXPECT_FALSE(form->Docked());
    int result = -1;
    WhenWizardOpens([&](TfWizImportQuestion* wizard) {
        const auto click = [wizard](const char* name) {
            QTest::mouseClick(wizard->findChild<QAbstractButton*>(QString::fromLatin1(name)), Qt::LeftButton);
        };
        click("bNext");
        click("bRegisterSource");
        click("bNext");
        click("bDoImportationQuestions");
        click("bTerminer");
        result = wizard->result();
    });
    Pick(DataFile("sample.fev"));
    ClickSelect();
    EXPECT_EQ(result, QDialog::Accepted);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(Int(QStringLiteral("SELECT COUNT(*) FROM QUE_QUESTION")), 5);
    EXPECT_TRUE(form->isVisible());
    ASSERT_TRUE(exportWindow) << "the main window's docked window stays";
    EXPECT_EQ(main->DockedSubForm(), exportWindow.data());
    form.reset();
    main.reset();
}

// ---------------------------------------------------------------------------------------------
// Formats other than the window's own

// Records (and abandons) every wizard that opens while `context` lives.
void WatchForWizards(QObject* context, int* opened)
{
    QTimer::singleShot(0, context, [context, opened] {
        if (auto* wizard = qobject_cast<TfWizImportQuestion*>(QApplication::activeModalWidget())) {
            ++*opened;
            wizard->done(QDialog::Rejected);
        }
        WatchForWizards(context, opened);
    });
}

// A file made by an older or by a later version is refused before anything of it is read, even
// when it holds questions and questionnaires: no wizard opens and "Assistant" stays disabled.
TEST_P(ImportWindow, RefusesAnOlderOrANewerFormatBeforeItsWizard)
{
    const QByteArray body = "<QUESTIONS>" + kQuestion + "</QUESTIONS><QUESTIONNAIRES><QUESTIONNAIRE>"
                            "<code_questionnaire>3</code_questionnaire><libelle>Q</libelle>"
                            "<TC_QUESTION><code_question>7</code_question></TC_QUESTION></QUESTIONNAIRE>"
                            "</QUESTIONNAIRES>";
    const auto file = [&](const char* format) {
        return FileWith("<type>VODOREZAVE</type><format>" + QByteArray(format) + "</format><signature>S</signature>", body);
    };
    Open();
    QObject watching;
    int wizards = 0;
    WatchForWizards(&watching, &wizards);
    // The same file at the window's own format is read and opens its wizard.
    Pick(Write("own.fev", file("53")));
    ClickSelect();
    ASSERT_EQ(wizards, 1);
    for (const char* format : {"54", "52", "530", "-53"}) {
        SCOPED_TRACE(format);
        wizards = 0;
        Pick(Write("other.fev", file(format)));
        prompts->Box(U("Ce fichier a été généré avec une version trop ancienne ou une version postérieure à la "
                       "votre !\r\nversion attendue : 53\r\nversion fichier  : ")
                     + QString::fromLatin1(format) + U("\r\nImportation impossible !"));
        ClickSelect();
        EXPECT_EQ(prompts->Pending(), 0);
        EXPECT_EQ(wizards, 0);
        EXPECT_FALSE(W<QWidget>("bAssistantImport")->isEnabled());
        EXPECT_TRUE(form->ImportEngine->QuestionsImport.empty());
        EXPECT_TRUE(form->ImportEngine->QuestionnairesImport.empty());
        EXPECT_EQ(W<QTreeWidget>("lvQon")->topLevelItemCount(), 0);
        EXPECT_EQ(W<QTreeWidget>("lvElements")->topLevelItemCount(), 0);
    }
}

// A long text of the file (written in a CDATA section): that many lines, each given its number.
QString LongText(int lines, const std::function<QString(int)>& line)
{
    QString text;
    for (int i = 0; i < lines; ++i)
        text += line(i);
    return text;
}

// A file that holds values of some megabytes: the question's name, its answer choice's long label
// and a link's incidence full of codes. They are stored as they must be (the name as the database
// keeps it, the others whole, the incidence with its codes rewritten), while the lists, the
// decisions and the journal show the start of the name, so that none of them lays out or copies
// megabytes (which took minutes and many times the file's memory).
TEST_P(ImportWindow, HugeValuesAreStoredWholeAndShownCut)
{
    const QString name = LongText(60'000, [](int i) { // 3 MB
        return U("Compte rendu [suivi] : état `normal` à revoir n°") + QString::number(i) + QStringLiteral("\r\n");
    });
    const QString label = LongText(50'000, [](int i) { // 2 MB
        return U("Réponse détaillée <%1> & \"précisée\" [`.`]\r\n").arg(i);
    });
    const auto incidence = [](int question, int questionnaire, int choice) {
        return LongText(30'000, [&](int i) { // 1 MB
            return U("SI({Q%1.%2:Poids} > `%3 ; \"élevé\" ; %4)\r\n").arg(question).arg(questionnaire).arg(choice).arg(i);
        });
    };
    TCXmlTools xml;
    xml.WriteHeader(QStringLiteral("racine"), QStringLiteral("VODOREZAVE"), QString(), QStringLiteral("SYNC"),
                    QStringLiteral("SITE_GRAND"), QStringLiteral("53"));
    const TXmlNode q = TCXmlTools::AddChild(xml.AddRootChild(QStringLiteral("QUESTIONS")), QStringLiteral("QUESTION"));
    TCXmlTools::AddInt(q, QStringLiteral("code_question"), 1);
    TCXmlTools::AddText(q, QStringLiteral("libelle"), name);
    TCXmlTools::AddInt(q, QStringLiteral("type_question"), 2);
    const TXmlNode m = TCXmlTools::AddChild(q, QStringLiteral("MODALITE"));
    TCXmlTools::AddInt(m, QStringLiteral("code_modalite"), 11);
    TCXmlTools::AddText(m, QStringLiteral("libelle"), QStringLiteral("Oui"));
    TCXmlTools::AddText(m, QStringLiteral("libelle_long"), label);
    const TXmlNode qre =
        TCXmlTools::AddChild(xml.AddRootChild(QStringLiteral("QUESTIONNAIRES")), QStringLiteral("QUESTIONNAIRE"));
    TCXmlTools::AddInt(qre, QStringLiteral("code_questionnaire"), 5);
    TCXmlTools::AddText(qre, QStringLiteral("libelle"), QStringLiteral("Suivi"));
    const TXmlNode link = TCXmlTools::AddChild(qre, QStringLiteral("TC_QUESTION"));
    TCXmlTools::AddInt(link, QStringLiteral("code_question"), 1);
    TCXmlTools::AddText(link, QStringLiteral("incidence_valeur"), incidence(1, 5, 11));
    TCXmlTools::AddText(link, QStringLiteral("incidence_active"), QStringLiteral("{Q99:hors fichier}"));
    const QString path = dir.filePath(QStringLiteral("grand.fev"));
    xml.SaveToFile(path);

    const QString shown = name.left(255) + QStringLiteral("...");
    Open();
    QStringList decisions;
    QString journal;
    WhenWizardOpens([&](TfWizImportQuestion* wizard) {
        const auto click = [wizard](const char* button) {
            QTest::mouseClick(wizard->findChild<QAbstractButton*>(QString::fromLatin1(button)), Qt::LeftButton);
        };
        click("bNext");
        click("bRegisterSource");
        click("bNext");
        while (wizard->MarcheEnCours())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        EXPECT_EQ(Child<QLabel>(wizard, "panelWait")->text(), shown);
        decisions = ListRows(wizard, "lvHistoLarge");
        click("bDoImportationQuestions");
        journal = Child<QPlainTextEdit>(wizard, "memoJournal")->toPlainText();
        click("bTerminer");
    });
    Pick(path);
    ClickSelect();
    EXPECT_EQ(Items("lvQon", 3), QStringList{shown + QStringLiteral("|1|")});
    EXPECT_EQ(decisions, QStringList{QStringLiteral("0|q. ") + shown + U("|création")});
    // The memo shows a line break of the name as its own.
    EXPECT_EQ(journal, U("Qre <Suivi> - Qon <") + QString(shown).replace(QStringLiteral("\r\n"), QStringLiteral("\n"))
                           + U("> - incidence <activation>. - référence à une question hors importation "
                               "{Q99:hors fichier}"));

    EXPECT_EQ(Value(QStringLiteral("SELECT libelle FROM QUE_QUESTION")), name.left(50));
    EXPECT_TRUE(Value(QStringLiteral("SELECT libelle_long FROM QUE_MODALITE")) == label);
    const int question = Int(QStringLiteral("SELECT code_question FROM QUE_QUESTION"));
    const int questionnaire = Int(QStringLiteral("SELECT code_questionnaire FROM QUE_QUESTIONNAIRE"));
    const int choice = Int(QStringLiteral("SELECT code_modalite FROM QUE_MODALITE"));
    EXPECT_TRUE(Value(QStringLiteral("SELECT incidence_valeur FROM QUE_TC_QUESTIONNAIRE_QUESTION"))
                == incidence(question, questionnaire, choice));
}

// A text of the file is shown whole up to 255 characters, and beyond that as its first 255
// followed by "...": the sender's identifier in the window and in the wizard, the lists of
// questions and questionnaires, the wizard's decisions and the journal's lines.
TEST_P(ImportWindow, TextsAreShownWholeUpTo255CharactersAndCutBeyond)
{
    const struct {
        int length;
        bool cut;
    } cases[] = {{254, false}, {255, false}, {256, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        // Texts of that length, told apart within the 50 characters that a name keeps once stored,
        // ending in an accented character: the length is counted in characters, not in the bytes
        // of an encoding.
        const auto text = [&c](const char* what) {
            QString t = QStringLiteral("%1 %2 ").arg(c.length).arg(QLatin1String(what));
            while (t.size() < c.length)
                t += QString::number(t.size() % 10);
            return t.left(c.length - 1) + U("é");
        };
        const auto shown = [&c](const QString& t) { return c.cut ? t.left(255) + QStringLiteral("...") : t; };
        const QString signature = text("site");
        const QString question = text("question");
        const QString questionnaire = text("questionnaire");
        ASSERT_EQ(question.size(), c.length);

        TCXmlTools xml;
        xml.WriteHeader(QStringLiteral("racine"), QStringLiteral("VODOREZAVE"), QString(), QStringLiteral("SYNC"),
                        signature, QStringLiteral("53"));
        const TXmlNode q =
            TCXmlTools::AddChild(xml.AddRootChild(QStringLiteral("QUESTIONS")), QStringLiteral("QUESTION"));
        TCXmlTools::AddInt(q, QStringLiteral("code_question"), 1);
        TCXmlTools::AddText(q, QStringLiteral("libelle"), question);
        TCXmlTools::AddInt(q, QStringLiteral("type_question"), 1);
        const TXmlNode qre =
            TCXmlTools::AddChild(xml.AddRootChild(QStringLiteral("QUESTIONNAIRES")), QStringLiteral("QUESTIONNAIRE"));
        TCXmlTools::AddInt(qre, QStringLiteral("code_questionnaire"), 5);
        TCXmlTools::AddText(qre, QStringLiteral("libelle"), questionnaire);
        const TXmlNode link = TCXmlTools::AddChild(qre, QStringLiteral("TC_QUESTION"));
        TCXmlTools::AddInt(link, QStringLiteral("code_question"), 1);
        TCXmlTools::AddText(link, QStringLiteral("incidence_active"), QStringLiteral("{Q99:hors fichier}"));
        const QString path = dir.filePath(QStringLiteral("texte%1.fev").arg(c.length));
        xml.SaveToFile(path);

        Open();
        QString wizardSignature;
        QStringList decisions;
        QString journal;
        WhenWizardOpens([&](TfWizImportQuestion* wizard) {
            const auto click = [wizard](const char* button) {
                QTest::mouseClick(wizard->findChild<QAbstractButton*>(QString::fromLatin1(button)), Qt::LeftButton);
            };
            click("bNext");
            wizardSignature = Child<QLabel>(wizard, "labelSignature")->text();
            click("bRegisterSource");
            click("bNext");
            while (wizard->MarcheEnCours())
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            decisions = ListRows(wizard, "lvHistoLarge");
            click("bDoImportationQuestions");
            journal = Child<QPlainTextEdit>(wizard, "memoJournal")->toPlainText();
            click("bTerminer");
        });
        Pick(path);
        ClickSelect();
        EXPECT_EQ(W<QLabel>("labelSignature")->text(), shown(signature));
        EXPECT_EQ(Items("lvQon", 2), QStringList{shown(question) + QStringLiteral("|1")});
        EXPECT_EQ(Items("lvElements", 1), QStringList{shown(questionnaire)});
        EXPECT_EQ(wizardSignature, shown(signature));
        EXPECT_EQ(decisions, QStringList{QStringLiteral("0|q. ") + shown(question) + U("|création")});
        EXPECT_EQ(journal, QStringLiteral("Qre <") + shown(questionnaire) + QStringLiteral("> - Qon <") + shown(question)
                               + U("> - incidence <activation>. - référence à une question hors importation "
                                   "{Q99:hors fichier}"));
        // What is stored is the file's, as the database keeps it.
        EXPECT_EQ(Value(QStringLiteral("SELECT libelle FROM QUE_QUESTION WHERE code_question = (SELECT MAX(code_question) "
                                       "FROM QUE_QUESTION)")),
                  question.left(50));
        form.reset();
    }
}

ZUVO_INSTANTIATE_DB_TEST(ImportWindow);

} // namespace
