#pragma once
// FMV documents: the XML files that the system exchanges (element-exchange, complete-transfer and
// patch files), read and written through TCXmlTools.
//
// A document is a tree of elements. An element has a name, a value (its text), attributes in the
// order they were added, and children: elements and CDATA sections (a CDATA section has a value
// only). Every text in the tree is a single-byte text in the Windows-1252 code page; the files
// written declare ISO-8859-1 and no conversion is made either way: a character reference or a raw
// byte up to 255 is that byte, read as Windows-1252 ("&#x80;" is the euro sign), and a text
// written out goes byte by byte (a character outside the code page is written '?').
// A file is read as its prolog declares: ISO-8859-1, Windows-1252 or US-ASCII (or no prolog, or
// no encoding) as those bytes; UTF-8, and any file that begins with the byte order mark of UTF-8,
// turned into the code page as it is read (its kept prolog then declares ISO-8859-1, which is what
// the writer writes). A character the code page has not, bytes that are not UTF-8, or another
// encoding declared refuse the file. Character references are read the same in every encoding.
//
// Files are read by a streaming parser into a compact tree (about 32 bytes an element beside its
// text), so that a large file costs well under three times its size once loaded and read; a long
// text (a value or a CDATA section of 256 KB and more) is kept as the characters that reading it
// gives, so that reading it makes no second copy. pugixml, which reads the same subset of XML,
// checks the parser in the fuzz target. The writer's output is part of the format:
//   - the prolog line (a loaded document keeps its own; a new one gets
//     <?xml version="1.0" encoding="iso-8859-1"?>), every line ending with CR LF, two blanks of
//     indentation per level;
//   - an element with children: its opening tag, the children one level deeper, its closing tag,
//     each on its own line (its own value is not written); without children: <name/> when its
//     value is empty, <name>value</name> otherwise;
//   - in values and attribute values, " & ' < > as entities and every byte from 128 to 255 as
//     "&#xNN;" (two lower-case hexadecimal digits); every other byte, line breaks, tabs and
//     control bytes included, as it is;
//   - a CDATA section on its own line, its bytes raw.
// Reading keeps line breaks and tabs as they are (no end-of-line or attribute normalisation), ignores
// comments, processing instructions, a document type declaration without internal subset and text
// outside the root, and drops a text made only of blanks unless it is the whole content of its
// element. A raw NUL byte, which a value written unchanged may hold, reads back as the character 0.
// An element's text pieces around its children make one value.
//
// Elements (TXmlNode) are handles into their document: they stay valid until the element is
// removed or the document is cleared, loaded again or freed.

#include <QList>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class QIODevice;
struct TXmlData;
class TXmlInput;

class TXmlChildRange;
class TTrace;

class TXmlNode {
public:
    TXmlNode() = default;

    bool IsNull() const { return m_index == 0; }
    explicit operator bool() const { return m_index != 0; }
    friend bool operator==(const TXmlNode& a, const TXmlNode& b)
    {
        return a.m_index == b.m_index && (a.m_index == 0 || a.m_data == b.m_data);
    }

    bool IsElement() const;
    bool IsCData() const;

    QString Name() const;
    void SetName(const QString& name);
    // An element's value is its own text (never the text of a CDATA child); a CDATA section's
    // value is its raw text.
    QString Value() const;
    void SetValue(const QString& value);
    // The same as SetValue(QString(value)), without the conversion (for values formatted in place).
    void SetLatin1Value(QLatin1StringView value);

    struct Attribute {
        QString Name;
        QString Value;
    };
    QList<Attribute> Attributes() const;
    int AttributeCount() const;
    // The value of the first attribute of exactly that name; empty when there is none.
    QString AttributeValue(const QString& name) const;
    void AddAttribute(const QString& name, const QString& value);

