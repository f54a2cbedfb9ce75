/*
 * Wraps a pugixml tree behind TXmlNode and TXmlDocument, so callers see QString names and values
 * while files hold single-byte text; every string passes through the held form described below on
 * its way in and out. Loading copies the whole input into a buffer from pugixml's allocator,
 * widens it into the held form and parses it in place. A failed load leaves the document with its
 * default declaration and empty root, then raises an Exception that gives the line where it can.
 * Saving goes through a non-recursive Writer that turns every byte above 127 in a value into a
 * character reference, and writes to a device in 1 MiB chunks or builds a byte array. TCXmlTools
 * works on one document, owned or borrowed, and adds header writing, lookup by name, and text,
 * integer and boolean fields; long texts or texts with brackets go into an escaped CDATA section.
 */
#include "CXmlTools.h"

#include "Cp1252.h"
#include "Errors.h"
#include "Regional.h"
#include "StrMan.h"
#include "WinTools.h"

#include <QBuffer>
#include <QFile>
#include <QSaveFile>
#include <cstring>
#include <pugixml.hpp>
#include <string>
#include <vector>

// How texts are held in the tree. pugixml keeps UTF-8, NUL-terminated strings; ours are
// single-byte texts. Each byte is held as the UTF-8 form of the character of the same number
// (the file is read as Latin-1, so a raw byte and a character reference give the same thing),
// except the byte 0, which is held as the two bytes C0 80: a sequence that no UTF-8 encoder
// produces, so it can stand for the NUL that a plain value may carry without ending the string.
// A character reference above 255 in a file is held as pugixml decodes it (proper UTF-8) and
// reads as its Windows-1252 byte, or '?' when the code page has none.

namespace {

// Line breaks stay as they are (no end-of-line normalisation), in values and in attribute values
// alike (no attribute normalisation either: the writer writes tabs and line breaks there raw, and
// they must read back as written). The text of an element is held in the element itself rather
// than in a child node: a third less memory for a loaded table.
constexpr unsigned kParseFlags = (pugi::parse_default & ~pugi::parse_eol & ~pugi::parse_wconv_attribute)
                                 | pugi::parse_ws_pcdata_single | pugi::parse_declaration
                                 | pugi::parse_embed_pcdata;

// ---- held form <-> bytes and texts ------------------------------------------------------------

void AppendHeldByte(std::string& out, unsigned char b)
{
    // NUL gets the overlong two-byte form, so the held string has no real 0 byte before its end.
    if (b == 0) {
        out += '\xC0';
        out += '\x80';
    } else if (b < 0x80) {
        out += char(b);
    } else {
        // Two-byte UTF-8 of code point b. For example, 0xE9 gives C0|3 = C3, then 80|29 = A9, so
        // C3 A9.
        out += char(0xC0 | (b >> 6));
        out += char(0x80 | (b & 0x3F));
    }
}

// Converts a QString to the held form. ASCII other than NUL is copied as it is; every other
// character is mapped through Windows-1252, and a character with no byte there becomes '?'.
std::string ToHeld(const QString& text)
{
    std::string out;
    out.reserve(std::size_t(text.size()) + 8);
    const QChar* p = text.constData();
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = p[i].unicode();
        // NUL is kept out of this fast path so that AppendHeldByte turns it into C0 80.
        if (c != 0 && c < 0x80) {
            out += char(c);
            continue;
        }
        // A surrogate pair is one character, so it uses up both code units and produces a single
        // output byte.
        if (QChar::isHighSurrogate(c) && i + 1 < n && p[i + 1].isLowSurrogate())
            ++i; // one character, outside the code page
        const int b = UnicodeToCp1252(c);
        AppendHeldByte(out, b < 0 ? '?' : static_cast<unsigned char>(b));
    }
    return out;
}

// Decodes one held character at p (not at the terminating 0) and advances p. Returns the byte it
// stands for, or -1 for a character outside the code page.
int NextHeldByte(const unsigned char*& p)
{
    // An ASCII byte stands for itself; only lead bytes go on to the multi-byte decoding below.
    const unsigned char c = *p++;
    if (c < 0x80)
        return c;
    char32_t cp;
    int more;
    // The lead byte gives the count of continuation bytes (1 to 3) and its own payload bits. A
    // stray continuation byte or an invalid lead falls to -1.
    if ((c & 0xE0) == 0xC0) {
        cp = c & 0x1F;
        more = 1;
    } else if ((c & 0xF0) == 0xE0) {
        cp = c & 0x0F;
        more = 2;
    } else if ((c & 0xF8) == 0xF0) {
        cp = c & 0x07;
        more = 3;
    } else {
        return -1;
    }
    for (int k = 0; k < more; ++k) {
        // A missing continuation byte, the terminating 0 included, stops here without being
        // consumed, so p never passes the end of the string.
        if ((*p & 0xC0) != 0x80)
            return -1;
        cp = (cp << 6) | (*p++ & 0x3F);
    }
    // Code points 0 to 255 are the bytes of the held form. Anything above comes from a character
    // reference that pugixml decoded, and is mapped back to its Windows-1252 byte.
    if (cp <= 0xFF)
        return int(cp); // a byte (C0 80 gives 0)
    return UnicodeToCp1252(cp);
}

