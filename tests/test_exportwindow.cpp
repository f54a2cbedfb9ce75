// The element export window driven as a user would, on both servers: the list that loads after
// the window shows, the selection count, "Simuler" and its error list, and "Exporter" with the
// save dialog scripted (written, cancelled, failed); and the file of the window that the main
// window docks, which carries the main window's database identifier.
#include "CConnexion.h"
#include "CommandLine.h"
#include "ExportElement.h"
#include "FindNamed.h"
#include "Main.h"
#include "QuestionFixture.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolBox>
#include <QToolButton>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include "Regional.h"

namespace {

const QString kDone = U("Traitement terminé.");

QByteArray ReadFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class ExportWindow : public QuestionDbTest {
protected:
    void SetUp() override
    {
        QuestionDbTest::SetUp();
        if (HasFatalFailure())
            return;
        SetNowForTests(QDateTime(QDate(2015, 2, 3), QTime(9, 5, 41)));
        ASSERT_TRUE(dir.isValid());
        FillSample();
    }
    void TearDown() override
    {
        form.reset();
        main.reset();
        SetNowForTests(std::nullopt);
        QuestionDbTest::TearDown();
    }

    // The window under test: the one built by hand, else the one the main window docked.
    QWidget* Window() const { return form ? static_cast<QWidget*>(form.get()) : main ? main->DockedSubForm() : nullptr; }
    template <class T>
    T* Find(const char* name) { return FindNamed<T>(Window(), name); }

    // Shows the window and lets its start timer fill the list.
    void Open()
    {
        form = std::make_unique<TfExportElement>();
        form->resize(762, 574);
        form->show();
        WaitForTheList();
    }

    // The window as the side bar's "Echanges" / "Exporter" docks it, in a main window that
    // holds `signature` as the start-up leaves it.
    void OpenDocked(const QString& signature)
    {
        SetCommandLine(QStringList{QStringLiteral("zuvoechange")});
        main = std::make_unique<TfMain>();
        main->FirstActivation = false;
        main->SignatureBase = signature;
        main->show();
        main->findChild<QToolBox*>(QStringLiteral("outBar"))->setEnabled(true);
        main->outBarButtonClick(1, 0);
        ASSERT_NE(qobject_cast<TfExportElement*>(main->DockedSubForm()), nullptr);
        WaitForTheList();
    }

    void WaitForTheList()
    {
        auto* timer = Find<QTimer>("timerStart");
        ASSERT_TRUE(timer);
        EXPECT_TRUE(timer->isActive());
        EXPECT_EQ(timer->interval(), 250);
        EXPECT_FALSE(Find<QListWidget>("lstQuest")->isEnabled());
        EXPECT_TRUE(Find<QWidget>("panelWait")->isVisible());
        EXPECT_EQ(Find<QLabel>("labelWait")->text(), QStringLiteral("Chargement en cours ..."));
        QSignalSpy fired(timer, &QTimer::timeout);
        ASSERT_TRUE(fired.wait(10000));
        EXPECT_FALSE(timer->isActive());
    }

    QStringList Listed()
    {
        QStringList out;
        auto* list = Find<QListWidget>("lstQuest");
        for (int i = 0; i < list->count(); ++i)
            out << list->item(i)->text();
        return out;
    }

    void ClickRow(int row)
    {
        auto* list = Find<QListWidget>("lstQuest");
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier,
                          list->visualItemRect(list->item(row)).center());
    }

    void ClickTool(const char* action)
    {
        auto* bar = Find<QToolBar>("TbImportExport");
        QWidget* button = bar->widgetForAction(Find<QAction>(action));
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton);
    }

    // Key presses of the text's characters, accents included.
    static void Type(QWidget* field, const QString& text)
    {
        for (const QChar c : text)
            QTest::sendKeyEvent(QTest::Click, field, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }

    QStringList ErrorRows()
    {
        QStringList out;
        auto* view = Find<QTreeWidget>("lvError");
        for (int i = 0; i < view->topLevelItemCount(); ++i) {
            QTreeWidgetItem* item = view->topLevelItem(i);
            out << item->text(0) + QLatin1Char('|') + item->text(1) + QLatin1Char('|') + item->text(2);
        }
        return out;
    }

    QTemporaryDir dir;
    std::unique_ptr<TfExportElement> form;
    std::unique_ptr<TfMain> main;
};

