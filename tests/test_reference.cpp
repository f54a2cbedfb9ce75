// Reference data on both servers: the options (one alone, and the cache of global options with
// the default group of users) and the users list.
#include "AppControl.h"
#include "CConnexion.h"
#include "CMedecins.h"
#include "COptions.h"
#include "Errors.h"
#include "Prompt.h"
#include "QtPrint.h"
#include "SchemaBuilder.h"
#include "ScriptedPrompts.h"
#include "TestConnexion.h"

namespace {

const QString noGroupMessage = QStringLiteral("Impossible de déterminer le groupe par défaut.\r\n"
                                              "Le lancement de Velmora est impossible.");

// Fixture on the global connection for the options cache and the users list. Each test starts from
// the known tables, a fresh gGlobaleOption and no end request. TearDown resets the same two, so
// the next test does not inherit this one's loaded cache or a pending request to quit.
class ReferenceTest : public GlobalCnxTest {
protected:
    void SetUp() override
    {
        // The base SetUp opens the connection for the server kind under test; after a fatal
        // failure there, nothing below can reach a database, so SetUp stops.
        GlobalCnxTest::SetUp();
        if (HasFatalFailure())
            return;
        // ASSERT_NO_THROW turns a schema error into a test failure instead of an exception
        // escaping SetUp.
        ASSERT_NO_THROW(CreateKnownTables(Db().Raw()));
        // Recreated only once the tables exist, so the cache's first search loads from this test's
        // rows and not from state left by an earlier test.
        RecreateGlobaleOption();
        ResetEndRequest();
    }
    void TearDown() override
    {
        // Dropping the cache before the base teardown keeps its loaded items, built from this
        // test's rows, away from the next test.
        RecreateGlobaleOption();
        ResetEndRequest();
        GlobalCnxTest::TearDown();
    }

    // Explicit keys from 100 on, clear of the first values of the Firebird generators.
    void Option(int key, const QString& mnemonique, int codeMedecin, const QString& valeurNum,
                const QString& valeurChaine = QStringLiteral("NULL"))
    {
        // Only the mnemonic is quoted, through the connection's QuotedStr, so names such as
        // "l'option" pass. valeurNum and valeurChaine are pasted as SQL literals: callers pass
        // "NULL", a number, or an already quoted string like "'BASE-42'". The tests use
        // codeMedecin -1 for a global option and a positive code for one user's option.
        Db().Exec(QStringLiteral("INSERT INTO OPT_PARAM_MEDECIN (code_param_medecin, mnemonique, code_medecin, "
                                 "valeur_num, valeur_chaine) VALUES (%1, %2, %3, %4, %5)")
                      .arg(key)
                      .arg(gConnexion->QuotedStr(mnemonique))
                      .arg(codeMedecin)
                      .arg(valeurNum, valeurChaine));
    }
    // The label is fixed. estMedecin -1 marks a group that the default-group fallback may pick,
    // and 0 one it skips, as the DefaultGroup cases show.
    void Groupe(int code, int estMedecin)
    {
        Db().Exec(QStringLiteral("INSERT INTO GLB_GROUPE (code_groupe, lib_groupe, est_medecin) VALUES (%1, 'g', %2)")
                      .arg(code)
                      .arg(estMedecin));
    }
    // Each row comes back as its five columns joined by "|", with Null shown as "<null>", ordered
    // by key. The default "1 = 1" returns every row; a caller passes a condition such as
    // "code_param_medecin = 104" to see one row.
    QStringList Options(const QString& where = QStringLiteral("1 = 1"))
    {
        return Db().Rows(QStringLiteral("SELECT code_param_medecin, mnemonique, code_medecin, valeur_num, valeur_chaine "
                                        "FROM OPT_PARAM_MEDECIN WHERE %1 ORDER BY code_param_medecin")
                             .arg(where));
    }
};

} // namespace