// Converts held text to a QString, each held character giving exactly one QChar through
// Windows-1252.
QString FromHeld(const char* held)
{
    const auto* p = reinterpret_cast<const unsigned char*>(held);
    const std::size_t len = std::strlen(held);
    // Each held character takes at least one byte, so the byte length is an upper bound on the
    // QChar count. The string is cut to size afterwards.
    QString out(qsizetype(len), Qt::Uninitialized);
    QChar* d = out.data();
    qsizetype n = 0;
    while (*p) {
        if (*p < 0x80) {
            d[n++] = QChar(char16_t(*p++));
            continue;
        }
        const int b = NextHeldByte(p);
        d[n++] = QChar(b < 0 ? char16_t('?') : Cp1252ToUnicode(static_cast<unsigned char>(b)));
    }
    out.truncate(n);
    return out;
}

// Wraps the raw node pointer kept by TXmlNode into a pugixml handle. A null pointer gives an empty
// handle, on which pugixml calls do nothing and return empty results.
inline pugi::xml_node N(pugi::xml_node_struct* n) { return pugi::xml_node(n); }

// Only elements and CDATA sections count as children. Text pieces, comments, declarations and
// processing instructions are skipped by every child walk below.
inline bool IsChildNode(const pugi::xml_node& n)
{
    return n.type() == pugi::node_element || n.type() == pugi::node_cdata;
}

pugi::xml_node NextChildNode(pugi::xml_node n)
{
    while (n && !IsChildNode(n))
        n = n.next_sibling();
    return n;
}

// The value of an element: its own (embedded) text followed by every text piece among its
// children. The value of a CDATA section is its text.
std::string HeldValue(const pugi::xml_node& n)
{
    // For a CDATA section, and any other non-element node, the node's own value is the whole
    // value.
    if (n.type() != pugi::node_element)
        return n.value();
    // With parse_embed_pcdata a loaded element keeps its first text in its own value. Text added
    // later by SetValue, or further text pieces between children, lives in pcdata child nodes and
    // is appended after it.
    std::string v = n.value();
    for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_pcdata)
            v += c.value();
    return v;
}

// True when at least one element or CDATA child exists. An element that holds only text has no
// child nodes in this sense.
bool HasChildNode(const pugi::xml_node& n) { return bool(NextChildNode(n.first_child())); }

// ---- the writer -------------------------------------------------------------------------------

class Writer {
public:
    // A null device means nothing is written out: Flush does nothing, and the whole output builds
    // up in m_out for Bytes.
    explicit Writer(QIODevice* device) : m_device(device) { m_out.reserve(kChunk + 4096); }

    // Writes the first declaration found among the document's top-level nodes, then the root
    // element tree, then flushes whatever is left. Comments and other top-level nodes are not
    // written.
    void Document(const pugi::xml_document& doc)
    {
        for (pugi::xml_node n = doc.first_child(); n; n = n.next_sibling())
            if (n.type() == pugi::node_declaration) {
                Prolog(n);
                break;
            }
        // An empty document writes at most the prolog.
        const pugi::xml_node root = doc.document_element();
        if (root)
            Tree(root);
        Flush();
    }

    // Only holds the complete output when the Writer was built without a device; otherwise m_out
    // is cleared at each flush.
    QByteArray Bytes() const { return m_out; }

private:
    // Once m_out reaches 1 MiB it is flushed, so a large tree is never held twice in memory in
    // full.
    static constexpr qsizetype kChunk = 1 << 20;

    // Writes the declaration with its attributes, for example <?xml version="1.0"
    // encoding="iso-8859-1"?>. Its encoding matters for the raw bytes above 127 that Name writes.
    void Prolog(const pugi::xml_node& decl)
    {
        m_out += "<?";
        Name(decl.name());
        Attributes(decl);
        m_out += "?>\r\n";
    }

