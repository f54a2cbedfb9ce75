// The import engine on both servers: the sample file written by the element export imported into
// an empty database, then again from the same site; the cases of a second file (summary rules of
// every kind, questionnaires updated, left alone or gone since, history rows replaced); a failure
// in the last phase that leaves the database and the engine as they were; the register of sites.
#include "CConnexion.h"
#include "CImportEngine.h"
#include "CSites.h"
#include "CXmlTools.h"
#include "ImportFixture.h"
#include "TestFiles.h"

#include <algorithm>
#include <array>
#include <QTemporaryDir>
#include <QVariant>
#include <functional>
#include <vector>
#include <gtest/gtest.h>

namespace {

QString N(int value) { return QString::number(value); }

const char* const kTablesOfTheImport[] = {"QUE_CLASSE_QUESTION", "QUE_QUESTION", "QUE_MODALITE",
                                          "QUE_QUESTIONNAIRE",   "QUE_RESUME",   "QUE_TC_QUESTIONNAIRE_QUESTION",
                                          "WRK_SITE",            "WRK_IMPORT"};

class ImportEngine : public ImportDbTest {
protected:
    // The suite runs again on MariaDB with its rows written one at a time, as on a server that
    // does not give back the keys of many rows.
    void SetUp() override
    {
        ImportDbTest::SetUp();
        const std::string suite = ::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name();
        if (!HasFatalFailure() && suite.rfind("OneRowAtATime/", 0) == 0)
            gConnexion->RefuseReturningKeysForTests(true);
    }
    // Every row of every table the import writes, in key order.
    QStringList Everything()
    {
        QStringList all;
        for (const char* table : kTablesOfTheImport) {
            const QString name = QString::fromLatin1(table);
            all << name;
            std::unique_ptr<TRecordSet> rs;
            gConnexion->OpenRecordSet(QStringLiteral("SELECT * FROM ") + name, rs);
            const QString key = rs ? rs->FieldName(0) : QStringLiteral("1");
            all << Rows(QStringLiteral("SELECT * FROM ") + name + QStringLiteral(" ORDER BY ") + key);
        }
        return all;
    }
    int Question(const char* libelle)
    {
        return Int(QStringLiteral("SELECT code_question FROM QUE_QUESTION WHERE libelle = ")
                   + gConnexion->QuotedStr(U(libelle)));
    }
    int Questionnaire(const char* libelle)
    {
        return Int(QStringLiteral("SELECT code_questionnaire FROM QUE_QUESTIONNAIRE WHERE libelle = ")
                   + gConnexion->QuotedStr(U(libelle)));
    }
    int Choice(int question, const char* libelle)
    {
        return Int(QStringLiteral("SELECT code_modalite FROM QUE_MODALITE WHERE code_question = ") + N(question)
                   + QStringLiteral(" AND libelle = ") + gConnexion->QuotedStr(U(libelle)));
    }
    // The three incidences of each link of a questionnaire, in order.
    QStringList Links(int questionnaire)
    {
        return Rows(QStringLiteral("SELECT ordre, code_question, syntaxe_valeur, incidence_valeur, syntaxe_active, "
                                   "incidence_active, syntaxe_sortie, incidence_sortie, saut, est_invisible FROM "
                                   "QUE_TC_QUESTIONNAIRE_QUESTION WHERE code_questionnaire = ")
                    + N(questionnaire) + QStringLiteral(" ORDER BY ordre"));
    }
    QStringList History(int site)
    {
        return Rows(QStringLiteral("SELECT type_import, sous_type, reference_ext, reference_loc, valeur_num, "
                                   "valeur_chaine FROM WRK_IMPORT WHERE code_site = ")
                    + N(site) + QStringLiteral(" ORDER BY type_import, reference_ext"));
    }
    // The engine's history, by key. The rows a launch loads come in the order the server returns
    // them, which a table emptied between two runs does not keep.
    static QStringList HistoryByKey(const TCImportEngine& engine)
    {
        std::vector<TCImportItem> items = engine.Historique.Copie();
        std::stable_sort(items.begin(), items.end(),
                         [](const TCImportItem& a, const TCImportItem& b) { return a.code_import < b.code_import; });
        QStringList history;
        for (const TCImportItem& item : items)
            history << QStringLiteral("%1|%2|%3|%4|%5|%6")
                           .arg(item.code_import)
                           .arg(item.type_import)
                           .arg(item.sous_type)
                           .arg(item.reference_ext)
                           .arg(item.reference_loc)
                           .arg(item.valeur_num);
        return history;
    }
    // Empties the tables the import writes (not the sites), their keys starting afresh, so that
    // the next run gives its rows the keys the last one gave.
    void EmptyImportTables()
    {
        for (const char* table : kTablesOfTheImport) {
            const QString name = QString::fromLatin1(table);
            if (name == QLatin1String("WRK_SITE"))
                continue;
            if (IsFirebird()) {
                gConnexion->Execute(QStringLiteral("DELETE FROM ") + name);
                gConnexion->Execute(QStringLiteral("SET GENERATOR G") + name + QStringLiteral(" TO 0"));
            } else {
                gConnexion->Execute(QStringLiteral("TRUNCATE TABLE ") + name);
            }
        }
    }
    // Whether the server takes the launch's rows together: MariaDB, unless the suite refuses it.
    bool Together() const { return !IsFirebird() && gConnexion->ReturnsKeysOfManyRows(); }
};

TEST_P(ImportEngine, TheExportedSampleIntoAnEmptyDatabase)
{
    const int site = AddSite(QStringLiteral("BASE_TEST"));
    TCImportEngine engine;
    ReadExchangeFile(DataFile("sample.fev"), engine);
    Decide(engine, site);
    std::vector<int> bars;
    std::vector<QString> titles;
    TImportProgression progress{[&](int, int max) { bars.push_back(-max); }, [&](int p) { bars.push_back(p); },
                                [&](const QString& t) { titles.push_back(t); }};
    ASSERT_TRUE(engine.Importer(&progress)) << engine.Echec.toStdString();
    EXPECT_TRUE(engine.Echec.isEmpty());
    EXPECT_TRUE(engine.QuestionsFaites);

    const int classe = Int(QStringLiteral("SELECT code_classe_question FROM QUE_CLASSE_QUESTION WHERE libelle = 'Importations'"));
    EXPECT_GT(classe, 0);
    const int tabac = Question("Tabac & alcool <quantité>");
    const int date = Question("Date des dernières règles");
    const int fumeur = Question("Fumeur ?");
    const int poids = Question("Poids à l'entrée");
    const int taille = Question("Taille \"debout\"");
    const int bilan = Questionnaire("Bilan d'entrée \"complet\"");
    const int suivi = Questionnaire("Suivi de grossesse");
    const int tous = Choice(tabac, "Tous les jours");
    const int jamais = Choice(tabac, "Jamais");
    for (int code : {tabac, date, fumeur, poids, taille, bilan, suivi, tous, jamais})
        EXPECT_GT(code, 0);

    EXPECT_EQ(Rows(QStringLiteral("SELECT libelle, code_classe_question, type_question, valeur_min, valeur_max, "
                                  "non_reponse, derniere_reponse, hauteur, type_option1, type_option2, multiple, "
                                  "lecture_seule, chiffre_apres_virgule, unique_id, memoriser_derniere, "
                                  "question_user_group FROM QUE_QUESTION ORDER BY code_question")),
              QStringList({U("Tabac & alcool <quantité>|") + N(classe) + "|2|<null>|<null>|0|-1|0|0|4|-1|-1|<null>||0|-1",
                           U("Date des dernières règles|") + N(classe) + "|3|<null>|<null>|0|0|0|1|0|0|-1|0||0|0",
                           U("Fumeur ?|") + N(classe) + "|4|<null>|<null>|0|0|0|0|0|0|0|0||0|0",
                           U("Poids à l'entrée|") + N(classe) + "|1|5|<null>|-1|0|2|0|0|0|0|1|UID-POIDS|1|0",
                           U("Taille \"debout\"|") + N(classe) + "|1|0,5|1E20|0|0|0|0|0|0|0|0||0|0"}));
    EXPECT_EQ(Rows(QStringLiteral("SELECT code_question, libelle, ordre, valeur, libelle_long FROM QUE_MODALITE ORDER BY ordre")),
              QStringList({N(tabac) + U("|Tous les jours|1|0,333333333333333|Plus de 10 [cigarettes]"),
                           N(tabac) + U("|Jamais|2|0|")}));
    EXPECT_EQ(Rows(QStringLiteral("SELECT libelle, est_super, sous_questionnaire, hidden, mode_sauvegarde, fusion, "
                                  "lancer_formulaire, fenetre_destination, question_date_reference, duree_validite, "
                                  "type_duree_validite, int_libre, libelle_consult FROM QUE_QUESTIONNAIRE ORDER BY "
                                  "code_questionnaire")),
              QStringList({U("Bilan d'entrée \"complet\"|0||0|1|Fusion & co\r\n[modèle]|0|2|") + N(date)
                               + U("|6|2|0|Consultation d'entrée"),
                           U("Suivi de grossesse|0||0|0||0|0|0|0|0|-7|")}));
    EXPECT_EQ(Links(bilan),
              QStringList({"1|" + N(tabac) + U("|2||1||3|@@@@@ {Q999.20:absente} & <autre>|<null>|0"),
                           "2|" + N(date) + "|2|{Q" + N(date) + "." + N(bilan) + ":Date}|1||3||<null>|0",
                           "3|" + N(fumeur) + "|2||1|{Q" + N(fumeur) + "." + N(bilan) + ":Fumeur}|3||<null>|0"}));
    EXPECT_EQ(Links(suivi),
              QStringList({"1|" + N(poids) + "|2|{Q" + N(tabac) + "." + N(suivi) + ":Tabac}|1||3||<null>|0",
                           "2|" + N(tabac) + "|2|a[b]`c|1|SI({Q" + N(poids) + "." + N(suivi) + ":Poids} > 5)\r\nALORS `"
                               + N(tous) + "|3||<null>|0",
                           "3|" + N(taille) + "|2||1||3|{C" + N(taille) + U("£taille:cm}|<null>|0")}));
    // The rule of type 10 names no questionnaire of the site: it is not written.
    EXPECT_EQ(Rows(QStringLiteral("SELECT code_questionnaire, type_resume, sous_type, libelle, reference, syntaxe, "
                                  "incidence, syntaxe_comp, incidence_comp, ordre FROM QUE_RESUME")),
              QStringList({N(suivi) + "|1|3|Diagnostic|0|2||1|{Q" + N(poids) + "." + N(suivi) + ":Poids}|0"}));
    const int rule = Int(QStringLiteral("SELECT code_resume FROM QUE_RESUME"));
    EXPECT_EQ(History(site),
              QStringList({"1|0|100|" + N(poids) + "|0|", "1|0|101|" + N(tabac) + "|0|",
                           "1|0|102|" + N(taille) + "|0|", "1|0|103|" + N(date) + "|0|",
                           "1|0|104|" + N(fumeur) + "|0|", "2|0|10|" + N(suivi) + "|0|",
                           "2|0|20|" + N(bilan) + "|0|", "3|101|500|" + N(jamais) + "|" + N(tabac) + "|",
                           "3|101|502|" + N(tous) + "|" + N(tabac) + "|", "4|0|2001|" + N(rule) + "|0|"}));
    EXPECT_EQ(engine.Journal,
              QStringList({U("Qre <Bilan d'entrée \"complet\"> - Qon <Tabac & alcool <quantité>> - incidence <sortie>. "
                             "- référence à une question hors importation {Q999.20:absente}"),
                           U("Qre <Suivi de grossesse> - Qon <Tabac & alcool <quantité>> - incidence <valeur>. - pb "
                             "analyse code modalité `")}));
    for (const auto& q : engine.QuestionsImport)
        EXPECT_EQ(q->Traitement, tqiCreee);
    // One bar per step: the questions, then the questionnaires phase by phase.
    EXPECT_EQ(titles, std::vector<QString>({QStringLiteral("Importation des Questionnaires - phase 1"),
                                            QStringLiteral("Importation des Questionnaires - phase 2"),
                                            QStringLiteral("Importation des Questionnaires - phase 3")}));
    EXPECT_EQ(bars, std::vector<int>({-4, 0, 1, 2, 3, 4, -2, 1, 1, 2, 2, 0, 1, 2, 0, 1, 2, 0}));
    EXPECT_TRUE(prompts->Seen().empty());
}

// The sample saved again in UTF-8 by an editor imports the rows that the sample imports.
TEST_P(ImportEngine, TheSampleSavedAgainInUtf8ImportsTheSameRows)
{
    const int site = AddSite(QStringLiteral("BASE_TEST"));
    const auto imported = [&](const QString& path) {
        TCImportEngine engine;
        ReadExchangeFile(path, engine);
        Decide(engine, site);
        EXPECT_TRUE(engine.Importer()) << engine.Echec.toStdString();
        QStringList rows;
        for (const char* table : {"QUE_QUESTION ORDER BY code_question", "QUE_MODALITE ORDER BY code_modalite",
                                  "QUE_QUESTIONNAIRE ORDER BY code_questionnaire",
                                  "QUE_TC_QUESTIONNAIRE_QUESTION ORDER BY code_questionnaire_question",
                                  "QUE_RESUME ORDER BY code_resume"})
            rows += Rows(QStringLiteral("SELECT * FROM ") + QString::fromLatin1(table));
        return rows;
    };
    const QStringList written = imported(DataFile("sample.fev"));
    ASSERT_TRUE(written.join(QLatin1Char('\n')).contains(U("Poids à l'entrée")));
    EmptyImportTables();
    QTemporaryDir dir;
    const QString utf8 = dir.filePath(QStringLiteral("sample-utf8.fev"));
    ASSERT_TRUE(WriteFile(utf8, InUtf8(ReadFile(DataFile("sample.fev")))));
    EXPECT_EQ(imported(utf8), written);
}

TEST_P(ImportEngine, ASecondImportFromTheSameSiteUpdatesWhatTheFirstCreated)
{
    const int site = AddSite(QStringLiteral("BASE_TEST"));
    ImportOnce("sample.fev", site);
    const QStringList questions = Rows(QStringLiteral("SELECT * FROM QUE_QUESTION ORDER BY code_question"));
    const QStringList choices = Rows(QStringLiteral("SELECT * FROM QUE_MODALITE ORDER BY code_modalite"));
    const QStringList history = History(site);
    const int suivi = Questionnaire("Suivi de grossesse");
    const int rule = Int(QStringLiteral("SELECT code_resume FROM QUE_RESUME"));
    const QStringList links = Links(suivi);
    const int oldLink = Int(QStringLiteral("SELECT MIN(code_questionnaire_question) FROM QUE_TC_QUESTIONNAIRE_QUESTION"));
    // What the user changed since: the header stays, the links and rules follow the file.
    gConnexion->Execute(QStringLiteral("UPDATE QUE_QUESTIONNAIRE SET libelle = 'Suivi (local)' WHERE code_questionnaire = ")
                        + N(suivi));
    gConnexion->Execute(QStringLiteral("UPDATE QUE_RESUME SET libelle = 'local'"));
    gConnexion->Execute(QStringLiteral("UPDATE QUE_TC_QUESTIONNAIRE_QUESTION SET incidence_valeur = 'local'"));

    TCImportEngine again;
    ReadExchangeFile(DataFile("sample.fev"), again);
    Decide(again, site);
    for (const auto& q : again.QuestionsImport)
        EXPECT_EQ(q->Traitement, tqiConnue);
    for (const auto& q : again.QuestionnairesImport)
        EXPECT_EQ(q->Traitement, tqrMettreAJour);
    ASSERT_TRUE(again.Importer()) << again.Echec.toStdString();

    EXPECT_EQ(Rows(QStringLiteral("SELECT * FROM QUE_QUESTION ORDER BY code_question")), questions);
    EXPECT_EQ(Rows(QStringLiteral("SELECT * FROM QUE_MODALITE ORDER BY code_modalite")), choices);
    EXPECT_EQ(Int(QStringLiteral("SELECT COUNT(*) FROM QUE_CLASSE_QUESTION")), 1);
    EXPECT_EQ(Questionnaire("Suivi (local)"), suivi);
    EXPECT_EQ(Int(QStringLiteral("SELECT COUNT(*) FROM QUE_QUESTIONNAIRE")), 2);
    EXPECT_EQ(Links(suivi), links);
    EXPECT_GT(Int(QStringLiteral("SELECT MIN(code_questionnaire_question) FROM QUE_TC_QUESTIONNAIRE_QUESTION")), oldLink);
    EXPECT_EQ(Int(QStringLiteral("SELECT COUNT(*) FROM QUE_TC_QUESTIONNAIRE_QUESTION")), 6);
    EXPECT_EQ(Rows(QStringLiteral("SELECT code_resume, libelle FROM QUE_RESUME")),
              QStringList({N(rule) + QStringLiteral("|Diagnostic")}));
    EXPECT_EQ(History(site), history);
    EXPECT_EQ(again.Journal.size(), 2);
    EXPECT_TRUE(prompts->Seen().empty());
}

TEST_P(ImportEngine, RulesOfEveryKindAndQuestionnairesUpdatedIgnoredOrGone)
{
    const int site = AddSite(QStringLiteral("SITE_CAS"));
    {
        TCImportEngine first;
        ReadExchangeFile(DataFile("import_cases.fev"), first);
        Decide(first, site);
        ASSERT_TRUE(first.Importer()) << first.Echec.toStdString();
        const int choix = Question("Choix");
        const int mesure = Question("Mesure");
        const int pere = Questionnaire("Père");
        const int fils = Questionnaire("Fils");
        EXPECT_EQ(Links(pere), QStringList({"1|" + N(choix) + "|2|@@@@@ {Q" + N(choix) + "." + N(pere) + ":x} `"
                                            + N(Choice(choix, "Un")) + " {A3:ant} fin|2|{Q" + N(mesure) + "." + N(fils)
                                            + ":y}|2||<null>|0"}));
        EXPECT_EQ(Links(fils), QStringList({"1|" + N(mesure) + "|0|{Q" + N(choix) + "." + N(pere) + ":x}|0||0||<null>|0"}));
        // Types 7, 9 and 50 are never written; a type 10 rule follows the questionnaire it names.
        EXPECT_EQ(Rows(QStringLiteral("SELECT type_resume, sous_type, libelle, syntaxe, incidence, ordre FROM QUE_RESUME "
                                      "ORDER BY ordre")),
                  QStringList({"10|" + N(fils) + "|Fils|2||0",
                               "2|0|Famille|1|{Q" + N(mesure) + ":z} `" + N(Choice(choix, "Deux")) + "|4"}));
        EXPECT_EQ(first.Journal, QStringList({U("Qre <Père> - Qon <Choix> - incidence <valeur>. - fait référence à un "
                                                "antécédent {A3:ant}- A VERIFIER")}));
        // Answer choices of a question of type 1 have no history; a numeric question keeps its bound.
        EXPECT_EQ(Rows(QStringLiteral("SELECT valeur_min, valeur_max, unique_id FROM QUE_QUESTION WHERE code_question = ")
                       + N(mesure)),
                  QStringList({QStringLiteral("1|<null>|")}));
        EXPECT_EQ(History(site).size(), 9);
    }
    const int pere = Questionnaire("Père");
    const int ignore = Questionnaire("Ignoré");
    const int famille = Int(QStringLiteral("SELECT code_resume FROM QUE_RESUME WHERE type_resume = 2"));
    const int filsRule = Int(QStringLiteral("SELECT code_resume FROM QUE_RESUME WHERE type_resume = 10"));
    const QStringList ignored = Links(ignore);
    const int ignoredLink = Int(QStringLiteral("SELECT code_questionnaire_question FROM QUE_TC_QUESTIONNAIRE_QUESTION "
                                               "WHERE code_questionnaire = ")
                                + N(ignore));
    const int oldChoix = Question("Choix");
    // Gone since: the questionnaire "Fils", the rule "Famille" and the question "Choix" with its
    // answer choices.
    gConnexion->Execute(QStringLiteral("DELETE FROM QUE_QUESTIONNAIRE WHERE libelle = 'Fils'"));
    gConnexion->Execute(QStringLiteral("DELETE FROM QUE_QUESTION WHERE libelle = 'Choix'"));
    gConnexion->Execute(QStringLiteral("DELETE FROM QUE_MODALITE WHERE code_question = ") + N(oldChoix));
    gConnexion->Execute(QStringLiteral("DELETE FROM QUE_RESUME WHERE code_resume = ") + N(famille));

    TCImportEngine again;
    ReadExchangeFile(DataFile("import_cases.fev"), again);
    Decide(again, site, {8});
    EXPECT_EQ(again.QuestionnairesImport[0]->Traitement, tqrMettreAJour);
    EXPECT_EQ(again.QuestionnairesImport[1]->Traitement, tqrNouveau);
    EXPECT_EQ(again.QuestionnairesImport[2]->Traitement, tqrIgnorer);
    ASSERT_TRUE(again.Importer()) << again.Echec.toStdString();

    const int fils = Questionnaire("Fils");
    EXPECT_GT(fils, 0);
    // "Choix" is created again; the links, the rewritten codes and the history name the new one.
    const int choix = Question("Choix");
    EXPECT_NE(choix, oldChoix);
    const int un = Choice(choix, "Un");
    EXPECT_EQ(Links(pere), QStringList({"1|" + N(choix) + "|2|@@@@@ {Q" + N(choix) + "." + N(pere) + ":x} `" + N(un)
                                        + " {A3:ant} fin|2|{Q" + N(Question("Mesure")) + "." + N(fils) + ":y}|2||<null>|0"}));
    EXPECT_EQ(Questionnaire("Père"), pere);
    EXPECT_EQ(Links(ignore), ignored);
    EXPECT_EQ(Int(QStringLiteral("SELECT code_questionnaire_question FROM QUE_TC_QUESTIONNAIRE_QUESTION WHERE "
                                 "code_questionnaire = ")
                  + N(ignore)),
              ignoredLink);
    const int newFamille = Int(QStringLiteral("SELECT code_resume FROM QUE_RESUME WHERE type_resume = 2"));
    EXPECT_NE(newFamille, famille);
    EXPECT_EQ(Rows(QStringLiteral("SELECT code_resume, code_questionnaire, sous_type FROM QUE_RESUME WHERE type_resume = 10")),
              QStringList({N(filsRule) + "|" + N(pere) + "|" + N(fils)}));
    const QStringList history = History(site);
    EXPECT_EQ(history.size(), 9);
    EXPECT_TRUE(history.contains("2|0|6|" + N(fils) + "|0|"));
    EXPECT_TRUE(history.contains("4|0|56|" + N(newFamille) + "|0|"));
    EXPECT_TRUE(history.contains("2|0|8|" + N(ignore) + "|0|"));
    EXPECT_TRUE(history.contains("1|0|1|" + N(choix) + "|0|"));
    EXPECT_TRUE(history.contains("3|1|11|" + N(un) + "|" + N(choix) + "|"));
    EXPECT_TRUE(prompts->Seen().empty());
}

// A questionnaire's reference-date question and the questionnaire a summary rule calls on are
// source codes too: they name the local elements, or stay as written and are journaled.
TEST_P(ImportEngine, HeaderAndRuleCodesNameLocalElements)
{
    const int site = AddSite(QStringLiteral("SITE_CAS"));
    const auto dateReference = [this](const char* libelle) {
        return Int(QStringLiteral("SELECT question_date_reference FROM QUE_QUESTIONNAIRE WHERE libelle = ")
                   + gConnexion->QuotedStr(U(libelle)));
    };
    const auto reference = [this](const char* libelle) {
        return Int(QStringLiteral("SELECT reference FROM QUE_RESUME WHERE libelle = ") + gConnexion->QuotedStr(U(libelle)));
    };
    {
        TCImportEngine engine;
        ReadExchangeFile(DataFile("import_cases.fev"), engine);
        TCQuestionnaireImport& pere = *engine.QuestionnairesImport[0];
        pere.question_date_reference = 99; // a question outside the file
        auto outside = std::make_unique<TCResumeImport>();
        outside->CodeSource = 58;
        outside->type_resume = 2;
        outside->libelle = QStringLiteral("Ailleurs");
        outside->reference = 40; // a questionnaire outside the file, never imported
        pere.Resumes.push_back(std::move(outside));
        Decide(engine, site);
        ASSERT_TRUE(engine.Importer()) << engine.Echec.toStdString();

        EXPECT_EQ(dateReference("Fils"), Question("Mesure"));
        EXPECT_EQ(dateReference("Ignoré"), 0);
        EXPECT_EQ(dateReference("Père"), 99);
        EXPECT_EQ(reference("Famille"), Questionnaire("Fils"));
        EXPECT_EQ(reference("Fils"), 0);
        EXPECT_EQ(reference("Ailleurs"), 40);
        EXPECT_EQ(engine.Journal,
                  QStringList({U("Qre <Père> - question de date de référence - référence à une question hors "
                                 "importation 99"),
                               U("Qre <Père> - Qon <Choix> - incidence <valeur>. - fait référence à un antécédent "
                                 "{A3:ant}- A VERIFIER"),
                               U("Qre <Père> - Résumé <collatéraux / Ailleurs référence - référence à un "
                                 "questionnaire hors importation 40")}));
    }
    // Again from the same site, with a file that no longer holds "Fils": the rule finds it through
    // the history; the header of a questionnaire updated is left as it is.
    const auto importWithoutFils = [&] {
        TCImportEngine engine;
        ReadExchangeFile(DataFile("import_cases.fev"), engine);
        engine.QuestionnairesImport.erase(engine.QuestionnairesImport.begin() + 1);
        Decide(engine, site);
        EXPECT_TRUE(engine.Importer()) << engine.Echec.toStdString();
        return engine.Journal;
    };
    gConnexion->Execute(QStringLiteral("UPDATE QUE_RESUME SET reference = 0"));
    importWithoutFils();
    EXPECT_EQ(reference("Famille"), Questionnaire("Fils"));
    EXPECT_EQ(dateReference("Père"), 99);
    // Gone since: kept as written and journaled.
    gConnexion->Execute(QStringLiteral("DELETE FROM QUE_QUESTIONNAIRE WHERE libelle = 'Fils'"));
    const QStringList journal = importWithoutFils();
    EXPECT_EQ(reference("Famille"), 6);
    EXPECT_TRUE(journal.contains(U("Qre <Père> - Résumé <collatéraux / Famille référence - référence à un "
                                   "questionnaire hors importation 6")))
        << journal.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(prompts->Seen().empty());
}

TEST_P(ImportEngine, AFailureInTheLastPhaseLeavesTheDatabaseAsItWas)
{
    const int site = AddSite(QStringLiteral("BASE_TEST"));
    gConnexion->Execute(QStringLiteral("ALTER TABLE QUE_RESUME DROP ordre"));
    const QStringList before = Everything();
    TCImportEngine engine;
    ReadExchangeFile(DataFile("sample.fev"), engine);
    Decide(engine, site);
    const int historyRows = engine.Historique.Count();

    prompts->AnyBox(IDNO); // "Ré-essayer ?"
    prompts->AnyError();
    EXPECT_FALSE(engine.Importer());
    ASSERT_EQ(prompts->Seen().size(), 2u);
    EXPECT_TRUE(prompts->Seen()[0].text.startsWith(
        QStringLiteral("Impossible de créer l'enregistrement dans la table QUE_RESUME\r\n")));
    EXPECT_TRUE(prompts->Seen()[1].text.contains(
        U("Erreur lors de l'importation des questionnaires. \r\nétape : phase 3 - Qre n°1 - Res n°0\r\nMessage : ")));
    EXPECT_TRUE(engine.Echec.startsWith(U("étape : phase 3 - Qre n°1 - Res n°0\r\n"))) << engine.Echec.toStdString();

    EXPECT_EQ(Everything(), before);
    EXPECT_FALSE(engine.QuestionsFaites);
    EXPECT_TRUE(engine.Journal.isEmpty());
    EXPECT_EQ(engine.Historique.Count(), historyRows);
    for (const auto& q : engine.QuestionsImport) {
        EXPECT_EQ(q->Traitement, tqiCreer);
        EXPECT_EQ(q->CodeLocal, 0);
        EXPECT_EQ(q->code_question, 0);
        for (const auto& m : q->Modalites)
            EXPECT_EQ(m->code_modalite, 0);
    }
    for (const auto& q : engine.QuestionnairesImport) {
        EXPECT_EQ(q->CodeLocal, 0);
        for (const auto& d : q->Details)
            EXPECT_EQ(d->CodeLien, 0);
    }
    EXPECT_EQ(engine.QuestionnairesImport[1]->Details[1]->IncidenceActive,
              QStringLiteral("SI({Q100.10:Poids} > 5)\r\nALORS `502"));

    // Once the table is whole again the same engine imports everything.
    gConnexion->Execute(QStringLiteral("ALTER TABLE QUE_RESUME ADD ordre INTEGER"));
    ASSERT_TRUE(engine.Importer()) << engine.Echec.toStdString();
    EXPECT_EQ(Int(QStringLiteral("SELECT COUNT(*) FROM QUE_QUESTION")), 5);
    EXPECT_EQ(Int(QStringLiteral("SELECT COUNT(*) FROM QUE_TC_QUESTIONNAIRE_QUESTION")), 6);
    EXPECT_EQ(Int(QStringLiteral("SELECT COUNT(*) FROM WRK_IMPORT")), 10);
    EXPECT_EQ(engine.Journal.size(), 2);
    // The header's reference-date question was taken back to its source code after the failure.
    EXPECT_EQ(Int(QStringLiteral("SELECT question_date_reference FROM QUE_QUESTIONNAIRE WHERE code_questionnaire = ")
                  + N(Questionnaire("Bilan d'entrée \"complet\""))),
              Question("Date des dernières règles"));
}

// A MySQL table without transactions keeps what the launch wrote in it: the failure says so.
TEST_P(ImportEngine, AFailureNamesTheTablesThatKeptTheirRows)
{
    const int site = AddSite(QStringLiteral("BASE_TEST"));
    if (!IsFirebird())
        gConnexion->Execute(QStringLiteral("ALTER TABLE WRK_IMPORT ENGINE=MyISAM"));
    gConnexion->Execute(QStringLiteral("ALTER TABLE QUE_RESUME DROP ordre"));
    TCImportEngine engine;
    ReadExchangeFile(DataFile("sample.fev"), engine);
    Decide(engine, site);
    prompts->AnyBox(IDNO);
    prompts->AnyError();
    EXPECT_FALSE(engine.Importer());
    EXPECT_EQ(Int(QStringLiteral("SELECT COUNT(*) FROM QUE_QUESTION")), 0);
    if (IsFirebird()) {
        EXPECT_TRUE(engine.TablesNonAnnulees.isEmpty());
        EXPECT_EQ(Int(QStringLiteral("SELECT COUNT(*) FROM WRK_IMPORT")), 0);
    } else {
        EXPECT_EQ(engine.TablesNonAnnulees, QStringList({QStringLiteral("WRK_IMPORT")}));
        EXPECT_EQ(Int(QStringLiteral("SELECT COUNT(*) FROM WRK_IMPORT")), 9);
    }
}

TEST_P(ImportEngine, AQuestionStepThatStopsEarlyWritesNoQuestionnaire)
{
    const int site = AddSite(QStringLiteral("BASE_TEST"));
    const QStringList before = Everything();
    TCImportEngine engine;
    ReadExchangeFile(DataFile("sample.fev"), engine);
    Decide(engine, site);
    engine.QuestionsImport[3]->Traitement = tqiAucun;
    prompts->Plain(U("La question <Poids à l'entrée> n'a pas de traitement défini.\r\nL'importation ne peut pas être "
                     "effectuée"));
    EXPECT_FALSE(engine.Importer());
    EXPECT_EQ(engine.Echec, U("La question <Poids à l'entrée> n'a pas de traitement défini.\r\nL'importation ne peut "
                              "pas être effectuée"));
    EXPECT_EQ(Everything(), before);
}

TEST_P(ImportEngine, AQuestionThatCannotBeCreatedStopsTheLaunch)
{
    const int site = AddSite(QStringLiteral("BASE_TEST"));
    gConnexion->Execute(QStringLiteral("ALTER TABLE QUE_MODALITE DROP libelle_long"));
    const QStringList before = Everything();
    TCImportEngine engine;
    ReadExchangeFile(DataFile("sample.fev"), engine);
    Decide(engine, site);
    prompts->AnyBox(IDNO);
    prompts->AnyError();
    EXPECT_FALSE(engine.Importer());
    EXPECT_EQ(engine.Echec, U("La modalité <Tous les jours> de la question <Tabac & alcool <quantité>> n'a pas pu être "
                              "créée."));
    EXPECT_EQ(Everything(), before);
    // No history row, no "created" treatment for the question that failed.
    EXPECT_EQ(engine.QuestionsImport[0]->Traitement, tqiCreer);
    EXPECT_EQ(engine.Historique.Count(), 0);
}

// A link that the server refuses stops the launch, which is then undone whole: the box that
// reports it says so rather than announcing an import that would merely be incomplete.
TEST_P(ImportEngine, ALinkThatCannotBeInsertedStopsAndUndoesTheLaunch)
{
    const int site = AddSite(QStringLiteral("BASE_TEST"));
    gConnexion->Execute(QStringLiteral("ALTER TABLE QUE_TC_QUESTIONNAIRE_QUESTION DROP est_invisible"));
    const QStringList before = Everything();
    TCImportEngine engine;
    ReadExchangeFile(DataFile("sample.fev"), engine);
    Decide(engine, site);
    prompts->AnyBox(IDNO); // "Ré-essayer ?"
    prompts->AnyError();
    EXPECT_FALSE(engine.Importer());
    ASSERT_EQ(prompts->Seen().size(), 2u);
    EXPECT_TRUE(prompts->Seen()[0].text.startsWith(
        QStringLiteral("Impossible de créer l'enregistrement dans la table QUE_TC_QUESTIONNAIRE_QUESTION\r\n")));
    const QString box = prompts->Seen()[1].text;
    EXPECT_TRUE(box.endsWith(U("Il a été impossible de valider un des éléments de détails du questionnaire : Bilan "
                               "d'entrée \"complet\"\r\nL'importation est interrompue : ce qu'elle a déjà écrit dans "
                               "la base va être annulé.")))
        << box.toStdString();
    EXPECT_FALSE(box.contains(U("incomplète")));
    EXPECT_EQ(engine.Echec, U("Le questionnaire <Bilan d'entrée \"complet\"> n'a pas pu être enregistré."));
    // What the box announced: nothing of the launch is left, questions included.
    EXPECT_EQ(Everything(), before);
    EXPECT_FALSE(engine.QuestionsFaites);
    EXPECT_EQ(engine.Historique.Count(), 0);
    for (const auto& q : engine.QuestionnairesImport)
        EXPECT_EQ(q->CodeLocal, 0);
}

TEST_P(ImportEngine, ClassImportationsFoundWithoutRegardToCase)
{
    Insert("QUE_CLASSE_QUESTION", {{"code_classe_question", 7}, {"libelle", QStringLiteral("IMPORTATIONS")}});
    TCImportEngine engine;
    EXPECT_EQ(engine.DeterminerClasseQuestionImport(true), 7);
    gConnexion->Execute(QStringLiteral("DELETE FROM QUE_CLASSE_QUESTION"));
    const int created = engine.DeterminerClasseQuestionImport(true);
    EXPECT_GT(created, 0);
    EXPECT_EQ(Rows(QStringLiteral("SELECT code_classe_question, libelle FROM QUE_CLASSE_QUESTION")),
              QStringList({N(created) + QStringLiteral("|Importations")}));
}

TEST_P(ImportEngine, SourceSites)
{
    TCSites sites;
    TCSite* site = nullptr;
    EXPECT_FALSE(sites.Find(QStringLiteral("X"), site));
    TCSite* a = sites.CreerSignature(U("Cabinet-Éole"), true);
    ASSERT_NE(a, nullptr);
    EXPECT_GT(a->code_site, 0);
    EXPECT_EQ(sites.CreerSignature(U("CABINET-Éole"), true), a);
    const QString longName(60, QLatin1Char('S'));
    TCSite* b = sites.CreerSignature(longName, true);
    EXPECT_EQ(b->signature, longName);
    TCSite* c = sites.CreerSignature(U("cabinet-éole"), true);
    EXPECT_NE(c, a);
    EXPECT_EQ(Rows(QStringLiteral("SELECT code_site, signature FROM WRK_SITE ORDER BY code_site")),
              QStringList({N(a->code_site) + U("|Cabinet-Éole"), N(b->code_site) + "|" + QString(50, QLatin1Char('S')),
                           N(c->code_site) + U("|cabinet-éole")}));
    // Two rows equal but for the case of A to Z: the one loaded last.
    gConnexion->Execute(U("INSERT INTO WRK_SITE (code_site, signature) VALUES (100, 'cabinet-Éole')"));
    TCSites loaded;
    loaded.Charger(true);
    ASSERT_TRUE(loaded.Find(U("CABINET-Éole"), site));
    EXPECT_EQ(site->code_site, 100);
    // A long identifier is found again once stored, cut.
    ASSERT_TRUE(loaded.Find(longName + QStringLiteral("..."), site));
    EXPECT_EQ(site->code_site, b->code_site);
    EXPECT_TRUE(prompts->Seen().empty());
}

TEST_P(ImportEngine, ASiteThatCannotBeSavedStaysWithoutCode)
{
    gConnexion->Execute(QStringLiteral("DROP TABLE WRK_SITE"));
    TCSites sites;
    prompts->AnyBox(IDOK); // the connection's message for the failed SELECT
    prompts->AnyError();   // loading
    prompts->AnyBox(IDNO); // "Ré-essayer ?"
    prompts->AnyError();   // saving
    TCSite* site = sites.CreerSignature(QStringLiteral("NEUF"), true);
    ASSERT_NE(site, nullptr);
    EXPECT_EQ(site->code_site, 0);
    ASSERT_EQ(prompts->Seen().size(), 4u);
    EXPECT_TRUE(prompts->Seen()[1].text.contains(U("Erreur lors du chargement de la table des signatures connues. ")));
    EXPECT_TRUE(prompts->Seen()[3].text.contains(U("Erreur lors de la sauvegarde de la signature. \r\nIl est conseillé")));
    // Found again without writing.
    EXPECT_EQ(sites.CreerSignature(QStringLiteral("neuf"), true), site);
    EXPECT_EQ(prompts->Seen().size(), 4u);
}

// The answer choices of many questions read together are, question by question, those that each
// question's own reading gives, in the same order, whether the codes go in lists or the whole
// table is read (past a few lists of codes on MariaDB, past one short list on Firebird).
TEST_P(ImportEngine, AnswerChoicesReadTogetherAreThoseReadOneByOne)
{
    const QVariant null;
    const struct {
        int question, code;
        QVariant ordre;
        const char* libelle;
        int masquee;
        QVariant valeur, libelleLong;
    } rows[] = {
        {1, 11, 3, "trois", 0, 3.5, U("long\r\ntexte")}, {1, 12, 1, "un", -1, null, null},
        {1, 13, 2, "deux", 0, 2, U("Réponse « deux »")}, {1, 14, null, "sans ordre", 0, 0, null},
        {2, 21, 5, "seul", 0, -1.25, null},              {7, 71, 2, "b", 0, 1, null},
        {7, 72, 1, "a", 0, 1, null},                     {9999, 99, 1, "hors de la liste", 0, 0, null},
        {2590, 901, 1, "fin", 0, 0, null},               {2601, 902, 1, "dernier", 0, 0, null},
    };
    for (const auto& r : rows)
        Insert("QUE_MODALITE", {{"code_modalite", r.code}, {"code_question", r.question}, {"ordre", r.ordre},
                                {"libelle", U(r.libelle)}, {"est_masquee", r.masquee}, {"valeur", r.valeur},
                                {"libelle_long", r.libelleLong}});
    const auto render = [](const TCQuestion& q) {
        QStringList out;
        for (const auto& m : q.Modalites)
            out << QStringLiteral("%1|%2|%3|%4|%5|%6|%7")
                       .arg(m->code_modalite)
                       .arg(m->ordre)
                       .arg(m->libelle)
                       .arg(m->est_masquee)
                       .arg(m->valeur)
                       .arg(m->libelle_long)
                       .arg(m->code_style);
        return out;
    };
    const struct {
        const char* name;
        int codes; // questions 1 to codes, then question 1 again
    } cases[] = {{"oneList", 12}, {"severalLists", 1200}, {"wholeTable", 2601}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::unique_ptr<TCQuestion>> owned;
        std::vector<TCQuestion*> questions;
        for (int code = 1; code <= c.codes + 1; ++code) {
            owned.push_back(std::make_unique<TCQuestion>());
            owned.back()->code_question = code <= c.codes ? code : 1;
            // What a question held before is replaced.
            owned.back()->Modalites.push_back(std::make_unique<TCModalite>());
            questions.push_back(owned.back().get());
        }
        ChargerModalitesQuestions(questions);
        int withChoices = 0;
        for (TCQuestion* q : questions) {
            TCQuestion alone;
            alone.code_question = q->code_question;
            alone.ChargerModalites();
            ASSERT_EQ(render(*q), render(alone)) << q->code_question;
            EXPECT_TRUE(q->ModalitesChargees);
            withChoices += q->Modalites.empty() ? 0 : 1;
        }
        EXPECT_EQ(withChoices, c.codes >= 2601 ? 6 : c.codes >= 2590 ? 5 : 4);
        EXPECT_EQ(render(*questions.front()),
                  QStringList({U("14|0|sans ordre|0|0||0"), U("12|1|un|1|0||0"), U("13|2|deux|0|2|Réponse « deux »|0"),
                               U("11|3|trois|0|3.5|long\r\ntexte|0")}));
    }
}

// The wizard's conflict pages show the answer choices of the local questions they meet: those
// are read together once the library is loaded, and only those.
TEST_P(ImportEngine, TheAnswerChoicesOfTheLocalQuestionsMetInConflictsAreReadTogether)
{
    const int site = AddSite(QStringLiteral("S"));
    const struct {
        int code;
        const char* libelle;
        int type;
        const char* uid;
    } locals[] = {{1, "Par le nom", 2, ""}, {2, "Sans conflit", 2, ""}, {3, "Numérique", 1, ""},
                  {4, "Connue", 2, ""},     {5, "Par l'identifiant", 2, "U-5"}, {6, "Sans choix", 2, ""}};
    for (const auto& l : locals) {
        Insert("QUE_QUESTION", {{"code_question", l.code}, {"code_classe_question", 1}, {"libelle", U(l.libelle)},
                                {"type_question", l.type}, {"unique_id", QString::fromLatin1(l.uid)}});
        Insert("QUE_MODALITE", {{"code_modalite", 10 * l.code}, {"code_question", l.code}, {"ordre", 1},
                                {"libelle", QStringLiteral("choix de %1").arg(l.code)}});
    }
    gConnexion->Execute(QStringLiteral("DELETE FROM QUE_MODALITE WHERE code_question = 6"));
    gConnexion->Execute(QStringLiteral("INSERT INTO WRK_IMPORT (code_import, code_site, type_import, sous_type, "
                                       "reference_ext, reference_loc, valeur_num) VALUES (1, %1, %2, 0, 104, 4, 0)")
                            .arg(site)
                            .arg(thQuestion));
    TCImportEngine engine;
    const struct {
        int source;
        const char* libelle;
        const char* uid;
    } imported[] = {{101, "PAR LE NOM", ""}, {102, "Nouvelle", ""}, {103, "Numérique", ""},
                    {104, "Connue", ""},     {105, "Autre nom", "u-5"}, {106, "Sans choix", ""},
                    {107, "par le nom", ""}};
    for (const auto& i : imported) {
        auto q = std::make_unique<TCQuestionImport>();
        q->CodeSource = i.source;
        q->libelle = U(i.libelle);
        q->LibelleSource = q->libelle;
        q->type_question = 2;
        q->unique_id = QString::fromLatin1(i.uid);
        engine.QuestionsImport.push_back(std::move(q));
    }
    ASSERT_TRUE(engine.Charger(site, true));
    ASSERT_TRUE(engine.ChargerModalitesConflits());
    QStringList read;
    for (int code = 1; code <= 6; ++code) {
        const TCQuestion* q = engine.QuestionLocaleParCode(code);
        ASSERT_NE(q, nullptr);
        QString line = QString::number(code) + (q->ModalitesChargees ? QStringLiteral(" lue") : QString());
        for (const auto& m : q->Modalites)
            line += QLatin1Char(' ') + m->libelle;
        read << line;
    }
    EXPECT_EQ(read, QStringList({U("1 lue choix de 1"), U("2"), U("3"), U("4"), U("5 lue choix de 5"), U("6 lue")}));

    // Read again, a failure leaves them unread: each page then reads its own.
    gConnexion->Execute(QStringLiteral("ALTER TABLE QUE_MODALITE DROP libelle_long"));
    for (const auto& q : engine.QuestionsLocales.Questions)
        q->ModalitesChargees = false;
    EXPECT_FALSE(engine.ChargerModalitesConflits());
    for (const auto& q : engine.QuestionsLocales.Questions) {
        EXPECT_FALSE(q->ModalitesChargees) << q->code_question;
        EXPECT_TRUE(q->Modalites.empty()) << q->code_question;
    }
    EXPECT_TRUE(prompts->Seen().empty());
}


// ---------------------------------------------------------------------------------------------
// Small files built in the test: history rows, the question class, the question step's refusals,
// the launch's failures and the history's own failures

class ImportCases : public ImportEngine {
protected:
    static PromptAnswer Button(int button)
    {
        PromptAnswer answer;
        answer.button = button;
        return answer;
    }
    // An imported question of that source code, type and answer choices (source codes).
    TCQuestionImport& Imported(TCImportEngine& engine, int source, const QString& libelle, int type,
                               std::initializer_list<int> choices = {})
    {
        auto q = std::make_unique<TCQuestionImport>();
        q->CodeSource = source;
        q->libelle = libelle;
        q->LibelleSource = libelle;
        q->type_question = type;
        int ordre = 0;
        for (int choice : choices) {
            auto m = std::make_unique<TCModaliteImport>();
            m->CodeSource = choice;
            m->libelle = QStringLiteral("choix ") + N(choice);
            m->ordre = ++ordre;
            q->Modalites.push_back(std::move(m));
        }
        engine.QuestionsImport.push_back(std::move(q));
        return *engine.QuestionsImport.back();
    }
    // An imported questionnaire linking the questions of those source codes, in that order.
    TCQuestionnaireImport& ImportedQuestionnaire(TCImportEngine& engine, int source, const QString& libelle,
                                         std::initializer_list<int> questions)
    {
        auto q = std::make_unique<TCQuestionnaireImport>();
        q->CodeSource = source;
        q->libelle = libelle;
        for (int question : questions) {
            TCQuestionnaireDetail* d = q->AjouterDetail();
            d->CodeQuestionSource = question;
            d->IncidenceValeur = QStringLiteral("{Q") + N(question) + QStringLiteral(".") + N(source) + QStringLiteral(":v}");
        }
        engine.QuestionnairesImport.push_back(std::move(q));
        return *engine.QuestionnairesImport.back();
    }
    // Every `event` (UPDATE, DELETE) of rows of the table refused by the server with that message.
    void Refuse(const char* event, const char* table, const char* message)
    {
        const QString e = QString::fromLatin1(event);
        const QString t = QString::fromLatin1(table);
        const QString m = QString::fromLatin1(message);
        if (IsFirebird()) {
            gConnexion->Execute(QStringLiteral("CREATE EXCEPTION E_REFUS '") + m + QLatin1Char('\''));
            gConnexion->Execute(QStringLiteral("CREATE TRIGGER T_REFUS FOR ") + t + QStringLiteral(" BEFORE ") + e
                                + QStringLiteral(" AS BEGIN EXCEPTION E_REFUS; END"));
        } else {
            gConnexion->Execute(QStringLiteral("CREATE TRIGGER T_REFUS BEFORE ") + e + QStringLiteral(" ON ") + t
                                + QStringLiteral(" FOR EACH ROW SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = '") + m
                                + QLatin1Char('\''));
        }
    }
    int ChoiceCode(int question, int source)
    {
        return Int(QStringLiteral("SELECT code_modalite FROM QUE_MODALITE WHERE code_question = ") + N(question)
                   + QStringLiteral(" AND libelle = 'choix ") + N(source) + QLatin1Char('\''));
    }
};

// Questions that no questionnaire of the file links still get their history: the question's row
// and, for answer choices, one row per choice. A choice that a later file puts under another
// question keeps the row it got first (rows are found by kind and source code only): no second
// row, and its code in incidences still names the choice created first.
TEST_P(ImportCases, HistoryOfUnlinkedQuestionsAndOfAChoiceThatMoved)
{
    const int site = AddSite(QStringLiteral("S"));
    {
        TCImportEngine engine;
        Imported(engine, 1, QStringLiteral("Seule"), 2, {11, 12});
        Imported(engine, 3, QStringLiteral("Nombre"), 1);
        Decide(engine, site);
        ASSERT_TRUE(engine.Importer()) << engine.Echec.toStdString();
    }
    const int seule = Question("Seule");
    const int nombre = Question("Nombre");
    const int un = ChoiceCode(seule, 11);
    const int deux = ChoiceCode(seule, 12);
    for (int code : {seule, nombre, un, deux})
        EXPECT_GT(code, 0);
    const QStringList first = {"1|0|1|" + N(seule) + "|0|", "1|0|3|" + N(nombre) + "|0|",
                               "3|1|11|" + N(un) + "|" + N(seule) + "|", "3|1|12|" + N(deux) + "|" + N(seule) + "|"};
    EXPECT_EQ(History(site), first);

    // Choice 11 now under a new question 2, beside a new choice 13; question 1 is known.
    TCImportEngine engine;
    Imported(engine, 1, QStringLiteral("Seule"), 2, {12});
    Imported(engine, 2, QStringLiteral("Autre"), 2, {11, 13});
    TCQuestionnaireImport& q = ImportedQuestionnaire(engine, 9, QStringLiteral("Q"), {2});
    q.Details[0]->IncidenceActive = QStringLiteral("`11 ou `13");
    Decide(engine, site);
    EXPECT_EQ(engine.QuestionsImport[0]->Traitement, tqiConnue);
    ASSERT_TRUE(engine.Importer()) << engine.Echec.toStdString();
    const int autre = Question("Autre");
    const int trois = ChoiceCode(autre, 13);
    EXPECT_GT(ChoiceCode(autre, 11), 0);
    QStringList second = first;
    second.insert(1, "1|0|2|" + N(autre) + "|0|");
    second.insert(3, "2|0|9|" + N(Questionnaire("Q")) + "|0|");
    second.append("3|2|13|" + N(trois) + "|" + N(autre) + "|");
    EXPECT_EQ(History(site), second);
    EXPECT_EQ(Value(QStringLiteral("SELECT incidence_active FROM QUE_TC_QUESTIONNAIRE_QUESTION")),
              "`" + N(un) + " ou `" + N(trois));
    EXPECT_TRUE(prompts->Seen().empty());
}

// A file whose questions are all known from the site's history creates none, but the class
// "Importations" is still looked for, and created when it has gone since.
TEST_P(ImportCases, TheClassImportationsIsCreatedEvenWhenEveryQuestionIsKnown)
{
    const int site = AddSite(QStringLiteral("BASE_TEST"));
    ImportOnce("sample.fev", site);
    const QStringList questions = Rows(QStringLiteral("SELECT * FROM QUE_QUESTION ORDER BY code_question"));
    gConnexion->Execute(QStringLiteral("DELETE FROM QUE_CLASSE_QUESTION"));
    TCImportEngine engine;
    ReadExchangeFile(DataFile("sample.fev"), engine);
    Decide(engine, site);
    for (const auto& q : engine.QuestionsImport)
        ASSERT_EQ(q->Traitement, tqiConnue);
    ASSERT_TRUE(engine.Importer()) << engine.Echec.toStdString();
    EXPECT_EQ(Rows(QStringLiteral("SELECT libelle FROM QUE_CLASSE_QUESTION")), QStringList({"Importations"}));
    EXPECT_EQ(Rows(QStringLiteral("SELECT * FROM QUE_QUESTION ORDER BY code_question")), questions);
    EXPECT_TRUE(prompts->Seen().empty());
}

// The question step looks at everything before it writes: a history that was never loaded, a
// question to create that already has a code, a question class that cannot be had. Each stops
// the launch with its message, and nothing is written.
TEST_P(ImportCases, TheQuestionStepRefusesBeforeWritingAnything)
{
    struct Case {
        const char* name;
        std::function<void(TCImportEngine&)> prepare; // after the engine is loaded
        std::function<void()> script;                 // the prompts before the refusal
        const char* refusal;
    };
    const Case cases[] = {
        {"historyNotLoaded", [](TCImportEngine& e) { e.CodeSite = 0; }, [] {},
         "ERREUR INTERNE : L'historique des importations n'a pas été chargé.\r\nImportation impossible."},
        {"alreadyCreated", [](TCImportEngine& e) { e.QuestionsImport[1]->code_question = 5; }, [] {},
         "La question <Nombre> est déjà crée avec le code <5>\r\nL'importation ne peut pas être effectuée"},
        {"renamedAlreadyCreated",
         [](TCImportEngine& e) {
             e.QuestionsImport[0]->Traitement = tqiRenommer;
             e.QuestionsImport[0]->libelle = QStringLiteral("Seule (a)");
             e.QuestionsImport[0]->code_question = 8;
         },
         [] {}, "La question <Seule> est déjà crée avec le code <8>\r\nL'importation ne peut pas être effectuée"},
        // A class that cannot be stored: the row builder offers to retry, the class list
        // reports the failure, and the step names the class it could not have.
        {"noClass",
         [](TCImportEngine&) {
             gConnexion->Execute(QStringLiteral("ALTER TABLE QUE_CLASSE_QUESTION ADD obligatoire INTEGER NOT NULL"));
         },
         [this] {
             prompts->Expect({PromptKind::MessageBox, std::nullopt, std::nullopt, Button(IDNO),
                              [](const PromptRequest& r) {
                                  EXPECT_TRUE(r.text.startsWith(
                                      U("Impossible de créer l'enregistrement dans la table QUE_CLASSE_QUESTION\r\n")));
                              }});
             prompts->Expect({PromptKind::ErrorWindow, std::nullopt, std::nullopt, PromptAnswer{},
                              [](const PromptRequest& r) { EXPECT_TRUE(r.text.contains(U("Erreur lors de ...\r\nDétails : "))); }});
         },
         "Il a été impossible de déterminer la classe de question a utiliser pour les questions devant être "
         "crées.\r\nL'importation ne peut pas être effectuée"},
    };
    const int site = AddSite(QStringLiteral("S"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QStringList before = Everything();
        TCImportEngine engine;
        Imported(engine, 1, QStringLiteral("Seule"), 2, {11});
        Imported(engine, 3, QStringLiteral("Nombre"), 1);
        ImportedQuestionnaire(engine, 9, QStringLiteral("Q"), {1, 3});
        Decide(engine, site);
        c.prepare(engine);
        c.script();
        prompts->Plain(U(c.refusal));
        EXPECT_FALSE(engine.Importer());
        EXPECT_EQ(prompts->Pending(), 0);
        EXPECT_EQ(engine.Echec, U(c.refusal));
        EXPECT_FALSE(engine.QuestionsFaites);
        EXPECT_EQ(Everything(), before);
        for (const auto& q : engine.QuestionnairesImport)
            EXPECT_EQ(q->CodeLocal, 0);
    }
}

// A link whose question is neither in the file nor known locally: the message names the
// questionnaire and the question's code, and the launch stops there, every change undone (a
// questionnaire without one of its links is not what the file holds).
TEST_P(ImportCases, ALinkToAQuestionOutsideTheFileStopsTheLaunch)
{
    const int site = AddSite(QStringLiteral("S"));
    const QStringList before = Everything();
    TCImportEngine engine;
    Imported(engine, 1, QStringLiteral("Seule"), 1);
    ImportedQuestionnaire(engine, 9, QStringLiteral("Suivi"), {1, 77});
    Decide(engine, site);
    prompts->Plain(U("ERREUR INTERNE : le questionnaire Suivi fait référence à une question qui n'est pas dans la "
                     "liste des questions importées (ou cette question n'a pas de référence locale.\r\ncode de la "
                     "question dans la base d'origine : 77"));
    EXPECT_FALSE(engine.Importer());
    EXPECT_EQ(prompts->Pending(), 0);
    EXPECT_EQ(engine.Echec, U("Le questionnaire <Suivi> n'a pas pu être enregistré."));
    EXPECT_EQ(Everything(), before);
    EXPECT_EQ(engine.QuestionsImport[0]->Traitement, tqiCreer);
    EXPECT_EQ(engine.QuestionnairesImport[0]->Details[0]->CodeLien, 0);
}

// The links' incidences, rewritten in the second phase, that cannot be stored: the row
// builder's message, then the launch stops with the question named, every change undone (a link
// left with the codes of the emitting database would point to the wrong questions).
TEST_P(ImportCases, ALinkThatCannotBeRewrittenStopsTheLaunch)
{
    const int site = AddSite(QStringLiteral("S"));
    Refuse("UPDATE", "QUE_TC_QUESTIONNAIRE_QUESTION", "mise a jour refusee");
    const QStringList before = Everything();
    TCImportEngine engine;
    Imported(engine, 1, QStringLiteral("Seule"), 1);
    ImportedQuestionnaire(engine, 9, QStringLiteral("Suivi"), {1});
    Decide(engine, site);
    prompts->Expect({PromptKind::MessageBox, std::nullopt, std::nullopt, Button(IDOK), [](const PromptRequest& r) {
                         EXPECT_TRUE(r.text.startsWith(U("Impossible de mettre à jour l'enregistrement dans la table "
                                                         "QUE_TC_QUESTIONNAIRE_QUESTION\r\n")))
                             << r.text.toStdString();
                         EXPECT_TRUE(r.text.contains(QStringLiteral("mise a jour refusee"))) << r.text.toStdString();
                     }});
    EXPECT_FALSE(engine.Importer());
    EXPECT_EQ(prompts->Pending(), 0);
    EXPECT_TRUE(engine.Echec.startsWith(U("erreur lors de la mise à jour de l'enregistrement des incidences liées à la "
                                          "question Seule\r\n")))
        << engine.Echec.toStdString();
    EXPECT_TRUE(engine.Echec.contains(QStringLiteral("mise a jour refusee"))) << engine.Echec.toStdString();
    EXPECT_EQ(Everything(), before);
    EXPECT_TRUE(engine.Journal.isEmpty());
    EXPECT_EQ(engine.QuestionnairesImport[0]->Details[0]->IncidenceValeur, QStringLiteral("{Q1.9:v}"));
}

// Files on which the rows sent together give up once they have written some of them: two
// questionnaires of the file taken to one local questionnaire (the links of the first are already
// deleted), a link whose question has no local code (the new headers are already inserted). What
// they wrote is undone and the engine put back as it was before the rows one at a time take over:
// the launch leaves what the rows one at a time leave, keys included (the history, the journal,
// the failure and the messages too), and at each message the database holds what it held there.
TEST_P(ImportCases, WhatTheRowsTogetherGiveUpIsWrittenAsOneAtATime)
{
    const int site = AddSite(QStringLiteral("S"));
    // The site's first import: questions 1 and 3, questionnaires 9 "Suivi" and 8 "Bilan".
    const auto first = [&] {
        TCImportEngine engine;
        Imported(engine, 1, QStringLiteral("Seule"), 2, {11, 12});
        Imported(engine, 3, QStringLiteral("Nombre"), 1);
        ImportedQuestionnaire(engine, 9, QStringLiteral("Suivi"), {1, 3});
        ImportedQuestionnaire(engine, 8, QStringLiteral("Bilan"), {3});
        Decide(engine, site);
        ASSERT_TRUE(engine.Importer()) << engine.Echec.toStdString();
    };
    const auto questions = [&](TCImportEngine& engine) {
        Imported(engine, 1, QStringLiteral("Seule"), 2, {11, 12});
        Imported(engine, 3, QStringLiteral("Nombre"), 1);
    };
    struct Case {
        const char* name;
        // The database changed since the first import, then the second file.
        std::function<void(TCImportEngine&)> second;
        bool imported;
    };
    const Case cases[] = {
        {"twoQuestionnairesIntoOne",
         [&](TCImportEngine& engine) {
             // "Bilan" is gone (its history row is replaced), and source questionnaire 7 was
             // recorded as "Suivi" too, by other means.
             gConnexion->Execute(QStringLiteral("DELETE FROM QUE_QUESTIONNAIRE WHERE libelle = 'Bilan'"));
             TCImportItem seven;
             seven.code_site = site;
             seven.type_import = thQuestionnaire;
             seven.reference_ext = 7;
             seven.reference_loc = Questionnaire("Suivi");
             ASSERT_TRUE(seven.Sauver(true));
             questions(engine);
             ImportedQuestionnaire(engine, 8, QStringLiteral("Bilan"), {3}).question_date_reference = 3;
             ImportedQuestionnaire(engine, 9, QStringLiteral("Suivi"), {1, 3});
             ImportedQuestionnaire(engine, 7, QStringLiteral("Suivi bis"), {3, 1});
         },
         true},
        {"aLinkWithoutLocalQuestion",
         [&](TCImportEngine& engine) {
             questions(engine);
             ImportedQuestionnaire(engine, 9, QStringLiteral("Suivi"), {1, 77});
             ImportedQuestionnaire(engine, 5, QStringLiteral("Nouveau"), {3});
         },
         false},
    };
    const bool together = Together();
    struct TRun {
        QStringList rows, history, journal, messages;
        QString echec;
        int phases = 0; // times the questionnaires' first phase began
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto run = [&](bool oneAtATime) {
            gConnexion->RefuseReturningKeysForTests(oneAtATime || !together);
            TRun r;
            first();
            TCImportEngine engine;
            c.second(engine);
            Decide(engine, site);
            prompts->SetFallback([&](const PromptRequest& request) {
                r.messages << request.text << Everything();
                return PromptAnswer{};
            });
            TImportProgression progress{{}, {}, [&](const QString& title) {
                                            r.phases += title.endsWith(QLatin1String("phase 1")) ? 1 : 0;
                                        }};
            EXPECT_EQ(engine.Importer(&progress), c.imported) << engine.Echec.toStdString();
            prompts->SetFallback({});
            r.rows = Everything();
            r.history = HistoryByKey(engine);
            r.journal = engine.Journal;
            r.echec = engine.Echec;
            EmptyImportTables();
            return r;
        };
        const TRun grouped = run(false);
        const TRun single = run(true);
        // The rows together began, then gave up.
        EXPECT_EQ(grouped.phases, together ? 2 : 1);
        EXPECT_EQ(single.phases, 1);
        EXPECT_EQ(grouped.rows, single.rows);
        EXPECT_EQ(grouped.history, single.history);
        EXPECT_EQ(grouped.journal, single.journal);
        EXPECT_EQ(grouped.echec, single.echec);
        EXPECT_EQ(grouped.messages, single.messages);
        EXPECT_EQ(single.messages.size() > 0, !c.imported);
    }
}

// A history row that the launch replaces (its question, imported before, was deleted since) and
// that the server refuses to delete: the row's own message, then the launch stops with the question
// named, every change undone; where the rows go together, the refusal of their grouped removal is
// not shown: the rows one at a time say it as they always do.
TEST_P(ImportCases, AReplacedHistoryRowThatCannotBeDeletedStopsTheLaunch)
{
    const int site = AddSite(QStringLiteral("S"));
    {
        TCImportEngine engine;
        Imported(engine, 1, QStringLiteral("Seule"), 2, {11, 12});
        Decide(engine, site);
        ASSERT_TRUE(engine.Importer()) << engine.Echec.toStdString();
    }
    gConnexion->Execute(QStringLiteral("DELETE FROM QUE_QUESTION"));
    gConnexion->Execute(QStringLiteral("DELETE FROM QUE_MODALITE"));
    Refuse("DELETE", "WRK_IMPORT", "suppression refusee");
    const QStringList before = Everything();
    for (const bool oneAtATime : {false, true}) {
        SCOPED_TRACE(oneAtATime ? "one at a time" : "together");
        gConnexion->RefuseReturningKeysForTests(oneAtATime);
        TCImportEngine engine;
        Imported(engine, 1, QStringLiteral("Seule"), 2, {11, 12});
        Decide(engine, site);
        ASSERT_EQ(engine.QuestionsImport[0]->Traitement, tqiCreer);
        const int historyRows = engine.Historique.Count();
        prompts->Expect({PromptKind::ErrorWindow, std::nullopt, std::nullopt, PromptAnswer{},
                         [](const PromptRequest& r) {
                             EXPECT_TRUE(r.text.contains(U("Erreur lors de la suppression de la référence "
                                                           "d'importation. \r\nMessage : ")))
                                 << r.text.toStdString();
                             EXPECT_TRUE(r.text.contains(QStringLiteral("suppression refusee"))) << r.text.toStdString();
                         }});
        EXPECT_FALSE(engine.Importer());
        EXPECT_EQ(prompts->Pending(), 0);
        EXPECT_EQ(engine.Echec, U("L'historique de la question <Seule> n'a pas pu être mis à jour."));
        EXPECT_EQ(Everything(), before);
        EXPECT_EQ(engine.Historique.Count(), historyRows);
        EXPECT_EQ(engine.QuestionsImport[0]->code_question, 0);
    }
}

// History rows written straight into WRK_IMPORT for the site, a few statements for thousands of
// rows: type, sub-type, source code and local code of each; their keys come as the program's
// would (the generator on Firebird, the counter on MariaDB).
void WriteHistoryRows(int site, const std::vector<std::array<int, 4>>& rows)
{
    const bool firebird = gConnexion->TypeServeur == 1;
    // A Firebird statement of at most 64 KB; a MariaDB statement well under its packet size.
    const std::size_t perStatement = firebird ? 200 : 1000;
    for (std::size_t from = 0; from < rows.size(); from += perStatement) {
        QStringList values;
        for (std::size_t k = from; k < rows.size() && k < from + perStatement; ++k) {
            const auto& r = rows[k];
            values << QStringLiteral("%1%2, %3, %4, %5, %6, 0)")
                          .arg(firebird ? QStringLiteral("GEN_ID(GWRK_IMPORT, 1), ") : QString())
                          .arg(site)
                          .arg(r[0])
                          .arg(r[1])
                          .arg(r[2])
                          .arg(r[3]);
        }
        const QString insert = QStringLiteral("INSERT INTO WRK_IMPORT (") + (firebird ? QStringLiteral("code_import, ") : QString())
                               + QStringLiteral("code_site, type_import, sous_type, reference_ext, reference_loc, "
                                                "valeur_num) VALUES (");
        if (firebird)
            gConnexion->Execute(QStringLiteral("EXECUTE BLOCK AS BEGIN ") + insert
                                + values.join(QStringLiteral("; ") + insert) + QStringLiteral("; END"));
        else
            gConnexion->Execute(insert + values.join(QStringLiteral(", (")));
    }
}

// The history rows that a launch replaces are deleted, on MariaDB a thousand keys a statement:
// with more than two thousand of them (the last key of a full statement, the first of the next,
// those of the short last one), every one goes, those of other elements stay, and the rows that
// replace them are all in, naming the questions and answer choices created again.
TEST_P(ImportCases, EveryReplacedHistoryRowGoesHoweverManyThereAre)
{
    const int site = AddSite(QStringLiteral("S"));
    // Questions imported before, with three answer choices each, all deleted since: 4 history
    // rows a question, 2,120 rows replaced. Their local codes are 900000 and above.
    constexpr int kQuestions = 530;
    std::vector<std::array<int, 4>> rows;
    for (int i = 0; i < 10; ++i)
        rows.push_back({thQuestionnaire, 0, 7000000 + i, 1 + i});
    for (int i = 0; i < kQuestions; ++i) {
        rows.push_back({thQuestion, 0, 1 + i, 900000 + i});
        for (int k = 0; k < 3; ++k)
            rows.push_back({thModalite, 1 + i, 10000 + 10 * i + k, 900000 + 10 * i + k});
    }
    WriteHistoryRows(site, rows);
    ASSERT_EQ(Int(QStringLiteral("SELECT COUNT(*) FROM WRK_IMPORT WHERE reference_loc >= 900000")), 4 * kQuestions);

    TCImportEngine engine;
    for (int i = 0; i < kQuestions; ++i)
        Imported(engine, 1 + i, QStringLiteral("Question %1").arg(i), 2,
                 {10000 + 10 * i, 10000 + 10 * i + 1, 10000 + 10 * i + 2});
    Decide(engine, site);
    for (const auto& q : engine.QuestionsImport)
        ASSERT_EQ(q->Traitement, tqiCreer);
    const quint64 before = gConnexion->StatementCount();
    ASSERT_TRUE(engine.Importer()) << engine.Echec.toStdString();
    // On MariaDB the rows went together (rows one at a time would take thousands of statements).
    if (Together()) {
        EXPECT_LE(gConnexion->StatementCount() - before, 60u);
    }

    EXPECT_EQ(Int(QStringLiteral("SELECT COUNT(*) FROM WRK_IMPORT WHERE reference_loc >= 900000")), 0);
    EXPECT_EQ(Int(QStringLiteral("SELECT COUNT(*) FROM WRK_IMPORT WHERE reference_ext >= 7000000")), 10);
    EXPECT_EQ(Int(QStringLiteral("SELECT COUNT(*) FROM QUE_QUESTION")), kQuestions);
    EXPECT_EQ(Int(QStringLiteral("SELECT COUNT(*) FROM QUE_MODALITE")), 3 * kQuestions);
    // One row for each question and each answer choice of the file, naming what was created.
    EXPECT_EQ(Int(QStringLiteral("SELECT COUNT(*) FROM WRK_IMPORT WHERE code_site = ") + N(site)), 10 + 4 * kQuestions);
    EXPECT_EQ(Int(QStringLiteral("SELECT COUNT(*) FROM WRK_IMPORT w JOIN QUE_QUESTION q ON q.code_question = "
                                 "w.reference_loc WHERE w.type_import = %1 AND w.reference_ext BETWEEN 1 AND %2 AND "
                                 "w.code_site = %3")
                      .arg(thQuestion)
                      .arg(kQuestions)
                      .arg(site)),
              kQuestions);
    EXPECT_EQ(Int(QStringLiteral("SELECT COUNT(*) FROM WRK_IMPORT w JOIN QUE_MODALITE m ON m.code_modalite = "
                                 "w.reference_loc AND m.code_question = w.valeur_num WHERE w.type_import = %1 AND "
                                 "w.code_site = %2")
                      .arg(thModalite)
                      .arg(site)),
              3 * kQuestions);
    EXPECT_EQ(engine.Historique.Count(), 10 + 4 * kQuestions);
    EXPECT_TRUE(prompts->Seen().empty());
}

// The history's own failures, each reported in its own words, the operation answering false:
// loading, storing a row (which stays in the list without a code) and deleting one (which stays).
TEST_P(ImportCases, HistoryFailuresAreReportedInTheirOwnWords)
{
    const int site = AddSite(QStringLiteral("S"));
    gConnexion->Execute(QStringLiteral("INSERT INTO WRK_IMPORT (code_import, code_site, type_import, sous_type, "
                                       "reference_ext, reference_loc, valeur_num) VALUES (1, %1, %2, 0, 5, 50, 0)")
                            .arg(site)
                            .arg(thQuestion));
    TCImportEngine engine;
    TCQuestionImport& q = Imported(engine, 6, QStringLiteral("Nouvelle"), 1);
    q.CodeLocal = 60;
    ASSERT_TRUE(engine.Charger(site, true));
    ASSERT_EQ(engine.Historique.Count(), 1);

    gConnexion->Execute(QStringLiteral("ALTER TABLE WRK_IMPORT DROP valeur_chaine"));
    const auto expectError = [this](const char* text, const char* place) {
        prompts->Expect({PromptKind::ErrorWindow, std::nullopt, std::nullopt, PromptAnswer{},
                         [text, place](const PromptRequest& r) {
                             EXPECT_TRUE(r.text.contains(U(text))) << r.text.toStdString();
                             EXPECT_TRUE(r.text.contains(QString::fromLatin1(place))) << r.text.toStdString();
                         }});
    };
    prompts->AnyBox(IDNO); // "Ré-essayer ?"
    expectError("Erreur lors de la validation de l'élément d'historique d'importation. \r\nMessage : ",
                "TCImportItem.Sauver");
    EXPECT_FALSE(engine.MajHistorique(q, true));
    EXPECT_EQ(prompts->Pending(), 0);
    ASSERT_EQ(engine.Historique.Count(), 2);
    const TCImportItem* kept = engine.ChercherHistoriqueQuestion(q);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->code_import, 0);
    EXPECT_EQ(kept->reference_loc, 60);

    prompts->Error(BuildErrorWindowText(nullptr,
                                        U("Erreur lors du chargement de l'historique de l'import. \r\nIl est conseillé "
                                          "de quitter le programme et de ne pas poursuivre\r\nl'opération en cours.\r\n"
                                          "Message : Champ 'valeur_chaine' non trouvé"),
                                        QStringLiteral("TCImports.Charger")));
    TCImports loaded;
    EXPECT_FALSE(loaded.Charger(site, true));
    EXPECT_EQ(loaded.Count(), 0);
    EXPECT_EQ(prompts->Pending(), 0);

    gConnexion->Execute(QStringLiteral("DROP TABLE WRK_IMPORT"));
    expectError("Erreur lors de la suppression de la référence d'importation. \r\nMessage : ",
                "TCImportEngine.SupprimerReferenceImport");
    TCImportItem* row = engine.Historique.Find(5, thQuestion);
    ASSERT_NE(row, nullptr);
    EXPECT_FALSE(engine.SupprimerReferenceImport(row, true));
    EXPECT_EQ(prompts->Pending(), 0);
    EXPECT_EQ(engine.Historique.Find(5, thQuestion), row);
}

ZUVO_INSTANTIATE_DB_TEST(ImportCases);

// A file of `count` questions with three answer choices each, count / 30 questionnaires of 20
// links whose incidences name questions, questionnaires and answer choices, and three summary
// rules each.
void FillEngine(TCImportEngine& engine, int count)
{
    for (int i = 0; i < count; ++i) {
        auto q = std::make_unique<TCQuestionImport>();
        q->CodeSource = 1000 + i;
        q->libelle = U("Question n°%1 « importée »").arg(i);
        q->LibelleSource = q->libelle;
        q->type_question = i % 4 == 3 ? 1 : 2;
        q->unique_id = QStringLiteral("UID-%1").arg(i);
        q->valeur_min = i % 4 == 3 ? std::optional<double>(i / 7.0) : std::nullopt;
        if (q->type_question == 2)
            for (int k = 0; k < 3; ++k) {
                auto m = std::make_unique<TCModaliteImport>();
                m->CodeSource = 50000 + 10 * i + k;
                m->libelle = QStringLiteral("Choix %1").arg(k);
                m->ordre = k + 1;
                m->valeur = k / 3.0;
                q->Modalites.push_back(std::move(m));
            }
        engine.QuestionsImport.push_back(std::move(q));
    }
    for (int j = 0; j < count / 30; ++j) {
        auto qre = std::make_unique<TCQuestionnaireImport>();
        qre->CodeSource = 500 + j;
        qre->libelle = QStringLiteral("Questionnaire %1").arg(j);
        qre->question_date_reference = 1000 + j;
        for (int l = 0; l < 20; ++l) {
            const int question = (j * 20 + l) % count;
            const int other = (question + 1) % count;
            TCQuestionnaireDetail* d = qre->AjouterDetail();
            d->CodeQuestionSource = 1000 + question;
            d->Ordre = l + 1;
            d->IncidenceValeur = QStringLiteral("SI({Q%1.%2:v} = `%3 ; 1 ; 0)").arg(1000 + other).arg(500 + j).arg(
                50000 + 10 * other + 2);
            if (l % 5 == 0)
                d->IncidenceSortie = QStringLiteral("{Q99999:hors}");
        }
        for (int r = 0; r < 3; ++r) {
            auto rule = std::make_unique<TCResumeImport>();
            rule->CodeSource = 7000 + 3 * j + r;
            rule->type_resume = r == 2 ? 7 : 1; // type 7 is never written
            rule->libelle = QStringLiteral("Règle %1").arg(r);
            rule->incidence = QStringLiteral("{Q%1.%2:x}").arg(1000 + j).arg(500 + j);
            rule->reference = r == 1 ? 500 + (j + 1) % (count / 30) : 0;
            rule->ordre = r;
            qre->Resumes.push_back(std::move(rule));
        }
        engine.QuestionnairesImport.push_back(std::move(qre));
    }
}

// The history of a site before the file of FillEngine (`count` questions) is imported from it:
// rows of other elements, and, with `replaced`, rows of every question and answer choice of the
// file, imported before into local questions deleted since (the launch creates them again and
// replaces those rows). The rows of other elements have reference_loc 1 to 10, the replaced ones
// 900000 and above.
void FillHistory(int site, int count, bool replaced)
{
    gConnexion->StartWork();
    const auto add = [site](int type, int sousType, int ext, int loc) {
        TCImportItem row;
        row.code_site = site;
        row.type_import = type;
        row.sous_type = sousType;
        row.reference_ext = ext;
        row.reference_loc = loc;
        EXPECT_TRUE(row.Sauver(false));
    };
    for (int i = 0; i < 10; ++i)
        add(1 + i % 4, 0, 7000000 + i, 1 + i);
    for (int i = 0; replaced && i < count; ++i) {
        add(thQuestion, 0, 1000 + i, 900000 + i);
        if (i % 4 != 3)
            for (int k = 0; k < 3; ++k)
                add(thModalite, 1000 + i, 50000 + 10 * i + k, 900000 + 10 * i + k);
    }
    gConnexion->CommitWork();
}

// Where the server gives back the keys of many inserted rows (MariaDB), the launch sends its rows
// together, in a few statements whatever their number, the history rows it replaces included;
// and it writes what the rows one at a time write: the same rows with the same keys (the tables
// starting afresh each time), the same history and journal, a second time from the same site too.
TEST_P(ImportEngine, TheRowsGoTogetherAndAreThoseWrittenOneAtATime)
{
    const int site = AddSite(QStringLiteral("SITE_LOT"));
    const bool together = Together();
    EXPECT_EQ(together, !IsFirebird() && ::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name()
                                             == std::string("Servers/ImportEngine"));
    struct TRun {
        QStringList rows, history, journal;
        quint64 statements[2] = {0, 0}; // the first import, then the second
    };
    for (const bool replaced : {false, true}) {
        SCOPED_TRACE(replaced ? "replaced history" : "history of other elements");
        const auto run = [&](bool oneAtATime) {
            gConnexion->RefuseReturningKeysForTests(oneAtATime || !together);
            TRun r;
            FillHistory(site, 150, replaced);
            for (int pass = 0; pass < 2; ++pass) {
                TCImportEngine engine;
                FillEngine(engine, 150);
                Decide(engine, site);
                const quint64 before = gConnexion->StatementCount();
                EXPECT_TRUE(engine.Importer()) << engine.Echec.toStdString();
                r.statements[pass] = gConnexion->StatementCount() - before;
                r.journal << engine.Journal;
                r.history << HistoryByKey(engine);
            }
            // Every replaced row has gone; those of other elements stay.
            EXPECT_EQ(Int(QStringLiteral("SELECT COUNT(*) FROM WRK_IMPORT WHERE reference_loc >= 900000")), 0);
            EXPECT_EQ(Int(QStringLiteral("SELECT COUNT(*) FROM WRK_IMPORT WHERE reference_ext >= 7000000")), 10);
            r.rows = Everything();
            EmptyImportTables();
            return r;
        };
        const TRun grouped = run(false);
        const TRun single = run(true);
        EXPECT_EQ(grouped.rows, single.rows);
        EXPECT_EQ(grouped.history, single.history);
        EXPECT_EQ(grouped.journal, single.journal);
        EXPECT_EQ(grouped.rows.filter(QStringLiteral("@@@@@ ")).size(), 40);
        EXPECT_EQ(grouped.journal.size(), 2 * 45);
        EXPECT_EQ(grouped.history.size(), 2 * (504 + 10));
        EXPECT_GE(single.statements[0], replaced ? 1500u : 1100u);
        if (together) {
            EXPECT_LE(grouped.statements[0], 40u);
            EXPECT_LE(grouped.statements[1], 40u);
        }
    }
    EXPECT_TRUE(prompts->Seen().empty());
}

// A summary rule's incidences are stored whole, whatever their length, as the file gives them
// (their codes rewritten): a rule created by a first import, then updated by a second from the
// same site.
TEST_P(ImportEngine, LongRuleIncidencesAreStoredWhole)
{
    const int site = AddSite(QStringLiteral("SITE_LONG"));
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Some thousands of characters; only the second names elements of the file.
    const auto plain = [](const QString& tag, const char* what) {
        QString text;
        for (int i = 0; i < 100; ++i)
            text += U("%1 %2 n°%3 : SI(poids > 90 ; \"élevé\" & <b>[x]</b> ; 'normal')\r\n")
                        .arg(QString::fromLatin1(what), tag)
                        .arg(i);
        return text;
    };
    const auto coded = [](const QString& tag, int question, int questionnaire) {
        QString text;
        for (int i = 0; i < 150; ++i)
            text += U("SI({Q%1.%2:Poids} > %3 ; \"%4\" ; 0)\r\n").arg(question).arg(questionnaire).arg(i).arg(tag);
        return text;
    };
    // The stored text against the expected one, said by their lengths and where they part.
    const auto same = [](const QString& stored, const QString& expected) -> ::testing::AssertionResult {
        if (stored == expected)
            return ::testing::AssertionSuccess();
        qsizetype at = 0;
        while (at < stored.size() && at < expected.size() && stored[at] == expected[at])
            ++at;
        return ::testing::AssertionFailure() << "stored " << stored.size() << " characters, expected "
                                             << expected.size() << ", differing from character " << at;
    };
    const QString rule = QStringLiteral("SELECT %1 FROM QUE_RESUME WHERE libelle = '%2'");
    int codes[2] = {0, 0};
    for (const QString& tag : {QStringLiteral("premier"), QStringLiteral("second")}) {
        SCOPED_TRACE(tag.toStdString());
        TCXmlTools xml;
        xml.WriteHeader(QStringLiteral("racine"), QStringLiteral("VODOREZAVE"), QString(), QStringLiteral("SYNC"),
                        QStringLiteral("SITE_LONG"), QStringLiteral("53"));
        const TXmlNode q = TCXmlTools::AddChild(xml.AddRootChild(QStringLiteral("QUESTIONS")), QStringLiteral("QUESTION"));
        TCXmlTools::AddInt(q, QStringLiteral("code_question"), 1);
        TCXmlTools::AddText(q, QStringLiteral("libelle"), QStringLiteral("Poids"));
        TCXmlTools::AddInt(q, QStringLiteral("type_question"), 1);
        const TXmlNode qre =
            TCXmlTools::AddChild(xml.AddRootChild(QStringLiteral("QUESTIONNAIRES")), QStringLiteral("QUESTIONNAIRE"));
        TCXmlTools::AddInt(qre, QStringLiteral("code_questionnaire"), 5);
        TCXmlTools::AddText(qre, QStringLiteral("libelle"), QStringLiteral("Suivi"));
        TCXmlTools::AddInt(TCXmlTools::AddChild(qre, QStringLiteral("TC_QUESTION")), QStringLiteral("code_question"), 1);
        const TXmlNode longue = TCXmlTools::AddChild(qre, QStringLiteral("RESUME"));
        TCXmlTools::AddInt(longue, QStringLiteral("code_resume"), 56);
        TCXmlTools::AddInt(longue, QStringLiteral("type_resume"), 2);
        TCXmlTools::AddText(longue, QStringLiteral("libelle"), QStringLiteral("Longue"));
        TCXmlTools::AddInt(longue, QStringLiteral("syntaxe"), 1);
        TCXmlTools::AddText(longue, QStringLiteral("incidence"), plain(tag, "principale"));
        TCXmlTools::AddText(longue, QStringLiteral("incidence_comp"), plain(tag, "complément"));
        TCXmlTools::AddInt(longue, QStringLiteral("ordre"), 1);
        const TXmlNode codee = TCXmlTools::AddChild(qre, QStringLiteral("RESUME"));
        TCXmlTools::AddInt(codee, QStringLiteral("code_resume"), 57);
        TCXmlTools::AddInt(codee, QStringLiteral("type_resume"), 1);
        TCXmlTools::AddText(codee, QStringLiteral("libelle"), QStringLiteral("Codes"));
        TCXmlTools::AddText(codee, QStringLiteral("incidence"), coded(tag, 1, 5));
        TCXmlTools::AddInt(codee, QStringLiteral("ordre"), 2);
        const QString path = dir.filePath(tag + QStringLiteral(".fev"));
        xml.SaveToFile(path);

        TCImportEngine engine;
        ReadExchangeFile(path, engine);
        Decide(engine, site);
        ASSERT_TRUE(engine.Importer()) << engine.Echec.toStdString();
        EXPECT_TRUE(same(Value(rule.arg(QStringLiteral("incidence"), QStringLiteral("Longue"))), plain(tag, "principale")));
        EXPECT_TRUE(
            same(Value(rule.arg(QStringLiteral("incidence_comp"), QStringLiteral("Longue"))), plain(tag, "complément")));
        EXPECT_TRUE(same(Value(rule.arg(QStringLiteral("incidence"), QStringLiteral("Codes"))),
                         coded(tag, Question("Poids"), Questionnaire("Suivi"))));
        // The second import updates the rules the first created.
        const int longueCode = Int(rule.arg(QStringLiteral("code_resume"), QStringLiteral("Longue")));
        const int codeeCode = Int(rule.arg(QStringLiteral("code_resume"), QStringLiteral("Codes")));
        if (codes[0] == 0) {
            codes[0] = longueCode;
            codes[1] = codeeCode;
        } else {
            EXPECT_EQ(longueCode, codes[0]);
            EXPECT_EQ(codeeCode, codes[1]);
        }
        EXPECT_EQ(Int(QStringLiteral("SELECT COUNT(*) FROM QUE_RESUME")), 2);
    }
    EXPECT_TRUE(prompts->Seen().empty());
}

// The connection lost in the middle of the launch, once rows have been written: the launch fails
// and the database and the engine are as they were. Where the rows go together, what they wrote
// cannot be undone to write them again one at a time: the step fails at once with the server's
// reason, in one error window.
TEST_P(ImportEngine, AConnectionLostDuringTheLaunchLeavesEverythingAsItWas)
{
    const int site = AddSite(QStringLiteral("BASE_TEST"));
    const QStringList before = Everything();
    TCImportEngine engine;
    ReadExchangeFile(DataFile("sample.fev"), engine);
    Decide(engine, site);
    const int historyRows = engine.Historique.Count();
    prompts->SetFallback([](const PromptRequest& r) {
        PromptAnswer a;
        a.button = (r.options & MB_APP_YESNO) ? IDNO : IDOK;
        return a;
    });
    bool killed = false;
    TImportProgression progress{{}, [&](int position) {
                                    if (position == 2 && !killed) {
                                        killed = true;
                                        KillGlobalSession(Db());
                                    }
                                },
                                {}};
    EXPECT_FALSE(engine.Importer(&progress));
    EXPECT_TRUE(killed);
    EXPECT_FALSE(engine.Echec.isEmpty());
    if (gConnexion->ReturnsKeysOfManyRows()) {
        ASSERT_EQ(prompts->Seen().size(), 1u) << Describe(prompts->Seen().back());
        EXPECT_EQ(prompts->Seen()[0].kind, PromptKind::ErrorWindow);
        EXPECT_TRUE(prompts->Seen()[0].text.contains(U("Erreur lors de l'importation des questions. \r\nMessage : ")))
            << prompts->Seen()[0].text.toStdString();
    }
    EXPECT_EQ(Everything(), before);
    EXPECT_FALSE(engine.QuestionsFaites);
    EXPECT_EQ(engine.Historique.Count(), historyRows);
    for (const auto& q : engine.QuestionsImport) {
        EXPECT_EQ(q->Traitement, tqiCreer);
        EXPECT_EQ(q->code_question, 0);
    }
}

ZUVO_INSTANTIATE_DB_TEST(ImportEngine);
INSTANTIATE_TEST_SUITE_P(OneRowAtATime, ImportEngine, ::testing::Values(ServerKind::MySQL),
                         [](const ::testing::TestParamInfo<ServerKind>& i) { return ServerKindName(i.param); });

} // namespace

