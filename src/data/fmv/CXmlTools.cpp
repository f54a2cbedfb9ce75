#include "CXmlTools.h"

#include "Cp1252.h"
#include "Errors.h"
#include "Regional.h"
#include "StrMan.h"
#include "WinTools.h"

#include <QFile>
#include <QSaveFile>
#include <fcntl.h>
#include <algorithm>
#include <array>
#include <charconv>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// ---- the tree ---------------------------------------------------------------------------------
//
// Nodes, attributes and texts live in blocks that only grow until the document is cleared (or its
// root is, which is how every writer starts a file): a node is 32 bytes, an attribute 16, a text its
// bytes and a length. Nodes refer to each other by number (0: none); node 1 is the document, whose
// children are the top-level elements, the first of them being the root. Names are numbered once.
//
// A long text that the loader reads (kWideText bytes and more) is kept instead as the characters
// that reading it gives: an element's value, or a CDATA section's text with AddText's escapes
// undone when escaping it again gives the section back byte for byte. Reading it then hands out
// that string (shared, not copied): a file made of one long value costs twice its size once loaded
// and read, where bytes kept in the tree and the characters read from them would cost three times.
// The node's value points to a record of a 0 byte (a length is never 0) and the text's number.

struct TXmlData {
    // Bytes: a piece of the file written ahead (TXmlPieces), put out as it is.
    enum Kind : std::uint32_t { Element = 0, CData = 1, Document = 2, Bytes = 3 };

    struct Node {
        const char* value; // length-prefixed bytes, or null when empty
        std::uint32_t parent, firstChild, lastChild, next;
        std::uint32_t kindAndName; // kind in the top two bits, name number below
        std::uint32_t firstAttr;
    };
    struct Attr {
        const char* value;
        std::uint32_t name, next;
    };
    static_assert(sizeof(Node) == 32 && sizeof(Attr) == 16);

    // Texts from this many bytes are kept as characters (see above).
    static constexpr std::size_t kWideText = 256 * 1024;

    // Blocks of nodes and attributes: a small first one (most documents are small), then large.
    static constexpr std::uint32_t kFirstBlock = 512;
    static constexpr std::uint32_t kBlockShift = 16;
    static constexpr std::uint32_t kBlockSize = 1u << kBlockShift;
    // Text blocks grow from 4 KB to 1 MB.
    static constexpr std::size_t kArenaFirst = 4096;
    static constexpr std::size_t kArenaBlock = 1 << 20;

    std::vector<std::unique_ptr<Node[]>> nodeBlocks;
    std::uint32_t nodeCount = 0;
    std::vector<std::unique_ptr<Attr[]>> attrBlocks;
    std::uint32_t attrCount = 0;
    std::vector<std::unique_ptr<char[]>> arena;
    // The bytes of pieces written ahead (TXmlPieces), each its length and its bytes.
    std::vector<std::unique_ptr<std::string>> pieces;
    char* arenaPos = nullptr;
    std::size_t arenaLeft = 0;
    // Looked up by a view of the bytes, so that finding a name allocates nothing.
    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
    };
    std::vector<std::string> names;
    std::unordered_map<std::string, std::uint32_t, NameHash, std::equal_to<>> nameIds;
    // The empty name (number 0) is not cached: a key is never 0.
    struct ShortName {
        std::uint64_t key = 0;
        std::uint32_t id = 0;
    };
    std::array<ShortName, 64> shortNames{};
    // The long texts kept as characters, by number.
    std::vector<QString> wideTexts;
    // The Windows-1252 bytes of the last text given to Encode.
    std::string scratch;
    // The prolog: present, its name ("xml" as written) and its attributes.
    bool hasProlog = false;
    std::uint32_t prologName = 0;
    std::uint32_t prologAttr = 0;

    template <typename T>
    static T& At(std::vector<std::unique_ptr<T[]>>& blocks, std::uint32_t i)
    {
        std::uint32_t j = i - 1;
        if (j < kFirstBlock)
            return blocks[0][j];
        j -= kFirstBlock;
        return blocks[1 + (j >> kBlockShift)][j & (kBlockSize - 1)];
    }
    // Makes room for item number count + 1.
    template <typename T>
    static void Grow(std::vector<std::unique_ptr<T[]>>& blocks, std::uint32_t count)
    {
        if (count == 0) {
            blocks.push_back(std::make_unique_for_overwrite<T[]>(kFirstBlock));
        } else if (count >= kFirstBlock && (count - kFirstBlock) % kBlockSize == 0) {
            if (count >= 0xFFFF0000u)
                throw Exception(QStringLiteral("Document trop volumineux."));
            blocks.push_back(std::make_unique_for_overwrite<T[]>(kBlockSize));
        }
    }
    Node& N(std::uint32_t i) { return At(nodeBlocks, i); }
    Attr& A(std::uint32_t i) { return At(attrBlocks, i); }
    static Kind KindOf(const Node& n) { return Kind(n.kindAndName >> 30); }
    static std::uint32_t NameOf(const Node& n) { return n.kindAndName & 0x3FFFFFFFu; }

    void Reset()
    {
        nodeBlocks.clear();
        nodeCount = 0;
        attrBlocks.clear();
        attrCount = 0;
        arena.clear();
        pieces.clear();
        arenaPos = nullptr;
        arenaLeft = 0;
        names.clear();
        nameIds.clear();
        shortNames.fill(ShortName{});
        wideTexts.clear();
        hasProlog = false;
        prologName = prologAttr = 0;
        NameId(std::string()); // number 0: the empty name
        NewNode(Document, 0);
    }

    std::uint32_t NameId(std::string_view name)
    {
        // Short names (rec, f0, f1... of a table's rows) are found first in a small cache keyed
        // by their bytes and length packed into one number.
        ShortName* slot = nullptr;
        std::uint64_t key = 0;
        if (!name.empty() && name.size() <= 7) {
            std::memcpy(&key, name.data(), name.size());
            key |= std::uint64_t(name.size()) << 56;
            slot = &shortNames[std::size_t((key * 0x9E3779B97F4A7C15ull) >> 58)];
            if (slot->key == key)
                return slot->id;
        }
        std::uint32_t id;
        const auto it = nameIds.find(name);
        if (it != nameIds.end()) {
            id = it->second;
        } else {
            if (names.size() >= 0x3FFFFFFFu)
                throw Exception(QStringLiteral("Document trop volumineux."));
            id = std::uint32_t(names.size());
            names.emplace_back(name);
            nameIds.emplace(std::string(name), id);
        }
        if (slot)
            *slot = ShortName{key, id};
        return id;
    }

    // The text's bytes as Cp1252Encode gives them, in `scratch` (valid until the next call): this
    // runs for every name and value written, and allocates nothing once the buffer has grown.
    std::string_view Encode(QLatin1StringView text)
    {
        const std::size_t n = std::size_t(text.size());
        if (scratch.size() < n)
            scratch.resize(n);
        for (std::size_t i = 0; i < n; ++i) {
            const auto c = static_cast<unsigned char>(text.data()[i]);
            const int b = c < 0x80 ? c : UnicodeToCp1252(c);
            scratch[i] = b < 0 ? '?' : char(b);
        }
        return {scratch.data(), n};
    }

    std::string_view Encode(QStringView text)
    {
        const std::size_t n = std::size_t(text.size());
        if (scratch.size() < n)
            scratch.resize(n);
        return {scratch.data(), std::size_t(Cp1252EncodeTo(text, scratch.data()))};
    }

    std::uint32_t NewNode(Kind kind, std::uint32_t name)
    {
        Grow(nodeBlocks, nodeCount);
        const std::uint32_t i = ++nodeCount;
        N(i) = Node{nullptr, 0, 0, 0, 0, (std::uint32_t(kind) << 30) | name, 0};
        return i;
    }

    std::uint32_t NewAttr(std::uint32_t name, const char* value)
    {
        Grow(attrBlocks, attrCount);
        const std::uint32_t i = ++attrCount;
        A(i) = Attr{value, name, 0};
        return i;
    }

    // Room for `need` bytes in the text blocks.
    char* Allocate(std::size_t need)
    {
        if (need > kArenaBlock / 8) {
            // A long text gets a block of its own, so that no block is left mostly empty.
            arena.push_back(std::make_unique_for_overwrite<char[]>(need));
            return arena.back().get();
        }
        if (need > arenaLeft) {
            const std::size_t size = std::max(need, std::min(kArenaBlock, kArenaFirst << std::min<std::size_t>(arena.size(), 8)));
            arena.push_back(std::make_unique_for_overwrite<char[]>(size));
            arenaPos = arena.back().get();
            arenaLeft = size;
        }
        char* at = arenaPos;
        arenaPos += need;
        arenaLeft -= need;
        return at;
    }

    // Stores bytes as a varint length and the bytes; null for an empty text.
    const char* Store(std::string_view bytes)
    {
        if (bytes.empty())
            return nullptr;
        std::size_t lengthBytes = 1;
        for (std::size_t len = bytes.size(); len >= 0x80; len >>= 7)
            ++lengthBytes;
        char* const at = Allocate(lengthBytes + bytes.size());
        char* p = at;
        std::size_t len = bytes.size();
        while (len >= 0x80) {
            *p++ = char(0x80 | (len & 0x7F));
            len >>= 7;
        }
        *p++ = char(len);
        std::memcpy(p, bytes.data(), bytes.size());
        return at;
    }

    // Keeps a long text as characters; the record that stands for it.
    const char* StoreWide(QString&& text)
    {
        if (text.isEmpty())
            return nullptr;
        // What growing it left unused goes back (without a copy for a block of its own).
        if (text.capacity() - text.size() > text.size() / 8)
            text.squeeze();
        const auto number = std::uint32_t(wideTexts.size());
        wideTexts.push_back(std::move(text));
        char* const at = Allocate(1 + sizeof number);
        at[0] = 0;
        std::memcpy(at + 1, &number, sizeof number);
        return at;
    }
    static bool IsWide(const char* stored) { return stored && *stored == 0; }
    const QString& Wide(const char* stored) const
    {
        std::uint32_t number;
        std::memcpy(&number, stored + 1, sizeof number);
        return wideTexts[number];
    }
    // A value replaced: a long text it held is freed.
    void Release(const char* stored)
    {
        if (IsWide(stored)) {
            std::uint32_t number;
            std::memcpy(&number, stored + 1, sizeof number);
            wideTexts[number] = QString();
        }
    }

    static std::string_view View(const char* stored)
    {
        if (!stored)
            return {};
        const auto* p = reinterpret_cast<const unsigned char*>(stored);
        std::size_t len = 0;
        int shift = 0;
        while (*p & 0x80) {
            len |= std::size_t(*p++ & 0x7F) << shift;
            shift += 7;
        }
        len |= std::size_t(*p++) << shift;
        return {reinterpret_cast<const char*>(p), len};
    }

    void Append(std::uint32_t parent, std::uint32_t child)
    {
        Node& p = N(parent);
        Node& c = N(child);
        c.parent = parent;
        c.next = 0;
        if (p.lastChild)
            N(p.lastChild).next = child;
        else
            p.firstChild = child;
        p.lastChild = child;
    }

    void AppendAttr(std::uint32_t node, std::uint32_t attr)
    {
        std::uint32_t* link = &N(node).firstAttr;
        while (*link)
            link = &A(*link).next;
        *link = attr;
    }

    std::uint32_t Root() { return nodeCount ? N(1).firstChild : 0; }
};