    // Depth-first without recursion: a deeply nested file must not exhaust the stack.
    void Tree(const pugi::xml_node& root)
    {
        // The stack of elements whose start tag is written but whose end tag is not. Its size is
        // the indentation depth.
        std::vector<pugi::xml_node> open;
        pugi::xml_node n = root;
        for (;;) {
            const int depth = int(open.size());
            bool descended = false;
            // A CDATA section is written on its own line, indented like a sibling element.
            if (n.type() == pugi::node_cdata) {
                Indent(depth);
                CData(n.value());
            } else if (HasChildNode(n)) {
                Indent(depth);
                m_out += '<';
                Name(n.name());
                Attributes(n);
                m_out += ">\r\n";
                open.push_back(n);
                n = NextChildNode(n.first_child());
                descended = true;
            } else {
                // A leaf element is written on one line. With an empty value it becomes <name/>,
                // otherwise <name>value</name>.
                Indent(depth);
                m_out += '<';
                Name(n.name());
                Attributes(n);
                const std::string value = HeldValue(n);
                if (value.empty()) {
                    m_out += "/>\r\n";
                } else {
                    m_out += '>';
                    Text(value.c_str());
                    m_out += "</";
                    Name(n.name());
                    m_out += ">\r\n";
                }
            }
            // The check runs after each node, so one chunk can go past kChunk by at most one
            // node's output.
            if (m_device && m_out.size() >= kChunk)
                Flush();
            if (descended)
                continue;
            // Next sibling, closing the elements that have no more children.
            for (;;) {
                // An empty stack means the root itself is done, so the walk ends.
                if (open.empty())
                    return;
                // Skips text and comment siblings so that only writable nodes are visited.
                const pugi::xml_node next = NextChildNode(n.next_sibling());
                if (next) {
                    n = next;
                    break;
                }
                // The current parent has no more children: its end tag goes on its own line, at
                // the depth it was opened at, and the search continues with that parent's
                // siblings.
                n = open.back();
                open.pop_back();
                Indent(int(open.size()));
                m_out += "</";
                Name(n.name());
                m_out += ">\r\n";
            }
        }
    }

    // Two spaces per level.
    void Indent(int depth) { m_out.append(qsizetype(depth) * 2, ' '); }

    // Attribute values go through Text, so quotes, angle brackets and bytes above 127 are escaped
    // like element text.
    void Attributes(const pugi::xml_node& n)
    {
        for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute()) {
            m_out += ' ';
            Name(a.name());
            m_out += "=\"";
            Text(a.value());
            m_out += '"';
        }
    }

    // Values: entities for the five specials, a character reference for every byte above 127.
    void Text(const char* held)
    {
        // Lower-case hex for the character references written below.
        static const char kHex[] = "0123456789abcdef";
        const auto* p = reinterpret_cast<const unsigned char*>(held);
        while (*p) {
            const unsigned char c = *p;
            int b;
            if (c < 0x80) {
                ++p;
                b = c;
            } else {
                // A held character outside the code page is written as '?'.
                b = NextHeldByte(p);
                if (b < 0)
                    b = '?';
            }
            switch (b) {
            case '"': m_out += "&quot;"; break;
            case '&': m_out += "&amp;"; break;
            case '\'': m_out += "&apos;"; break;
            case '<': m_out += "&lt;"; break;
            case '>': m_out += "&gt;"; break;
            default:
                // For example, the byte 0xE9 is written as &#xe9;, which the reader decodes back
                // to the same byte.
                if (b >= 0x80) {
                    const char ref[6] = {'&', '#', 'x', kHex[b >> 4], kHex[b & 15], ';'};
                    m_out.append(ref, 6);
                } else {
                    m_out += char(b);
                }
            }
        }
    }

    // Names as values, except that bytes above 127 stay raw: a character reference is not
    // allowed in a name, and the prolog declares the bytes' encoding.
    void Name(const char* held)
    {
        // Names are written as bytes, never as character references.
        const auto* p = reinterpret_cast<const unsigned char*>(held);
        while (*p) {
            if (*p < 0x80) {
                switch (*p) {
                case '"': m_out += "&quot;"; break;
                case '&': m_out += "&amp;"; break;
                case '\'': m_out += "&apos;"; break;
                case '<': m_out += "&lt;"; break;
                case '>': m_out += "&gt;"; break;
                default: m_out += char(*p);
                }
                ++p;
            } else {
                // For example, held C3 A9 becomes the single byte E9.
                const int b = NextHeldByte(p);
                m_out += char(b < 0 ? '?' : b);
            }
        }
    }

    // Writes held text as a CDATA section, followed by a line break.
    void CData(const char* held)
    {
        m_out += "<![CDATA[";
        const auto* p = reinterpret_cast<const unsigned char*>(held);
        while (*p) {
            // Decodes each held character to its byte, the same way Text does, before checking for
            // the section end.
            int b = *p < 0x80 ? *p++ : NextHeldByte(p);
            if (b < 0)
                b = '?';
            // "]]>" would end the section: close it before the ">" and open another. Texts escaped
            // by AddText never hold a "]".
            if (b == '>' && m_out.endsWith("]]"))
                m_out += "]]><![CDATA[";
            m_out += char(b);
        }
        m_out += "]]>\r\n";
    }

    // Writes and clears the buffer. A short write throws, and SaveToFile turns that into a message
    // naming the file.
    void Flush()
    {
        if (!m_device || m_out.isEmpty())
            return;
        if (m_device->write(m_out) != m_out.size())
            throw Exception(QStringLiteral("Erreur d'écriture dans le fichier."));
        m_out.clear();
    }

    // Not owned. It is only written to, and may be null.
    QIODevice* m_device;
    // Output not yet flushed. It holds single bytes, with no further encoding.
    QByteArray m_out;
};