// The program's connection is killed in the middle of the launch, which runs in one transaction:
// nothing can be retried inside it, so no "Ré-essayer ?" (its Yes would only ask again). The launch
// stops at once with the loss as its reason, and the database is as it was.
TEST_P(ImportEngine, ALostConnectionStopsTheLaunchWithoutARetryQuestion)
{
    const int site = AddSite(QStringLiteral("BASE_TEST"));
    const QStringList before = Everything();
    TCImportEngine engine;
    ReadExchangeFile(DataFile("sample.fev"), engine);
    Decide(engine, site);
    bool killed = false;
    TImportProgression progress{{},
                                [&](int position) {
                                    if (position == 2 && !killed) {
                                        KillGlobalSession(Db());
                                        killed = true;
                                    }
                                },
                                {}};
    // A retry question would loop: it gets Yes three times, then No.
    int yes = 3;
    prompts->SetFallback([&](const PromptRequest& r) {
        PromptAnswer a;
        a.button = (r.options & MB_APP_YESNO) ? (yes-- > 0 ? IDYES : IDNO) : IDOK;
        return a;
    });
    EXPECT_FALSE(engine.Importer(&progress));
    EXPECT_TRUE(killed);
    for (const PromptRequest& r : prompts->Seen())
        EXPECT_FALSE(r.text.contains(U("Ré-essayer ?"))) << Describe(r);
    EXPECT_TRUE(engine.Echec.startsWith(U("La connexion à la base de données a été perdue (serveur arrêté ou connexion "
                                          "coupée) : le travail en cours a été perdu avec elle.\r\n")))
        << engine.Echec.toStdString();
    EXPECT_FALSE(engine.QuestionsFaites);
    EXPECT_TRUE(engine.TablesNonAnnulees.isEmpty());
    // The next reading opens the connection again: nothing of the launch was kept.
    EXPECT_EQ(Everything(), before);
    for (const auto& q : engine.QuestionsImport)
        EXPECT_EQ(q->code_question, 0);
}