// The file of a TXmlFileStream and the thread that writes it. The thread reads nothing of the
// document: every chunk it writes is its own, moved to it, pieces written ahead included.
struct TXmlStreamState {
    // At most this many bytes wait for the thread: the document's building waits beyond.
    static constexpr std::size_t kMaxWaiting = 64 << 20;

    explicit TXmlStreamState(TXmlData& data) : d(data) {}
    ~TXmlStreamState() { Stop(); }

    void Send(std::unique_ptr<std::string> owner, std::string_view bytes)
    {
        std::unique_lock lock(mutex);
        room.wait(lock, [&] { return waiting < kMaxWaiting || failed; });
        waiting += bytes.size();
        queue.push_back({std::move(owner), bytes});
        ready.notify_one();
    }

    void Run()
    {
        for (;;) {
            Chunk chunk;
            {
                std::unique_lock lock(mutex);
                ready.wait(lock, [&] { return !queue.empty() || done; });
                if (queue.empty())
                    return;
                chunk = std::move(queue.front());
                queue.pop_front();
            }
            // After a failure the chunks are only let go, and the failure stays: the file is
            // dropped at the end. (A write cut short by a full disk or a size limit leaves no
            // error in the file for its commit to see: this flag alone knows of it.)
            const bool written =
                !failed && out->write(chunk.bytes.data(), qint64(chunk.bytes.size())) == qint64(chunk.bytes.size());
            // The disk gets the bytes as they come, not all at the end: the saving's last step
            // (the file made durable before it replaces the old one) then waits only for the
            // last of them.
            unsynced += chunk.bytes.size();
            if (written && unsynced >= kSyncStep) {
                ::sync_file_range(file.handle(), synced, off64_t(unsynced), SYNC_FILE_RANGE_WRITE);
                synced += off64_t(unsynced);
                unsynced = 0;
            }
            std::lock_guard lock(mutex);
            failed = !written;
            waiting -= chunk.bytes.size();
            room.notify_one();
        }
    }

    // Waits for the thread to have written every chunk.
    void Stop()
    {
        if (!thread.joinable())
            return;
        {
            std::lock_guard lock(mutex);
            done = true;
        }
        ready.notify_one();
        thread.join();
    }

    struct Chunk {
        std::unique_ptr<std::string> owner;
        std::string_view bytes;
    };
    TXmlData& d;
    QString fileName;
    QSaveFile file;
    // Where the chunks go: the file, or the device a test puts in its place.
    QIODevice* out = &file;
    std::thread thread;
    std::mutex mutex;
    std::condition_variable ready;
    std::condition_variable room;
    std::deque<Chunk> queue;
    std::size_t waiting = 0;
    // Bytes written and handed to the disk, and those written since.
    static constexpr std::size_t kSyncStep = 8 << 20;
    off64_t synced = 0;
    std::size_t unsynced = 0;
    bool done = false;
    bool failed = false;
    // The last child of the root written (0: only what the root held when the file was opened
    // has been), and the pieces written ahead not yet looked at by a Put.
    std::uint32_t written = 0;
    std::size_t pieces = 0;
};

namespace {

using Data = TXmlData;

QString FromBytes(std::string_view bytes) { return Cp1252Decode(QByteArrayView(bytes.data(), qsizetype(bytes.size()))); }

// AddText's escapes, read from left to right: a backquote and the character after it make one
// character when that one is ".", "(" or ")"; the backquote stands for itself otherwise. The same
// as undoing the three replacements one after the other, since no escape can begin inside
// another or be made by undoing one.
char16_t Unescaped(char16_t after)
{
    switch (after) {
    case u'.': return u'`';
    case u'(': return u'[';
    case u')': return u']';
    default: return 0;
    }
}

// Appends to `out` the characters of CDATA bytes with AddText's escapes undone, when escaping them
// again gives the bytes back: no bracket, and every backquote begins an escape. False, with `out`
// unchanged, otherwise.
bool AppendUnescaped(QString& out, std::string_view bytes)
{
    std::size_t escapes = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c == '[' || c == ']')
            return false;
        if (c == '`') {
            if (i + 1 == bytes.size() || !Unescaped(char16_t(static_cast<unsigned char>(bytes[i + 1]))))
                return false;
            ++escapes;
            ++i;
        }
    }
    const qsizetype at = out.size();
    out.resize(at + qsizetype(bytes.size() - escapes));
    auto* o = reinterpret_cast<char16_t*>(out.data()) + at;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c == '`')
            *o++ = Unescaped(char16_t(static_cast<unsigned char>(bytes[++i])));
        else
            *o++ = c < 0x80 ? char16_t(c) : Cp1252ToUnicode(c);
    }
    return true;
}

// The characters of any bytes with AddText's escapes undone, made in one piece.
QString UnescapedBytes(std::string_view bytes)
{
    std::size_t escapes = 0;
    for (std::size_t i = 0; i + 1 < bytes.size(); ++i)
        if (bytes[i] == '`' && Unescaped(char16_t(static_cast<unsigned char>(bytes[i + 1])))) {
            ++escapes;
            ++i;
        }
    QString out(qsizetype(bytes.size() - escapes), Qt::Uninitialized);
    auto* o = reinterpret_cast<char16_t*>(out.data());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        char16_t e = 0;
        if (c == '`' && i + 1 < bytes.size() && (e = Unescaped(char16_t(static_cast<unsigned char>(bytes[i + 1]))))) {
            *o++ = e;
            ++i;
        } else {
            *o++ = c < 0x80 ? char16_t(c) : Cp1252ToUnicode(c);
        }
    }
    return out;
}

} // namespace

// ---- reading ----------------------------------------------------------------------------------

// A character of a UTF-8 document that the tree cannot hold: bytes that are not UTF-8, or a
// character outside the code page. The offset is the file's, of the character's first byte.
struct TXmlCharFault {
    TUtf8Read::Stop stop;
    char32_t character;
    std::string bytes;
    qint64 offset;
};

// The bytes to parse: a whole buffer, or a device read in blocks. A UTF-8 document is read
// through a buffer where each block is turned into Windows-1252 as it comes, so that the parser
// meets the same bytes as for a file written in the code page; offsets stay the file's.
class TXmlInput {
public:
    TXmlInput(const char* data, std::size_t size)
        : m_p(reinterpret_cast<const unsigned char*>(data)), m_end(m_p + size), m_start(m_p)
    {
    }
    // The parser looks at most 3 bytes ahead: a block holds at least 4.
    static constexpr std::size_t kBlock = 1 << 20;
    static constexpr std::size_t kSmallestBlock = 4;
    // In UTF-8, what may wait after the bytes the parser sees: the start of a character cut by
    // the end of a block.
    static constexpr std::size_t kCutRoom = 3;

    TXmlInput(QIODevice* device, std::size_t block)
        : m_device(device), m_block(std::max(block, kSmallestBlock)), m_buffer(m_block + kCutRoom)
    {
        m_p = m_end = m_start = reinterpret_cast<const unsigned char*>(m_buffer.data());
    }

    int Peek()
    {
        if (m_p < m_end || Fill(1))
            return *m_p;
        return -1;
    }
    int PeekAt(std::size_t k)
    {
        if (std::size_t(m_end - m_p) > k || Fill(k + 1))
            return m_p[k];
        return -1;
    }
    int Get()
    {
        const int c = Peek();
        if (c >= 0)
            ++m_p;
        return c;
    }
    void Advance() { ++m_p; }
    // The bytes available from the cursor, at least one unless at the end.
    std::string_view Window()
    {
        if (m_p == m_end)
            Fill(1);
        return {reinterpret_cast<const char*>(m_p), std::size_t(m_end - m_p)};
    }
    void Skip(std::size_t n) { m_p += n; }
    // The offset in the file of the next byte.
    qint64 Offset() const
    {
        if (!m_utf8)
            return m_base + (m_p - m_start);
        // Each byte of the code page came from as many bytes of UTF-8 as its character takes.
        qint64 ahead = 0;
        for (const unsigned char* b = m_p; b < m_end; ++b)
            ahead += *b < 0x80 ? 1 : Cp1252ToUnicode(*b) < 0x800 ? 2 : 3;
        return m_rawAtEnd - ahead;
    }
    bool ReadFailed() const { return m_readFailed; }
    bool Utf8() const { return m_utf8; }

    // The bytes from the cursor on are UTF-8.
    void ReadUtf8()
    {
        m_rawAtEnd = Offset();
        m_utf8 = true;
        if (!m_device) {
            // From memory: the rest is read in blocks, as from a file.
            m_source = m_p;
            m_sourceEnd = m_end;
            m_block = std::max(std::min(kBlock, std::size_t(m_sourceEnd - m_source)), kSmallestBlock);
            m_buffer.assign(m_block + kCutRoom, 0);
            m_p = m_end = m_tail = m_start = reinterpret_cast<const unsigned char*>(m_buffer.data());
            return;
        }
        m_tail = m_end;
        m_end = m_p;
        Convert();
    }

private:
    bool Fill(std::size_t need)
    {
        if (m_utf8)
            return FillUtf8(need);
        if (!m_device)
            return false;
        const std::size_t kept = std::size_t(m_end - m_p);
        auto* buf = reinterpret_cast<unsigned char*>(m_buffer.data());
        m_base += m_p - m_start;
        std::memmove(buf, m_p, kept);
        m_p = m_start = buf;
        m_end = buf + kept;
        while (std::size_t(m_end - m_p) < need) {
            const qint64 n = m_device->read(reinterpret_cast<char*>(const_cast<unsigned char*>(m_end)),
                                            qint64(m_block - std::size_t(m_end - buf)));
            if (n < 0)
                m_readFailed = true;
            if (n <= 0)
                return false;
            m_end += n;
        }
        return true;
    }