// ---- loading ----------------------------------------------------------------------------------

QString StatusText(pugi::xml_parse_status status)
{
    // Turns a pugixml parse status into the French phrase used in load error messages. Any other
    // status falls to a generic read error.
    switch (status) {
    case pugi::status_out_of_memory: return QStringLiteral("mémoire insuffisante");
    case pugi::status_unrecognized_tag: return QStringLiteral("balise non reconnue");
    case pugi::status_bad_pi: return QStringLiteral("déclaration ou instruction de traitement incorrecte");
    case pugi::status_bad_comment: return QStringLiteral("commentaire incorrect");
    case pugi::status_bad_cdata: return QStringLiteral("section CDATA incorrecte");
    case pugi::status_bad_doctype: return QStringLiteral("déclaration de type de document incorrecte");
    case pugi::status_bad_pcdata: return QStringLiteral("texte incorrect");
    case pugi::status_bad_start_element: return QStringLiteral("balise ouvrante incorrecte");
    case pugi::status_bad_attribute: return QStringLiteral("attribut incorrect");
    case pugi::status_bad_end_element: return QStringLiteral("balise fermante incorrecte");
    case pugi::status_end_element_mismatch: return QStringLiteral("balise fermante qui ne correspond pas à la balise ouverte");
    case pugi::status_no_document_element: return QStringLiteral("aucun élément racine");
    default: return QStringLiteral("erreur interne de lecture");
    }
}

// The line, in the original bytes, of an offset into the held form of those bytes.
qint64 LineOfHeldOffset(QIODevice& original, qint64 heldOffset)
{
    qint64 held = 0;
    qint64 line = 1;
    char buf[65536];
    qint64 n;
    // Stops when the held offset is reached or the device gives no more bytes; in the second case
    // the last line counted is returned.
    while (held < heldOffset && (n = original.read(buf, sizeof buf)) > 0) {
        for (qint64 i = 0; i < n && held < heldOffset; ++i) {
            const auto b = static_cast<unsigned char>(buf[i]);
            held += (b == 0 || b >= 0x80) ? 2 : 1;
            if (b == '\n')
                ++line;
        }
    }
    return line;
}

// Builds the message, naming the file when there is one, and always throws.
[[noreturn]] void RaiseLoadError(const QString& source, const pugi::xml_parse_result& result, QIODevice* original)
{
    QString text = source.isEmpty() ? QStringLiteral("Le document n'est pas un document XML valide : ")
                                    : QStringLiteral("Le fichier \"") + source
                                          + QStringLiteral("\" n'est pas un document XML valide : ");
    text += StatusText(result.status);
    // "No root element" has no meaningful position, so no line is added for it.
    if (original && result.status != pugi::status_no_document_element)
        text += QStringLiteral(" (ligne ") + QString::number(LineOfHeldOffset(*original, result.offset))
                + QLatin1Char(')');
    throw Exception(text + QLatin1Char('.'));
}

} // namespace

// ---- TXmlNode ---------------------------------------------------------------------------------

bool TXmlNode::IsElement() const { return N(m_node).type() == pugi::node_element; }
// A null node gives the null node type, so both predicates are false for it.
bool TXmlNode::IsCData() const { return N(m_node).type() == pugi::node_cdata; }

// An empty name for null nodes and CDATA sections.
QString TXmlNode::Name() const { return FromHeld(N(m_node).name()); }

// Only elements can be renamed; calls on CDATA sections and null nodes are ignored.
void TXmlNode::SetName(const QString& name)
{
    if (IsElement())
        N(m_node).set_name(ToHeld(name).c_str());
}

// For an element, this is its own text followed by any text pieces among its children, as
// HeldValue gathers them.
QString TXmlNode::Value() const
{
    if (!m_node)
        return QString();
    return FromHeld(HeldValue(N(m_node)).c_str());
}