// The first Find loads every global option into the cache and sets GroupeDefaut from the
// GroupeReferant row. Lookups in the cache ignore case. A name the cache lacks is looked up in the
// database once and then kept.
TEST_P(ReferenceTest, GlobalOptionsAreFoundWithoutRegardToCaseAndFetchedOnce)
{
    Option(101, QStringLiteral("SIGNATURE_BASE"), -1, QStringLiteral("NULL"), QStringLiteral("'BASE-42'"));
    Option(102, QStringLiteral("GroupeReferant"), -1, QStringLiteral("3"));
    Option(103, QStringLiteral("VERROU_HPRIM"), 5, QStringLiteral("1"), QStringLiteral("'à un utilisateur'"));
    // No prompt is scripted; the count checked at the end proves that neither the load nor the
    // searches showed anything.
    ScriptedPrompts prompts; // none expected

    TCOptionItem* item = nullptr;
    ASSERT_TRUE(gGlobaleOption->Find(QStringLiteral("signature_base"), item));
    ASSERT_TRUE(item);
    EXPECT_EQ(item->Mnemonique, QStringLiteral("SIGNATURE_BASE"));
    EXPECT_EQ(item->CodeParamMedecin, 101);
    EXPECT_EQ(item->CodeMedecin, -1);
    EXPECT_EQ(item->ValeurNum, -1); // Null in the cache
    EXPECT_EQ(item->ValeurChaine, QStringLiteral("BASE-42"));
    EXPECT_EQ(gGlobaleOption->GroupeDefaut, 3);
    // Two items, not three: row 103 belongs to user 5 and stays out of the global cache. The cache
    // keeps key order, so index 1 is row 102.
    ASSERT_EQ(gGlobaleOption->Options.size(), 2u);
    EXPECT_EQ(gGlobaleOption->Options[1]->Mnemonique, QStringLiteral("GroupeReferant"));

    // An option of a user is not a global option.
    EXPECT_FALSE(gGlobaleOption->Find(QStringLiteral("VERROU_HPRIM"), item));
    // A failed Find also clears the out pointer, so a caller cannot keep using the item from an
    // earlier search.
    EXPECT_EQ(item, nullptr);

    // Stored after the cache was loaded: fetched once, then kept under the name as asked.
    Option(104, QStringLiteral("VERROU_MODALITE"), -1, QStringLiteral("9"), QStringLiteral("'oui'"));
    // Row 104 was added after the load. Find misses it in the cache, reads it from the database
    // and appends it, taking the count from 2 to 3.
    ASSERT_TRUE(gGlobaleOption->Find(QStringLiteral("VERROU_MODALITE"), item));
    EXPECT_EQ(item->CodeParamMedecin, 104);
    EXPECT_EQ(item->ValeurNum, 9);
    ASSERT_EQ(gGlobaleOption->Options.size(), 3u);
    // With the row deleted, the next search must be answered by the cache: the same pointer
    // returned proves no second query was made.
    Db().Exec(QStringLiteral("DELETE FROM OPT_PARAM_MEDECIN WHERE code_param_medecin = 104"));
    TCOptionItem* again = nullptr;
    ASSERT_TRUE(gGlobaleOption->Find(QStringLiteral("Verrou_Modalite"), again));
    EXPECT_EQ(again, item);

    // The database compares by its own rules: MySQL's collation ignores case, Firebird's does not.
    Option(105, QStringLiteral("VERROU_GLOSSAIRE"), -1, QStringLiteral("0"));
    // The fallback query compares names with the server's collation. On MySQL "verrou_glossaire"
    // matches the stored VERROU_GLOSSAIRE and is cached under the name as asked; on Firebird it is
    // not found and nothing is appended.
    const bool found = gGlobaleOption->Find(QStringLiteral("verrou_glossaire"), item);
    EXPECT_EQ(found, !IsFirebird());
    if (found) {
        EXPECT_EQ(item->Mnemonique, QStringLiteral("verrou_glossaire"));
    }
    EXPECT_EQ(gGlobaleOption->Options.size(), found ? 4u : 3u);
    EXPECT_EQ(prompts.Seen().size(), 0u);
}