    // The buffer holds the bytes not yet parsed, then those of UTF-8 not yet converted. A fault
    // is raised when the parser reaches it, so that what comes before it is parsed (and its own
    // faults told) whatever the size of the blocks.
    bool FillUtf8(std::size_t need)
    {
        auto* buf = reinterpret_cast<unsigned char*>(m_buffer.data());
        const std::size_t kept = std::size_t(m_end - m_p);
        const std::size_t waiting = std::size_t(m_tail - m_end);
        std::memmove(buf, m_p, kept + waiting);
        m_p = m_start = buf;
        m_end = buf + kept;
        m_tail = m_end + waiting;
        while (std::size_t(m_end - m_p) < need) {
            if (m_fault)
                throw *m_fault;
            qint64 n;
            const std::size_t room = m_buffer.size() - std::size_t(m_tail - buf);
            auto* at = reinterpret_cast<char*>(const_cast<unsigned char*>(m_tail));
            if (m_device) {
                n = m_device->read(at, qint64(room));
            } else {
                n = qint64(std::min(room, std::size_t(m_sourceEnd - m_source)));
                std::memcpy(at, m_source, std::size_t(n));
                m_source += n;
            }
            if (n < 0)
                m_readFailed = true;
            if (n <= 0) {
                if (m_readFailed || m_tail == m_end)
                    return false;
                // The file ends inside a character.
                throw TXmlCharFault{TUtf8Read::NotUtf8, 0, std::string(reinterpret_cast<const char*>(m_end),
                                                                       std::size_t(m_tail - m_end)),
                                    m_rawAtEnd};
            }
            m_tail += n;
            Convert();
        }
        return true;
    }

    // Converts what waits after the parser's bytes, in place.
    void Convert()
    {
        auto* end = const_cast<unsigned char*>(m_end);
        const TUtf8Read r = Utf8ToCp1252(reinterpret_cast<const char*>(end), std::size_t(m_tail - m_end),
                                         reinterpret_cast<char*>(end));
        m_rawAtEnd += qint64(r.read);
        if (r.stop == TUtf8Read::NotUtf8 || r.stop == TUtf8Read::Outside) {
            m_fault = std::make_unique<TXmlCharFault>(TXmlCharFault{
                r.stop, r.character, std::string(reinterpret_cast<const char*>(end) + r.read, r.length), m_rawAtEnd});
        }
        const std::size_t rest = std::size_t(m_tail - end) - r.read;
        std::memmove(end + r.written, end + r.read, rest);
        m_end = end + r.written;
        m_tail = m_end + rest;
    }

    QIODevice* m_device = nullptr;
    std::size_t m_block = 0; // the most bytes read at once
    std::vector<char> m_buffer;
    const unsigned char* m_p = nullptr;
    const unsigned char* m_end = nullptr;
    const unsigned char* m_start = nullptr; // the buffer position of offset m_base
    qint64 m_base = 0;
    bool m_readFailed = false;
    // UTF-8: the bytes read but not yet converted end at m_tail; m_end is at offset m_rawAtEnd of
    // the file. The rest of a document in memory is at m_source.
    bool m_utf8 = false;
    const unsigned char* m_tail = nullptr;
    qint64 m_rawAtEnd = 0;
    const unsigned char* m_source = nullptr;
    const unsigned char* m_sourceEnd = nullptr;
    std::unique_ptr<TXmlCharFault> m_fault;
};

namespace {

enum class ParseFault {
    UnrecognizedTag, BadPi, BadComment, BadCdata, BadDoctype, BadPcdata, BadStartElement, BadAttribute,
    BadEndElement, EndElementMismatch, NoDocumentElement, ReadError
};

struct ParseError {
    ParseFault fault;
    qint64 offset;
};

// A prolog that declares an encoding this parser does not read.
struct TXmlEncodingRefused {
    std::string name;
};

enum class Encoding { CodePage, Utf8, Unknown };

// The encodings a prolog may declare. ISO-8859-1 and US-ASCII, which the code page holds (save
// the control characters 0x80 to 0x9F, which no text of ours holds), are read as the code page,
// as the family's own files always were.
Encoding DeclaredEncoding(std::string_view name)
{
    const auto is = [&](std::string_view known) {
        return name.size() == known.size()
               && std::equal(name.begin(), name.end(), known.begin(),
                             [](char a, char b) { return (a >= 'A' && a <= 'Z' ? char(a | 0x20) : a) == b; });
    };
    if (is("utf-8") || is("utf8"))
        return Encoding::Utf8;
    for (const std::string_view known : {"iso-8859-1", "iso8859-1", "iso_8859-1", "iso_8859-1:1987", "latin1",
                                         "latin-1", "l1", "windows-1252", "cp1252", "us-ascii", "ascii"})
        if (is(known))
            return Encoding::CodePage;
    return Encoding::Unknown;
}

// The subset of XML that the family uses and what well-kept parsers accept around it: the prolog,
// elements, attributes, the five entities and character references, CDATA sections; comments,
// processing instructions and a document type declaration are passed over. A malformed reference
// is kept as written, as pugixml does.
class Parser {
public:
    Parser(Data& data, TXmlInput& in) : d(data), in(in) {}

    void Run()
    {
        for (;;) {
            const int c = in.Peek();
            if (c < 0)
                break;
            if (stack.empty()) {
                in.Advance(); // text outside the root is passed over
                if (c == '<')
                    Markup(true);
            } else if (c == '<') {
                in.Advance();
                if (in.Peek() == '/') {
                    in.Advance();
                    EndTag();
                } else {
                    Markup(false);
                }
            } else {
                Text();
            }
        }
        if (!stack.empty() || in.ReadFailed())
            Fail(ParseFault::EndElementMismatch);
        if (!d.Root())
            Fail(ParseFault::NoDocumentElement);
    }

private:
    struct Frame {
        std::uint32_t node;
        bool hasChildNode; // an element, a CDATA section or a second text piece
        bool hasText;
    };

    [[noreturn]] void Fail(ParseFault fault)
    {
        // A file that could not be read to its end looks malformed where the reading stopped.
        throw ParseError{in.ReadFailed() ? ParseFault::ReadError : fault, in.Offset()};
    }

    static bool IsSpace(int c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
    static bool IsNameStart(int c)
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' || c >= 0x80;
    }
    static bool IsName(int c) { return IsNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }

    void SkipSpaces()
    {
        while (IsSpace(in.Peek()))
            in.Advance();
    }

    void ReadName(std::string& out)
    {
        out.clear();
        while (IsName(in.Peek()))
            out += char(in.Get());
    }

    // Consumes the characters of `word` while they match.
    bool Match(const char* word)
    {
        for (; *word; ++word) {
            if (in.Peek() != static_cast<unsigned char>(*word))
                return false;
            in.Advance();
        }
        return true;
    }

    // Passes over everything up to and including `end`.
    void SkipPast(const char* end, ParseFault fault)
    {
        const std::size_t n = std::strlen(end);
        for (;;) {
            const int c = in.Peek();
            if (c < 0)
                Fail(fault);
            if (c == static_cast<unsigned char>(end[0])) {
                std::size_t k = 1;
                while (k < n && in.PeekAt(k) == static_cast<unsigned char>(end[k]))
                    ++k;
                if (k == n) {
                    in.Skip(n);
                    return;
                }
            }
            in.Advance();
        }
    }

    // Decodes text up to `stop` (not consumed) or the end into `out`. With `wide`, a text grown
    // long moves there as characters as it goes, so that its bytes are never held whole.
    void Decode(std::string& out, char stop, ParseFault fault, QString* wide = nullptr)
    {
        for (;;) {
            const std::string_view w = in.Window();
            if (w.empty())
                return;
            std::size_t i = 0;
            while (i < w.size() && w[i] != stop && w[i] != '&')
                ++i;
            out.append(w.data(), i);
            in.Skip(i);
            if (wide && out.size() >= Data::kWideText) {
                wide->append(Cp1252Decode(QByteArrayView(out.data(), qsizetype(out.size()))));
                out.clear();
            }
            if (i < w.size()) {
                if (w[i] == stop)
                    return;
                in.Advance();
                Reference(out, fault);
            }
        }
    }

    // After "&": an entity or a character reference, or the characters as written.
    void Reference(std::string& out, ParseFault fault)
    {
        ref.assign(1, '&');
        const auto keep = [&](const char* rest, char value) {
            for (; *rest; ++rest) {
                if (in.Peek() != static_cast<unsigned char>(*rest)) {
                    out += ref;
                    return;
                }
                ref += *rest;
                in.Advance();
            }
            out += value;
        };
        int c = in.Peek();
        switch (c) {
        case 'a':
            ref += 'a';
            in.Advance();
            c = in.Peek();
            if (c == 'm')
                keep("mp;", '&');
            else if (c == 'p')
                keep("pos;", '\'');
            else
                out += ref;
            return;
        case 'g': keep("gt;", '>'); return;
        case 'l': keep("lt;", '<'); return;
        case 'q': keep("quot;", '"'); return;
        case '#': break;
        default: out += ref; return;
        }
        ref += '#';
        in.Advance();
        const bool hex = in.Peek() == 'x';
        if (hex) {
            ref += 'x';
            in.Advance();
        }
        if (in.Peek() == ';') {
            out += ref;
            return;
        }
        std::uint32_t code = 0; // wraps as pugixml's does
        bool tooLarge = false;
        for (;;) {
            c = in.Peek();
            int digit;
            if (c >= '0' && c <= '9')
                digit = c - '0';
            else if (hex && (c | 0x20) >= 'a' && (c | 0x20) <= 'f')
                digit = (c | 0x20) - 'a' + 10;
            else if (c == ';')
                break;
            else {
                out += ref;
                return;
            }
            const std::uint64_t next = std::uint64_t(code) * (hex ? 16 : 10) + std::uint64_t(digit);
            tooLarge = tooLarge || next > 0x10FFFF;
            code = std::uint32_t(next);
            ref += char(c);
            in.Advance();
        }
        in.Advance(); // ';'
        if (tooLarge || code > 0x10FFFF)
            Fail(fault); // not a character
        if (code <= 0xFF) {
            out += char(code);
        } else {
            const int b = UnicodeToCp1252(code);
            out += b < 0 ? '?' : char(b);
        }
    }

