// FMV documents: building and writing a large table element, then loading the file in a fresh
// process, whose peak resident memory is compared with the file's size (target: under 3 times).
//
// Two shapes of a 10-column table, each written through TCXmlTools (AddInt, AddText) as a table
// export would write it:
//   - export: key, code, label with accents, a multi-line comment (escaped in a CDATA section),
//     date, date-time, decimal number, two integers, an optional short text;
//   - dense:  ten short integers per row, the most elements per byte of file (the worst case);
// and two shapes of one row whose one text holds the whole size:
//   - huge:      a multi-line text with brackets and accents, escaped in a CDATA section as a
//                table export writes it;
//   - hugeplain: a text of one line, a plain value.
// Each step runs in its own process so that one's memory does not count in another's peak.
// With `utf8`, each shape is also loaded from the same file as a text editor saves it in UTF-8
// (every character, those written as references too, in UTF-8, under a UTF-8 prolog).
//
// Usage: bench_fmv_load [megabytes] [export] [dense] [huge] [hugeplain] [utf8]
//        (default: 100 MB, every shape)
#include "CXmlTools.h"
#include "Cp1252.h"
#include "Errors.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <sys/resource.h>

namespace {

long PeakRssKb()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

double Mb(double bytes) { return bytes / (1024.0 * 1024.0); }

void AddRow(TCXmlTools& x, TXmlNode& table, const QString& shape, int i)
{
    TXmlNode rec = x.AddChild(table, QStringLiteral("rec"));
    if (shape == QLatin1String("dense")) {
        for (int c = 0; c < 10; ++c)
            x.AddInt(rec, QStringLiteral("f") + QString::number(c), (i * (c + 7)) % 1000);
        return;
    }
    x.AddInt(rec, QStringLiteral("f0"), i);
    x.AddText(rec, QStringLiteral("f1"), QStringLiteral("CODE%1").arg(i % 100000, 6, 10, QLatin1Char('0')));
    x.AddText(rec, QStringLiteral("f2"), QStringLiteral("Libellé n°%1 d'essai").arg(i));
    QString comment = QStringLiteral("Commentaire de l'enregistrement %1 : suivi à revoir").arg(i);
    if (i % 3 == 0)
        comment += QStringLiteral("\r\nseconde ligne [%1]").arg(i % 97);
    TXmlNode f3 = x.AddChild(rec, QStringLiteral("f3"));
    f3.AddCData(TCXmlTools::EscapeText(comment));
    x.AddText(rec, QStringLiteral("f4"), QStringLiteral("%1/%2/2015").arg(1 + i % 28, 2, 10, QLatin1Char('0')).arg(1 + i % 12, 2, 10, QLatin1Char('0')));
    x.AddText(rec, QStringLiteral("f5"), QStringLiteral("03/02/2015 09:%1:00").arg(i % 60, 2, 10, QLatin1Char('0')));
    x.AddText(rec, QStringLiteral("f6"), QStringLiteral("%1,25").arg(i % 10000));
    x.AddInt(rec, QStringLiteral("f7"), i % 17);
    x.AddInt(rec, QStringLiteral("f8"), i % 2 ? -1 : 0);
    x.AddText(rec, QStringLiteral("f9"), i % 3 ? QStringLiteral("ok") : QString());
}

// One row whose second column holds a text of about `bytes` bytes.
void AddHugeRow(TCXmlTools& x, TXmlNode& table, bool plain, qsizetype bytes)
{
    const QString line = plain ? QStringLiteral("Compte rendu de suivi, valeur ")
                               : QStringLiteral("Compte rendu [suivi] : état `normal` à revoir\r\n");
    QString text;
    text.reserve(bytes + line.size() + 16);
    for (int i = 0; text.size() < bytes; ++i)
        text += line + QString::number(i % 1000) + QLatin1Char(' ');
    TXmlNode rec = x.AddChild(table, QStringLiteral("rec"));
    x.AddInt(rec, QStringLiteral("f0"), 1);
    if (plain)
        x.AddChild(rec, QStringLiteral("f1")).SetValue(text);
    else
        x.AddText(rec, QStringLiteral("f1"), text);
}

void AppendUtf8(std::string& out, char16_t c)
{
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

int HexDigit(char c)
{
    return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// The file rewritten in UTF-8, its prolog declaring it.
bool RewriteInUtf8(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray in = f.readAll();
    f.close();
    std::string out;
    out.reserve(std::size_t(in.size()) + std::size_t(in.size()) / 8);
    const qsizetype prologEnd = in.indexOf("?>");
    out.append(QByteArray(in.left(prologEnd)).replace("iso-8859-1", "utf-8").constData());
    for (qsizetype i = prologEnd; i < in.size(); ++i) {
        const auto c = static_cast<unsigned char>(in[i]);
        int code = -1;
        if (c == '&' && i + 5 < in.size() && in[i + 1] == '#' && in[i + 2] == 'x' && in[i + 5] == ';'
            && HexDigit(in[i + 3]) >= 8 && HexDigit(in[i + 4]) >= 0) {
            code = HexDigit(in[i + 3]) * 16 + HexDigit(in[i + 4]);
            i += 5;
        } else if (c >= 0x80) {
            code = c;
        }
        if (code < 0)
            out += char(c);
        else
            AppendUtf8(out, Cp1252ToUnicode(static_cast<unsigned char>(code)));
    }
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(out.data(), qint64(out.size())) == qint64(out.size());
}

// Child: builds the document until it would reach the size, writes it, prints the figures.
int Write(const QString& shape, double megabytes, const QString& path)
{
    if (shape.startsWith(QLatin1String("huge"))) {
        QElapsedTimer timer;
        timer.start();
        TCXmlTools x;
        x.WriteHeader(QStringLiteral("racine"), QStringLiteral("VAVUVEZ"), QString(), QStringLiteral("SYNC"),
                      QString(), QStringLiteral("1"));
        TXmlNode table = x.AddRootChild(QStringLiteral("TABLE"));
        table.AddAttribute(QStringLiteral("nom"), QStringLiteral("BENCH"));
        AddHugeRow(x, table, shape == QLatin1String("hugeplain"), qsizetype(megabytes * 1024 * 1024));
        const qint64 buildMs = timer.restart();
        x.SaveToFile(path);
        std::printf("  one value built in %.2f s; written in %.2f s\n", buildMs / 1000.0, timer.elapsed() / 1000.0);
        return 0;
    }
    // Bytes per row, measured on a sample.
    double perRow;
    {
        TCXmlTools sample;
        TXmlNode t = sample.AddRootChild(QStringLiteral("TABLE"));
        for (int i = 1; i <= 2000; ++i)
            AddRow(sample, t, shape, i);
        perRow = double(sample.Document()->SaveToBytes().size()) / 2000.0;
    }
    const int rows = int(megabytes * 1024 * 1024 / perRow);
    QElapsedTimer timer;
    timer.start();
    TCXmlTools x;
    x.WriteHeader(QStringLiteral("racine"), QStringLiteral("RUREDIVO"), QString(), QStringLiteral("SYNC"),
                  QString(), QStringLiteral("1"));
    TXmlNode table = x.AddRootChild(QStringLiteral("TABLE"));
    table.AddAttribute(QStringLiteral("nom"), QStringLiteral("BENCH"));
    for (int i = 1; i <= rows; ++i)
        AddRow(x, table, shape, i);
    const qint64 buildMs = timer.restart();
    x.SaveToFile(path);
    const qint64 writeMs = timer.elapsed();
    const double size = double(QFileInfo(path).size());
    std::printf("  %d rows built in %.2f s; written in %.2f s (%.0f MB/s)\n", rows, buildMs / 1000.0,
                writeMs / 1000.0, Mb(size) / (writeMs / 1000.0));
    return 0;
}

// Child: loads the file and reads every value back; prints the memory figures.
int Load(const QString& path)
{
    const double size = double(QFileInfo(path).size());
    const long before = PeakRssKb();
    QElapsedTimer timer;
    timer.start();
    TXmlDocument doc;
    doc.LoadFromFile(path);
    const qint64 loadMs = timer.restart();
    qint64 values = 0;
    qint64 chars = 0;
    TXmlNode table;
    TCXmlTools::FindChild(doc.Root(), QStringLiteral("TABLE"), table);
    for (const TXmlNode& rec : table.Children())
        for (const TXmlNode& f : rec.Children()) {
            chars += TCXmlTools::ReadText(f).size();
            ++values;
        }
    const qint64 readMs = timer.elapsed();
    const double peak = PeakRssKb() * 1024.0;
    std::printf("  file %.1f MB loaded in %.2f s (%.0f MB/s); %lld values (%lld characters) read in %.2f s\n",
                Mb(size), loadMs / 1000.0, Mb(size) / (loadMs / 1000.0), static_cast<long long>(values),
                static_cast<long long>(chars), readMs / 1000.0);
    std::printf("  peak memory %.1f MB = %.2f x the file (%.2f x without the %.1f MB of the bare process); "
                "target: under 3 x\n",
                Mb(peak), peak / size, (peak - before * 1024.0) / size, Mb(before * 1024.0));
    return 0;
}

bool RunChild(const QStringList& args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    p.start(QCoreApplication::applicationFilePath(), args);
    p.waitForFinished(-1);
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    try {
        if (args.value(0) == QLatin1String("--write"))
            return Write(args.value(1), args.value(2).toDouble(), args.value(3));
        if (args.value(0) == QLatin1String("--load"))
            return Load(args.value(1));
        if (args.value(0) == QLatin1String("--utf8"))
            return RewriteInUtf8(args.value(1)) ? 0 : 1;
    } catch (const Exception& e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.Message()));
        return 1;
    }

    double megabytes = 100;
    QStringList shapes;
    bool utf8 = false;
    for (const QString& a : args) {
        bool number = false;
        const double v = a.toDouble(&number);
        if (number)
            megabytes = v;
        else if (a == QLatin1String("utf8"))
            utf8 = true;
        else
            shapes.append(a);
    }
    if (shapes.isEmpty())
        shapes = {QStringLiteral("export"), QStringLiteral("dense"), QStringLiteral("huge"), QStringLiteral("hugeplain")};
    QTemporaryDir dir;
    for (const QString& shape : shapes) {
        const QString path = dir.filePath(shape + QStringLiteral(".xml"));
        std::printf("%s shape, %.0f MB:\n", qPrintable(shape), megabytes);
        std::fflush(stdout);
        if (!RunChild({QStringLiteral("--write"), shape, QString::number(megabytes), path})
            || !RunChild({QStringLiteral("--load"), path}))
            return 1;
        if (utf8) {
            std::printf("%s shape, %.0f MB, in UTF-8:\n", qPrintable(shape), megabytes);
            std::fflush(stdout);
            if (!RunChild({QStringLiteral("--utf8"), path}) || !RunChild({QStringLiteral("--load"), path}))
                return 1;
        }
        QFile::remove(path);
    }
    return 0;
}