    // Children: elements and CDATA sections, in order. Counting and indexing walk the list.
    bool HasChildren() const;
    int ChildCount() const;
    TXmlNode Child(int index) const; // a null node when out of range
    TXmlNode FirstChild() const;
    TXmlNode LastChild() const;
    TXmlNode NextSibling() const;
    TXmlNode Parent() const; // a null node for the root

    TXmlNode AddChild(const QString& name);
    TXmlNode AddCData(const QString& text);
    void RemoveChild(const TXmlNode& child);
    // Removes every child, every attribute and the value.
    void Clear();

    // for (const TXmlNode& child : element.Children()) ...
    TXmlChildRange Children() const;

private:
    friend class TXmlDocument;
    friend class TCXmlTools; // reads long texts as the tree keeps them
    friend class TXmlPieces;
    TXmlNode(TXmlData* data, std::uint32_t index) : m_data(index ? data : nullptr), m_index(index) {}
    TXmlData* m_data = nullptr;
    std::uint32_t m_index = 0;
};

// Children of an element written ahead as the bytes the file will hold for them, for a document
// that is only saved (the rows of a table, see TCXmlTools::ExportTable): building them costs a
// fraction of building the elements, and the writer puts the bytes out as they are, at their
// place among the element's children. Such pieces are no elements: a walk of the children meets
// them as nodes that are neither elements nor CDATA sections. Names are given as they are
// written; values are written as SetValue and AddCData write them.
class TXmlPieces {
public:
    explicit TXmlPieces(TXmlNode parent);

    // <name>, and its closing tag.
    void Open(std::string_view name);
    void Close();
    // <name>value</name>, or <name/> when the value is empty.
    void Element(std::string_view name, QStringView value);
    void Element(std::string_view name, QLatin1StringView value);
    // <name> holding one CDATA section of the text.
    void ElementCData(std::string_view name, QStringView text);
    // The same two with the text given as its Windows-1252 bytes.
    void ElementBytes(std::string_view name, std::string_view bytes);
    void ElementCDataBytes(std::string_view name, std::string_view bytes);

    // The lines of an element of that name written inside `open` elements opened here, made once
    // for the many elements of that name and place (the values of a table's rows).
    struct Tag {
        std::string start;      // indentation and <name>
        std::string end;        // </name> and the line end
        std::string empty;      // indentation, <name/> and the line end
        std::string startLine;  // indentation, <name> and the line end
        std::string inside;     // the indentation of the CDATA section
        std::string endLine;    // indentation, </name> and the line end
    };
    Tag MakeTag(std::string_view name, int open) const;
    void Element(const Tag& tag, QLatin1StringView value);
    void Element(const Tag& tag, QStringView value);
    void ElementBytes(const Tag& tag, std::string_view bytes);
    void ElementCDataBytes(const Tag& tag, std::string_view bytes);
    void ElementCData(const Tag& tag, QStringView text);
    // What was written goes into the document (once a piece is large enough, by itself when an
    // element at the first level is closed).
    void Flush();
    // What was written and not yet in the document is dropped.
    void Drop();

private:
    static constexpr std::size_t kPiece = 256 * 1024;
    // Room kept at the front of a piece for its length, written there when it goes into the
    // document, which then takes the bytes without copying them.
    static constexpr std::size_t kLengthRoom = 10;
    void Start();
    void Indent();
    void Encode(QStringView text);
    void Encode(QLatin1StringView text);
    template <typename Text>
    void Value(std::string_view name, Text value);
    TXmlNode m_parent;
    int m_depth = 0; // of the children
    std::vector<std::string> m_open;
    std::string m_out;
    std::vector<char> m_scratch;
};