    void Text()
    {
        Frame& f = stack.back();
        std::string& value = values[stack.size() - 1];
        QString& wide = wides[stack.size() - 1];
        blanks.clear();
        while (IsSpace(in.Peek()))
            blanks += char(in.Get());
        const int c = in.Peek();
        if (!blanks.empty() && (c == '<' || c < 0)) {
            // Blanks alone are kept only as the whole content so far, just before the end tag.
            if (c < 0 || in.PeekAt(1) != '/' || f.hasChildNode)
                return;
            value += blanks;
        } else {
            value += blanks;
            Decode(value, '<', ParseFault::BadPcdata, &wide);
        }
        if (!f.hasText && !f.hasChildNode)
            f.hasText = true;
        else
            f.hasChildNode = true;
    }

    void Markup(bool top)
    {
        const int c = in.Peek();
        if (c == '?') {
            in.Advance();
            Instruction(top);
        } else if (c == '!') {
            in.Advance();
            const int k = in.Peek();
            if (k == '-') {
                in.Advance();
                if (in.Get() != '-')
                    Fail(ParseFault::BadComment);
                SkipPast("-->", ParseFault::BadComment);
            } else if (k == '[') {
                if (!Match("[CDATA[") || top)
                    Fail(ParseFault::BadCdata);
                CDataSection();
            } else if (k == 'D') {
                if (!Match("DOCTYPE") || !top)
                    Fail(ParseFault::BadDoctype);
                Doctype();
            } else {
                Fail(ParseFault::UnrecognizedTag);
            }
        } else if (c == '/') {
            Fail(ParseFault::EndElementMismatch); // an end tag outside any element
        } else if (IsNameStart(c)) {
            StartTag(top);
        } else {
            Fail(ParseFault::UnrecognizedTag);
        }
    }

    void StartTag(bool top)
    {
        ReadName(name);
        const std::uint32_t node = d.NewNode(Data::Element, d.NameId(name));
        d.Append(top ? 1 : stack.back().node, node);
        if (!top)
            stack.back().hasChildNode = true;
        std::uint32_t lastAttr = 0;
        bool afterValue = false;
        for (;;) {
            const int c = in.Get();
            if (c == '>') {
                stack.push_back({node, false, false});
                if (values.size() < stack.size()) {
                    values.emplace_back();
                    wides.emplace_back();
                }
                values[stack.size() - 1].clear();
                wides[stack.size() - 1].clear();
                return;
            }
            if (c == '/') {
                if (in.Get() != '>')
                    Fail(ParseFault::BadStartElement);
                return;
            }
            if (!IsSpace(c))
                Fail(afterValue ? ParseFault::BadAttribute : ParseFault::BadStartElement);
            SkipSpaces();
            const int k = in.Peek();
            if (k == '>' || k == '/')
                continue;
            if (!IsNameStart(k))
                Fail(ParseFault::BadStartElement);
            ReadName(name);
            SkipSpaces();
            if (in.Get() != '=')
                Fail(ParseFault::BadAttribute);
            SkipSpaces();
            const int quote = in.Get();
            if (quote != '"' && quote != '\'')
                Fail(ParseFault::BadAttribute);
            text.clear();
            Decode(text, char(quote), ParseFault::BadAttribute);
            if (in.Get() != quote)
                Fail(ParseFault::BadAttribute);
            const std::uint32_t attr = d.NewAttr(d.NameId(name), d.Store(text));
            if (lastAttr)
                d.A(lastAttr).next = attr;
            else
                d.N(node).firstAttr = attr;
            lastAttr = attr;
            afterValue = true;
        }
    }

    void EndTag()
    {
        ReadName(name);
        const Frame f = stack.back();
        if (name != d.names[Data::NameOf(d.N(f.node))])
            Fail(ParseFault::EndElementMismatch);
        SkipSpaces();
        if (in.Get() != '>')
            Fail(ParseFault::BadEndElement);
        std::string& value = values[stack.size() - 1];
        QString& wide = wides[stack.size() - 1];
        if (wide.isEmpty()) {
            d.N(f.node).value = d.Store(value);
        } else {
            wide.append(Cp1252Decode(QByteArrayView(value.data(), qsizetype(value.size()))));
            d.N(f.node).value = d.StoreWide(std::move(wide));
            wide = QString();
        }
        stack.pop_back();
    }

    void CDataSection()
    {
        text.clear();
        // A long section is kept unescaped, as characters, as long as escaping them again would
        // give its bytes back; otherwise (or when short) as its bytes.
        QString wide;
        bool bytesOnly = false;
        // Moves the bytes read so far into `wide`; a final backquote, whose escape may go on in
        // what follows, waits unless the section ends.
        const auto toWide = [&](bool end) {
            std::size_t n = text.size();
            if (!end && n > 0 && text[n - 1] == '`')
                --n;
            if (AppendUnescaped(wide, std::string_view(text.data(), n))) {
                text.erase(0, n);
                return;
            }
            // Back to the section's bytes: what was unescaped is escaped again, as it was read.
            std::string raw(d.Encode(TCXmlTools::EscapeText(wide)));
            raw += text;
            text.swap(raw);
            wide = QString();
            bytesOnly = true;
        };
        for (;;) {
            const std::string_view w = in.Window();
            if (w.empty())
                Fail(ParseFault::BadCdata);
            std::size_t i = 0;
            while (i < w.size() && w[i] != ']')
                ++i;
            text.append(w.data(), i);
            in.Skip(i);
            if (!bytesOnly && text.size() >= Data::kWideText)
                toWide(false);
            if (i < w.size()) {
                if (in.PeekAt(1) == ']' && in.PeekAt(2) == '>') {
                    in.Skip(3);
                    break;
                }
                text += ']';
                in.Advance();
            }
        }
        if (!bytesOnly && !wide.isEmpty())
            toWide(true);
        const std::uint32_t node = d.NewNode(Data::CData, 0);
        d.N(node).value = wide.isEmpty() ? d.Store(text) : d.StoreWide(std::move(wide));
        d.Append(stack.back().node, node);
        stack.back().hasChildNode = true;
    }

    // After "<!DOCTYPE": up to its ">", quoted texts passed over; an internal subset is refused.
    void Doctype()
    {
        for (;;) {
            const int c = in.Get();
            if (c < 0 || c == '[' || c == '<')
                Fail(ParseFault::BadDoctype);
            if (c == '>')
                return;
            if (c == '"' || c == '\'') {
                int k;
                while ((k = in.Get()) != c)
                    if (k < 0)
                        Fail(ParseFault::BadDoctype);
            }
        }
    }

    // After "<?": the prolog (target "xml" in any case, at the top level only) or another
    // processing instruction, which is passed over.
    void Instruction(bool top)
    {
        if (!IsNameStart(in.Peek()))
            Fail(ParseFault::BadPi);
        ReadName(name);
        const bool prolog = name.size() == 3 && (name[0] | 0x20) == 'x' && (name[1] | 0x20) == 'm'
                            && (name[2] | 0x20) == 'l';
        if (prolog && !top)
            Fail(ParseFault::BadPi);
        const int c = in.Get();
        text.clear();
        qint64 at = 0;
        if (c == '?') {
            if (in.Get() != '>')
                Fail(ParseFault::BadPi);
        } else if (IsSpace(c)) {
            SkipSpaces();
            if (!prolog) {
                SkipPast("?>", ParseFault::BadPi);
                return;
            }
            // The prolog's attributes end at the first "?>". Their offset serves only to tell
            // where a fault is when they are read as UTF-8 from the code page (in UTF-8 the
            // offset costs a pass over the block).
            if (!in.Utf8())
                at = in.Offset();
            for (;;) {
                const int k = in.Get();
                if (k < 0)
                    Fail(ParseFault::BadPi);
                if (k == '?' && in.Peek() == '>') {
                    in.Advance();
                    break;
                }
                text += char(k);
            }
        } else {
            Fail(ParseFault::BadPi);
        }
        if (prolog)
            Prolog(name, text, at);
    }

    using PrologAttributes = std::vector<std::pair<std::string, std::string>>;

    // The prolog's content (which starts at offset `at` of the file): attributes separated by
    // blanks, values quoted. Only the first prolog is kept, and its encoding read: the bytes after
    // it are read as it declares.
    void Prolog(const std::string& target, std::string& content, qint64 at)
    {
        PrologAttributes attributes = ReadPrologAttributes(content);
        if (d.hasProlog)
            return;
        const auto encoding = std::find_if(attributes.begin(), attributes.end(),
                                           [](const auto& a) { return a.first == "encoding"; });
        if (!in.Utf8() && encoding != attributes.end()) {
            switch (DeclaredEncoding(encoding->second)) {
            case Encoding::CodePage:
                break;
            case Encoding::Unknown:
                throw TXmlEncodingRefused{encoding->second};
            case Encoding::Utf8:
                // The root was read in the code page before the declaration came.
                if (d.Root())
                    Fail(ParseFault::BadPi);
                if (std::any_of(content.begin(), content.end(), [](char c) { return c & 0x80; })) {
                    const TUtf8Read r = Utf8ToCp1252(content.data(), content.size(), content.data());
                    if (r.stop != TUtf8Read::End)
                        throw TXmlCharFault{r.stop == TUtf8Read::Cut ? TUtf8Read::NotUtf8 : r.stop, r.character,
                                            content.substr(r.read, r.stop == TUtf8Read::Cut ? content.npos : r.length),
                                            at + qint64(r.read)};
                    content.resize(r.written);
                    attributes = ReadPrologAttributes(content);
                }
                in.ReadUtf8();
                break;
            }
        }
        // The tree holds the code page's bytes, which the writer puts out under the prolog it
        // kept: a document read as UTF-8 is written as ISO-8859-1.
        if (in.Utf8())
            for (auto& [attrName, value] : attributes)
                if (attrName == "encoding")
                    value = "iso-8859-1";
        std::uint32_t last = 0;
        d.hasProlog = true;
        d.prologName = d.NameId(target);
        d.prologAttr = 0;
        for (const auto& [attrName, value] : attributes) {
            const std::uint32_t attr = d.NewAttr(d.NameId(attrName), d.Store(value));
            if (last)
                d.A(last).next = attr;
            else
                d.prologAttr = attr;
            last = attr;
        }
    }