// Replaces the value. On a CDATA section it is the section's text. On an element, all pcdata
// children are removed first, so the new text is the only text left apart from the element's own
// embedded value.
void TXmlNode::SetValue(const QString& value)
{
    pugi::xml_node n = N(m_node);
    if (!n)
        return;
    const std::string held = ToHeld(value);
    if (n.type() == pugi::node_cdata) {
        n.set_value(held.c_str());
        return;
    }
    // The next sibling is taken before a possible removal, so the walk goes on after the removed
    // node.
    for (pugi::xml_node c = n.first_child(); c;) {
        const pugi::xml_node next = c.next_sibling();
        if (c.type() == pugi::node_pcdata)
            n.remove_child(c);
        c = next;
    }
    // A loaded element that already has embedded text is overwritten in place. Otherwise a pcdata
    // child is added, and only for non-empty text, so an empty value leaves the element without
    // text.
    if (n.value()[0] != 0)
        n.text().set(held.c_str()); // a loaded element holds its text itself
    else if (!held.empty())
        n.append_child(pugi::node_pcdata).set_value(held.c_str());
}

// Names and values are converted from the held form, in document order.
QList<TXmlNode::Attribute> TXmlNode::Attributes() const
{
    QList<Attribute> list;
    for (pugi::xml_attribute a = N(m_node).first_attribute(); a; a = a.next_attribute())
        list.append({FromHeld(a.name()), FromHeld(a.value())});
    return list;
}

// Counts by walking the attribute list each time; a null node gives 0.
int TXmlNode::AttributeCount() const
{
    int count = 0;
    for (pugi::xml_attribute a = N(m_node).first_attribute(); a; a = a.next_attribute())
        ++count;
    return count;
}

// An exact match on the converted name. A missing attribute and an attribute with an empty value
// both give an empty string.
QString TXmlNode::AttributeValue(const QString& name) const
{
    const pugi::xml_attribute a = N(m_node).attribute(ToHeld(name).c_str());
    return a ? FromHeld(a.value()) : QString();
}

// Appends even when an attribute of the same name already exists. Non-elements are ignored.
void TXmlNode::AddAttribute(const QString& name, const QString& value)
{
    if (IsElement())
        N(m_node).append_attribute(ToHeld(name).c_str()).set_value(ToHeld(value).c_str());
}

// False for null nodes and for elements that hold only text.
bool TXmlNode::HasChildren() const { return m_node && HasChildNode(N(m_node)); }

// Counts element and CDATA children only, walking the list each time.
int TXmlNode::ChildCount() const
{
    int count = 0;
    for (TXmlNode c = FirstChild(); c; c = c.NextSibling())
        ++count;
    return count;
}

// A linear walk. A negative index or one past the end gives a null node.
TXmlNode TXmlNode::Child(int index) const
{
    if (index < 0)
        return TXmlNode();
    TXmlNode c = FirstChild();
    while (c && index-- > 0)
        c = c.NextSibling();
    return c;
}

// Non-elements have no children, so CDATA sections and null nodes give a null node.
TXmlNode TXmlNode::FirstChild() const
{
    if (!IsElement())
        return TXmlNode();
    return TXmlNode(NextChildNode(N(m_node).first_child()).internal_object());
}

// Walks back from the last pugixml child over any text or comment nodes.
TXmlNode TXmlNode::LastChild() const
{
    if (!IsElement())
        return TXmlNode();
    pugi::xml_node n = N(m_node).last_child();
    while (n && !IsChildNode(n))
        n = n.previous_sibling();
    return TXmlNode(n.internal_object());
}

// Skips text and comment siblings, the same way the child walks do.
TXmlNode TXmlNode::NextSibling() const
{
    if (!m_node)
        return TXmlNode();
    return TXmlNode(NextChildNode(N(m_node).next_sibling()).internal_object());
}

// The root's parent is the document node, which is not an element, so the root reports no parent.
TXmlNode TXmlNode::Parent() const
{
    const pugi::xml_node p = N(m_node).parent();
    return p.type() == pugi::node_element ? TXmlNode(p.internal_object()) : TXmlNode();
}

// Appends an element at the end of the children; a null node is returned when this node is not an
// element.
TXmlNode TXmlNode::AddChild(const QString& name)
{
    if (!IsElement())
        return TXmlNode();
    return TXmlNode(N(m_node).append_child(ToHeld(name).c_str()).internal_object());
}

// The text is stored as given. Any escaping has to be done by the caller, as AddText does.
TXmlNode TXmlNode::AddCData(const QString& text)
{
    if (!IsElement())
        return TXmlNode();
    pugi::xml_node c = N(m_node).append_child(pugi::node_cdata);
    c.set_value(ToHeld(text).c_str());
    return TXmlNode(c.internal_object());
}