TEST_P(ExportWindow, ListsVisibleQuestionnairesAndCountsTheSelection)
{
    Open();
    EXPECT_EQ(form->windowTitle(), U("Exportation d'éléments"));
    EXPECT_EQ(Listed(), QStringList({U("Bilan d'entrée \"complet\""), U("Suivi de grossesse"), U("Vide")}));
    EXPECT_TRUE(Find<QListWidget>("lstQuest")->isEnabled());
    EXPECT_FALSE(Find<QWidget>("panelWait")->isVisible());
    EXPECT_FALSE(Find<QWidget>("PnlError")->isVisible());
    auto* count = Find<QLabel>("labelQreSel");
    EXPECT_EQ(count->text(), QStringLiteral("."));
    ClickRow(0);
    EXPECT_EQ(count->text(), U("1 sélectionné"));
    ClickRow(1);
    ClickRow(2);
    EXPECT_EQ(count->text(), U("3 sélectionnés"));
    ClickRow(1); // a click toggles
    EXPECT_EQ(count->text(), U("2 sélectionnés"));
    ClickRow(0);
    ClickRow(2);
    EXPECT_EQ(count->text(), U("0 sélectionné"));
    EXPECT_TRUE(prompts->Seen().empty());
}

TEST_P(ExportWindow, SimulerListsTheReferencesThatTheExportWouldMiss)
{
    Open();
    ClickTool("BtCompil"); // nothing selected: nothing shown
    EXPECT_FALSE(Find<QWidget>("PnlError")->isVisible());

    ClickRow(1); // "Suivi de grossesse" alone
    ClickTool("BtCompil");
    EXPECT_TRUE(Find<QWidget>("PnlError")->isVisible());
    EXPECT_EQ(ErrorRows(),
              QStringList({U("Résumé d'entrée|L'incidence fait référence à une question non exportée|2"),
                           U("Résumé d'entrée|L'incidence fait directement référence à un formulaire non exporté |0")}));
    auto* header = Find<QTreeWidget>("lvError")->headerItem();
    EXPECT_EQ(header->text(0), QStringLiteral("Element"));
    EXPECT_EQ(header->text(1), QStringLiteral("Erreur"));
    EXPECT_EQ(header->text(2), QStringLiteral("Ligne"));
    EXPECT_TRUE(Find<QListWidget>("lstQuest")->isEnabled());

    QTest::mouseClick(Find<QToolButton>("BtCloseError"), Qt::LeftButton);
    EXPECT_FALSE(Find<QWidget>("PnlError")->isVisible());
    EXPECT_EQ(ErrorRows().size(), 2); // kept until the next check that finds errors

    // With the questionnaire that the rule names, only the question that no questionnaire
    // carries is left.
    ClickRow(0);
    ClickTool("BtCompil");
    EXPECT_TRUE(Find<QWidget>("PnlError")->isVisible());
    EXPECT_EQ(ErrorRows(), QStringList({U("Tabac & alcool <quantité>|Le calcul en sortie fait référence à une "
                                          "question non exportée|2")}));

    // A selection whose incidences only name exported questions shows nothing at all.
    ClickRow(0);
    ClickRow(1);
    ClickRow(2);
    ClickTool("BtCompil");
    EXPECT_FALSE(Find<QWidget>("PnlError")->isVisible());
    EXPECT_TRUE(prompts->Seen().empty());
}

