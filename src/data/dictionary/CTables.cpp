#include "CTables.h"

#include "AppNames.h"
#include "CConnexion.h"
#include "DbValues.h"
#include "Errors.h"
#include "Prompt.h"
#include "RowBatch.h"
#include "StrMan.h"

#include <algorithm>
#include <unordered_map>

namespace {

const QString kCrLf = QStringLiteral("\r\n");
constexpr int kFirebird = 1;
constexpr int kMySQL = 3;
// Different Null patterns of one table kept at most.
constexpr std::size_t kMaxShapes = 64;
// The key of UPDATE is written as this parameter, so that one prepared statement serves every
// key; no column of the system bears it.
const QString kKeyParam = QStringLiteral("zuvo_cle_where");
// The key's place in the order of a statement's parameters.
constexpr int kKeyColumn = -1;

// Around every parameter of the statements the row builder makes.
const TCharSet& ParamDelimiters()
{
    static const TCharSet set{' ', '(', ')', ','};
    return set;
}

struct Occurrence {
    qsizetype at;
    qsizetype length;
    int column;
};

// Every occurrence of ":name" in `text` as a whole word (without regard to case).
void FindParam(const QString& text, const QString& name, int column, std::vector<Occurrence>& found)
{
    const QString wanted = QLatin1Char(':') + name;
    qsizetype at = 0;
    while ((at = text.indexOf(wanted, at, Qt::CaseInsensitive)) >= 0) {
        const qsizetype end = at + wanted.size();
        const bool startOk = at == 0 || ParamDelimiters().Contains(text.at(at - 1));
        const bool endOk = end == text.size() || ParamDelimiters().Contains(text.at(end));
        if (startOk && endOk)
            found.push_back({at, wanted.size(), column});
        at = end;
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TCChamp

void TCChamp::SetAsInteger(int value) { Valeur = value; }

void TCChamp::SetAsString(const QString& value)
{
    Valeur = TypeChamp == tcText50 ? value.left(50) : value;
}

void TCChamp::SetAsFloat(double value) { Valeur = value; }

int TCChamp::GetAsInteger() const { return VarToInteger(Valeur); }

// ---------------------------------------------------------------------------------------------
// TCTable

// The statement as it runs: parameters turned into positional "?" (the drivers' own reading of
// ":name" stops at characters such as "$" that column names may hold), with the column bound at
// each position (kKeyColumn for the key of UPDATE).
struct TCTable::Shape {
    QString sql;
    std::vector<int> order;
    // The same order, shared with the rows a batch holds.
    std::shared_ptr<const std::vector<int>> columns;
};

struct TCTable::Shapes {
    std::unordered_map<QString, Shape> byKey;
    // The batch statement used last, found without building its key: a run of rows asks for
    // the same one every row.
    QString lastBulkBase;
    int lastBulkFrom = -1;
    const Shape* lastBulk = nullptr;
    // UPDATE texts by the set of columns to update (with the table's name), so that a run of
    // updates of one shape builds its text once.
    std::unordered_map<QString, QString> updateBases;
    // The generator of new keys and the table name it was made for.
    QString generatorTable;
    QString generator;
};

TCTable::TCTable(const QString& name, TCConnexion* connexion)
    : Connexion(connexion ? connexion : gConnexion), NomTable(name), m_shapes(std::make_unique<Shapes>())
{
}

TCTable::~TCTable() = default;

QString TCTable::SqlName() const
{
    return Connexion ? Connexion->StoredTableName(NomTable) : NomTable;
}

void TCTable::AddField(const QString& name, int typeCode, const QVariant& defaultValue)
{
    auto champ = std::make_unique<TCChamp>();
    champ->Nom = name;
    champ->TypeChamp = typeCode;
    champ->Defaut = defaultValue;
    champ->Valeur = defaultValue;
    champ->AMettreAJour = false;
    Champs.push_back(std::move(champ));
}

void TCTable::BuildDefaultInsertString()
{
    if (Champs.empty())
        RaiseError(QStringLiteral("Erreur interne\r\nAppel à TCTable.BuildDefaultInsertString avec Champs.Count = 0"));
    QStringList names;
    QStringList params;
    for (const auto& c : Champs) {
        names.append(c->Nom);
        params.append(QLatin1Char(':') + c->Nom);
    }
    InsertSQL = QStringLiteral("INSERT INTO ") + SqlName() + QStringLiteral("( ")
                + names.join(QStringLiteral(", ")) + QStringLiteral(" ) VALUES ( ")
                + params.join(QStringLiteral(", ")) + QStringLiteral(" ) ");
}

void TCTable::ResetFields(bool selected)
{
    for (auto& c : Champs) {
        // Most columns are Null by default and still Null: nothing to copy (a run of rows resets
        // every column of its table for each row).
        if (c->Valeur.isValid() || c->Defaut.isValid())
            c->Valeur = c->Defaut;
        c->AMettreAJour = selected;
    }
}

void TCTable::New()
{
    ResetFields(true);
    if (AutoKey && Connexion->TypeServeur == kFirebird) {
        if (m_shapes->generator.isEmpty() || m_shapes->generatorTable != NomTable) {
            m_shapes->generator = QStringLiteral("G") + gStringManager->Upper(NomTable);
            m_shapes->generatorTable = NomTable;
        }
        try {
            FieldByIndex(0).SetAsInteger(Connexion->GenerateurGet(m_shapes->generator, 1));
        } catch (...) {
            RaiseError(QStringLiteral("Erreur à l'appel de GenerateurGet : \r\n") + CurrentErrorMessage());
        }
    }
}

const TCTable::Shape& TCTable::ShapeFor(const QString& base, int from, bool nullsBound)
{
    if (nullsBound && m_shapes->lastBulk && m_shapes->lastBulkFrom == from
        && (base.constData() == m_shapes->lastBulkBase.constData() || base == m_shapes->lastBulkBase))
        return *m_shapes->lastBulk;
    const Shape& shape = FindShape(base, from, nullsBound);
    if (nullsBound) {
        m_shapes->lastBulkBase = base;
        m_shapes->lastBulkFrom = from;
        m_shapes->lastBulk = &shape;
    }
    return shape;
}

const TCTable::Shape& TCTable::FindShape(const QString& base, int from, bool nullsBound)
{
    const int count = FieldCount();
    QString key;
    key.reserve(base.size() + count + 2);
    key += base;
    key += QChar(1);
    if (nullsBound)
        key += QLatin1Char('B');
    else
        for (int i = from; i < count; ++i)
            key += Champs[static_cast<std::size_t>(i)]->IsNull() ? QLatin1Char('N') : QLatin1Char('v');
    const auto found = m_shapes->byKey.find(key);
    if (found != m_shapes->byKey.end())
        return found->second;

    QString text = base;
    for (int i = from; i < count && !nullsBound; ++i) {
        const TCChamp& c = *Champs[static_cast<std::size_t>(i)];
        if (c.IsNull())
            text = gStringManager->Replace(QLatin1Char(':') + c.Nom, QStringLiteral("NULL"), text, true,
                                           true, ParamDelimiters());
    }
    std::vector<Occurrence> params;
    for (int i = from; i < count; ++i) {
        const TCChamp& c = *Champs[static_cast<std::size_t>(i)];
        if (nullsBound || !c.IsNull())
            FindParam(text, c.Nom, i, params);
    }
    FindParam(text, kKeyParam, kKeyColumn, params);
    // In the order of the text; two columns of one name (without regard to case) give the same
    // place twice: the first one is bound.
    std::stable_sort(params.begin(), params.end(),
                     [](const Occurrence& a, const Occurrence& b) { return a.at < b.at; });
    Shape shape;
    qsizetype done = 0;
    for (const Occurrence& o : params) {
        if (o.at < done)
            continue;
        shape.sql += QStringView(text).mid(done, o.at - done);
        shape.sql += QLatin1Char('?');
        shape.order.push_back(o.column);
        done = o.at + o.length;
    }
    shape.sql += QStringView(text).mid(done);
    shape.columns = std::make_shared<const std::vector<int>>(shape.order);
    if (m_shapes->byKey.size() >= kMaxShapes) {
        m_shapes->byKey.clear();
        m_shapes->lastBulk = nullptr;
    }
    return m_shapes->byKey.emplace(key, std::move(shape)).first->second;
}

std::vector<QVariant> TCTable::BoundValues(const Shape& shape, const QVariant& key) const
{
    std::vector<QVariant> values;
    values.reserve(shape.order.size());
    for (const int index : shape.order) {
        if (index == kKeyColumn) {
            values.push_back(key);
            continue;
        }
        const TCChamp& c = *Champs[static_cast<std::size_t>(index)];
        // A parameter that is not set stays Null: the statement is kept prepared, so it is
        // bound as Null rather than left with the previous row's value. (A Null value is a
        // parameter only in a batch's statement, which binds every column.)
        if (!c.AMettreAJour || c.IsNull()) {
            values.emplace_back();
            continue;
        }
        switch (c.TypeChamp) {
        case tcInteger0:
        case tcInteger1:
        case tcInteger12:
            values.emplace_back(VarToInteger(c.Valeur));
            break;
        case tcText50:
        case tcText3:
        case tcText4:
        case tcText5:
        case tcLongText6:
        case tcLongText7:
        case tcLongText8: {
            // A null QString is bound as NULL by the drivers: an empty text must stay a text.
            QString text = VarToText(c.Valeur);
            if (text.isNull())
                text = QStringLiteral("");
            values.emplace_back(text);
            break;
        }
        case tcDate:
            values.emplace_back(VarToDate(c.Valeur));
            break;
        case tcDateTime:
            values.emplace_back(VarToDateTime(c.Valeur));
            break;
        case tcFloat:
            values.emplace_back(VarToFloat(c.Valeur));
            break;
        default:
            values.emplace_back();
            break;
        }
    }
    return values;
}

bool TCTable::Insert(bool silent)
{
    if (InsertSQL.isEmpty())
        BuildDefaultInsertString();
    const bool serverKey = Connexion->TypeServeur == kMySQL && AutoKey;
    if (serverKey)
        FieldByIndex(0).Valeur = QVariant(); // written as NULL: the server gives the key
    if (Batch && !Batch->Replaying()) {
        // One statement for every row of the batch: Null values are bound, not written.
        const Shape* shape = nullptr;
        std::vector<QVariant> values;
        try {
            shape = &ShapeFor(InsertSQL, 0, true);
            values = BoundValues(*shape, QVariant());
        } catch (...) {
            Batch->Flush(); // the rows queued before come first
            throw;
        }
        Batch->Queue(this, true, silent, shape->sql, std::move(values), shape->columns);
        return true;
    }
    const Shape& shape = ShapeFor(InsertSQL, 0);
    const QString sql = shape.sql;
    const std::vector<QVariant> values = BoundValues(shape, QVariant());

    int rows = 0;
    for (;;) {
        try {
            // A row of a batch whose stored state became unknown is not written twice.
            if (Batch && Batch->Replaying() && Batch->StoredAlready())
                return true;
            rows = Connexion->ExecPrepared(sql, values);
            break;
        } catch (...) {
            // Inside a work whose connection was lost a retry cannot succeed: the work went with
            // the connection, and its owner says so.
            if (silent || (Connexion->InWork() && Connexion->WorkLost()))
                throw;
            const QString text = QStringLiteral("Impossible de créer l'enregistrement dans la table ")
                                 + NomTable + kCrLf + CurrentErrorMessage() + kCrLf
                                 + QStringLiteral("Ré-essayer ?");
            if (BeforePrompt)
                BeforePrompt();
            if (AppMessageBox(nullptr, text, gAppNames->AppTitle, MB_APP_YESNO) != IDYES)
                throw;
        }
    }
    if (rows != 1)
        return false;
    if (serverKey) {
        try {
            FieldByIndex(0).SetAsInteger(Connexion->InsertedKey());
        } catch (...) {
            if (!silent && BeforePrompt)
                BeforePrompt();
            if (!silent)
                AppMessageBox(nullptr,
                              QStringLiteral("Impossible de récupérer la clé primaire \r\nde l'enregistrement créé dans ")
                                  + NomTable + kCrLf + CurrentErrorMessage(),
                              QStringLiteral("*APP*"), MB_APP_OK);
            throw;
        }
    }
    return true;
}

QString TCTable::UpdateHead()
{
    QString text = QStringLiteral("UPDATE ") + SqlName() + QStringLiteral(" SET ");
    for (int i = 1; i < FieldCount(); ++i) {
        const TCChamp& c = *Champs[static_cast<std::size_t>(i)];
        if (c.AMettreAJour)
            text += QLatin1Char(' ') + c.Nom + QStringLiteral(" = :") + c.Nom + QLatin1Char(',');
    }
    if (!text.endsWith(QLatin1Char(',')))
        RaiseError(QStringLiteral("Appel a TCTable.Update sans champ à mettre à jour."),
                   QStringLiteral("TCTable.BuildUpdateString"));
    text.chop(1);
    return text;
}

QString TCTable::BuildUpdateString()
{
    const QString head = UpdateHead();
    const TCChamp& key = FieldByIndex(0);
    return head + QStringLiteral(" WHERE ") + key.Nom + QStringLiteral(" = ")
           + QString::number(key.GetAsInteger());
}

bool TCTable::Update(const QString& columns, bool silent)
{
    const bool queue = Batch && !Batch->Replaying();
    QString base;
    int key = 0;
    try {
        QStringList names;
        gStringManager->SplitToList(gStringManager->CollapseBlanks(columns), names, TCharSet{' ', ',', ';'});
        if (!names.isEmpty()) {
            for (auto& c : Champs)
                c->AMettreAJour = false;
            for (const QString& name : names)
                FieldByName(name).AMettreAJour = true;
        }
        // The same checks and errors as BuildUpdateString; the key is then bound rather than
        // written, so that one prepared statement serves every row of this shape.
        QString selection = NomTable;
        selection.reserve(NomTable.size() + 1 + FieldCount());
        selection += QChar(1);
        for (const auto& c : Champs)
            selection += c->AMettreAJour ? QLatin1Char('u') : QLatin1Char('-');
        auto known = m_shapes->updateBases.find(selection);
        if (known == m_shapes->updateBases.end()) {
            const QString head = UpdateHead();
            if (m_shapes->updateBases.size() >= kMaxShapes)
                m_shapes->updateBases.clear();
            known = m_shapes->updateBases
                        .emplace(selection, head + QStringLiteral(" WHERE ") + FieldByIndex(0).Nom
                                                + QStringLiteral(" = :") + kKeyParam)
                        .first;
        }
        base = known->second;
        key = FieldByIndex(0).GetAsInteger();
    } catch (...) {
        if (queue)
            Batch->Flush(); // the rows queued before come first
        throw;
    }
    if (queue) {
        const Shape* shape = nullptr;
        std::vector<QVariant> values;
        try {
            shape = &ShapeFor(base, 1, true);
            values = BoundValues(*shape, key);
        } catch (...) {
            Batch->Flush();
            throw;
        }
        Batch->Queue(this, false, silent, shape->sql, std::move(values), shape->columns);
        return true;
    }

    int rows = 0;
    try {
        const Shape& shape = ShapeFor(base, 1);
        rows = Connexion->ExecPrepared(shape.sql, BoundValues(shape, key));
    } catch (...) {
        if (!silent)
            AppMessageBox(nullptr,
                          QStringLiteral("Impossible de mettre à jour l'enregistrement dans la table ")
                              + NomTable + kCrLf + CurrentErrorMessage(),
                          QStringLiteral("*APP*"), MB_APP_OK);
        throw;
    }
    return rows == 0 || rows == 1;
}

void TCTable::Delete(int key, bool ownTransaction, bool tolerant)
{
    // After the rows queued before it.
    if (Batch && !Batch->Replaying())
        Batch->Flush();
    const QString sql = QStringLiteral("DELETE FROM ") + SqlName() + QStringLiteral(" WHERE ")
                        + FieldByIndex(0).Nom + QStringLiteral(" = ?");
    const int handle = ownTransaction
                           ? Connexion->BeginTransaction(QStringLiteral("DELETE on ") + NomTable)
                           : 0;
    try {
        if (Connexion->ExecPrepared(sql, {QVariant(key)}) != 1 && !tolerant)
            RaiseError(QStringLiteral("Le résultat de l'effacement de l'enregistrement est différent de 1."));
        if (ownTransaction)
            Connexion->Commit(handle);
    } catch (...) {
        AppMessageBox(nullptr,
                      QStringLiteral("Erreur survenu au DELETE de la clé ") + QString::number(key)
                          + QStringLiteral(" sur table : ") + NomTable + kCrLf + CurrentErrorMessage(),
                      QStringLiteral("*APP*"), MB_APP_OK);
        if (ownTransaction)
            Connexion->Rollback(handle);
        throw;
    }
}

TCChamp& TCTable::FieldByIndex(int position)
{
    if (position < 0 || position >= FieldCount())
        RaiseError(QStringLiteral("Le champ n°") + QString::number(position)
                       + QStringLiteral(" n'existe pas dans la table ") + NomTable,
                   QStringLiteral("TCTable.FieldByIndex"));
    return *Champs[static_cast<std::size_t>(position)];
}

TCChamp& TCTable::FieldByName(const QString& name)
{
    for (auto& c : Champs)
        if (gStringManager->SameText(c->Nom, name))
            return *c;
    RaiseError(QStringLiteral("Le champ ") + name + QStringLiteral(" n'a pas été défini dans la table ")
                   + NomTable,
               QStringLiteral("TCTable.FieldByName"));
}

std::vector<QVariant> TCTable::InsertRow(std::shared_ptr<const std::vector<int>>& columns)
{
    if (InsertSQL.isEmpty())
        BuildDefaultInsertString();
    // The statement of a batch binds every column, Null ones included.
    const Shape& shape = ShapeFor(InsertSQL, 0, true);
    columns = shape.columns;
    std::vector<QVariant> values = BoundValues(shape, QVariant());
    for (std::size_t k = 0; k < shape.order.size(); ++k)
        if (shape.order[k] == 0)
            values[k] = QVariant();
    return values;
}