// pugixml only removes a node whose parent is this node; any other node is left in place.
void TXmlNode::RemoveChild(const TXmlNode& child)
{
    if (m_node && child.m_node)
        N(m_node).remove_child(N(child.m_node));
}

// Empties the node but keeps an element's name. Children, attributes and embedded text all go.
void TXmlNode::Clear()
{
    pugi::xml_node n = N(m_node);
    if (!n)
        return;
    if (n.type() == pugi::node_cdata) {
        n.set_value("");
        return;
    }
    // Removes children of every kind, text pieces included.
    n.remove_children();
    n.remove_attributes();
    if (n.value()[0] != 0)
        n.text().set("");
}

// ---- TXmlDocument -----------------------------------------------------------------------------

TXmlDocument::TXmlDocument() : m_doc(std::make_unique<pugi::xml_document>()) { Clear(); }

// Defined here, where pugi::xml_document is a complete type, so the unique_ptr can delete it.
TXmlDocument::~TXmlDocument() = default;

// Resets to a fresh document holding only the declaration and an empty root, "racine". The
// constructor and every failed load end in this state, so Root is always an element.
void TXmlDocument::Clear()
{
    m_doc->reset();
    pugi::xml_node decl = m_doc->append_child(pugi::node_declaration);
    decl.append_attribute("version").set_value("1.0");
    decl.append_attribute("encoding").set_value("iso-8859-1");
    m_doc->append_child("racine");
}

// The first element child of the document node, which is "racine" until a load or SetName changes
// it.
TXmlNode TXmlDocument::Root() const { return TXmlNode(m_doc->document_element().internal_object()); }

namespace {

// Parses a buffer allocated with pugixml's allocator, which the document takes in every case.
pugi::xml_parse_result LoadHeld(pugi::xml_document& doc, char* buffer, std::size_t size)
{
    // Drops the old tree before the new buffer is handed over.
    doc.reset();
    // The held form: bytes above 127 become two bytes, NUL becomes C0 80. A file of plain ASCII,
    // as the writer makes them, is parsed where it lies.
    std::size_t extra = 0;
    // First pass: one extra byte for every byte that needs two in the held form. For example,
    // "a\xE9b" needs 1 extra byte and becomes a C3 A9 b.
    for (std::size_t i = 0; i < size; ++i) {
        const auto b = static_cast<unsigned char>(buffer[i]);
        extra += (b == 0 || b >= 0x80);
    }
    // A buffer with no NUL and no byte above 127 is already in held form and needs no copy.
    if (extra) {
        auto* held = static_cast<char*>(pugi::get_memory_allocation_function()(size + extra));
        if (!held) {
            // The input buffer is freed here too, so the caller never has to free it, whatever the
            // result.
            pugi::get_memory_deallocation_function()(buffer);
            pugi::xml_parse_result r;
            r.status = pugi::status_out_of_memory;
            return r;
        }
        char* d = held;
        for (std::size_t i = 0; i < size; ++i) {
            const auto b = static_cast<unsigned char>(buffer[i]);
            if (b == 0) {
                *d++ = '\xC0';
                *d++ = '\x80';
            } else if (b < 0x80) {
                *d++ = char(b);
            } else {
                *d++ = char(0xC0 | (b >> 6));
                *d++ = char(0x80 | (b & 0x3F));
            }
        }
        // The widened copy replaces the input buffer, which is freed with the matching pugixml
        // function.
        pugi::get_memory_deallocation_function()(buffer);
        buffer = held;
        size += extra;
    }
    // pugixml takes ownership of the buffer and parses it in place, as UTF-8 so that no encoding
    // conversion is applied.
    return doc.load_buffer_inplace_own(buffer, size, kParseFlags, pugi::encoding_utf8);
}

char* AllocateBuffer(std::size_t size)
{
    // Asks for at least one byte, so an empty input still gets a real buffer to hand to pugixml.
    auto* buffer = static_cast<char*>(pugi::get_memory_allocation_function()(size ? size : 1));
    if (!buffer)
        throw Exception(QStringLiteral("Mémoire insuffisante pour lire le document."));
    return buffer;
}

} // namespace

