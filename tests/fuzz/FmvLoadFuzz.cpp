/*
 * Checks the document loader against arbitrary bytes in two ways. CheckFmvLoad loads the bytes
 * from memory, walks every node through the readers, compares the tree with pugixml's reading of
 * the same bytes when they hold no raw NUL, and requires that writing, reloading and writing again
 * give the same bytes. CheckFmvLoadFromFile writes the bytes to one temporary file kept for the
 * whole run, loads it at several forced block sizes, and requires each load to give the memory
 * load's error or written bytes. Each returns an empty text on success, or a description of the
 * first difference found.
 */
#include "FmvLoadFuzz.h"

#include "CXmlTools.h"
#include "Cp1252.h"
#include "Errors.h"

#include <QByteArray>
#include <QTemporaryFile>
#include <cstring>
#include <pugixml.hpp>
#include <vector>

namespace {

// Every element and CDATA section, through every reader, without recursion.
void ReadAll(const TXmlNode& root)
{
    // An explicit stack of nodes still to read; children are pushed and taken from the back, so
    // the order of visiting is reversed, which does not matter since the readers are only
    // exercised.
    std::vector<TXmlNode> pending{root};
    while (!pending.empty()) {
        const TXmlNode n = pending.back();
        pending.pop_back();
        (void)n.Name();
        (void)n.Value();
        // Only elements go on to the attribute, text, boolean and child readers.
        if (!n.IsElement())
            continue;
        (void)n.Attributes();
        (void)TCXmlTools::ReadText(n);
        (void)TCXmlTools::ReadBool(n);
        TXmlNode found;
        TCXmlTools::FindChild(n, QStringLiteral("type"), found);
        for (const TXmlNode& c : n.Children())
            pending.push_back(c);
    }
}

// pugixml reads the same subset of XML: what our parser accepts, it must accept and read the same.
// Its strings are UTF-8 of the file's bytes read as Latin-1 (and of character references), or,
// for a document that our parser reads as UTF-8, the file's own bytes, checked to be the same
// characters once both are in the code page.
constexpr unsigned kPugiFlags = (pugi::parse_default & ~pugi::parse_eol & ~pugi::parse_wconv_attribute)
                                | pugi::parse_ws_pcdata_single | pugi::parse_declaration | pugi::parse_embed_pcdata;

// Decodes pugixml's UTF-8 by hand, then puts each code point through the code page and back, so
// both trees are compared in the same characters and anything the code page lacks becomes '?'.
QString FromPugi(const char* s)
{
    QString out;
    const auto* p = reinterpret_cast<const unsigned char*>(s);
    while (*p) {
        char32_t cp = *p++;
        // The lead byte gives the count of continuation bytes, and 0x3F >> more keeps its payload
        // bits: for C3 A9, more is 1, C3 & 0x1F is 0x03, and (0x03 << 6) | 0x29 gives 0xE9.
        int more = cp >= 0xF0 ? 3 : cp >= 0xE0 ? 2 : cp >= 0xC0 ? 1 : 0;
        if (more)
            cp &= 0x3F >> more;
        // Stops at a byte that is not a continuation, so a cut-off sequence yields a smaller code
        // point instead of swallowing the next character.
        for (; more > 0 && (*p & 0xC0) == 0x80; --more)
            cp = (cp << 6) | (*p++ & 0x3F);
        // When pugixml read the file as Latin-1, each code point up to 0xFF is the file's own
        // byte, so it is taken as that byte of the code page.
        const int b = cp <= 0xFF ? int(cp) : UnicodeToCp1252(cp);
        out += b < 0 ? QChar('?') : QChar(Cp1252ToUnicode(static_cast<unsigned char>(b)));
    }
    return out;
}

// pugixml's strings end at a NUL that a reference such as "&#0;" puts in them.
QString UpToNul(const QString& s)
{
    const qsizetype nul = s.indexOf(QChar(0));
    return nul < 0 ? s : s.left(nul);
}

// With parse_embed_pcdata the text may sit in the element's own value or in pcdata children;
// joining both gives the whole text that our Value returns.
QString PugiValue(const pugi::xml_node& n)
{
    QString v = FromPugi(n.value());
    if (n.type() == pugi::node_element)
        for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling())
            if (c.type() == pugi::node_pcdata)
                v += FromPugi(c.value());
    return v;
}

