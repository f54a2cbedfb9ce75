#include "CExportElement.h"

#include "CLectureQuestionnaires.h"
#include "CXmlTools.h"
#include "Cp1252.h"
#include "Errors.h"
#include "Regional.h"
#include "StrMan.h"
#include "WinTools.h"

#include <QSaveFile>
#include <charconv>
#include <string>
#include <string_view>

namespace {

// An element name as the document takes it and as the file holds it: the file holds tens of
// thousands of them, made once.
struct TName {
    QString text;
    std::string_view bytes;
};

struct TNames {
#define NAME(n) const TName n{QStringLiteral(#n), #n};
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

// The body written into a document's tree, under an element.
class TNodeSink {
public:
    explicit TNodeSink(const TXmlNode& parent) { m_open.push_back(parent); }
    void Open(const TName& name) { m_open.push_back(TCXmlTools::AddChild(m_open.back(), name.text)); }
    void Close() { m_open.pop_back(); }
    void Int(const TName& name, int value) { TCXmlTools::AddInt(m_open.back(), name.text, value); }
    void Text(const TName& name, const QString& text) { TCXmlTools::AddText(m_open.back(), name.text, text); }
    void Empty(const TName& name) { TCXmlTools::AddChild(m_open.back(), name.text); }

private:
    std::vector<TXmlNode> m_open;
};

// The body written straight as the file's bytes, as the document's writer puts out the same
// elements (see CXmlTools.h: two blanks a level, CR LF, <name/> for an element without value or
// child, entities and character references in values, texts that AddText escapes in a CDATA
// section of their own): the file of an export is tens of megabytes, and building it as a tree
// first cost more than the writing. Bytes go to the device a chunk at a time.
class TByteSink {
public:
    TByteSink(QIODevice& device, int depth) : m_device(device), m_depth(depth) { m_out.reserve(kChunk + 4096); }

    // An element whose children follow; one that gets none is written <name/>.
    void Open(const TName& name)
    {
        Pending();
        m_pending = &name;
        m_open.push_back(&name);
    }
    void Close()
    {
        const TName& name = *m_open.back();
        m_open.pop_back();
        if (m_pending) {
            m_pending = nullptr;
            Line(name, {});
            return;
        }
        --m_depth;
        Indent();
        m_out += "</";
        m_out += name.bytes;
        m_out += ">\r\n";
        if (m_out.size() >= kChunk)
            Flush();
    }
    void Int(const TName& name, int value)
    {
        Pending();
        char digits[16];
        const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
        Line(name, std::string_view(digits, std::size_t(end - digits)));
    }
    // As TCXmlTools::AddText stores it.
    void Text(const TName& name, const QString& text)
    {
        Pending();
        if (!TCXmlTools::TextInCData(text)) {
            Line(name, Encode(text));
            return;
        }
        const std::string_view bytes = EncodeCData(text);
        Indent();
        Tag(name);
        m_out += "\r\n";
        ++m_depth;
        Indent();
        TCXmlTools::AppendCDataBytes(m_out, bytes);
        --m_depth;
        Indent();
        m_out += "</";
        m_out += name.bytes;
        m_out += ">\r\n";
        if (m_out.size() >= kChunk)
            Flush();
    }
    void Empty(const TName& name)
    {
        Pending();
        Line(name, {});
    }

    void Flush()
    {
        if (m_out.empty())
            return;
        if (m_device.write(m_out.data(), qint64(m_out.size())) != qint64(m_out.size()))
            throw Exception(QStringLiteral("Erreur d'écriture."));
        m_out.clear(); // keeps its buffer for the next chunk
    }

private:
    static constexpr std::size_t kChunk = 1 << 20;

    void Indent() { m_out.append(std::size_t(m_depth) * 2, ' '); }
    void Tag(const TName& name)
    {
        m_out += '<';
        m_out += name.bytes;
        m_out += '>';
    }

    // The opening tag of the element whose first child comes now.
    void Pending()
    {
        if (!m_pending)
            return;
        Indent();
        Tag(*m_pending);
        m_out += "\r\n";
        m_pending = nullptr;
        ++m_depth;
    }

    // An element without child: its value's bytes (Windows-1252), escaped.
    void Line(const TName& name, std::string_view value)
    {
        if (value.empty()) {
            Indent();
            m_out += '<';
            m_out += name.bytes;
            m_out += "/>\r\n";
        } else {
            Indent();
            Tag(name);
            TCXmlTools::AppendValueBytes(m_out, value);
            m_out += "</";
            m_out += name.bytes;
            m_out += ">\r\n";
        }
        if (m_out.size() >= kChunk)
            Flush();
    }

