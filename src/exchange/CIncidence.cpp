/*
 * Checks, before an export, that every question named by a "Q" brace code in a link's or summary
 * rule's formula is linked to one of the exported questionnaires. VerifierReferences loads each
 * questionnaire's links and rules, keeps each object once by address, and reads the linked
 * questions in batches through LinkedQuestions. It then runs TCIncidence::VerifierQuestions on
 * each formula column. VerifierQuestions scans the text with ExtraireMotsCles, which builds one
 * TCIMotCle per brace pair and takes each code's line from a single TLineCounter. When the batch
 * read fails, codes are looked up one by one, and all texts share one failure flag.
 */
#include "CIncidence.h"

#include "CConnexion.h"
#include "StrMan.h"
#include "WinTools.h"

#include <optional>

namespace {

// One of the two separators that Separateur chooses between, the other being ":".
const QChar kPound(0x00A3); // "£", byte 163 of the code page
const QString kUnclosed = QStringLiteral("un code n'a pas d'accolade fermante");
const QString kLinksUnread =
    QStringLiteral("Les questions de ce questionnaire n'ont pas toutes pu être lues : vérification incomplète");
const QString kRulesUnread =
    QStringLiteral("Les résumés de ce questionnaire n'ont pas tous pu être lus : vérification incomplète");

// Lines of the first characters of a text, counted as the string toolkit counts them (CR LF,
// a lone CR and a lone LF each end a line), carried forward from one position to the next, so
// that a text is read once whatever the number of its codes.
class TLineCounter {
public:
    // The text is held by reference, so the counter must not outlive it; in ExtraireMotsCles it
    // reads Texte, which the scan never changes.
    explicit TLineCounter(const QString& text) : m_text(text) {}

