// TABLE elements of FMV documents: a whole database table written into the document, and a table
// of the database brought into line with such an element (rows updated or inserted by key, then
// the rows that the element lacks deleted).

#include "CXmlTools.h"

#include "AppControl.h"
#include "CConnexion.h"
#include "CTablesType.h"
#include "DbValues.h"
#include "Errors.h"
#include "Prompt.h"
#include "Regional.h"
#include "RowBatch.h"
#include "SqlIdentifier.h"
#include "StrMan.h"
#include "Trace.h"
#include "WinTools.h"

#include <QElapsedTimer>
#include <algorithm>
#include <array>
#include <charconv>
#include <functional>
#include <limits>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

const QString kCrLf = QStringLiteral("\r\n");
constexpr int kFirebird = 1;

// The type words of a TABLE element's columns.
enum class TWord { Int, Str, Txt, Date, Ts, Double };

TWord WordOfTypeCode(int typeCode)
{
    switch (typeCode) {
    case tcInteger0:
    case tcInteger1:
    case tcInteger12:
        return TWord::Int;
    case tcText50:
    case tcText3:
    case tcText4:
    case tcText5:
        return TWord::Str;
    case tcDate:
        return TWord::Date;
    case tcDateTime:
        return TWord::Ts;
    case tcFloat:
        return TWord::Double;
    default:
        return TWord::Txt; // long texts and every code above 12
    }
}

QString WordText(TWord word)
{
    switch (word) {
    case TWord::Int: return QStringLiteral("int");
    case TWord::Str: return QStringLiteral("str");
    case TWord::Txt: return QStringLiteral("txt");
    case TWord::Date: return QStringLiteral("date");
    case TWord::Ts: return QStringLiteral("ts");
    case TWord::Double: return QStringLiteral("double");
    }
    return QStringLiteral("txt");
}

// The type code that a column read from an element gets; false for a word that is none of the
// six (compared with its case).
bool TypeCodeOfWord(const QString& text, TWord& word, int& typeCode)
{
    static const struct {
        const char* text;
        TWord word;
        int code;
    } words[] = {
        {"int", TWord::Int, tcInteger0}, {"str", TWord::Str, tcText5},   {"txt", TWord::Txt, tcLongText6},
        {"date", TWord::Date, tcDate},   {"ts", TWord::Ts, tcDateTime}, {"double", TWord::Double, tcFloat},
    };
    for (const auto& w : words) {
        if (text == QLatin1String(w.text)) {
            word = w.word;
            typeCode = w.code;
            return true;
        }
    }
    return false;
}

// The message loop runs while a long operation goes on, so that the window stays painted; at
// most every few hundredths of a second, which keeps it off the cost of each row. The user's
// clicks and keys wait: one could close or reuse the window whose table is being written.
void PumpMessages(bool now)
{
    static QElapsedTimer since;
    if (!now && since.isValid() && since.elapsed() < 40)
        return;
    since.start();
    ProcessMessagesDuringWork();
}

// A table can write a line per row: the message loop runs at the same bounded rate as for the
// rows themselves, and the log shows its lines at its own pace.
void Log(TTrace* log, const QString& text)
{
    if (!log)
        return;
    log->Append(FormatNowToTheSecond(QStringLiteral("dd/mm/yyyy hh:nn:ss")) + QStringLiteral(" - ") + text);
    PumpMessages(false);
}

void Progress(TTrace* log, const QString& text, bool replace)
{
    if (!log)
        return;
    if (replace)
        log->ReplaceLast(text);
    else
        log->Append(text);
    PumpMessages(false);
}

void RemoveLastLine(TTrace* log)
{
    if (log)
        log->RemoveLast();
}

bool IsTableElement(const TXmlNode& element)
{
    return element && element.IsElement() && gStringManager->Upper(element.Name()) == QLatin1String("TABLE");
}

const QString& BadNodeMessage()
{
    static const QString text = QStringLiteral(
        "ERREUR INTERNE : appel à TCXmlTools.SynchroniserTable avec un noeud XML qui n'est pas à ce format !\r\n"
        "Il serait peut-être prudent de remonter votre dernière sauvegarde.");
    return text;
}

// A definition of the table from the registry, keeping the keys it is given. The name comes from
// a file: one the registry does not know is a bad file, not an internal error.
std::unique_ptr<TCTable> Definition(const QString& name)
{
    std::unique_ptr<TCTable> table = KnownTableByName(gConnexion, name);
    if (!table)
        RaiseError(QStringLiteral("La table ") + name + QStringLiteral(" n'est pas une table connue de VodOrezave."));
    table->AutoKey = false;
    return table;
}

