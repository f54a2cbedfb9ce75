#include "CLectureQuestionnaires.h"

#include "CConnexion.h"
#include "CQuestion.h"
#include "CQuestionRows.h"
#include "DbValues.h"
#include "StrMan.h"

#include <QHash>
#include <QSet>
#include <algorithm>
#include <climits>
#include <optional>
#include <unordered_map>

using namespace QuestionRows;

namespace {

// What follows "SELECT * FROM table" in the statements that read the rows of a table whose column
// `column` holds one of `codes` (sorted, distinct): lists of codes where the server runs them fast
// without an index on the column, else nothing (the whole table, whose other rows are passed over;
// see kCodesParListeFirebird).
QStringList Lectures(const QString& column, const std::vector<int>& codes)
{
    QStringList clauses;
    if (codes.empty())
        return clauses;
    const bool firebird = gConnexion->TypeServeur == kServeurFirebird;
    const std::size_t parListe = firebird ? kCodesParListeFirebird : kCodesPerQuery;
    const std::size_t listes = (codes.size() + parListe - 1) / parListe;
    if (listes > (firebird ? 1 : kListesMySql)) {
        clauses << QString();
        return clauses;
    }
    for (std::size_t at = 0; at < codes.size(); at += parListe) {
        QString liste;
        for (std::size_t i = at; i < std::min(codes.size(), at + parListe); ++i) {
            if (!liste.isEmpty())
                liste += QLatin1Char(',');
            liste += Num(codes[i]);
        }
        clauses << QStringLiteral(" WHERE ") + column + QStringLiteral(" IN (") + liste + QLatin1Char(')');
    }
    return clauses;
}

// Runs the statements of Lectures on `table` and hands over each row whose column `column` (its
// name in the result, found as a result set finds it) holds one of `codes`, with that code.
// `columns` gets the column names before the rows of each statement, and again when a statement's
// rows come once more (after a failure, or read another way): `restart` is then true, and what
// the caller kept of that statement's rows must go (the rows of the statements before it stay).
void LireLignes(const QString& table, const QString& column, const std::vector<int>& codes,
                const std::function<void(const QStringList& names, bool restart)>& columns,
                const std::function<void(const TDbRow& row, int code)>& each)
{
    const QSet<int> wanted(codes.begin(), codes.end());
    for (const QString& clause : Lectures(column, codes)) {
        int iCode = -1;
        bool started = false;
        gConnexion->StreamTableRecordSet(
            table, clause,
            [&](const QStringList& names) {
                iCode = RequiredIndex(names, column.toLatin1().constData());
                columns(names, started);
                started = true;
            },
            [&](const TDbRow& row) {
                qint64 code = 0;
                if (!row.ToInteger(iCode, code)) {
                    if (row.IsNull(iCode))
                        return;
                    code = IntValue(row.Value(iCode));
                }
                if (code < INT_MIN || code > INT_MAX || !wanted.contains(static_cast<int>(code)))
                    return;
                each(row, static_cast<int>(code));
            });
    }
}

std::vector<QVariant> Valeurs(const TDbRow& row)
{
    std::vector<QVariant> values;
    values.reserve(static_cast<std::size_t>(row.Count()));
    for (int i = 0; i < row.Count(); ++i)
        values.push_back(row.Value(i));
    return values;
}

// The rows of a table whose column holds one of a set of codes, each with its code, in the
// order they came, their values read as the loaders read them.
struct TLignes {
    QStringList names;
    std::vector<std::pair<int, std::vector<TValeurLue>>> rows;