    int LinesOfFirst(qsizetype count)
    {
        // A position can pass the end: a "{" as the last character gives open + 2 == size + 1.
        count = std::min(count, m_text.size());
        for (; m_counted < count; ++m_counted) {
            const QChar c = m_text.at(m_counted);
            if (c == QLatin1Char('\r'))
                ++m_lines;
            else if (c == QLatin1Char('\n') && !(m_counted > 0 && m_text.at(m_counted - 1) == QLatin1Char('\r')))
                ++m_lines;
        }
        return m_lines;
    }

private:
    const QString& m_text;
    qsizetype m_counted = 0;
    int m_lines = 1;
};

// Codes per query in the list of questionnaires (Firebird takes at most 1,500 values in a list).
constexpr qsizetype kCodesPerQuery = 500;

// The questions that a link joins to one of the questionnaires: what TCQuestion's
// EstDansQuestionnaires asks of each code, read once for all the codes of a check (one query per
// code reads the whole link table each time when code_question has no index). None when the
// reading fails: the check then asks code by code, and reports as it goes.
std::optional<QSet<int>> LinkedQuestions(const QList<int>& questionnaires)
{
    QSet<int> linked;
    try {
        for (qsizetype from = 0; from < questionnaires.size(); from += kCodesPerQuery) {
            // The leading "0" keeps each IN list well-formed. With 1,200 questionnaires, the
            // batches start at 0, 500 and 1000 and hold 500, 500 and 200 codes.
            QString codes = QStringLiteral("0");
            for (qsizetype i = from; i < std::min(questionnaires.size(), from + kCodesPerQuery); ++i)
                codes += QLatin1Char(',') + QString::number(questionnaires.at(i));
            std::unique_ptr<TRecordSet> rs;
            // A batch whose query does not open is skipped rather than failed, so its questions
            // are missing from the set.
            if (!gConnexion->OpenRecordSet(QStringLiteral("SELECT code_question FROM QUE_TC_QUESTIONNAIRE_QUESTION "
                                                          "WHERE code_questionnaire in (")
                                               + codes + QLatin1Char(')'),
                                           rs))
                continue;
            for (; !rs->Eof(); rs->Next())
                linked.insert(rs->Field(0).AsInteger());
        }
    } catch (...) {
        return std::nullopt;
    }
    return linked;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TCIMotCle

TCIMotCle::TCIMotCle(const QString& content)
    : Parametre(QStringLiteral("-999999,99"))
{
    Texte = gStringManager->Trim(content);
    // The separator is whichever of "£" and ":" comes first, and Texte is split at its first
    // occurrence.
    CarSeparateur = Separateur(Texte);
    const qsizetype separator = Texte.indexOf(CarSeparateur);
    // Without a separator, Code and Libelle stay empty and Parametre keeps its default.
    if (separator < 0) {
        TypeMotCle = 0;
        return;
    }
    // Example: "Q12.3$ : Age" gives Code "Q12.3", TypeMotCle 0 and Libelle " Age", which is not
    // trimmed.
    Code = gStringManager->Trim(Texte.left(separator));
    if (Code.endsWith(QLatin1Char('$'))) {
        TypeMotCle = 0;
        Code.chop(1);
    } else if (Code.endsWith(QLatin1Char('@'))) {
        TypeMotCle = 2;
        Code.chop(1);
    } else {
        TypeMotCle = 1;
    }
    // The suffix is removed before the parentheses, so "C12(3)$" yields Parametre "3" and Code
    // "C12". With "(" but no ")", Code is still cut at "(" and Parametre keeps its default.
    const qsizetype open = Code.indexOf(QLatin1Char('('));
    if (open >= 0) {
        const qsizetype close = Code.indexOf(QLatin1Char(')'), open + 1);
        if (close >= 0)
            Parametre = Code.mid(open + 1, close - open - 1);
        Code = gStringManager->Trim(Code.left(open));
    }
    Libelle = Texte.mid(separator + 1);
}

QString TCIMotCle::Separateur(const QString& text)
{
    const qsizetype pound = text.indexOf(kPound);
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    if (pound >= 0 && (colon < 0 || pound < colon))
        return QString(kPound);
    return QStringLiteral(":");
}

QString TCIMotCle::Lettre() const { return Code.left(1); }

int TCIMotCle::Numero() const
{
    if (!Code.contains(QLatin1Char('.')))
        return 0;
    const QString word = gStringManager->ExtractWord(1, Code, TCharSet{'.'});
    if (word.size() <= 1)
        return 0;
    // Example: "Q 12.3" gives the first word "Q 12"; the blank after the letter is skipped and
    // "12" parses to 12.
    qsizetype from = 1;
    while (from < word.size() && TStringManager::IsBlank(word.at(from)))
        ++from;
    int number = 0;
    return TryStrToInt(word.mid(from), number) ? number : 0;
}

// ---------------------------------------------------------------------------------------------
// TCIncidence

int TCIncidence::ExtraireMotsCles(std::vector<TCIMotCle>& list)
{
    // Reset so that an earlier scan's unclosed brace is not reported again.
    PositionNonFermee = 0;
    LigneNonFermee = 0;
    // One counter serves the whole scan because code positions only grow.
    TLineCounter lines(Texte);
    int count = 0;
    qsizetype from = 0;
    while (from < Texte.size()) {
        const qsizetype open = Texte.indexOf(QLatin1Char('{'), from);
        if (open < 0)
            break;
        // This is the 1-based index of the character after "{": a "{" at index 0 gives position 2.
        const int position = static_cast<int>(open) + 2;
        // Braces do not nest: "{a{b}" is read as one code whose content is "a{b".
        const qsizetype close = Texte.indexOf(QLatin1Char('}'), open + 1);
        // The codes found before the unclosed brace stay in the list, even though 0 is returned.
        if (close < 0) {
            Libelle = kUnclosed;
            PositionNonFermee = position;
            LigneNonFermee = lines.LinesOfFirst(position);
            return 0;
        }
        TCIMotCle code(Texte.mid(open + 1, close - open - 1));
        code.Position = position;
        code.Ligne = lines.LinesOfFirst(position);
        list.push_back(std::move(code));
        ++count;
        from = close + 1;
    }
    return count;
}

int TCIncidence::VerifierQuestions(TCQuestionnaireErrors& errors, int ownerCode, const QString& column,
                                   const QString& table, const QString& message,
                                   const QString& questionnaireCodes, const QSet<int>* linkedQuestions,
                                   bool* lookupFailed)
{
    if (Texte.isEmpty())
        return 0;
    // Copied before the scan, because an unclosed brace makes the scan overwrite Libelle; the
    // errors keep the element's label.
    const QString libelle = Libelle;
    std::vector<TCIMotCle> codes;
    // The count is ignored, so codes before an unclosed brace are still checked.
    ExtraireMotsCles(codes);
    const auto add = [&](const QString& text, int line, int position) {
        TCQuestionnaireError e;
        e.CodeProprietaire = ownerCode;
        e.TypeErreur = 1;
        e.Message = text;
        e.Table = table;
        e.Colonne = column;
        e.Libelle = libelle;
        e.CodeElement = CodeElement;
        e.Texte = Texte;
        e.Ligne = line;
        e.Position = position;
        errors.push_back(std::move(e));
    };
    int added = 0;
    for (const TCIMotCle& code : codes) {
        // The comparison is case-sensitive: a lower-case "q" code is not checked.
        if (code.Lettre() != QLatin1String("Q"))
            continue;
        const int number = code.Numero();
        // A code without "." or without a readable number gives 0 and is not checked.
        if (number <= 0)
            continue;
        bool linked = false;
        // The preloaded set wins. Without it, the database is asked unless a previous lookup
        // failed; in that case linked stays false and the code is reported.
        if (linkedQuestions) {
            linked = linkedQuestions->contains(number);
        } else if (!lookupFailed || !*lookupFailed) {
            TCQuestion question;
            question.code_question = number;
            linked = question.EstDansQuestionnaires(questionnaireCodes, true, lookupFailed);
        }
        if (!linked) {
            add(message, code.Ligne, code.Position);
            ++added;
        }
    }
    // A code cut short by a missing brace is not read, but the user learns where it is.
    if (PositionNonFermee > 0) {
        add(kUnclosed, LigneNonFermee, PositionNonFermee);
        ++added;
    }
    return added;
}

// ---------------------------------------------------------------------------------------------
// The check of an export

void VerifierReferences(TCQuestionnaires& questionnaires, TCQuestionnaireErrors& errors, const TProgression& progress)
{
    // progress may be empty, and each report goes through this guard.
    const auto report = [&progress](int done, int total) {
        if (progress)
            progress(done, total);
    };
    const int count = static_cast<int>(questionnaires.Questionnaires.size());
    int loaded = 0;
    QString codes = QStringLiteral("0");
    QSet<int> selected;
    // The questionnaires keep owning these.
    std::vector<TCQuestion*> links;
    std::vector<TCResume*> rules;
    // Holds both link and rule addresses, so an object reached through several questionnaires is
    // checked once.
    QSet<const void*> known;
    // A questionnaire whose links or rules could not be read is only partly checked: an empty
    // list would then read as a clean selection, so the check says so among its findings.
    const auto incomplete = [&errors](const TCQuestionnaire& q, const QString& table, const QString& message,
                                      const QString& details) {
        TCQuestionnaireError e;
        e.CodeProprietaire = q.code_questionnaire;
        e.TypeErreur = 1;
        e.Message = message;
        e.Table = table;
        e.Libelle = q.libelle;
        e.CodeElement = q.code_questionnaire;
        e.Texte = details;
        errors.push_back(std::move(e));
    };
    for (const auto& questionnaire : questionnaires.Questionnaires) {
        QString failure;
        // The failure text becomes the error's Texte, so the user sees why the links were not
        // read.
        if (!questionnaire->ChargerListeQuestions(false, QStringLiteral("*"), &failure))
            incomplete(*questionnaire, QStringLiteral("que_tc_questionnaires_question"), kLinksUnread, failure);
        for (const auto& link : questionnaire->Questions)
            if (!known.contains(link.get())) {
                known.insert(link.get());
                links.push_back(link.get());
            }
        if (!questionnaire->ChargerResumes())
            incomplete(*questionnaire, QStringLiteral("que_resume"), kRulesUnread, QString());
        for (const auto& rule : questionnaire->Resumes)
            if (!known.contains(rule.get())) {
                known.insert(rule.get());
                rules.push_back(rule.get());
            }
        // Every questionnaire goes into both the "(0,...)" string for per-code lookups and the set
        // used by LinkedQuestions and VerifierFormulaire.
        codes += QLatin1Char(',') + QString::number(questionnaire->code_questionnaire);
        selected.insert(questionnaire->code_questionnaire);
        report(++loaded, count);
    }
    const int checks = static_cast<int>(links.size() + rules.size());
    int checked = 0;
    codes = QLatin1Char('(') + codes + QLatin1Char(')');
    const std::optional<QSet<int>> linked = LinkedQuestions(selected.values());
    // A null pointer here sends VerifierQuestions to per-code lookups.
    const QSet<int>* linkedQuestions = linked ? &*linked : nullptr;
    // Asked code by code, a database that cannot answer is reported once for the whole check.
    bool lookupFailed = false;

    struct TColumnCheck {
        const char* column;
        const char* message;
    };
    // Entry i must match texts[i] below; reordering one without the other would file errors under
    // the wrong column and message.
    static const TColumnCheck linkChecks[] = {
        {"incidence_valeur", "Le calcul d'une valeur par défaut fait référence à une question non exportée"},
        {"incidence_active", "L'activation fait référence à une question non exportée"},
        {"incidence_sortie", "Le calcul en sortie fait référence à une question non exportée"},
    };
    static const TColumnCheck ruleChecks[] = {
        {"incidence", "L'incidence fait référence à une question non exportée"},
        {"incidence_comp", "L'incidence complénetaire fait référence à une question non exportée"},
    };

    const QString linkTable = QStringLiteral("que_tc_questionnaires_question");
    for (TCQuestion* link : links) {
        // One incidence serves all three columns. Libelle is set again before each text because a
        // scan that meets an unclosed brace overwrites it.
        TCIncidence incidence;
        incidence.CodeElement = link->code_question;
        const QString* texts[] = {&link->incidence_valeur, &link->incidence_active, &link->incidence_sortie};
        for (int i = 0; i < 3; ++i) {
            incidence.Libelle = link->libelle;
            incidence.SetTexte(*texts[i]);
            // Errors are owned by the link's questionnaire, and CodeElement is the link's
            // question.
            incidence.VerifierQuestions(errors, link->code_questionnaire, QString::fromUtf8(linkChecks[i].column),
                                        linkTable, QString::fromUtf8(linkChecks[i].message), codes,
                                        linkedQuestions, &lookupFailed);
        }
        // Progress counts links first, then rules, up to checks.
        report(++checked, checks);
    }
    const QString ruleTable = QStringLiteral("que_resume");
    for (TCResume* rule : rules) {
        TCIncidence incidence;
        incidence.CodeElement = rule->code_resume;
        const QString* texts[] = {&rule->incidence, &rule->incidence_comp};
        for (int i = 0; i < 2; ++i) {
            incidence.Libelle = rule->libelle;
            incidence.SetTexte(*texts[i]);
            incidence.VerifierQuestions(errors, rule->code_questionnaire, QString::fromUtf8(ruleChecks[i].column),
                                        ruleTable, QString::fromUtf8(ruleChecks[i].message), codes,
                                        linkedQuestions, &lookupFailed);
        }
        // After its two formulas, each rule also runs its own check against the selected
        // questionnaire codes.
        rule->VerifierFormulaire(errors, selected);
        report(++checked, checks);
    }
}