// The column of the element that a rec's child gives: its name without the first letter, read
// as an integer (optionally signed decimal digits); -1 when it is none. Read in place: this runs
// for every value of a table.
int ColumnNumber(const TXmlNode& child)
{
    if (!child.IsElement())
        return -1;
    const QString name = child.Name();
    const qsizetype size = name.size();
    qsizetype i = 1;
    bool negative = false;
    if (i < size && (name.at(i) == QLatin1Char('+') || name.at(i) == QLatin1Char('-'))) {
        negative = name.at(i) == QLatin1Char('-');
        ++i;
    }
    if (i >= size)
        return -1;
    qint64 number = 0;
    for (; i < size; ++i) {
        const char16_t c = name.at(i).unicode();
        if (c < u'0' || c > u'9')
            return -1;
        number = number * 10 + (c - u'0');
        if (number > std::numeric_limits<int>::max())
            return -1;
    }
    return negative ? -1 : static_cast<int>(number);
}

// The key of a rec: the plain value of its first child, which must be the key column (a rec
// that begins with another column has no key).
QString KeyText(const TXmlNode& rec)
{
    const TXmlNode first = rec.FirstChild();
    return first && ColumnNumber(first) == 0 ? first.Value() : QString();
}

// Whether a value element holds elements: a value is text (plain or CDATA), and elements in its
// place would be read as an empty text.
bool HoldsElements(const TXmlNode& value)
{
    for (TXmlNode child = value.FirstChild(); child; child = child.NextSibling())
        if (child.IsElement())
            return true;
    return false;
}

// A column named in the element's header.
struct TElementColumn {
    QString name;
    TWord word = TWord::Txt;
    int typeCode = tcLongText6;
    TCChamp* champ = nullptr;
};

// Element column 0 is the row's key: it has to be the definition's key, held as an integer.
void CheckKeyColumn(const TCTable& table, const QString& name, const QString& word)
{
    const QString key = table.Champs.front()->Nom;
    if (!gStringManager->SameText(name, key) || word != QLatin1String("int"))
        RaiseError(QStringLiteral("La première colonne de la table ") + table.NomTable + QStringLiteral(" (")
                   + name + QStringLiteral(") n'est pas sa clé primaire entière ") + key + QLatin1Char('.'));
}

// A row of a result set read whole, seen as a row being read (the fallback of ReadEachRow).
class TRecordSetRow final : public TDbRow {
public:
    explicit TRecordSetRow(const TRecordSet& rs) : m_rs(rs) {}
    int Count() const override { return m_rs.FieldCount(); }
    bool IsNull(int column) const override { return VarIsNull(m_rs.Value(column)); }
    // An integer column only: a result set's texts are not read as numbers.
    bool ToInteger(int column, qint64& value) const override { return IntegerValue(column, value); }
    void AppendText(int column, QString& out) const override { out.append(VarToText(m_rs.Value(column))); }
    QVariant Value(int column) const override { return m_rs.Value(column); }

private:
    const TRecordSet& m_rs;
};

// Reads a query row by row, keeping none, each row as the client library holds it. A query that
// fails before its first row is run again through the whole read, which reconnects and retries
// once when the connection was lost (and reports a second failure); inside a work the failure
// goes straight to the caller. `stream`, when set, reads the rows of the query its own way (it
// hands each to the function it is given).
void ReadEachRow(const QString& sql, const std::function<void(const QStringList& names)>& columns,
                 const std::function<void(const TDbRow& row)>& row,
                 const std::function<void(const std::function<void(const TDbRow& row)>& each)>& stream = {})
{
    bool delivered = false;
    try {
        const auto each = [&](const TDbRow& r) {
            delivered = true;
            row(r);
        };
        if (stream)
            stream(each);
        else
            gConnexion->StreamRows(sql, columns, each);
        return;
    } catch (...) {
        if (delivered || gConnexion->InWork())
            throw;
    }
    std::unique_ptr<TRecordSet> rs;
    if (!gConnexion->OpenRecordSet(sql, rs))
        return;
    if (columns) {
        QStringList names;
        for (int i = 0; i < rs->FieldCount(); ++i)
            names.append(rs->FieldName(i));
        columns(names);
    }
    const TRecordSetRow current(*rs);
    for (; !rs->Eof(); rs->Next())
        row(current);
}

