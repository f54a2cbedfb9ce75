// The rewriting of incidence codes on import, and the engine's lookups that need no database:
// question 12 imported as local question 840, 13 as 841, questionnaire 3 as local 77, and an
// answer choice 1234 known from the site's history as local 5678.
#include "CImportEngine.h"
#include "CSites.h"
#include "QtPrint.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace {

QString U(const char* utf8) { return QString::fromUtf8(utf8); }

const QString kContext = QStringLiteral("Qre <Suivi> - Qon <Poids> - incidence <valeur>.");

class Rewriting : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Question 12 becomes 840 and 13 becomes 841, so "{Q12.3:Poids}" is rewritten
        // "{Q840.77:Poids}" with questionnaire 3 mapped to 77 below.
        AddQuestion(12, 840);
        AddQuestion(13, 841);
        auto questionnaire = std::make_unique<TCQuestionnaireImport>();
        questionnaire->CodeSource = 3;
        questionnaire->CodeLocal = 77;
        engine.QuestionnairesImport.push_back(std::move(questionnaire));
        auto unsaved = std::make_unique<TCQuestionnaireImport>();
        unsaved->CodeSource = 9; // in the file, not created
        engine.QuestionnairesImport.push_back(std::move(unsaved));
        // A type 3 history row maps answer choice 1234 to local 5678, so "`1234" is rewritten
        // "`5678" and "`001234" gives the same result.
        AddHistory(3, 1234, 5678);
        // A local reference of 0 counts as none: the choiceNeverCreated case expects "`4321" to be
        // reported as outside the import.
        AddHistory(3, 4321, 0); // a choice whose creation failed once
    }

    // Appends in order; TheFirstImportedObjectOfACodeCounts relies on a later question with the
    // same source code being ignored by the lookup.
    void AddQuestion(int source, int local)
    {
        auto q = std::make_unique<TCQuestionImport>();
        q->CodeSource = source;
        q->CodeLocal = local;
        engine.QuestionsImport.push_back(std::move(q));
    }
    void AddHistory(int type, int ext, int loc)
    {
        auto item = std::make_unique<TCImportItem>();
        item->type_import = type;
        item->reference_ext = ext;
        item->reference_loc = loc;
        engine.Historique.Ajouter(std::move(item));
    }

    // gtest builds a fresh fixture for each test, so every case starts with an empty Journal.
    TCImportEngine engine;
};

struct Case {
    const char* name;
    const char* text;
    const char* result;
    std::vector<const char*> journal; // after the context
};

class RewritingTable : public Rewriting, public ::testing::WithParamInterface<Case> {};

TEST_P(RewritingTable, Rewrites)
{
    const Case& c = GetParam();
    // The rewritten text and the journal are checked apart: a case can change nothing in the text
    // and still journal a problem, as choiceTooLong does.
    EXPECT_EQ(engine.ConvertirIncidence(U(c.text), kContext), U(c.result));
    QStringList expected;
    for (const char* line : c.journal)
        expected << kContext + U(line);
    // The whole list is compared, so order and count matter: in journalOrder, "code inconnu" and
    // "pb analyse" lines come first, then the references outside the import.
    EXPECT_EQ(engine.Journal, expected);
}

