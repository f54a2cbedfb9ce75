#pragma once
// What the questionnaire model and its grouped read share to read rows of the QUE_* tables:
// the Null rules of column values, the columns found by name, the answer choice read from a
// row, and how many codes a statement names.

#include "CQuestion.h"
#include "DbValues.h"
#include "Errors.h"

#include <QStringList>
#include <QVariant>
#include <cstddef>
#include <memory>

namespace QuestionRows {

inline QString Num(int value) { return QString::number(value); }

// TCConnexion::TypeServeur of a Firebird connection.
constexpr int kServeurFirebird = 1;

// Column values with the model's Null rules: 0, "" and false.
inline int IntValue(const QVariant& v) { return VarIsNull(v) ? 0 : VarToInteger(v); }
inline double FloatValue(const QVariant& v) { return VarIsNull(v) ? 0.0 : VarToFloat(v); }

// The index of a column that the loader cannot do without; a missing one raises the result
// set's own error, which names it.
inline int RequiredIndex(const TRecordSet& rs, const char* name)
{
    const int index = rs.FieldIndex(QLatin1String(name));
    if (index < 0)
        rs.FieldByName(QLatin1String(name));
    return index;
}

// The same among the column names of a read (TCConnexion::StreamRows).
inline int RequiredIndex(const QStringList& names, const char* name)
{
    for (int i = 0; i < names.size(); ++i)
        if (names[i].compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
            return i;
    throw Exception(QStringLiteral("Champ '%1' non trouvé").arg(QLatin1String(name)));
}

// The columns of QUE_MODALITE that an answer choice is read from, found once per result set;
// a missing one is the caller's error.
class TModaliteColumns {
public:
    explicit TModaliteColumns(const TRecordSet& rs)
        : m_code(Index(rs, "code_modalite"))
        , m_libelle(Index(rs, "libelle"))
        , m_ordre(Index(rs, "ordre"))
        , m_masquee(Index(rs, "est_masquee"))
        , m_valeur(Index(rs, "valeur"))
        , m_long(Index(rs, "libelle_long"))
    {
    }
    // The same columns among the names of a read (TCConnexion::StreamRows).
    explicit TModaliteColumns(const QStringList& names)
        : m_code(Index(names, "code_modalite"))
        , m_libelle(Index(names, "libelle"))
        , m_ordre(Index(names, "ordre"))
        , m_masquee(Index(names, "est_masquee"))
        , m_valeur(Index(names, "valeur"))
        , m_long(Index(names, "libelle_long"))
    {
    }
    std::unique_ptr<TCModalite> Read(const TRecordSet& rs) const
    {
        return Read([&rs](int index) { return rs.Value(index); });
    }
    std::unique_ptr<TCModalite> Read(const TDbRow& row) const
    {
        return Read([&row](int index) { return row.Value(index); });
    }
    int Ordre() const { return m_ordre; }

private:
    static int Index(const TRecordSet& rs, const char* name) { return RequiredIndex(rs, name); }
    static int Index(const QStringList& names, const char* name) { return RequiredIndex(names, name); }
    template <class Value>
    std::unique_ptr<TCModalite> Read(const Value& value) const
    {
        auto m = std::make_unique<TCModalite>();
        m->code_modalite = IntValue(value(m_code));
        m->libelle = VarToText(value(m_libelle));
        m->ordre = IntValue(value(m_ordre));
        m->est_masquee = IntValue(value(m_masquee)) != 0;
        m->valeur = FloatValue(value(m_valeur));
        m->libelle_long = VarToText(value(m_long));
        return m;
    }

    int m_code, m_libelle, m_ordre, m_masquee, m_valeur, m_long;
};

// Codes per query when answer choices are read by a list of question codes (Firebird takes at
// most 1,500 values in a list).
constexpr std::size_t kCodesPerQuery = 500;

// When the answer choices of a set of questions are better read with the whole table than by
// lists of codes. Without an index on code_question each list costs the server a pass over the
// table; MariaDB/MySQL looks a code up in a list at once, while Firebird compares it with each
// code in turn, so that on a table of 200,000 rows a list of 500 codes costs it 1.8 s, a list of
// 16 codes twice a single code (60 ms), and the whole table, read, a quarter of a second.
constexpr std::size_t kCodesParListeFirebird = 16;
constexpr std::size_t kListesMySql = 4;

// An answer choice read for a set of questions, with what orders it among its question's: ordre
// as ORDER BY ordre sorts it (Null first), then its code.
struct TModaliteLue {
    bool ordreNul = false;
    std::unique_ptr<TCModalite> modalite;
    bool operator<(const TModaliteLue& other) const
    {
        if (ordreNul != other.ordreNul)
            return ordreNul;
        if (modalite->ordre != other.modalite->ordre)
            return modalite->ordre < other.modalite->ordre;
        return modalite->code_modalite < other.modalite->code_modalite;
    }
};

} // namespace QuestionRows