// Reads the whole file, then parses it. Each failure resets the document to its default state
// before throwing.
void TXmlDocument::LoadFromFile(const QString& fileName)
{
    // Frees the current tree before a possibly large buffer is allocated.
    m_doc->reset();
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly)) {
        Clear();
        throw Exception(QStringLiteral("Impossible d'ouvrir le fichier \"") + fileName + QStringLiteral("\"."));
    }
    // The buffer is sized once from the file size; the loop below reads until that many bytes
    // arrive.
    const qint64 size = f.size();
    char* buffer = AllocateBuffer(std::size_t(size));
    qint64 got = 0;
    // A read can return fewer bytes than asked, so reading goes on until the buffer is full or
    // read returns 0 or less.
    while (got < size) {
        const qint64 n = f.read(buffer + got, size - got);
        if (n <= 0)
            break;
        got += n;
    }
    // A file that gave fewer bytes than its size is a read error. The buffer is still ours at this
    // point and is freed here.
    if (got != size) {
        pugi::get_memory_deallocation_function()(buffer);
        Clear();
        throw Exception(QStringLiteral("Impossible de lire le fichier \"") + fileName + QStringLiteral("\"."));
    }
    // From here on the buffer belongs to LoadHeld and the document.
    const pugi::xml_parse_result result = LoadHeld(*m_doc, buffer, std::size_t(size));
    if (!result) {
        Clear();
        // Rewinds the file so LineOfHeldOffset counts lines from the first byte.
        f.seek(0);
        RaiseLoadError(fileName, result, &f);
    }
}

// Same as LoadFromFile for bytes in memory. The bytes are copied because parsing changes the
// buffer it is given.
void TXmlDocument::LoadFromBytes(const QByteArray& bytes)
{
    m_doc->reset();
    char* buffer = AllocateBuffer(std::size_t(bytes.size()));
    if (!bytes.isEmpty())
        std::memcpy(buffer, bytes.constData(), std::size_t(bytes.size()));
    // An empty array passes a size of 0, which pugixml reports as a failed parse.
    const pugi::xml_parse_result result = LoadHeld(*m_doc, buffer, std::size_t(bytes.size()));
    if (!result) {
        Clear();
        // A read-only QBuffer over the same bytes lets LineOfHeldOffset count the error line.
        QBuffer original;
        original.setData(bytes);
        original.open(QIODevice::ReadOnly);
        RaiseLoadError(QString(), result, &original);
    }
}

// QSaveFile writes to a temporary file and replaces the target only on commit, so a failed save
// leaves any existing file as it was.
void TXmlDocument::SaveToFile(const QString& fileName) const
{
    QSaveFile f(fileName);
    if (!f.open(QIODevice::WriteOnly))
        throw Exception(QStringLiteral("Impossible de créer le fichier \"") + fileName + QStringLiteral("\"."));
    try {
        Writer(&f).Document(*m_doc);
    } catch (const Exception&) {
        // Discards the partial output before the error is raised again with the file name.
        f.cancelWriting();
        throw Exception(QStringLiteral("Erreur d'écriture dans le fichier \"") + fileName + QStringLiteral("\"."));
    }
    // Commit can still fail after every write has succeeded.
    if (!f.commit())
        throw Exception(QStringLiteral("Erreur d'écriture dans le fichier \"") + fileName + QStringLiteral("\"."));
}

// Writes the same text as SaveToFile, but into memory.
QByteArray TXmlDocument::SaveToBytes() const
{
    Writer w(nullptr);
    w.Document(*m_doc);
    return w.Bytes();
}

// ---- TCXmlTools -------------------------------------------------------------------------------

TCXmlTools::TCXmlTools(TXmlDocument* document)
    : m_document(document ? document : new TXmlDocument), m_ownsDocument(document == nullptr)
{
}

// Deletes the document only if the constructor created it; a borrowed document stays with its
// owner.
TCXmlTools::~TCXmlTools()
{
    if (m_ownsDocument)
        delete m_document;
}

// A failed load resets the shared document, so it also affects other holders of a borrowed
// document.
void TCXmlTools::LoadFromFile(const QString& fileName) { m_document->LoadFromFile(fileName); }

void TCXmlTools::SaveToFile(const QString& fileName) const { m_document->SaveToFile(fileName); }

// m_document is never null as constructed, so the fallback only guards the call.
TXmlNode TCXmlTools::Root() const { return m_document ? m_document->Root() : TXmlNode(); }

// Keeps the root's name but drops its attributes and content.
void TCXmlTools::ClearRoot() { Root().Clear(); }

