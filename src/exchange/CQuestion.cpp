/*
 * Loads, saves and copies questions, their answer choices, questionnaires and their summary rules,
 * mapping database rows to fields through TRowReader over a source, which is either a result set
 * or the rows of a grouped read (TCLectureQuestionnaires), so one mapping serves both.
 * TCQuestionnaire::Charger reads the header row and then ChargerListeQuestions reads the question
 * links. LireQuestions copies questions already in gQuestionCache, reads the others from their
 * rows, reads the answer choices of the new ones with one call and then adds them to the cache.
 * TCQuestion::Sauver writes the question row and then its choices. Shared state is the
 * process-wide question cache and a per-thread memo of column indexes.
 */
#include "CQuestion.h"

#include "CConnexion.h"
#include "CLectureQuestionnaires.h"
#include "CQuestionRows.h"
#include "CTablesQuestion.h"
#include "DbValues.h"
#include "Errors.h"
#include "Prompt.h"
#include "Regional.h"
#include "StrMan.h"

#include <algorithm>
#include <climits>
#include <unordered_map>

using namespace QuestionRows;

namespace {

// Line separator used in every message and in Description.
const QString crlf = QStringLiteral("\r\n");

// Owns the cache for the life of the program; gQuestionCache below exposes it as a plain pointer,
// and is defined later in this unit so this object is built first.
std::unique_ptr<TCQuestionCache> questionCache = std::make_unique<TCQuestionCache>();

// Reads the answer choices of the questions (of distinct codes), all linked to the
// questionnaire `questionnaire`, with one query for them all rather than one per question: a
// table without an index on code_question is then read once for the questionnaire instead of
// once for each of its questions. Each question gets its own, in their order.
//
// The shape of the query follows the server, each taking the one it runs fast without an index:
// Firebird joins the questionnaire's links (a hash join), where a list of codes costs it a
// comparison per code and per row; MariaDB/MySQL reads a list of codes, where the join makes it
// read the table once per link.
void ChargerModalites(const std::vector<TCQuestion*>& questions, const QString& questionnaire)
{
    // Clears every question first, so a question with no row in the result ends with an empty list
    // that is still marked as loaded at the end.
    QHash<int, TCQuestion*> byCode;
    byCode.reserve(static_cast<qsizetype>(questions.size()));
    for (TCQuestion* q : questions) {
        q->Modalites.clear();
        q->ModalitesChargees = false;
        byCode.insert(q->code_question, q);
    }
    // Adds each row to the question of its code. When OpenRecordSet answers false nothing is
    // added. A row whose code is not among the given questions is dropped.
    const auto read = [&byCode](const QString& sql) {
        std::unique_ptr<TRecordSet> rs;
        if (!gConnexion->OpenRecordSet(sql, rs))
            return;
        const TModaliteColumns columns(*rs);
        const int iQuestion = RequiredIndex(*rs, "code_question");
        const int iCode = RequiredIndex(*rs, "code_modalite");
        // A question linked twice brings its answer choices twice, one after the other.
        QVariant previousQuestion, previousCode;
        for (; !rs->Eof(); rs->Next()) {
            const QVariant question = rs->Value(iQuestion);
            const QVariant code = rs->Value(iCode);
            // The ordering puts the duplicates of a choice next to each other, so comparing with
            // the row before removes them. Example: question 5 linked twice with choices 10 and 11
            // gives rows 5/10, 5/10, 5/11, 5/11, and the second and fourth are skipped.
            if (question == previousQuestion && code == previousCode)
                continue;
            previousQuestion = question;
            previousCode = code;
            // On Firebird the join also returns the questions of the questionnaire that were not
            // asked for (those taken from the cache, for example); they fall through here.
            if (TCQuestion* q = byCode.value(IntValue(question), nullptr))
                q->Modalites.push_back(columns.Read(*rs));
        }
    };
    // Groups the rows by question, and within a question orders them by ordre with code_modalite
    // breaking ties. The duplicate check in read relies on this order.
    const QString order = QStringLiteral(" ORDER BY QUE_MODALITE.code_question, QUE_MODALITE.ordre, "
                                         "QUE_MODALITE.code_modalite");
    // One statement covers the whole questionnaire, whatever the number of questions.
    if (gConnexion->TypeServeur == kServeurFirebird) {
        read(QStringLiteral("SELECT QUE_MODALITE.* FROM QUE_TC_QUESTIONNAIRE_QUESTION , QUE_MODALITE WHERE "
                            "( QUE_TC_QUESTIONNAIRE_QUESTION.code_questionnaire = ")
             + questionnaire
             + QStringLiteral(" ) and (QUE_TC_QUESTIONNAIRE_QUESTION.code_question = QUE_MODALITE.code_question)")
             + order);
    } else {
        // Codes are sent in lists of at most kCodesPerQuery. For example, 250 codes with a limit
        // of 100 give three statements, of 100, 100 and 50 codes.
        for (std::size_t from = 0; from < questions.size(); from += kCodesPerQuery) {
            QString codes;
            for (std::size_t i = from; i < std::min(questions.size(), from + kCodesPerQuery); ++i) {
                if (!codes.isEmpty())
                    codes += QLatin1Char(',');
                codes += Num(questions[i]->code_question);
            }
            read(QStringLiteral("SELECT * FROM QUE_MODALITE WHERE code_question IN (") + codes + QLatin1Char(')')
                 + order);
        }
    }
    // Reached only when no read raised; a raise leaves every question marked as not loaded, with
    // whatever choices it had received.
    for (TCQuestion* q : questions)
        q->ModalitesChargees = true;
}

// The indexes of the columns of a result set by name, for one list of column names (the result
// sets of one read share their list).
class TColumnIndexes {
public:
    // Answers the index of a column by name and reuses earlier answers while the result set shows
    // the same list of names. A negative index means there is no such column, which is what
    // TRecordSetSource::Find tests.
    int Of(const TRecordSet& rs, const char* name)
    {
        const QStringList& names = rs.FieldNames();
        // The list held here keeps its array alive: an array at the same place is the same list.
        if (names.constData() != m_names.constData() || names.size() != m_names.size()) {
            // Holding a copy keeps the shared array alive, so it cannot be freed and reused at the
            // same address while it is held here; a matching pointer and size therefore mean the
            // same list.
            m_names = names;
            m_found.Clear();
        }
        return m_found.Of(name, [&rs](const char* n) { return rs.FieldIndex(QLatin1String(n)); });
    }

private:
    QStringList m_names;
    TIndexParNom m_found;
};

// One memo per thread, so readers on different threads do not replace each other's list of names.
thread_local TColumnIndexes columnIndexes;

// The current row of a result set as a source of the readers below.
class TRecordSetSource {
public:
    // Holds a reference: the result set must outlive the source, and the row read is always its
    // current one.
    explicit TRecordSetSource(const TRecordSet& rs) : m_rs(rs) {}
    const TValeurLue* Find(const char* name) const
    {
        const int index = columnIndexes.Of(m_rs, name);
        if (index < 0)
            return nullptr;
        // Each call overwrites the one held value, so a returned pointer is good only until the
        // next Find on this source; every caller in this file uses the value at once.
        m_value = TValeurLue(m_rs.Value(index));
        return &m_value;
    }

private:
    const TRecordSet& m_rs;
    // Mutable so that Find can stay const while it fills the value it hands out.
    mutable TValeurLue m_value;
};

// Readers of the current row's columns, looked up by name in a source (a result set, or the rows
// of a grouped read). The "when present" forms leave the field alone when the source has no
// column of that name. Null reads as 0, "" or false.
template <class Source>
class TRowReader {
public:
    // Holds a reference to the source, which must outlive the reader.
    explicit TRowReader(const Source& source) : m_source(source) {}