    void Lire(const QString& table, const QString& column, const std::vector<int>& codes)
    {
        std::size_t kept = 0;
        LireLignes(table, column, codes,
                   [&](const QStringList& n, bool restart) {
                       if (restart)
                           rows.resize(kept);
                       kept = rows.size();
                       names = n;
                   },
                   [&](const TDbRow& row, int code) {
                       std::vector<TValeurLue> values;
                       values.reserve(static_cast<std::size_t>(row.Count()));
                       for (int i = 0; i < row.Count(); ++i)
                           values.emplace_back(row, i);
                       rows.emplace_back(code, std::move(values));
                   });
    }
};

// Rows kept for a set of codes, grouped by code as result sets, each in the order of the query
// of its own code (ORDER BY ordre, which puts Null first on both servers) with ties in the order
// of the key. Rows without an order (headers) keep the order they came in.
class TGroupes {
public:
    void Colonnes(const QStringList& names, bool restart, const char* ordre = nullptr, const char* key = nullptr)
    {
        if (restart)
            m_rows.resize(m_kept);
        m_kept = m_rows.size();
        if (m_names.isEmpty())
            m_names = names;
        m_ordre = ordre ? RequiredIndex(names, ordre) : -1;
        m_key = key ? RequiredIndex(names, key) : -1;
    }
    void Garder(const TDbRow& row, int code) { Garder(code, Valeurs(row)); }
    void Garder(int code, std::vector<QVariant> values)
    {
        TLigne ligne{code, false, 0, 0, std::move(values)};
        if (m_ordre >= 0) {
            const QVariant& ordre = ligne.values[static_cast<std::size_t>(m_ordre)];
            ligne.ordreNul = VarIsNull(ordre);
            ligne.ordre = IntValue(ordre);
            ligne.key = IntValue(ligne.values[static_cast<std::size_t>(m_key)]);
        }
        m_rows.push_back(std::move(ligne));
    }
    // The result sets by code; each statement's column names are the same.
    QHash<int, std::shared_ptr<TRecordSet>> Grouper()
    {
        std::stable_sort(m_rows.begin(), m_rows.end(), [this](const TLigne& a, const TLigne& b) {
            if (a.code != b.code)
                return a.code < b.code;
            if (m_ordre < 0)
                return false;
            if (a.ordreNul != b.ordreNul)
                return a.ordreNul;
            if (a.ordre != b.ordre)
                return a.ordre < b.ordre;
            return a.key < b.key;
        });
        QHash<int, std::shared_ptr<TRecordSet>> groups;
        for (std::size_t from = 0; from < m_rows.size();) {
            std::size_t to = from;
            std::vector<std::vector<QVariant>> rows;
            for (; to < m_rows.size() && m_rows[to].code == m_rows[from].code; ++to)
                rows.push_back(std::move(m_rows[to].values));
            groups.insert(m_rows[from].code, std::make_shared<TRecordSet>(m_names, std::move(rows)));
            from = to;
        }
        m_rows.clear();
        return groups;
    }

private:
    struct TLigne {
        int code;
        bool ordreNul;
        int ordre;
        int key;
        std::vector<QVariant> values;
    };
    QStringList m_names;
    std::vector<TLigne> m_rows;
    std::size_t m_kept = 0;
    int m_ordre = -1;
    int m_key = -1;
};

std::vector<int> Distincts(std::vector<int> codes)
{
    std::sort(codes.begin(), codes.end());
    codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
    return codes;
}

// The codes whose links a super-questionnaire's question list is made of, in its order; none
// for a questionnaire that is not one (its own links make its list).
bool SousQuestionnaires(const TCQuestionnaire& q, std::vector<int>& codes)
{
    if (!q.est_super || gStringManager->CollapseBlanks(q.sous_questionnaire).isEmpty())
        return false;
    QStringList pieces;
    Split(q.sous_questionnaire, TCharSet{',', ';'}, pieces, true, true);
    for (const QString& piece : pieces) {
        int code = 0;
        if (!piece.isEmpty() && TryStrToInt(piece, code))
            codes.push_back(code);
    }
    return true;
}

} // namespace

struct TCLectureQuestionnaires::Impl {
    std::vector<int> codes;
    // Read once each, when first needed.
    bool entetesLues = false;
    QHash<int, std::shared_ptr<TRecordSet>> entetes;
    // The questionnaires before the first that is missing: the other tables are read for them.
    std::vector<int> codesLiens;
    std::vector<int> codesResumes;
    // The links and their questions as they were read, and the question query's rows of each
    // questionnaire code made of them.
    TLignes liensLus;
    TLignes questionsLues;
    std::unique_ptr<TLiensLus::Colonnes> colonnesLiens;
    std::optional<std::unordered_map<int, TLiensLus>> liens;
    std::optional<std::unordered_map<int, std::vector<TModaliteLue>>> modalites;
    QSet<int> rendues; // the questions whose answer choices have been handed over
    std::optional<QHash<int, std::shared_ptr<TRecordSet>>> resumes;

