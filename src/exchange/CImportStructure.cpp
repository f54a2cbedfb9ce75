/*
 * Reads the exchange file's XML elements into import objects and checks the file's codes before
 * that reading, turning the first bad code into a refusal message. It also writes an imported
 * questionnaire's header and links, fills the history rows, and keeps the launch's history in
 * memory. Field writers (RemplirEntete, RemplirLien, TCImportItem::RemplirLigne) fill a table's
 * current row, and the savers insert it. TCImports keeps its rows in insertion order and indexes
 * the first row of each (type, external reference) pair, so Find, Ajouter and Retirer must go
 * through it together. Savers and Charger run their work inside DansTransaction, which commits,
 * rolls back and reports.
 */
#include "CImportStructure.h"

#include "CConnexion.h"
#include "CExportElement.h"
#include "CTablesGlobale.h"
#include "CTablesQuestion.h"
#include "CXmlTools.h"
#include "DbValues.h"
#include "Errors.h"
#include "Prompt.h"
#include "StrMan.h"
#include "WinTools.h"

#include <algorithm>
#include <optional>

namespace {

// Line break placed inside message texts shown to the user.
const QString crlf = QStringLiteral("\r\n");

QString Num(int value) { return QString::number(value); }

// A number of the file: its text in the workstation's format, 0 when it is not a number.
double LireNombre(const TXmlNode& element)
{
    // Starts at 0 so that the value is defined whatever the parse below leaves.
    double value = 0;
    // Any text TryStrToFloat refuses, "abc" or an empty element, gives 0, so an answer choice's
    // value is never left unread.
    if (!TryStrToFloat(TCXmlTools::ReadText(element), value))
        value = 0;
    return value;
}

// The column index a reader cannot do without; a missing one raises the result set's own error.
int Colonne(const TRecordSet& rs, const char* name)
{
    // FieldIndex reports an unknown name with a negative index rather than an error.
    const int index = rs.FieldIndex(QLatin1String(name));
    // FieldByName is called only for the error it raises on the same missing name; its result is
    // not used.
    if (index < 0)
        rs.FieldByName(QLatin1String(name));
    return index;
}

// Reads by a column index found once, so a loader over many rows does not look each name up again
// per row.
int Entier(const TRecordSet& rs, int index) { return rs.Field(index).AsInteger(); }

} // namespace

// Cut to kLongueurLibelle characters; a shorter label comes back unchanged.
QString LibelleStocke(const QString& libelle) { return libelle.left(kLongueurLibelle); }

// ---------------------------------------------------------------------------------------------
// Reading the file's elements. Children are taken in order, names compared with case; an unknown
// child is ignored, a value met twice keeps the last one.

void TCQuestionImport::LireXml(const TXmlNode& element)
{
    // Text and comment nodes among the children are skipped, so only element names drive the
    // reading.
    for (const TXmlNode& child : element.Children()) {
        if (!child.IsElement())
            continue;
        const QString name = child.Name();
        if (name == QLatin1String("code_question"))
            CodeSource = TCXmlTools::ReadInt(child);
        else if (name == QLatin1String("libelle")) {
            // The same text goes into both libelle and LibelleSource at read time.
            libelle = TCXmlTools::ReadText(child);
            LibelleSource = libelle;
        } else if (name == QLatin1String("type_question"))
            type_question = TCXmlTools::ReadInt(child);
        else if (name == QLatin1String("hauteur"))
            hauteur = TCXmlTools::ReadInt(child);
        else if (name == QLatin1String("valeur_min"))
            valeur_min = ReadExchangeBound(TCXmlTools::ReadText(child));
        else if (name == QLatin1String("valeur_max"))
            valeur_max = ReadExchangeBound(TCXmlTools::ReadText(child));
        else if (name == QLatin1String("non_reponse"))
            non_reponse = TCXmlTools::ReadBool(child);
        else if (name == QLatin1String("derniere_reponse"))
            derniere_reponse = TCXmlTools::ReadBool(child);
        else if (name == QLatin1String("type_option1"))
            type_option1 = TCXmlTools::ReadInt(child);
        else if (name == QLatin1String("type_option2"))
            type_option2 = TCXmlTools::ReadInt(child);
        else if (name == QLatin1String("multiple"))
            multiple = TCXmlTools::ReadBool(child);
        else if (name == QLatin1String("lecture_seule"))
            lecture_seule = TCXmlTools::ReadBool(child);
        else if (name == QLatin1String("chiffre_apres_virgule"))
            chiffre_apres_virgule = TCXmlTools::ReadInt(child);
        else if (name == QLatin1String("unique_id"))
            unique_id = TCXmlTools::ReadText(child);
        else if (name == QLatin1String("memoriser_derniere"))
            memoriser_derniere = TCXmlTools::ReadInt(child);
        else if (name == QLatin1String("question_user_group"))
            question_user_group = TCXmlTools::ReadInt(child);
        else if (name == QLatin1String("MODALITE")) {
            // Each MODALITE child becomes a new answer choice, whose own children are read with
            // the same rules: unknown names ignored, the last value kept.
            auto modalite = std::make_unique<TCModaliteImport>();
            for (const TXmlNode& field : child.Children()) {
                if (!field.IsElement())
                    continue;
                const QString n = field.Name();
                if (n == QLatin1String("code_modalite"))
                    modalite->CodeSource = TCXmlTools::ReadInt(field);
                else if (n == QLatin1String("libelle"))
                    modalite->libelle = TCXmlTools::ReadText(field);
                else if (n == QLatin1String("ordre"))
                    modalite->ordre = TCXmlTools::ReadInt(field);
                else if (n == QLatin1String("valeur"))
                    modalite->valeur = LireNombre(field);
                else if (n == QLatin1String("libelle_long"))
                    modalite->libelle_long = TCXmlTools::ReadText(field);
            }
            // Appended in file order even when it has no code_modalite, in which case CodeSource
            // keeps its default.
            Modalites.push_back(std::move(modalite));
        }
    }
    // An empty bound is how the file says "none" (a 0 there would refuse every answer). Equal
    // bounds, both absent included, are no bounds.
    if (valeur_min == valeur_max) {
        // Two empty optionals compare equal, as do two equal numbers: min 3 and max 3 both become
        // empty, while min 0 with no max stays as it is.
        valeur_min.reset();
        valeur_max.reset();
    }
}