// Table of cases for the choice of GroupeDefaut during the load: the GroupeReferant option when it
// is non-zero, otherwise a group with est_medecin -1, otherwise 0 together with a message and an
// end request.
TEST_P(ReferenceTest, DefaultGroup)
{
    // This local struct hides the fixture's Option method inside the test body, which is why the
    // loop below calls it as ReferenceTest::Option.
    struct Option {
        int key;
        const char* mnemonique;
        const char* valeurNum;
    };
    struct Case {
        const char* name;
        std::vector<Option> options;
        std::vector<std::pair<int, int>> groups; // code_groupe, est_medecin
        int expected;                            // 0: the message and the end request
    };
    // Groups 6 and 4 both have est_medecin -1, and 6 is inserted first. The fallback still yields
    // 4 in every case, so the choice does not follow insertion order.
    const std::vector<std::pair<int, int>> groups = {{2, 0}, {6, -1}, {4, -1}, {3, 0}};
    // Traced examples: "referant" with 7 gives 7; 0 or Null gives 4 through the fallback. With 7
    // at key 101 and 8 at key 102 the later row wins (8); a later 0 falls back to 4.
    // "GROUPEREFERANT" is not taken as the option, even where the server ignores case. Without any
    // group that has est_medecin -1 the result is 0.
    const Case cases[] = {
        {"referant", {{101, "GroupeReferant", "7"}}, groups, 7},
        {"referant_zero", {{101, "GroupeReferant", "0"}}, groups, 4},
        {"referant_null", {{101, "GroupeReferant", "NULL"}}, groups, 4},
        {"later_row_wins", {{101, "GroupeReferant", "7"}, {102, "GroupeReferant", "8"}}, groups, 8},
        {"later_zero_wins", {{101, "GroupeReferant", "7"}, {102, "GroupeReferant", "0"}}, groups, 4},
        {"case_counts", {{101, "GROUPEREFERANT", "7"}}, groups, 4},
        {"no_option", {}, groups, 4},
        {"no_physicians_group", {{101, "SIGNATURE_BASE", "1"}}, {{2, 0}}, 0},
        {"nothing", {}, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both tables are emptied for each case, so no case sees rows from the one before.
        Db().Exec(QStringLiteral("DELETE FROM OPT_PARAM_MEDECIN"));
        Db().Exec(QStringLiteral("DELETE FROM GLB_GROUPE"));
        for (const Option& o : c.options)
            ReferenceTest::Option(o.key, QLatin1String(o.mnemonique), -1, QLatin1String(o.valeurNum));
        for (const auto& [code, estMedecin] : c.groups)
            Groupe(code, estMedecin);
        // A fresh cache and a cleared end request for each case, so the next Find runs the load
        // again on this case's rows.
        RecreateGlobaleOption();
        ResetEndRequest();
        ScriptedPrompts prompts;
        // The message box is scripted only when no group can be found; in every other case a
        // prompt would be unexpected.
        if (c.expected == 0)
            prompts.Box(noGroupMessage, ApplicationTitle(), IDOK);
        TCOptionItem* item = nullptr;
        // The result is ignored; the search serves only to trigger the load that sets
        // GroupeDefaut. In the "nothing" case SIGNATURE_BASE does not even exist.
        gGlobaleOption->Find(QStringLiteral("SIGNATURE_BASE"), item);
        EXPECT_EQ(gGlobaleOption->GroupeDefaut, c.expected);
        EXPECT_EQ(EndRequested(), c.expected == 0);
        if (c.expected == 0) {
            ASSERT_EQ(prompts.Seen().size(), 1u);
            // The no-group box is shown with the MB_APP_OK flags.
            EXPECT_EQ(prompts.Seen()[0].options, MB_APP_OK);
        }
        // Every global row is cached, including both GroupeReferant rows of the two "later" cases:
        // duplicates are kept, not merged.
        EXPECT_EQ(gGlobaleOption->Options.size(), c.options.size());
    }
}

// An empty options table leaves the cache empty, and an empty cache is loaded again at each
// search. Two searches therefore show the no-group box twice, and both boxes are scripted.
TEST_P(ReferenceTest, WithoutGlobalOptionsEverySearchLoadsAgain)
{
    ScriptedPrompts prompts;
    prompts.Box(noGroupMessage, ApplicationTitle(), IDOK).Box(noGroupMessage, ApplicationTitle(), IDOK);
    TCOptionItem* item = nullptr;
    EXPECT_FALSE(gGlobaleOption->Find(QStringLiteral("SIGNATURE_BASE"), item));
    EXPECT_FALSE(gGlobaleOption->Find(QStringLiteral("SIGNATURE_BASE"), item));
    // Nothing scripted is left over, so the second search did reload.
    EXPECT_EQ(prompts.Pending(), 0);
    EXPECT_TRUE(EndRequested());

    // Once options exist, the next search loads them all, and the group with them.
    Option(101, QStringLiteral("SIGNATURE_BASE"), -1, QStringLiteral("0"), QStringLiteral("'S'"));
    Option(102, QStringLiteral("GroupeReferant"), -1, QStringLiteral("5"));
    // Once rows exist, the next search loads them and GroupeDefaut follows row 102's value, 5.
    ASSERT_TRUE(gGlobaleOption->Find(QStringLiteral("SIGNATURE_BASE"), item));
    EXPECT_EQ(gGlobaleOption->Options.size(), 2u);
    EXPECT_EQ(gGlobaleOption->GroupeDefaut, 5);
}

// A Null numeric value reads as -1 through the cache load but as 0 through TCOptionItem::Charger,
// so the two ways of reading an option differ for the same row.
TEST_P(ReferenceTest, NullNumericValueReadsMinusOneInTheCacheAndZeroAlone)
{
    Option(101, QStringLiteral("SIGNATURE_BASE"), -1, QStringLiteral("NULL"), QStringLiteral("'S'"));
    Option(102, QStringLiteral("GroupeReferant"), -1, QStringLiteral("3"));
    ScriptedPrompts prompts; // none expected
    TCOptionItem* cached = nullptr;
    ASSERT_TRUE(gGlobaleOption->Find(QStringLiteral("SIGNATURE_BASE"), cached));
    EXPECT_EQ(cached->ValeurNum, -1);

    TCOptionItem alone;
    // Charger takes the user code (-1 for global), the mnemonic and a flag, and returns true when
    // the row was found.
    EXPECT_TRUE(alone.Charger(-1, QStringLiteral("SIGNATURE_BASE"), true));
    EXPECT_EQ(alone.CodeParamMedecin, 101);
    EXPECT_EQ(alone.ValeurNum, 0);
    EXPECT_EQ(alone.ValeurChaine, QStringLiteral("S"));

    // Saving the cached option back writes the -1 it holds.
    cached->ValeurChaine = QStringLiteral("S2");
    // Only ValeurChaine was changed, yet the row's numeric column goes from Null to -1, because
    // the save writes the whole item as cached. Row 102 is left untouched.
    cached->Sauver(true);
    EXPECT_EQ(Options(), QStringList({QStringLiteral("101|SIGNATURE_BASE|-1|-1|S2"),
                                      QStringLiteral("102|GroupeReferant|-1|3|<null>")}));
}

// Two rows share the mnemonic and differ by user; asking for user 6 selects row 102, so the lookup
// uses both the mnemonic and the user code.
TEST_P(ReferenceTest, OneOptionLoadedAlone)
{
    Option(101, QStringLiteral("l'option"), 5, QStringLiteral("4"), QStringLiteral("'texte'"));
    Option(102, QStringLiteral("l'option"), 6, QStringLiteral("8"));
    ScriptedPrompts prompts; // none expected
    TCOptionItem item;
    EXPECT_TRUE(item.Charger(6, QStringLiteral("l'option"), false));
    EXPECT_EQ(item.CodeParamMedecin, 102);
    EXPECT_EQ(item.Mnemonique, QStringLiteral("l'option"));
    EXPECT_EQ(item.CodeMedecin, 6);
    EXPECT_EQ(item.ValeurNum, 8);
    EXPECT_EQ(item.ValeurChaine, QString()); // Null read as empty

    // Not found: the arguments are taken, the rest stays.
    item.ValeurChaine = QStringLiteral("avant");
    // When no row is found, Charger returns false. Mnemonique and CodeMedecin take the arguments,
    // while the key and values keep what the last load left (102, 8, "avant"). A caller must not
    // trust those fields after false.
    EXPECT_FALSE(item.Charger(7, QStringLiteral("absente"), true));
    EXPECT_EQ(item.Mnemonique, QStringLiteral("absente"));
    EXPECT_EQ(item.CodeMedecin, 7);
    EXPECT_EQ(item.CodeParamMedecin, 102);
    EXPECT_EQ(item.ValeurNum, 8);
    EXPECT_EQ(item.ValeurChaine, QStringLiteral("avant"));
}

TEST_P(ReferenceTest, FindOrCreateSavesANewOptionAtOnce)
{
    Option(101, QStringLiteral("SIGNATURE_BASE"), -1, QStringLiteral("1"), QStringLiteral("'S'"));
    Option(102, QStringLiteral("GroupeReferant"), -1, QStringLiteral("3"));
    ScriptedPrompts prompts; // none expected

    // Found: returned unchanged, nothing written.
    TCOptionItem* found = gGlobaleOption->FindOrCreate(QStringLiteral("signature_base"), QStringLiteral("X"), 9, true);
    // The existing option matched without regard to case, so the default string "X" and number 9
    // were ignored and nothing was saved.
    ASSERT_TRUE(found);
    EXPECT_EQ(found->ValeurChaine, QStringLiteral("S"));
    EXPECT_EQ(found->ValeurNum, 1);

    // New, with a mnemonic longer than the column keeps: the cache holds the whole name.
    const QString sixty = QString(50, QLatin1Char('M')) + QStringLiteral("0123456789");
    // Example: 50 'M' followed by "0123456789" makes 60 characters. The cache keeps all 60, while
    // the stored row holds only its first 50, which are just the 'M's.
    TCOptionItem* created = gGlobaleOption->FindOrCreate(sixty, QStringLiteral("valeur"), 12, true);
    ASSERT_TRUE(created);
    EXPECT_EQ(created->Mnemonique, sixty);
    // A created option is global (-1), and it received a positive key on its immediate save.
    EXPECT_EQ(created->CodeMedecin, -1);
    EXPECT_GT(created->CodeParamMedecin, 0);
    // The new item is appended at the end of the cache, after the two loaded rows.
    EXPECT_EQ(gGlobaleOption->Options.back().get(), created);
    const QString key = QStringLiteral("code_param_medecin = %1").arg(created->CodeParamMedecin);
    EXPECT_EQ(Options(key), QStringList(QStringLiteral("%1|%2|-1|12|valeur").arg(created->CodeParamMedecin).arg(sixty.left(50))));
    // Three rows: 101, 102 and the new one.
    EXPECT_EQ(Options().size(), 3);

    // Changed and saved again: an update of the same row.
    created->ValeurNum = 13;
    // This second save is an update of the row created above: the value changes to 13 and the row
    // count stays at 3.
    created->Sauver(false);
    EXPECT_EQ(Options(key), QStringList(QStringLiteral("%1|%2|-1|13|valeur").arg(created->CodeParamMedecin).arg(sixty.left(50))));
    EXPECT_EQ(Options().size(), 3);
}

TEST_P(ReferenceTest, FailuresAreShownAndTheCallerGoesOn)
{
    // With the table dropped, every query on options fails, which exercises each error path in
    // turn.
    ASSERT_TRUE(Db().Exec(QStringLiteral("DROP TABLE OPT_PARAM_MEDECIN")));
    ScriptedPrompts prompts;
    // The connection's own box for the failed query, then the routine's error window.
    prompts.AnyBox(IDOK).AnyError();
    TCOptionItem item;
    EXPECT_FALSE(item.Charger(-1, QStringLiteral("SIGNATURE_BASE"), true));
    ASSERT_EQ(prompts.Seen().size(), 2u);
    // Only the start is compared, because the server's error text follows "Err : ".
    EXPECT_TRUE(prompts.Seen()[1].text.startsWith(BuildErrorWindowText(
        nullptr, QStringLiteral("Erreur au chargement de l'option : SIGNATURE_BASE\r\nErr : "),
        QStringLiteral("TCOptionItem.Charger"))))
        << prompts.Seen()[1].text.toStdString();
    EXPECT_FALSE(prompts.Seen()[1].critical);

    // The cache: the load fails, then the search in the database.
    prompts.AnyBox(IDOK).AnyError().AnyBox(IDOK).AnyError();
    TCOptionItem* found = nullptr;
    EXPECT_FALSE(gGlobaleOption->Find(QStringLiteral("SIGNATURE_BASE"), found));
    EXPECT_EQ(found, nullptr);
    ASSERT_EQ(prompts.Seen().size(), 6u);
    EXPECT_TRUE(prompts.Seen()[3].text.startsWith(BuildErrorWindowText(
        nullptr, QStringLiteral("Erreur au chargement des options globales.\r\nDernière traitée < >\r\nerr : "),
        QStringLiteral("TCGlobaleOption.Charger"))))
        << prompts.Seen()[3].text.toStdString();
    EXPECT_TRUE(prompts.Seen()[5].text.startsWith(BuildErrorWindowText(
        nullptr, QStringLiteral("Erreur lors de la vérification d'existence d'une option.\r\nDétails : "),
        QStringLiteral("TCGlobaleOption.Find"))))
        << prompts.Seen()[5].text.toStdString();
    // A failed load is not taken for an empty table: no no-group box and no end request.
    EXPECT_FALSE(EndRequested());

    // A failed save (the load and the search fail first): the row builder's question, answered
    // No, then the routine's window; the option is kept in the cache all the same.
    prompts.AnyBox(IDOK).AnyError().AnyBox(IDOK).AnyError().AnyBox(IDNO).AnyError();
    // Before the failed save, the load and the search each fail as above. The save's row builder
    // then asks a question, answered No (prompt 10), and the routine's window follows (prompt 11).
    TCOptionItem* created = gGlobaleOption->FindOrCreate(QStringLiteral("NOUVELLE"), QStringLiteral("v"), 2, true);
    ASSERT_EQ(prompts.Seen().size(), 12u);
    EXPECT_TRUE(prompts.Seen()[10].text.startsWith(
        QStringLiteral("Impossible de créer l'enregistrement dans la table OPT_PARAM_MEDECIN\r\n")));
    EXPECT_TRUE(prompts.Seen()[11].text.startsWith(BuildErrorWindowText(
        nullptr, QStringLiteral("Erreur à la sauvegarde le l'option NOUVELLE\r\nErr : "), QStringLiteral("TCOptionItem.Sauver"))))
        << prompts.Seen()[11].text.toStdString();
    ASSERT_TRUE(created);
    // No row was written, so the key stays 0. The item is still returned and cached, and it is the
    // cache's only item because the load failed.
    EXPECT_EQ(created->CodeParamMedecin, 0);
    EXPECT_EQ(created->ValeurChaine, QStringLiteral("v"));
    ASSERT_EQ(gGlobaleOption->Options.size(), 1u);
    EXPECT_EQ(gGlobaleOption->Options[0].get(), created);
}

// ---------------------------------------------------------------------------------------------
// Users

namespace {

// Adds helpers for GLB_MEDECIN rows and for removing columns, on top of the option fixture's
// tables and resets.
class UsersTest : public ReferenceTest {
protected:
    void User(int code, const QString& nom, const QString& prenom, const QString& more = QString(),
              const QString& values = QString())
    {
        // Extra columns and their values are appended, each after ", ", only when given; User(2,
        // "Durand", "Paul") therefore inserts just the code, name and first name. Names are pasted
        // between quotes as they are.
        Db().Exec(QStringLiteral("INSERT INTO GLB_MEDECIN (code_medecin, nom, prenom%1) VALUES (%2, '%3', '%4'%5)")
                      .arg(more.isEmpty() ? QString() : QStringLiteral(", ") + more)
                      .arg(code)
                      .arg(nom, prenom, values.isEmpty() ? QString() : QStringLiteral(", ") + values));
    }
    void DropColumn(const QString& column)
    {
        // MySQL needs the COLUMN keyword after DROP, while the Firebird form here omits it.
        Db().Exec(QStringLiteral("ALTER TABLE GLB_MEDECIN DROP %1%2")
                      .arg(IsFirebird() ? QString() : QStringLiteral("COLUMN "), column));
    }
};

// The start of the exception raised for a bad index. The tests expect it followed by "\r\nFunc:
// TCMedecins.MedecinByIndex\r\n", or with the load's own error text in between.
const QString outOfRange = QStringLiteral("Appel à MedecinByIndex avec un paramètre hors limite");

} // namespace

TEST_P(UsersTest, LoadedOnceByNameWithNullsReadAsEmptyOrZero)
{
    // Zoé's row fills the optional columns; Paul's and Anne's leave them Null, which shows how
    // Nulls read.
    User(1, QStringLiteral("Martin"), QStringLiteral("Zoé"),
         QStringLiteral("code_groupe, est_medecin, type_tel2, dernier_responsable, adeli, cps_numero, info_pers4"),
         QStringLiteral("4, -1, 3, '  Dr   Paul\tDurand  ', '123', 77, 'note'"));
    User(2, QStringLiteral("Durand"), QStringLiteral("Paul"));
    User(3, QStringLiteral("Martin"), QStringLiteral("Anne"));

    // Count -1 and an empty list mean not loaded yet; GetCount triggers the load.
    TCMedecins users(gConnexion);
    EXPECT_EQ(users.Count, -1);
    EXPECT_TRUE(users.Medecins.empty());
    ASSERT_EQ(users.GetCount(), 3);
    QStringList names;
    for (const auto& m : users.Medecins)
        names.append(m->Nom + QLatin1Char(' ') + m->Prenom);
    // Loaded by name, then first name: Durand, then the two Martins with Anne before Zoé, whatever
    // their codes.
    EXPECT_EQ(names, QStringList({QStringLiteral("Durand Paul"), QStringLiteral("Martin Anne"), QStringLiteral("Martin Zoé")}));

    const TCMedecin& zoe = users.MedecinByIndex(2);
    EXPECT_EQ(zoe.CodeMedecin, 1);
    EXPECT_EQ(zoe.CodeGroupe, 4);
    EXPECT_EQ(zoe.EstMedecin, -1);
    EXPECT_EQ(zoe.TypeTel2, 3);
    // Example: "  Dr   Paul\tDurand  " is read as "Dr Paul Durand": runs of blanks and tabs become
    // one space and the ends are trimmed.
    EXPECT_EQ(zoe.DernierResponsable, QStringLiteral("Dr Paul Durand"));
    EXPECT_EQ(zoe.Adeli, QStringLiteral("123"));
    EXPECT_EQ(zoe.CpsNumero, 77);
    EXPECT_EQ(zoe.InfoPers4, QStringLiteral("note"));
    const TCMedecin& paul = users.MedecinByIndex(0);
    // Paul's Null columns read as 0 for numbers and as an empty string for texts.
    EXPECT_EQ(paul.CodeGroupe, 0);
    EXPECT_EQ(paul.EstMedecin, 0);
    EXPECT_EQ(paul.TypeTel1, 0);
    EXPECT_EQ(paul.Titre, QString());
    EXPECT_EQ(paul.DernierResponsable, QString());
    EXPECT_EQ(paul.CpsNumero, 0);

    // Loaded once: a user added later is not seen by the count.
    User(4, QStringLiteral("Abel"), QStringLiteral("Eve"));
    // The list is loaded only once, so user 4, inserted after the load, is not counted.
    EXPECT_EQ(users.GetCount(), 3);
    // The valid indexes are 0 to Count - 1; both 3 and -1 raise the same message.
    EXPECT_EQ(RaisedMessage([&] { users.MedecinByIndex(3); }),
              outOfRange + QStringLiteral("\r\nFunc: TCMedecins.MedecinByIndex\r\n"));
    EXPECT_EQ(RaisedMessage([&] { users.MedecinByIndex(-1); }),
              outOfRange + QStringLiteral("\r\nFunc: TCMedecins.MedecinByIndex\r\n"));

    // Loading again appends to the list, in the order asked.
    users.Charger(QStringLiteral("code_medecin DESC"));
    // Charger appends rather than replacing: 3 rows plus 4 gives 7. In code_medecin DESC order,
    // Abel (4) comes first of the new rows, at index 3, and code 1 comes last, at index 6.
    ASSERT_EQ(users.GetCount(), 7);
    EXPECT_EQ(users.MedecinByIndex(3).Nom, QStringLiteral("Abel"));
    EXPECT_EQ(users.MedecinByIndex(6).CodeMedecin, 1);
}

TEST_P(UsersTest, OptionalColumnsMayBeMissingOthersMayNot)
{
    // These four columns are optional: without them the load still works, reading an empty Adeli
    // and a CpsNumero of 0.
    for (const char* column : {"adeli", "ref_interface", "cps_empreinte", "cps_numero"})
        DropColumn(QLatin1String(column));
    User(1, QStringLiteral("Martin"), QStringLiteral("Zoé"));
    {
        TCMedecins users(gConnexion);
        ASSERT_EQ(users.GetCount(), 1);
        EXPECT_EQ(users.MedecinByIndex(0).Adeli, QString());
        EXPECT_EQ(users.MedecinByIndex(0).CpsNumero, 0);
    }

    // Without info_pers4 the load throws on the first row. Count ends at 0 and the list stays
    // empty.
    DropColumn(QStringLiteral("info_pers4"));
    User(2, QStringLiteral("Durand"), QStringLiteral("Paul"));
    TCMedecins users(gConnexion);
    EXPECT_THROW(users.GetCount(), Exception);
    EXPECT_EQ(users.Count, 0);
    EXPECT_TRUE(users.Medecins.empty()); // the first row already failed
    // MedecinByIndex loads an unloaded list first. The load's failure comes out as the
    // out-of-range exception, with the load's error text, which names the column, between its
    // start and the function name.
    TCMedecins other(gConnexion);
    const QString error = RaisedMessage([&] { other.MedecinByIndex(0); });
    EXPECT_TRUE(error.startsWith(outOfRange + QStringLiteral("\r\n"))) << error.toStdString();
    EXPECT_TRUE(error.contains(QStringLiteral("info_pers4"), Qt::CaseInsensitive)) << error.toStdString();
    EXPECT_TRUE(error.endsWith(QStringLiteral("TCMedecins.MedecinByIndex\r\n"))) << error.toStdString();
}

// Each fixture runs once for each server kind.
ZUVO_INSTANTIATE_DB_TEST(ReferenceTest);
ZUVO_INSTANTIATE_DB_TEST(UsersTest);