    void LireEntetes()
    {
        if (entetesLues)
            return;
        const std::vector<int> wanted = Distincts(codes);
        TGroupes rows;
        LireLignes(QStringLiteral("QUE_QUESTIONNAIRE"), QStringLiteral("code_questionnaire"), wanted,
                   [&](const QStringList& names, bool restart) { rows.Colonnes(names, restart); },
                   [&](const TDbRow& row, int code) { rows.Garder(row, code); });
        entetes = rows.Grouper();
        entetesLues = true;
        for (const int code : codes) {
            const auto it = entetes.constFind(code);
            if (it == entetes.constEnd())
                break;
            TCQuestionnaire q;
            q.LoadFromDataSet(**it);
            if (!SousQuestionnaires(q, codesLiens))
                codesLiens.push_back(q.code_questionnaire);
            codesResumes.push_back(q.code_questionnaire);
        }
        codesLiens = Distincts(std::move(codesLiens));
        codesResumes = Distincts(std::move(codesResumes));
    }
};

TCLectureQuestionnaires::TCLectureQuestionnaires(std::vector<int> codes) : d(std::make_unique<Impl>())
{
    d->codes = std::move(codes);
}

TCLectureQuestionnaires::~TCLectureQuestionnaires() = default;

bool TCLectureQuestionnaires::Entete(int code, const TRecordSet*& row)
{
    if (std::find(d->codes.begin(), d->codes.end(), code) == d->codes.end())
        return false;
    d->LireEntetes();
    const auto it = d->entetes.constFind(code);
    row = it == d->entetes.constEnd() ? nullptr : it->get();
    return true;
}

bool TCLectureQuestionnaires::Liens(int code, TLiensLus*& rows)
{
    d->LireEntetes();
    if (!std::binary_search(d->codesLiens.begin(), d->codesLiens.end(), code))
        return false;
    if (!d->liens) {
        // The links and their questions are read apart and joined here as the question query
        // joins them: the link's columns, then the question's, a row for each question stored
        // under the link's code_question (none when there is none). Firebird's join looks each
        // question up by its key, which costs it more than reading both tables.
        TLignes& links = d->liensLus;
        links.Lire(QStringLiteral("QUE_TC_QUESTIONNAIRE_QUESTION"), QStringLiteral("code_questionnaire"), d->codesLiens);
        std::vector<int> codes;
        std::vector<std::optional<int>> linked;
        linked.reserve(links.rows.size());
        if (!links.rows.empty()) {
            const int iQuestion = RequiredIndex(links.names, "code_question");
            for (const auto& [c, values] : links.rows) {
                const TValeurLue& value = values[static_cast<std::size_t>(iQuestion)];
                linked.push_back(value.IsNull() ? std::nullopt : std::optional<int>(value.Int()));
                if (linked.back())
                    codes.push_back(*linked.back());
            }
        }
        TLignes& questions = d->questionsLues;
        questions.Lire(QStringLiteral("QUE_QUESTION"), QStringLiteral("code_question"), Distincts(std::move(codes)));
        std::unordered_map<int, std::vector<const std::vector<TValeurLue>*>> byCode;
        for (const auto& [c, values] : questions.rows)
            byCode[c].push_back(&values);
        // The joined rows, each with its questionnaire code and what orders it among that
        // questionnaire's (ORDER BY ordre puts Null first on both servers; ties go by the key).
        struct Joint {
            int code;
            bool ordreNul;
            int ordre;
            int key;
            TLiensLus::Ligne ligne;
        };
        std::vector<Joint> joints;
        if (!questions.rows.empty()) {
            const QStringList names = links.names + questions.names;
            const int iOrdre = RequiredIndex(names, "ordre");
            const int iKey = RequiredIndex(names, "code_questionnaire_question");
            d->colonnesLiens = std::make_unique<TLiensLus::Colonnes>(links.names, questions.names);
            const int width = static_cast<int>(links.names.size());
            const auto at = [width](const TLiensLus::Ligne& l, int index) -> const TValeurLue& {
                return index < width ? (*l.lien)[static_cast<std::size_t>(index)]
                                     : (*l.question)[static_cast<std::size_t>(index - width)];
            };
            for (std::size_t i = 0; i < links.rows.size(); ++i) {
                if (!linked[i])
                    continue;
                const auto found = byCode.find(*linked[i]);
                if (found == byCode.end())
                    continue;
                for (const std::vector<TValeurLue>* question : found->second) {
                    const TLiensLus::Ligne ligne{&links.rows[i].second, question};
                    const TValeurLue& ordre = at(ligne, iOrdre);
                    joints.push_back({links.rows[i].first, ordre.IsNull(), ordre.Int(), at(ligne, iKey).Int(), ligne});
                }
            }
        }
        std::stable_sort(joints.begin(), joints.end(), [](const Joint& a, const Joint& b) {
            if (a.code != b.code)
                return a.code < b.code;
            if (a.ordreNul != b.ordreNul)
                return a.ordreNul;
            if (a.ordre != b.ordre)
                return a.ordre < b.ordre;
            return a.key < b.key;
        });
        std::unordered_map<int, TLiensLus> groups;
        for (std::size_t from = 0; from < joints.size();) {
            std::size_t to = from;
            std::vector<TLiensLus::Ligne> lignes;
            for (; to < joints.size() && joints[to].code == joints[from].code; ++to)
                lignes.push_back(joints[to].ligne);
            groups.emplace(joints[from].code, TLiensLus(*d->colonnesLiens, std::move(lignes)));
            from = to;
        }
        d->liens = std::move(groups);
    }
    const auto it = d->liens->find(code);
    rows = it == d->liens->end() ? nullptr : &it->second;
    return true;
}