void TCResumeImport::LireXml(const TXmlNode& element)
{
    // Same pattern as the question reader: element children only, one field per known name, the
    // last occurrence winning.
    for (const TXmlNode& field : element.Children()) {
        if (!field.IsElement())
            continue;
        const QString n = field.Name();
        if (n == QLatin1String("code_resume"))
            CodeSource = TCXmlTools::ReadInt(field);
        else if (n == QLatin1String("type_resume"))
            type_resume = TCXmlTools::ReadInt(field);
        else if (n == QLatin1String("sous_type"))
            sous_type = TCXmlTools::ReadInt(field);
        else if (n == QLatin1String("libelle"))
            libelle = TCXmlTools::ReadText(field);
        else if (n == QLatin1String("reference"))
            reference = TCXmlTools::ReadInt(field);
        else if (n == QLatin1String("syntaxe"))
            syntaxe = TCXmlTools::ReadInt(field);
        else if (n == QLatin1String("incidence"))
            incidence = TCXmlTools::ReadText(field);
        else if (n == QLatin1String("syntaxe_comp"))
            syntaxe_comp = TCXmlTools::ReadInt(field);
        else if (n == QLatin1String("incidence_comp"))
            incidence_comp = TCXmlTools::ReadText(field);
        else if (n == QLatin1String("ordre"))
            ordre = TCXmlTools::ReadInt(field);
    }
}

void TCQuestionnaireDetail::LireXml(const TXmlNode& element)
{
    // A link keeps its source question code here; the local code is resolved only when the link is
    // saved.
    for (const TXmlNode& field : element.Children()) {
        if (!field.IsElement())
            continue;
        const QString n = field.Name();
        if (n == QLatin1String("code_question"))
            CodeQuestionSource = TCXmlTools::ReadInt(field);
        else if (n == QLatin1String("ordre"))
            Ordre = TCXmlTools::ReadInt(field);
        else if (n == QLatin1String("syntaxe_valeur"))
            SyntaxeValeur = TCXmlTools::ReadInt(field);
        else if (n == QLatin1String("syntaxe_active"))
            SyntaxeActive = TCXmlTools::ReadInt(field);
        else if (n == QLatin1String("syntaxe_sortie"))
            SyntaxeSortie = TCXmlTools::ReadInt(field);
        else if (n == QLatin1String("incidence_valeur"))
            IncidenceValeur = TCXmlTools::ReadText(field);
        else if (n == QLatin1String("incidence_active"))
            IncidenceActive = TCXmlTools::ReadText(field);
        else if (n == QLatin1String("incidence_sortie"))
            IncidenceSortie = TCXmlTools::ReadText(field);
    }
}

