#include "CExportElement.h"

#include "CXmlTools.h"
#include "Errors.h"
#include "Regional.h"
#include "StrMan.h"
#include "WinTools.h"

namespace {

// Element names, made once: the file holds tens of thousands of them.
struct TNames {
#define NAME(n) const QString n = QStringLiteral(#n);
    NAME(QUESTIONS) NAME(QUESTION) NAME(QUESTIONNAIRES) NAME(QUESTIONNAIRE) NAME(MODALITE) NAME(TC_QUESTION)
    NAME(RESUME) NAME(code_question) NAME(libelle) NAME(type_question) NAME(hauteur) NAME(valeur_min)
    NAME(valeur_max) NAME(non_reponse) NAME(derniere_reponse) NAME(type_option1) NAME(type_option2)
    NAME(multiple) NAME(lecture_seule) NAME(chiffre_apres_virgule) NAME(unique_id) NAME(memoriser_derniere)
    NAME(question_user_group) NAME(code_modalite) NAME(ordre) NAME(valeur) NAME(libelle_long)
    NAME(code_questionnaire) NAME(hiden) NAME(mode_sauvegarde) NAME(fusion) NAME(lancer_formulaire)
    NAME(fenetre_destination) NAME(question_date_reference) NAME(duree_validite) NAME(type_duree_validite)
    NAME(int_libre) NAME(libelle_consult) NAME(syntaxe_valeur) NAME(incidence_valeur) NAME(syntaxe_active)
    NAME(incidence_active) NAME(syntaxe_sortie) NAME(incidence_sortie) NAME(code_resume) NAME(type_resume)
    NAME(sous_type) NAME(reference) NAME(syntaxe) NAME(incidence) NAME(syntaxe_comp) NAME(incidence_comp)
#undef NAME
};

const TNames& Names()
{
    static const TNames names;
    return names;
}

// The file's question types: 6 is a numeric question and 7 a date question for the reader.
int ExchangeType(int type)
{
    if (type == tqNumerique6)
        return tqNumerique;
    if (type == tqDate7)
        return tqDate;
    return type;
}

void AddBound(const TXmlNode& parent, const QString& name, const std::optional<double>& bound)
{
    if (bound)
        TCXmlTools::AddText(parent, name, FloatToStr(*bound));
    else
        TCXmlTools::AddChild(parent, name);
}

void WriteQuestion(const TXmlNode& questions, const TCQuestion& q)
{
    const TNames& n = Names();
    const TXmlNode e = TCXmlTools::AddChild(questions, n.QUESTION);
    TCXmlTools::AddInt(e, n.code_question, q.code_question);
    TCXmlTools::AddText(e, n.libelle, q.libelle);
    const int type = ExchangeType(q.type_question);
    TCXmlTools::AddInt(e, n.type_question, type);
    TCXmlTools::AddInt(e, n.hauteur, q.hauteur);
    AddBound(e, n.valeur_min, q.valeur_min);
    AddBound(e, n.valeur_max, q.valeur_max);
    TCXmlTools::AddInt(e, n.non_reponse, BoolToInt(q.non_reponse));
    TCXmlTools::AddInt(e, n.derniere_reponse, BoolToInt(q.derniere_reponse));
    TCXmlTools::AddInt(e, n.type_option1, q.type_option1);
    TCXmlTools::AddInt(e, n.type_option2, q.type_option2);
    TCXmlTools::AddInt(e, n.multiple, BoolToInt(q.multiple));
    TCXmlTools::AddInt(e, n.lecture_seule, BoolToInt(q.lecture_seule));
    TCXmlTools::AddInt(e, n.chiffre_apres_virgule, q.chiffre_apres_virgule);
    TCXmlTools::AddText(e, n.unique_id, q.unique_id);
    TCXmlTools::AddInt(e, n.memoriser_derniere, q.memoriser_derniere);
    TCXmlTools::AddInt(e, n.question_user_group, q.question_user_group > 0 ? -1 : 0);
    if (type != tqModalite)
        return;
    for (const auto& m : q.Modalites) {
        if (m->est_masquee)
            continue;
        const TXmlNode c = TCXmlTools::AddChild(e, n.MODALITE);
        TCXmlTools::AddInt(c, n.code_modalite, m->code_modalite);
        TCXmlTools::AddText(c, n.libelle, m->libelle);
        TCXmlTools::AddInt(c, n.ordre, m->ordre);
        TCXmlTools::AddText(c, n.valeur, FloatToStr(m->valeur));
        TCXmlTools::AddText(c, n.libelle_long, m->libelle_long);
    }
}

void WriteQuestionnaire(const TXmlNode& questionnaires, const TCQuestionnaire& q)
{
    const TNames& n = Names();
    const TXmlNode e = TCXmlTools::AddChild(questionnaires, n.QUESTIONNAIRE);
    TCXmlTools::AddInt(e, n.code_questionnaire, q.code_questionnaire);
    TCXmlTools::AddText(e, n.libelle, q.libelle);
    TCXmlTools::AddInt(e, n.hiden, BoolToInt(q.hidden));
    TCXmlTools::AddInt(e, n.mode_sauvegarde, q.mode_sauvegarde);
    TCXmlTools::AddText(e, n.fusion, q.fusion);
    TCXmlTools::AddInt(e, n.lancer_formulaire, q.lancer_formulaire);
    TCXmlTools::AddInt(e, n.fenetre_destination, q.fenetre_destination);
    TCXmlTools::AddInt(e, n.question_date_reference, q.question_date_reference);
    TCXmlTools::AddInt(e, n.duree_validite, q.duree_validite);
    TCXmlTools::AddInt(e, n.type_duree_validite, q.type_duree_validite);
    TCXmlTools::AddInt(e, n.int_libre, q.int_libre);
    TCXmlTools::AddText(e, n.libelle_consult, q.libelle_consult);
    int position = 0;
    for (const auto& link : q.Questions) {
        const TXmlNode l = TCXmlTools::AddChild(e, n.TC_QUESTION);
        TCXmlTools::AddInt(l, n.code_question, link->code_question);
        TCXmlTools::AddInt(l, n.ordre, ++position);
        TCXmlTools::AddInt(l, n.syntaxe_valeur, link->syntaxe_valeur);
        TCXmlTools::AddText(l, n.incidence_valeur, link->incidence_valeur);
        TCXmlTools::AddInt(l, n.syntaxe_active, link->syntaxe_active);
        TCXmlTools::AddText(l, n.incidence_active, link->incidence_active);
        TCXmlTools::AddInt(l, n.syntaxe_sortie, link->syntaxe_sortie);
        TCXmlTools::AddText(l, n.incidence_sortie, link->incidence_sortie);
    }
    for (const auto& rule : q.Resumes) {
        const TXmlNode r = TCXmlTools::AddChild(e, n.RESUME);
        TCXmlTools::AddInt(r, n.code_resume, rule->code_resume);
        TCXmlTools::AddInt(r, n.type_resume, rule->type_resume);
        TCXmlTools::AddInt(r, n.sous_type, rule->sous_type);
        TCXmlTools::AddText(r, n.libelle, rule->libelle);
        TCXmlTools::AddInt(r, n.reference, rule->reference);
        TCXmlTools::AddInt(r, n.syntaxe, rule->syntaxe);
        TCXmlTools::AddText(r, n.incidence, rule->incidence);
        TCXmlTools::AddInt(r, n.syntaxe_comp, rule->syntaxe_comp);
        TCXmlTools::AddText(r, n.incidence_comp, rule->incidence_comp);
        TCXmlTools::AddInt(r, n.ordre, rule->ordre);
    }
}

// Reads a questionnaire of the list whole, or leaves it unloaded.
void Charger(TCQuestionnaire& q, TCLectureQuestionnaires& lecture)
{
    // Rules read by an earlier load whose questions came back empty would be listed twice.
    q.Resumes.clear();
    try {
        q.Charger(q.code_questionnaire, true, &lecture);
        if (!q.ChargerResumes(&lecture))
            throw Exception(QStringLiteral("Les résumés du questionnaire ") + q.libelle
                            + QStringLiteral(" n'ont pas pu être chargés."));
    } catch (...) {
        q.Questions.clear();
        q.Resumes.clear();
        throw;
    }
}

} // namespace