// The integer keys of a one-column query, Null left out.
std::vector<int> ReadKeys(const QString& sql)
{
    std::vector<int> keys;
    ReadEachRow(sql, nullptr, [&](const TDbRow& row) {
        if (row.IsNull(0))
            return;
        qint64 key = 0;
        if (!row.ToInteger(0, key) || key < std::numeric_limits<int>::min() || key > std::numeric_limits<int>::max())
            key = VarToInteger(row.Value(0)); // raises the conversion's own error
        keys.push_back(static_cast<int>(key));
    });
    return keys;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Export

namespace {

// Writes a table's rows into its TABLE element: the column attributes with the first row, then
// one rec a row.
class TTableWriter {
public:
    // With `pieces`, the rows are written ahead as the file's bytes (TXmlPieces).
    TTableWriter(TXmlNode table, const TCTable& definition, const QString& tableName, bool pieces)
        : m_table(table), m_definition(definition), m_tableName(tableName)
    {
        if (pieces)
            m_pieces = std::make_unique<TXmlPieces>(table);
    }

    void Columns(const QStringList& names) { m_names = names; }

    void Row(const TDbRow& values)
    {
        if (!m_started)
            WriteColumns();
        if (m_pieces) {
            RowAsPieces(values);
            return;
        }
        TXmlNode row = m_table.AddChild(m_rec);
        const int count = static_cast<int>(m_words.size());
        for (int i = 0; i < count; ++i) {
            // An integer, most of a table's values, goes from the client library's buffer into
            // the document without a text in between (in a column exported as text it goes into
            // CDATA as below).
            QLatin1StringView ascii;
            if (m_words[static_cast<std::size_t>(i)] != TWord::Txt && values.AsciiText(i, ascii)) {
                row.AddChild(m_childNames[i]).SetLatin1Value(ascii);
                continue;
            }
            // The text straight from the client library's buffer (Null is the empty text).
            m_text.clear();
            values.AppendText(i, m_text);
            TXmlNode field = row.AddChild(m_childNames[i]);
            if (m_text.isEmpty())
                continue;
            if (m_text.contains(QChar(0)))
                m_text.replace(QChar(0), QLatin1Char(' '));
            if (m_words[static_cast<std::size_t>(i)] == TWord::Txt || m_text.contains(kCrLf))
                field.AddCData(TCXmlTools::EscapeText(m_text));
            else
                field.SetValue(m_text);
        }
        ++m_rows;
        PumpMessages(false);
    }

    int RowCount() const { return m_rows; }

    // The rows written so far are dropped (the columns stay): they come again.
    void Forget()
    {
        if (m_pieces)
            m_pieces->Drop();
        while (const TXmlNode row = m_table.FirstChild())
            m_table.RemoveChild(row);
        m_rows = 0;
    }

    // The rows written ahead and still held go into the document.
    void Finish()
    {
        if (m_pieces)
            m_pieces->Flush();
    }

private:
    // The same row as the elements above would write it.
    void RowAsPieces(const TDbRow& values)
    {
        TXmlPieces& out = *m_pieces;
        out.Open("rec");
        const int count = static_cast<int>(m_words.size());
        for (int i = 0; i < count; ++i) {
            const TXmlPieces::Tag& name = m_tags[static_cast<std::size_t>(i)];
            const TWord word = m_words[static_cast<std::size_t>(i)];
            QLatin1StringView ascii;
            if (word != TWord::Txt && values.AsciiText(i, ascii)) {
                out.Element(name, ascii);
                continue;
            }
            // A text as the bytes the file takes, when the client library holds them so.
            QByteArrayView raw;
            if (values.Cp1252Text(i, raw)) {
                TextBytes(name, word, std::string_view(raw.data(), static_cast<std::size_t>(raw.size())));
                continue;
            }
            m_text.clear();
            values.AppendText(i, m_text);
            if (m_text.contains(QChar(0)))
                m_text.replace(QChar(0), QLatin1Char(' '));
            if (!m_text.isEmpty() && (m_words[static_cast<std::size_t>(i)] == TWord::Txt || m_text.contains(kCrLf)))
                out.ElementCData(name, TCXmlTools::EscapeText(m_text));
            else
                out.Element(name, QStringView(m_text));
        }
        out.Close();
        ++m_rows;
        PumpMessages(false);
    }

    // The same as a text value below, on its Windows-1252 bytes (the replacements touch only
    // characters of one byte, the same in both).
    void TextBytes(const TXmlPieces::Tag& name, TWord word, std::string_view bytes)
    {
        TXmlPieces& out = *m_pieces;
        // The bytes that change what is written: NUL, CR (of a CR LF), and those escaped in CDATA.
        static constexpr auto kMarks = [] {
            std::array<unsigned char, 256> t{};
            t[0] = 1;
            t['\r'] = 2;
            t['`'] = t['['] = t[']'] = 4;
            return t;
        }();
        unsigned marks = 0;
        for (const char c : bytes)
            marks |= kMarks[static_cast<unsigned char>(c)];
        if (marks & 1) {
            m_bytes.assign(bytes);
            std::replace(m_bytes.begin(), m_bytes.end(), '\0', ' ');
            bytes = m_bytes;
        }
        if (bytes.empty() || (word != TWord::Txt && (!(marks & 2) || bytes.find("\r\n") == std::string_view::npos))) {
            out.ElementBytes(name, bytes);
            return;
        }
        if (!(marks & 4)) {
            out.ElementCDataBytes(name, bytes);
            return;
        }
        m_escaped.clear();
        for (const char c : bytes) {
            switch (c) {
            case '`': m_escaped += "`."; break;
            case '[': m_escaped += "`("; break;
            case ']': m_escaped += "`)"; break;
            default: m_escaped += c;
            }
        }
        out.ElementCDataBytes(name, m_escaped);
    }

    void WriteColumns()
    {
        m_started = true;
        for (int i = 0; i < m_names.size(); ++i) {
            const QString lower = m_names.at(i).toLower();
            const QString number = QString::number(i);
            const auto found = std::find_if(m_definition.Champs.begin(), m_definition.Champs.end(),
                                            [&](const auto& c) { return c->Nom == lower; });
            if (found != m_definition.Champs.end()) {
                m_words.push_back(WordOfTypeCode((*found)->TypeChamp));
                m_table.AddAttribute(QStringLiteral("f") + number, (*found)->Nom);
            } else {
                ShowPlainMessage(QStringLiteral("Le champ <") + lower
                                 + QStringLiteral("> n'est pas reconnu par VodOrezave comme étant un champ de la table : ")
                                 + m_tableName + kCrLf + QStringLiteral("Il sera exporté sous forme de texte.") + kCrLf
                                 + QStringLiteral("CETTE SITUATION EST ANORMALE ! ") + kCrLf
                                 + QStringLiteral("Il est conseillé de ne pas utiliser le fichier ainsi obtenu !"));
                m_words.push_back(TWord::Txt);
                m_table.AddAttribute(QStringLiteral("f") + number, lower);
            }
            m_table.AddAttribute(QStringLiteral("t") + number, WordText(m_words.back()));
            m_childNames.append(QStringLiteral("f") + number);
            if (m_pieces)
                m_tags.push_back(m_pieces->MakeTag(QStringLiteral("f").append(number).toStdString(), 1));
        }
    }

    TXmlNode m_table;
    const TCTable& m_definition;
    const QString m_tableName;
    const QString m_rec = QStringLiteral("rec");
    QStringList m_names;
    QStringList m_childNames;
    std::vector<TXmlPieces::Tag> m_tags; // of the values inside a row
    std::string m_bytes;
    std::string m_escaped;
    std::unique_ptr<TXmlPieces> m_pieces;
    std::vector<TWord> m_words;
    QString m_text;
    bool m_started = false;
    int m_rows = 0;
};

} // namespace

bool TCXmlTools::ExportTable(const QString& tableName, bool ownTransaction)
{
    const QString place = QStringLiteral("CXMLTools.ExportTable");
    const int handle = ownTransaction ? gConnexion->BeginTransaction(place) : 0;
    std::unique_ptr<TCTable> definition = TableTypeByName(gConnexion, tableName);
    if (!definition) {
        if (ownTransaction)
            gConnexion->Commit(handle);
        return false; // the registry has said why
    }

    TXmlNode table;
    try {
        table = AddRootChild(QStringLiteral("TABLE"));
        table.AddAttribute(QStringLiteral("nom"), tableName);
        TTableWriter writer(table, *definition, tableName, RowsAsPieces);
        const QString key = definition->FieldByIndex(0).Nom;
        const QString stored = definition->SqlName();
        const QString sql = QStringLiteral("SELECT * FROM ") + stored + QStringLiteral(" ORDER BY ") + key;
        // The rows go into the document as they are read, none kept.
        const auto columns = [&](const QStringList& names) { writer.Columns(names); };
        ReadEachRow(
            sql, columns, [&](const TDbRow& values) { writer.Row(values); },
            [&](const std::function<void(const TDbRow&)>& each) {
                gConnexion->StreamTable(stored, key, columns, each, [&] { writer.Forget(); });
            });
        writer.Finish();
        if (writer.RowCount() == 0) {
            const QString upper = gStringManager->Upper(tableName);
            if (upper == QLatin1String("HPR_RECHERCHE") || upper == QLatin1String("THE_THESAURUS")) {
                Root().RemoveChild(table);
                table = TXmlNode();
                AppMessageBox(nullptr,
                              QStringLiteral("La table <") + tableName
                                  + QStringLiteral("> est vide elle ne sera pas exportée."),
                              QStringLiteral("*APP*"), MB_APP_OK);
            } else if (EmptyTableReport) {
                EmptyTableReport(tableName);
            } else {
                ShowError(nullptr,
                          QStringLiteral("ATTENTION : vous exportez une table vide !!\r\n(table : ") + tableName
                              + QStringLiteral(")\r\n")
                              + QStringLiteral("N'utilisez pas le fichier généré car il sera incomplet ou incohérant !!"),
                          place, false);
            }
        }
        if (ownTransaction)
            gConnexion->Commit(handle);
        return true;
    } catch (...) {
        const QString message = CurrentErrorMessage();
        if (ownTransaction)
            gConnexion->Rollback(handle);
        // A table element cut short would, once imported, delete the rows it lacks: it goes.
        if (table)
            Root().RemoveChild(table);
        ShowError(nullptr,
                  QStringLiteral("Erreur lors de l'exportation de la table : ") + tableName + kCrLf
                      + QStringLiteral("Détails : ") + message + kCrLf + QStringLiteral("La table <") + tableName
                      + QStringLiteral("> n'est pas exportée : le fichier ne la contient pas."),
                  place, false);
        return false;
    }
}

// ---------------------------------------------------------------------------------------------
// Updates and inserts

bool TCXmlTools::SynchroniserTable(const TXmlNode& element, TTrace* log, bool ownTransaction, QString* failure)
{
    const QString place = QStringLiteral("TCXmlTools.SynchroniserTable");
    if (!IsTableElement(element)) {
        ShowError(nullptr, BadNodeMessage(), place, true);
        return false;
    }

    QString step;
    QString name;
    bool started = false;
    int handle = 0;
    const QString validation = QStringLiteral("boucle sur enregistreemnt avant validation");
    const QString reading = QStringLiteral("boucle sur les enregistrements avant préparation");
    const QString keyCheck = QStringLiteral("contrôle des clés du fichier");
    const QString tableStep = QStringLiteral("tentative de création de l'objet table");
    const QString maxKeyStep = QStringLiteral("recherche de la primary key maximum");
    // The rec being read, and whether the progress line is the log's last line.
    int i = 0;
    bool progressShown = false;
    // What failed, in the words of the import's last message, when a step says it better than
    // its name.
    QString failed;
    // The rows go to the server in batches; the trace lines written along them keep their
    // place (see TRowBatch). The table outlives the batch that holds its rows.
    std::unique_ptr<TCTable> table;
    TRowBatch batch(gConnexion);
    const auto later = [&](std::function<void()> action) { batch.Defer(std::move(action)); };
    try {
        step = QStringLiteral("decodage de l'entête");
        Log(log, QStringLiteral("Nouvelle table"));
        const QList<TXmlNode::Attribute> attributes = element.Attributes();
        const int attributeCount = static_cast<int>(attributes.size());
        if (attributeCount < 3)
            RaiseError(QStringLiteral("Le noeud décrivant la table, n'a pas de description (nb de proprités trop faible)"));
        if (attributes.front().Name.toLower() != QLatin1String("nom"))
            RaiseError(QStringLiteral("La 1ère propriété du noeud décrivant la table, n'est pas le nom de la table"));
        name = attributes.front().Value;
        Log(log, QStringLiteral("Début décodage entête de la table : ") + name);

        std::vector<TElementColumn> columns;
        QString keyWord;
        for (int k = 1; k < attributeCount - 1; k += 2) {
            const int n = k / 2;
            const QString number = QString::number(k - 1);
            const TXmlNode::Attribute& field = attributes.at(k);
            const TXmlNode::Attribute& type = attributes.at(k + 1);
            if (field.Name != QStringLiteral("f") + QString::number(n))
                RaiseError(QStringLiteral("Il y a une erreur dans l'entête de Table dans la définition du nom du champ ")
                           + number);
            if (type.Name != QStringLiteral("t") + QString::number(n))
                RaiseError(QStringLiteral("Il y a une erreur dans l'entête de Table dans la définition du type du champ ")
                           + number);
            TElementColumn column;
            column.name = field.Value;
            if (!TypeCodeOfWord(type.Value, column.word, column.typeCode))
                RaiseError(QStringLiteral("Le type utilisé dans la définition du champ ") + number
                           + QStringLiteral(" est inconnu"));
            if (n == 0)
                keyWord = type.Value;
            columns.push_back(column);
        }
        Log(log, QStringLiteral("Entête de la table ") + name + QStringLiteral(" décodée."));

        step = tableStep;
        table = Definition(name);
        table->Batch = &batch;
        CheckKeyColumn(*table, columns.front().name, keyWord);
        // Columns of the file that the definition does not know are updated (never inserted: the
        // insert statement was built with the definition); their names go into SQL text, so they
        // must be plain names of columns that the table really has.
        for (TElementColumn& column : columns) {
            const auto found = std::find_if(table->Champs.begin(), table->Champs.end(), [&](const auto& c) {
                return gStringManager->SameText(c->Nom, column.name);
            });
            if (found != table->Champs.end())
                continue;
            CheckColumnName(table->NomTable, column.name);
            if (!gConnexion->ColumnExist(table->NomTable, column.name))
                RaiseError(QStringLiteral("La colonne ") + column.name + QStringLiteral(" du fichier n'existe pas dans la table ")
                           + table->NomTable + QStringLiteral(" de la base."));
            table->AddField(column.name, column.typeCode, NullValue());
        }
        for (TElementColumn& column : columns)
            column.champ = &table->FieldByName(column.name);
        const QString keyColumn = table->FieldByIndex(0).Nom;

        // The file's keys, read once before anything is written. A key given twice would leave
        // the table with whichever of its rows comes last, a choice the file does not make: such
        // a file is refused.
        step = keyCheck;
        int total = 0;
        // Each rec's key, kNoKey for a rec without an integer key.
        constexpr qint64 kNoKey = std::numeric_limits<qint64>::min();
        std::vector<qint64> fileKeys;
        {
            std::unordered_map<int, int> seen;
            for (TXmlNode rec = element.FirstChild(); rec; rec = rec.NextSibling(), ++total) {
                int key = 0;
                if (!TryStrToInt(KeyText(rec), key)) {
                    fileKeys.push_back(kNoKey);
                    continue;
                }
                fileKeys.push_back(key);
                const auto [first, added] = seen.emplace(key, total);
                if (!added) {
                    failed = QStringLiteral("la clé ") + QString::number(key)
                             + QStringLiteral(" figure deux fois dans le fichier pour la table ") + name;
                    RaiseError(QStringLiteral("La clé ") + QString::number(key)
                               + QStringLiteral(" figure deux fois dans le fichier pour la table ") + name
                               + QStringLiteral(" (enregistrements ") + QString::number(first->second + 1)
                               + QStringLiteral(" et ") + QString::number(total + 1)
                               + QStringLiteral(") : le fichier est refusé."));
                }
            }
        }

        if (ownTransaction) {
            handle = gConnexion->BeginTransaction(place);
            started = true;
        }
        step = maxKeyStep;
        // The keys are read once: whether a row exists is then asked of this set, which also
        // gets every key inserted during the run (a key given twice updates the second time).
        std::unordered_set<int> keys;
        int pkMax = 0;
        {
            const std::vector<int> existing =
                ReadKeys(QStringLiteral("SELECT ") + keyColumn + QStringLiteral(" FROM ") + table->SqlName());
            keys.reserve(existing.size() + static_cast<std::size_t>(element.ChildCount()));
            for (const int key : existing) {
                pkMax = keys.empty() ? key : std::max(pkMax, key);
                keys.insert(key);
            }
        }
        Log(log, QStringLiteral("PkMax : ") + QString::number(pkMax));
        int highest = pkMax;

        const QString ofTotal = QLatin1Char('/') + QString::number(total);
        Progress(log, QStringLiteral("enregistrement : 0") + ofTotal, false);
        progressShown = true;

        i = 0;
        for (TXmlNode rec = element.FirstChild(); rec; rec = rec.NextSibling(), ++i) {
            step = reading;
            if (i % 100 == 0)
                later([log, text = QStringLiteral("enregistrement : ") + QString::number(i) + ofTotal] {
                    Progress(log, text, true);
                });
            table->ResetFields(false);
            bool insert = false;
            const qint64 fileKey = fileKeys[static_cast<std::size_t>(i)];
            const int key = fileKey == kNoKey ? 0 : static_cast<int>(fileKey);
            if (fileKey != kNoKey && keys.find(key) == keys.end()) {
                insert = true;
                if (key < pkMax && log)
                    later([log, key, i, ofTotal] {
                        RemoveLastLine(log);
                        Log(log, QStringLiteral("Recréation enregistrement pk = ") + QString::number(key));
                        Progress(log, QStringLiteral("enregistrement : ") + QString::number(i) + ofTotal, false);
                    });
            }

            // Without its key first, a rec can be neither found nor inserted.
            bool skip = !rec.HasChildren() || ColumnNumber(rec.FirstChild()) != 0;
            bool anyValue = false;
            int j = 0;
            for (TXmlNode child = rec.FirstChild(); child && !skip; child = child.NextSibling(), ++j) {
                const int n = ColumnNumber(child);
                if (n < 0 || n >= static_cast<int>(columns.size()))
                    RaiseError(QStringLiteral("L'enregistrement ") + QString::number(i + 1)
                               + QStringLiteral(" contient l'élément <") + child.Name()
                               + QStringLiteral("> qui ne correspond à aucun champ de l'entête de la table."));
                const TElementColumn& column = columns[static_cast<std::size_t>(n)];
                TCChamp& champ = *column.champ;
                if (HoldsElements(child))
                    RaiseError(QStringLiteral("Valeur incorrecte dans l'enregistrement ") + QString::number(i + 1)
                               + QStringLiteral(" de la table ") + name + QStringLiteral(" (clé ")
                               + (j == 0 ? QStringLiteral("illisible") : KeyText(rec)) + QStringLiteral("), champ ")
                               + column.name + QStringLiteral(" <") + child.Name()
                               + QStringLiteral("> : des éléments XML à la place d'une valeur."));
                const QString value = child.Value();
                bool set = false;
                switch (column.word) {
                case TWord::Int: {
                    int v = 0;
                    if (TryStrToInt(value, v)) {
                        if (j == 0 && insert)
                            table->New();
                        champ.SetAsInteger(v);
                        set = true;
                    } else if (j == 0) {
                        skip = true;
                    }
                    break;
                }
                case TWord::Str:
                case TWord::Txt:
                    champ.SetAsString(ReadText(child));
                    set = true;
                    break;
                case TWord::Double: {
                    double v = 0;
                    if (TryStrToFloat(value, v)) {
                        champ.SetAsFloat(v);
                        set = true;
                    }
                    break;
                }
                case TWord::Date:
                    if (IsDate(value)) {
                        QDate d;
                        if (!TryStrToDate(value, d))
                            throw EConvertError(QStringLiteral("'") + value + QStringLiteral("' n'est pas une date correcte"));
                        champ.Valeur = d;
                        set = true;
                    }
                    break;
                case TWord::Ts:
                    if (IsDate(value)) {
                        QDateTime dt;
                        if (!TryStrToDateTime(value, dt))
                            throw EConvertError(QStringLiteral("'") + value
                                                + QStringLiteral("' n'est pas une date et heure correcte"));
                        champ.Valeur = dt;
                        set = true;
                    }
                    break;
                }
                if (set) {
                    champ.AMettreAJour = true;
                    if (&champ != table->Champs.front().get())
                        anyValue = true;
                }
            }
            if (skip) {
                // The message comes after the rows before it have been written.
                step = validation;
                batch.Flush();
                ShowError(nullptr,
                          QStringLiteral("Erreur dans le fichier d'import : l'enregistrement ") + QString::number(i + 1)
                              + QStringLiteral(" de la table ") + name
                              + QStringLiteral(" a une clé primaire nulle ou non entière") + kCrLf
                              + QStringLiteral("L'enregistrement sera ignoré."),
                          place, false);
                continue;
            }

            step = validation;
            if (insert) {
                table->Insert(false);
                keys.insert(key);
                highest = std::max(highest, key);
            } else if (anyValue) {
                // A row whose every value is Null has nothing to change.
                table->Update(QString(), false);
            }
        }

        step = validation;
        batch.Flush();
        RemoveLastLine(log);
        progressShown = false;
        Log(log, QString::number(total) + QStringLiteral(" enregistrement mis à jour"));
        // On Firebird the table's keys come from its generator: rows inserted with the file's
        // keys must not meet them again.
        if (gConnexion->TypeServeur == kFirebird) {
            const QString generator = QStringLiteral("G") + gStringManager->Upper(table->NomTable);
            if (gConnexion->GenerateurExist(generator)) {
                const int current = gConnexion->GenerateurGet(generator, 0);
                if (current < highest)
                    gConnexion->GenerateurGet(generator, highest - current);
            }
        }
        if (ownTransaction) {
            started = false;
            gConnexion->Commit(handle);
        }
        Log(log, QStringLiteral("Traitement table : ") + table->NomTable + QStringLiteral(" terminé."));
        return true;
    } catch (...) {
        QString message = CurrentErrorMessage();
        // The rows queued before the error are written first; one of them failing is the
        // error that came first.
        try {
            batch.Flush();
        } catch (...) {
            message = CurrentErrorMessage();
            step = validation;
        }
        if (started)
            gConnexion->Rollback(handle);
        // The table's work has stopped: its progress line goes.
        if (progressShown)
            RemoveLastLine(log);
        if (failure) {
            const TRowBatch::FailedRow& row = batch.LastFailedRow();
            if (!failed.isEmpty())
                *failure = failed;
            else if (step == validation && row.table && row.key.isValid())
                *failure = (row.insert ? QStringLiteral("création de l'enregistrement pk = ")
                                       : QStringLiteral("mise à jour de l'enregistrement pk = "))
                           + row.key.toString() + QStringLiteral(" de la table ") + name;
            else if (step == validation)
                *failure = QStringLiteral("écriture des enregistrements de la table ") + name;
            else if (step == reading)
                *failure = QStringLiteral("lecture de l'enregistrement ") + QString::number(i + 1)
                           + QStringLiteral(" de la table ") + name;
            else if (step == maxKeyStep)
                *failure = QStringLiteral("lecture des clés de la table ") + name + QStringLiteral(" dans la base");
            else if (step == tableStep)
                *failure = QStringLiteral("préparation de la table ") + name;
            else
                *failure = QStringLiteral("lecture de l'entête de la table ") + (name.isEmpty() ? QStringLiteral("?") : name);
        }
        ShowError(nullptr,
                  QStringLiteral("Erreur lors de la synchronisation de la table : ") + name + kCrLf
                      + QStringLiteral("étape : ") + step + kCrLf + QStringLiteral("Détails : ") + message,
                  place, false);
        return false;
    }
}

// ---------------------------------------------------------------------------------------------
// Deletions

bool TCXmlTools::SynchroniserTableSuppression(const TXmlNode& element, TTrace* log, QString* failure)
{
    const QString place = QStringLiteral("TCXmlTools.SynchroniserTableSuppression");
    if (!IsTableElement(element)) {
        ShowError(nullptr, BadNodeMessage(), place, true);
        return false;
    }

    QString step;
    QString name;
    // The key being deleted, when a deletion is under way.
    int deleting = 0;
    bool underWay = false;
    try {
        const QList<TXmlNode::Attribute> attributes = element.Attributes();
        if (attributes.isEmpty() || attributes.front().Name.toLower() != QLatin1String("nom"))
            RaiseError(QStringLiteral("La 1ère propriété du noeud décrivant la table, n'est pas le nom de la table"));
        name = attributes.front().Value;
        Log(log, QStringLiteral("Recherche des enregistrement supprimés pour ") + name);

        step = QStringLiteral("tentative de création de l'objet table");
        std::unique_ptr<TCTable> table = Definition(name);
        // The keys are the first values of the recs: with a header, its first column must be the
        // table's key, or the walk would delete rows by another column's values.
        if (attributes.size() >= 3 && attributes.at(1).Name == QLatin1String("f0")
            && attributes.at(2).Name == QLatin1String("t0"))
            CheckKeyColumn(*table, attributes.at(1).Value, attributes.at(2).Value);
        const QString keyColumn = table->FieldByIndex(0).Nom;

        step = QStringLiteral("recherche des supprimés");
        int count = 0;
        bool badKey = false;
        // The keys are read whole before any row is deleted.
        const std::vector<int> existing = ReadKeys(QStringLiteral("SELECT ") + keyColumn + QStringLiteral(" FROM ")
                                                   + table->SqlName() + QStringLiteral(" ORDER BY ") + keyColumn);
        if (!existing.empty()) {
            // The element's keys, whatever the order of its recs. One that is not an integer
            // makes the element unfit to say which rows must go: none is deleted.
            std::unordered_set<int> kept;
            for (TXmlNode rec = element.FirstChild(); rec; rec = rec.NextSibling()) {
                int key = 0;
                if (!TryStrToInt(KeyText(rec), key)) {
                    badKey = true;
                    break;
                }
                kept.insert(key);
            }
            if (badKey) {
                ShowPlainMessage(QStringLiteral("Erreur sur clé primaire en phase de suppression"));
            } else {
                const bool resume = gStringManager->Upper(name) == QLatin1String("QUE_RESUME");
                for (const int key : existing) {
                    if (kept.find(key) != kept.end())
                        continue;
                    deleting = key;
                    underWay = true;
                    if (resume) {
                        try {
                            gConnexion->Execute(QStringLiteral("DELETE FROM QUE_RESUME_GENERE WHERE code_resume = ")
                                                + QString::number(key));
                        } catch (...) {
                            // Without its connection the work goes no further: it is no mere
                            // cleaning matter.
                            if (gConnexion->InWork() && gConnexion->WorkLost())
                                throw;
                            ShowError(nullptr,
                                      QStringLiteral("Erreur lors de la tentative de suppression de sous-clé de \r\n"
                                                     "QUE_RESUME_GENERE\r\nDétails : ")
                                          + CurrentErrorMessage() + kCrLf
                                          + QStringLiteral("Cette erreur ne porte pas à conséquence et ne concerne "
                                                           "qu'un travail de nettoyage.\r\n")
                                          + QStringLiteral("Le processus va continuer."),
                                      place, false);
                        }
                    }
                    table->Delete(key, false, false);
                    underWay = false;
                    ++count;
                }
            }
        }

        step = QStringLiteral("finalisations");
        const bool done = !badKey;
        if (count > 0)
            Log(log, QString::number(count) + QStringLiteral(" enregistrement(s) supprimé(s)"));
        Log(log, QStringLiteral("Traitement table : ") + table->NomTable + QStringLiteral(" terminé."));
        return done;
    } catch (...) {
        if (failure)
            *failure = underWay ? QStringLiteral("suppression de l'enregistrement pk = ") + QString::number(deleting)
                                      + QStringLiteral(" de la table ") + name
                                : QStringLiteral("suppression des enregistrements absents du fichier, table ") + name;
        const QString error = QStringLiteral("Erreur lors de la synchronisation de la table : ") + name + kCrLf
                              + QStringLiteral("étape : ") + step + kCrLf + QStringLiteral("Détails : ")
                              + CurrentErrorMessage();
        // Inside a work of the caller's (the complete import) the error ends that work, which is
        // undone whole: the caller gives the outcome, and nothing here may say that the changes
        // stay or that the work goes on.
        if (gConnexion && gConnexion->InWork()) {
            ShowError(nullptr, error, place, false);
            return false;
        }
        ShowError(nullptr,
                  error + kCrLf
                      + QStringLiteral("Certains enregistrements supprimés dans la base source, ne le seront pas "
                                       "dans la base destination.\r\n")
                      + QStringLiteral("Il faudra supprimer ces enregistrements (résumés, objets de formulaires "
                                       "etc...) depuis Praxilo\r\n")
                      + QStringLiteral("Toutes les modifications et créations ont bien été prises en compte.\r\n")
                      + QStringLiteral("Ce message ne concerne que le nettoyage final de quelques enregistrements.\r\n")
                      + QStringLiteral("Le processus va continuer."),
                  place, false);
        return false;
    }
}