    std::string_view Encode(const QString& text)
    {
        const std::size_t n = std::size_t(text.size());
        if (m_scratch.size() < n)
            m_scratch.resize(n);
        return {m_scratch.data(), std::size_t(Cp1252EncodeTo(text, m_scratch.data()))};
    }

    // The bytes of TCXmlTools::CDataText(text): its replacements are of ASCII characters, which
    // the code page gives one byte each, so they are made on the text's bytes.
    std::string_view EncodeCData(const QString& text)
    {
        const std::string_view plain = Encode(text);
        m_cdata.clear();
        m_cdata.reserve(plain.size() + 16);
        for (const char c : plain) {
            switch (c) {
            case '`': m_cdata += "`."; break;
            case '[': m_cdata += "`("; break;
            case ']': m_cdata += "`)"; break;
            default: m_cdata += c;
            }
        }
        if (!m_cdata.empty() && m_cdata.back() == '\0')
            m_cdata.pop_back();
        return m_cdata;
    }

    QIODevice& m_device;
    int m_depth;
    std::string m_out;
    std::string m_scratch;
    std::string m_cdata;
    std::vector<const TName*> m_open;
    const TName* m_pending = nullptr;
};

template <class Sink>
void WriteBound(Sink& out, const TName& name, const std::optional<double>& bound)
{
    if (bound)
        out.Text(name, FloatToStr(*bound));
    else
        out.Empty(name);
}

template <class Sink>
void WriteQuestion(Sink& out, const TCQuestion& q)
{
    const TNames& n = Names();
    out.Open(n.QUESTION);
    out.Int(n.code_question, q.code_question);
    out.Text(n.libelle, q.libelle);
    const int type = ExchangeType(q.type_question);
    out.Int(n.type_question, type);
    out.Int(n.hauteur, q.hauteur);
    WriteBound(out, n.valeur_min, q.valeur_min);
    WriteBound(out, n.valeur_max, q.valeur_max);
    out.Int(n.non_reponse, BoolToInt(q.non_reponse));
    out.Int(n.derniere_reponse, BoolToInt(q.derniere_reponse));
    out.Int(n.type_option1, q.type_option1);
    out.Int(n.type_option2, q.type_option2);
    out.Int(n.multiple, BoolToInt(q.multiple));
    out.Int(n.lecture_seule, BoolToInt(q.lecture_seule));
    out.Int(n.chiffre_apres_virgule, q.chiffre_apres_virgule);
    out.Text(n.unique_id, q.unique_id);
    out.Int(n.memoriser_derniere, q.memoriser_derniere);
    out.Int(n.question_user_group, q.question_user_group > 0 ? -1 : 0);
    if (type == tqModalite) {
        for (const auto& m : q.Modalites) {
            if (m->est_masquee)
                continue;
            out.Open(n.MODALITE);
            out.Int(n.code_modalite, m->code_modalite);
            out.Text(n.libelle, m->libelle);
            out.Int(n.ordre, m->ordre);
            out.Text(n.valeur, FloatToStr(m->valeur));
            out.Text(n.libelle_long, m->libelle_long);
            out.Close();
        }
    }
    out.Close();
}

template <class Sink>
void WriteQuestionnaire(Sink& out, const TCQuestionnaire& q)
{
    const TNames& n = Names();
    out.Open(n.QUESTIONNAIRE);
    out.Int(n.code_questionnaire, q.code_questionnaire);
    out.Text(n.libelle, q.libelle);
    out.Int(n.hiden, BoolToInt(q.hidden));
    out.Int(n.mode_sauvegarde, q.mode_sauvegarde);
    out.Text(n.fusion, q.fusion);
    out.Int(n.lancer_formulaire, q.lancer_formulaire);
    out.Int(n.fenetre_destination, q.fenetre_destination);
    out.Int(n.question_date_reference, q.question_date_reference);
    out.Int(n.duree_validite, q.duree_validite);
    out.Int(n.type_duree_validite, q.type_duree_validite);
    out.Int(n.int_libre, q.int_libre);
    out.Text(n.libelle_consult, q.libelle_consult);
    int position = 0;
    for (const auto& link : q.Questions) {
        out.Open(n.TC_QUESTION);
        out.Int(n.code_question, link->code_question);
        out.Int(n.ordre, ++position);
        out.Int(n.syntaxe_valeur, link->syntaxe_valeur);
        out.Text(n.incidence_valeur, link->incidence_valeur);
        out.Int(n.syntaxe_active, link->syntaxe_active);
        out.Text(n.incidence_active, link->incidence_active);
        out.Int(n.syntaxe_sortie, link->syntaxe_sortie);
        out.Text(n.incidence_sortie, link->incidence_sortie);
        out.Close();
    }
    for (const auto& rule : q.Resumes) {
        out.Open(n.RESUME);
        out.Int(n.code_resume, rule->code_resume);
        out.Int(n.type_resume, rule->type_resume);
        out.Int(n.sous_type, rule->sous_type);
        out.Text(n.libelle, rule->libelle);
        out.Int(n.reference, rule->reference);
        out.Int(n.syntaxe, rule->syntaxe);
        out.Text(n.incidence, rule->incidence);
        out.Int(n.syntaxe_comp, rule->syntaxe_comp);
        out.Text(n.incidence_comp, rule->incidence_comp);
        out.Int(n.ordre, rule->ordre);
        out.Close();
    }
    out.Close();
}

// The body: the distinct questions, then the questionnaires.
template <class Sink>
void WriteBody(Sink& out, const TCQuestionCache& cacheExport, const std::vector<TCQuestionnaire*>& selection)
{
    const TNames& n = Names();
    out.Open(n.QUESTIONS);
    for (const auto& question : cacheExport.Questions())
        WriteQuestion(out, *question);
    out.Close();
    out.Open(n.QUESTIONNAIRES);
    for (const TCQuestionnaire* q : selection)
        WriteQuestionnaire(out, *q);
    out.Close();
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

// Every questionnaire of the selection loaded (those not loaded yet read together, each table
// once for them all), and the distinct questions gathered.
void Load(TCQuestionCache& cacheExport, const std::vector<TCQuestionnaire*>& selection,
          const TProgression& progress)
{
    cacheExport.Clear();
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
}

} // namespace

void BuildXml(TCXmlTools& xml, TCQuestionCache& cacheExport, const std::vector<TCQuestionnaire*>& selection,
              const TProgression& progress)
{
    Load(cacheExport, selection, progress);
    TNodeSink out(xml.Root());
    WriteBody(out, cacheExport, selection);
}

void ExporterElements(const QString& fileName, const QString& description, const QString& signature,
                      TCQuestionCache& cacheExport, const std::vector<TCQuestionnaire*>& selection,
                      const TProgression& progress)
{
    // Everything is loaded before the file is opened: a failure leaves no file.
    Load(cacheExport, selection, progress);
    // The header as the document writes it, without its root's closing tag: the body follows
    // one level deeper, then that tag.
    TCXmlTools xml;
    xml.WriteHeader(QStringLiteral("racine"), QStringLiteral("VODOREZAVE"), description, QStringLiteral("SYNC"),
                    signature, QString::number(53));
    QByteArray header = xml.Document()->SaveToBytes();
    const QByteArray closing = QByteArrayLiteral("</racine>\r\n");
    if (!header.endsWith(closing))
        throw Exception(QStringLiteral("ERREUR INTERNE : en-tête du fichier d'échange inattendu."));
    header.chop(closing.size());
    QSaveFile f(fileName);
    if (!f.open(QIODevice::WriteOnly))
        throw Exception(QStringLiteral("Impossible de créer le fichier \"") + fileName + QStringLiteral("\"."));
    try {
        if (f.write(header) != header.size())
            throw Exception(QStringLiteral("Erreur d'écriture."));
        TByteSink out(f, 1);
        WriteBody(out, cacheExport, selection);
        out.Flush();
        if (f.write(closing) != closing.size())
            throw Exception(QStringLiteral("Erreur d'écriture."));
    } catch (const Exception&) {
        f.cancelWriting();
        throw Exception(QStringLiteral("Erreur d'écriture dans le fichier \"") + fileName + QStringLiteral("\"."));
    }
    // Once the desktop has ended the program the old file stays.
    if (!CommitSaveFile(f))
        throw Exception(QStringLiteral("Erreur d'écriture dans le fichier \"") + fileName + QStringLiteral("\"."));
}

std::optional<double> ReadExchangeBound(const QString& text)
{
    if (gStringManager->Trim(text).isEmpty())
        return std::nullopt;
    double value = 0;
    return TryStrToFloat(text, value) ? value : 0.0;
}