    PrologAttributes ReadPrologAttributes(const std::string& content)
    {
        PrologAttributes attributes;
        std::size_t i = 0;
        const std::size_t n = content.size();
        const auto at = [&](std::size_t k) { return k < n ? static_cast<unsigned char>(content[k]) : -1; };
        while (i < n) {
            if (IsSpace(at(i))) {
                ++i;
                continue;
            }
            if (!attributes.empty() && !IsSpace(at(i - 1)))
                Fail(ParseFault::BadPi);
            if (!IsNameStart(at(i)))
                Fail(ParseFault::BadPi);
            const std::size_t start = i;
            while (IsName(at(i)))
                ++i;
            std::string attrName = content.substr(start, i - start);
            while (IsSpace(at(i)))
                ++i;
            if (at(i) != '=')
                Fail(ParseFault::BadPi);
            ++i;
            while (IsSpace(at(i)))
                ++i;
            const int quote = at(i);
            if (quote != '"' && quote != '\'')
                Fail(ParseFault::BadPi);
            ++i;
            const std::size_t close = content.find(char(quote), i);
            if (close == std::string::npos)
                Fail(ParseFault::BadPi);
            std::string value;
            TXmlInput inner(content.data() + i, close - i);
            Parser sub(d, inner);
            sub.Decode(value, char(quote), ParseFault::BadPi);
            i = close + 1;
            attributes.emplace_back(std::move(attrName), std::move(value));
        }
        return attributes;
    }

    Data& d;
    TXmlInput& in;
    std::vector<Frame> stack;
    std::vector<std::string> values; // the value of each open element
    std::vector<QString> wides;      // ... once it has grown long, as characters
    std::string name, text, blanks, ref;
};

QString FaultText(ParseFault fault)
{
    switch (fault) {
    case ParseFault::UnrecognizedTag: return QStringLiteral("balise non reconnue");
    case ParseFault::BadPi: return QStringLiteral("déclaration ou instruction de traitement incorrecte");
    case ParseFault::BadComment: return QStringLiteral("commentaire incorrect");
    case ParseFault::BadCdata: return QStringLiteral("section CDATA incorrecte");
    case ParseFault::BadDoctype: return QStringLiteral("déclaration de type de document incorrecte");
    case ParseFault::BadPcdata: return QStringLiteral("texte incorrect");
    case ParseFault::BadStartElement: return QStringLiteral("balise ouvrante incorrecte");
    case ParseFault::BadAttribute: return QStringLiteral("attribut incorrect");
    case ParseFault::BadEndElement: return QStringLiteral("balise fermante incorrecte");
    case ParseFault::EndElementMismatch:
        return QStringLiteral("balise fermante qui ne correspond pas à la balise ouverte");
    case ParseFault::NoDocumentElement: return QStringLiteral("aucun élément racine");
    case ParseFault::ReadError: return QStringLiteral("erreur de lecture");
    }
    return QString();
}

qint64 LineOf(QIODevice& source, qint64 offset)
{
    qint64 line = 1;
    qint64 at = 0;
    char buf[65536];
    qint64 n;
    while (at < offset && (n = source.read(buf, qMin<qint64>(sizeof buf, offset - at))) > 0) {
        line += std::count(buf, buf + n, '\n');
        at += n;
    }
    return line;
}

// ---- the writer -------------------------------------------------------------------------------

const char* Entity(unsigned char c)
{
    switch (c) {
    case '"': return "&quot;";
    case '&': return "&amp;";
    case '\'': return "&apos;";
    case '<': return "&lt;";
    case '>': return "&gt;";
    default: return nullptr;
    }
}

// The bytes below 128 that Entity replaces.
constexpr auto kSpecial = [] {
    std::array<bool, 128> t{};
    for (const unsigned char c : {'"', '&', '\'', '<', '>'})
        t[c] = true;
    return t;
}();

// The bytes a value writes as they are: below 128 and none of the five specials.
constexpr auto kPlain = [] {
    std::array<bool, 256> t{};
    for (int c = 0; c < 128; ++c)
        t[std::size_t(c)] = !kSpecial[std::size_t(c)];
    return t;
}();

// Values: entities for the five specials, a character reference for every byte above 127.
void AppendXmlText(std::string& out, std::string_view bytes)
{
    static const char kHex[] = "0123456789abcdef";
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    std::size_t run = 0; // bytes written as they are, appended together
    for (std::size_t k = 0; k < n; ++k) {
        const unsigned char c = b[k];
        if (kPlain[c])
            continue;
        out.append(bytes.data() + run, k - run);
        run = k + 1;
        if (const char* entity = Entity(c)) {
            out.append(entity, std::char_traits<char>::length(entity));
        } else {
            const char ref[6] = {'&', '#', 'x', kHex[c >> 4], kHex[c & 15], ';'};
            out.append(ref, 6);
        }
    }
    out.append(bytes.data() + run, n - run);
}

// A CDATA section and its line end.
void AppendXmlCData(std::string& out, std::string_view bytes)
{
    out.append("<![CDATA[", 9);
    // "]]>" would end the section: close it before the ">" and open another. Texts escaped by
    // AddText never hold a "]".
    std::size_t from = 0;
    for (std::size_t k = bytes.find("]]>"); k != std::string_view::npos; k = bytes.find("]]>", k + 2)) {
        out.append(bytes.data() + from, k + 2 - from);
        out += "]]><![CDATA[";
        from = k + 2;
    }
    out.append(bytes.data() + from, bytes.size() - from);
    out.append("]]>\r\n", 5);
}

class Writer {
public:
    Writer(Data& data, QIODevice* device) : d(data), m_device(device) { m_out.reserve(kChunk + 4096); }
    // For a file stream: the chunks go to its thread, and the pieces written ahead that `owners`
    // holds (by the end of their bytes: the numbers in the document's pieces) go with them.
    Writer(Data& data, TXmlStreamState& stream, std::unordered_map<const char*, std::size_t>* owners, std::size_t depth)
        : d(data), m_device(nullptr), m_stream(&stream), m_owners(owners), m_base(depth)
    {
        m_out.reserve(kChunk + 4096);
    }

    // The prolog and the root's start tag (the root holds children: its end tag comes later).
    void Opening(std::uint32_t root)
    {
        if (d.hasProlog) {
            m_out += "<?";
            Name(d.prologName);
            Attributes(d.prologAttr);
            m_out += "?>\r\n";
        }
        m_out += '<';
        Name(Data::NameOf(d.N(root)));
        Attributes(d.N(root).firstAttr);
        m_out += ">\r\n";
    }

    // One element and what it holds.
    void Element(std::uint32_t node) { Tree(node); }

    void Closing(std::uint32_t root)
    {
        m_out += "</";
        Name(Data::NameOf(d.N(root)));
        m_out += ">\r\n";
    }

    // What is held goes to the file (or its thread).
    void Flush()
    {
        if (m_stream) {
            if (m_out.empty())
                return;
            auto owner = std::make_unique<std::string>(std::move(m_out));
            const std::string_view bytes(*owner);
            m_stream->Send(std::move(owner), bytes);
            m_out = std::string();
            m_out.reserve(kChunk + 4096);
            return;
        }
        if (!m_device || m_out.empty())
            return;
        Write(m_out);
        m_out.clear(); // keeps its buffer for the next chunk
    }

    void Document()
    {
        if (d.hasProlog) {
            m_out += "<?";
            Name(d.prologName);
            Attributes(d.prologAttr);
            m_out += "?>\r\n";
        }
        if (const std::uint32_t root = d.Root())
            Tree(root);
        Flush();
    }

    QByteArray Bytes() const { return QByteArray(m_out.data(), qsizetype(m_out.size())); }

private:
    static constexpr std::size_t kChunk = 1 << 20;
    static constexpr qsizetype kPiece = 1 << 16;

    // Depth-first without recursion: a deeply nested file must not exhaust the stack.
    void Tree(std::uint32_t root)
    {
        std::vector<std::uint32_t> open;
        std::uint32_t i = root;
        for (;;) {
            const Data::Node& n = d.N(i);
            if (Data::KindOf(n) == Data::Bytes) {
                const std::string_view bytes = Data::View(n.value);
                if (m_stream) {
                    Piece(bytes);
                } else if (m_device && bytes.size() >= kChunk / 8) {
                    Flush();
                    Write(bytes);
                } else {
                    m_out += bytes;
                }
            } else if (Data::KindOf(n) == Data::CData) {
                Indent(open.size());
                if (Data::IsWide(n.value))
                    WideCData(d.Wide(n.value));
                else
                    CData(Data::View(n.value));
            } else {
                Indent(open.size());
                m_out += '<';
                Name(Data::NameOf(n));
                Attributes(n.firstAttr);
                if (n.firstChild) {
                    m_out += ">\r\n";
                    open.push_back(i);
                    i = n.firstChild;
                    continue;
                }
                const bool wide = Data::IsWide(n.value);
                const std::string_view value = wide ? std::string_view() : Data::View(n.value);
                if (!wide && value.empty()) {
                    m_out += "/>\r\n";
                } else {
                    m_out += '>';
                    if (wide)
                        WideText(d.Wide(n.value));
                    else
                        Text(value);
                    m_out += "</";
                    Name(Data::NameOf(n));
                    m_out += ">\r\n";
                }
            }
            if ((m_device || m_stream) && m_out.size() >= kChunk)
                Flush();
            // The next sibling, closing the elements that have no more children.
            for (;;) {
                if (open.empty())
                    return;
                if (const std::uint32_t next = d.N(i).next) {
                    i = next;
                    break;
                }
                i = open.back();
                open.pop_back();
                Indent(open.size());
                m_out += "</";
                Name(Data::NameOf(d.N(i)));
                m_out += ">\r\n";
            }
        }
    }