// Passes over pcdata, comments and declarations, so only elements and CDATA sections are paired
// with our children.
pugi::xml_node NextPugiChild(pugi::xml_node n)
{
    while (n && n.type() != pugi::node_element && n.type() != pugi::node_cdata)
        n = n.next_sibling();
    return n;
}

bool StartsWithByteOrderMark(const std::uint8_t* data, std::size_t size)
{
    return size >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF;
}

// Whether the first declaration of the document, before its first element, declares UTF-8.
bool DeclaresUtf8(const pugi::xml_document& doc)
{
    for (pugi::xml_node n = doc.first_child(); n && n.type() != pugi::node_element; n = n.next_sibling())
        if (n.type() == pugi::node_declaration) {
            const QString name = QString::fromUtf8(n.attribute("encoding").value()).toLower();
            return name == QLatin1String("utf-8") || name == QLatin1String("utf8");
        }
    return false;
}

QString SameAsPugi(const TXmlNode& root, const std::uint8_t* data, std::size_t size)
{
    pugi::xml_document doc;
    // The first load as Latin-1 both checks that pugixml accepts the bytes and lets DeclaresUtf8
    // read the declaration; a byte order mark (skipped, 3 bytes) or a UTF-8 declaration then
    // brings a second load as UTF-8.
    pugi::xml_parse_result result = doc.load_buffer(data, size, kPugiFlags, pugi::encoding_latin1);
    if (!result)
        return QStringLiteral("loaded, but pugixml refuses it: ") + QString::fromUtf8(result.description());
    if (StartsWithByteOrderMark(data, size))
        result = doc.load_buffer(data + 3, size - 3, kPugiFlags, pugi::encoding_utf8);
    else if (DeclaresUtf8(doc))
        result = doc.load_buffer(data, size, kPugiFlags, pugi::encoding_utf8);
    if (!result)
        return QStringLiteral("loaded as UTF-8, but pugixml refuses it: ") + QString::fromUtf8(result.description());
    std::vector<std::pair<TXmlNode, pugi::xml_node>> pending;
    pugi::xml_node top = doc.first_child();
    while (top && top.type() != pugi::node_element)
        top = top.next_sibling();
    TXmlNode ours = root;
    // Our root and its siblings must pair one for one with pugixml's top-level elements; a
    // leftover on either side is a difference.
    for (; ours && top; ours = ours.NextSibling()) {
        pending.emplace_back(ours, top);
        do
            top = top.next_sibling();
        while (top && top.type() != pugi::node_element);
    }
    if (ours || top)
        return QStringLiteral("not the same top-level elements as pugixml");
    while (!pending.empty()) {
        const auto [n, p] = pending.back();
        pending.pop_back();
        const QString where = QStringLiteral(" differs from pugixml's at <") + n.Name() + QLatin1Char('>');
        if (n.IsCData() != (p.type() == pugi::node_cdata))
            return QStringLiteral("kind") + where;
        if (n.IsElement() && n.Name() != FromPugi(p.name()))
            return QStringLiteral("name") + where;
        // Each text piece of pugixml's ends at its first NUL: past ours, the values cannot be compared.
        const QString value = n.Value();
        const QString theirs = PugiValue(p);
        const QString head = UpToNul(value);
        // Ours "a\0b" against theirs "a": head is "a", which matches, and the full comparison is
        // skipped since head is shorter than value; ours "ab" against "abc" fails on the full
        // comparison.
        if (theirs.left(head.size()) != head || (head.size() == value.size() && theirs != value))
            return QStringLiteral("value") + where + QStringLiteral(": ") + QString::fromLatin1(value.left(100).toUtf8().toHex())
                   + QStringLiteral(" / ") + QString::fromLatin1(theirs.left(100).toUtf8().toHex());
        if (!n.IsElement())
            continue;
        const QList<TXmlNode::Attribute> attrs = n.Attributes();
        qsizetype k = 0;
        // Attributes are paired by position; k counts pugixml's, and the check after the loop
        // catches ours having more.
        for (pugi::xml_attribute a = p.first_attribute(); a; a = a.next_attribute(), ++k)
            if (k >= attrs.size() || attrs[k].Name != FromPugi(a.name())
                || UpToNul(attrs[k].Value) != UpToNul(FromPugi(a.value())))
                return QStringLiteral("attributes") + where;
        if (k != attrs.size())
            return QStringLiteral("attributes") + where;
        TXmlNode c = n.FirstChild();
        pugi::xml_node pc = NextPugiChild(p.first_child());
        for (; c && pc; c = c.NextSibling(), pc = NextPugiChild(pc.next_sibling()))
            pending.emplace_back(c, pc);
        if (c || pc)
            return QStringLiteral("children") + where;
    }
    return QString();
}

} // namespace

