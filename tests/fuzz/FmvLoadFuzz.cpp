#include "FmvLoadFuzz.h"

#include "CXmlTools.h"
#include "Errors.h"

#include <QByteArray>
#include <vector>

namespace {

// Every element and CDATA section, through every reader, without recursion.
void ReadAll(const TXmlNode& root)
{
    std::vector<TXmlNode> pending{root};
    while (!pending.empty()) {
        const TXmlNode n = pending.back();
        pending.pop_back();
        (void)n.Name();
        (void)n.Value();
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

} // namespace

QString CheckFmvLoad(const std::uint8_t* data, std::size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    TXmlDocument doc;
    try {
        doc.LoadFromBytes(input);
    } catch (const Exception&) {
        return QString();
    }
    ReadAll(doc.Root());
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
