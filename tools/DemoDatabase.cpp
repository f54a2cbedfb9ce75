/*
 * Fills an empty database with demonstration rows through small helpers that each open a new row
 * on one table object, set named columns, insert it and hand back the generated key. FillContent
 * chains these helpers so that later rows carry keys returned by earlier ones: groups before
 * users, classes before questions, questions before their answer choices, and all of these before
 * the questionnaires, links and summary rules that name them. Incidence strings are assembled from
 * those same keys with Ref and Choice, so they match only the rows written in the same run. A
 * failed insert raises an Exception and stops the filling there.
 */
#include "DemoDatabase.h"

#include "CConnexion.h"
#include "CTablesGlobale.h"
#include "CTablesQuestion.h"
#include "Errors.h"
#include "SchemaBuilder.h"

#include <vector>

namespace demo {

namespace {

// Inserts the row prepared in `table` and returns its key.
int Insert(TCTable& table)
{
    // Insert(true) must report a created row, otherwise the table's name goes into the raised
    // message; the value returned is whatever column 0 holds once the insert is done.
    if (!table.Insert(true))
        throw Exception(QStringLiteral("Aucune ligne créée dans ") + table.NomTable);
    return table.FieldByIndex(0).GetAsInteger();
}

// Text, Int and Float each set one column by name, the C string being read as Latin-1 for the
// lookup.
void Text(TCTable& t, const char* column, const QString& value)
{
    t.FieldByName(QLatin1String(column)).SetAsString(value);
}

void Int(TCTable& t, const char* column, int value)
{
    t.FieldByName(QLatin1String(column)).SetAsInteger(value);
}

void Float(TCTable& t, const char* column, double value)
{
    t.FieldByName(QLatin1String(column)).SetAsFloat(value);
}

// Callers pass -1 in est_medecin for the physicians' group and 0 for the secretariat, with ordre 1
// and 2 fixing their order.
int Group(const QString& name, int estMedecin, int ordre)
{
    TCTGlb_Groupe t;
    t.New();
    Text(t, "lib_groupe", name);
    Int(t, "est_medecin", estMedecin);
    Int(t, "ordre", ordre);
    return Insert(t);
}

// Every user gets the same ville, while nom, prenom and initiales go in as given, so the
// supervisor ends up with an empty prenom.
int User(const QString& nom, const QString& prenom, const QString& initiales, int groupe,
         int estMedecin, const QString& password)
{
    TCTGlb_Medecin t;
    t.New();
    Text(t, "nom", nom);
    Text(t, "prenom", prenom);
    Text(t, "initiales", initiales);
    Int(t, "code_groupe", groupe);
    Int(t, "est_medecin", estMedecin);
    Text(t, "mot_passe_medecin", password);
    Text(t, "ville", QStringLiteral("Angers"));
    return Insert(t);
}

// Each option row is written with code_medecin -1 and its key is dropped; FillContent stores the
// physicians' group key as the numeric value of GroupeReferant.
void GlobalOption(const QString& mnemonique, int valeurNum, const QString& valeurChaine)
{
    TCTOpt_Param_Medecin t;
    t.New();
    Text(t, "mnemonique", mnemonique);
    Int(t, "code_medecin", -1);
    Int(t, "valeur_num", valeurNum);
    Text(t, "valeur_chaine", valeurChaine);
    Insert(t);
}

int Classe(const QString& libelle)
{
    TCTQue_Classe_Question t;
    t.New();
    Text(t, "libelle", libelle);
    return Insert(t);
}

// Question type codes: 1 numeric, 2 answer choices, 3 date, 4 yes/no, 5 text.
int Question(int classe, const QString& libelle, int type, const QString& uniqueId,
             double minimum = 0, double maximum = 0)
{
    TCTQue_Question t;
    t.New();
    Int(t, "code_classe_question", classe);
    Text(t, "libelle", libelle);
    Int(t, "type_question", type);
    Text(t, "unique_id", uniqueId);
    Int(t, "non_reponse", 0);
    Int(t, "multiple", 0);
    Int(t, "lecture_seule", 0);
    Int(t, "syntaxe", 2);
    Int(t, "type_option1", 0);
    Int(t, "type_option2", 0);
    // Only numeric questions (type 1) get 0 decimal digits and a range; other types get -1 and
    // leave valeur_min and valeur_max as New() left them, so Cigarettes par jour gets 0 to 100 and
    // Tabagisme neither.
    Int(t, "chiffre_apres_virgule", type == 1 ? 0 : -1);
    if (type == 1) {
        Float(t, "valeur_min", minimum);
        Float(t, "valeur_max", maximum);
    }
    return Insert(t);
}

// The answer choices of a question, in order; returns their codes.
std::vector<int> Choices(int question, const QStringList& libelles)
{
    // One table object serves every choice, with New() before each row. ordre counts from 1 and
    // valeur copies it, so Non fumeur, Fumeur and Ancien fumeur get 1, 2, 3 and 1.0, 2.0, 3.0.
    // Codes keep the list's order, so index 1 is the second choice; an empty list inserts nothing
    // and returns an empty vector.
    std::vector<int> codes;
    TCTQue_Modalite t;
    int ordre = 0;
    for (const QString& libelle : libelles) {
        ++ordre;
        t.New();
        Int(t, "code_question", question);
        Text(t, "libelle", libelle);
        Int(t, "est_masquee", 0);
        Int(t, "ordre", ordre);
        Float(t, "valeur", ordre);
        codes.push_back(Insert(t));
    }
    return codes;
}

int Questionnaire(const QString& libelle, const QString& uniqueId)
{
    TCTQue_Questionnaire t;
    t.New();
    Text(t, "libelle", libelle);
    Int(t, "est_super", 0);
    Int(t, "hidden", 0);
    Text(t, "unique_id", uniqueId);
    Int(t, "mode_sauvegarde", 0);
    // The consultation label repeats libelle.
    Text(t, "libelle_consult", libelle);
    return Insert(t);
}

void Link(int questionnaire, int question, int ordre, const QString& active = QString(),
          const QString& valeur = QString())
{
    TCTQue_TC_Questionnaire_Question t;
    t.New();
    Int(t, "code_questionnaire", questionnaire);
    Int(t, "code_question", question);
    Int(t, "ordre", ordre);
    // An empty active or valeur leaves that incidence column unset, which is how the unconditional
    // links below are written.
    if (!active.isEmpty())
        Text(t, "incidence_active", active);
    if (!valeur.isEmpty())
        Text(t, "incidence_valeur", valeur);
    Insert(t);
}

void Resume(int questionnaire, int ordre, const QString& libelle, const QString& incidence,
            const QString& complement = QString())
{
    TCTQue_Resume t;
    t.New();
    Int(t, "code_questionnaire", questionnaire);
    // type_resume is 1 for every rule written here, and incidence_comp is set only when a
    // complement is given.
    Int(t, "type_resume", 1);
    Text(t, "libelle", libelle);
    Text(t, "incidence", incidence);
    if (!complement.isEmpty())
        Text(t, "incidence_comp", complement);
    Int(t, "ordre", ordre);
    Insert(t);
}

// "{Q12.3:label}": a question of a questionnaire, as incidences refer to it.
QString Ref(int question, int questionnaire, const QString& label)
{
    return QStringLiteral("{Q%1.%2:%3}").arg(question).arg(questionnaire).arg(label);
}

// "`45": an answer choice, as incidences refer to it.
QString Choice(int code) { return QStringLiteral("`%1").arg(code); }

} // namespace

// Only GLB_MEDECIN is looked for, so a database holding that table counts as having the schema
// whatever else it holds.
bool HasSchema() { return gConnexion->TableExist(QStringLiteral("GLB_MEDECIN")); }

void CreateSchema() { CreateKnownTables(*gConnexion); }

void FillContent()
{
    // The group keys are needed by the users and by the GroupeReferant option, so the groups are
    // written first.
    const int medecins = Group(QStringLiteral("Médecins"), -1, 1);
    const int secretariat = Group(QStringLiteral("Secrétariat"), 0, 2);
    // The supervisor sits in the physicians' group with est_medecin 0 and the shared
    // kSupervisorPassword; the two other users have their own passwords.
    User(QStringLiteral("SUPERVISEUR"), QString(), QStringLiteral("SUP"), medecins, 0,
         kSupervisorPassword);
    User(QStringLiteral("MARTIN"), QStringLiteral("Claire"), QStringLiteral("CM"), medecins, -1,
         QStringLiteral("martin"));
    User(QStringLiteral("DURAND"), QStringLiteral("Julie"), QStringLiteral("JD"), secretariat, 0,
         QStringLiteral("durand"));
    GlobalOption(QStringLiteral("GroupeReferant"), medecins, QString());
    GlobalOption(QStringLiteral("VERROU_MODALITE"), 0, QString());

    // Each class key must exist before a question names its class.
    const int general = Classe(QStringLiteral("Général"));
    const int cardio = Classe(QStringLiteral("Cardiologie"));
    const int gyneco = Classe(QStringLiteral("Gynécologie"));

    const int tabac = Question(general, QStringLiteral("Tabagisme"), 2, QStringLiteral("DEMO-TABAGISME"));
    const std::vector<int> tabacChoix =
        Choices(tabac, {QStringLiteral("Non fumeur"), QStringLiteral("Fumeur"),
                        QStringLiteral("Ancien fumeur")});
    const int cigarettes = Question(general, QStringLiteral("Cigarettes par jour"), 1,
                                    QStringLiteral("DEMO-CIGARETTES"), 0, 100);
    // Commentaire and the ECG date go in with an empty unique_id.
    const int commentaire = Question(general, QStringLiteral("Commentaire"), 5, QString());
    const int douleur = Question(cardio, QStringLiteral("Douleur thoracique"), 4,
                                 QStringLiteral("DEMO-DOULEUR-THORACIQUE"));
    const int pas = Question(cardio, QStringLiteral("Pression artérielle systolique"), 1,
                             QStringLiteral("DEMO-PAS"), 50, 250);
    const int ecg = Question(cardio, QStringLiteral("Date du dernier ECG"), 3, QString());
    const int ddr = Question(gyneco, QStringLiteral("Date des dernières règles"), 3,
                             QStringLiteral("DEMO-DDR"));
    const int contraception = Question(gyneco, QStringLiteral("Contraception"), 2,
                                       QStringLiteral("DEMO-CONTRACEPTION"));
    const std::vector<int> contraceptionChoix =
        Choices(contraception, {QStringLiteral("Aucune"), QStringLiteral("Pilule"),
                                QStringLiteral("Stérilet"), QStringLiteral("Autre")});

    const int consultation = Questionnaire(QStringLiteral("Consultation cardiologique"),
                                           QStringLiteral("DEMO-CONSULTATION-CARDIO"));
    Link(consultation, tabac, 1);
    // Cigarettes par jour carries an incidence built from keys of this run: with tabac 12,
    // consultation 3 and the Fumeur choice 45 it reads {Q12.3:Tabagisme} = `45.
    Link(consultation, cigarettes, 2,
         Ref(tabac, consultation, QStringLiteral("Tabagisme")) + QStringLiteral(" = ")
             + Choice(tabacChoix[1]));
    Link(consultation, douleur, 3);
    Link(consultation, pas, 4);
    // The ECG date's incidence compares the yes/no question Douleur thoracique with 1.
    Link(consultation, ecg, 5,
         Ref(douleur, consultation, QStringLiteral("Douleur thoracique")) + QStringLiteral(" = 1"));
    Link(consultation, commentaire, 6);
    // The Fumeur rule repeats the cigarette link's condition and puts the cigarette count in
    // incidence_comp.
    Resume(consultation, 1, QStringLiteral("Fumeur"),
           Ref(tabac, consultation, QStringLiteral("Tabagisme")) + QStringLiteral(" = ")
               + Choice(tabacChoix[1]),
           Ref(cigarettes, consultation, QStringLiteral("Cigarettes par jour")));
    Resume(consultation, 2, QStringLiteral("Hypertension"),
           Ref(pas, consultation, QStringLiteral("Pression artérielle systolique"))
               + QStringLiteral(" > 140"));

    const int gynecologie = Questionnaire(QStringLiteral("Suivi gynécologique"),
                                          QStringLiteral("DEMO-SUIVI-GYNECO"));
    Link(gynecologie, ddr, 1);
    Link(gynecologie, contraception, 2);
    // Tabagisme and Commentaire are shared with the consultation: the same question keys get a
    // second link, with orders of their own.
    Link(gynecologie, tabac, 3);
    Link(gynecologie, commentaire, 4);
    Resume(gynecologie, 1, QStringLiteral("Contraception orale"),
           Ref(contraception, gynecologie, QStringLiteral("Contraception")) + QStringLiteral(" = ")
               + Choice(contraceptionChoix[1]));
    // Refers to a question of the other questionnaire: the element export's check reports it
    // when this questionnaire is exported alone.
    Resume(gynecologie, 2, QStringLiteral("Fumeuse sous pilule"),
           Ref(contraception, gynecologie, QStringLiteral("Contraception")) + QStringLiteral(" = ")
               + Choice(contraceptionChoix[1]) + QStringLiteral(" ET ")
               + Ref(cigarettes, consultation, QStringLiteral("Cigarettes par jour"))
               + QStringLiteral(" > 0"));
}

} // namespace demo