bool TCLectureQuestionnaires::Modalites(const std::vector<TCQuestion*>& questions)
{
    if (!d->liens)
        return false;
    if (!d->modalites) {
        // The questions of the links read that the question cache does not hold: a load reads
        // the answer choices of those only.
        std::vector<int> codes;
        for (const auto& [c, rows] : *d->liens) {
            for (const TLiensLus::Ligne& ligne : rows.Lignes()) {
                const int code = d->colonnesLiens->Find(ligne, "code_question")->Int();
                if (!gQuestionCache->Find(code))
                    codes.push_back(code);
            }
        }
        codes = Distincts(std::move(codes));
        std::unordered_map<int, std::vector<TModaliteLue>> lues;
        lues.reserve(codes.size());
        for (const int code : codes)
            lues.try_emplace(code);
        std::optional<TModaliteColumns> columns;
        // The questions of the rows of the statement under way, in their order, for a restart.
        std::vector<int> courantes;
        LireLignes(QStringLiteral("QUE_MODALITE"), QStringLiteral("code_question"), codes,
                   [&](const QStringList& names, bool restart) {
                       columns.emplace(names);
                       if (restart)
                           for (auto it = courantes.rbegin(); it != courantes.rend(); ++it)
                               lues[*it].pop_back();
                       courantes.clear();
                   },
                   [&](const TDbRow& row, int code) {
                       lues[code].push_back({row.IsNull(columns->Ordre()), columns->Read(row)});
                       courantes.push_back(code);
                   });
        for (auto& [code, liste] : lues)
            std::stable_sort(liste.begin(), liste.end());
        d->modalites = std::move(lues);
    }
    // Each question's answer choices are handed over once, to the question read from its row
    // (the question cache gives the later ones their copies): a code asked for again, or that
    // was not read, is read by the caller.
    QSet<int> asked;
    for (const TCQuestion* q : questions) {
        const int code = q->code_question;
        if (!d->modalites->count(code) || d->rendues.contains(code) || asked.contains(code))
            return false;
        asked.insert(code);
    }
    for (TCQuestion* q : questions) {
        q->Modalites.clear();
        std::vector<TModaliteLue>& liste = d->modalites->at(q->code_question);
        q->Modalites.reserve(liste.size());
        for (TModaliteLue& m : liste)
            q->Modalites.push_back(std::move(m.modalite));
        liste.clear();
        d->rendues.insert(q->code_question);
        q->ModalitesChargees = true;
    }
    return true;
}

bool TCLectureQuestionnaires::Resumes(int code, TRecordSet*& rows)
{
    d->LireEntetes();
    if (!std::binary_search(d->codesResumes.begin(), d->codesResumes.end(), code))
        return false;
    if (!d->resumes) {
        TGroupes read;
        LireLignes(QStringLiteral("QUE_RESUME"), QStringLiteral("code_questionnaire"), d->codesResumes,
                   [&](const QStringList& names, bool restart) {
                       read.Colonnes(names, restart, "ordre", "code_resume");
                   },
                   [&](const TDbRow& row, int c) { read.Garder(row, c); });
        d->resumes = read.Grouper();
    }
    const auto it = d->resumes->constFind(code);
    rows = it == d->resumes->constEnd() ? nullptr : it->get();
    return true;
}