    // The value of the column of that name; none when there is no such column.
    const TValeurLue* Has(const char* name) const { return m_source.Find(name); }
    void Int(const char* name, int& field) const
    {
        if (const TValeurLue* v = Has(name))
            field = v->Int();
    }
    void Text(const char* name, QString& field) const
    {
        if (const TValeurLue* v = Has(name))
            field = v->Text();
    }
    // Texts of a question link, blanks at both ends removed.
    void TrimmedText(const char* name, QString& field) const
    {
        if (const TValeurLue* v = Has(name))
            field = gStringManager->Trim(v->Text());
    }
    void Bool(const char* name, bool& field) const
    {
        if (const TValeurLue* v = Has(name))
            field = v->Int() != 0;
    }
    void Bound(const char* name, std::optional<double>& field) const
    {
        // A null bound becomes an empty optional, which is distinct from 0; RemplirLigne writes it
        // back as null.
        if (const TValeurLue* v = Has(name))
            field = v->IsNull() ? std::nullopt : std::optional<double>(v->Float());
    }

private:
    const Source& m_source;
};

// The fields of TCQuestionSmall::LoadFromDataSet, from any source.
template <class Source>
void LireQuestionSmall(TCQuestionSmall& q, const TRowReader<Source>& row)
{
    // Each field is set only when its column exists, so a narrow column list leaves the other
    // fields as they were.
    row.Int("code_question", q.code_question);
    row.Int("code_classe_question", q.code_classe_question);
    row.Text("libelle", q.libelle);
    row.Int("type_question", q.type_question);
}

// The fields of TCQuestion::LoadFromDataSet, from any source.
template <class Source>
void LireQuestion(TCQuestion& q, const TRowReader<Source>& row)
{
    LireQuestionSmall(q, row);
    row.Int("code_questionnaire", q.code_questionnaire);
    row.Bound("valeur_min", q.valeur_min);
    row.Bound("valeur_max", q.valeur_max);
    row.Bool("non_reponse", q.non_reponse);
    row.Bool("derniere_reponse", q.derniere_reponse);
    row.Int("hauteur", q.hauteur);
    // Depends on type_question, which LireQuestionSmall has already read. Example: a tqDate
    // question with type_option1 = 1 gets DateHeure true, while a tqTexte question with the same
    // option gets false.
    if (const TValeurLue* v = row.Has("type_option1")) {
        q.type_option1 = v->Int();
        q.DateHeure = q.type_question == tqDate && q.type_option1 != 0;
    }
    if (const TValeurLue* v = row.Has("type_option2")) {
        q.type_option2 = v->Int();
        q.DateDuJour = q.type_question == tqDate && q.type_option2 != 0;
    }
    row.Int("type_option3", q.type_option3);
    row.Bool("multiple", q.multiple);
    // The value 2 sets both lecture_seule and LectureSeule2. LectureSeule2 is only ever set here,
    // never cleared, and RemplirLigne writes 2 back when it is set.
    if (const TValeurLue* v = row.Has("lecture_seule")) {
        const int value = v->Int();
        q.lecture_seule = value != 0;
        if (value == 2)
            q.LectureSeule2 = true;
    }
    row.Int("syntaxe", q.syntaxe);
    row.Text("expression", q.expression);
    if (const TValeurLue* v = row.Has("chiffre_apres_virgule"))
        q.chiffre_apres_virgule = v->IsNull() ? -1 : v->Integer();
    row.Text("unique_id", q.unique_id);
    row.Text("style_reponse", q.style_reponse);
    // These three are 0 also when the result set lacks them.
    q.memoriser_derniere = 0;
    q.question_user_group = 0;
    q.option_diver = 0;
    row.Int("memoriser_derniere", q.memoriser_derniere);
    row.Int("question_user_group", q.question_user_group);
    row.Int("option_diver", q.option_diver);
}

// The rows of a result set as LireQuestions reads them.
class TRecordSetRows {
public:
    explicit TRecordSetRows(TRecordSet& rs) : m_rs(rs), m_source(rs)
    {
        // Raises up front when the column is missing, so LireQuestions can use the result of
        // Has("code_question") without a null check.
        RequiredIndex(rs, "code_question");
    }
    int RecordCount() const { return m_rs.RecordCount(); }
    bool Eof() const { return m_rs.Eof(); }
    void Next() { m_rs.Next(); }
    const TRecordSetSource& Row() const { return m_source; }

private:
    TRecordSet& m_rs;
    TRecordSetSource m_source;
};

} // namespace

TCQuestionCache* const gQuestionCache = questionCache.get();

// ---------------------------------------------------------------------------------------------
// Answer choices and questions

QString TexteAffiche(const QString& text)
{
    // Example: with kLongueurAffichee at 10, a text of 15 characters shows as its first 10
    // characters followed by "...", while a text of 10 characters is returned as it is.
    if (text.size() <= kLongueurAffichee)
        return text;
    return text.left(kLongueurAffichee) + QStringLiteral("...");
}

// Copies each choice field; Sauver relies on code_modalite being copied, since its value
// (positive, zero or negative) decides update, insert or delete.
void TCModalite::Assign(const TCModalite& source)
{
    code_modalite = source.code_modalite;
    ordre = source.ordre;
    libelle = source.libelle;
    est_masquee = source.est_masquee;
    valeur = source.valeur;
    libelle_long = source.libelle_long;
    code_style = source.code_style;
}

void TCQuestionSmall::LoadFromDataSet(const TRecordSet& dataset)
{
    const TRecordSetSource source(dataset);
    LireQuestionSmall(*this, TRowReader(source));
}

void TCQuestion::LoadFromDataSet(const TRecordSet& dataset)
{
    const TRecordSetSource source(dataset);
    LireQuestion(*this, TRowReader(source));
}

