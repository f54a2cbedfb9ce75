#pragma once
// The row builder: one table's name and ordered columns (column 0 is the integer key); builds
// INSERT and UPDATE statements with named parameters and writes single rows through the
// connection.

#include <QString>
#include <QVariant>
#include <functional>
#include <memory>
#include <vector>

class TCConnexion;
class TRowBatch;

// Column type codes.
enum : int {
    tcInteger0 = 0, tcInteger1 = 1, tcInteger12 = 12, // integers
    tcText50 = 2,                                     // text, SetAsString keeps 50 characters
    tcText3 = 3, tcText4 = 4, tcText5 = 5,            // texts
    tcLongText6 = 6, tcLongText7 = 7, tcLongText8 = 8, // long texts
    tcDate = 9, tcDateTime = 10, tcFloat = 11,
};

inline QVariant NullValue() { return QVariant(); }

class TCChamp {
public:
    bool AMettreAJour = false;
    QString Nom;
    int TypeChamp = 0;
    QVariant Valeur;  // an invalid or null QVariant is Null
    QVariant Defaut;

    void SetAsInteger(int value);
    void SetAsString(const QString& value);  // code 2 keeps the first 50 characters
    void SetAsFloat(double value);
    int GetAsInteger() const;                // Null raises EConvertError
    bool IsNull() const { return !Valeur.isValid() || Valeur.isNull(); }
};

class TCTable {
public:
    explicit TCTable(const QString& name, TCConnexion* connexion = nullptr); // null: gConnexion
    virtual ~TCTable();
    TCTable(const TCTable&) = delete;
    TCTable& operator=(const TCTable&) = delete;

    void AddField(const QString& name, int typeCode, const QVariant& defaultValue);
    void BuildDefaultInsertString();
    void ResetFields(bool selected);
    void New();
    bool Insert(bool silent = false);
    // The current row as Insert would write it with its key left Null (given by the server), for
    // a writer that sends many rows together: every column's value converted as Insert converts
    // it, in the order of `columns` (positions in Champs, the key's among them).
    std::vector<QVariant> InsertRow(std::shared_ptr<const std::vector<int>>& columns);
    QString BuildUpdateString();
    bool Update(const QString& columns = QString(), bool silent = false);
    void Delete(int key, bool ownTransaction = false, bool tolerant = false);
    TCChamp& FieldByIndex(int position);
    TCChamp& FieldByName(const QString& name);
    int FieldCount() const { return static_cast<int>(Champs.size()); }

    // The table's name in statements: NomTable as the server stores it where the server tells
    // case apart (a name given in another case then finds its table), NomTable itself elsewhere.
    // Messages keep NomTable.
    QString SqlName() const;

    TCConnexion* Connexion = nullptr;
    QString NomTable;
    QString InsertSQL;
    std::vector<std::unique_ptr<TCChamp>> Champs;
    bool AutoKey = true;
    // Runs just before Insert shows one of its boxes (the retry question, the unread key), so
    // that a caller grouping its rows in one transaction can commit them before the user is
    // asked anything.
    std::function<void()> BeforePrompt;
    // While set, Insert and Update queue their row into the batch and answer true at once (a
    // key that the server gives is then not read back); see TRowBatch. The batch is the
    // caller's and outlives the rows it holds.
    TRowBatch* Batch = nullptr;

private:
    struct Shape;
    struct Shapes;
    // The statement that runs for `base` with the current Null values: their parameters
    // replaced by NULL, and the parameters left to bind. Kept per set of Null columns, so rows
    // of one shape build their text once.
    // With nullsBound, the statement of a batch: every column a parameter, Null ones bound as
    // Null.
    const Shape& ShapeFor(const QString& base, int from, bool nullsBound = false);
    const Shape& FindShape(const QString& base, int from, bool nullsBound);
    // The values to bind for a shape in their order, converted by type code (conversion errors
    // raise); `key` for the key of UPDATE.
    std::vector<QVariant> BoundValues(const Shape& shape, const QVariant& key) const;
    QString UpdateHead();
    std::unique_ptr<Shapes> m_shapes;
};
