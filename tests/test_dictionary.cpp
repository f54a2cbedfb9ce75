// The data dictionary: the table definitions (columns, type codes, defaults, INSERT text), the
// table registry, and the schema builder that creates the known tables on both servers.
#include "AppControl.h"
#include "CConnexion.h"
#include "CTablesFormulaire.h"
#include "CTablesGlobale.h"
#include "CTablesPmsi.h"
#include "CTablesQuestion.h"
#include "CTablesRecette.h"
#include "CTablesType.h"
#include "Errors.h"
#include "QtPrint.h"
#include "SchemaBuilder.h"
#include "ScriptedPrompts.h"
#include "TestConnexion.h"

#include <QSet>
#include <functional>
#include <map>
#include <typeinfo>

namespace {

// Every definition class, with the table it is named after: the class names must exist as
// spelled.
struct ClassEntry {
    // The upper-case table name the class is expected to put in NomTable; ClassOf compares against
    // it exactly, with letter case significant.
    const char* table;
    // Builds a fresh definition bound to the given connection. Several tests pass nullptr, so a
    // definition must be constructible and inspectable without any connection.
    std::function<std::unique_ptr<TCTable>(TCConnexion*)> create;
    // The exact class, compared against the dynamic type of what TableTypeByName returns, so a
    // registry entry that built a different class for the name would fail.
    const std::type_info& type;
};

// Both the lambda and typeid name Class, so a misspelled class name stops the build instead of
// failing at run time.
#define ZUVO_DEF(Class, Table) \
    ClassEntry{Table, [](TCConnexion* c) -> std::unique_ptr<TCTable> { return std::make_unique<Class>(c); }, typeid(Class)}

// Built once on first call as a function-local static; every test iterates it in this order, and
// the returned reference stays valid for the whole run.
const std::vector<ClassEntry>& Classes()
{
    // Holds 49 entries, and several tests assert that count (and a total of 621 columns), so
    // adding a table means updating those numbers too.
    static const std::vector<ClassEntry> classes = {
        // General and work tables
        ZUVO_DEF(TCTGlb_Groupe, "GLB_GROUPE"),
        ZUVO_DEF(TCTGlb_Medecin, "GLB_MEDECIN"),
        ZUVO_DEF(TCTSig_Collateraux, "SIG_COLLATERAUX"),
        ZUVO_DEF(TCTGlb_Patient, "GLB_PATIENT"),
        ZUVO_DEF(TCTtc_Patient_Correspondant, "TC_PATIENT_CORRESPONDANT"),
        ZUVO_DEF(TCTSa_Grossesse, "SA_GROSSESSE"),
        ZUVO_DEF(TCTCor_Correspondant, "COR_CORRESPONDANT"),
        ZUVO_DEF(TCTWrk_Journal, "WRK_JOURNAL"),
        ZUVO_DEF(TCTThe_Thesaurus, "THE_THESAURUS"),
        ZUVO_DEF(TCTHpr_Recherche, "HPR_RECHERCHE"),
        ZUVO_DEF(TCTWrk_Site, "WRK_SITE"),
        ZUVO_DEF(TCTWrk_Import, "WRK_IMPORT"),
        ZUVO_DEF(TCTOpt_Param_Medecin, "OPT_PARAM_MEDECIN"),
        ZUVO_DEF(TCTAnt_Antecedent, "ANT_ANTECEDENT"),
        ZUVO_DEF(TCTCou_Modele_Courrier, "COU_MODELE_COURRIER"),
        // Questionnaire tables
        ZUVO_DEF(TCTQue_Classe_Question, "QUE_CLASSE_QUESTION"),
        ZUVO_DEF(TCTQue_Style, "QUE_STYLE"),
        ZUVO_DEF(TCTQue_Question, "QUE_QUESTION"),
        ZUVO_DEF(TCTQue_Modalite, "QUE_MODALITE"),
        ZUVO_DEF(TCTQue_Questionnaire, "QUE_QUESTIONNAIRE"),
        ZUVO_DEF(TCTQue_Resume, "QUE_RESUME"),
        ZUVO_DEF(TCTQue_Resume_Genere, "QUE_RESUME_GENERE"),
        ZUVO_DEF(TCTQue_TC_Questionnaire_Question, "QUE_TC_QUESTIONNAIRE_QUESTION"),
        ZUVO_DEF(TCTQue_Interview, "QUE_INTERVIEW"),
        ZUVO_DEF(TCTQue_Reponse, "QUE_REPONSE"),
        ZUVO_DEF(TCTQue_Reponse_Ouverte, "QUE_REPONSE_OUVERTE"),
        ZUVO_DEF(TCTQue_Reponse_Date, "QUE_REPONSE_DATE"),
        // Receipt, form and coding tables
        ZUVO_DEF(TCTRtc_Type_Recette, "RCT_TYPE_RECETTE"),
        ZUVO_DEF(TCTFtd_Fleche, "FTD_FLECHE"),
        ZUVO_DEF(TCTFtd_Element, "FTD_ELEMENT"),
        ZUVO_DEF(TCTFtd_Formulaire, "FTD_FORMULAIRE"),
        ZUVO_DEF(TCTFtd_Graphe, "FTD_GRAPHE"),
        ZUVO_DEF(TCTFtd_Graphe_Ext, "FTD_GRAPHE_EXT"),
        ZUVO_DEF(TCTFtd_Evenement, "FTD_EVENEMENT"),
        ZUVO_DEF(TCTFtd_Sous_Evenement, "FTD_SOUS_EVENEMENT"),
        ZUVO_DEF(TCTCcam_Arborescence, "CCAM_ARBORESCENCE"),
        ZUVO_DEF(TCTCcam_Actes, "CCAM_ACTES"),
        ZUVO_DEF(TCTCcam_Activite_Acte, "CCAM_ACTIVITE_ACTE"),
        ZUVO_DEF(TCTCcam_Incompatibilite, "CCAM_INCOMPATIBILITE"),
        ZUVO_DEF(TCTPmsi_Cim10, "PMSI_CIM10"),
        ZUVO_DEF(TCTCcam_Modificateur, "CCAM_MODIFICATEUR"),
        ZUVO_DEF(TCTCcam_Modificateur_Acte, "CCAM_MODIFICATEUR_ACTE"),
        ZUVO_DEF(TCTCcam_Modificateur_Coef, "CCAM_MODIFICATEUR_COEF"),
        ZUVO_DEF(TCTCcam_Phase_Acte, "CCAM_PHASE_ACTE"),
        ZUVO_DEF(TCTCcam_Type_Note, "CCAM_TYPE_NOTE"),
        ZUVO_DEF(TCTCcam_Notes, "CCAM_NOTES"),
        ZUVO_DEF(TCTCcam_Notes_Arborescence, "CCAM_NOTES_ARBORESCENCE"),
        ZUVO_DEF(TCTCcam_Procedures, "CCAM_PROCEDURES"),
        ZUVO_DEF(TCTCcam_Associabilite, "CCAM_ASSOCIABILITE"),
    };
    // Returns the same static vector on every call, so entries found through ClassOf can be held
    // by reference.
    return classes;
}

// Linear search over Classes() with a case-sensitive match: "glb_groupe" does not find
// "GLB_GROUPE".
const ClassEntry& ClassOf(const QString& table)
{
    for (const ClassEntry& e : Classes()) {
        // QString compared directly to QLatin1String, so no temporary QString is built for each
        // entry.
        if (table == QLatin1String(e.table))
            return e;
    }
    // An unknown name throws rather than returning a reference to nothing, so gtest reports a typo
    // in a test table as a failure of that test.
    throw std::runtime_error("no class for " + table.toStdString());
}

// Four tables that have definition classes but are not known to TableTypeByName. The registry test
// skips them, which leaves 49 - 4 = 45, and the error test expects each of them to be refused.
const QSet<QString> notInRegistry = {QStringLiteral("WRK_JOURNAL"), QStringLiteral("WRK_SITE"),
                                     QStringLiteral("WRK_IMPORT"), QStringLiteral("OPT_PARAM_MEDECIN")};

// Column names in definition order, the same order InsertSQL uses; index 0 is the key.
QStringList Names(const TCTable& t)
{
    QStringList names;
    for (const auto& c : t.Champs)
        names.append(c->Nom);
    return names;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Without a server

TEST(Definitions, EveryClassBuildsItsTableWithoutTouchingTheConnection)
{
    // A default-constructed connection that is never opened; a definition only stores its address.
    TCConnexion cnx; // not connected: creating a definition must not need the database
    // Both the test list and the library's own definition list must have 49 entries, so neither
    // can gain a table without the other.
    ASSERT_EQ(Classes().size(), 49u);
    ASSERT_EQ(AllTableDefinitions().size(), 49u);
    QSet<QString> tables;
    int columns = 0;
    for (const ClassEntry& e : Classes()) {
        SCOPED_TRACE(e.table);
        auto t = e.create(&cnx);
        EXPECT_EQ(t->NomTable, QLatin1String(e.table));
        EXPECT_EQ(t->Connexion, &cnx);
        // Every definition starts with automatic keys on; the tests that need a caller-chosen key
        // switch it off explicitly.
        EXPECT_TRUE(t->AutoKey);
        tables.insert(t->NomTable);
        columns += t->FieldCount();
        // At least a key plus one column; the check comes after the count is added, so a short
        // table still shows up in the total.
        ASSERT_GE(t->FieldCount(), 2);
        EXPECT_EQ(t->FieldByIndex(0).TypeChamp, tcInteger0); // the key is an integer
        QSet<QString> names;
        for (const auto& c : t->Champs) {
            // Names must already be lower case, matching the lower-casing Row() applies to server
            // column names.
            EXPECT_EQ(c->Nom, c->Nom.toLower());
            EXPECT_FALSE(c->AMettreAJour);
            // Freshly built, each column is unmodified and holds its default, so New-like state
            // exists straight after construction.
            EXPECT_EQ(c->Valeur, c->Defaut);
            names.insert(c->Nom);
        }
        // The set collapses duplicates, so a repeated column name makes the two sizes differ.
        EXPECT_EQ(names.size(), t->FieldCount()) << "a column twice";
        // The INSERT statement is built at creation, over every column in order.
        const QStringList n = Names(*t);
        // For a table T with columns a and b this expects "INSERT INTO T( a, b ) VALUES ( :a, :b )
        // ": no space before the first parenthesis, and a trailing space.
        EXPECT_EQ(t->InsertSQL, QStringLiteral("INSERT INTO ") + t->NomTable + QStringLiteral("( ")
                                    + n.join(QStringLiteral(", ")) + QStringLiteral(" ) VALUES ( :")
                                    + n.join(QStringLiteral(", :")) + QStringLiteral(" ) "));
        // The schema definition used for CREATE TABLE must have as many columns as the class,
        // keeping the two in step.
        EXPECT_EQ(FindTableDefinition(t->NomTable)->Colonnes.size(), static_cast<size_t>(t->FieldCount()));
    }
    EXPECT_EQ(tables.size(), 49);
    // Sum of FieldCount over all 49 classes.
    EXPECT_EQ(columns, 621);
}

TEST(Definitions, ShapesOfTheLongTables)
{
    struct Case {
        const char* table;
        int count;
        const char* key;
        const char* last;
    };
    // Each case pins the column count and the first and last column names of one of the longer
    // tables.
    const Case cases[] = {
        {"GLB_MEDECIN", 34, "code_medecin", "est_remplacant"},
        {"GLB_PATIENT", 101, "code_patient", "dernier_medecin"},
        {"FTD_GRAPHE", 61, "code_graphe", "bloquer_autosize"},
        {"CCAM_ACTES", 41, "code_acte", "ccam34"},
        {"QUE_QUESTION", 23, "code_question", "non_editable"},
        {"PMSI_CIM10", 16, "sid", "paragraphe"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table);
        // A null connection is enough, since only the column layout is read.
        auto t = ClassOf(QLatin1String(c.table)).create(nullptr);
        ASSERT_EQ(t->FieldCount(), c.count);
        EXPECT_EQ(t->FieldByIndex(0).Nom, QLatin1String(c.key));
        // The last column sits at index count - 1, for example index 100 in the 101 columns of
        // GLB_PATIENT.
        EXPECT_EQ(t->FieldByIndex(c.count - 1).Nom, QLatin1String(c.last));
    }
    // CCAM_ACTES ends with its eight ccam columns out of numeric order.
    auto actes = ClassOf(QStringLiteral("CCAM_ACTES")).create(nullptr);
    // mid(33) keeps the last 41 - 33 = 8 columns in stored order, so ccam22 is expected at index
    // 36, after ccam28.
    EXPECT_EQ(Names(*actes).mid(33), QString("ccam26 ccam27 ccam28 ccam22 ccam24 ccam25 ccam31 ccam34").split(' '));
    auto medecin = ClassOf(QStringLiteral("GLB_MEDECIN")).create(nullptr);
    // The full INSERT text pins all 34 GLB_MEDECIN names in order, not just the first and last.
    EXPECT_EQ(medecin->InsertSQL,
              QStringLiteral(
                  "INSERT INTO GLB_MEDECIN( code_medecin, nom, prenom, titre, titre_suite, initiales, code_groupe, "
                  "adresse, code_postal, ville, telephone1, type_tel1, telephone2, type_tel2, telephone3, type_tel3, "
                  "telephone4, type_tel4, e_mail, mot_passe_medecin, mot_passe_secretaire, est_medecin, connected, "
                  "dernier_responsable, inactif, info_pers1, info_pers2, info_pers3, info_pers4, adeli, ref_interface, "
                  "cps_empreinte, cps_numero, est_remplacant ) VALUES ( :code_medecin, :nom, :prenom, :titre, "
                  ":titre_suite, :initiales, :code_groupe, :adresse, :code_postal, :ville, :telephone1, :type_tel1, "
                  ":telephone2, :type_tel2, :telephone3, :type_tel3, :telephone4, :type_tel4, :e_mail, "
                  ":mot_passe_medecin, :mot_passe_secretaire, :est_medecin, :connected, :dernier_responsable, "
                  ":inactif, :info_pers1, :info_pers2, :info_pers3, :info_pers4, :adeli, :ref_interface, "
                  ":cps_empreinte, :cps_numero, :est_remplacant ) "));
    auto patient = ClassOf(QStringLiteral("GLB_PATIENT")).create(nullptr);
    const QStringList p = Names(*patient);
    // Index positions inside GLB_PATIENT; sv_qualite at 99 is second to last, since
    // dernier_medecin is last at index 100.
    EXPECT_EQ(p.indexOf(QStringLiteral("memo_patient")), 26);
    EXPECT_EQ(p.indexOf(QStringLiteral("bloc_note")), 56);
    EXPECT_EQ(p.indexOf(QStringLiteral("champ10")), 79);
    EXPECT_EQ(p.indexOf(QStringLiteral("sv_qualite")), 99);
}

// The codes are compared as plain integers with TypeChamp; a column of the same name can carry
// different codes in different tables, for example cle_acte is 2 in CCAM_ACTES but 3 in
// CCAM_ACTIVITE_ACTE.
TEST(Definitions, TypeCodesWhereTablesDiffer)
{
    struct Case {
        const char* table;
        const char* column;
        int code;
    };
    const Case cases[] = {
        {"CCAM_ACTES", "cle_acte", 2},           {"CCAM_MODIFICATEUR_ACTE", "cle_acte", 2},
        {"CCAM_PHASE_ACTE", "cle_acte", 2},      {"CCAM_NOTES", "cle_acte", 2},
        {"CCAM_PROCEDURES", "cle_acte", 2},      {"CCAM_ASSOCIABILITE", "cle_acte", 2},
        {"CCAM_ACTIVITE_ACTE", "cle_acte", 3},   {"CCAM_INCOMPATIBILITE", "cle_acte", 3},
        {"CCAM_ACTIVITE_ACTE", "activite", 3},   {"CCAM_PHASE_ACTE", "activite", 3},
        {"CCAM_ASSOCIABILITE", "activite", 0},   {"CCAM_PHASE_ACTE", "uniteoeuvre", 11},
        {"CCAM_PHASE_ACTE", "prixunitaire", 0},  {"CCAM_MODIFICATEUR_COEF", "coefficient", 0},
        {"CCAM_MODIFICATEUR_COEF", "forfait", 0}, {"FTD_GRAPHE", "incidence_no_colonne", 8},
        {"FTD_GRAPHE", "incidence_ref_colonne", 8}, {"FTD_GRAPHE", "incidence_date", 8},
        {"FTD_ELEMENT", "taille", 11},           {"CCAM_INCOMPATIBILITE", "date_effet", 9},
        {"OPT_PARAM_MEDECIN", "mnemonique", 2},  {"OPT_PARAM_MEDECIN", "valeur_chaine", 6},
        {"WRK_JOURNAL", "journal", 6},           {"WRK_JOURNAL", "date_action", 10},
        {"THE_THESAURUS", "texte", 7},           {"COU_MODELE_COURRIER", "date_usage", 9},
        {"GLB_GROUPE", "est_medecin", 1},        {"GLB_PATIENT", "connu_depuis", 10},
        {"QUE_MODALITE", "valeur", 11},          {"QUE_MODALITE", "libelle_long", 7},
        {"QUE_QUESTION", "valeur_min", 11},      {"QUE_QUESTION", "expression", 7},
        {"QUE_QUESTION", "unique_id", 3},        {"QUE_QUESTIONNAIRE", "fusion", 6},
        {"QUE_STYLE", "chaine_rtf", 7},          {"QUE_TC_QUESTIONNAIRE_QUESTION", "incidence_brouillon", 7},
    };
    for (const Case& c : cases) {
        auto t = ClassOf(QLatin1String(c.table)).create(nullptr);
        // The failure message names the column as table.column.
        EXPECT_EQ(t->FieldByName(QLatin1String(c.column)).TypeChamp, c.code) << c.table << "." << c.column;
    }

    // The codes each group of tables uses, and where the empty-text default may occur.
    struct Group {
        // Table-name prefixes that make up the group; a table belongs to it when its name starts
        // with any of them.
        QStringList prefixes;
        // The exact set of type codes used across all columns of the group's tables.
        QSet<int> codes;
        // Whether any column in the group has an empty-text default, that is, a default held as a
        // QString.
        bool emptyTexts;
    };
    // The three groups cover the prefixes of all 49 tables; seen adds up the matches across groups
    // and must reach 49.
    const Group groups[] = {
        {{"GLB_", "SIG_", "TC_", "SA_", "COR_", "WRK_", "THE_", "HPR_", "OPT_", "ANT_", "COU_"},
         {0, 1, 2, 3, 4, 5, 6, 7, 9, 10}, true},
        {{"QUE_"}, {0, 2, 3, 5, 6, 7, 10, 11}, false},
        {{"RCT_", "FTD_", "CCAM_", "PMSI_"}, {0, 2, 3, 4, 5, 6, 7, 8, 9, 11}, false},
    };
    int seen = 0;
    for (const Group& g : groups) {
        QSet<int> codes;
        bool empty = false;
        for (const ClassEntry& e : Classes()) {
            const QString table = QLatin1String(e.table);
            // Tables matching none of the group's prefixes are skipped. A prefix such as "TC_"
            // does not catch QUE_TC_QUESTIONNAIRE_QUESTION, because startsWith anchors at the
            // start.
            if (std::none_of(g.prefixes.begin(), g.prefixes.end(), [&](const QString& p) { return table.startsWith(p); }))
                continue;
            ++seen;
            auto t = e.create(nullptr);
            for (const auto& c : t->Champs) {
                codes.insert(c->TypeChamp);
                // Code tcLongText8 may appear only in FTD_GRAPHE, where the per-column cases above
                // expect it on the three incidence_ columns.
                if (c->TypeChamp == tcLongText8) {
                    EXPECT_EQ(table, QStringLiteral("FTD_GRAPHE"));
                }
                // Detection goes by the stored type, not the value: a null (invalid) default or a
                // numeric default does not count, only a QString one.
                empty = empty || (c->Defaut.isValid() && c->Defaut.typeId() == QMetaType::QString);
            }
        }
        // Set equality fails on a missing code as well as on an extra one.
        EXPECT_EQ(codes, g.codes) << g.prefixes.join(',').toStdString();
        EXPECT_EQ(empty, g.emptyTexts) << g.prefixes.join(',').toStdString();
    }
    EXPECT_EQ(seen, 49);
}

TEST(Definitions, TextSetterCutsOnlyCode2Columns)
{
    struct Case {
        const char* table;
        const char* column;
        int kept;
    };
    const Case cases[] = {
        {"OPT_PARAM_MEDECIN", "mnemonique", 50}, {"WRK_SITE", "signature", 50},
        {"WRK_JOURNAL", "signature", 50},        {"GLB_MEDECIN", "nom", 50},
        {"QUE_QUESTION", "libelle", 50},         {"WRK_IMPORT", "valeur_chaine", 60},
        {"QUE_TC_QUESTIONNAIRE_QUESTION", "saut", 60}, {"QUE_QUESTIONNAIRE", "info_type", 60},
        {"OPT_PARAM_MEDECIN", "valeur_chaine", 60},
    };
    // 50 'a' characters followed by 10 'b' characters, so a cut at 50 drops exactly the b's, while
    // left(60) returns the whole string.
    const QString sixty = QString(50, QLatin1Char('a')) + QString(10, QLatin1Char('b'));
    for (const Case& c : cases) {
        auto t = ClassOf(QLatin1String(c.table)).create(nullptr);
        TCChamp& f = t->FieldByName(QLatin1String(c.column));
        // Per the cases, the code-2 columns listed here keep 50 characters, and the others listed
        // keep all 60.
        f.SetAsString(sixty);
        EXPECT_EQ(f.Valeur.toString(), sixty.left(c.kept)) << c.table << "." << c.column;
    }
}

TEST(Definitions, WithoutAutomaticKeyANewRowKeepsTheKeyDefault)
{
    TCConnexion cnx;
    for (const ClassEntry& e : Classes()) {
        auto t = e.create(&cnx);
        // With automatic keys off, New() resets the key to its default and discards the 5 set just
        // before.
        t->AutoKey = false;
        t->FieldByIndex(0).SetAsInteger(5);
        t->New();
        // COR_CORRESPONDANT is the single table whose key default is the integer 0; every other
        // key default is NULL.
        if (QLatin1String(e.table) == QLatin1String("COR_CORRESPONDANT")) {
            EXPECT_EQ(t->FieldByIndex(0).Valeur, QVariant(0));
        } else {
            EXPECT_TRUE(t->FieldByIndex(0).IsNull()) << e.table;
        }
    }
}

TEST(Registry, KnowsItsNamesInAnyCaseOfLettersAToZ)
{
    // Clears an end request that an earlier test's critical error may have left set; the test
    // checks at its end that no lookup raised one.
    ResetEndRequest();
    TCConnexion cnx;
    ScriptedPrompts prompts; // none expected
    int known = 0;
    for (const ClassEntry& e : Classes()) {
        const QString name = QLatin1String(e.table);
        if (notInRegistry.contains(name))
            continue;
        ++known;
        // For example, "GLB_GROUPE" becomes "glb_GROUPE".
        const QString mixed = name.left(3).toLower() + name.mid(3); // e.g. glb_GROUPE
        for (const QString& asked : {name, name.toLower(), mixed}) {
            std::unique_ptr<TCTable> t = TableTypeByName(&cnx, asked);
            ASSERT_TRUE(t) << asked.toStdString();
            const TCTable& built = *t;
            // typeid on a polymorphic reference yields the dynamic type, so the object must be
            // exactly the listed class, not merely a subclass of TCTable.
            EXPECT_EQ(typeid(built), e.type) << asked.toStdString();
            EXPECT_EQ(t->NomTable, name);
            EXPECT_EQ(t->Connexion, &cnx);
        }
    }
    // 49 classes minus the 4 in notInRegistry.
    EXPECT_EQ(known, 45);
    // Title case, a spelling the loop above never produces.
    std::unique_ptr<TCTable> t = TableTypeByName(&cnx, QStringLiteral("Rct_Type_Recette"));
    ASSERT_TRUE(t);
    EXPECT_TRUE(dynamic_cast<TCTRtc_Type_Recette*>(t.get()));
    EXPECT_EQ(t->NomTable, QStringLiteral("RCT_TYPE_RECETTE"));
    EXPECT_FALSE(EndRequested());
}

TEST(Registry, UnknownNameIsACriticalErrorAndGivesNothing)
{
    TCConnexion cnx;
    // Names that must all be refused: unregistered tables in several cases, surrounding spaces,
    // the empty string, non-ASCII lookalikes, and an extra trailing letter. This shows no
    // trimming, no prefix match and no Unicode case folding.
    const QString names[] = {
        QStringLiteral("WRK_SITE"), QStringLiteral("wrk_import"), QStringLiteral("WRK_JOURNAL"),
        QStringLiteral("Opt_Param_Medecin"), QStringLiteral(" QUE_STYLE"), QStringLiteral("QUE_STYLE "),
        QString(),
        // Only a to z are upper-cased: these would match after a full Unicode upper-casing.
        QString::fromUtf8("glb_pat\xc4\xb1" "ent"),   // dotless i
        QString::fromUtf8("\xc5\xbf" "a_grossesse"),  // long s
        QStringLiteral("GLB_GROUPES"),
    };
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        // Each name gets a cleared end flag and a fresh prompt script, so the checks below count
        // only this name's effects.
        ResetEndRequest();
        ScriptedPrompts prompts;
        // The expected error text: no owner window, the message with the requested name appended,
        // and the location string. It must match exactly.
        prompts.Error(BuildErrorWindowText(nullptr, QStringLiteral("Erreur Interne : Type de Table non géré pour ") + name,
                                           QStringLiteral("CTablesType:TableTypeByName")));
        EXPECT_EQ(TableTypeByName(&cnx, name), nullptr);
        // Exactly one prompt per failed lookup; it must be critical, have no owner, and request
        // the end of the program.
        ASSERT_EQ(prompts.Seen().size(), 1u);
        EXPECT_TRUE(prompts.Seen()[0].critical);
        EXPECT_EQ(prompts.Seen()[0].owner, nullptr);
        EXPECT_TRUE(EndRequested());
    }
    // Leaves the end flag cleared for the tests that follow.
    ResetEndRequest();
}

// The same definitions give two statement styles. With true, the key is a NOT NULL PRIMARY KEY and
// a separate generator named "G" plus the table name follows. With false, the key is
// AUTO_INCREMENT in a single statement ending ENGINE=InnoDB.
TEST(SchemaBuilder, StatementsPerServerKind)
{
    EXPECT_EQ(TableCreationStatements(*FindTableDefinition(QStringLiteral("WRK_JOURNAL")), true),
              QStringList({QStringLiteral("CREATE TABLE WRK_JOURNAL ( code_journal INTEGER NOT NULL PRIMARY KEY, "
                                          "type_element INTEGER, date_action TIMESTAMP, signature VARCHAR(50), "
                                          "descriptif VARCHAR(255), journal BLOB SUB_TYPE TEXT )"),
                           QStringLiteral("CREATE GENERATOR GWRK_JOURNAL")}));
    EXPECT_EQ(TableCreationStatements(*FindTableDefinition(QStringLiteral("QUE_REPONSE")), false),
              QStringList({QStringLiteral("CREATE TABLE QUE_REPONSE ( code_reponse INTEGER NOT NULL AUTO_INCREMENT "
                                          "PRIMARY KEY, code_interview INTEGER, code_question INTEGER, "
                                          "valeur DOUBLE PRECISION ) ENGINE=InnoDB")}));
}

// ---------------------------------------------------------------------------------------------
// On the servers

class DictionaryDbTest : public GlobalCnxTest {
protected:
    // The schema is created for each test once the base fixture is ready;
    // CreatingATableThatExistsFails relies on this having already run.
    void SetUp() override
    {
        GlobalCnxTest::SetUp();
        // If the base setup failed fatally, for example with no server, Db() is not touched.
        if (HasFatalFailure())
            return;
        ASSERT_NO_THROW(CreateKnownTables(Db().Raw()));
    }