// Reads one question's choices with a statement of its own, ordered by ordre. When OpenRecordSet
// answers false the list stays empty, but it is still marked as loaded.
void TCQuestion::ChargerModalites()
{
    Modalites.clear();
    ModalitesChargees = false;
    std::unique_ptr<TRecordSet> rs;
    if (gConnexion->OpenRecordSet(QStringLiteral("SELECT * FROM QUE_MODALITE WHERE code_question = ")
                                      + Num(code_question) + QStringLiteral(" ORDER BY ordre"),
                                  rs)) {
        const TModaliteColumns columns(*rs);
        Modalites.reserve(static_cast<std::size_t>(rs->RecordCount()));
        for (; !rs->Eof(); rs->Next())
            Modalites.push_back(columns.Read(*rs));
    }
    ModalitesChargees = true;
}

// Reads the choices of questions from any questionnaires. Each distinct code gets one list in
// lues, and its first question in premiers.
void ChargerModalitesQuestions(const std::vector<TCQuestion*>& questions)
{
    // The choices read for each question, kept apart until each list is in its order.
    std::unordered_map<int, std::vector<TModaliteLue>> lues;
    // A code given twice is read once; its later questions get a copy.
    QHash<int, TCQuestion*> premiers;
    lues.reserve(questions.size());
    for (TCQuestion* q : questions) {
        q->Modalites.clear();
        q->ModalitesChargees = false;
        if (lues.try_emplace(q->code_question).second)
            premiers.insert(q->code_question, q);
    }
    // Empty only when no question was given, so there is nothing to mark as loaded.
    if (lues.empty())
        return;
    // Keeps a choice under its question code together with whether its ordre is null; the lists
    // are put in order later, before they reach the questions.
    const auto garder = [&lues](const QVariant& question, const QVariant& ordre, std::unique_ptr<TCModalite> m) {
        const auto it = lues.find(IntValue(question));
        if (it != lues.end())
            it->second.push_back({VarIsNull(ordre), std::move(m)});
    };
    const bool firebird = gConnexion->TypeServeur == kServeurFirebird;
    const std::size_t parListe = firebird ? kCodesParListeFirebird : kCodesPerQuery;
    // The number of lists needed, rounded up. Example: 250 distinct codes with 100 per list give
    // (250 + 99) / 100 = 3 lists. Firebird is allowed one list; any other server is allowed
    // kListesMySql lists, and beyond that the whole table is streamed instead.
    const std::size_t listes = (lues.size() + parListe - 1) / parListe;
    if (listes <= (firebird ? 1 : kListesMySql)) {
        QList<int> codes = premiers.keys();
        // The keys come from a hash in no set order, so sorting makes the lists, and the
        // statements, the same from one run to the next.
        std::sort(codes.begin(), codes.end());
        const auto step = static_cast<qsizetype>(parListe);
        for (qsizetype from = 0; from < codes.size(); from += step) {
            QStringList liste;
            for (qsizetype i = from; i < std::min(codes.size(), from + step); ++i)
                liste << Num(codes[i]);
            // A list whose OpenRecordSet answers false is skipped, and the other lists are still
            // read.
            std::unique_ptr<TRecordSet> rs;
            if (!gConnexion->OpenRecordSet(QStringLiteral("SELECT * FROM QUE_MODALITE WHERE code_question IN (")
                                               + liste.join(QLatin1Char(',')) + QLatin1Char(')'),
                                           rs))
                continue;
            const TModaliteColumns columns(*rs);
            const int iQuestion = RequiredIndex(*rs, "code_question");
            for (; !rs->Eof(); rs->Next())
                garder(rs->Value(iQuestion), rs->Value(columns.Ordre()), columns.Read(*rs));
        }
    } else {
        // The rows of the other questions are passed over as they come, none of them held.
        std::optional<TModaliteColumns> columns;
        int iQuestion = -1;
        gConnexion->StreamRows(
            QStringLiteral("SELECT * FROM QUE_MODALITE"),
            [&](const QStringList& names) {
                // Called with the column names before any row, so columns and iQuestion are set by
                // the time rows arrive.
                columns.emplace(names);
                iQuestion = RequiredIndex(names, "code_question");
            },
            [&](const TDbRow& row) {
                qint64 question = 0;
                // Takes the integer directly when the driver can give one; otherwise a null code
                // is skipped, and any other value goes through IntValue.
                if (!row.ToInteger(iQuestion, question)) {
                    if (row.IsNull(iQuestion))
                        return;
                    question = IntValue(row.Value(iQuestion));
                }
                // Codes outside the int range are dropped before the cast, so a wide value cannot
                // be narrowed into the code of a question that was asked for.
                if (question < INT_MIN || question > INT_MAX || !lues.count(static_cast<int>(question)))
                    return;
                garder(row.Value(iQuestion), row.Value(columns->Ordre()), columns->Read(row));
            });
    }
    for (TCQuestion* q : questions) {
        const TCQuestion* premier = premiers.value(q->code_question);
        // The first question of a code comes earlier in this loop than its repeats, so its list
        // has already been moved in when a later one copies from it.
        if (premier != q) {
            for (const auto& m : premier->Modalites) {
                auto copy = std::make_unique<TCModalite>();
                copy->Assign(*m);
                q->Modalites.push_back(std::move(copy));
            }
        } else {
            std::vector<TModaliteLue>& liste = lues[q->code_question];
            // Uses TModaliteLue's own ordering; the stable sort keeps rows that compare equal in
            // the order the server sent them.
            std::stable_sort(liste.begin(), liste.end());
            q->Modalites.reserve(liste.size());
            for (TModaliteLue& m : liste)
                q->Modalites.push_back(std::move(m.modalite));
        }
    }
    // Set only after every question has its list, so a raise above leaves them all marked as not
    // loaded.
    for (TCQuestion* q : questions)
        q->ModalitesChargees = true;
}

// The codes text is appended right after "in", so it must already be a parenthesised list. Empty
// text answers false without a query. The answer is whatever OpenRecordSet returns for the
// statement.
bool TCQuestion::EstDansQuestionnaires(const QString& questionnaireCodes, bool ownTransaction, bool* failed)
{
    if (failed)
        *failed = false;
    if (questionnaireCodes.isEmpty())
        return false;
    TCConnexion& cnx = *gConnexion;
    const QString place = QStringLiteral("TCQuestion.EstDansQuestionnaires");
    int transaction = 0;
    try {
        if (ownTransaction)
            transaction = cnx.BeginTransaction(place);
        std::unique_ptr<TRecordSet> rs;
        const bool found = cnx.OpenRecordSet(
            QStringLiteral(" SELECT code_questionnaire_question  FROM   QUE_TC_QUESTIONNAIRE_QUESTION  WHERE  "
                           "code_question = ")
                + Num(code_question) + QStringLiteral("   AND  code_questionnaire in ") + questionnaireCodes,
            rs);
        if (ownTransaction)
            cnx.Commit(transaction);
        return found;
    } catch (...) {
        if (ownTransaction)
            cnx.Rollback(transaction);
        ShowError(nullptr,
                  QStringLiteral("Erreur lors de la recherche de présence de la question.\r\nDétails : ")
                      + CurrentErrorMessage(),
                  place, false);
        if (failed)
            *failed = true;
        return false;
    }
}