QString CheckFmvLoad(const std::uint8_t* data, std::size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    TXmlDocument doc;
    // Rejected input is an accepted outcome, not a failure.
    try {
        doc.LoadFromBytes(input);
    } catch (const Exception&) {
        return QString();
    }
    ReadAll(doc.Root());
    // A raw NUL byte ends pugixml's reading; past that, both must agree.
    if (!std::memchr(data, 0, size)) {
        const QString difference = SameAsPugi(doc.Root(), data, size);
        if (!difference.isEmpty())
            return difference;
    }
    // The written bytes, not the trees, are compared: a second writing must reproduce the first
    // exactly.
    const QByteArray first = doc.SaveToBytes();
    TXmlDocument again;
    try {
        again.LoadFromBytes(first);
    } catch (const Exception& e) {
        return QStringLiteral("the written document does not load: ") + e.Message();
    }
    if (again.SaveToBytes() != first)
        return QStringLiteral("writing the loaded document again changes its bytes");
    return QString();
}

namespace {

// The message of a load from a file as a load from memory words it: the file's names the file
// where the memory's says "Le document".
QString AsFromMemory(const QString& message, const QString& fileName)
{
    // A message beginning with Le fichier and the quoted name gets that prefix replaced by "Le
    // document", the rest kept; any other message is returned as it is.
    const QString subject = QStringLiteral("Le fichier \"") + fileName + QLatin1Char('"');
    return message.startsWith(subject) ? QStringLiteral("Le document") + message.mid(subject.size()) : message;
}

// Restores the normal block whatever happens.
struct TBlockSize {
    explicit TBlockSize(std::size_t size) { TXmlDocument::SetFileBlockSizeForTests(size); }
    // Passing 0 restores the normal block; doing it in the destructor resets it on each iteration,
    // an exception or a return included.
    ~TBlockSize() { TXmlDocument::SetFileBlockSizeForTests(0); }
    TBlockSize(const TBlockSize&) = delete;
    TBlockSize& operator=(const TBlockSize&) = delete;
};

} // namespace

QString CheckFmvLoadFromFile(const std::uint8_t* data, std::size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    // One file for the whole run, written again for each input.
    static QTemporaryFile file;
    // Opened at the first call only; later calls reuse the same file.
    if (!file.isOpen() && !file.open())
        return QStringLiteral("cannot create the temporary file");
    // Truncating and seeking first keep a longer earlier input's tail out of this one, and the
    // flush makes the bytes visible to the load by name.
    if (!file.resize(0) || !file.seek(0) || file.write(input) != input.size() || !file.flush())
        return QStringLiteral("cannot write the temporary file");

    TXmlDocument fromMemory;
    QString memoryError;
    QByteArray memoryBytes;
    // The memory load's error, or its written bytes, are the reference that every block size must
    // give.
    try {
        fromMemory.LoadFromBytes(input);
        memoryBytes = fromMemory.SaveToBytes();
    } catch (const Exception& e) {
        memoryError = e.Message();
    }
    // The last size halves the input: 100 bytes give blocks of 51, read as 51 and 49.
    for (const std::size_t block : {std::size_t(4), std::size_t(7), std::size_t(61), std::max<std::size_t>(4, size / 2 + 1)}) {
        const TBlockSize blocks(block);
        TXmlDocument fromFile;
        QString fileError;
        QByteArray fileBytes;
        try {
            fromFile.LoadFromFile(file.fileName());
            fileBytes = fromFile.SaveToBytes();
        } catch (const Exception& e) {
            // The file's name is replaced so that the message compares with the memory load's.
            fileError = AsFromMemory(e.Message(), file.fileName());
        }
        const QString where = QStringLiteral(" (blocks of ") + QString::number(block) + QStringLiteral(" bytes)");
        if (fileError != memoryError)
            return QStringLiteral("the file's load and the memory's differ: \"") + fileError + QStringLiteral("\" / \"")
                   + memoryError + QLatin1Char('"') + where;
        if (fileBytes != memoryBytes)
            return QStringLiteral("the tree loaded from the file differs from the one loaded from memory") + where;
    }
    return QString();
}
