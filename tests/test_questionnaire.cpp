// The questionnaire model on both servers: the Null rules of each field, the loading of a
// questionnaire with its links, answer choices and summary rules, the question cache, the
// super-questionnaires, the copies, the saving of a question with its answer choices, and the
// lists of questionnaires, questions and question classes.
#include "CConnexion.h"
#include "CLectureQuestionnaires.h"
#include "CQuestion.h"
#include "Errors.h"
#include "Prompt.h"
#include "QuestionFixture.h"

#include <gtest/gtest.h>

namespace {

// The question of that code read through LoadFromDataSet from the columns given.
std::unique_ptr<TCQuestion> LoadQuestion(int code, const QString& columns = QStringLiteral("*"))
{
    // Reads the row of that code with the chosen columns. If the record set cannot be opened, the
    // question comes back as constructed, so a test of a missing code checks defaults rather than
    // failing here.
    auto q = std::make_unique<TCQuestion>();
    std::unique_ptr<TRecordSet> rs;
    if (gConnexion->OpenRecordSet(QStringLiteral("SELECT ") + columns + QStringLiteral(" FROM QUE_QUESTION WHERE code_question = ")
                                      + QString::number(code),
                                  rs))
        q->LoadFromDataSet(*rs);
    return q;
}

// The codes of the questionnaire's questions in their loaded order, duplicates kept, as strings so
// that a whole list compares in one assertion.
QStringList Codes(const TCQuestionnaire& q)
{
    QStringList out;
    for (const auto& question : q.Questions)
        out << QString::number(question->code_question);
    return out;
}

// The codes of the question's answer choices in the order of its Modalites vector, the order that
// a load or a save leaves them in.
QStringList ChoiceCodes(const TCQuestion& q)
{
    QStringList out;
    for (const auto& m : q.Modalites)
        out << QString::number(m->code_modalite);
    return out;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Without a database

struct DescriptionCase {
    const char* name;
    int type;
    bool multiple;
    // Only used for type 3: the test turns a nonzero option1 into DateHeure and a nonzero option2
    // into DateDuJour.
    int option1;
    int option2;
    // An absent bound prints as nothing after "Min : " or "Max : ".
    std::optional<double> min;
    std::optional<double> max;
    const char* expected; // lines after "nom : x", "|" for CR LF
};

class Description : public ::testing::TestWithParam<DescriptionCase> {};

TEST_P(Description, LinesByType)
{
    // Every case shares the label, the last-answer flag and the read-only flag, so only the
    // type-dependent lines differ between cases.
    const DescriptionCase& c = GetParam();
    TCQuestion q;
    q.libelle = QStringLiteral("x");
    q.type_question = c.type;
    q.multiple = c.multiple;
    // The two date flags are set for type 3 only, as a load sets them (see the type-7 question in
    // the Null test).
    q.DateHeure = c.type == 3 && c.option1 != 0;
    q.DateDuJour = c.type == 3 && c.option2 != 0;
    q.valeur_min = c.min;
    q.valeur_max = c.max;
    q.derniere_reponse = true;
    q.lecture_seule = true;
    QString expected = U("nom : x|") + U(c.expected);
    // The expected text is written with "|" for each line break and turned into CR LF here.
    expected.replace(QLatin1Char('|'), QStringLiteral("\r\n"));
    EXPECT_EQ(q.Description(), expected);
}

// Worked values: 5.0 prints "5", 0.25 prints with a decimal comma as "0,25", and 1e20 as "1E20".
// Types 1 and 6 both print as numeric, 3 and 7 as dates, and type 3 with both options adds the
// date-and-time mark and the today-by-default line. Type 8 has no name: the type line stays open,
// and the next field follows on it with no blank line. The last argument names each test after its
// case.
INSTANTIATE_TEST_SUITE_P(
    Types, Description,
    ::testing::Values(
        DescriptionCase{"numeric", 1, false, 0, 0, 5.0, std::nullopt,
                        "type : numérique||Min : 5|Max : |dernière/defaut : oui|autorise non réponse : non|"
                        "lecture_seule : oui|"},
        DescriptionCase{"numeric6", 6, false, 0, 0, 0.25, 1e20,
                        "type : numérique||Min : 0,25|Max : 1E20|dernière/defaut : oui|autorise non réponse : non|"
                        "lecture_seule : oui|"},
        DescriptionCase{"choices_multiple", 2, true, 0, 0, {}, {},
                        "type : modalité (rép multiple)||dernière/defaut : oui|autorise non réponse : non|"
                        "lecture_seule : oui|"},
        DescriptionCase{"date_time_today", 3, false, 1, 1, {}, {},
                        "type : date (date/heure)||date du jour/défaut|dernière/defaut : oui|"
                        "autorise non réponse : non|lecture_seule : oui|"},
        DescriptionCase{"date7", 7, false, 1, 1, {}, {},
                        "type : date (simple)||dernière/defaut : oui|autorise non réponse : non|lecture_seule : oui|"},
        DescriptionCase{"yesno", 4, false, 0, 0, {}, {},
                        "type : oui/non||dernière/defaut : oui|autorise non réponse : non|lecture_seule : oui|"},
        DescriptionCase{"text", 5, false, 0, 0, {}, {},
                        "type : texte||dernière/defaut : oui|autorise non réponse : non|lecture_seule : oui|"},
        DescriptionCase{"professional", 9, false, 0, 0, {}, {},
                        "type : Professionnel de santé (simple)||dernière/defaut : oui|"
                        "autorise non réponse : non|lecture_seule : oui|"},
        DescriptionCase{"unknown_type_runs_on", 8, false, 0, 0, {}, {},
                        "type : dernière/defaut : oui|autorise non réponse : non|lecture_seule : oui|"}),
    [](const ::testing::TestParamInfo<DescriptionCase>& i) { return std::string(i.param.name); });

// Add stores its own copy. A second question whose code is already held is ignored, so code 7
// keeps "premier", and the order is that of the first additions: 7, then 3. Find returns the held
// copy or null, and Clear leaves both the list and the lookups empty.
TEST(QuestionCache, KeepsTheFirstCopyOfACodeAndFindsByCode)
{
    TCQuestionCache cache;
    TCQuestion first;
    first.code_question = 7;
    first.type_question = 1;
    first.libelle = QStringLiteral("premier");
    TCQuestion second;
    second.code_question = 7;
    second.type_question = 1;
    second.libelle = QStringLiteral("second");
    TCQuestion other;
    other.code_question = 3;
    other.type_question = 5;
    cache.Add(first);
    cache.Add(second);
    cache.Add(other);
    ASSERT_EQ(cache.Questions().size(), 2u);
    EXPECT_EQ(cache.Questions()[0]->libelle, QStringLiteral("premier"));
    EXPECT_EQ(cache.Questions()[1]->code_question, 3);
    ASSERT_NE(cache.Find(7), nullptr);
    EXPECT_EQ(cache.Find(7)->libelle, QStringLiteral("premier"));
    EXPECT_NE(cache.Find(7), &first); // a copy
    EXPECT_EQ(cache.Find(99), nullptr);
    cache.Clear();
    EXPECT_TRUE(cache.Questions().empty());
    EXPECT_EQ(cache.Find(7), nullptr);
}

// VerifierFormulaire receives the codes of the exported questionnaires and reports a rule whose
// reference is not among them: 12 against {12, 40} gives 0, 12 against {40} gives 1 and appends
// one error, and reference 0 is not reported, even against an empty set. Errors accumulate across
// calls, which is why one entry remains after three.
TEST(ResumeCheck, ReferenceToAQuestionnaireOutsideTheExport)
{
    TCResume rule;
    rule.code_resume = 8;
    rule.code_questionnaire = 40;
    rule.libelle = QStringLiteral("Fils");
    rule.reference = 12;
    TCQuestionnaireErrors errors;
    EXPECT_EQ(rule.VerifierFormulaire(errors, {12, 40}), 0);
    EXPECT_EQ(rule.VerifierFormulaire(errors, {40}), 1);
    rule.reference = 0; // names no questionnaire
    EXPECT_EQ(rule.VerifierFormulaire(errors, {}), 0);
    ASSERT_EQ(errors.size(), 1u);
    const TCQuestionnaireError& e = errors[0];
    // The error is filed under the rule's questionnaire (40), with the rule's own code (8) as the
    // element and the missing reference as its text.
    EXPECT_EQ(e.CodeProprietaire, 40);
    EXPECT_EQ(e.TypeErreur, 1);
    EXPECT_EQ(e.Message, U("L'incidence fait directement référence à un formulaire non exporté "));
    EXPECT_EQ(e.Table, QStringLiteral("que_resume"));
    EXPECT_EQ(e.Colonne, QStringLiteral("reference"));
    EXPECT_EQ(e.Libelle, QStringLiteral("Fils"));
    EXPECT_EQ(e.CodeElement, 8);
    EXPECT_EQ(e.Texte, QStringLiteral("12"));
    EXPECT_EQ(e.Ligne, 0);
    EXPECT_EQ(e.Position, 0);
}

// ---------------------------------------------------------------------------------------------
// On both servers

class QuestionModel : public QuestionDbTest {};

// FillSample's rows, plus row 110 whose optional columns are Null, show how each field turns Null
// into a value: bounds become empty optionals, digits become -1, flags become false or 0, and
// texts become empty.
TEST_P(QuestionModel, EachFieldReadsNullByItsOwnRule)
{
    FillSample();
    // A default QVariant, passed wherever a column must be stored as Null.
    const QVariant null;
    Insert("QUE_QUESTION", {{"code_question", 110}, {"libelle", QStringLiteral("Date heure")}, {"type_question", 3},
                            {"type_option1", 1}, {"type_option2", 0}, {"lecture_seule", null},
                            {"memoriser_derniere", null}, {"question_user_group", null}, {"option_diver", null}});

    auto poids = LoadQuestion(100);
    EXPECT_EQ(poids->libelle, U("Poids à l'entrée"));
    ASSERT_TRUE(poids->valeur_min.has_value());
    // 5 comes back exactly, and the absent maximum stays absent instead of reading as 0.
    EXPECT_EQ(*poids->valeur_min, 5.0);
    EXPECT_FALSE(poids->valeur_max.has_value());
    EXPECT_TRUE(poids->non_reponse);
    EXPECT_EQ(poids->chiffre_apres_virgule, 1);
    EXPECT_EQ(poids->unique_id, QStringLiteral("UID-POIDS"));
    EXPECT_EQ(poids->hauteur, 2);
    EXPECT_EQ(poids->code_questionnaire, 0); // no link column

    auto tabac = LoadQuestion(101);
    EXPECT_FALSE(tabac->valeur_min.has_value());
    EXPECT_FALSE(tabac->valeur_max.has_value());
    // Question 101 stores read-only as 2 (see the saving test), which sets both read-only flags.
    EXPECT_TRUE(tabac->lecture_seule);
    EXPECT_TRUE(tabac->LectureSeule2);
    EXPECT_EQ(tabac->chiffre_apres_virgule, -1);
    EXPECT_EQ(tabac->unique_id, QString());
    EXPECT_EQ(tabac->question_user_group, 3);
    EXPECT_TRUE(tabac->multiple);
    EXPECT_FALSE(tabac->DateDuJour); // type_option2 set, but not a date question
    EXPECT_TRUE(tabac->Modalites.empty()); // loading a row reads no answer choice

    auto heure = LoadQuestion(110);
    // Type 3 with type_option1 1 gives DateHeure, type_option2 0 leaves DateDuJour off, and the
    // Null read-only and last-answer columns read as false and 0.
    EXPECT_TRUE(heure->DateHeure);
    EXPECT_FALSE(heure->DateDuJour);
    EXPECT_FALSE(heure->lecture_seule);
    EXPECT_EQ(heure->chiffre_apres_virgule, -1);
    EXPECT_EQ(heure->memoriser_derniere, 0);
    EXPECT_EQ(heure->syntaxe, 0);

    auto regles = LoadQuestion(103); // type 7 with type_option1 1
    // The same option on a type-7 question does not set DateHeure: the flag needs type 3.
    EXPECT_FALSE(regles->DateHeure);

    // A column that the result set lacks leaves its field, except the three that it zeroes.
    TCQuestion partial;
    // Sentinels: after a load of three columns, valeur_min and expression keep them, while
    // memoriser_derniere, question_user_group and option_diver are zeroed although absent.
    partial.valeur_min = 7.0;
    partial.expression = QStringLiteral("garde");
    partial.memoriser_derniere = 5;
    partial.question_user_group = 5;
    partial.option_diver = 5;
    partial.LectureSeule2 = true;
    std::unique_ptr<TRecordSet> rs;
    ASSERT_TRUE(gConnexion->OpenRecordSet(QStringLiteral("SELECT code_question, libelle, lecture_seule FROM "
                                                         "QUE_QUESTION WHERE code_question = 103"),
                                          rs));
    partial.LoadFromDataSet(*rs);
    EXPECT_EQ(partial.code_question, 103);
    EXPECT_EQ(*partial.valeur_min, 7.0);
    EXPECT_EQ(partial.expression, QStringLiteral("garde"));
    EXPECT_EQ(partial.memoriser_derniere, 0);
    EXPECT_EQ(partial.question_user_group, 0);
    EXPECT_EQ(partial.option_diver, 0);
    EXPECT_TRUE(partial.LectureSeule2); // a load never sets it back

    // The short row reads its four fields only, through the same virtual slot.
    std::unique_ptr<TCQuestionSmall> small = std::make_unique<TCQuestionSmall>();
    // The earlier record set is released before rs is opened again on the join.
    rs.reset();
    ASSERT_TRUE(gConnexion->OpenRecordSet(QStringLiteral("SELECT * FROM QUE_TC_QUESTIONNAIRE_QUESTION , QUE_QUESTION "
                                                         "WHERE QUE_TC_QUESTIONNAIRE_QUESTION.code_question = "
                                                         "QUE_QUESTION.code_question AND code_questionnaire_question = 1001"),
                                          rs));
    // Called through a pointer of the short type on the joined row of link 1001;
    // code_questionnaire stays 0 although that row is questionnaire 10's link.
    small->LoadFromDataSet(*rs);
    EXPECT_EQ(small->code_question, 101);
    EXPECT_EQ(small->code_questionnaire, 0);
    EXPECT_EQ(small->type_question, 2);
    EXPECT_EQ(small->code_classe_question, 1);
    // None of these loads shows a box or an error window.
    EXPECT_TRUE(prompts->Seen().empty());
}

TEST_P(QuestionModel, ChargerReadsHeaderLinksAndAnswerChoices)
{
    FillSample();
    TCQuestionnaire q;
    // The header is preset with other values, so the checks below show that Charger overwrites
    // them from the stored row.
    q.code_questionnaire = 10;
    q.libelle = QStringLiteral("ancien");
    q.Charger(10, true);
    EXPECT_EQ(q.libelle, QStringLiteral("Suivi de grossesse"));
    EXPECT_EQ(q.unique_id, QStringLiteral("UQ10"));
    EXPECT_EQ(q.lancer_formulaire, 3);
    EXPECT_EQ(q.int_libre, -7);
    EXPECT_FALSE(q.est_super);
    // The links of questionnaire 10 in their order; the second, link 1001, brings question 101.
    EXPECT_EQ(Codes(q), QStringList({"100", "101", "102"}));
    const TCQuestion& tabac = *q.Questions[1];
    EXPECT_EQ(tabac.code_questionnaire, 10);
    EXPECT_EQ(tabac.code_questionnaire_question, 1001);
    EXPECT_EQ(tabac.ordre, 20);
    EXPECT_EQ(tabac.syntaxe_valeur, 2);
    EXPECT_EQ(tabac.syntaxe_active, 1);
    EXPECT_EQ(tabac.syntaxe_sortie, 3);
    EXPECT_EQ(tabac.incidence_valeur, QStringLiteral("a[b]`c"));
    // Blanks and line breaks at both ends are dropped, those inside kept.
    EXPECT_EQ(tabac.incidence_active, QStringLiteral("SI({Q100.10:Poids} > 5)\r\nALORS `502"));
    EXPECT_EQ(tabac.incidence_sortie, QString());
    EXPECT_EQ(tabac.saut, QString());
    EXPECT_EQ(ChoiceCodes(tabac), QStringList({"502", "500", "501"})); // by ordre
    EXPECT_TRUE(tabac.Modalites[2]->est_masquee);
    // The stored third reads back as the same double, so exact equality holds.
    EXPECT_EQ(tabac.Modalites[0]->valeur, 1.0 / 3.0);
    EXPECT_EQ(tabac.Modalites[0]->libelle_long, QStringLiteral("Plus de 10 [cigarettes]"));
    EXPECT_EQ(tabac.Modalites[1]->libelle_long, QString()); // Null
    EXPECT_EQ(tabac.Modalites[1]->code_style, 0);
    // Charger reads no summary rules, although questionnaire 10 has two (see the summary test);
    // ChargerResumes reads them.
    EXPECT_TRUE(q.Resumes.empty());
    EXPECT_TRUE(prompts->Seen().empty());
}

// Loading questionnaire 10 puts 101 in the cache with its answer choices. Questionnaire 20 then
// gets that cached copy, so the later UPDATE and DELETE are not seen, while its link fields come
// from 20's own link row.
TEST_P(QuestionModel, CacheReadsASharedQuestionOnceAndKeepsItsFirstVersion)
{
    FillSample();
    TCQuestionnaire suivi;
    suivi.Charger(10, false);
    // Changed after its first reading: later loads of the run keep the first version.
    gConnexion->Execute(QStringLiteral("UPDATE QUE_QUESTION SET libelle = 'autre' WHERE code_question = 101"));
    gConnexion->Execute(QStringLiteral("DELETE FROM QUE_MODALITE WHERE code_question = 101"));
    TCQuestionnaire bilan;
    bilan.Charger(20, false);
    EXPECT_EQ(Codes(bilan), QStringList({"101", "103", "104"}));
    const TCQuestion& shared = *bilan.Questions[0];
    EXPECT_EQ(shared.libelle, U("Tabac & alcool <quantité>"));
    EXPECT_EQ(ChoiceCodes(shared), QStringList({"502", "500", "501"}));
    // Its link is its own.
    EXPECT_EQ(shared.ordre, 5);
    EXPECT_EQ(shared.code_questionnaire_question, 1003);
    EXPECT_EQ(shared.incidence_sortie, QStringLiteral("{Q999.20:absente} & <autre>"));
    EXPECT_EQ(shared.code_questionnaire, 20);
    // A copy does not carry the read-only-2 mark.
    EXPECT_FALSE(shared.LectureSeule2);
    EXPECT_TRUE(suivi.Questions[1]->LectureSeule2);
    // A load without answer choices neither reads them nor fills the cache.
    gQuestionCache->Clear();
    TCQuestionnaire light;
    light.code_questionnaire = 20;
    ASSERT_TRUE(light.ChargerListeQuestions(false, QStringLiteral("*")));
    EXPECT_EQ(light.Questions[0]->libelle, QStringLiteral("autre"));
    EXPECT_TRUE(light.Questions[0]->Modalites.empty());
    EXPECT_TRUE(gQuestionCache->Questions().empty());
}

TEST_P(QuestionModel, AQuestionLinkedTwiceInOneQuestionnaireIsReadOnce)
{
    FillSample();
    // Link 1006 adds 101 a second time, at order 40, so it comes last.
    Insert("QUE_TC_QUESTIONNAIRE_QUESTION", {{"code_questionnaire_question", 1006}, {"code_questionnaire", 10},
                                             {"code_question", 101}, {"ordre", 40},
                                             {"incidence_valeur", QStringLiteral("deux")}});
    TCQuestionnaire q;
    q.Charger(10, false);
    EXPECT_EQ(Codes(q), QStringList({"100", "101", "102", "101"}));
    // Both occurrences carry the same question data and the same choice codes, taken from the one
    // reading.
    for (const int i : {1, 3}) {
        SCOPED_TRACE(i);
        EXPECT_EQ(ChoiceCodes(*q.Questions[i]), QStringList({"502", "500", "501"}));
        EXPECT_EQ(q.Questions[i]->libelle, U("Tabac & alcool <quantité>"));
        EXPECT_EQ(q.Questions[i]->code_questionnaire, 10);
    }
    EXPECT_EQ(q.Questions[3]->ordre, 40);
    EXPECT_EQ(q.Questions[3]->incidence_valeur, QStringLiteral("deux"));
    EXPECT_EQ(q.Questions[3]->code_questionnaire_question, 1006);
    EXPECT_EQ(q.Questions[1]->incidence_valeur, QStringLiteral("a[b]`c"));
    // Each occurrence owns its own answer-choice objects, so editing one leaves the other
    // unchanged.
    EXPECT_NE(q.Questions[1]->Modalites[0].get(), q.Questions[3]->Modalites[0].get());
    // Questions without answer choices are read once too.
    EXPECT_TRUE(q.Questions[0]->ModalitesChargees);
    EXPECT_TRUE(q.Questions[0]->Modalites.empty());
    // One cache entry per distinct question, 100, 101 and 102, not four.
    EXPECT_EQ(gQuestionCache->Questions().size(), 3u);
}

TEST_P(QuestionModel, SuperQuestionnaireLoadsItsSubQuestionnairesInOrder)
{
    FillSample();
    const QVariant null;
    // Questionnaire 60 is super (-1) with the list "20; 50,x,,10": semicolons, commas and spaces
    // separate codes, "x" and the empty item are skipped, and 50 brings no questions. Its result
    // is 20's questions, then 10's. Its own link to 104 is not read, since 104 appears once, from
    // 20.
    Insert("QUE_QUESTIONNAIRE", {{"code_questionnaire", 60}, {"libelle", QStringLiteral("S")}, {"est_super", -1},
                                 {"sous_questionnaire", QStringLiteral("20; 50,x,,10")}, {"hidden", 0}});
    Insert("QUE_QUESTIONNAIRE", {{"code_questionnaire", 61}, {"libelle", QStringLiteral("Un")}, {"est_super", 1},
                                 {"sous_questionnaire", QStringLiteral("10")}, {"hidden", 0}});
    Insert("QUE_QUESTIONNAIRE", {{"code_questionnaire", 62}, {"libelle", QStringLiteral("Blanc")}, {"est_super", -1},
                                 {"sous_questionnaire", QStringLiteral("  ")}, {"hidden", 0}});
    Insert("QUE_TC_QUESTIONNAIRE_QUESTION", {{"code_questionnaire_question", 1100}, {"code_questionnaire", 60},
                                             {"code_question", 104}, {"ordre", 1}});
    Insert("QUE_TC_QUESTIONNAIRE_QUESTION", {{"code_questionnaire_question", 1101}, {"code_questionnaire", 62},
                                             {"code_question", 102}, {"ordre", 1}});

    TCQuestionnaire super;
    super.Charger(60, false);
    EXPECT_TRUE(super.est_super);
    EXPECT_EQ(Codes(super), QStringList({"101", "103", "104", "100", "101", "102"}));
    // Each question keeps the code of the sub-questionnaire it came from, not 60.
    EXPECT_EQ(super.Questions[3]->code_questionnaire, 10);

    TCQuestionnaire notSuper; // est_super 1 is not -1: its own links (none)
    notSuper.Charger(61, false);
    EXPECT_FALSE(notSuper.est_super);
    EXPECT_TRUE(notSuper.Questions.empty());

    TCQuestionnaire blank; // blank list: its own links
    blank.Charger(62, false);
    EXPECT_EQ(Codes(blank), QStringList({"102"}));
    EXPECT_TRUE(prompts->Seen().empty());
}

// An unknown code raises a message that starts with the call and the code, and shows no window; a
// list load with no code set raises too.
TEST_P(QuestionModel, ChargerOfAQuestionnaireThatIsGoneRaisesWithoutAWindow)
{
    FillSample();
    TCQuestionnaire q;
    const QString message = RaisedMessage([&] { q.Charger(77, true); });
    EXPECT_TRUE(message.startsWith(U("-- Appel à TCQuestionnaire.Charger avec un argument invalide (77)")))
        << message.toStdString();
    EXPECT_TRUE(prompts->Seen().empty());

    TCQuestionnaire noCode;
    EXPECT_TRUE(RaisedMessage([&] { noCode.ChargerListeQuestions(true, QStringLiteral("*")); })
                    .startsWith(U("Appel à TCQuestionnaire.ChargerListeQuestions \r\nsans que code_question n'ai été "
                                  "défini !")));
}

TEST_P(QuestionModel, AQuestionListThatCannotBeReadWholeFailsCharger)
{
    FillSample();
    // Answer choices that cannot be read: the question list stops at question 101.
    gConnexion->Execute(QStringLiteral("ALTER TABLE QUE_MODALITE DROP libelle_long"));
    const QString details = U("Les questions du questionnaire Suivi de grossesse n'ont pas pu être chargées.\r\n"
                              "Détails : Champ 'libelle_long' non trouvé");
    // Charger shows one error window built from its own heading and the details, then raises the
    // details alone.
    prompts->Error(BuildErrorWindowText(nullptr, U("Erreur au chargement du questionnaire 10\r\n") + details,
                                        QStringLiteral("TCQuestionnaire.Charger")));
    TCQuestionnaire q;
    EXPECT_EQ(RaisedMessage([&] { q.Charger(10, true); }), details);

    // The list alone fails silently, with its reason for the caller.
    TCQuestionnaire list;
    list.code_questionnaire = 10;
    list.libelle = QStringLiteral("Suivi de grossesse");
    QString failure;
    // Given a failure string, ChargerListeQuestions returns false and writes the same details
    // there.
    EXPECT_FALSE(list.ChargerListeQuestions(true, QStringLiteral("*"), &failure));
    EXPECT_EQ(failure, details);
    // Without answer choices (the reference check's load) it reads the whole list.
    TCQuestionnaire check;
    check.code_questionnaire = 10;
    EXPECT_TRUE(check.ChargerListeQuestions(false, QStringLiteral("*")));
    EXPECT_EQ(Codes(check), QStringList({"100", "101", "102"}));
    EXPECT_EQ(prompts->Pending(), 0);
}

// Rules come sorted by ordre, and a second call appends the same two rules again, making four.
TEST_P(QuestionModel, SummaryRulesInOrderAndAppendedAgainOnASecondCall)
{
    FillSample();
    TCQuestionnaire q;
    q.code_questionnaire = 10;
    q.libelle = QStringLiteral("Suivi de grossesse");
    ASSERT_TRUE(q.ChargerResumes());
    ASSERT_EQ(q.Resumes.size(), 2u);
    const TCResume& first = *q.Resumes[0];
    EXPECT_EQ(first.code_resume, 2001); // ordre 0 before ordre 1
    EXPECT_EQ(first.type_resume, 1);
    EXPECT_EQ(first.sous_type, 3);
    EXPECT_EQ(first.incidence, QString());
    EXPECT_EQ(first.incidence_comp, QStringLiteral("{Q100.10:Poids}"));
    EXPECT_EQ(first.syntaxe_comp, 1);
    const TCResume& second = *q.Resumes[1];
    EXPECT_EQ(second.libelle, U("Résumé d'entrée"));
    EXPECT_EQ(second.reference, 20);
    EXPECT_EQ(second.code_questionnaire, 10);
    ASSERT_TRUE(q.ChargerResumes());
    EXPECT_EQ(q.Resumes.size(), 4u);

    // A failure is shown and what was read stays.
    gConnexion->Execute(QStringLiteral("DROP TABLE QUE_RESUME"));
    prompts->AnyBox(IDOK); // the connection's own message
    prompts->AnyError();
    EXPECT_FALSE(q.ChargerResumes());
    EXPECT_EQ(q.Resumes.size(), 4u);
    ASSERT_EQ(prompts->Seen().size(), 2u);
    EXPECT_TRUE(prompts->Seen()[1].text.contains(
        U("Une erreur est survenue lors du chargement des définitions des définitions des incidences du "
          "questionnaire : Suivi de grossesse\r\n")));
}

// The argument is a parenthesized list of questionnaire codes. 101 is linked from 10 and 20, so
// lists holding either of them answer yes; lists of 0 and 50 only, and an empty string, answer no,
// with no window.
TEST_P(QuestionModel, QuestionLinkLookup)
{
    FillSample();
    TCQuestion q;
    q.code_question = 101;
    EXPECT_TRUE(q.EstDansQuestionnaires(QStringLiteral("(0,20)"), true));
    EXPECT_TRUE(q.EstDansQuestionnaires(QStringLiteral("(0,50,10)"), false));
    EXPECT_FALSE(q.EstDansQuestionnaires(QStringLiteral("(0,50)"), true));
    EXPECT_FALSE(q.EstDansQuestionnaires(QStringLiteral("(0)"), true));
    EXPECT_FALSE(q.EstDansQuestionnaires(QString(), true));
    EXPECT_TRUE(prompts->Seen().empty());
}

TEST_P(QuestionModel, QuestionnaireListsVisibleOrAllInLabelOrder)
{
    FillSample();
    // The codes of a list's questionnaires in their loaded order.
    const auto listed = [](const TCQuestionnaires& list) {
        QStringList out;
        for (const auto& q : list.Questionnaires)
            out << QString::number(q->code_questionnaire);
        return out;
    };
    TCQuestionnaires visible;
    // Charger(true) leaves out the hidden questionnaire 30, and both lists come in label order. A
    // second Charger on the same list appends five more.
    visible.Charger(true);
    EXPECT_EQ(listed(visible), QStringList({"20", "10", "40", "50"}));
    EXPECT_TRUE(visible.Questionnaires[2]->est_super);
    EXPECT_EQ(visible.Questionnaires[2]->sous_questionnaire, QString()); // five columns only
    EXPECT_EQ(visible.Questionnaires[0]->unique_id, QString());
    TCQuestionnaires all;
    all.Charger(false);
    EXPECT_EQ(listed(all), QStringList({"20", "30", "10", "40", "50"}));
    EXPECT_TRUE(all.Questionnaires[1]->hidden);
    // Lookup by code returns the held object, or null for a code not in the list.
    EXPECT_EQ(all.QuestionnaireByCode(10), all.Questionnaires[2].get());
    EXPECT_EQ(all.QuestionnaireByCode(11), nullptr);
    all.Charger(false); // not emptied first
    EXPECT_EQ(all.Questionnaires.size(), 10u);
}

// Assign copies the question and gives the target answer-choice objects of its own, but keeps the
// target's link fields (ordre, incidence_valeur, code_questionnaire) and leaves LectureSeule2
// false, although the source has it set.
TEST_P(QuestionModel, CopiesLeaveTheLinkAndTheReadOnlyMark)
{
    FillSample();
    TCQuestionnaire source;
    source.Charger(10, false);
    TCQuestion target;
    target.ordre = 99;
    target.incidence_valeur = QStringLiteral("garde");
    target.code_questionnaire = 4;
    target.Assign(*source.Questions[1]);
    EXPECT_EQ(target.code_question, 101);
    EXPECT_EQ(target.ordre, 99);
    EXPECT_EQ(target.incidence_valeur, QStringLiteral("garde"));
    EXPECT_EQ(target.code_questionnaire, 4);
    EXPECT_TRUE(target.lecture_seule);
    EXPECT_FALSE(target.LectureSeule2);
    EXPECT_EQ(ChoiceCodes(target), QStringList({"502", "500", "501"}));
    EXPECT_NE(target.Modalites[0].get(), source.Questions[1]->Modalites[0].get());

    // A type-2 source without answer choices reads them first.
    TCQuestion bare;
    bare.code_question = 101;
    bare.type_question = 2;
    TCQuestion copy;
    copy.Assign(bare);
    EXPECT_EQ(ChoiceCodes(bare), QStringList({"502", "500", "501"}));
    EXPECT_EQ(ChoiceCodes(copy), QStringList({"502", "500", "501"}));

    // A questionnaire copy takes the header and the questions, but each copied question has
    // default link fields: ordre 0 and no incidence text.
    TCQuestionnaire header;
    header.Assign(source);
    EXPECT_EQ(header.libelle, QStringLiteral("Suivi de grossesse"));
    EXPECT_EQ(header.unique_id, QStringLiteral("UQ10"));
    EXPECT_EQ(Codes(header), QStringList({"100", "101", "102"}));
    EXPECT_EQ(header.Questions[1]->ordre, 0);
    EXPECT_EQ(header.Questions[1]->incidence_active, QString());
    EXPECT_TRUE(header.Resumes.empty());
}

// Question 101 is loaded and its answer choices edited: 502 relabelled, 500 marked for deletion by
// a negated code, and a new one appended. After the save, the deleted one is gone from memory and
// from the table, the new one has a positive code, and the rows read back in the order 502, 501,
// new.
TEST_P(QuestionModel, SavingAQuestionWritesItsAnswerChoicesByTheirCodes)
{
    FillSample();
    TCQuestion q;
    q.LoadFromDataSet(*[] {
        std::unique_ptr<TRecordSet> rs;
        gConnexion->OpenRecordSet(QStringLiteral("SELECT * FROM QUE_QUESTION WHERE code_question = 101"), rs);
        return rs;
    }());
    q.ChargerModalites(); // 502, 500, 501
    q.Modalites[0]->libelle = QStringLiteral("Chaque jour");
    auto fresh = std::make_unique<TCModalite>();
    fresh->libelle = QStringLiteral("Nouvelle");
    fresh->ordre = 4;
    fresh->valeur = -1.5;
    q.Modalites.push_back(std::move(fresh));
    q.Modalites[1]->code_modalite = -500; // marked for deletion
    q.chiffre_apres_virgule = 0;
    q.Sauver(true);
    EXPECT_EQ(ChoiceCodes(q).size(), 3);
    EXPECT_GT(q.Modalites[2]->code_modalite, 0);
    // Values read back with a decimal comma: one third as "0,333333333333333" and -1.5 as "-1,5".
    EXPECT_EQ(Rows(QStringLiteral("SELECT code_modalite, libelle, valeur FROM QUE_MODALITE WHERE code_question = 101 "
                                  "ORDER BY ordre")),
              QStringList({QStringLiteral("502|Chaque jour|0,333333333333333"), QStringLiteral("501|Parfois \"souvent\"|2,5"),
                           QString::number(q.Modalites[2]->code_modalite) + QStringLiteral("|Nouvelle|-1,5")}));
    // Read-only 2 stays 2, a bound without value is Null, 0 digits is 0.
    EXPECT_EQ(Rows(QStringLiteral("SELECT lecture_seule, valeur_min, chiffre_apres_virgule FROM QUE_QUESTION WHERE "
                                  "code_question = 101")),
              QStringList({QStringLiteral("2|<null>|0")}));

    // The same answer choices on a question of another type are neither written nor deleted.
    q.type_question = 1;
    q.Modalites[0]->libelle = QStringLiteral("ignorée");
    q.Modalites[1]->code_modalite = -501;
    q.Sauver(true);
    // Under type 1 neither the relabelling nor the -501 mark reaches the table: three rows remain
    // and 502 keeps its earlier label.
    EXPECT_EQ(Rows(QStringLiteral("SELECT count(*) FROM QUE_MODALITE WHERE code_question = 101")), QStringList({"3"}));
    EXPECT_EQ(Rows(QStringLiteral("SELECT libelle FROM QUE_MODALITE WHERE code_modalite = 502")),
              QStringList({"Chaque jour"}));
    EXPECT_TRUE(prompts->Seen().empty());
}

// Sauver gives a new question its key and passes it to each answer choice. The rows show the label
// cut to 50 characters, read-only stored as -1, -1 digits stored as Null, 12.5 as "12,5", and Null
// and 0 for the two columns the question never set.
TEST_P(QuestionModel, ANewQuestionTakesItsKeyAndGivesItToItsAnswerChoices)
{
    FillSample();
    TCQuestion q;
    q.libelle = QStringLiteral("Nouvelle question au libellé bien plus long que cinquante caractères");
    q.type_question = 2;
    q.lecture_seule = true;
    q.chiffre_apres_virgule = -1;
    q.valeur_max = 12.5;
    for (int i = 0; i < 2; ++i) {
        auto m = std::make_unique<TCModalite>();
        m->libelle = QStringLiteral("M") + QString::number(i);
        m->ordre = i;
        q.Modalites.push_back(std::move(m));
    }
    q.Sauver(false);
    ASSERT_GT(q.code_question, 0);
    // A key other than that of sample question 100.
    EXPECT_NE(q.code_question, 100);
    EXPECT_EQ(Rows(QStringLiteral("SELECT libelle, lecture_seule, chiffre_apres_virgule, valeur_max, non_editable, hauteur "
                                  "FROM QUE_QUESTION WHERE code_question = ")
                   + QString::number(q.code_question)),
              QStringList({QStringLiteral("Nouvelle question au libellé bien plus long que ci|-1|<null>|12,5|<null>|0")}));
    EXPECT_EQ(Rows(QStringLiteral("SELECT code_modalite, libelle FROM QUE_MODALITE WHERE code_question = ")
                   + QString::number(q.code_question) + QStringLiteral(" ORDER BY ordre")),
              QStringList({QString::number(q.Modalites[0]->code_modalite) + QStringLiteral("|M0"),
                           QString::number(q.Modalites[1]->code_modalite) + QStringLiteral("|M1")}));
    EXPECT_TRUE(prompts->Seen().empty());
}

// With option_diver dropped, the insert fails: the row builder's box offers a retry, declined with
// IDNO, and the error window follows. Afterwards the question has no key, its answer choice's code
// is still 0, neither table holds a row, and no transaction is left open.
TEST_P(QuestionModel, AFailedInsertGivesTheServersReasonAndLeavesNoAnswerChoiceBehind)
{
    FillSample();
    gConnexion->Execute(QStringLiteral("ALTER TABLE QUE_QUESTION DROP option_diver"));
    TCQuestion q;
    q.libelle = QStringLiteral("Perdue");
    q.type_question = 2;
    q.Modalites.push_back(std::make_unique<TCModalite>());
    prompts->AnyBox(IDNO); // the row builder's offer to retry, declined
    prompts->AnyError();
    q.Sauver(true);
    ASSERT_EQ(prompts->Pending(), 0);
    ASSERT_EQ(prompts->Seen().size(), 2u);
    // The error window names the saving and carries the server's own reason, not an internal
    // error that hides it.
    const QString reason = prompts->Seen()[0].text.split(QStringLiteral("\r\n")).value(1);
    ASSERT_TRUE(reason.contains(QStringLiteral("option_diver"), Qt::CaseInsensitive)) << reason.toStdString();
    const PromptRequest& error = prompts->Seen()[1];
    EXPECT_TRUE(error.text.contains(QStringLiteral("<TCQuestion.Sauver>\r\n")
                                    + U("Erreur lors de la sauvegarde de la définition de la question.\r\nDétails : ")
                                    + reason))
        << error.text.toStdString();
    EXPECT_FALSE(error.text.contains(QStringLiteral("ERREUR INTERNE"))) << error.text.toStdString();
    EXPECT_LT(q.code_question, 1);
    EXPECT_EQ(q.Modalites[0]->code_modalite, 0);
    EXPECT_EQ(Rows(QStringLiteral("SELECT count(*) FROM QUE_QUESTION WHERE libelle = 'Perdue'")), QStringList({"0"}));
    EXPECT_EQ(Rows(QStringLiteral("SELECT count(*) FROM QUE_MODALITE WHERE code_question < 1")), QStringList({"0"}));
    EXPECT_FALSE(gConnexion->InWork());
}

// An empty table gives an empty library. With the sample, the library comes sorted by label, each
// question with no answer choices, no questionnaire and syntaxe_valeur 2.
TEST_P(QuestionModel, QuestionLibraryAndQuestionClasses)
{
    TCQuestions empty;
    empty.Charger(true);
    EXPECT_TRUE(empty.Questions.empty());

    FillSample();
    TCQuestions library;
    library.Charger(true);
    QStringList labels;
    for (const auto& q : library.Questions) {
        labels << q->libelle;
        EXPECT_TRUE(q->Modalites.empty());
        EXPECT_EQ(q->code_questionnaire, 0);
        EXPECT_EQ(q->syntaxe_valeur, 2);
    }
    EXPECT_EQ(labels, QStringList({U("Date des dernières règles"), U("Fumeur ?"), U("Poids à l'entrée"),
                                   U("Tabac & alcool <quantité>"), U("Taille \"debout\"")}));

    Insert("QUE_CLASSE_QUESTION", {{"code_classe_question", 7}, {"libelle", QStringLiteral("Zeta")}});
    Insert("QUE_CLASSE_QUESTION", {{"code_classe_question", 3}, {"libelle", QStringLiteral("Alpha")}});
    // Classes come sorted by label (Alpha before Zeta). A class added through Ajouter goes at the
    // end without re-sorting and gets a new key, which is stored in the table.
    TCClassesQuestions classes(true);
    ASSERT_EQ(classes.Classes.size(), 2u);
    EXPECT_EQ(classes.ClasseByIndex(0).Str, QStringLiteral("Alpha"));
    EXPECT_EQ(classes.ClasseByIndex(1).Int, 7);
    const int code = classes.Ajouter(QStringLiteral("Importations"), true);
    EXPECT_GT(code, 0);
    ASSERT_EQ(classes.Classes.size(), 3u);
    EXPECT_EQ(classes.ClasseByIndex(2).Str, QStringLiteral("Importations"));
    EXPECT_EQ(classes.ClasseByIndex(2).Int, code);
    EXPECT_EQ(Rows(QStringLiteral("SELECT libelle FROM QUE_CLASSE_QUESTION WHERE code_classe_question = ")
                   + QString::number(code)),
              QStringList({"Importations"}));
    // An index past either end raises.
    EXPECT_FALSE(RaisedMessage([&] { classes.ClasseByIndex(3); }).isEmpty());
    EXPECT_NE(RaisedMessage([&] { classes.ClasseByIndex(-1); }), QStringLiteral("<no error>"));
    EXPECT_TRUE(prompts->Seen().empty());

    // A class that cannot be stored: -1 and the list unchanged.
    gConnexion->Execute(QStringLiteral("DROP TABLE QUE_CLASSE_QUESTION"));
    // The row builder's retry offer is declined and the error window accepted; Ajouter returns -1
    // and the list keeps its three classes.
    prompts->AnyBox(IDNO);
    prompts->AnyError();
    EXPECT_EQ(classes.Ajouter(QStringLiteral("Encore"), true), -1);
    EXPECT_EQ(classes.Classes.size(), 3u);
    ASSERT_EQ(prompts->Seen().size(), 2u);
    EXPECT_TRUE(prompts->Seen()[1].text.contains(QStringLiteral("Erreur lors de ...\r\nDétails : ")));
}

// ---------------------------------------------------------------------------------------------
// Saving a question: what it writes when its answer choices are none or fail, and the key that
// does not come back

// A question of answer choices that has none saves its own row only.
TEST_P(QuestionModel, AQuestionOfAnswerChoicesWithoutAnyIsSavedAlone)
{
    FillSample();
    // The count of all answer-choice rows, to show that the save adds none.
    const int choices = Rows(QStringLiteral("SELECT code_modalite FROM QUE_MODALITE")).size();
    TCQuestion q;
    q.libelle = QStringLiteral("Sans choix");
    q.type_question = 2;
    q.Sauver(true);
    ASSERT_GT(q.code_question, 0);
    EXPECT_EQ(Rows(QStringLiteral("SELECT libelle, type_question FROM QUE_QUESTION WHERE code_question = ")
                   + QString::number(q.code_question)),
              QStringList({QStringLiteral("Sans choix|2")}));
    EXPECT_EQ(Rows(QStringLiteral("SELECT code_modalite FROM QUE_MODALITE")).size(), choices);
    EXPECT_TRUE(prompts->Seen().empty());
}

// An answer choice that cannot be written ends the saving with the general message; what was
// written before it stays written.
TEST_P(QuestionModel, AnAnswerChoiceThatCannotBeWrittenEndsTheSaving)
{
    FillSample();
    TCQuestionnaire source;
    source.Charger(10, false);
    TCQuestion q;
    q.Assign(*source.Questions[1]); // 101: 502, 500, 501
    q.libelle = QStringLiteral("Tabac (revu)");
    q.Modalites[0]->libelle = QStringLiteral("Jamais plus");
    q.Modalites[1]->code_modalite = -500;
    // Dropping code_style makes the first answer-choice write fail after the question row is
    // written.
    gConnexion->Execute(QStringLiteral("ALTER TABLE QUE_MODALITE DROP code_style"));
    // The row builder's box comes first, then the error window naming TCQuestion.Sauver.
    prompts->Expect({PromptKind::MessageBox, std::nullopt, std::nullopt, PromptAnswer(), [](const PromptRequest& r) {
                         EXPECT_TRUE(r.text.startsWith(
                             U("Impossible de mettre à jour l'enregistrement dans la table QUE_MODALITE\r\n")))
                             << r.text.toStdString();
                     }});
    prompts->Expect({PromptKind::ErrorWindow, std::nullopt, std::nullopt, PromptAnswer(), [](const PromptRequest& r) {
                         EXPECT_TRUE(r.text.contains(
                             U("Erreur lors de la sauvegarde de la définition de la question.\r\nDétails : ")))
                             << r.text.toStdString();
                         EXPECT_TRUE(r.text.contains(QStringLiteral("TCQuestion.Sauver"))) << r.text.toStdString();
                     }});
    q.Sauver(true);
    EXPECT_EQ(prompts->Pending(), 0);
    // The question row keeps its new label: it is written before the answer choices.
    EXPECT_EQ(Rows(QStringLiteral("SELECT libelle FROM QUE_QUESTION WHERE code_question = 101")),
              QStringList({QStringLiteral("Tabac (revu)")}));
    // Nothing after the failing answer choice: the one marked for deletion is still there.
    EXPECT_EQ(Rows(QStringLiteral("SELECT code_modalite FROM QUE_MODALITE WHERE code_question = 101 ORDER BY "
                                  "code_modalite")),
              QStringList({"500", "501", "502"}));
    EXPECT_EQ(q.Modalites.size(), 3u);
}

// The deletions go second, from the last answer choice to the first, after the other answer
// choices are written: one that deletes no row is reported by the row builder and ends the
// saving with the general message; the answer choices written and deleted before it stay so.
TEST_P(QuestionModel, AFailedDeletionOfAnAnswerChoiceEndsTheSecondPass)
{
    FillSample();
    TCQuestionnaire source;
    source.Charger(10, false);
    TCQuestion q;
    q.Assign(*source.Questions[1]); // 101: 502, 500, 501
    q.Modalites[0]->libelle = QStringLiteral("Jamais plus");
    q.Modalites[1]->code_modalite = -500;
    auto gone = std::make_unique<TCModalite>();
    gone->code_modalite = -9; // no such row
    // Trace: the list is -9, 502, -500, 501. Writes come first: 502 is updated and 501 written.
    // Deletions then run from the end: 500 is deleted, then key 9 deletes no row, which shows the
    // row builder's box and ends the save. So 500 is gone, 502 is relabelled, and in memory -500
    // is removed while -9 stays.
    q.Modalites.insert(q.Modalites.begin(), std::move(gone));
    const QString result = U("Le résultat de l'effacement de l'enregistrement est différent de 1.\r\n");
    prompts->Box(U("Erreur survenu au DELETE de la clé 9 sur table : QUE_MODALITE\r\n") + result, ApplicationTitle(),
                 IDOK);
    prompts->Expect({PromptKind::ErrorWindow, std::nullopt, std::nullopt, PromptAnswer(), [&](const PromptRequest& r) {
                         EXPECT_TRUE(r.text.contains(
                             U("Erreur lors de la sauvegarde de la définition de la question.\r\nDétails : ") + result))
                             << r.text.toStdString();
                     }});
    q.Sauver(true);
    EXPECT_EQ(prompts->Pending(), 0);
    EXPECT_EQ(Rows(QStringLiteral("SELECT code_modalite, libelle FROM QUE_MODALITE WHERE code_question = 101 ORDER BY "
                                  "code_modalite")),
              QStringList({QStringLiteral("501|Parfois \"souvent\""), QStringLiteral("502|Jamais plus")}));
    EXPECT_EQ(ChoiceCodes(q), QStringList({"-9", "502", "501"}));
}

// A new question whose row is stored without a usable key says so; the caller learns it from the
// code, below 1.
TEST_P(QuestionModel, ANewQuestionStoredWithoutAKeySaysSo)
{
    FillSample();
    // Both servers give the new row -5: the generator set to -6 yields -5 as its next value, and
    // on the other server the trigger overrides the key. Sauver then shows the internal-error
    // window with that code, and the row stays stored.
    if (IsFirebird())
        gConnexion->Execute(QStringLiteral("SET GENERATOR GQUE_QUESTION TO -6"));
    else
        gConnexion->Execute(QStringLiteral("CREATE TRIGGER T_NEG BEFORE INSERT ON QUE_QUESTION FOR EACH ROW "
                                           "SET NEW.code_question = -5"));
    TCQuestion q;
    q.libelle = QStringLiteral("Sans code");
    q.type_question = 1;
    prompts->AnyError();
    q.Sauver(true);
    EXPECT_LT(q.code_question, 1);
    ASSERT_EQ(prompts->Seen().size(), 1u);
    EXPECT_EQ(prompts->Seen()[0].text,
              BuildErrorWindowText(nullptr,
                                   U("ERREUR INTERNE ! Notez ce message ! \r\nLa question : [Sans code] a été sauvegardée "
                                     "\r\nMais le code est : ")
                                       + QString::number(q.code_question)
                                       + U("\r\nCette situation est anormale : contactez Ludan !"),
                                   QStringLiteral("TCQuestion.Sauver")));
    EXPECT_EQ(Rows(QStringLiteral("SELECT code_question FROM QUE_QUESTION WHERE libelle = 'Sans code'")),
              QStringList({QStringLiteral("-5")}));
}

// ---------------------------------------------------------------------------------------------
// Loads and lookups that fail

// A sub-questionnaire whose questions cannot be read: the super-questionnaire's own message, the
// load fails without a second window, and the questions read before stay.
TEST_P(QuestionModel, ASubQuestionnaireThatCannotBeReadFailsTheSuperQuestionnaire)
{
    FillSample();
    // Super 60 lists 61 (one link, to 100), then 20, whose question 101 cannot have its answer
    // choices read.
    Insert("QUE_QUESTIONNAIRE", {{"code_questionnaire", 60}, {"libelle", QStringLiteral("S")}, {"est_super", -1},
                                 {"sous_questionnaire", QStringLiteral("61;20")}, {"hidden", 0}});
    Insert("QUE_QUESTIONNAIRE", {{"code_questionnaire", 61}, {"libelle", QStringLiteral("Un")}, {"est_super", 0},
                                 {"hidden", 0}});
    Insert("QUE_TC_QUESTIONNAIRE_QUESTION", {{"code_questionnaire_question", 1100}, {"code_questionnaire", 61},
                                             {"code_question", 100}, {"ordre", 1}});
    // The answer choices of question 101, linked by 20, cannot be read.
    gConnexion->Execute(QStringLiteral("ALTER TABLE QUE_MODALITE DROP libelle_long"));
    const QString shown = U("Erreur lors du chargement de la défiition du SuperQuestionnaire.\r\nDétails : ");
    // The failure shows one error window, under ChargerListeQuestions, with the
    // super-questionnaire's message, and Charger raises that message; question 100 from 61 stays
    // in the list.
    prompts->Expect({PromptKind::ErrorWindow, std::nullopt, std::nullopt, PromptAnswer(), [&](const PromptRequest& r) {
                         EXPECT_TRUE(r.text.contains(shown + U("Champ 'libelle_long' non trouvé"))) << r.text.toStdString();
                         EXPECT_TRUE(r.text.contains(QStringLiteral("<TCQuestionnaire.ChargerListeQuestions>")))
                             << r.text.toStdString();
                     }});
    TCQuestionnaire super;
    const QString raised = RaisedMessage([&] { super.Charger(60, true); });
    EXPECT_TRUE(raised.contains(shown)) << raised.toStdString();
    EXPECT_EQ(prompts->Pending(), 0);
    ASSERT_FALSE(super.Questions.empty());
    EXPECT_EQ(super.Questions.front()->code_question, 100); // read before the failure
    // Nothing half read is kept for later loads: once the table is whole, 101 comes with its
    // answer choices.
    gConnexion->Execute(QStringLiteral("ALTER TABLE QUE_MODALITE ADD libelle_long VARCHAR(200)"));
    TCQuestionnaire again;
    again.Charger(20, true);
    ASSERT_FALSE(again.Questions.empty());
    EXPECT_EQ(again.Questions.front()->code_question, 101);
    EXPECT_EQ(ChoiceCodes(*again.Questions.front()), QStringList({"502", "500", "501"}));
}

// A lookup of links that fails says so and answers no.
TEST_P(QuestionModel, AQuestionLinkLookupThatFailsAnswersNo)
{
    FillSample();
    // With the link table dropped, the connection's box comes first, then the error window named
    // after EstDansQuestionnaires, and the call answers false.
    gConnexion->Execute(QStringLiteral("DROP TABLE QUE_TC_QUESTIONNAIRE_QUESTION"));
    prompts->AnyBox(IDOK); // the connection's own message
    prompts->Expect({PromptKind::ErrorWindow, std::nullopt, std::nullopt, PromptAnswer(), [](const PromptRequest& r) {
                         EXPECT_TRUE(r.text.contains(U("Erreur lors de la recherche de présence de la question.\r\n"
                                                       "Détails : ")))
                             << r.text.toStdString();
                         EXPECT_TRUE(r.text.contains(QStringLiteral("<TCQuestion.EstDansQuestionnaires>")))
                             << r.text.toStdString();
                     }});
    TCQuestion q;
    q.code_question = 101;
    EXPECT_FALSE(q.EstDansQuestionnaires(QStringLiteral("(0,20)"), true));
    EXPECT_EQ(prompts->Pending(), 0);
}

// Runs every QuestionModel test once on each server.
ZUVO_INSTANTIATE_DB_TEST(QuestionModel);

// ---------------------------------------------------------------------------------------------
// Questionnaires read together (TCLectureQuestionnaires), on both servers: the model that each
// questionnaire's own statements give, from a few statements for them all.

namespace {

// Prints an absent bound as "-", so that an absent bound and 0 render differently.
QString Field(const std::optional<double>& bound) { return bound ? QString::number(*bound) : QStringLiteral("-"); }

// Every field of a questionnaire, its questions (with their links and answer choices) and its
// summary rules, one line each.
QStringList Render(const TCQuestion& q)
{
    // Every field of the question, its link and each answer choice goes into the text, so a
    // difference in any of them makes two renders unequal; the two-string arg fills two
    // placeholders at once.
    QStringList out;
    out << QStringLiteral("Q %1|%2|%3|%4|%5|%6|%7|%8|%9")
               .arg(q.code_question)
               .arg(q.code_questionnaire)
               .arg(q.code_classe_question)
               .arg(q.libelle)
               .arg(q.type_question)
               .arg(q.code_questionnaire_question)
               .arg(Field(q.valeur_min), Field(q.valeur_max))
               .arg(q.non_reponse)
        << QStringLiteral("  %1|%2|%3|%4|%5|%6|%7|%8|%9")
               .arg(q.derniere_reponse)
               .arg(q.type_option1)
               .arg(q.DateHeure)
               .arg(q.type_option2)
               .arg(q.type_option3)
               .arg(q.DateDuJour)
               .arg(q.hauteur)
               .arg(q.multiple)
               .arg(q.lecture_seule)
        << QStringLiteral("  %1|%2|%3|%4|%5|%6|%7|%8|%9")
               .arg(q.LectureSeule2)
               .arg(q.syntaxe)
               .arg(q.expression)
               .arg(q.chiffre_apres_virgule)
               .arg(q.unique_id, q.style_reponse)
               .arg(q.memoriser_derniere)
               .arg(q.question_user_group)
               .arg(q.option_diver)
        << QStringLiteral("  link %1|%2|%3|%4|%5|%6|%7|%8|%9")
               .arg(q.ordre)
               .arg(q.saut)
               .arg(q.est_invisible)
               .arg(q.syntaxe_valeur)
               .arg(q.incidence_valeur)
               .arg(q.syntaxe_active)
               .arg(q.incidence_active)
               .arg(q.syntaxe_sortie)
               .arg(q.incidence_sortie)
        << QStringLiteral("  %1|%2").arg(q.incidence_brouillon).arg(q.ModalitesChargees);
    // One line per answer choice in vector order, so a difference of order shows too.
    for (const auto& m : q.Modalites)
        out << QStringLiteral("  M %1|%2|%3|%4|%5|%6|%7")
                   .arg(m->code_modalite)
                   .arg(m->ordre)
                   .arg(m->libelle)
                   .arg(m->est_masquee)
                   .arg(m->valeur)
                   .arg(m->libelle_long)
                   .arg(m->code_style);
    return out;
}

QStringList Render(const TCQuestionnaire& q)
{
    // The header fields, then each question's lines in order, then one line per summary rule.
    QStringList out;
    out << QStringLiteral("QN %1|%2|%3|%4|%5|%6|%7|%8|%9")
               .arg(q.code_questionnaire)
               .arg(q.libelle)
               .arg(q.est_super)
               .arg(q.sous_questionnaire)
               .arg(q.hidden)
               .arg(q.unique_id)
               .arg(q.mode_sauvegarde)
               .arg(q.lancer_formulaire)
               .arg(q.fenetre_destination)
        << QStringLiteral("  %1|%2|%3|%4|%5|%6")
               .arg(q.question_date_reference)
               .arg(q.duree_validite)
               .arg(q.type_duree_validite)
               .arg(q.int_libre)
               .arg(q.fusion, q.libelle_consult);
    for (const auto& question : q.Questions)
        out << Render(*question);
    for (const auto& r : q.Resumes)
        out << QStringLiteral("R %1|%2|%3|%4|%5|%6|%7|%8|%9")
                   .arg(r->code_resume)
                   .arg(r->code_questionnaire)
                   .arg(r->type_resume)
                   .arg(r->sous_type)
                   .arg(r->libelle)
                   .arg(r->reference)
                   .arg(r->syntaxe)
                   .arg(r->incidence)
                   .arg(r->syntaxe_comp)
               + QStringLiteral("|%1|%2").arg(r->incidence_comp).arg(r->ordre);
    return out;
}

QStringList RenderCache()
{
    // The cache's questions in its own order, used to check that reading together leaves the same
    // cache as reading alone.
    QStringList out;
    for (const auto& q : gQuestionCache->Questions())
        out << Render(*q);
    return out;
}

class QuestionnairesReadTogether : public QuestionDbTest {
protected:
    // Questionnaires 1 to 22 of 30 questions each (660 questions: more than one list of codes on
    // either server), each also linking three questions of the one before it, its own first
    // question a second time (of Null order in 4) and a question that is not stored; one question
    // in five without answer choices, one in seven numeric, one in eleven read-only 2; answer
    // choices with tied and Null orders and multi-line long labels; 21 made a super-questionnaire
    // of 3, 5 and 22 (22 is not loaded itself); 23 without links; two summary rules each, one of
    // Null order.
    void Fill()
    {
        const QVariant null;
        // One transaction around all the inserts, committed at the end of Fill.
        gConnexion->StartWork();
        for (int q = 1; q <= 660; ++q) {
            // Every seventh question is numeric with minimum q/4 (question 14 gets 3.5). Multiples
            // of 3 are multiple-answer, of 11 read-only 2, of 9 carry a two-line expression, and
            // of 4 have Null digits.
            const bool numeric = q % 7 == 0;
            Insert("QUE_QUESTION",
                   {{"code_question", q}, {"code_classe_question", q % 3}, {"libelle", U("Question n°%1").arg(q)},
                    {"type_question", numeric ? 1 : 2}, {"valeur_min", numeric ? QVariant(q / 4.0) : null},
                    {"valeur_max", null}, {"non_reponse", -1}, {"type_option1", q % 2}, {"multiple", q % 3 ? 0 : -1},
                    {"lecture_seule", q % 11 ? 0 : 2}, {"expression", q % 9 ? null : QVariant(U("expr\r\n%1").arg(q))},
                    {"chiffre_apres_virgule", q % 4 ? QVariant(2) : null}, {"unique_id", U("U%1").arg(q)},
                    {"memoriser_derniere", null}, {"question_user_group", q % 13}});
            // Numeric questions and every fifth question get no answer choices.
            if (numeric || q % 5 == 0)
                continue;
            // Codes run 10q+3, 10q+2, 10q+1 for j from 1 to 3, the reverse of j. Orders are 1, 2
            // and 2 (a tie), the last one Null when q is a multiple of 4. Question 38 gets 383
            // with the long label, 382 masked, and 381 of order 2.
            for (int j = 1; j <= 3; ++j)
                Insert("QUE_MODALITE",
                       {{"code_modalite", 10 * q + (4 - j)}, {"code_question", q}, {"libelle", U("Réponse %1").arg(j)},
                        {"est_masquee", j == 2 ? -1 : 0},
                        {"ordre", j == 3 && q % 4 == 0 ? null : QVariant(j == 3 ? 2 : j)}, {"valeur", j * 0.5},
                        {"libelle_long", j == 1 ? QVariant(U("long\r\n[%1]").arg(q)) : null}});
        }
        int link = 0;
        // Link keys count from 1 in insertion order. From that key, every sixth link has a padded
        // jump text, every fourth an incidence_active, every fifth a draft, the odd ones are
        // invisible, and every incidence_valeur has a space at each end.
        const auto addLink = [&](int questionnaire, int question, const QVariant& ordre) {
            ++link;
            Insert("QUE_TC_QUESTIONNAIRE_QUESTION",
                   {{"code_questionnaire_question", link}, {"code_questionnaire", questionnaire},
                    {"code_question", question}, {"ordre", ordre}, {"saut", link % 6 ? null : QVariant(U("  S "))},
                    {"est_invisible", link % 2}, {"syntaxe_valeur", link % 3},
                    {"incidence_valeur", U(" {Q%1.%2:v} ").arg(question).arg(questionnaire)},
                    {"incidence_active", link % 4 ? null : QVariant(U("SI x\r\nALORS `%1").arg(link))},
                    {"incidence_brouillon", link % 5 ? null : QVariant(U("brouillon"))}});
        };
        // Each questionnaire gets two summary rules: 2*code with order 4 and reference code-1, and
        // 2*code+1 with Null order. Odd codes have a Null fusion.
        const auto addQuestionnaire = [&](int code, int super, const QVariant& sous) {
            Insert("QUE_QUESTIONNAIRE", {{"code_questionnaire", code}, {"libelle", U("Questionnaire %1").arg(code)},
                                         {"est_super", super}, {"sous_questionnaire", sous}, {"hidden", 0},
                                         {"unique_id", U("UQ%1").arg(code)}, {"fusion", code % 2 ? null : QVariant(U("f"))},
                                         {"int_libre", code}});
            Insert("QUE_RESUME", {{"code_resume", 2 * code}, {"code_questionnaire", code}, {"type_resume", 1},
                                  {"libelle", U("R%1").arg(code)}, {"reference", code - 1}, {"ordre", 4},
                                  {"incidence", U("{Q%1.%2:r}").arg(code).arg(code)}});
            Insert("QUE_RESUME", {{"code_resume", 2 * code + 1}, {"code_questionnaire", code}, {"type_resume", 10},
                                  {"libelle", U("S%1").arg(code)}, {"ordre", null}});
        };
        // For questionnaire n, first = 30(n-1)+1. Questionnaire 4 gets its own links to 91 through
        // 120 at orders 10 to 300, then 61, 62 and 63 at 5, 15 and 25, 91 again at Null order, and
        // 9999 at 7. Its loaded order is Null, 5, 10, 15, so 91, 61, 91, 62; the 9999 link is
        // dropped, leaving 34 questions. Questionnaire 1 has no earlier questionnaire, so it gets
        // 31.
        for (int n = 1; n <= 22; ++n) {
            addQuestionnaire(n, 0, null);
            const int first = 30 * (n - 1) + 1;
            for (int k = 0; k < 30; ++k)
                addLink(n, first + k, 10 * (k + 1));
            if (n > 1)
                for (int k = 0; k < 3; ++k)
                    addLink(n, first - 30 + k, 10 * k + 5);
            addLink(n, first, n == 4 ? null : QVariant(1000));
            addLink(n, 9999, 7);
        }
        addQuestionnaire(23, 0, null);
        // Questionnaire 21 becomes super over "3; 5,x,,22" after its links are written; 22 is only
        // reached through it.
        gConnexion->Execute(QStringLiteral("UPDATE QUE_QUESTIONNAIRE SET est_super = -1, sous_questionnaire = "
                                           "'3; 5,x,,22' WHERE code_questionnaire = 21"));
        gConnexion->CommitWork();
    }

    // The cache holds question 7, before a load, in a version that the database no longer has.
    static void PrimeCache()
    {
        // Clearing first makes every Load start from the same cache, so the alone and together
        // runs can be compared.
        gQuestionCache->Clear();
        TCQuestion stale;
        stale.code_question = 7;
        stale.libelle = QStringLiteral("version en cache");
        stale.type_question = 2;
        stale.ModalitesChargees = true;
        stale.Modalites.push_back(std::make_unique<TCModalite>());
        stale.Modalites.back()->code_modalite = 77;
        gQuestionCache->Add(stale);
    }

    // The questionnaires of `codes` loaded one after the other, with their summary rules, each
    // by its own statements or from a reading of them all; the statements sent.
    std::vector<std::unique_ptr<TCQuestionnaire>> Load(const std::vector<int>& codes, bool together,
                                                       quint64* statements = nullptr)
    {
        // A fresh TCLectureQuestionnaires is built over all the codes each time. It is passed to
        // Charger and ChargerResumes only when together is set, so the alone run uses each call's
        // own statements; the count is the difference of StatementCount around the loop.
        PrimeCache();
        TCLectureQuestionnaires lecture(codes);
        std::vector<std::unique_ptr<TCQuestionnaire>> loaded;
        const quint64 before = gConnexion->StatementCount();
        for (const int code : codes) {
            loaded.push_back(std::make_unique<TCQuestionnaire>());
            loaded.back()->Charger(code, true, together ? &lecture : nullptr);
            // ChargerResumes must succeed for every code, including 23, which has no links.
            EXPECT_TRUE(loaded.back()->ChargerResumes(together ? &lecture : nullptr));
        }
        if (statements)
            *statements = gConnexion->StatementCount() - before;
        return loaded;
    }
};

TEST_P(QuestionnairesReadTogether, GiveTheModelOfEachQuestionnairesOwnStatements)
{
    Fill();
    // Shared questions met in another order than their questionnaires', the super-questionnaire
    // between them, the questionnaire without links first.
    std::vector<int> codes{23, 5, 1, 21};
    for (int n = 20; n >= 2; --n)
        if (n != 5)
            codes.push_back(n);
    const auto alone = Load(codes, false);
    const QStringList cacheAlone = RenderCache();
    quint64 statements = 0;
    const auto together = Load(codes, true, &statements);
    ASSERT_EQ(together.size(), alone.size());
    for (std::size_t i = 0; i < alone.size(); ++i) {
        SCOPED_TRACE(codes[i]);
        EXPECT_EQ(Render(*together[i]), Render(*alone[i]));
    }
    // Reading together leaves the cache with the same questions, in the same order, as reading
    // alone.
    EXPECT_EQ(RenderCache(), cacheAlone);
    // Headers, links, questions, answer choices and rules, each in one or two statements.
    EXPECT_LE(statements, 8u);
    EXPECT_TRUE(prompts->Seen().empty());

    // What the comparison stands on.
    const TCQuestionnaire& super = *together[3];
    ASSERT_EQ(super.code_questionnaire, 21);
    // Three sub-questionnaires of 34 questions each.
    ASSERT_EQ(super.Questions.size(), 3 * 34u);
    // 3's earliest link is question 31, at order 5; 34 places on, 5's earliest is 91.
    EXPECT_EQ(super.Questions.front()->code_question, 31);
    EXPECT_EQ(super.Questions[34]->code_question, 91);
    // The codes end with 4, 3, 2, so the third from the end is 4.
    const TCQuestionnaire& fourth = *together[together.size() - 3];
    ASSERT_EQ(fourth.code_questionnaire, 4);
    EXPECT_EQ(Codes(fourth).mid(0, 4), QStringList({"91", "61", "91", "62"}));
    EXPECT_EQ(together[1]->Questions.size(), 34u);
    EXPECT_EQ(together[1]->Resumes.size(), 2u);
    EXPECT_EQ(together[0]->Questions.size(), 0u);
    EXPECT_EQ(together[0]->Resumes.size(), 2u);
    // The preset version of 7 survives both loads: a question already in the cache is not read
    // again.
    EXPECT_EQ(gQuestionCache->Find(7)->libelle, QStringLiteral("version en cache"));
    // Question 8 has three answer choices in the table, as it is a multiple of neither 5 nor 7.
    EXPECT_EQ(gQuestionCache->Find(8)->Modalites.size(), 3u);
}

// Texts of every length: a server that brings the short ones inside the rows must still bring
// the long ones whole, each table's rows once, in the same order, on a second reading as on the
// first.
TEST_P(QuestionnairesReadTogether, LongTextsComeWholeInEveryTable)
{
    Fill();
    // Builds a text of exactly length characters ending in ".", with accents, braces, CR LF and a
    // bracket; the loop overshoots, and left cuts it back.
    const auto text = [](int length, const char* mark) {
        QString t = U("%1 é{Q1.1:v}\r\n[").arg(QLatin1String(mark));
        while (t.size() < length)
            t += U("àbç ") + QString::number(t.size());
        return t.left(length - 1) + QLatin1Char('.');
    };
    const auto set = [](const char* table, const char* column, const QString& value, const char* where) {
        // QuotedStr quotes the value for the statement.
        gConnexion->Execute(QStringLiteral("UPDATE %1 SET %2 = ").arg(QLatin1String(table), QLatin1String(column))
                            + gConnexion->QuotedStr(value) + QStringLiteral(" WHERE ") + QLatin1String(where));
    };
    set("QUE_TC_QUESTIONNAIRE_QUESTION", "incidence_valeur", text(5000, "lien"), "code_questionnaire_question = 40");
    set("QUE_TC_QUESTIONNAIRE_QUESTION", "incidence_active", text(1001, "actif"), "code_questionnaire_question = 41");
    set("QUE_MODALITE", "libelle_long", text(2500, "choix"), "code_modalite = 383");
    set("QUE_QUESTION", "expression", text(3000, "expression"), "code_question = 38");
    set("QUE_RESUME", "incidence", text(1200, "regle"), "code_resume = 4");
    set("QUE_QUESTIONNAIRE", "fusion", text(1500, "fusion"), "code_questionnaire = 2");
    const std::vector<int> codes{2, 1, 3};
    const auto alone = Load(codes, false);
    // Two readings together, each checked against the same reading alone, so anything the first
    // leaves behind shows in the second.
    for (int reading = 1; reading <= 2; ++reading) {
        SCOPED_TRACE(reading);
        const auto together = Load(codes, true);
        ASSERT_EQ(together.size(), alone.size());
        for (std::size_t i = 0; i < alone.size(); ++i) {
            SCOPED_TRACE(codes[i]);
            EXPECT_EQ(Render(*together[i]), Render(*alone[i]));
        }
        const TCQuestionnaire& second = *together[0];
        // Questionnaire 2 is loaded first, so these checks hold on both readings alike.
        EXPECT_EQ(second.fusion, text(1500, "fusion"));
        ASSERT_EQ(second.Resumes.size(), 2u);
        EXPECT_EQ(second.Resumes[1]->code_resume, 4); // after the rule of Null order
        EXPECT_EQ(second.Resumes[1]->incidence, text(1200, "regle"));
        const auto link = std::find_if(second.Questions.begin(), second.Questions.end(),
                                       [](const auto& q) { return q->code_questionnaire_question == 40; });
        ASSERT_NE(link, second.Questions.end());
        EXPECT_EQ((*link)->incidence_valeur, text(5000, "lien"));
        EXPECT_EQ((*link)->expression, text(3000, "expression"));
        ASSERT_FALSE((*link)->Modalites.empty());
        EXPECT_EQ((*link)->Modalites[0]->libelle_long, text(2500, "choix"));
    }
    EXPECT_TRUE(prompts->Seen().empty());
}

// Runs every QuestionnairesReadTogether test once on each server.
ZUVO_INSTANTIATE_DB_TEST(QuestionnairesReadTogether);

} // namespace