// The source is non-const because a choice-type question with no choices that were never loaded
// gets them read first, so the copy is not left with an empty list.
void TCQuestion::Assign(TCQuestion& source)
{
    if (&source == this)
        return;
    code_question = source.code_question;
    code_classe_question = source.code_classe_question;
    libelle = source.libelle;
    type_question = source.type_question;
    valeur_min = source.valeur_min;
    valeur_max = source.valeur_max;
    non_reponse = source.non_reponse;
    derniere_reponse = source.derniere_reponse;
    type_option1 = source.type_option1;
    DateHeure = source.DateHeure;
    type_option2 = source.type_option2;
    type_option3 = source.type_option3;
    DateDuJour = source.DateDuJour;
    hauteur = source.hauteur;
    multiple = source.multiple;
    lecture_seule = source.lecture_seule;
    syntaxe = source.syntaxe;
    expression = source.expression;
    chiffre_apres_virgule = source.chiffre_apres_virgule;
    unique_id = source.unique_id;
    style_reponse = source.style_reponse;
    memoriser_derniere = source.memoriser_derniere;
    question_user_group = source.question_user_group;
    option_diver = source.option_diver;
    // Assign does not copy code_questionnaire, LectureSeule2 or the link fields (ordre, saut and
    // so on), so the fields LireQuestions reads before or after calling it survive.
    if (source.type_question == tqModalite && source.Modalites.empty() && !source.ModalitesChargees)
        source.ChargerModalites();
    Modalites.clear();
    Modalites.reserve(source.Modalites.size());
    // Deep copy: each choice is new and owned by this question, so later changes to the source's
    // choices do not reach it.
    for (const auto& m : source.Modalites) {
        auto copy = std::make_unique<TCModalite>();
        copy->Assign(*m);
        Modalites.push_back(std::move(copy));
    }
    ModalitesChargees = source.ModalitesChargees;
}

QString TCQuestion::Description() const
{
    const auto yesNo = [](bool b) { return b ? QStringLiteral("oui") : QStringLiteral("non"); };
    // An absent bound shows as an empty text after "Min : " or "Max : ".
    const auto bound = [](const std::optional<double>& b) { return b ? FloatToStr(*b) : QString(); };
    QString text = QStringLiteral("nom : ") + TexteAffiche(libelle) + crlf + QStringLiteral("type : ");
    // Types not listed here add nothing after "type : " and go straight to the common lines below.
    switch (type_question) {
    case tqNumerique:
    case tqNumerique6:
        text += QStringLiteral("numérique") + crlf + crlf + QStringLiteral("Min : ") + bound(valeur_min) + crlf
                + QStringLiteral("Max : ") + bound(valeur_max) + crlf;
        break;
    case tqModalite:
        text += QStringLiteral("modalité")
                + (multiple ? QStringLiteral(" (rép multiple)") : QStringLiteral(" (simple)")) + crlf + crlf;
        break;
    case tqDate:
    case tqDate7:
        text += QStringLiteral("date") + (DateHeure ? QStringLiteral(" (date/heure)") : QStringLiteral(" (simple)"))
                + crlf + crlf;
        if (DateDuJour)
            text += QStringLiteral("date du jour/défaut") + crlf;
        break;
    case tqOuiNon:
        text += QStringLiteral("oui/non") + crlf + crlf;
        break;
    case tqTexte:
        text += QStringLiteral("texte") + crlf + crlf;
        break;
    case tqProfessionnel:
        text += QStringLiteral("Professionnel de santé (simple)") + crlf + crlf;
        break;
    default:
        break;
    }
    text += QStringLiteral("dernière/defaut : ") + yesNo(derniere_reponse) + crlf;
    text += QStringLiteral("autorise non réponse : ") + yesNo(non_reponse) + crlf;
    text += QStringLiteral("lecture_seule : ") + yesNo(lecture_seule) + crlf;
    return text;
}

// Neither code_question nor code_modalite is written here; Sauver sets them according to whether
// the choice is inserted or updated.
void TCModalite::RemplirLigne(TCTable& row) const
{
    row.FieldByName(QStringLiteral("libelle")).SetAsString(libelle);
    row.FieldByName(QStringLiteral("est_masquee")).SetAsInteger(BoolToInt(est_masquee));
    row.FieldByName(QStringLiteral("ordre")).SetAsInteger(ordre);
    row.FieldByName(QStringLiteral("valeur")).SetAsFloat(valeur);
    row.FieldByName(QStringLiteral("libelle_long")).SetAsString(libelle_long);
    row.FieldByName(QStringLiteral("code_style")).SetAsInteger(code_style);
}

void TCQuestion::RemplirLigne(TCTable& question) const
{
    const auto setInt = [&](const char* name, int value) {
        question.FieldByName(QLatin1String(name)).SetAsInteger(value);
    };
    const auto setText = [&](const char* name, const QString& value) {
        question.FieldByName(QLatin1String(name)).SetAsString(value);
    };
    const auto setBound = [&](const char* name, const std::optional<double>& value) {
        TCChamp& f = question.FieldByName(QLatin1String(name));
        if (value)
            f.SetAsFloat(*value);
        else
            f.Valeur = NullValue();
    };
    setInt("code_classe_question", code_classe_question);
    setText("libelle", libelle);
    setInt("type_question", type_question);
    setBound("valeur_min", valeur_min);
    setBound("valeur_max", valeur_max);
    // Booleans are stored as integers through BoolToInt.
    setInt("non_reponse", BoolToInt(non_reponse));
    setInt("derniere_reponse", BoolToInt(derniere_reponse));
    setInt("hauteur", hauteur);
    setInt("type_option1", type_option1);
    setInt("type_option2", type_option2);
    setInt("type_option3", type_option3);
    setInt("multiple", BoolToInt(multiple));
    setInt("lecture_seule", BoolToInt(lecture_seule));
    // Overwrites the value just written with 2, which LireQuestion reads back as both
    // lecture_seule and LectureSeule2.
    if (LectureSeule2)
        setInt("lecture_seule", 2);
    setInt("syntaxe", syntaxe);
    setText("expression", expression);
    // A negative count (the -1 that LireQuestion gives for null) is stored as null.
    if (chiffre_apres_virgule < 0)
        question.FieldByName(QStringLiteral("chiffre_apres_virgule")).Valeur = NullValue();
    else
        setInt("chiffre_apres_virgule", chiffre_apres_virgule);
    setText("unique_id", unique_id);
    setText("style_reponse", style_reponse);
    setInt("memoriser_derniere", memoriser_derniere);
    setInt("question_user_group", question_user_group);
    setInt("option_diver", option_diver);
}