// Replaces the root's content with the header fields, in a fixed order.
void TCXmlTools::WriteHeader(const QString& rootName, const QString& type, const QString& description,
                             const QString& mode, const QString& signature, const QString& format)
{
    TXmlNode root = Root();
    root.Clear();
    root.SetName(rootName);
    // Each field is a plain child element written with SetValue, so none goes through AddText
    // escaping.
    root.AddChild(QStringLiteral("type")).SetValue(type);
    root.AddChild(QStringLiteral("format")).SetValue(format);
    // The signature element is written only when there is a signature.
    if (!signature.isEmpty())
        root.AddChild(QStringLiteral("signature")).SetValue(signature);
    root.AddChild(QStringLiteral("mode")).SetValue(mode);
    // The date and time of writing, formatted with the pattern given.
    root.AddChild(QStringLiteral("date")).SetValue(FormatDateTime(QStringLiteral("dd/mm/yyyy hh:nn"), Now()));
    root.AddChild(QStringLiteral("descriptif"))
        .SetValue(description.isEmpty() ? QStringLiteral("pas de descriptif") : description);
}

// Searches only the direct children of element. When several match, the last one is returned;
// child is set to a null node and false is returned when none matches.
bool TCXmlTools::FindChild(const TXmlNode& element, const QString& name, TXmlNode& child)
{
    TXmlNode found;
    // The whole list is walked every time, even after a match.
    for (const TXmlNode& c : element.Children())
        if (gStringManager->SameText(c.Name(), name))
            found = c;
    child = found;
    return bool(found);
}

TXmlNode TCXmlTools::AddRootChild(const QString& name) { return Root().AddChild(name); }

TXmlNode TCXmlTools::AddChild(const TXmlNode& element, const QString& name)
{
    return TXmlNode(element).AddChild(name);
}

TXmlNode TCXmlTools::AddInt(const TXmlNode& element, const QString& name, int value)
{
    TXmlNode child = AddChild(element, name);
    child.SetValue(QString::number(value));
    return child;
}

// Makes a text free of brackets, with ` as the escape character: ` becomes `., [ becomes `( and ]
// becomes `). For example, "a[b]`" becomes "a`(b`)`.". The result never holds "]", so it can't end
// a CDATA section.
QString TCXmlTools::EscapeText(const QString& text)
{
    QString out;
    out.reserve(text.size() + 16);
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'`': out += QStringLiteral("`."); break;
        case u'[': out += QStringLiteral("`("); break;
        case u']': out += QStringLiteral("`)"); break;
        default: out += c;
        }
    }
    return out;
}

// Undoes EscapeText.
QString TCXmlTools::UnescapeText(const QString& text)
{
    // The reverse replacements, each over the whole text, in the reverse order.
    QString s = text;
    // The order matters. For example, "`(" is escaped as "`.(": these steps give back "`(", but
    // replacing "`." first would make "`(" and then "[".
    s.replace(QStringLiteral("`)"), QStringLiteral("]"));
    s.replace(QStringLiteral("`("), QStringLiteral("["));
    s.replace(QStringLiteral("`."), QStringLiteral("`"));
    return s;
}

// Adds a child element holding text. Short texts with no CRLF and no brackets become its plain
// value; all others go, escaped, into a CDATA child, and the element keeps no text of its own.
TXmlNode TCXmlTools::AddText(const TXmlNode& element, const QString& name, const QString& text)
{
    TXmlNode child = AddChild(element, name);
    // 256 characters or more, a CRLF, or any bracket sends the text to the CDATA form.
    const bool escape = text.contains(QStringLiteral("\r\n")) || text.size() >= 256
                        || text.contains(QLatin1Char('[')) || text.contains(QLatin1Char(']'));
    if (!escape) {
        child.SetValue(text);
        return child;
    }
    QString escaped = EscapeText(text);
    // One trailing NUL character is dropped before writing.
    if (escaped.endsWith(QChar(0)))
        escaped.chop(1);
    child.AddCData(escaped);
    return child;
}

// Reads a field written by AddText. A value that isn't only blanks, or an element with no
// children, gives the plain value; otherwise the first child is read as an escaped CDATA section.
QString TCXmlTools::ReadText(const TXmlNode& element)
{
    const QString value = element.Value();
    // Blanks such as the line breaks and indentation of a read file don't count as a value, so an
    // element holding only whitespace and a CDATA child reads the CDATA.
    if (!gStringManager->CollapseBlanks(value).isEmpty() || !element.HasChildren())
        return value;
    // Only the first child is looked at. A first child that is not CDATA gives an empty string.
    const TXmlNode first = element.FirstChild();
    if (first.IsCData())
        return UnescapeText(first.Value());
    return QString();
}

// Parses the value after collapsing blanks. Anything that does not parse, an empty value included,
// gives 0.
int TCXmlTools::ReadInt(const TXmlNode& element)
{
    int value = 0;
    if (TryStrToInt(gStringManager->CollapseBlanks(element.Value()), value))
        return value;
    return 0;
}

// Any non-zero integer is true; text that does not parse is false.
bool TCXmlTools::ReadBool(const TXmlNode& element) { return ReadInt(element) != 0; }