    void Indent(std::size_t depth) { m_out.append((m_base + depth) * 2, ' '); }

    // A piece written ahead, for a stream: a large one goes to the thread as it is, with the
    // piece itself when the document holds it; a small one is copied. Either way the document
    // lets it go.
    void Piece(std::string_view bytes)
    {
        std::unique_ptr<std::string> owner;
        if (m_owners)
            if (const auto found = m_owners->find(bytes.data() + bytes.size()); found != m_owners->end())
                owner = std::move(d.pieces[found->second]);
        if (!owner || bytes.size() < kChunk / 8) {
            m_out += bytes;
            return;
        }
        Flush();
        m_stream->Send(std::move(owner), bytes);
    }

    void Attributes(std::uint32_t a)
    {
        for (; a; a = d.A(a).next) {
            m_out += ' ';
            Name(d.A(a).name);
            m_out += "=\"";
            Text(Data::View(d.A(a).value));
            m_out += '"';
        }
    }

    void Text(std::string_view bytes) { AppendXmlText(m_out, bytes); }

    // Names as values, except that bytes above 127 stay raw: a character reference is not
    // allowed in a name, and the prolog declares the bytes' encoding.
    void Name(std::uint32_t id)
    {
        const std::string& name = d.names[id];
        if (std::none_of(name.begin(), name.end(), [](char ch) { return Entity(static_cast<unsigned char>(ch)); })) {
            m_out += name;
            return;
        }
        for (const char ch : name) {
            if (const char* entity = Entity(static_cast<unsigned char>(ch)))
                m_out += entity;
            else
                m_out += ch;
        }
    }

    void CData(std::string_view bytes) { AppendXmlCData(m_out, bytes); }

    // A long text kept as characters, encoded a piece at a time.
    void WideText(const QString& text)
    {
        for (qsizetype at = 0; at < text.size(); at += kPiece) {
            Text(d.Encode(QStringView(text).mid(at, kPiece)));
            if ((m_device || m_stream) && m_out.size() >= kChunk)
                Flush();
        }
    }

    // A long CDATA section kept unescaped: escaped again a piece at a time. It holds no "]".
    void WideCData(const QString& text)
    {
        m_out += "<![CDATA[";
        for (qsizetype at = 0; at < text.size(); at += kPiece) {
            const std::string_view bytes = d.Encode(TCXmlTools::EscapeText(text.mid(at, kPiece)));
            m_out.append(bytes.data(), bytes.size());
            if ((m_device || m_stream) && m_out.size() >= kChunk)
                Flush();
        }
        m_out += "]]>\r\n";
    }

    void Write(std::string_view bytes)
    {
        if (m_device->write(bytes.data(), qint64(bytes.size())) != qint64(bytes.size()))
            throw Exception(QStringLiteral("Erreur d'écriture."));
    }

    Data& d;
    QIODevice* m_device;
    TXmlStreamState* m_stream = nullptr;
    std::unordered_map<const char*, std::size_t>* m_owners = nullptr;
    std::size_t m_base = 0; // depth of the elements written
    std::string m_out;
};

} // namespace

// ---- TXmlNode ---------------------------------------------------------------------------------

bool TXmlNode::IsElement() const { return m_index && Data::KindOf(m_data->N(m_index)) == Data::Element; }
bool TXmlNode::IsCData() const { return m_index && Data::KindOf(m_data->N(m_index)) == Data::CData; }

QString TXmlNode::Name() const
{
    if (!m_index)
        return QString();
    return FromBytes(m_data->names[Data::NameOf(m_data->N(m_index))]);
}

void TXmlNode::SetName(const QString& name)
{
    if (IsElement())
        m_data->N(m_index).kindAndName = (std::uint32_t(Data::Element) << 30) | m_data->NameId(m_data->Encode(name));
}

QString TXmlNode::Value() const
{
    if (!m_index)
        return QString();
    const char* stored = m_data->N(m_index).value;
    if (Data::IsWide(stored))
        return IsCData() ? TCXmlTools::EscapeText(m_data->Wide(stored)) : m_data->Wide(stored);
    return FromBytes(Data::View(stored));
}

void TXmlNode::SetValue(const QString& value)
{
    if (IsElement() || IsCData()) {
        m_data->Release(m_data->N(m_index).value);
        m_data->N(m_index).value = m_data->Store(m_data->Encode(value));
    }
}

void TXmlNode::SetLatin1Value(QLatin1StringView value)
{
    if (IsElement() || IsCData()) {
        m_data->Release(m_data->N(m_index).value);
        m_data->N(m_index).value = m_data->Store(m_data->Encode(value));
    }
}

QList<TXmlNode::Attribute> TXmlNode::Attributes() const
{
    QList<Attribute> list;
    if (IsElement())
        for (std::uint32_t a = m_data->N(m_index).firstAttr; a; a = m_data->A(a).next)
            list.append({FromBytes(m_data->names[m_data->A(a).name]), FromBytes(Data::View(m_data->A(a).value))});
    return list;
}

int TXmlNode::AttributeCount() const
{
    int count = 0;
    if (IsElement())
        for (std::uint32_t a = m_data->N(m_index).firstAttr; a; a = m_data->A(a).next)
            ++count;
    return count;
}

QString TXmlNode::AttributeValue(const QString& name) const
{
    if (!IsElement())
        return QString();
    const auto id = m_data->nameIds.find(m_data->Encode(name));
    if (id == m_data->nameIds.end())
        return QString();
    for (std::uint32_t a = m_data->N(m_index).firstAttr; a; a = m_data->A(a).next)
        if (m_data->A(a).name == id->second)
            return FromBytes(Data::View(m_data->A(a).value));
    return QString();
}

void TXmlNode::AddAttribute(const QString& name, const QString& value)
{
    if (!IsElement())
        return;
    // One after the other: both go through the same encoding buffer.
    const std::uint32_t id = m_data->NameId(m_data->Encode(name));
    const char* stored = m_data->Store(m_data->Encode(value));
    m_data->AppendAttr(m_index, m_data->NewAttr(id, stored));
}

bool TXmlNode::HasChildren() const { return IsElement() && m_data->N(m_index).firstChild != 0; }

int TXmlNode::ChildCount() const
{
    int count = 0;
    for (TXmlNode c = FirstChild(); c; c = c.NextSibling())
        ++count;
    return count;
}

TXmlNode TXmlNode::Child(int index) const
{
    if (index < 0)
        return TXmlNode();
    TXmlNode c = FirstChild();
    while (c && index-- > 0)
        c = c.NextSibling();
    return c;
}

TXmlNode TXmlNode::FirstChild() const
{
    return IsElement() ? TXmlNode(m_data, m_data->N(m_index).firstChild) : TXmlNode();
}

TXmlNode TXmlNode::LastChild() const
{
    return IsElement() ? TXmlNode(m_data, m_data->N(m_index).lastChild) : TXmlNode();
}

TXmlNode TXmlNode::NextSibling() const { return m_index ? TXmlNode(m_data, m_data->N(m_index).next) : TXmlNode(); }

TXmlNode TXmlNode::Parent() const
{
    if (!m_index)
        return TXmlNode();
    const std::uint32_t p = m_data->N(m_index).parent;
    return (p && Data::KindOf(m_data->N(p)) == Data::Element) ? TXmlNode(m_data, p) : TXmlNode();
}

TXmlNode TXmlNode::AddChild(const QString& name)
{
    if (!IsElement())
        return TXmlNode();
    const std::uint32_t c = m_data->NewNode(Data::Element, m_data->NameId(m_data->Encode(name)));
    m_data->Append(m_index, c);
    return TXmlNode(m_data, c);
}

TXmlNode TXmlNode::AddCData(const QString& text)
{
    if (!IsElement())
        return TXmlNode();
    const std::uint32_t c = m_data->NewNode(Data::CData, 0);
    m_data->N(c).value = m_data->Store(m_data->Encode(text));
    m_data->Append(m_index, c);
    return TXmlNode(m_data, c);
}

// ---- TXmlPieces --------------------------------------------------------------------------------

TXmlPieces::TXmlPieces(TXmlNode parent) : m_parent(parent)
{
    for (TXmlNode p = parent; p; p = p.Parent())
        ++m_depth;
    Start();
}

void TXmlPieces::Start()
{
    m_out = std::string();
    m_out.reserve(kPiece + 64 * 1024);
    m_out.assign(kLengthRoom, '\0');
}

void TXmlPieces::Indent() { m_out.append(std::size_t(2 * (m_depth + m_open.size())), ' '); }

void TXmlPieces::Encode(QStringView text)
{
    if (m_scratch.size() < std::size_t(text.size()))
        m_scratch.resize(std::size_t(text.size()));
    AppendXmlText(m_out, std::string_view(m_scratch.data(), std::size_t(Cp1252EncodeTo(text, m_scratch.data()))));
}

void TXmlPieces::Encode(QLatin1StringView text)
{
    bool ascii = true;
    for (const char c : text)
        ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (ascii) {
        AppendXmlText(m_out, std::string_view(text.data(), std::size_t(text.size())));
        return;
    }
    Encode(QStringView(QString(text)));
}

void TXmlPieces::Open(std::string_view name)
{
    Indent();
    m_out += '<';
    m_out += name;
    m_out.append(">\r\n", 3);
    m_open.push_back(std::string(name));
}

void TXmlPieces::Close()
{
    if (m_open.empty())
        return;
    const std::string name = std::move(m_open.back());
    m_open.pop_back();
    Indent();
    m_out.append("</", 2);
    m_out += name;
    m_out.append(">\r\n", 3);
    if (m_open.empty() && m_out.size() >= kPiece)
        Flush();
}

template <typename Text>
void TXmlPieces::Value(std::string_view name, Text value)
{
    Indent();
    m_out += '<';
    m_out += name;
    if (value.isEmpty()) {
        m_out.append("/>\r\n", 4);
        return;
    }
    m_out += '>';
    Encode(value);
    m_out.append("</", 2);
    m_out += name;
    m_out.append(">\r\n", 3);
}

void TXmlPieces::Element(std::string_view name, QStringView value) { Value(name, value); }

void TXmlPieces::Element(std::string_view name, QLatin1StringView value) { Value(name, value); }