// A code below 1 means a question not yet stored: it is inserted and takes its new code from the
// first field. Otherwise the listed columns are updated. Choices follow only for choice-type
// questions: a code of 0 inserts, a positive code updates, and a negative code deletes the choice
// whose code is its opposite. The transaction is begun outside the try, so a failure to begin it
// propagates to the caller.
void TCQuestion::Sauver(bool ownTransaction)
{
    TCConnexion& cnx = *gConnexion;
    const QString place = QStringLiteral("TCQuestion.Sauver");
    TCTQue_Question question(&cnx);
    TCTQue_Modalite modalite(&cnx);
    int transaction = 0;
    if (ownTransaction)
        transaction = cnx.BeginTransaction(place);
    try {
        const bool isNew = code_question < 1;
        if (isNew) {
            question.New();
        } else {
            // Resets the fields and sets only the key, so the update is aimed at this question's
            // row.
            question.ResetFields(true);
            question.FieldByName(QStringLiteral("code_question")).SetAsInteger(code_question);
        }
        RemplirLigne(question);

        if (!isNew) {
            question.Update(QStringLiteral("code_classe_question, libelle, type_question, valeur_min, valeur_max, "
                                           "non_reponse, derniere_reponse, hauteur, type_option1, type_option2, "
                                           "multiple, lecture_seule, syntaxe, expression, chiffre_apres_virgule, "
                                           "unique_id, style_reponse, memoriser_derniere, question_user_group, "
                                           "option_diver, type_option3"),
                            false);
        } else {
            // A failure that the user declined to retry raises: it ends the saving below with the
            // server's own reason. Only an insert that touched no row is reported here.
            if (question.Insert(false)) {
                // The first field, read back after the insert, gives the code that the choices
                // will be stored under.
                code_question = question.FieldByIndex(0).GetAsInteger();
                if (code_question < 1)
                    ShowError(nullptr,
                              QStringLiteral("ERREUR INTERNE ! Notez ce message ! \r\nLa question : [") + TexteAffiche(libelle)
                                  + QStringLiteral("] a été sauvegardée ") + crlf + QStringLiteral("Mais le code est : ")
                                  + Num(code_question) + crlf
                                  + QStringLiteral("Cette situation est anormale : contactez Ludan !"),
                              place, false);
            } else {
                ShowError(nullptr,
                          QStringLiteral("ERREUR INTERNE ! Notez ce message ! \r\nLa sauvegarde de la question : [")
                              + TexteAffiche(libelle) + QStringLiteral("]  ") + crlf
                              + QStringLiteral("a échouée ! Cette situation est anormale, contacter Ludan!"),
                          place, false);
            }
            // Answer choices of a question that has no row would be stored under no question.
            if (code_question < 1) {
                if (ownTransaction)
                    cnx.Commit(transaction);
                return;
            }
        }

        if (type_question == tqModalite) {
            for (auto& m : Modalites) {
                // Negative codes are for deletion and wait for the second pass below.
                if (m->code_modalite < 0)
                    continue;
                const bool newChoice = m->code_modalite == 0;
                if (newChoice) {
                    modalite.New();
                    modalite.FieldByName(QStringLiteral("code_question")).SetAsInteger(code_question);
                } else {
                    modalite.ResetFields(true);
                    modalite.FieldByName(QStringLiteral("code_modalite")).SetAsInteger(m->code_modalite);
                }
                m->RemplirLigne(modalite);
                if (newChoice) {
                    if (modalite.Insert(false))
                        m->code_modalite = modalite.FieldByIndex(0).GetAsInteger();
                } else {
                    modalite.Update(QStringLiteral("libelle, est_masquee, ordre, valeur, libelle_long, code_style"),
                                    false);
                }
            }
            // With its own transaction, the inserts and updates are committed before any deletion
            // starts, so a failed deletion cannot undo them.
            if (ownTransaction) {
                cnx.Commit(transaction);
                transaction = cnx.BeginTransaction(QStringLiteral("TCQuestion.Sauver2"));
            }
            // Walks backwards so that erasing an entry does not shift the ones still to be
            // visited.
            for (std::size_t i = Modalites.size(); i-- > 0;) {
                if (Modalites[i]->code_modalite >= 0)
                    continue;
                // The stored code is the opposite of the negative one: -42 deletes choice 42. The
                // entry then leaves the list.
                modalite.Delete(-Modalites[i]->code_modalite, false, false);
                Modalites.erase(Modalites.begin() + static_cast<std::ptrdiff_t>(i));
            }
        }
        if (ownTransaction)
            cnx.Commit(transaction);
    } catch (...) {
        // The error is shown and not raised again, so the method returns normally; a new question
        // may already have taken its code by then.
        if (ownTransaction)
            cnx.Rollback(transaction);
        ShowError(nullptr,
                  QStringLiteral("Erreur lors de la sauvegarde de la définition de la question.\r\nDétails : ")
                      + CurrentErrorMessage(),
                  place, false);
    }
}

// ---------------------------------------------------------------------------------------------
// Summary rules

void TCResume::LoadFromDataSet(const TRecordSet& dataset)
{
    const TRecordSetSource source(dataset);
    const TRowReader row(source);
    // As with questions, fields whose columns are absent keep their values.
    row.Int("code_resume", code_resume);
    row.Int("code_questionnaire", code_questionnaire);
    row.Int("type_resume", type_resume);
    row.Int("sous_type", sous_type);
    row.Text("libelle", libelle);
    row.Int("reference", reference);
    row.Int("syntaxe", syntaxe);
    row.Text("incidence", incidence);
    row.Int("syntaxe_comp", syntaxe_comp);
    row.Text("incidence_comp", incidence_comp);
    row.Int("ordre", ordre);
}

void TCResume::RemplirLigne(TCTable& t, int questionnaire) const
{
    // Writes the questionnaire code it is given rather than the rule's own code_questionnaire.
    t.FieldByName(QStringLiteral("code_questionnaire")).SetAsInteger(questionnaire);
    t.FieldByName(QStringLiteral("type_resume")).SetAsInteger(type_resume);
    t.FieldByName(QStringLiteral("sous_type")).SetAsInteger(sous_type);
    t.FieldByName(QStringLiteral("libelle")).SetAsString(libelle);
    t.FieldByName(QStringLiteral("reference")).SetAsInteger(reference);
    t.FieldByName(QStringLiteral("syntaxe")).SetAsInteger(syntaxe);
    t.FieldByName(QStringLiteral("incidence")).SetAsString(incidence);
    t.FieldByName(QStringLiteral("syntaxe_comp")).SetAsInteger(syntaxe_comp);
    t.FieldByName(QStringLiteral("incidence_comp")).SetAsString(incidence_comp);
    t.FieldByName(QStringLiteral("ordre")).SetAsInteger(ordre);
}

