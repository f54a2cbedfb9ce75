/*
 * Question-test fixture: before each test the end request and the question cache are reset and the
 * six questionnaire tables created on the global connection, then scripted prompts installed;
 * TearDown undoes those steps in reverse order. FillSample fills the tables with a small library
 * whose labels and values carry quotes, accents, markup characters, line breaks and unusual
 * numbers.
 */
#include "QuestionFixture.h"

#include "AppControl.h"
#include "CQuestion.h"

namespace {

// The tables created in SetUp, one by one in this order.
const char* const kTables[] = {"QUE_CLASSE_QUESTION", "QUE_QUESTION", "QUE_MODALITE", "QUE_QUESTIONNAIRE",
                               "QUE_RESUME", "QUE_TC_QUESTIONNAIRE_QUESTION"};

} // namespace

void QuestionDbTest::SetUp()
{
    GlobalCnxTest::SetUp();
    if (HasFatalFailure())
        return;
    // Reset both before and after each test, so that no end of the program asked by one test
    // carries into the next.
    ResetEndRequest();
    // Emptied at both ends of a test, so that no question kept from another test's database is
    // served.
    gQuestionCache->Clear();
    for (const char* table : kTables) {
        CreateGlobalTable(table);
        if (HasFatalFailure())
            return;
    }
    // Made only once every table exists; when the setup stops early it stays null, which
    // TearDown's reset accepts.
    prompts = std::make_unique<ScriptedPrompts>();
}

void QuestionDbTest::TearDown()
{
    prompts.reset();
    gQuestionCache->Clear();
    ResetEndRequest();
    GlobalCnxTest::TearDown();
}