void TCQuestionnaireImport::LireXml(const TXmlNode& element)
{
    // Links and rules are appended in the order the file gives them, and that order later becomes
    // the links' ordre column.
    for (const TXmlNode& child : element.Children()) {
        if (!child.IsElement())
            continue;
        const QString name = child.Name();
        if (name == QLatin1String("code_questionnaire"))
            CodeSource = TCXmlTools::ReadInt(child);
        else if (name == QLatin1String("libelle"))
            libelle = TCXmlTools::ReadText(child);
        else if (name == QLatin1String("hiden"))
            hidden = TCXmlTools::ReadBool(child);
        else if (name == QLatin1String("mode_sauvegarde"))
            mode_sauvegarde = TCXmlTools::ReadInt(child);
        else if (name == QLatin1String("fusion"))
            fusion = TCXmlTools::ReadText(child);
        else if (name == QLatin1String("lancer_formulaire"))
            lancer_formulaire = 0; // never taken from the file
        else if (name == QLatin1String("fenetre_destination"))
            fenetre_destination = TCXmlTools::ReadInt(child);
        else if (name == QLatin1String("question_date_reference"))
            question_date_reference = TCXmlTools::ReadInt(child);
        else if (name == QLatin1String("duree_validite"))
            duree_validite = TCXmlTools::ReadInt(child);
        else if (name == QLatin1String("type_duree_validite"))
            type_duree_validite = TCXmlTools::ReadInt(child); // the unit of duree_validite goes with it
        else if (name == QLatin1String("int_libre"))
            int_libre = TCXmlTools::ReadInt(child);
        else if (name == QLatin1String("libelle_consult"))
            libelle_consult = TCXmlTools::ReadText(child);
        else if (name == QLatin1String("TC_QUESTION"))
            AjouterDetail()->LireXml(child);
        else if (name == QLatin1String("RESUME")) {
            // Each RESUME element yields its own rule, even when two share a code; duplicates are
            // refused beforehand by VerifierFichierEchange.
            auto resume = std::make_unique<TCResumeImport>();
            resume->LireXml(child);
            Resumes.push_back(std::move(resume));
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Checking the file's codes before it is read. The reader takes a number that is not an integer
// as 0: for a code, that would bind links and history rows to the wrong element, or to none.

namespace {

// "de la question ...", "du questionnaire ...": a place of a message after "de".
QString De(const QString& place)
{
    // "le questionnaire n° 2" becomes "du questionnaire n° 2": mid(3) drops "le ". Any other
    // place, such as "la question n° 1", gets "de " in front.
    return place.startsWith(QLatin1String("le ")) ? QStringLiteral("du ") + place.mid(3) : QStringLiteral("de ") + place;
}

// A text of the file shown in a message: long ones are cut.
QString Extrait(const QString& text)
{
    constexpr int kMax = 40;
    // A 45-character text shows as its first 40 characters plus "...", 43 in all; a 40-character
    // one is shown whole.
    return text.size() > kMax ? text.left(kMax) + QStringLiteral("...") : text;
}

// Holds the first fault found in Faute; each check returns false right after setting it, and the
// caller stops there, so only one fault is ever reported.
class TVerificationCodes {
public:
    QString Faute;

    // Every `name` child of `element` holds an integer, which `value` takes (the last one, as the
    // reader keeps it); with `required`, there is at least one. False, with the fault, otherwise.
    bool Entier(const TXmlNode& element, const char* name, const QString& place, bool required,
                std::optional<int>* value = nullptr)
    {
        bool found = false;
        for (const TXmlNode& child : element.Children()) {
            if (!child.IsElement() || child.Name() != QLatin1String(name))
                continue;
            found = true;
            // The test runs on the collapsed text, while the message quotes the raw value of the
            // element.
            const QString text = gStringManager->CollapseBlanks(child.Value());
            int number = 0;
            // An empty element fails here too, and gets the "est vide" wording instead of quoting
            // a value.
            if (!TryStrToInt(text, number)) {
                Faute = QStringLiteral("l'élément <") + QLatin1String(name) + QStringLiteral("> ") + De(place)
                        + (text.isEmpty() ? QStringLiteral(" est vide")
                                          : QStringLiteral(" vaut <") + Extrait(child.Value())
                                                + QStringLiteral(">, qui n'est pas un nombre entier"));
                return false;
            }
            // Overwritten on each match, so the last child wins, just as it does in the readers.
            if (value)
                *value = number;
        }
        // A missing optional child passes, leaving value untouched.
        if (!found && required) {
            Faute = place + QStringLiteral(" n'a pas d'élément <") + QLatin1String(name) + QLatin1Char('>');
            return false;
        }
        return true;
    }

    // The element's code: an integer, given once among the elements of its kind (`known`).
    bool Code(const TXmlNode& element, const char* name, const QString& place, QHash<int, QString>& known)
    {
        // Entier is called with required set, so a true return means at least one child was read
        // and code holds a value.
        std::optional<int> code;
        if (!Entier(element, name, place, true, &code))
            return false;
        // known maps each code to the place that first used it, so the message names both elements
        // that share it.
        const auto other = known.constFind(*code);
        if (other != known.constEnd()) {
            Faute = QStringLiteral("le code <") + Num(*code) + QStringLiteral("> de l'élément <") + QLatin1String(name)
                    + QStringLiteral("> est à la fois celui ") + De(*other) + QStringLiteral(" et celui ") + De(place);
            return false;
        }
        // Registered only after the check, so a refused code is never counted.
        known.insert(*code, place);
        return true;
    }
};

// " <libelle>" of an element, for its place in a message.
QString LibelleDe(const TXmlNode& element)
{
    // The last libelle child wins; an element without one gives " <>".
    QString libelle;
    for (const TXmlNode& child : element.Children())
        if (child.IsElement() && child.Name() == QLatin1String("libelle"))
            libelle = TCXmlTools::ReadText(child);
    return QStringLiteral(" <") + Extrait(libelle) + QLatin1Char('>');
}

} // namespace

// Each kind of element has its own table of codes, so a question and a questionnaire may share a
// code, while two answer choices may not, even under different questions. An empty string means no
// refusal.
QString VerifierFichierEchange(const TXmlNode& root)
{
    TVerificationCodes check;
    QHash<int, QString> questions, modalites, questionnaires, resumes;
    const auto refus = [&check] {
        return QStringLiteral("Le fichier ne peut pas être importé : ") + check.Faute
               + QStringLiteral(".\r\nImportation impossible !");
    };
    TXmlNode section;
    // Without a QUESTIONS section, or with an empty one, nothing at all is checked, the
    // questionnaires included.
    if (!TCXmlTools::FindChild(root, QStringLiteral("QUESTIONS"), section) || !section.HasChildren())
        return QString();
    int q = 0;
    for (const TXmlNode& question : section.Children()) {
        // Any child that is not a QUESTION element, a text or comment node included, ends the
        // whole check with no refusal.
        if (!question.IsElement() || question.Name() != QLatin1String("QUESTION"))
            return QString();
        // Positions count from 1 among the questions, e.g. "la question n° 3 <libelle>" for the
        // third.
        const QString place = QStringLiteral("la question n° ") + Num(++q) + LibelleDe(question);
        if (!check.Code(question, "code_question", place, questions)
            || !check.Entier(question, "type_question", place, false))
            return refus();
        // Answer choices are numbered afresh for each question, but their codes go into one table
        // shared by every question.
        int m = 0;
        for (const TXmlNode& modalite : question.Children()) {
            if (!modalite.IsElement() || modalite.Name() != QLatin1String("MODALITE"))
                continue;
            const QString where =
                QStringLiteral("la modalité n° ") + Num(++m) + LibelleDe(modalite) + QLatin1Char(' ') + De(place);
            if (!check.Code(modalite, "code_modalite", where, modalites))
                return refus();
        }
    }
    // A file without questionnaires is accepted once its questions pass.
    if (!TCXmlTools::FindChild(root, QStringLiteral("QUESTIONNAIRES"), section))
        return QString();
    int n = 0;
    // Here non-element nodes are skipped, and every element, whatever its name, is counted and
    // checked as a questionnaire.
    for (const TXmlNode& questionnaire : section.Children()) {
        if (!questionnaire.IsElement())
            continue;
        const QString place = QStringLiteral("le questionnaire n° ") + Num(++n) + LibelleDe(questionnaire);
        if (!check.Code(questionnaire, "code_questionnaire", place, questionnaires)
            || !check.Entier(questionnaire, "question_date_reference", place, false))
            return refus();
        int l = 0;
        int r = 0;
        for (const TXmlNode& child : questionnaire.Children()) {
            if (!child.IsElement())
                continue;
            if (child.Name() == QLatin1String("TC_QUESTION")) {
                const QString where = QStringLiteral("la question liée n° ") + Num(++l) + QLatin1Char(' ') + De(place);
                // A link's question code must be an integer, but it need not be unique, since
                // several questionnaires may use one question.
                if (!check.Entier(child, "code_question", where, true))
                    return refus();
            } else if (child.Name() == QLatin1String("RESUME")) {
                const QString where =
                    QStringLiteral("le résumé n° ") + Num(++r) + LibelleDe(child) + QLatin1Char(' ') + De(place);
                // Stays empty when type_resume is absent, so the type 10 test below fails and
                // sous_type is then not checked.
                std::optional<int> type;
                if (!check.Code(child, "code_resume", where, resumes)
                    || !check.Entier(child, "type_resume", where, false, &type))
                    return refus();
                // A rule of type 10 names a questionnaire of the file by its code.
                if (type == 10 && !check.Entier(child, "sous_type", where, false))
                    return refus();
            }
        }
    }
    // Every code checked was a unique integer.
    return QString();
}

// ---------------------------------------------------------------------------------------------
// Imported questionnaires

TCQuestionnaireDetail* TCQuestionnaireImport::AjouterDetail()
{
    // Details holds owning pointers, so the returned detail keeps its address when later details
    // are appended.
    Details.push_back(std::make_unique<TCQuestionnaireDetail>());
    return Details.back().get();
}

// Null tables are replaced by ones built here and freed on return. Without ownTransaction, the
// caller's transaction holds the writes and nothing is committed or rolled back here. Every
// failure shows its message before false is returned.
bool TCQuestionnaireImport::SauverDefinition(const TCQuestionImportIndex& questions, bool ownTransaction,
                                             TCTQue_Questionnaire* questionnaireTable,
                                             TCTQue_TC_Questionnaire_Question* linkTable)
{
    TCConnexion& cnx = *gConnexion;
    const QString place = QStringLiteral("TCQuestionnaireImport.SauverDefinition");
    std::unique_ptr<TCTQue_Questionnaire> ownQuestionnaire;
    std::unique_ptr<TCTQue_TC_Questionnaire_Question> ownLink;
    if (!questionnaireTable) {
        ownQuestionnaire = std::make_unique<TCTQue_Questionnaire>(&cnx);
        questionnaireTable = ownQuestionnaire.get();
    }
    if (!linkTable) {
        ownLink = std::make_unique<TCTQue_TC_Questionnaire_Question>(&cnx);
        linkTable = ownLink.get();
    }
    int transaction = 0;
    if (ownTransaction)
        transaction = cnx.BeginTransaction(place);
    try {
        // The already-known and new branches are exclusive: a known questionnaire only loses its
        // old links, while a new one gets a header and its key in CodeLocal before any link names
        // it.
        if (CodeLocal > 0) {
            // Imported before from this site: its header stays as the user may have changed it.
            cnx.Execute(QStringLiteral("DELETE FROM QUE_TC_QUESTIONNAIRE_QUESTION WHERE code_questionnaire = ")
                        + Num(CodeLocal));
        } else {
            TCTQue_Questionnaire& t = *questionnaireTable;
            t.New();
            RemplirEntete(t);
            if (!t.Insert(false))
                throw Exception(QStringLiteral("Aucune ligne n'a été créée dans la table QUE_QUESTIONNAIRE."));
            // The key is read from the first field after the insert; a value below 1 throws, which
            // the outer catch turns into a rollback and a message.
            code_questionnaire = t.FieldByIndex(0).GetAsInteger();
            if (code_questionnaire < 1)
                throw Exception(QStringLiteral("Le questionnaire créé n'a pas de code."));
            CodeLocal = code_questionnaire;
        }

        TCTQue_TC_Questionnaire_Question& link = *linkTable;
        // Links are written in Details order, position i giving ordre i+1 in RemplirLien.
        for (std::size_t i = 0; i < Details.size(); ++i) {
            TCQuestionnaireDetail& detail = *Details[i];
            detail.CodeQuestionLocal = questions.CodeLocal(detail.CodeQuestionSource);
            // An unresolved question stops the save; without ownTransaction, links already
            // inserted stay in the caller's transaction.
            if (detail.CodeQuestionLocal == 0) {
                ShowPlainMessage(QStringLiteral("ERREUR INTERNE : le questionnaire ") + TexteAffiche(libelle)
                                 + QStringLiteral(" fait référence à une question ")
                                 + QStringLiteral("qui n'est pas dans la liste des questions importées (ou cette "
                                                  "question n'a pas ")
                                 + QStringLiteral("de référence locale.") + crlf
                                 + QStringLiteral("code de la question dans la base d'origine : ")
                                 + Num(detail.CodeQuestionSource));
                // A questionnaire without one of its links is not what the file holds.
                if (ownTransaction)
                    cnx.Rollback(transaction);
                return false;
            }
            // The inner catch shows its own message and returns, so the outer message is not shown
            // as well for a failed link.
            try {
                link.New();
                RemplirLien(link, detail, static_cast<int>(i));
                if (!link.Insert(false))
                    throw Exception(QStringLiteral("Aucune ligne n'a été créée dans la table "
                                                   "QUE_TC_QUESTIONNAIRE_QUESTION."));
                // The server's key of the link, which later updates of its incidences use to find
                // it.
                detail.CodeLien = link.FieldByIndex(0).GetAsInteger();
            } catch (...) {
                ShowError(nullptr,
                          QStringLiteral("Il a été impossible de valider un des éléments de détails du "
                                         "questionnaire : ")
                              + TexteAffiche(libelle) + crlf
                              + QStringLiteral("L'importation est interrompue : ce qu'elle a déjà écrit dans la base "
                                               "va être annulé."),
                          place, false);
                if (ownTransaction)
                    cnx.Rollback(transaction);
                return false;
            }
        }
        // Committed only once every link has been written.
        if (ownTransaction)
            cnx.Commit(transaction);
        return true;
    } catch (...) {
        // Rolled back before the error is shown.
        if (ownTransaction)
            cnx.Rollback(transaction);
        ShowError(nullptr,
                  QStringLiteral("Erreur lors de la validation du questionnaire. ") + crlf + QStringLiteral("Message : ")
                      + CurrentErrorMessage(),
                  place, false);
        return false;
    }
}

void TCQuestionnaireImport::RemplirEntete(TCTable& t) const
{
    // Helpers for setting a named column of the current row as an integer or as text.
    const auto setInt = [&t](const char* column, int value) {
        t.FieldByName(QLatin1String(column)).SetAsInteger(value);
    };
    const auto setText = [&t](const char* column, const QString& value) {
        t.FieldByName(QLatin1String(column)).SetAsString(value);
    };
    setText("libelle", libelle);
    setInt("est_super", BoolToInt(est_super));
    // The sous_questionnaire column is always written as empty text, whatever the file holds.
    setText("sous_questionnaire", QString());
    setInt("hidden", BoolToInt(hidden));
    setText("unique_id", unique_id);
    setInt("mode_sauvegarde", mode_sauvegarde);
    setText("fusion", fusion);
    setInt("lancer_formulaire", lancer_formulaire);
    setInt("fenetre_destination", fenetre_destination);
    setInt("question_date_reference", question_date_reference);
    setInt("duree_validite", duree_validite);
    setInt("type_duree_validite", type_duree_validite);
    setInt("int_libre", int_libre);
    setText("libelle_consult", libelle_consult);
}

void TCQuestionnaireImport::RemplirLien(TCTable& link, const TCQuestionnaireDetail& detail, int position) const
{
    const auto marked = [](const QString& incidence) {
        return incidence.isEmpty() ? QString() : QStringLiteral("/*IMPORT EN COURS*/") + incidence;
    };
    link.FieldByName(QStringLiteral("code_question")).SetAsInteger(detail.CodeQuestionLocal);
    // CodeLocal must already hold the questionnaire's key: SauverDefinition sets it before its
    // loop.
    link.FieldByName(QStringLiteral("code_questionnaire")).SetAsInteger(CodeLocal);
    // The first detail gets ordre 1.
    link.FieldByName(QStringLiteral("ordre")).SetAsInteger(position + 1);
    // saut is written as a null value, not as 0.
    link.FieldByName(QStringLiteral("saut")).Valeur = NullValue();
    link.FieldByName(QStringLiteral("est_invisible")).SetAsInteger(0);
    link.FieldByName(QStringLiteral("syntaxe_valeur")).SetAsInteger(detail.SyntaxeValeur);
    link.FieldByName(QStringLiteral("incidence_valeur")).SetAsString(marked(detail.IncidenceValeur));
    link.FieldByName(QStringLiteral("syntaxe_active")).SetAsInteger(detail.SyntaxeActive);
    link.FieldByName(QStringLiteral("incidence_active")).SetAsString(marked(detail.IncidenceActive));
    link.FieldByName(QStringLiteral("syntaxe_sortie")).SetAsInteger(detail.SyntaxeSortie);
    link.FieldByName(QStringLiteral("incidence_sortie")).SetAsString(marked(detail.IncidenceSortie));
}

// ---------------------------------------------------------------------------------------------
// History rows

void TCImportItem::RemplirLigne(TCTable& t) const
{
    // Every column but the key code_import, which the server gives on insert.
    t.FieldByName(QStringLiteral("code_site")).SetAsInteger(code_site);
    t.FieldByName(QStringLiteral("type_import")).SetAsInteger(type_import);
    t.FieldByName(QStringLiteral("sous_type")).SetAsInteger(sous_type);
    t.FieldByName(QStringLiteral("reference_ext")).SetAsInteger(reference_ext);
    t.FieldByName(QStringLiteral("reference_loc")).SetAsInteger(reference_loc);
    t.FieldByName(QStringLiteral("valeur_num")).SetAsInteger(valeur_num);
    t.FieldByName(QStringLiteral("valeur_chaine")).SetAsString(valeur_chaine);
}

void TCImportItem::LoadFromDataSet(const TRecordSet& dataset)
{
    // Looks each column up by name on every call, unlike Charger, which finds the indexes once.
    code_import = dataset.FieldByName(QStringLiteral("code_import")).AsInteger();
    code_site = dataset.FieldByName(QStringLiteral("code_site")).AsInteger();
    type_import = dataset.FieldByName(QStringLiteral("type_import")).AsInteger();
    sous_type = dataset.FieldByName(QStringLiteral("sous_type")).AsInteger();
    reference_ext = dataset.FieldByName(QStringLiteral("reference_ext")).AsInteger();
    reference_loc = dataset.FieldByName(QStringLiteral("reference_loc")).AsInteger();
    valeur_num = dataset.FieldByName(QStringLiteral("valeur_num")).AsInteger();
    valeur_chaine = dataset.FieldByName(QStringLiteral("valeur_chaine")).AsString();
}

bool TCImportItem::Sauver(bool ownTransaction, TCTWrk_Import* table)
{
    std::unique_ptr<TCTWrk_Import> own;
    if (!table) {
        own = std::make_unique<TCTWrk_Import>(gConnexion);
        table = own.get();
    }
    // An exception thrown by the work is caught by DansTransaction, which rolls back, shows the
    // message, and returns false.
    return DansTransaction(
        ownTransaction, QStringLiteral("TCImportItem.Sauver"),
        QStringLiteral("Erreur lors de la validation de l'élément d'historique d'importation. "), [&] {
            TCTWrk_Import& t = *table;
            t.New();
            RemplirLigne(t);
            if (!t.Insert(false))
                throw Exception(QStringLiteral("Aucune ligne n'a été créée dans la table WRK_IMPORT."));
            // A key below 1 throws before code_import is set, so the item keeps its previous code.
            const int key = t.FieldByIndex(0).GetAsInteger();
            if (key < 1)
                throw Exception(QStringLiteral("La ligne créée dans la table WRK_IMPORT n'a pas de code."));
            code_import = key;
            return true;
        });
}

TCImports::TCImports() = default;
TCImports::~TCImports() = default;

quint64 TCImports::Key(int typeImport, int referenceExt)
{
    // Type in the upper 32 bits, reference in the lower: type 3 with reference 7 gives
    // 0x0000000300000007. Casting to quint32 first keeps a negative reference, -1 giving
    // 0xFFFFFFFF, from filling the upper half with sign bits.
    return (static_cast<quint64>(static_cast<quint32>(typeImport)) << 32) | static_cast<quint32>(referenceExt);
}

bool TCImports::Charger(int codeSite, bool ownTransaction)
{
    return DansTransaction(
        ownTransaction, QStringLiteral("TCImports.Charger"),
        QStringLiteral("Erreur lors du chargement de l'historique de l'import. \r\nIl est conseillé de quitter le "
                       "programme et de ne pas poursuivre\r\nl'opération en cours."),
        [&] {
            std::unique_ptr<TRecordSet> rs;
            if (!gConnexion->OpenRecordSet(QStringLiteral("SELECT * FROM WRK_IMPORT WHERE code_site = ") + Num(codeSite),
                                           rs))
                return true;
            // Indexes are found once; a missing column throws from Colonne, and DansTransaction
            // reports it and returns false.
            const int iImport = Colonne(*rs, "code_import");
            const int iSite = Colonne(*rs, "code_site");
            const int iType = Colonne(*rs, "type_import");
            const int iSousType = Colonne(*rs, "sous_type");
            const int iExt = Colonne(*rs, "reference_ext");
            const int iLoc = Colonne(*rs, "reference_loc");
            const int iNum = Colonne(*rs, "valeur_num");
            const int iChaine = Colonne(*rs, "valeur_chaine");
            // Room is reserved for the rows already held plus the new ones, since Charger appends
            // and does not clear.
            m_place.reserve(static_cast<qsizetype>(m_items.size()) + rs->RecordCount());
            m_first.reserve(static_cast<qsizetype>(m_items.size()) + rs->RecordCount());
            for (; !rs->Eof(); rs->Next()) {
                auto item = std::make_unique<TCImportItem>();
                item->code_import = Entier(*rs, iImport);
                item->code_site = Entier(*rs, iSite);
                item->type_import = Entier(*rs, iType);
                item->sous_type = Entier(*rs, iSousType);
                item->reference_ext = Entier(*rs, iExt);
                item->reference_loc = Entier(*rs, iLoc);
                item->valeur_num = Entier(*rs, iNum);
                item->valeur_chaine = rs->Field(iChaine).AsString();
                // Added through Ajouter, so a second row with the same pair is queued behind the
                // first.
                Ajouter(std::move(item));
            }
            return true;
        });
}

TCImportItem* TCImports::Find(int referenceExt, int typeImport) const
{
    // The argument order, reference then type, is the reverse of Key's; the first row added for
    // the pair is returned, or nullptr.
    return m_first.value(Key(typeImport, referenceExt), nullptr);
}

TCImportItem* TCImports::Ajouter(std::unique_ptr<TCImportItem> item)
{
    // The item is moved into m_items, and its address there is what callers keep. m_place maps
    // that address back to its position, which Retirer needs to erase it.
    const auto at = m_items.insert(m_items.end(), std::move(*item));
    TCImportItem* added = &*at;
    m_place.insert(added, at);
    const quint64 key = Key(added->type_import, added->reference_ext);
    // The first row of a pair is the one Find returns, and later ones wait in m_later in insertion
    // order.
    if (!m_first.contains(key))
        m_first.insert(key, added);
    else
        m_later[key].push_back(added);
    return added;
}

void TCImports::Retirer(TCImportItem* item)
{
    // A pointer not held here is ignored.
    const auto place = m_place.constFind(item);
    if (place == m_place.constEnd())
        return;
    const quint64 key = Key(item->type_import, item->reference_ext);
    const auto later = m_later.find(key);
    // With rows A, B and C of one pair, removing A makes B first and leaves C in the list;
    // removing B instead only takes it out of the list.
    if (m_first.value(key, nullptr) == item) {
        // The next row of the same key, if any, is now the first.
        if (later == m_later.end()) {
            m_first.remove(key);
        } else {
            m_first.insert(key, later->front());
            later->erase(later->begin());
        }
    } else if (later != m_later.end()) {
        later->erase(std::find(later->begin(), later->end(), item));
    }
    // An emptied list is dropped, so a later entry always means there are successors.
    if (later != m_later.end() && later->empty())
        m_later.erase(later);
    // The position is copied out before its m_place entry is erased, and is then used to erase the
    // row itself.
    const auto at = *place;
    m_place.erase(place);
    m_items.erase(at);
}

void TCImports::Vider()
{
    m_first.clear();
    m_later.clear();
    m_place.clear();
    m_items.clear();
    // The table object is dropped as well; Table() builds a new one on its next call.
    m_table.reset();
}

std::vector<TCImportItem> TCImports::Copie() const
{
    // Copies of the rows in insertion order, the form Restaurer takes back.
    return std::vector<TCImportItem>(m_items.begin(), m_items.end());
}

void TCImports::Restaurer(const std::vector<TCImportItem>& rows)
{
    // Everything but the table object is cleared. Pointers to the previous rows no longer refer to
    // held rows afterwards.
    m_first.clear();
    m_later.clear();
    m_place.clear();
    m_items.clear();
    m_place.reserve(static_cast<qsizetype>(rows.size()));
    m_first.reserve(static_cast<qsizetype>(rows.size()));
    // Re-added in the copied order, so each pair's first row is the same as when the copy was
    // taken.
    for (const TCImportItem& row : rows)
        Ajouter(std::make_unique<TCImportItem>(row));
}

TCTWrk_Import& TCImports::Table()
{
    // Built on first use and kept for the rows of later calls, e.g. the batched history writes.
    if (!m_table)
        m_table = std::make_unique<TCTWrk_Import>(gConnexion);
    return *m_table;
}

// ---------------------------------------------------------------------------------------------

bool DansTransaction(bool ownTransaction, const QString& place, const QString& message,
                     const std::function<bool()>& work)
{
    TCConnexion& cnx = *gConnexion;
    int transaction = 0;
    try {
        if (ownTransaction)
            transaction = cnx.BeginTransaction(place);
        // A false result rolls back without any message; an exception rolls back and shows one.
        // Both give false.
        const bool done = work();
        if (ownTransaction) {
            if (done)
                cnx.Commit(transaction);
            else
                cnx.Rollback(transaction);
        }
        return done;
    } catch (...) {
        if (ownTransaction)
            cnx.Rollback(transaction);
        ShowError(nullptr, message + crlf + QStringLiteral("Message : ") + CurrentErrorMessage(), place, false);
        return false;
    }
}

QString LibelleTypeResume(const TCResume& resume)
{
    // Type 1 is broken down further by sous_type; any type not listed gives an empty string.
    switch (resume.type_resume) {
    case 0:
        return QStringLiteral("non défini");
    case 1:
        switch (resume.sous_type) {
        case 1: return QStringLiteral("pmsi acte");
        case 2: return QStringLiteral("pmsi diag associé");
        case 3: return QStringLiteral("pmsi diag principal");
        case 4: return QStringLiteral("pmsi date entrée");
        case 5: return QStringLiteral("pmsi mode entrée");
        case 6: return QStringLiteral("pmsi provenance");
        case 7: return QStringLiteral("pmsi date sortie");
        case 8: return QStringLiteral("pmsi mode sortie");
        case 9: return QStringLiteral("pmsi unité sortie");
        case 10: return QStringLiteral("pmsi poids");
        case 11: return QStringLiteral("pmsi scéances");
        case 12: return QStringLiteral("pmsi igs2");
        case 13: return QStringLiteral("pmsi acte enf.");
        case 14: return QStringLiteral("pmsi diag ass. enf.");
        case 15: return QStringLiteral("pmsi diag pal. enf.");
        case 16: return QStringLiteral("pmsi date entrée enf.");
        case 17: return QStringLiteral("pmsi mode entrée enf.");
        case 18: return QStringLiteral("pmsi unité entrée enf.");
        case 19: return QStringLiteral("pmsi date sortie enf.");
        case 20: return QStringLiteral("pmsi mode sortie enf.");
        case 21: return QStringLiteral("pmsi unité sortie enf.");
        case 22: return QStringLiteral("pmsi nom enfant");
        case 23: return QStringLiteral("pmsi prénom enfant");
        case 24: return QStringLiteral("pmsi ddn enfant");
        case 25: return QStringLiteral("pmsi sexe enfant");
        case 26: return QStringLiteral("pmsi poids enfant");
        // Sous-types 27 to 29, and any other not listed, fall to the default text.
        case 30: return QStringLiteral("pmsi ccam");
        default: return QStringLiteral("pmsi autre (jumeaux ?)");
        }
    case 2:
        return QStringLiteral("collatéraux");
    case 3:
        return QStringLiteral("signalitique");
    case 4:
        return QStringLiteral("entête de consultation");
    case 5:
        return QStringLiteral("fiche de synthèse");
    case 6:
        return QStringLiteral("ordonnance");
    case 7:
        return QStringLiteral("antécédent");
    case 8:
        return QStringLiteral("allergie");
    case 9:
        return QStringLiteral("courrier");
    case 10:
        // Type 10 is the rule type whose sous_type names a questionnaire of the file.
        return QStringLiteral("questionnaire fils");
    default:
        return QString();
    }
}