void TXmlPieces::ElementBytes(std::string_view name, std::string_view bytes)
{
    Indent();
    m_out += '<';
    m_out += name;
    if (bytes.empty()) {
        m_out.append("/>\r\n", 4);
        return;
    }
    m_out += '>';
    AppendXmlText(m_out, bytes);
    m_out.append("</", 2);
    m_out += name;
    m_out.append(">\r\n", 3);
}

void TXmlPieces::ElementCData(std::string_view name, QStringView text)
{
    if (m_scratch.size() < std::size_t(text.size()))
        m_scratch.resize(std::size_t(text.size()));
    ElementCDataBytes(name, std::string_view(m_scratch.data(), std::size_t(Cp1252EncodeTo(text, m_scratch.data()))));
}

void TXmlPieces::ElementCDataBytes(std::string_view name, std::string_view bytes)
{
    Open(name);
    Indent();
    AppendXmlCData(m_out, bytes);
    Close();
}

TXmlPieces::Tag TXmlPieces::MakeTag(std::string_view name, int open) const
{
    Tag t;
    const std::string indent(std::size_t(2 * (m_depth + open)), ' ');
    t.start = indent + '<' + std::string(name) + '>';
    t.end = "</" + std::string(name) + ">\r\n";
    t.empty = indent + '<' + std::string(name) + "/>\r\n";
    t.startLine = t.start + "\r\n";
    t.inside = indent + "  ";
    t.endLine = indent + t.end;
    return t;
}

void TXmlPieces::Element(const Tag& tag, QLatin1StringView value)
{
    if (value.isEmpty()) {
        m_out += tag.empty;
        return;
    }
    m_out += tag.start;
    Encode(value);
    m_out += tag.end;
}

void TXmlPieces::Element(const Tag& tag, QStringView value)
{
    if (value.isEmpty()) {
        m_out += tag.empty;
        return;
    }
    m_out += tag.start;
    Encode(value);
    m_out += tag.end;
}

void TXmlPieces::ElementBytes(const Tag& tag, std::string_view bytes)
{
    if (bytes.empty()) {
        m_out += tag.empty;
        return;
    }
    m_out += tag.start;
    AppendXmlText(m_out, bytes);
    m_out += tag.end;
}

void TXmlPieces::ElementCDataBytes(const Tag& tag, std::string_view bytes)
{
    m_out += tag.startLine;
    m_out += tag.inside;
    AppendXmlCData(m_out, bytes);
    m_out += tag.endLine;
}

void TXmlPieces::ElementCData(const Tag& tag, QStringView text)
{
    if (m_scratch.size() < std::size_t(text.size()))
        m_scratch.resize(std::size_t(text.size()));
    ElementCDataBytes(tag, std::string_view(m_scratch.data(), std::size_t(Cp1252EncodeTo(text, m_scratch.data()))));
}

void TXmlPieces::Flush()
{
    if (m_out.size() <= kLengthRoom || !m_parent.IsElement())
        return;
    // The length as Store writes it, just before the bytes.
    char length[kLengthRoom];
    std::size_t size = 0;
    for (std::size_t len = m_out.size() - kLengthRoom;; len >>= 7) {
        if (len < 0x80) {
            length[size++] = char(len);
            break;
        }
        length[size++] = char(0x80 | (len & 0x7F));
    }
    char* at = m_out.data() + kLengthRoom - size;
    std::memcpy(at, length, size);
    TXmlData* d = m_parent.m_data;
    d->pieces.push_back(std::make_unique<std::string>(std::move(m_out)));
    const std::uint32_t c = d->NewNode(Data::Bytes, 0);
    d->N(c).value = d->pieces.back()->data() + kLengthRoom - size;
    d->Append(m_parent.m_index, c);
    Start();
}

void TXmlPieces::Drop()
{
    m_out.resize(kLengthRoom);
    m_open.clear();
}

void TXmlNode::RemoveChild(const TXmlNode& child)
{
    if (!IsElement() || child.m_data != m_data || !child.m_index)
        return;
    Data::Node& p = m_data->N(m_index);
    std::uint32_t prev = 0;
    for (std::uint32_t c = p.firstChild; c; prev = c, c = m_data->N(c).next) {
        if (c != child.m_index)
            continue;
        const std::uint32_t next = m_data->N(c).next;
        if (prev)
            m_data->N(prev).next = next;
        else
            p.firstChild = next;
        if (p.lastChild == c)
            p.lastChild = prev;
        m_data->N(c).parent = 0;
        m_data->N(c).next = 0;
        return;
    }
}

void TXmlNode::Clear()
{
    if (!m_index)
        return;
    if (m_index == m_data->Root()) {
        // The whole content goes: start the storage afresh, keeping the root's name and the
        // prolog. The root keeps its number, so handles to it stay valid.
        const std::string rootName = m_data->names[Data::NameOf(m_data->N(m_index))];
        const bool hasProlog = m_data->hasProlog;
        const std::string prologName = m_data->names[m_data->prologName];
        std::vector<std::pair<std::string, std::string>> prolog;
        for (std::uint32_t a = m_data->prologAttr; a; a = m_data->A(a).next)
            prolog.emplace_back(m_data->names[m_data->A(a).name], std::string(Data::View(m_data->A(a).value)));
        m_data->Reset();
        if (hasProlog) {
            m_data->hasProlog = true;
            m_data->prologName = m_data->NameId(prologName);
            std::uint32_t last = 0;
            for (const auto& [name, value] : prolog) {
                const std::uint32_t a = m_data->NewAttr(m_data->NameId(name), m_data->Store(value));
                if (last)
                    m_data->A(last).next = a;
                else
                    m_data->prologAttr = a;
                last = a;
            }
        }
        const std::uint32_t root = m_data->NewNode(Data::Element, m_data->NameId(rootName));
        m_data->Append(1, root);
        m_index = root;
        return;
    }
    Data::Node& n = m_data->N(m_index);
    m_data->Release(n.value);
    n.value = nullptr;
    if (Data::KindOf(n) == Data::Element) {
        for (std::uint32_t c = n.firstChild; c; c = m_data->N(c).next)
            m_data->N(c).parent = 0;
        n.firstChild = n.lastChild = 0;
        n.firstAttr = 0;
    }
}

// ---- TXmlDocument -----------------------------------------------------------------------------

TXmlDocument::TXmlDocument() : m_data(std::make_unique<TXmlData>()) { Clear(); }

TXmlDocument::~TXmlDocument() = default;

void TXmlDocument::Clear()
{
    m_data->Reset();
    m_data->hasProlog = true;
    m_data->prologName = m_data->NameId("xml");
    const std::uint32_t version = m_data->NewAttr(m_data->NameId("version"), m_data->Store("1.0"));
    m_data->A(version).next = m_data->NewAttr(m_data->NameId("encoding"), m_data->Store("iso-8859-1"));
    m_data->prologAttr = version;
    const std::uint32_t root = m_data->NewNode(TXmlData::Element, m_data->NameId("racine"));
    m_data->Append(1, root);
}

TXmlNode TXmlDocument::Root() const { return TXmlNode(m_data.get(), m_data->Root()); }

namespace {

// What a refused character is called: its glyph when it shows, and its number.
QString CharacterText(char32_t c)
{
    QString number = QString::number(std::uint32_t(c), 16).toUpper();
    number = QStringLiteral("U+") + number.rightJustified(4, QLatin1Char('0'));
    if (!QChar::isPrint(c))
        return number;
    return QStringLiteral("« ") + QString::fromUcs4(&c, 1) + QStringLiteral(" » (") + number + QLatin1Char(')');
}

QString BytesText(std::string_view bytes)
{
    QString out;
    for (const char b : bytes) {
        if (!out.isEmpty())
            out += QLatin1Char(' ');
        out += QString::number(static_cast<unsigned char>(b), 16).toUpper().rightJustified(2, QLatin1Char('0'));
    }
    return out;
}

} // namespace

void TXmlDocument::Load(TXmlInput& input, const QString& fileName, const QByteArray* bytes)
{
    const QString subject = fileName.isEmpty() ? QStringLiteral("Le document")
                                               : QStringLiteral("Le fichier \"") + fileName + QLatin1Char('"');
    const auto lineOf = [&](qint64 offset) {
        if (bytes)
            return 1 + qint64(std::count(bytes->constBegin(), bytes->constBegin() + qMin<qint64>(offset, bytes->size()), '\n'));
        QFile again(fileName);
        return again.open(QIODevice::ReadOnly) ? LineOf(again, offset) : qint64(1);
    };
    const auto line = [&](qint64 offset) {
        return QStringLiteral(" (ligne ") + QString::number(lineOf(offset)) + QStringLiteral(").");
    };
    m_data->Reset();
    try {
        // A file that begins with the byte order mark of UTF-8 is UTF-8, whatever its prolog says
        // (an editor that saves "UTF-8 with BOM" keeps the declaration it found).
        if (input.PeekAt(0) == 0xEF && input.PeekAt(1) == 0xBB && input.PeekAt(2) == 0xBF) {
            input.Skip(3);
            input.ReadUtf8();
        }
        Parser(*m_data, input).Run();
    } catch (const ParseError& e) {
        Clear();
        QString text = subject + QStringLiteral(" n'est pas un document XML valide : ") + FaultText(e.fault);
        if (e.fault != ParseFault::NoDocumentElement && e.fault != ParseFault::ReadError)
            throw Exception(text + line(e.offset));
        throw Exception(text + QLatin1Char('.'));
    } catch (const TXmlCharFault& e) {
        Clear();
        if (e.stop == TUtf8Read::Outside)
            throw Exception(subject + QStringLiteral(" contient le caractère ") + CharacterText(e.character)
                            + QStringLiteral(", absent du jeu de caractères Windows-1252") + line(e.offset));
        throw Exception(subject + QStringLiteral(" n'est pas un document XML valide : ")
                        + (e.bytes.size() == 1 ? QStringLiteral("l'octet ") + BytesText(e.bytes)
                                                     + QStringLiteral(" ne forme pas un caractère UTF-8")
                                               : QStringLiteral("les octets ") + BytesText(e.bytes)
                                                     + QStringLiteral(" ne forment pas un caractère UTF-8"))
                        + line(e.offset));
    } catch (const TXmlEncodingRefused& e) {
        Clear();
        throw Exception(subject + QStringLiteral(" déclare l'encodage « ") + FromBytes(e.name)
                        + QStringLiteral(" », que ce programme ne sait pas lire (encodages lus : UTF-8, ISO-8859-1, "
                                         "Windows-1252, US-ASCII)."));
    } catch (...) {
        Clear();
        throw;
    }
}

