#pragma once
// What the questionnaire model and its grouped read share to read rows of the QUE_* tables:
// the Null rules of column values, the columns found by name, the answer choice read from a
// row, and how many codes a statement names.

#include "CConnexion.h"
#include "CQuestion.h"
#include "DbValues.h"
#include "Errors.h"

#include <QStringList>
#include <QVariant>
#include <array>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace QuestionRows {

inline QString Num(int value) { return QString::number(value); }

// TCConnexion::TypeServeur of a Firebird connection.
constexpr int kServeurFirebird = 1;

// Column values with the model's Null rules: 0, "" and false.
inline int IntValue(const QVariant& v) { return VarIsNull(v) ? 0 : VarToInteger(v); }
inline double FloatValue(const QVariant& v) { return VarIsNull(v) ? 0.0 : VarToFloat(v); }

// A column value as a loader reads it: an integer column's value kept as it is (without making
// a QVariant), any other value as result sets hold it (an invalid QVariant for Null).
class TValeurLue {
public:
    TValeurLue() = default;
    explicit TValeurLue(QVariant value) : m_valeur(std::move(value)) {}
    // The column `column` of a row of a read.
    explicit TValeurLue(const TDbRow& row, int column)
    {
        if (row.IntegerValue(column, m_nombre)) {
            m_entier = true;
            return;
        }
        QString text;
        if (row.TextValue(column, text))
            m_valeur = QVariant(std::move(text));
        else
            m_valeur = row.Value(column);
    }

    bool IsNull() const { return !m_entier && VarIsNull(m_valeur); }
    // The conversions of DbValues.h, with the model's Null rules: 0, "" and false.
    int Int() const
    {
        if (m_entier && m_nombre >= INT_MIN && m_nombre <= INT_MAX)
            return static_cast<int>(m_nombre);
        return IntValue(Variant());
    }
    // VarToInteger: Null raises.
    int Integer() const
    {
        if (m_entier && m_nombre >= INT_MIN && m_nombre <= INT_MAX)
            return static_cast<int>(m_nombre);
        return VarToInteger(Variant());
    }
    double Float() const { return m_entier ? static_cast<double>(m_nombre) : VarToFloat(m_valeur); }
    QString Text() const
    {
        if (!m_entier && m_valeur.typeId() == QMetaType::QString)
            return *static_cast<const QString*>(m_valeur.constData());
        return VarToText(Variant());
    }
    QVariant Variant() const { return m_entier ? QVariant(qlonglong(m_nombre)) : m_valeur; }

private:
    bool m_entier = false;
    qint64 m_nombre = 0;
    QVariant m_valeur;
};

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
    // `columns`: a result set, or the column names of a read (TCConnexion::StreamRows).
    template <class Columns>
    explicit TModaliteColumns(const Columns& columns)
        : m_code(RequiredIndex(columns, "code_modalite"))
        , m_libelle(RequiredIndex(columns, "libelle"))
        , m_ordre(RequiredIndex(columns, "ordre"))
        , m_masquee(RequiredIndex(columns, "est_masquee"))
        , m_valeur(RequiredIndex(columns, "valeur"))
        , m_long(RequiredIndex(columns, "libelle_long"))
    {
    }
    std::unique_ptr<TCModalite> Read(const TRecordSet& rs) const
    {
        return Read([&rs](int index) { return TValeurLue(rs.Value(index)); });
    }
    std::unique_ptr<TCModalite> Read(const TDbRow& row) const
    {
        return Read([&row](int index) { return TValeurLue(row, index); });
    }
    int Ordre() const { return m_ordre; }

private:
    template <class Value>
    std::unique_ptr<TCModalite> Read(const Value& value) const
    {
        auto m = std::make_unique<TCModalite>();
        m->code_modalite = value(m_code).Int();
        m->libelle = value(m_libelle).Text();
        m->ordre = value(m_ordre).Int();
        m->est_masquee = value(m_masquee).Int() != 0;
        const TValeurLue valeur = value(m_valeur);
        m->valeur = valeur.IsNull() ? 0.0 : valeur.Float();
        m->libelle_long = value(m_long).Text();
        return m;
    }

    int m_code, m_libelle, m_ordre, m_masquee, m_valeur, m_long;
};

// Column indexes by name, found once per name: the loaders read some forty columns by name on
// each of thousands of rows. The names asked for are the loaders' literals, told apart by their
// address (a literal met at two addresses takes two entries).
class TIndexParNom {
public:
    // The index of `name`, given by `find` the first time it is asked.
    template <class Find>
    int Of(const char* name, const Find& find)
    {
        std::size_t at = (reinterpret_cast<std::uintptr_t>(name) >> 2) % kEntries;
        for (std::size_t probes = 0; probes < kEntries; ++probes, at = (at + 1) % kEntries) {
            Entry& e = m_entries[at];
            if (e.name == name)
                return e.index;
            if (!e.name) {
                e.name = name;
                e.index = find(name);
                return e.index;
            }
        }
        return find(name); // every entry taken: not kept
    }
    void Clear() { m_entries.fill(Entry{}); }

private:
    static constexpr std::size_t kEntries = 128;
    struct Entry {
        const char* name = nullptr;
        int index = -1;
    };
    std::array<Entry, kEntries> m_entries{};
};

// The rows of a table kept from a read, each value read as TValeurLue.
struct TLignesLues {
    QStringList names;
    std::vector<std::vector<TValeurLue>> rows;
};

// The rows of the question query of one questionnaire (its links joined with their questions)
// made of rows kept from a grouped read, as LireQuestions reads them: each a link row and its
// question's row, the link's columns first (so that a name both tables have is the link's, as in
// the query's result), in link order.
class TLiensLus {
public:
    struct Ligne {
        const std::vector<TValeurLue>* lien;
        const std::vector<TValeurLue>* question;
    };
    // The columns of both tables, looked up by name as a result set of the query looks them up.
    class Colonnes {
    public:
        Colonnes(const QStringList& liens, const QStringList& questions)
            : m_liens(static_cast<int>(liens.size())), m_noms(liens + questions, {})
        {
        }
        const TValeurLue* Find(const Ligne& ligne, const char* name) const
        {
            const int index =
                m_index.Of(name, [this](const char* n) { return m_noms.FieldIndex(QLatin1String(n)); });
            if (index < 0)
                return nullptr;
            if (index < m_liens)
                return &(*ligne.lien)[static_cast<std::size_t>(index)];
            return &(*ligne.question)[static_cast<std::size_t>(index - m_liens)];
        }

    private:
        int m_liens;
        TRecordSet m_noms; // the names only
        mutable TIndexParNom m_index;
    };

    TLiensLus(const Colonnes& colonnes, std::vector<Ligne> lignes)
        : m_colonnes(colonnes), m_lignes(std::move(lignes))
    {
    }
    int RecordCount() const { return static_cast<int>(m_lignes.size()); }
    bool Eof() const { return m_at >= m_lignes.size(); }
    void Next() { ++m_at; }
    void First() { m_at = 0; }
    const std::vector<Ligne>& Lignes() const { return m_lignes; }
    // The current row, as the source of a reader.
    const TLiensLus& Row() const { return *this; }
    const TValeurLue* Find(const char* name) const { return m_colonnes.Find(m_lignes[m_at], name); }

private:
    const Colonnes& m_colonnes;
    std::vector<Ligne> m_lignes;
    std::size_t m_at = 0;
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