int TCResume::VerifierFormulaire(TCQuestionnaireErrors& errors, const QSet<int>& exportedCodes) const
{
    // The reference of a rule names the questionnaire it calls on; 0 names none.
    if (reference < 1 || exportedCodes.contains(reference))
        return 0;
    TCQuestionnaireError e;
    e.CodeProprietaire = code_questionnaire;
    e.TypeErreur = 1;
    e.Message = QStringLiteral("L'incidence fait directement référence à un formulaire non exporté ");
    e.Libelle = libelle;
    e.Table = QStringLiteral("que_resume");
    e.Colonne = QStringLiteral("reference");
    e.CodeElement = code_resume;
    e.Texte = Num(reference);
    e.Ligne = 0;
    e.Position = 0;
    errors.push_back(std::move(e));
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Questionnaires

void TCQuestionnaire::LoadFromDataSet(const TRecordSet& dataset)
{
    const TRecordSetSource source(dataset);
    const TRowReader row(source);
    row.Int("code_questionnaire", code_questionnaire);
    row.Text("libelle", libelle);
    if (const TValeurLue* v = row.Has("est_super"))
        est_super = v->Int() == -1;
    row.Text("sous_questionnaire", sous_questionnaire);
    row.Bool("hidden", hidden);
    row.Text("unique_id", unique_id);
    row.Int("mode_sauvegarde", mode_sauvegarde);
    row.Text("fusion", fusion);
    row.Int("lancer_formulaire", lancer_formulaire);
    row.Int("fenetre_destination", fenetre_destination);
    row.Int("question_date_reference", question_date_reference);
    row.Int("duree_validite", duree_validite);
    row.Int("type_duree_validite", type_duree_validite);
    row.Int("int_libre", int_libre);
    row.Text("libelle_consult", libelle_consult);
}

void TCQuestionnaire::Charger(int code, bool ownTransaction, TCLectureQuestionnaires* lecture)
{
    TCConnexion& cnx = *gConnexion;
    const QString place = QStringLiteral("TCQuestionnaire.Charger");
    int transaction = 0;
    try {
        if (ownTransaction)
            transaction = cnx.BeginTransaction(place);
        const TRecordSet* header = nullptr;
        std::unique_ptr<TRecordSet> rs;
        // The grouped read answers first when one is given; when it did not read this code, the
        // questionnaire's own statement runs.
        if (!lecture || !lecture->Entete(code, header)) {
            cnx.OpenRecordSet(QStringLiteral("SELECT * FROM QUE_QUESTIONNAIRE WHERE code_questionnaire = ") + Num(code),
                              rs);
            header = rs.get();
        }
        // Null when the grouped read found no stored row, or when the own statement left rs empty.
        // The message starts with "--", so the catch below does not show it.
        if (!header)
            RaiseError(QStringLiteral("-- Appel à TCQuestionnaire.Charger avec un argument invalide (") + Num(code)
                           + QStringLiteral(")"),
                       place);
        LoadFromDataSet(*header);
        // The fields are already copied, so the own result set is freed before the question list
        // is read.
        rs.reset();
        QString failure;
        // A failure of a super questionnaire comes back with "-- " in front because it has already
        // been shown; any other failure is shown by the catch below.
        if (!ChargerListeQuestions(true, QStringLiteral("*"), &failure, lecture))
            throw Exception(failure);
        if (ownTransaction)
            cnx.Commit(transaction);
    } catch (...) {
        if (ownTransaction)
            cnx.Rollback(transaction);
        const QString message = CurrentErrorMessage();
        // Messages starting with "--" have been shown already. All errors are raised again either
        // way, so the caller always sees the failure.
        if (!message.startsWith(QLatin1String("--")))
            ShowError(nullptr, QStringLiteral("Erreur au chargement du questionnaire ") + Num(code) + crlf + message,
                      place, false);
        throw;
    }
}

// Rows is either TRecordSetRows or the grouped link rows. For each link, a question in the cache
// is copied from it; a repeat of a question read earlier in this call waits to be copied once
// choices are read; any other question is read from its row. The link fields are then read for all
// of them. With loadModalities off, every question not in the cache is read from its own row and
// nothing is added to the cache.
template <class Rows>
void TCQuestionnaire::LireQuestions(Rows& rs, bool loadModalities,
                                    const std::function<void(const std::vector<TCQuestion*>&)>& chargerModalites)
{
    Questions.reserve(Questions.size() + static_cast<std::size_t>(rs.RecordCount()));
    // Questions read from their row, whose answer choices are read together once the rows are
    // read, and the later links of the same questions, copied from them then.
    std::vector<TCQuestion*> fresh;
    QHash<int, TCQuestion*> freshByCode;
    std::vector<std::pair<TCQuestion*, int>> copies;
    for (; !rs.Eof(); rs.Next()) {
        auto question = std::make_unique<TCQuestion>();
        const TRowReader row(rs.Row());
        // For TRecordSetRows the column is checked when the rows object is built.
        const int code = row.Has("code_question")->Int();
        if (TCQuestion* cached = gQuestionCache->Find(code)) {
            question->Assign(*cached);
            // The copy is still the question of this link's questionnaire.
            row.Int("code_questionnaire", question->code_questionnaire);
        } else if (loadModalities && freshByCode.contains(code)) {
            copies.emplace_back(question.get(), code);
            row.Int("code_questionnaire", question->code_questionnaire);
        } else {
            LireQuestion(*question, row);
            if (loadModalities) {
                fresh.push_back(question.get());
                freshByCode.insert(code, question.get());
            }
        }
        row.Int("ordre", question->ordre);
        row.TrimmedText("saut", question->saut);
        row.Bool("est_invisible", question->est_invisible);
        row.Int("syntaxe_valeur", question->syntaxe_valeur);
        row.TrimmedText("incidence_valeur", question->incidence_valeur);
        row.Int("syntaxe_active", question->syntaxe_active);
        row.TrimmedText("incidence_active", question->incidence_active);
        row.Int("syntaxe_sortie", question->syntaxe_sortie);
        row.TrimmedText("incidence_sortie", question->incidence_sortie);
        row.TrimmedText("incidence_brouillon", question->incidence_brouillon);
        row.Int("code_questionnaire_question", question->code_questionnaire_question);
        Questions.push_back(std::move(question));
    }
    // Copies are queued only when a fresh question exists, so returning here skips none.
    if (fresh.empty())
        return;
    // The choices of all fresh questions are read with one call, through the grouped read or
    // ChargerModalites.
    chargerModalites(fresh);
    for (TCQuestion* q : fresh)
        gQuestionCache->Add(*q);
    for (const auto& [copy, code] : copies)
        copy->Assign(*gQuestionCache->Find(code));
}

// Appends the questions of this questionnaire to Questions; for a super questionnaire it appends
// those of each questionnaire listed in sous_questionnaire, in their order. Returns false with
// failure filled when a read raised.
bool TCQuestionnaire::ChargerListeQuestions(bool loadModalities, const QString& columns, QString* failure,
                                            TCLectureQuestionnaires* lecture)
{
    const QString place = QStringLiteral("TCQuestionnaire.ChargerListeQuestions");
    if (code_questionnaire < 1)
        RaiseError(QStringLiteral("Appel à TCQuestionnaire.ChargerListeQuestions \r\nsans que code_question n'ai été "
                                  "défini !"),
                   place);
    TCConnexion& cnx = *gConnexion;
    const auto query = [&columns](const QString& code) {
        return QStringLiteral("SELECT ") + columns + QStringLiteral(" FROM QUE_TC_QUESTIONNAIRE_QUESTION , QUE_QUESTION ")
               + QStringLiteral("WHERE ( code_questionnaire = ") + code + QStringLiteral(" ) and ")
               + QStringLiteral("(QUE_TC_QUESTIONNAIRE_QUESTION.code_question = QUE_QUESTION.code_question) ")
               + QStringLiteral("ORDER by ordre");
    };
    // Rows from the grouped read exist only for the full column list with choices loaded, so any
    // other call runs its own statements.
    if (lecture && (!loadModalities || columns != QLatin1String("*")))
        lecture = nullptr;
    const auto readList = [&](const QString& code) {
        const auto chargerModalites = [&](const std::vector<TCQuestion*>& questions) {
            if (!lecture || !lecture->Modalites(questions))
                ChargerModalites(questions, code);
        };
        TLiensLus* rows = nullptr;
        int value = 0;
        // Liens answering true with no rows means the questionnaire has no link: nothing is added
        // and no statement runs.
        if (lecture && TryStrToInt(code, value) && lecture->Liens(value, rows)) {
            if (rows) {
                // Starts from the first row, wherever an earlier pass over the same rows left off.
                rows->First();
                LireQuestions(*rows, loadModalities, chargerModalites);
            }
            return;
        }
        std::unique_ptr<TRecordSet> rs;
        if (cnx.OpenRecordSet(query(code), rs)) {
            TRecordSetRows result(*rs);
            LireQuestions(result, loadModalities, chargerModalites);
        }
    };

    // Sub-questionnaire text made only of blanks is treated like an ordinary questionnaire.
    if (est_super && !gStringManager->CollapseBlanks(sous_questionnaire).isEmpty()) {
        const int transaction = cnx.BeginTransaction(place);
        try {
            QStringList pieces;
            Split(sous_questionnaire, TCharSet{',', ';'}, pieces, true, true);
            for (const QString& piece : pieces)
                if (!piece.isEmpty() && IsInteger(piece))
                    readList(piece);
            cnx.Commit(transaction);
            return true;
        } catch (...) {
            cnx.Rollback(transaction);
            const QString shown =
                QStringLiteral("Erreur lors du chargement de la défiition du SuperQuestionnaire.\r\nDétails : ")
                + CurrentErrorMessage();
            ShowError(nullptr, shown, place, false);
            if (failure)
                *failure = QStringLiteral("-- ") + shown;
            return false;
        }
    }

    const int transaction = cnx.BeginTransaction(place);
    try {
        readList(Num(code_questionnaire));
        cnx.Commit(transaction);
        return true;
    } catch (...) {
        cnx.Rollback(transaction);
        // Not shown here: the reference check goes on with what was read, and the export, which
        // must not write a part of the list, reports it.
        if (failure)
            *failure = QStringLiteral("Les questions du questionnaire ") + libelle
                       + QStringLiteral(" n'ont pas pu être chargées.\r\nDétails : ") + CurrentErrorMessage();
        return false;
    }
}

bool TCQuestionnaire::ChargerResumes(TCLectureQuestionnaires* lecture)
{
    TCConnexion& cnx = *gConnexion;
    const QString place = QStringLiteral("TCQuestionnaire.ChargerResumes");
    const int transaction = cnx.BeginTransaction(place);
    try {
        TRecordSet* rules = nullptr;
        std::unique_ptr<TRecordSet> rs;
        if (!lecture || !lecture->Resumes(code_questionnaire, rules)) {
            cnx.OpenRecordSet(QStringLiteral("SELECT * FROM QUE_RESUME WHERE code_questionnaire = ")
                                  + Num(code_questionnaire) + QStringLiteral(" ORDER BY ordre, code_resume "),
                              rs);
            rules = rs.get();
        }
        if (rules) {
            Resumes.reserve(Resumes.size() + static_cast<std::size_t>(rules->RecordCount()));
            // First() starts from the first row, wherever an earlier pass over the same rows left
            // off.
            for (rules->First(); !rules->Eof(); rules->Next()) {
                auto resume = std::make_unique<TCResume>();
                resume->LoadFromDataSet(*rules);
                Resumes.push_back(std::move(resume));
            }
        }
        cnx.Commit(transaction);
        return true;
    } catch (...) {
        // Shown here and answered by false; nothing is raised to the caller.
        ShowError(nullptr,
                  QStringLiteral("Une erreur est survenue lors du chargement des définitions des définitions des "
                                 "incidences du questionnaire : ")
                      + libelle + crlf + CurrentErrorMessage(),
                  place, false);
        cnx.Rollback(transaction);
        return false;
    }
}

void TCQuestionnaire::Assign(const TCQuestionnaire& source)
{
    if (&source == this)
        return;
    // Copies the header fields; questions are appended to the Questions already held rather than
    // replacing them, and Resumes are not copied.
    code_questionnaire = source.code_questionnaire;
    libelle = source.libelle;
    est_super = source.est_super;
    sous_questionnaire = source.sous_questionnaire;
    hidden = source.hidden;
    unique_id = source.unique_id;
    mode_sauvegarde = source.mode_sauvegarde;
    lancer_formulaire = source.lancer_formulaire;
    fenetre_destination = source.fenetre_destination;
    question_date_reference = source.question_date_reference;
    duree_validite = source.duree_validite;
    type_duree_validite = source.type_duree_validite;
    int_libre = source.int_libre;
    fusion = source.fusion;
    libelle_consult = source.libelle_consult;
    for (const auto& q : source.Questions) {
        auto copy = std::make_unique<TCQuestion>();
        // Each question is copied through TCQuestion::Assign, so choice lists are deep copies and
        // may be loaded on demand.
        copy->Assign(*q);
        Questions.push_back(std::move(copy));
    }
}

bool TCQuestionnaires::Charger(bool visibleOnly)
{
    TCConnexion& cnx = *gConnexion;
    const QString place = QStringLiteral("TCQuestionnaires.Charger");
    // Reads only these columns, and LoadFromDataSet sets only the fields whose columns are
    // present, so the other fields keep their defaults.
    const QString columns = QStringLiteral(
        "SELECT code_questionnaire, libelle, est_super, hidden, fenetre_destination FROM QUE_QUESTIONNAIRE ");
    const int transaction = cnx.BeginTransaction(place);
    try {
        std::unique_ptr<TRecordSet> rs;
        // With visibleOnly, only rows where hidden = 0 are kept; either way they are ordered by
        // libelle.
        if (cnx.OpenRecordSet(columns + (visibleOnly ? QStringLiteral("WHERE hidden = 0 ORDER BY libelle")
                                                     : QStringLiteral("ORDER BY libelle")),
                              rs)) {
            for (; !rs->Eof(); rs->Next()) {
                auto questionnaire = std::make_unique<TCQuestionnaire>();
                questionnaire->LoadFromDataSet(*rs);
                Questionnaires.push_back(std::move(questionnaire));
            }
        }
        cnx.Commit(transaction);
        return true;
    } catch (...) {
        cnx.Rollback(transaction);
        ShowError(nullptr,
                  QStringLiteral("Erreur lors du chargement de la liste des questionnaires\r\n") + CurrentErrorMessage(),
                  place, false);
        return false;
    }
}

TCQuestionnaire* TCQuestionnaires::QuestionnaireByCode(int code) const
{
    // Linear search; the first questionnaire with the code wins, and a code not in the list gives
    // null.
    for (const auto& q : Questionnaires)
        if (q->code_questionnaire == code)
            return q.get();
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// The question library and the question classes

bool TCQuestions::Charger(bool ownTransaction)
{
    TCConnexion& cnx = *gConnexion;
    const QString place = QStringLiteral("TCQuestions.Charger");
    int transaction = 0;
    try {
        if (ownTransaction)
            transaction = cnx.BeginTransaction(place);
        std::unique_ptr<TRecordSet> rs;
        // Every question of the library is appended to Questions, ordered by libelle; its choices
        // are not read here.
        if (cnx.OpenRecordSet(QStringLiteral("SELECT * FROM QUE_QUESTION  ORDER BY libelle"), rs)) {
            Questions.reserve(Questions.size() + static_cast<std::size_t>(rs->RecordCount()));
            for (; !rs->Eof(); rs->Next()) {
                auto question = std::make_unique<TCQuestion>();
                question->LoadFromDataSet(*rs);
                Questions.push_back(std::move(question));
            }
        }
        if (ownTransaction)
            cnx.Commit(transaction);
        return true;
    } catch (...) {
        if (ownTransaction)
            cnx.Rollback(transaction);
        // Shown, and answered by false; the questions read before the error stay in the list.
        ShowError(nullptr,
                  QStringLiteral("Erreur lors du chargement de la liste des questions.\r\nDétails : ")
                      + CurrentErrorMessage(),
                  place, false);
        return false;
    }
}

TCClassesQuestions::TCClassesQuestions(bool ownTransaction)
{
    // A failed read is shown and not raised, so the object is built with the classes read up to
    // the error.
    TCConnexion& cnx = *gConnexion;
    const QString place = QStringLiteral("TCClassesQuestions.Create");
    int transaction = 0;
    try {
        if (ownTransaction)
            transaction = cnx.BeginTransaction(place);
        std::unique_ptr<TRecordSet> rs;
        if (cnx.OpenRecordSet(QStringLiteral("SELECT * FROM QUE_CLASSE_QUESTION ORDER BY LIBELLE"), rs)) {
            for (; !rs->Eof(); rs->Next())
                Classes.push_back(TOStrInt{rs->FieldByName(QStringLiteral("libelle")).AsString(),
                                           rs->FieldByName(QStringLiteral("code_classe_question")).AsInteger()});
        }
        if (ownTransaction)
            cnx.Commit(transaction);
    } catch (...) {
        if (ownTransaction)
            cnx.Rollback(transaction);
        ShowError(nullptr,
                  QStringLiteral("Erreur lors du chargement de la liste des classes de question. \r\nMessage : ")
                      + CurrentErrorMessage(),
                  place, false);
    }
}

int TCClassesQuestions::Ajouter(const QString& libelle, bool ownTransaction)
{
    TCConnexion& cnx = *gConnexion;
    const QString place = QStringLiteral("TCClassesQuestions.Ajouter");
    // -1 unless the insert gives back a positive code; only then is the class also added to the
    // in-memory list, so the list never holds a class without a stored code.
    int result = -1;
    int transaction = 0;
    try {
        if (ownTransaction)
            transaction = cnx.BeginTransaction(place);
        TCTQue_Classe_Question table(&cnx);
        table.New();
        table.FieldByName(QStringLiteral("libelle")).SetAsString(libelle);
        if (table.Insert(false)) {
            const int code = table.FieldByIndex(0).GetAsInteger();
            if (code > 0) {
                result = code;
                Classes.push_back(TOStrInt{libelle, code});
            }
        }
        if (ownTransaction)
            cnx.Commit(transaction);
    } catch (...) {
        if (ownTransaction)
            cnx.Rollback(transaction);
        ShowError(nullptr, QStringLiteral("Erreur lors de ...\r\nDétails : ") + CurrentErrorMessage(), place, false);
        result = -1;
    }
    return result;
}

TOStrInt& TCClassesQuestions::ClasseByIndex(int index)
{
    // Index outside 0 to size minus 1 raises; with an empty list every index does.
    if (index < 0 || index >= static_cast<int>(Classes.size()))
        throw Exception(QStringLiteral("Index de liste hors limites (%1)").arg(index));
    return Classes[static_cast<std::size_t>(index)];
}

// ---------------------------------------------------------------------------------------------
// The question cache

void TCQuestionCache::Add(TCQuestion& question)
{
    // The first question stored under a code stays; adding it again changes nothing, so later
    // edits to a question do not reach its cached copy.
    if (m_byCode.contains(question.code_question))
        return;
    auto copy = std::make_unique<TCQuestion>();
    // Copied through Assign, which may read the source's choices first when they were never
    // loaded.
    copy->Assign(question);
    // The map points into the owned copy, whose address stays fixed while the vector grows because
    // the vector holds pointers.
    m_byCode.insert(copy->code_question, copy.get());
    m_questions.push_back(std::move(copy));
}

TCQuestion* TCQuestionCache::Find(int code_question) const { return m_byCode.value(code_question, nullptr); }

void TCQuestionCache::Clear()
{
    // Pointers handed out by Find are no longer valid after this; questions that LireQuestions
    // copied from the cache are their own objects and remain valid.
    m_byCode.clear();
    m_questions.clear();
}
