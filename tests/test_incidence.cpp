// Incidence codes: the reading of brace codes (separator, suffix, parameter, letter, number,
// line and position), and the reference check of a selection of questionnaires on both servers.
#include "CConnexion.h"
#include "CIncidence.h"
#include "QuestionFixture.h"

#include <gtest/gtest.h>

namespace {

// A code as "code|parameter|label|kind|separator|letter|number|line|position".
QString Shown(const TCIMotCle& c)
{
    return QStringList{c.Code,
                       c.Parametre,
                       c.Libelle,
                       QString::number(c.TypeMotCle),
                       c.CarSeparateur,
                       c.Lettre(),
                       QString::number(c.Numero()),
                       QString::number(c.Ligne),
                       QString::number(c.Position)}
        .join(QLatin1Char('|'));
}

// One row of the scanning table: the text to scan and what the reader must report for it.
struct ScanCase {
    const char* name;
    const char* text;
    int count;             // what ExtraireMotsCles returns
    const char* codes;     // the codes appended, separated by ";"
    int unclosedPosition;  // PositionNonFermee
};

// Empty fixture whose only job is to let gtest feed each ScanCase to the Scan test.
class CodeReader : public ::testing::TestWithParam<ScanCase> {};

// Scans one text and checks the return value, every code appended, the unclosed position and the
// label. The codes vector starts empty, so afterwards it holds only what this one scan appended.
TEST_P(CodeReader, Scan)
{
    const ScanCase& c = GetParam();
    TCIncidence incidence;
    // The label is set before the scan so the last check can tell whether the scan replaced it. It
    // must become the unclosed-brace message exactly when PositionNonFermee is non-zero, and
    // otherwise stay as set.
    incidence.Libelle = QStringLiteral("élément");
    incidence.SetTexte(U(c.text));
    std::vector<TCIMotCle> codes;
    // The return value and the appended codes are checked apart because they can differ. With an
    // unclosed brace the scan returns 0 yet keeps the codes found before it, as in "{Q1.2:a}
    // {Q5.6".
    EXPECT_EQ(incidence.ExtraireMotsCles(codes), c.count);
    QStringList shown;
    for (const TCIMotCle& code : codes)
        shown << Shown(code);
    // Joining with ";" makes an empty vector compare equal to the empty string of the cases
    // without a code.
    EXPECT_EQ(shown.join(QLatin1Char(';')), U(c.codes));
    // The unclosed position follows the same rule as a code's position, one past the brace: in
    // "ab{" the brace is character 3, so 4 is expected, and 0 means every brace was closed.
    EXPECT_EQ(incidence.PositionNonFermee, c.unclosedPosition);
    EXPECT_EQ(incidence.Libelle, c.unclosedPosition ? QStringLiteral("un code n'a pas d'accolade fermante")
                                                    : QStringLiteral("élément"));
}

INSTANTIATE_TEST_SUITE_P(
    Codes, CodeReader,
    ::testing::Values(
        ScanCase{"question_of_a_questionnaire", "{Q12.3:Poids}", 1, "Q12.3|-999999,99|Poids|1|:|Q|12|1|2", 0},
        ScanCase{"no_questionnaire_number_0", "{Q12:Poids}", 1, "Q12|-999999,99|Poids|1|:|Q|0|1|2", 0},
        ScanCase{"lower_case_letter", "{q12.3:Poids}", 1, "q12.3|-999999,99|Poids|1|:|q|12|1|2", 0},
        ScanCase{"one_letter_first_word", "{Q.3:x}", 1, "Q.3|-999999,99|x|1|:|Q|0|1|2", 0},
        ScanCase{"number_not_an_integer", "{Q1,5.2:x}", 1, "Q1,5.2|-999999,99|x|1|:|Q|0|1|2", 0},
        ScanCase{"crlf_before", "x\r\n{Q1.2:a}", 1, "Q1.2|-999999,99|a|1|:|Q|1|2|5", 0},
        ScanCase{"lone_cr_and_lf", "a\rb\n{X:y}\r\n\r\n{Z:w}", 2,
                 "X|-999999,99|y|1|:|X|0|3|6;Z|-999999,99|w|1|:|Z|0|5|15", 0},
        ScanCase{"pound_first", "{Q1.2£a:b}", 1, "Q1.2|-999999,99|a:b|1|£|Q|1|1|2", 0},
        ScanCase{"colon_first", "{Q1.2:a£b}", 1, "Q1.2|-999999,99|a£b|1|:|Q|1|1|2", 0},
        ScanCase{"no_separator", "{Q1.2 b}", 1, "|-999999,99||0|:||0|1|2", 0},
        ScanCase{"suffix_at", "{C12@:choix}", 1, "C12|-999999,99|choix|2|:|C|0|1|2", 0},
        ScanCase{"parameter_and_dollar", "{C12(3)$:x}", 1, "C12|3|x|0|:|C|0|1|2", 0},
        ScanCase{"parameter_unclosed", "{C12(3:x}", 1, "C12|-999999,99|x|1|:|C|0|1|2", 0},
        ScanCase{"suffix_after_parameter", "{C(2)@:x}", 1, "C|2|x|2|:|C|0|1|2", 0},
        ScanCase{"at_before_parameter_stays", "{C@(2):x}", 1, "C@|2|x|1|:|C|0|1|2", 0},
        ScanCase{"blanks_trimmed_label_kept", "{  Q7.2 : label }", 1, "Q7.2|-999999,99| label|1|:|Q|7|1|2", 0},
        ScanCase{"empty_content", "{}", 1, "|-999999,99||0|:||0|1|2", 0},
        ScanCase{"closing_alone", "a}b", 0, "", 0},
        ScanCase{"braces_do_not_nest", "{a{b}c}", 1, "|-999999,99||0|:||0|1|2", 0},
        ScanCase{"unclosed_after_a_code", "{Q1.2:a} {Q5.6", 0, "Q1.2|-999999,99|a|1|:|Q|1|1|2", 11},
        ScanCase{"unclosed_last_character", "ab{", 0, "", 4},
        ScanCase{"no_code", "1 + 2", 0, "", 0}),
    [](const ::testing::TestParamInfo<ScanCase>& i) { return std::string(i.param.name); });

// A finding as "owner|table|column|label|element|line|position|message".
QString Shown(const TCQuestionnaireError& e)
{
    // Joins a finding's owner code, table, column, label, element code, line, position and message
    // with "|". Texte and TypeErreur are left out and are checked through the kept copy instead.
    return QStringList{QString::number(e.CodeProprietaire), e.Table, e.Colonne, e.Libelle,
                       QString::number(e.CodeElement), QString::number(e.Ligne), QString::number(e.Position),
                       e.Message}
        .join(QLatin1Char('|'));
}

// Database fixture of the reference check; ZUVO_INSTANTIATE_DB_TEST at the end runs each of its
// tests once per database parameter it supplies.
class ReferenceCheck : public QuestionDbTest {
protected:
    // The check of "Simuler" on copies of the listed questionnaires of those codes, in that order.
    QStringList Check(std::initializer_list<int> codes, TCQuestionnaireErrors* kept = nullptr)
    {
        // Each call builds its own list, so nothing read by an earlier call is reused, and rows a
        // test inserted beforehand are seen.
        TCQuestionnaires listed;
        listed.Charger(true);
        TCQuestionnaires selection;
        for (int code : codes) {
            // A code the list does not hold fails the test but is skipped, so the check still runs
            // on the other codes.
            TCQuestionnaire* q = listed.QuestionnaireByCode(code);
            EXPECT_NE(q, nullptr) << code;
            if (!q)
                continue;
            // Each questionnaire found is copied into one owned by the selection, which ends up
            // holding the requested codes in the order given.
            auto copy = std::make_unique<TCQuestionnaire>();
            copy->Assign(*q);
            selection.Questionnaires.push_back(std::move(copy));
        }
        TCQuestionnaireErrors errors;
        // VerifierReferences appends its findings to errors; the empty selection in the first test
        // leaves it empty.
        VerifierReferences(selection, errors);
        QStringList out;
        for (const auto& e : errors)
            out << Shown(e);
        // The full findings are copied out only when the caller asks, for the fields the string
        // form leaves out.
        if (kept)
            *kept = errors;
        return out;
    }
};

// Questionnaire 10 alone yields two findings: its summary names question Q103.20 and also points
// straight at 20, and neither is in the selection.
TEST_P(ReferenceCheck, ASelectionThatMissesAReferencedQuestionnaire)
{
    FillSample();
    TCQuestionnaireErrors errors;
    EXPECT_EQ(Check({10}, &errors),
              QStringList({U("10|que_resume|incidence|Résumé d'entrée|2000|1|2|L'incidence fait référence à une question "
                             "non exportée"),
                           U("10|que_resume|reference|Résumé d'entrée|2000|0|0|L'incidence fait directement référence à "
                             "un formulaire non exporté ")}));
    ASSERT_EQ(errors.size(), 2u);
    // For a question code, the finding keeps the whole incidence text; for the direct reference it
    // keeps only the referenced code, "20".
    EXPECT_EQ(errors[0].Texte, QStringLiteral("{Q103.20:Date}"));
    EXPECT_EQ(errors[1].Texte, QStringLiteral("20"));
    EXPECT_EQ(errors[0].TypeErreur, 1);

    // With the questionnaire that it names, only the question that no questionnaire carries.
    EXPECT_EQ(Check({20, 10}),
              QStringList({U("20|que_tc_questionnaires_question|incidence_sortie|Tabac & alcool <quantité>|101|1|2|Le "
                             "calcul en sortie fait référence à une question non exportée")}));
    EXPECT_EQ(Check({}), QStringList());
    // prompts->Seen() stays empty: none of these checks opens a message.
    EXPECT_TRUE(prompts->Seen().empty());
}

// One link of questionnaire 50 fills all three incidence columns and one summary fills both of its
// own, so the expected list shows the order in which the columns are reported.
TEST_P(ReferenceCheck, EveryIncidenceColumnInOrderAndAnUnclosedBrace)
{
    FillSample();
    // incidence_active holds a second code, after a CR LF, that has no closing brace.
    Insert("QUE_TC_QUESTIONNAIRE_QUESTION",
           {{"code_questionnaire_question", 1010}, {"code_questionnaire", 50}, {"code_question", 102},
            {"ordre", 1}, {"incidence_valeur", QStringLiteral("{Q100.10:a}")},
            {"incidence_active", QStringLiteral("{Q101.20:b}\r\n{Q5.6:c")},
            {"incidence_sortie", QStringLiteral("{q100.10:d} {Q100:e} {Q100.50:f}")}});
    Insert("QUE_RESUME", {{"code_resume", 2100}, {"code_questionnaire", 50}, {"libelle", QStringLiteral("R")},
                          {"reference", 50}, {"incidence", QStringLiteral("{Q104.20:x}")},
                          {"incidence_comp", QStringLiteral("x {Q100.10:y}")}, {"ordre", 0}});
    const QString link = U("50|que_tc_questionnaires_question|");
    EXPECT_EQ(Check({50}),
              QStringList({link + U("incidence_valeur|Taille \"debout\"|102|1|2|Le calcul d'une valeur par défaut fait "
                                    "référence à une question non exportée"),
                           link + U("incidence_active|Taille \"debout\"|102|1|2|L'activation fait référence à une "
                                    "question non exportée"),
                           link + U("incidence_active|Taille \"debout\"|102|2|15|un code n'a pas d'accolade fermante"),
                           link + U("incidence_sortie|Taille \"debout\"|102|1|23|Le calcul en sortie fait référence à "
                                    "une question non exportée"),
                           U("50|que_resume|incidence|R|2100|1|2|L'incidence fait référence à une question non exportée"),
                           U("50|que_resume|incidence_comp|R|2100|1|4|L'incidence complénetaire fait référence à une "
                             "question non exportée")}));
    EXPECT_TRUE(prompts->Seen().empty());
}

TEST_P(ReferenceCheck, AQuestionnaireThatCannotBeReadWholeIsNotReportedAsClean)
{
    FillSample();
    // The links of 50 cannot be read (their query joins the questions); its rules still are.
    gConnexion->Execute(QStringLiteral("DROP TABLE QUE_QUESTION"));
    prompts->AnyBox(IDOK); // the connection's own message
    TCQuestionnaireErrors errors;
    // The unreadable links give one finding for the whole questionnaire: element 50, line and
    // position 0, label "Vide". This replaces a clean result, and its Texte starts with the
    // loading message.
    EXPECT_EQ(Check({50}, &errors),
              QStringList({U("50|que_tc_questionnaires_question||Vide|50|0|0|Les questions de ce questionnaire n'ont "
                             "pas toutes pu être lues : vérification incomplète")}));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(errors[0].Texte.startsWith(U("Les questions du questionnaire Vide n'ont pas pu être chargées.\r\n")))
        << errors[0].Texte.toStdString();
    // Pending() at 0 shows that the scripted box was shown and answered.
    EXPECT_EQ(prompts->Pending(), 0);

    // Rules that cannot be read: the model's own message, and the check says it is incomplete.
    gConnexion->Execute(QStringLiteral("DROP TABLE QUE_RESUME"));
    prompts->AnyBox(IDOK);
    prompts->AnyBox(IDOK);
    prompts->AnyError();
    EXPECT_EQ(Check({50}),
              QStringList({U("50|que_tc_questionnaires_question||Vide|50|0|0|Les questions de ce questionnaire n'ont "
                             "pas toutes pu être lues : vérification incomplète"),
                           U("50|que_resume||Vide|50|0|0|Les résumés de ce questionnaire n'ont pas tous pu être lus : "
                             "vérification incomplète")}));
    EXPECT_EQ(prompts->Pending(), 0);
}

// Calls VerifierQuestions on a single text with owner 20, column "c", table "t" and message "m",
// which all reappear in the finding.
TEST_P(ReferenceCheck, OneTextAskedCodeByCodeOrFromTheLinkedQuestions)
{
    FillSample();
    TCIncidence incidence;
    incidence.Libelle = QStringLiteral("lien");
    incidence.CodeElement = 7;
    incidence.SetTexte(QStringLiteral("{Q101.20:x} + {Q100.10:y}"));
    // The loop runs once with no set, where each code is looked up on its own, and once with the
    // codes of the linked questions; both runs must give the same single finding.
    const QSet<int> linked{101, 103, 104};
    for (const QSet<int>* set : {static_cast<const QSet<int>*>(nullptr), &linked}) {
        TCQuestionnaireErrors errors;
        // Q101.20 belongs to owner 20 and is found, Q100.10 is not, so there is one finding at
        // position 16: "{Q101.20:x}" is 11 characters, " + " three more, and the brace is 15.
        EXPECT_EQ(incidence.VerifierQuestions(errors, 20, QStringLiteral("c"), QStringLiteral("t"),
                                              QStringLiteral("m"), QStringLiteral("(0,20)"), set),
                  1);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(Shown(errors[0]), QStringLiteral("20|t|c|lien|7|1|16|m"));
        EXPECT_EQ(errors[0].Texte, QStringLiteral("{Q101.20:x} + {Q100.10:y}"));
    }
    TCQuestionnaireErrors none;
    // An empty text returns 0 and adds nothing, even with an empty column, table and message.
    incidence.SetTexte(QString());
    EXPECT_EQ(incidence.VerifierQuestions(none, 20, QString(), QString(), QString(), QStringLiteral("(0,20)")), 0);
    EXPECT_TRUE(prompts->Seen().empty());
}

// When the links can no longer be read once the questionnaires are loaded, the check asks code by
// code and reports the failure once: one error window for the whole check, not one per code (a
// questionnaire may hold hundreds). The codes it could not verify are listed as it lists a code
// whose lookup failed.
TEST_P(ReferenceCheck, LinksThatCannotBeReadAreReportedOnceForTheWholeCheck)
{
    FillSample();
    TCQuestionnaires listed;
    listed.Charger(true);
    TCQuestionnaires selection;
    // Both questionnaires are copied here rather than through Check, because the progress callback
    // has to be passed to VerifierReferences.
    for (int code : {10, 20}) {
        auto copy = std::make_unique<TCQuestionnaire>();
        copy->Assign(*listed.QuestionnaireByCode(code));
        selection.Questionnaires.push_back(std::move(copy));
    }
    // Once both questionnaires are loaded, the link table goes.
    bool dropped = false;
    // The callback drops the link table once, at the report that both questionnaires are loaded.
    // dropped prevents a second drop if that report comes again, and is checked afterwards to
    // prove the drop happened.
    const auto progress = [&](int done, int total) {
        if (!dropped && done == total && total == 2) {
            dropped = true;
            gConnexion->Execute(QStringLiteral("DROP TABLE QUE_TC_QUESTIONNAIRE_QUESTION"));
        }
    };
    // Every prompt that nothing scripted gets an empty answer, so the test counts what was shown
    // instead of failing on it.
    prompts->SetFallback([](const PromptRequest&) { return PromptAnswer(); });
    TCQuestionnaireErrors errors;
    VerifierReferences(selection, errors, progress);
    ASSERT_TRUE(dropped);
    int windows = 0;
    // Only error windows are counted; there must be exactly one, and it must carry the lookup
    // message.
    for (const PromptRequest& r : prompts->Seen())
        if (r.kind == PromptKind::ErrorWindow) {
            ++windows;
            EXPECT_TRUE(r.text.contains(U("Erreur lors de la recherche de présence de la question.\r\nDétails : ")))
                << r.text.toStdString();
        }
    EXPECT_EQ(windows, 1);
    // The connection's own message for the grouped read, then for the first code asked alone.
    EXPECT_EQ(prompts->Seen().size(), 3u);
    // Every question code of the incidences is listed: none could be verified.
    QStringList shown;
    for (const auto& e : errors)
        shown << Shown(e);
    const QString link = QStringLiteral("|que_tc_questionnaires_question|");
    // Every question code is reported as not exported: seven findings, the links of 10 and of 20
    // first, then the summaries of 10.
    EXPECT_EQ(shown,
              QStringList({U("10") + link + U("incidence_valeur|Poids à l'entrée|100|1|2|Le calcul d'une valeur par "
                                              "défaut fait référence à une question non exportée"),
                           U("10") + link + U("incidence_active|Tabac & alcool <quantité>|101|1|5|L'activation fait "
                                              "référence à une question non exportée"),
                           U("20") + link + U("incidence_sortie|Tabac & alcool <quantité>|101|1|2|Le calcul en sortie "
                                              "fait référence à une question non exportée"),
                           U("20") + link + U("incidence_valeur|Date des dernières règles|103|1|2|Le calcul d'une "
                                              "valeur par défaut fait référence à une question non exportée"),
                           U("20") + link + U("incidence_active|Fumeur ?|104|1|2|L'activation fait référence à une "
                                              "question non exportée"),
                           U("10|que_resume|incidence_comp|Diagnostic|2001|1|2|L'incidence complénetaire fait référence "
                             "à une question non exportée"),
                           U("10|que_resume|incidence|Résumé d'entrée|2000|1|2|L'incidence fait référence à une "
                             "question non exportée")}))
        << shown.join(QLatin1Char('\n')).toStdString();
}

ZUVO_INSTANTIATE_DB_TEST(ReferenceCheck);

} // namespace