// A result that starts with "@@@@@ " marks a text with an unknown code, an unclosed brace or an
// unresolved reference. In questionOutside the same reference given twice is journaled once, while
// choiceWithoutDigits journals its two parse problems twice.
const Case kCases[] = {
    {"questionAndQuestionnaire", "{Q12.3:Poids} > 5", "{Q840.77:Poids} > 5", {}},
    {"suffix", "{C12@:choix}", "{C840@:choix}", {}},
    {"lowerCaseLetter", "{q12:Poids}", "{Q840:Poids}", {}},
    {"lettersDAndP", "{d12}{p13.3}", "{D840}{P841.77}", {}},
    {"remainderNotCarried", "{Q12:Poids}+{Q13}", "{Q840:Poids}+{Q841}", {}},
    {"blanksInNumbers", "{Q 12 . 3 :x}", "{Q840.77:x}", {}},
    {"questionnaireZero", "{Q12.0:x}", "{Q840:x}", {}},
    {"noNumber", "{Qabc} {q}", "{Qabc} {q}", {}},
    {"questionOutside",
     "{Q99.3:x} et {q99.3:x}",
     "@@@@@ {Q99.3:x} et {Q99.3:x}",
     {" - référence à une question hors importation {Q99.3:x}"}},
    {"questionnaireOutside", "{Q12.9:x}", "@@@@@ {Q12.9:x}", {" - référence à une question hors importation {Q12.9:x}"}},
    {"twoDots", "{Q1.2.3:x}", "@@@@@ {Q1.2.3:x}", {" - référence à une question hors importation {Q1.2.3:x}"}},
    {"innerBlank", "{Q1 2:x}", "@@@@@ {Q1 2:x}", {" - référence à une question hors importation {Q1 2:x}"}},
    {"numberTooLarge",
     "{Q99999999999}",
     "@@@@@ {Q99999999999}",
     {" - référence à une question hors importation {Q99999999999}"}},
    {"antecedent", "{A12:Tabac}", "@@@@@ {A12:Tabac}", {" - fait référence à un antécédent {A12:Tabac}- A VERIFIER"}},
    {"rAndV", "{R1} {V2:x}", "{R1} {V2:x}", {}},
    {"unknownLetter", "{X1}", "@@@@@ {X1}", {" - code inconnu {X1}"}},
    {"emptyCode", "{}", "@@@@@ {}", {" - code inconnu {}"}},
    {"leadingBlank", "{ Q12.3:x}", "@@@@@ { Q12.3:x}", {" - code inconnu { Q12.3:x}"}},
    {"closingBraceAlone", "a}b {Q12}", "a}b {Q840}", {}},
    {"braceCodeAndChoice", "SI({C12@:q} = `1234 ; 1 ; 0)", "SI({C840@:q} = `5678 ; 1 ; 0)", {}},
    {"choiceAtTheEnd", "x = `1234", "x = `5678", {}},
    {"choiceWithLeadingZeros", "`001234", "`5678", {}},
    // Leading zeros count for nothing, however many: the number is read, not its length.
    {"manyLeadingZeros", "{Q000000000012.0000000000003:x} = `00000001234", "{Q840.77:x} = `5678", {}},
    {"manyLeadingZerosTooLarge",
     "{Q0002147483648} `0002147483648",
     "@@@@@ {Q0002147483648} `0002147483648",
     {" - pb analyse code modalité `0002147483648", " - référence à une question hors importation {Q0002147483648}"}},
    {"onlyZeros", "{Q000000000000} `00000000000", "@@@@@ {Q000000000000} `00000000000",
     {" - référence à une question hors importation {Q000000000000}",
      " - référence à un code modalité hors importation `00000000000"}},
    {"choiceOutside",
     "`77 ou `77",
     "@@@@@ `77 ou `77",
     {" - référence à un code modalité hors importation `77"}},
    {"choiceNeverCreated", "`4321", "@@@@@ `4321", {" - référence à un code modalité hors importation `4321"}},
    {"choiceWithoutDigits", "a ` b`", "a ` b`", {" - pb analyse code modalité `", " - pb analyse code modalité `"}},
    {"choiceTooLong",
     "`99999999999",
     "`99999999999",
     {" - pb analyse code modalité `99999999999"}},
    {"journalOrder",
     "{Q99} `77 {X} `",
     "@@@@@ {Q99} `77 {X} `",
     {" - code inconnu {X}", " - pb analyse code modalité `", " - référence à une question hors importation {Q99}",
      " - référence à un code modalité hors importation `77"}},
    {"wizComment", "x /*WIZ:note*/ y", "x  y", {}},
    {"wizCommentUnclosed", "x /*WIZ:note", "x ", {}},
    {"onlyTheFirstWizComment", "/*WIZ:a*/b/*WIZ:c*/", "b/*WIZ:c*/", {}},
    {"wizAfterRewriting", "{Q12}/*WIZ:{Q13}*/", "{Q840}", {}},
    {"unclosedBrace",
     "abc {Q12",
     "@@@@@ abc {/* ERR : ACCOLADE NON FERMEE */Q12",
     {" - accolade non fermée : {Q12"}},
    {"unclosedBraceAfterAnUnresolvedCode",
     "{Q99.1:x} {Q12 `1234",
     "@@@@@ {Q99.1:x} {/* ERR : ACCOLADE NON FERMEE */Q12 `1234",
     {" - accolade non fermée : {Q12 `1234", " - référence à une question hors importation {Q99.1:x}"}},
    {"unclosedBraceLongRest",
     "{0123456789012345678901234567890123456789ABC",
     "@@@@@ {/* ERR : ACCOLADE NON FERMEE */0123456789012345678901234567890123456789ABC",
     {" - accolade non fermée : {0123456789012345678901234567890123456789..."}},
    {"empty", "", "", {}},
    {"accentsKept", "{Q12:Poids élevé} £ é", "{Q840:Poids élevé} £ é", {}},
};