class TXmlChildIterator {
public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = TXmlNode;
    using difference_type = std::ptrdiff_t;
    using pointer = const TXmlNode*;
    using reference = const TXmlNode&;
    TXmlChildIterator() = default;
    explicit TXmlChildIterator(TXmlNode node) : m_node(node) {}
    const TXmlNode& operator*() const { return m_node; }
    const TXmlNode* operator->() const { return &m_node; }
    TXmlChildIterator& operator++()
    {
        m_node = m_node.NextSibling();
        return *this;
    }
    TXmlChildIterator operator++(int)
    {
        TXmlChildIterator old = *this;
        ++*this;
        return old;
    }
    friend bool operator==(const TXmlChildIterator& a, const TXmlChildIterator& b) { return a.m_node == b.m_node; }

private:
    TXmlNode m_node;
};

class TXmlChildRange {
public:
    explicit TXmlChildRange(TXmlNode first) : first(first) {}
    TXmlNode first;
    TXmlChildIterator begin() const { return TXmlChildIterator(first); }
    TXmlChildIterator end() const { return TXmlChildIterator(); }
};

inline TXmlChildRange TXmlNode::Children() const { return TXmlChildRange(FirstChild()); }

class TXmlDocument {
public:
    // A new document: the ISO-8859-1 prolog and an empty root element named "racine".
    TXmlDocument();
    ~TXmlDocument();
    TXmlDocument(const TXmlDocument&) = delete;
    TXmlDocument& operator=(const TXmlDocument&) = delete;

    TXmlNode Root() const;

    // Replace the whole content. On failure an Exception is raised and the document is left as a
    // new one.
    void LoadFromFile(const QString& fileName);
    void LoadFromBytes(const QByteArray& bytes);

    // Writes the file as a whole: the old file stays untouched until the new one is complete. An
    // Exception is raised on failure.
    void SaveToFile(const QString& fileName) const;
    QByteArray SaveToBytes() const;

    // Back to a new document.
    void Clear();

    // Tests read files in blocks of this many bytes (4 at least) so that every piece of a
    // document straddles a block boundary somewhere; 0 gives the normal block back.
    static void SetFileBlockSizeForTests(std::size_t size);

private:
    friend class TXmlFileStream;
    void Load(TXmlInput& input, const QString& fileName, const QByteArray* bytes);
    std::unique_ptr<TXmlData> m_data;
};

struct TXmlStreamState;

// A document written to its file while it is built, by a thread of its own, for a document built
// in order and only saved (the complete export): the file's writing then overlaps the building.
// Open writes what the root holds; Put the root's children added since, which are complete (they
// change no more: the pieces written ahead that they hold leave memory once written, and they are
// left empty); Commit the rest. The file holds the bytes SaveToFile would write, and is replaced
// as SaveToFile replaces it, only by Commit, with the same errors: until then, or when the
// stream goes without it, the old file stays as it was.
class TXmlFileStream {
public:
    explicit TXmlFileStream(TXmlDocument& document);
    ~TXmlFileStream();
    TXmlFileStream(const TXmlFileStream&) = delete;
    TXmlFileStream& operator=(const TXmlFileStream&) = delete;

    // False when the stream cannot serve (the file cannot be created, or the root holds nothing
    // yet): nothing is written, and SaveToFile is the way (it says why the file cannot be made).
    bool Open(const QString& fileName);
    void Put();
    // Raises an Exception, as SaveToFile does, when the file could not be written whole.
    void Commit();

    // For tests, before Open: the bytes go to `device` (open for writing, not owned) in place of
    // the file, which Open still creates and Commit still replaces, or drops, as it would. A
    // device can fail where the test wants, and write again after, which a real file does not.
    void SetDeviceForTests(QIODevice* device) { m_deviceForTests = device; }

private:
    TXmlDocument& m_document;
    std::unique_ptr<TXmlStreamState> m_state;
    QIODevice* m_deviceForTests = nullptr;
};

class TCXmlTools {
public:
    // Wraps the given document, or creates an empty one and owns it.
    explicit TCXmlTools(TXmlDocument* document = nullptr);
    ~TCXmlTools();
    TCXmlTools(const TCXmlTools&) = delete;
    TCXmlTools& operator=(const TCXmlTools&) = delete;