namespace {
std::size_t fileBlockForTests = 0;
} // namespace

void TXmlDocument::SetFileBlockSizeForTests(std::size_t size) { fileBlockForTests = size; }

void TXmlDocument::LoadFromFile(const QString& fileName)
{
    m_data->Reset();
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly)) {
        Clear();
        throw Exception(QStringLiteral("Impossible d'ouvrir le fichier \"") + fileName + QStringLiteral("\"."));
    }
    TXmlInput input(&f, fileBlockForTests ? fileBlockForTests : TXmlInput::kBlock);
    Load(input, fileName, nullptr);
}

void TXmlDocument::LoadFromBytes(const QByteArray& bytes)
{
    TXmlInput input(bytes.constData(), std::size_t(bytes.size()));
    Load(input, QString(), &bytes);
}

void TXmlDocument::SaveToFile(const QString& fileName) const
{
    QSaveFile f(fileName);
    if (!f.open(QIODevice::WriteOnly))
        throw Exception(QStringLiteral("Impossible de créer le fichier \"") + fileName + QStringLiteral("\"."));
    try {
        Writer(*m_data, &f).Document();
    } catch (const Exception&) {
        f.cancelWriting();
        throw Exception(QStringLiteral("Erreur d'écriture dans le fichier \"") + fileName + QStringLiteral("\"."));
    }
    // Once the desktop has ended the program the old file stays (the new one goes with the
    // QSaveFile).
    if (!CommitSaveFile(f))
        throw Exception(QStringLiteral("Erreur d'écriture dans le fichier \"") + fileName + QStringLiteral("\"."));
}

// ---- TXmlFileStream ----------------------------------------------------------------------------

TXmlFileStream::TXmlFileStream(TXmlDocument& document) : m_document(document) {}

// Without Commit the file written so far is dropped (QSaveFile keeps the old one).
TXmlFileStream::~TXmlFileStream() = default;

bool TXmlFileStream::Open(const QString& fileName)
{
    TXmlData& d = *m_document.m_data;
    const std::uint32_t root = d.Root();
    if (m_state || !root || !d.N(root).firstChild)
        return false;
    auto state = std::make_unique<TXmlStreamState>(d);
    state->fileName = fileName;
    state->file.setFileName(fileName);
    if (!state->file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return false;
    if (m_deviceForTests)
        state->out = m_deviceForTests;
    m_state = std::move(state);
    m_state->thread = std::thread([s = m_state.get()] { s->Run(); });
    Writer w(d, *m_state, nullptr, 1);
    w.Opening(root);
    for (std::uint32_t c = d.N(root).firstChild; c; c = d.N(c).next) {
        w.Element(c);
        m_state->written = c;
    }
    w.Flush();
    return true;
}

void TXmlFileStream::Put()
{
    if (!m_state)
        return;
    TXmlData& d = *m_document.m_data;
    const std::uint32_t root = d.Root();
    std::uint32_t next = m_state->written ? d.N(m_state->written).next : d.N(root).firstChild;
    if (!next)
        return;
    // The pieces made since the last Put, by the end of their bytes.
    std::unordered_map<const char*, std::size_t> owners;
    for (std::size_t i = m_state->pieces; i < d.pieces.size(); ++i)
        if (d.pieces[i])
            owners.emplace(d.pieces[i]->data() + d.pieces[i]->size(), i);
    Writer w(d, *m_state, &owners, 1);
    for (; next; next = d.N(next).next) {
        w.Element(next);
        // What it held may be gone: it is left empty.
        d.N(next).firstChild = d.N(next).lastChild = 0;
        m_state->written = next;
    }
    w.Flush();
    m_state->pieces = d.pieces.size();
}

void TXmlFileStream::Commit()
{
    if (!m_state)
        return;
    Put();
    const std::unique_ptr<TXmlStreamState> state = std::move(m_state);
    Writer w(*m_document.m_data, *state, nullptr, 0);
    w.Closing(m_document.m_data->Root());
    w.Flush();
    state->Stop();
    const QString failed = QStringLiteral("Erreur d'écriture dans le fichier \"") + state->fileName + QStringLiteral("\".");
    if (state->failed) {
        state->file.cancelWriting();
        throw Exception(failed);
    }
    if (!CommitSaveFile(state->file))
        throw Exception(failed);
}

QByteArray TXmlDocument::SaveToBytes() const
{
    Writer w(*m_data, nullptr);
    w.Document();
    return w.Bytes();
}

// ---- TCXmlTools -------------------------------------------------------------------------------

TCXmlTools::TCXmlTools(TXmlDocument* document)
    : m_document(document ? document : new TXmlDocument), m_ownsDocument(document == nullptr)
{
}

TCXmlTools::~TCXmlTools()
{
    if (m_ownsDocument)
        delete m_document;
}

void TCXmlTools::LoadFromFile(const QString& fileName) { m_document->LoadFromFile(fileName); }

void TCXmlTools::SaveToFile(const QString& fileName) const { m_document->SaveToFile(fileName); }

TXmlNode TCXmlTools::Root() const { return m_document ? m_document->Root() : TXmlNode(); }

void TCXmlTools::ClearRoot() { Root().Clear(); }

void TCXmlTools::WriteHeader(const QString& rootName, const QString& type, const QString& description,
                             const QString& mode, const QString& signature, const QString& format)
{
    TXmlNode root = Root();
    root.Clear();
    root.SetName(rootName);
    root.AddChild(QStringLiteral("type")).SetValue(type);
    root.AddChild(QStringLiteral("format")).SetValue(format);
    if (!signature.isEmpty())
        root.AddChild(QStringLiteral("signature")).SetValue(signature);
    root.AddChild(QStringLiteral("mode")).SetValue(mode);
    root.AddChild(QStringLiteral("date")).SetValue(FormatDateTime(QStringLiteral("dd/mm/yyyy hh:nn"), Now()));
    root.AddChild(QStringLiteral("descriptif"))
        .SetValue(description.isEmpty() ? QStringLiteral("pas de descriptif") : description);
}

bool TCXmlTools::FindChild(const TXmlNode& element, const QString& name, TXmlNode& child)
{
    TXmlNode found;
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
    // The digits written in place: an export writes hundreds of thousands of them.
    char digits[16];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    child.SetLatin1Value(QLatin1StringView(digits, end - digits));
    return child;
}

QString TCXmlTools::EscapeText(const QString& text)
{
    if (std::none_of(text.begin(), text.end(), [](QChar c) { return c == u'`' || c == u'[' || c == u']'; }))
        return text;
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

QString TCXmlTools::UnescapeText(const QString& text)
{
    // The reverse replacements, in one pass from left to right (see Unescaped).
    if (!text.contains(QLatin1Char('`')))
        return text;
    QString out(text.size(), Qt::Uninitialized);
    auto* o = reinterpret_cast<char16_t*>(out.data());
    const auto* in = reinterpret_cast<const char16_t*>(text.constData());
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        char16_t e = 0;
        if (in[i] == u'`' && i + 1 < n && (e = Unescaped(in[i + 1]))) {
            *o++ = e;
            ++i;
        } else {
            *o++ = in[i];
        }
    }
    out.truncate(o - reinterpret_cast<char16_t*>(out.data()));
    return out;
}

bool TCXmlTools::TextInCData(const QString& text)
{
    // A line break, 256 characters or more, or a square bracket; looked for in one pass.
    bool escape = text.size() >= 256;
    const QChar* const chars = text.constData();
    for (qsizetype i = 0, n = text.size(); i < n && !escape; ++i) {
        const char16_t c = chars[i].unicode();
        escape = c == u'[' || c == u']' || (c == u'\r' && i + 1 < n && chars[i + 1].unicode() == u'\n');
    }
    return escape;
}

QString TCXmlTools::CDataText(const QString& text)
{
    QString escaped = EscapeText(text);
    if (escaped.endsWith(QChar(0)))
        escaped.chop(1);
    return escaped;
}

void TCXmlTools::AppendValueBytes(std::string& out, std::string_view bytes) { AppendXmlText(out, bytes); }

void TCXmlTools::AppendCDataBytes(std::string& out, std::string_view bytes) { AppendXmlCData(out, bytes); }

TXmlNode TCXmlTools::AddText(const TXmlNode& element, const QString& name, const QString& text)
{
    TXmlNode child = AddChild(element, name);
    if (!TextInCData(text)) {
        child.SetValue(text);
        return child;
    }
    child.AddCData(CDataText(text));
    return child;
}

namespace {

// Blanks as the string toolkit collapses them.
bool IsBlankChar(QChar c) { return c.unicode() <= 32; }

// The text without the blanks at both ends, as a view of it.
QStringView WithoutBlanksAround(const QString& text)
{
    qsizetype b = 0;
    qsizetype e = text.size();
    while (b < e && IsBlankChar(text.at(b)))
        ++b;
    while (e > b && IsBlankChar(text.at(e - 1)))
        --e;
    return QStringView(text).mid(b, e - b);
}

} // namespace

QString TCXmlTools::ReadText(const TXmlNode& element)
{
    // Neither the value nor the CDATA text is copied more than once: a long one is handed out as
    // the tree keeps it.
    const QString value = element.Value();
    if (!WithoutBlanksAround(value).isEmpty() || !element.HasChildren())
        return value;
    const TXmlNode first = element.FirstChild();
    if (!first.IsCData())
        return QString();
    const char* stored = first.m_data->N(first.m_index).value;
    if (Data::IsWide(stored))
        return first.m_data->Wide(stored);
    return UnescapedBytes(Data::View(stored));
}

int TCXmlTools::ReadInt(const TXmlNode& element)
{
    // Blanks collapsed, an integer has none left inside: the text without those around it is
    // the same test, without a copy.
    int value = 0;
    if (TryStrToInt(WithoutBlanksAround(element.Value()), value))
        return value;
    return 0;
}

bool TCXmlTools::ReadBool(const TXmlNode& element) { return ReadInt(element) != 0; }