// Each case's name becomes the test name, so names must be unique and valid as identifiers.
INSTANTIATE_TEST_SUITE_P(Cases, RewritingTable, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

TEST_F(Rewriting, TheFirstImportedObjectOfACodeCounts)
{
    // A second question 12, mapped to 999, is appended after the one mapped to 840; the lookup
    // must still return 840.
    AddQuestion(12, 999);
    EXPECT_EQ(engine.CodeLocalQuestion(12), 840);
    EXPECT_EQ(engine.CodeLocalQuestion(14), 0);
    EXPECT_EQ(engine.CodeLocalQuestionnaire(3), 77);
    // Questionnaire 9 is imported but never got a local code; like the unknown code 14 above, it
    // yields 0.
    EXPECT_EQ(engine.CodeLocalQuestionnaire(9), 0);
}

// A local library filled by hand, in libelle order as the database would give it.
class Library : public ::testing::Test {
protected:
    // Codes follow the order of addition (first local is 1), so tests must add names in libelle
    // order, as the database would return them.
    void AddLocal(const QString& libelle, const QString& uid = QString())
    {
        auto q = std::make_unique<TCQuestion>();
        q->code_question = static_cast<int>(engine.QuestionsLocales.Questions.size()) + 1;
        q->libelle = libelle;
        q->unique_id = uid;
        engine.QuestionsLocales.Questions.push_back(std::move(q));
    }
    // Returns the position in QuestionsImport, which is the index that ChercherConflitQuestion
    // takes.
    int AddImported(const QString& libelle, const QString& uid = QString())
    {
        auto q = std::make_unique<TCQuestionImport>();
        q->libelle = libelle;
        q->unique_id = uid;
        engine.QuestionsImport.push_back(std::move(q));
        return static_cast<int>(engine.QuestionsImport.size()) - 1;
    }
    // "kind:code" of the conflict, "" without one.
    QString Conflict(int index)
    {
        // Output parameters, read only when the search reports a conflict.
        int kind = -1;
        TCQuestion* local = nullptr;
        if (!engine.ChercherConflitQuestion(index, kind, local))
            return QString();
        return QString::number(kind) + QLatin1Char(':') + QString::number(local->code_question);
    }

    TCImportEngine engine;
};

TEST_F(Library, NewNames)
{
    AddLocal(QStringLiteral("Poids"));
    AddLocal(QStringLiteral("poids (a)"));
    AddLocal(QStringLiteral("Taille (A)"));
    AddLocal(QString(46, QLatin1Char('x')) + QStringLiteral(" (a)"));
    // The library is indexed once it is filled; the name lookups below run over that index.
    engine.IndexerLibrairie();
    // "poids (a)" already takes mark (a) though its case differs, so "Poids" gets (b); "Taille
    // (A)" does the same for Taille.
    EXPECT_EQ(engine.DeterminerNouveauNom(QStringLiteral("Poids")), QStringLiteral("Poids (b)"));
    EXPECT_EQ(engine.DeterminerNouveauNom(QStringLiteral("Taille")), QStringLiteral("Taille (b)"));
    EXPECT_EQ(engine.DeterminerNouveauNom(QStringLiteral("Age")), QStringLiteral("Age (a)"));
    // A long name keeps its mark within what the database stores.
    EXPECT_EQ(engine.DeterminerNouveauNom(QString(60, QLatin1Char('x'))), QString(46, QLatin1Char('x')) + " (b)");
    // 47 characters are cut to 46 so that the name plus " (a)" fits in 50; no local holds that
    // name, so the mark is (a).
    EXPECT_EQ(engine.DeterminerNouveauNom(QString(47, QLatin1Char('y'))), QString(46, QLatin1Char('y')) + " (a)");
}

TEST_F(Library, Conflicts)
{
    AddLocal(QStringLiteral("Age"), QStringLiteral("UID-2"));
    AddLocal(QStringLiteral("Poids"), QStringLiteral("UID-1"));
    AddLocal(QStringLiteral("Poids"), QStringLiteral("UID-3"));
    AddLocal(U("Élévation"));
    AddLocal(QString(50, QLatin1Char('z')));
    // Blank identifiers in the library too: an imported blank one still meets none of them.
    AddLocal(QStringLiteral("Blanc"), QStringLiteral("  "));
    engine.IndexerLibrairie();
    // No identifier: "POIDS" meets the first local "Poids" by name regardless of case, giving kind
    // 2 and code 2.
    const int sameName = AddImported(QStringLiteral("POIDS"));
    // "uid-2" matches Age's "UID-2" regardless of case, and the result is that identifier conflict
    // (kind 1, code 1), not the name Poids.
    const int uidFirst = AddImported(QStringLiteral("Poids"), QStringLiteral("uid-2"));
    // UID-3 belongs to a local also named Poids; the expected answer is the name conflict with the
    // first Poids, code 2.
    const int nameFirst = AddImported(QStringLiteral("Poids"), QStringLiteral("UID-3"));
    const int blankUid = AddImported(QStringLiteral("Autre"), QStringLiteral("  "));
    // Only ASCII letters compare without case: "éLévation" does not meet "Élévation".
    const int accent = AddImported(U("éLévation"));
    // Names compare on their first 50 characters: 50 'Z's followed by more text meet the local
    // made of 50 'z's, code 5.
    const int longName = AddImported(QString(50, QLatin1Char('Z')) + QStringLiteral(" de plus"));
    const int none = AddImported(QStringLiteral("Autre"), QStringLiteral("UID-9"));
    EXPECT_EQ(Conflict(sameName), QStringLiteral("2:2"));
    EXPECT_EQ(Conflict(uidFirst), QStringLiteral("1:1"));
    EXPECT_EQ(Conflict(nameFirst), QStringLiteral("2:2"));
    EXPECT_EQ(Conflict(blankUid), QString());
    EXPECT_EQ(Conflict(accent), QString());
    EXPECT_EQ(Conflict(longName), QStringLiteral("2:5"));
    EXPECT_EQ(Conflict(none), QString());
}

TEST(SummaryRuleLabels, ByTypeAndSubType)
{
    struct Label {
        int type, sousType;
        const char* text;
    };
    // The sub-type only matters for type 1: sub-types 27 and 0 both give the generic pmsi label.
    // Types 11 and -1 give an empty label.
    const Label labels[] = {{0, 5, "non défini"},        {1, 1, "pmsi acte"},
                            {1, 11, "pmsi scéances"},    {1, 15, "pmsi diag pal. enf."},
                            {1, 26, "pmsi poids enfant"}, {1, 30, "pmsi ccam"},
                            {1, 27, "pmsi autre (jumeaux ?)"}, {1, 0, "pmsi autre (jumeaux ?)"},
                            {2, 0, "collatéraux"},       {3, 0, "signalitique"},
                            {4, 0, "entête de consultation"}, {5, 0, "fiche de synthèse"},
                            {6, 0, "ordonnance"},        {7, 0, "antécédent"},
                            {8, 0, "allergie"},          {9, 0, "courrier"},
                            {10, 4, "questionnaire fils"}, {11, 0, ""},
                            {-1, 0, ""}};
    for (const Label& l : labels) {
        TCResume r;
        r.type_resume = l.type;
        r.sous_type = l.sousType;
        // Streams type and sub-type so that a failing row can be identified.
        EXPECT_EQ(LibelleTypeResume(r), U(l.text)) << l.type << "/" << l.sousType;
    }
}

TEST(History, LookupsKeepTheFirstRowAndFollowRemovals)
{
    TCImports history;
    const auto add = [&](int type, int ext, int loc) {
        auto item = std::make_unique<TCImportItem>();
        item->type_import = type;
        item->reference_ext = ext;
        item->reference_loc = loc;
        // Ajouter returns the stored row; the tests use that pointer with Find and Retirer.
        return history.Ajouter(std::move(item));
    };
    TCImportItem* first = add(1, 10, 100);
    add(2, 10, 200);
    add(1, 10, 101);
    // Find takes the external reference first and the type second, the reverse of the add lambda's
    // order.
    ASSERT_EQ(history.Find(10, 1), first);
    EXPECT_EQ(history.Find(10, 2)->reference_loc, 200);
    EXPECT_EQ(history.Find(10, 3), nullptr);
    EXPECT_EQ(history.Find(11, 1), nullptr);
    history.Retirer(first);
    ASSERT_NE(history.Find(10, 1), nullptr);
    EXPECT_EQ(history.Find(10, 1)->reference_loc, 101);
    EXPECT_EQ(history.Count(), 2);
    // The copy is taken after the first removal, so restoring brings back only rows 200 and 101.
    const auto copy = history.Copie();
    history.Retirer(history.Find(10, 1));
    EXPECT_EQ(history.Find(10, 1), nullptr);
    history.Restaurer(copy);
    EXPECT_EQ(history.Find(10, 1)->reference_loc, 101);
}

// Many rows, some keys shared by several rows, removed in an order that is not the list's: after
// every removal each key finds the first of its remaining rows, and the list keeps its order
// through a copy and a restore.
TEST(History, ManyRemovalsKeepTheFirstRowOfEachKeyAndTheOrder)
{
    TCImports history;
    struct Row {
        int type;
        int ext;
        int loc;
    };
    std::vector<Row> model; // what the list must hold, in order
    std::vector<TCImportItem*> items;
    // Worked keys: i=0 and i=7 are type 3 with ext 100000+i; i=1,2 share type 1 ext 0; i=3,4,5
    // share ext 1, so a key holds one to three rows.
    for (int i = 0; i < 3000; ++i) {
        // Keys of 1 to 3 rows: ext i / 3 under type 1, every row of type 3 its own key.
        const Row row{i % 7 == 0 ? 3 : 1, i % 7 == 0 ? 100000 + i : i / 3, i + 1};
        auto item = std::make_unique<TCImportItem>();
        item->type_import = row.type;
        item->reference_ext = row.ext;
        item->reference_loc = row.loc;
        items.push_back(history.Ajouter(std::move(item)));
        model.push_back(row);
    }
    // A linear scan of the model gives the expected first row of a key: its earliest remaining
    // row.
    const auto firstInModel = [&](int type, int ext) -> int {
        for (const Row& r : model)
            if (r.type == type && r.ext == ext)
                return r.loc;
        return 0;
    };
    const auto check = [&] {
        ASSERT_EQ(history.Count(), static_cast<int>(model.size()));
        // Type 1 ext values run from 0 to 999, since i/3 never exceeds 999, so this loop covers
        // every shared key.
        for (int ext = 0; ext < 1000; ++ext) {
            const TCImportItem* found = history.Find(ext, 1);
            ASSERT_EQ(found ? found->reference_loc : 0, firstInModel(1, ext)) << "ext " << ext;
        }
        const std::vector<TCImportItem> copy = history.Copie();
        ASSERT_EQ(copy.size(), model.size());
        for (std::size_t i = 0; i < copy.size(); ++i)
            ASSERT_EQ(copy[i].reference_loc, model[i].loc) << "row " << i;
    };
    // Every other row from the end, then every fifth from the start: firsts, middles and lasts of
    // shared keys alike.
    std::vector<int> order;
    // Odd indices 2999 down to 1 make 1500 removals; the even multiples of 5 (0, 10, …, 2990) add
    // 300 more, leaving 1200 rows.
    for (int i = 2999; i >= 0; i -= 2)
        order.push_back(i);
    for (int i = 0; i < 3000; i += 5)
        if (i % 2 == 0)
            order.push_back(i);
    for (std::size_t n = 0; n < order.size(); ++n) {
        const int i = order[n];
        history.Retirer(items[static_cast<std::size_t>(i)]);
        model.erase(std::find_if(model.begin(), model.end(), [&](const Row& r) { return r.loc == i + 1; }));
        // A full check scans the model a thousand times, so it runs only every 250 removals and
        // once at the end.
        if (n % 250 == 0)
            check();
    }
    check();
    // A row already removed, or never held, is ignored.
    TCImportItem stranger;
    // A row that the list never held must leave the count unchanged.
    history.Retirer(&stranger);
    EXPECT_EQ(history.Count(), static_cast<int>(model.size()));

    // Restored from a copy: the same firsts, and removals go on from there.
    const std::vector<TCImportItem> copy = history.Copie();
    history.Vider();
    EXPECT_EQ(history.Find(1, 1), nullptr);
    history.Restaurer(copy);
    check();
    // Removes the first row of key ext 1 type 1 until Find gives none, so each remaining row of
    // that key comes first in turn.
    while (TCImportItem* first = history.Find(1, 1)) {
        const int loc = first->reference_loc;
        history.Retirer(first);
        model.erase(std::find_if(model.begin(), model.end(), [&](const Row& r) { return r.loc == loc; }));
    }
    check();
}

// The local questionnaires by code: the first of the list with that code, none for a code that no
// longer exists, and the same answers once the list has changed since it was indexed.
TEST(LocalQuestionnaires, LookupsByCodeGiveTheFirstOfTheList)
{
    TCImportEngine engine;
    auto& list = engine.QuestionnairesLocaux.Questionnaires;
    const auto add = [&](int code, const QString& libelle) {
        auto q = std::make_unique<TCQuestionnaire>();
        q->code_questionnaire = code;
        q->libelle = libelle;
        list.push_back(std::move(q));
    };
    for (int i = 0; i < 2000; ++i)
        add(3 * i + 1, QStringLiteral("n%1").arg(i));
    add(301, QStringLiteral("second 301")); // a code twice: the first one counts
    engine.IndexerLibrairie();
    const auto walk = [&](int code) -> TCQuestionnaire* {
        for (const auto& q : list)
            if (q->code_questionnaire == code)
                return q.get();
        return nullptr;
    };
    // Codes from -1 to 6099 cover the gaps between codes, every listed code, and codes past the
    // last one, all compared with a plain walk of the list.
    for (int code = -1; code < 6100; ++code)
        ASSERT_EQ(engine.QuestionnaireLocalParCode(code), walk(code)) << code;
    EXPECT_EQ(engine.QuestionnaireLocalParCode(301)->libelle, QStringLiteral("n100"));

    // Changed after indexing: one removed at the front and one added at the end (as many as
    // were indexed), then one more.
    list.erase(list.begin());
    // The list now has as many entries as were indexed, but code 1 is a new object; the lookup
    // must return it, not the erased one.
    add(1, QStringLiteral("back"));
    for (int code : {1, 4, 301, 5998, 7000})
        EXPECT_EQ(engine.QuestionnaireLocalParCode(code), walk(code)) << code;
    EXPECT_EQ(engine.QuestionnaireLocalParCode(1)->libelle, QStringLiteral("back"));
    // A code added after indexing, beyond every indexed one, must also be found.
    add(7000, QStringLiteral("new"));
    for (int code : {1, 4, 301, 7000, 7001})
        EXPECT_EQ(engine.QuestionnaireLocalParCode(code), walk(code)) << code;
}

TEST(Sites, LowerCasingTouchesOnlyAToZ)
{
    // Only A to Z are lowered: É and é stay as they are.
    EXPECT_EQ(LowerAscii(U("ABC-Éé-xyz")), U("abc-Éé-xyz"));
}

} // namespace
