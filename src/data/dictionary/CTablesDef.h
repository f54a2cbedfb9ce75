#pragma once
// The tables whose columns the system knows in advance, held as data: for each table its name
// and its columns in order (name, type code, default value). Column 0 is the integer key.
// Each table definition class (CTablesGlobale, CTablesQuestion, CTablesRecette,
// CTablesFormulaire, CTablesPmsi) is a row builder made from one of these.

#include "CTables.h"

#include <QString>
#include <QVariant>
#include <span>

// A column's default value: Null, an integer, or the empty text (written as '', not NULL).
enum class TDefaut : unsigned char { Null, Entier, Vide };

struct TColumnDef {
    const char* Nom;
    int TypeChamp;  // type code of CTables.h
    TDefaut Defaut = TDefaut::Null;
    int Entier = 0; // the default when Defaut is Entier

    QVariant DefaultValue() const;
};

struct TTableDef {
    const char* NomTable;
    std::span<const TColumnDef> Colonnes;

    QString Name() const { return QString::fromLatin1(NomTable); }
};

// Appends the definition's columns to `table` with their defaults, then builds its INSERT
// statement. Touches neither the database nor the connection.
void DefineColumns(TCTable& table, const TTableDef& definition);

// The row builder of one known table. Every definition class derives from it and adds nothing.
template <const TTableDef& Definition>
class TCTableDe : public TCTable {
public:
    explicit TCTableDe(TCConnexion* connexion = nullptr)
        : TCTable(Definition.Name(), connexion)
    {
        DefineColumns(*this, Definition);
    }
    static const TTableDef& Table() { return Definition; }
};

// The 49 known tables, the four that the table registry does not build included.
std::span<const TTableDef* const> AllTableDefinitions();
// The definition whose table name equals `name` exactly; null when none.
const TTableDef* FindTableDefinition(const QString& name);