TEST_P(ExportWindow, ExporterWritesTheFileChosenInTheSaveDialog)
{
    Open();
    ClickRow(1);
    ClickRow(0);
    auto* desc = Find<QPlainTextEdit>("mDesc");
    Type(desc, U("Export de démonstration"));
    QTest::keyClick(desc, Qt::Key_Return);
    Type(desc, U("ligne 2 & <fin>"));
    const QString path = dir.filePath(QStringLiteral("choisi.fev"));
    ScriptedPrompts::Expectation save{PromptKind::SaveFile, {}, {}, {}, {}};
    save.answer.accepted = true;
    save.answer.value = path;
    save.during = [&](const PromptRequest& r) {
        EXPECT_EQ(r.caption, U("Sélectionner le nom de sauvegarde"));
        EXPECT_EQ(r.filter, QStringLiteral("Fichier d'Dadudud Velmora|*.fev|Tous|*.*"));
        EXPECT_EQ(r.defaultExt, QStringLiteral("fev"));
        EXPECT_EQ(r.filterIndex, 1);
        EXPECT_EQ(Find<QLabel>("labelWait")->text(), U("Analyse de votre sélection ..."));
        EXPECT_TRUE(Find<QWidget>("panelWait")->isVisible());
        EXPECT_FALSE(Find<QListWidget>("lstQuest")->isEnabled());
    };
    prompts->Expect(save);
    prompts->Expect({PromptKind::MessageBox, kDone, ApplicationTitle(), {}, [&](const PromptRequest& r) {
                         EXPECT_EQ(r.options, MB_APP_OK);
                         EXPECT_FALSE(Find<QWidget>("panelWait")->isVisible());
                         EXPECT_TRUE(QFile::exists(path));
                     }});
    ClickTool("BtExport");
    EXPECT_EQ(prompts->Pending(), 0);
    EXPECT_TRUE(Find<QListWidget>("lstQuest")->isEnabled());
    EXPECT_EQ(Find<QProgressBar>("progressWait")->maximum(), 2);
    // The sample's file, without an identifier: no main window holds one here.
    QByteArray golden = ReadFile(QStringLiteral(ZUVO_TEST_DATA_DIR "/exchange/sample.fev"));
    golden.replace("  <signature>BASE_TEST</signature>\r\n", "");
    EXPECT_EQ(ReadFile(path), golden);
    // The selection survives the export.
    EXPECT_EQ(Find<QListWidget>("lstQuest")->selectedItems().size(), 2);
}

// Docked by the main window, the window writes the identifier that the main window holds as the
// file's emitter, and none when it holds none (the start-up has not read it).
TEST_P(ExportWindow, TheDockedWindowsFileCarriesTheMainWindowsIdentifier)
{
    const QByteArray sample = ReadFile(QStringLiteral(ZUVO_TEST_DATA_DIR "/exchange/sample.fev"));
    ASSERT_TRUE(sample.contains("  <signature>BASE_TEST</signature>\r\n"));
    QByteArray anonymous = sample;
    anonymous.replace("  <signature>BASE_TEST</signature>\r\n", "");
    struct Case {
        const char* name;
        QString signature;
        QByteArray expected;
    };
    for (const Case& c : {Case{"identified", QStringLiteral("BASE_TEST"), sample}, Case{"empty", QString(), anonymous}}) {
        SCOPED_TRACE(c.name);
        OpenDocked(c.signature);
        ClickRow(1);
        ClickRow(0);
        auto* desc = Find<QPlainTextEdit>("mDesc");
        Type(desc, U("Export de démonstration"));
        QTest::keyClick(desc, Qt::Key_Return);
        Type(desc, U("ligne 2 & <fin>"));
        const QString path = dir.filePath(QString::fromLatin1(c.name) + QStringLiteral(".fev"));
        prompts->SaveFile(path);
        prompts->Box(kDone);
        ClickTool("BtExport");
        EXPECT_EQ(prompts->Pending(), 0);
        EXPECT_EQ(ReadFile(path), c.expected) << Shown(ReadFile(path));
        main.reset();
    }
}

TEST_P(ExportWindow, TheListKeepsTheKeyboardFocusAcrossTheWork)
{
    Open();
    QApplication::setActiveWindow(form.get());
    auto* list = Find<QListWidget>("lstQuest");
    list->setFocus();
    ASSERT_TRUE(list->hasFocus());
    ClickRow(1);
    ClickTool("BtCompil");
    EXPECT_TRUE(Find<QWidget>("PnlError")->isVisible());
    EXPECT_TRUE(list->hasFocus());
    prompts->SaveFile(QString());
    prompts->Box(kDone);
    ClickTool("BtExport");
    EXPECT_EQ(prompts->Pending(), 0);
    EXPECT_TRUE(list->hasFocus());
    // Focus elsewhere is left where it is.
    auto* desc = Find<QPlainTextEdit>("mDesc");
    desc->setFocus();
    ClickTool("BtCompil");
    EXPECT_TRUE(desc->hasFocus());
}

TEST_P(ExportWindow, NoVisibleQuestionnaireStillWritesAFileWithEmptyLists)
{
    // Only the super-questionnaire stays visible, and it is never listed.
    gConnexion->Execute(QStringLiteral("UPDATE QUE_QUESTIONNAIRE SET hidden = -1 WHERE est_super = 0"));
    Open();
    EXPECT_EQ(Listed(), QStringList());
    EXPECT_TRUE(Find<QListWidget>("lstQuest")->isEnabled());
    const QString path = dir.filePath(QStringLiteral("vide.fev"));
    prompts->SaveFile(path);
    prompts->Box(kDone);
    ClickTool("BtExport");
    EXPECT_EQ(prompts->Pending(), 0);
    EXPECT_EQ(ReadFile(path), kEmptyExchangeFile);
}