void QuestionDbTest::FillSample()
{
    // A default QVariant, used wherever a column is meant to be left empty.
    const QVariant null;
    // Questions: every column set, so that both servers hold the same row.
    const auto question = [&](int code, const QString& libelle, int type, const QVariant& min, const QVariant& max,
                              const TColumnValues& more) {
        TColumnValues v{{"code_question", code},   {"code_classe_question", 1}, {"libelle", libelle},
                        {"type_question", type},   {"valeur_min", min},         {"valeur_max", max},
                        {"non_reponse", 0},        {"derniere_reponse", 0},     {"hauteur", 0},
                        {"type_option1", 0},       {"type_option2", 0},         {"type_option3", 0},
                        {"multiple", 0},           {"lecture_seule", 0},        {"syntaxe", 0},
                        {"expression", null},      {"chiffre_apres_virgule", 0}, {"unique_id", null},
                        {"style_reponse", null},   {"memoriser_derniere", 0},   {"question_user_group", 0},
                        {"option_diver", 0}};
        // Each pair of `more` replaces the default of the column of that name, for instance
        // hauteur 0 becoming 2 for question 100; a name absent from the defaults is ignored.
        for (const auto& [column, value] : more)
            for (auto& [c, old] : v)
                if (QByteArray(c) == column)
                    old = value;
        Insert("QUE_QUESTION", v);
    };
    question(100, U("Poids à l'entrée"), 1, 5.0, null,
             {{"non_reponse", -1}, {"chiffre_apres_virgule", 1}, {"unique_id", U("UID-POIDS")},
              {"memoriser_derniere", 1}, {"hauteur", 2}});
    // Question 101 is the one with choices and the one shared by questionnaires 10 and 20.
    question(101, U("Tabac & alcool <quantité>"), 2, null, null,
             {{"multiple", -1}, {"lecture_seule", 2}, {"chiffre_apres_virgule", null}, {"question_user_group", 3},
              {"derniere_reponse", -1}, {"type_option2", 4}});
    // A maximum of 1e20 and a minimum of 0.5, next to a label with double quotes.
    question(102, U("Taille \"debout\""), 6, 0.5, 1e20, {{"question_user_group", -2}});
    question(103, U("Date des dernières règles"), 7, null, null, {{"type_option1", 1}, {"lecture_seule", -1}});
    question(104, U("Fumeur ?"), 4, null, null, {});

    const auto choice = [&](int code, int questionCode, const QString& libelle, int hidden, int ordre,
                            const QVariant& valeur, const QVariant& libelleLong) {
        Insert("QUE_MODALITE", {{"code_modalite", code}, {"code_question", questionCode}, {"libelle", libelle},
                                {"est_masquee", hidden}, {"ordre", ordre}, {"valeur", valeur},
                                {"libelle_long", libelleLong}, {"code_style", 0}});
    };
    // Choice order differs from code order: 502 comes first, then 500, then the hidden 501.
    choice(500, 101, U("Jamais"), 0, 2, 0.0, null);
    choice(501, 101, U("Parfois \"souvent\""), -1, 3, 2.5, U("caché"));
    // 1/3 has no exact decimal form.
    choice(502, 101, U("Tous les jours"), 0, 1, 1.0 / 3.0, U("Plus de 10 [cigarettes]"));
    choice(510, 104, U("Oui"), 0, 1, 1.0, null);

    const auto questionnaire = [&](int code, const QString& libelle, int super, const QVariant& sous, int hidden,
                                   const TColumnValues& more) {
        // unique_id follows the code, for instance UQ10 for questionnaire 10.
        TColumnValues v{{"code_questionnaire", code}, {"libelle", libelle}, {"est_super", super},
                        {"sous_questionnaire", sous}, {"hidden", hidden}, {"unique_id", U("UQ") + QString::number(code)},
                        {"mode_sauvegarde", 0}, {"fusion", null}, {"lancer_formulaire", 0},
                        {"fenetre_destination", 0}, {"question_date_reference", 0}, {"duree_validite", 0},
                        {"type_duree_validite", 0}, {"int_libre", 0}, {"libelle_consult", null}};
        for (const auto& [column, value] : more)
            for (auto& [c, old] : v)
                if (QByteArray(c) == column)
                    old = value;
        Insert("QUE_QUESTIONNAIRE", v);
    };
    questionnaire(10, U("Suivi de grossesse"), 0, null, 0, {{"lancer_formulaire", 3}, {"int_libre", -7}});
    questionnaire(20, U("Bilan d'entrée \"complet\""), 0, null, 0,
                  {{"mode_sauvegarde", 1}, {"fusion", U("Fusion & co\r\n[modèle]")}, {"fenetre_destination", 2},
                   {"question_date_reference", 103}, {"duree_validite", 6}, {"type_duree_validite", 2},
                   {"libelle_consult", U("Consultation d'entrée")}});
    questionnaire(30, U("Caché"), 0, null, -1, {});
    // Its sous_questionnaire names the codes 10 and 20, separated by a semicolon.
    questionnaire(40, U("Super"), -1, U("10;20"), 0, {});
    questionnaire(50, U("Vide"), 0, null, 0, {});

    const auto link = [&](int code, int questionnaireCode, int questionCode, int ordre, const QVariant& valeur,
                          const QVariant& active, const QVariant& sortie) {
        Insert("QUE_TC_QUESTIONNAIRE_QUESTION",
               {{"code_questionnaire_question", code}, {"code_questionnaire", questionnaireCode},
                {"code_question", questionCode}, {"ordre", ordre}, {"saut", null}, {"est_invisible", 0},
                {"syntaxe_valeur", 2}, {"incidence_valeur", valeur}, {"syntaxe_active", 1},
                {"incidence_active", active}, {"syntaxe_sortie", 3}, {"incidence_sortie", sortie},
                {"incidence_brouillon", null}});
    };
    // Questionnaire 10 holds questions 100, 101, 102 at orders 10, 20, 30; questionnaire 20 holds
    // 101, 103, 104 at orders 5, 7, 9.
    link(1000, 10, 100, 10, U("{Q101.10:Tabac}"), U(""), null);
    // An expression with leading spaces, an inner CR LF and a trailing space and CR LF.
    link(1001, 10, 101, 20, U("a[b]`c"), U("  SI({Q100.10:Poids} > 5)\r\nALORS `502 \r\n"), null);
    link(1002, 10, 102, 30, null, null, U("{C102£taille:cm}"));
    // Refers to Q999, which is no question of the sample.
    link(1003, 20, 101, 5, null, null, U("{Q999.20:absente} & <autre>"));
    link(1004, 20, 103, 7, U("{Q103.20:Date}"), null, null);
    link(1005, 20, 104, 9, null, U("{Q104.20:Fumeur}"), null);

    const auto rule = [&](int code, int questionnaireCode, int type, int sousType, const QString& libelle,
                          int reference, const QVariant& incidence, const QVariant& incidenceComp, int ordre) {
        Insert("QUE_RESUME", {{"code_resume", code}, {"code_questionnaire", questionnaireCode},
                              {"type_resume", type}, {"sous_type", sousType}, {"libelle", libelle},
                              {"reference", reference}, {"syntaxe", 2}, {"incidence", incidence},
                              {"syntaxe_comp", 1}, {"incidence_comp", incidenceComp}, {"ordre", ordre}});
    };
    // The two rules of questionnaire 10 are inserted with ordre 1 then 0.
    rule(2000, 10, 10, 0, U("Résumé d'entrée"), 20, U("{Q103.20:Date}"), null, 1);
    rule(2001, 10, 1, 3, U("Diagnostic"), 0, null, U("{Q100.10:Poids}"), 0);
}