    // The row of `table` whose key is `key`, column name (lower case) to text, NULL as "<null>".
    std::map<QString, QString> Row(const TCTable& t, int key)
    {
        std::map<QString, QString> row;
        // Selects by the first column, which is the key, with the integer key formatted into the
        // SQL.
        const QString sql = QStringLiteral("SELECT * FROM %1 WHERE %2 = %3").arg(t.NomTable, t.Champs[0]->Nom).arg(key);
        QStringList names;
        // The header callback stores the column names, and the row callback uses them to label
        // each value.
        Db().Raw().StreamRows(
            sql, [&](const QStringList& n) { names = n; },
            [&](const TDbRow& r) {
                for (int i = 0; i < r.Count(); ++i)
                    row[names.at(i).toLower()] = r.IsNull(i) ? QStringLiteral("<null>") : r.Value(i).toString();
            });
        // Records the failure but still returns the empty map, so the caller's size check fails
        // too.
        if (row.empty())
            ADD_FAILURE() << "no row: " << sql.toStdString();
        return row;
    }
};

TEST_P(DictionaryDbTest, EveryDefinitionWritesRowsWithNewKeys)
{
    ScriptedPrompts prompts; // no message
    for (const ClassEntry& e : Classes()) {
        SCOPED_TRACE(e.table);
        // gConnexion is the connection the fixture prepared on the server under test.
        auto t = e.create(gConnexion);
        int keys[2] = {0, 0};
        // Two inserts with automatic keys; each key is read back from the key column after Insert
        // fills it.
        for (int& key : keys) {
            t->New();
            ASSERT_TRUE(t->Insert());
            key = t->FieldByIndex(0).GetAsInteger();
        }
        // Generated keys must be positive and increasing.
        EXPECT_GT(keys[0], 0);
        EXPECT_GT(keys[1], keys[0]);
        // A key given by the caller is kept.
        t->AutoKey = false;
        t->New();
        t->FieldByIndex(0).SetAsInteger(1000);
        ASSERT_TRUE(t->Insert());
        // A count of 3 shows that all three rows exist under their keys.
        EXPECT_EQ(Db().Scalar(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2 IN (%3, %4, 1000)")
                                  .arg(t->NomTable, t->Champs[0]->Nom).arg(keys[0]).arg(keys[1]))
                      .toInt(),
                  3);
    }
}

TEST_P(DictionaryDbTest, DefaultsAsWrittenInARowWithOnlyItsKey)
{
    struct Case {
        const char* table;
        std::map<QString, QString> set;      // texts set by the caller besides the key
        std::map<QString, QString> written;  // every other column is NULL
    };
    // An empty QString, which Row() reports as "" rather than "<null>", so these cases can tell
    // written empty text apart from NULL.
    const QString e; // empty text, not NULL
    // Each case lists only the non-NULL columns besides the key. PMSI_CIM10 and OPT_PARAM_MEDECIN
    // expect every other column to be NULL.
    const Case cases[] = {
        {"GLB_GROUPE", {{"lib_groupe", "Médecins"}},
         {{"lib_groupe", "Médecins"}, {"est_medecin", "-1"}, {"ordre", "32767"}, {"inactif", "0"}}},
        {"GLB_MEDECIN", {},
         {{"telephone1", e}, {"telephone2", e}, {"telephone3", e}, {"telephone4", e}, {"connected", e},
          {"info_pers1", e}, {"info_pers2", e}, {"info_pers3", e}, {"info_pers4", e},
          {"type_tel1", "5"}, {"type_tel2", "5"}, {"type_tel3", "5"}, {"type_tel4", "5"},
          {"inactif", "0"}, {"cps_numero", "0"}, {"est_remplacant", "0"}}},
        {"GLB_PATIENT", {},
         {{"type_tel1", "1"}, {"type_tel2", "2"}, {"type_tel3", "3"}, {"type_tel4", "5"},
          {"type_tel1_conjoint", "1"}, {"type_tel2_conjoint", "2"}, {"type_tel3_conjoint", "3"},
          {"type_tel4_conjoint", "5"}, {"locked", "0"}, {"code_sexe", "0"}, {"deleted", "0"},
          {"est_hospitalise", "0"}}},
        {"COR_CORRESPONDANT", {},
         {{"nom", e}, {"prenom", e}, {"adresse", e}, {"code_postal", e}, {"ville", e}, {"telephone1", e},
          {"telephone2", e}, {"telephone3", e}, {"telephone4", e}, {"type_tel1", "1"}, {"type_tel2", "2"},
          {"type_tel3", "3"}, {"type_tel4", "5"}}},
        {"COU_MODELE_COURRIER", {},
         {{"sauvegarder", "-1"}, {"nb_exemplaire", "1"}, {"etape_correspondant", "0"}, {"id_imprimante", "0"},
          {"type_modele", "0"}}},
        {"QUE_QUESTION", {}, {{"hauteur", "0"}}},
        {"QUE_RESUME", {}, {{"sous_type", "0"}, {"reference", "0"}, {"syntaxe", "2"}, {"syntaxe_comp", "2"}}},
        {"QUE_TC_QUESTIONNAIRE_QUESTION", {},
         {{"est_invisible", "0"}, {"syntaxe_valeur", "2"}, {"syntaxe_active", "2"}, {"syntaxe_sortie", "2"}}},
        {"QUE_INTERVIEW", {}, {{"nombre_modification", "0"}}},
        {"FTD_SOUS_EVENEMENT", {}, {{"syntaxe", "2"}}},
        {"RCT_TYPE_RECETTE", {}, {{"solde_recette", "0"}}},
        {"PMSI_CIM10", {}, {}},
        {"OPT_PARAM_MEDECIN", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table);
        auto t = ClassOf(QLatin1String(c.table)).create(gConnexion);
        t->AutoKey = false; // the key is the caller's
        t->New();
        // The key is set after New(), which would otherwise reset it to its default.
        t->FieldByIndex(0).SetAsInteger(7);
        for (const auto& [column, value] : c.set)
            t->FieldByName(column).SetAsString(value);
        ASSERT_TRUE(t->Insert());
        const std::map<QString, QString> row = Row(*t, 7);
        // The server table must have exactly the definition's columns.
        ASSERT_EQ(row.size(), static_cast<size_t>(t->FieldCount()));
        for (const auto& f : t->Champs) {
            // Expects "7" for the key and "<null>" for any other column unless the case names it;
            // for example, GLB_GROUPE's ordre is expected as "32767".
            QString expected = f->Nom == t->Champs[0]->Nom ? QStringLiteral("7") : QStringLiteral("<null>");
            if (auto it = c.written.find(f->Nom); it != c.written.end())
                expected = it->second;
            EXPECT_EQ(row.at(f->Nom), expected) << f->Nom.toStdString();
        }
    }
}

TEST_P(DictionaryDbTest, CreatingATableThatExistsFails)
{
    // The schema is already there: a second build is refused, naming the statement and giving
    // the server's reason.
    try {
        // The schema already exists from SetUp, so a second build must throw EDatabaseError;
        // reaching the next line means it did not.
        CreateKnownTables(Db().Raw());
        ADD_FAILURE() << "no error";
    } catch (const EDatabaseError& error) {
        // The message is expected to start with the statement that failed, which for this build is
        // the GLB_GROUPE creation.
        EXPECT_TRUE(error.Message().startsWith(QStringLiteral("CREATE TABLE GLB_GROUPE ( code_groupe INTEGER NOT NULL ")))
            << error.Message().toStdString();
        // The server's reason is expected to mention that the table exists.
        EXPECT_TRUE(error.Message().contains(QStringLiteral("exists"))) << error.Message().toStdString();
    }
}

// A TEST_P fixture runs only once instantiated; this macro supplies its parameters.
ZUVO_INSTANTIATE_DB_TEST(DictionaryDbTest);