TEST_P(ExportWindow, ACancelledDialogWritesNothingAndAFailureIsShownBeforeTheEnd)
{
    Open();
    ClickRow(1);
    prompts->SaveFile(QString());
    prompts->Box(kDone);
    ClickTool("BtExport");
    EXPECT_EQ(prompts->Pending(), 0);
    EXPECT_TRUE(QDir(dir.path()).isEmpty());

    // The questionnaire is gone by the time it is exported: the error first, no file, then the
    // end of the work.
    gConnexion->Execute(QStringLiteral("DELETE FROM QUE_QUESTIONNAIRE WHERE code_questionnaire = 10"));
    const QString path = dir.filePath(QStringLiteral("perdu.fev"));
    prompts->SaveFile(path);
    prompts->Error(BuildErrorWindowText(form.get(),
                                        U("Erreur lors de l'exportation.\r\nMessage : -- Appel à "
                                          "TCQuestionnaire.Charger avec un argument invalide (10)\r\n"
                                          "Func: TCQuestionnaire.Charger\r\n"),
                                        QStringLiteral("TfExportElement.Exportation")));
    prompts->Expect({PromptKind::MessageBox, kDone, ApplicationTitle(), {}, [&](const PromptRequest& r) {
                         EXPECT_EQ(r.options, MB_APP_OK);
                         EXPECT_FALSE(Find<QWidget>("panelWait")->isVisible());
                         EXPECT_FALSE(QFile::exists(path));
                     }});
    ClickTool("BtExport");
    EXPECT_EQ(prompts->Pending(), 0);
    EXPECT_EQ(prompts->Seen().size(), 5u);
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_TRUE(Find<QListWidget>("lstQuest")->isEnabled());
    EXPECT_FALSE(Find<QWidget>("panelWait")->isVisible());
}

// ---------------------------------------------------------------------------------------------
// A file that cannot be written

// The save dialog accepts a folder that is gone by the time the file is written: the document
// layer's error in the export's own words, shown while the wait panel still reads
// "Exportation ..." under the normal cursor, then "Traitement terminé.", and no file.
TEST_P(ExportWindow, AFileThatCannotBeWrittenIsReportedAsTheExportsFailure)
{
    Open();
    ClickRow(1);
    const QString path = dir.filePath(QStringLiteral("parti/export.fev"));
    prompts->SaveFile(path);
    bool shown = false;
    prompts->Expect({PromptKind::ErrorWindow,
                     BuildErrorWindowText(form.get(),
                                          U("Erreur lors de l'exportation.\r\nMessage : Impossible de créer le fichier \"")
                                              + path + QStringLiteral("\"."),
                                          QStringLiteral("TfExportElement.Exportation")),
                     std::nullopt, PromptAnswer(), [&](const PromptRequest&) {
                         shown = true;
                         EXPECT_EQ(Find<QLabel>("labelWait")->text(), QStringLiteral("Exportation ..."));
                         EXPECT_TRUE(Find<QWidget>("panelWait")->isVisible());
                         EXPECT_FALSE(Find<QListWidget>("lstQuest")->isEnabled());
                         EXPECT_EQ(QApplication::overrideCursor(), nullptr);
                     }});
    prompts->Expect({PromptKind::MessageBox, kDone, ApplicationTitle(), PromptAnswer(), [&](const PromptRequest&) {
                         EXPECT_FALSE(Find<QWidget>("panelWait")->isVisible());
                     }});
    ClickTool("BtExport");
    EXPECT_EQ(prompts->Pending(), 0);
    EXPECT_TRUE(shown);
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_FALSE(Find<QWidget>("panelWait")->isVisible());
    EXPECT_TRUE(Find<QListWidget>("lstQuest")->isEnabled());

    // The same selection exports whole to a folder that exists.
    const QString written = dir.filePath(QStringLiteral("export.fev"));
    prompts->SaveFile(written);
    prompts->Box(kDone);
    ClickTool("BtExport");
    EXPECT_EQ(prompts->Pending(), 0);
    EXPECT_TRUE(ReadFile(written).contains("<code_questionnaire>10</code_questionnaire>"));
}

ZUVO_INSTANTIATE_DB_TEST(ExportWindow);

} // namespace