    TXmlDocument* Document() const { return m_document; }

    void LoadFromFile(const QString& fileName);
    void SaveToFile(const QString& fileName) const;
    TXmlNode Root() const;

    // Clears the root, names it and writes the header children type, format, signature (left out
    // when empty), mode, date (now, "dd/mm/yyyy hh:nn") and descriptif ("pas de descriptif" when
    // the description is empty).
    void WriteHeader(const QString& rootName, const QString& type, const QString& description,
                     const QString& mode, const QString& signature, const QString& format);
    // Removes every child and attribute of the root.
    void ClearRoot();

    // The child of that name, names compared without regard to case; the last match wins.
    static bool FindChild(const TXmlNode& element, const QString& name, TXmlNode& child);

    TXmlNode AddRootChild(const QString& name);
    static TXmlNode AddChild(const TXmlNode& element, const QString& name);
    static TXmlNode AddInt(const TXmlNode& element, const QString& name, int value);
    // A plain value, or, when the text holds CR LF, "[" or "]" or is 256 characters or longer, an
    // escaped copy in a CDATA child: "`" -> "`.", "[" -> "`(", "]" -> "`)", and one trailing
    // character 0 dropped.
    static TXmlNode AddText(const TXmlNode& element, const QString& name, const QString& text);
    // For a writer of the file's bytes that writes what AddText stores: whether AddText puts the
    // text in a CDATA section, and the section's text (escaped, without the trailing character 0).
    static bool TextInCData(const QString& text);
    static QString CDataText(const QString& text);
    // The bytes that the document's writer puts out for a value's Windows-1252 bytes (entities,
    // character references above 127), and for a CDATA section's bytes with its line end.
    static void AppendValueBytes(std::string& out, std::string_view bytes);
    static void AppendCDataBytes(std::string& out, std::string_view bytes);

    // The text AddText stored: the element's value when it is not blank or the element has no
    // child (as it is, never unescaped); else the unescaped CDATA of a first CDATA child; else "".
    static QString ReadText(const TXmlNode& element);
    // The collapsed value as an integer, 0 when it is not one.
    static int ReadInt(const TXmlNode& element);
    static bool ReadBool(const TXmlNode& element);

    // The three replacements of AddText and their reverse, over the whole text.
    static QString EscapeText(const QString& text);
    static QString UnescapeText(const QString& text);

    // Set by a user that only saves the document: ExportTable then writes the rows of its TABLE
    // element ahead as the bytes of the file (TXmlPieces), which costs far less than elements but
    // leaves rows that cannot be read from the tree.
    bool RowsAsPieces = false;

    // TABLE elements (XmlToolsTable.cpp). Each reports its own errors through the prompt seam and
    // returns false after reporting one; none raises.
    // Appends to the root a TABLE element holding every row of a table that the registry knows,
    // in key order (an empty HPR_RECHERCHE or THE_THESAURUS is left out).
    bool ExportTable(const QString& tableName, bool ownTransaction);
    // When set, an empty table that ExportTable writes (its element with its name alone) is
    // reported to it rather than by the error window that warns against the file: for a file
    // that the complete import reads, which empties such a table.
    std::function<void(const QString& table)> EmptyTableReport;
    // Brings the element's table into line with it: rows updated or inserted by key, with the
    // element's keys. Progress goes to `log` (may be null). After a failure `failure` (may be
    // null) says what failed, for the caller's last word: the step and, where there is one, the
    // row ("création de l'enregistrement pk = 12 de la table X").
    static bool SynchroniserTable(const TXmlNode& element, TTrace* log, bool ownTransaction,
                                  QString* failure = nullptr);
    // Deletes the rows of the element's table whose key the element does not hold.
    static bool SynchroniserTableSuppression(const TXmlNode& element, TTrace* log, QString* failure = nullptr);

private:
    TXmlDocument* m_document = nullptr;
    bool m_ownsDocument = false;
};