void BuildXml(TCXmlTools& xml, TCQuestionCache& cacheExport, const std::vector<TCQuestionnaire*>& selection,
              const TProgression& progress)
{
    cacheExport.Clear();
    // The questionnaires to load are read together, each table once for them all.
    std::vector<int> codes;
    for (const TCQuestionnaire* q : selection)
        if (q->Questions.empty())
            codes.push_back(q->code_questionnaire);
    TCLectureQuestionnaires lecture(std::move(codes));
    const int total = static_cast<int>(selection.size());
    int done = 0;
    for (TCQuestionnaire* q : selection) {
        if (q->Questions.empty())
            Charger(*q, lecture);
        for (const auto& question : q->Questions)
            cacheExport.Add(*question);
        if (progress)
            progress(++done, total);
    }
    const TNames& n = Names();
    const TXmlNode questions = xml.AddRootChild(n.QUESTIONS);
    for (const auto& question : cacheExport.Questions())
        WriteQuestion(questions, *question);
    const TXmlNode questionnaires = xml.AddRootChild(n.QUESTIONNAIRES);
    for (const TCQuestionnaire* q : selection)
        WriteQuestionnaire(questionnaires, *q);
}

void ExporterElements(const QString& fileName, const QString& description, const QString& signature,
                      TCQuestionCache& cacheExport, const std::vector<TCQuestionnaire*>& selection,
                      const TProgression& progress)
{
    TCXmlTools xml;
    xml.WriteHeader(QStringLiteral("racine"), QStringLiteral("VODOREZAVE"), description, QStringLiteral("SYNC"),
                    signature, QString::number(53));
    BuildXml(xml, cacheExport, selection, progress);
    xml.SaveToFile(fileName);
}

std::optional<double> ReadExchangeBound(const QString& text)
{
    if (gStringManager->Trim(text).isEmpty())
        return std::nullopt;
    double value = 0;
    return TryStrToFloat(text, value) ? value : 0.0;
}
