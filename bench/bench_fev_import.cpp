// The element import of an element-exchange file that holds one huge value, on each server kind:
// the peak resident memory of the whole road, from the file chosen in the element import window
// to the end of the launch, as a multiple of the file's size (target: under 3 times), measured in
// a process that does nothing else (the database is made before it, what it stored is checked
// after it, each in a process of its own).
//
// The road is the user's: the element import window reads the file into its engine and lists it,
// its wizard opens by itself, registers the new source site, loads the library and the history,
// decides (nothing conflicts), and the launch writes everything in one transaction; the journal
// is shown. The window and the wizard run on the offscreen platform, their buttons clicked.
//
// The file: one question of type 2 with one answer choice, one questionnaire whose link to it
// carries an incidence with a code to rewrite and one outside the file (a journal line that names
// the question), and a summary rule. The huge value, a multi-line text with brackets, backquotes
// and accents (written in a CDATA section, as the export writes any long text), is by shape:
//   - libelle:      the question's name (the database keeps its first 50 characters);
//   - libelle_long: the answer choice's long label (stored whole);
//   - incidence:    the link's incidence, full of codes to rewrite (stored whole, rewritten).
// The stored values are then read back and compared with what they must be.
//
// Usage: bench_fev_import [megabytes] [libelle] [libelle_long] [incidence] [--servers firebird,mysql]
//        (default: 100 MB, the libelle shape, both servers)
// Its steps, each a process, for a profiler: bench_fev_import --write <shape> <megabytes> <file>;
// --prepare firebird <new .fdb> | --prepare mysql (prints the database); --import <file> <firebird
// or mysql> <database>; --check <shape> <megabytes> <firebird or mysql> <database>.
// MariaDB: ZUVO_TEST_MYSQL_HOST / _PORT / _USER / _PASSWORD as for the tests (a database
// zuvo_fevbench_<pid> is created and dropped); a value stored whole must fit in the server's
// max_allowed_packet. Firebird: a copy of ZUVO_TEST_FB_TEMPLATE, else a new database made with
// isql-fb.

#include "BenchSupport.h"
#include "CConnexion.h"
#include "CXmlTools.h"
#include "DbValues.h"
#include "Errors.h"
#include "ImportElement.h"
#include "Prompt.h"
#include "WizImportQuestion.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

namespace {

using bench::Out;

double Mb(double bytes) { return bytes / (1024.0 * 1024.0); }

// The huge text of about `chars` characters. In an incidence its codes name the file's question 1
// in questionnaire 5 and its answer choice 11, written with the local codes once imported (the
// same number of lines either way).
QString HugeText(const QString& shape, qsizetype chars, int question = 1, int questionnaire = 5, int choice = 11)
{
    const auto line = [&](int q, int qre, int c) {
        return shape == QLatin1String("incidence")
                   ? QStringLiteral("SI({Q%1.%2:Poids [kg]} > `%3 ; \"élevé\" ; \"à revoir\")\r\n").arg(q).arg(qre).arg(c)
                   : QStringLiteral("Compte rendu [suivi] : état `normal` à revoir\r\n");
    };
    const qsizetype lines = chars / (line(1, 5, 11).size() + 4) + 1;
    const QString each = line(question, questionnaire, choice);
    QString text;
    text.reserve(lines * (each.size() + 4));
    for (qsizetype i = 0; i < lines; ++i)
        text += each + QString::number(i % 1000) + QLatin1Char(' ');
    return text;
}

QString Or(bool huge, const QString& text, const QString& otherwise) { return huge ? text : otherwise; }

// Child: writes the file.
int Write(const QString& shape, double megabytes, const QString& path)
{
    const QString huge = HugeText(shape, qsizetype(megabytes * 1024 * 1024));
    TCXmlTools xml;
    xml.WriteHeader(QStringLiteral("racine"), QStringLiteral("VODOREZAVE"), QStringLiteral("banc d'essai"),
                    QStringLiteral("SYNC"), QStringLiteral("SITE_BANC"), QStringLiteral("53"));
    const TXmlNode questions = xml.AddRootChild(QStringLiteral("QUESTIONS"));
    const TXmlNode q = TCXmlTools::AddChild(questions, QStringLiteral("QUESTION"));
    TCXmlTools::AddInt(q, QStringLiteral("code_question"), 1);
    TCXmlTools::AddText(q, QStringLiteral("libelle"), Or(shape == QLatin1String("libelle"), huge, QStringLiteral("Poids")));
    TCXmlTools::AddInt(q, QStringLiteral("type_question"), 2);
    TCXmlTools::AddText(q, QStringLiteral("valeur_min"), QString());
    TCXmlTools::AddText(q, QStringLiteral("valeur_max"), QString());
    TCXmlTools::AddText(q, QStringLiteral("unique_id"), QStringLiteral("U-1"));
    const TXmlNode m = TCXmlTools::AddChild(q, QStringLiteral("MODALITE"));
    TCXmlTools::AddInt(m, QStringLiteral("code_modalite"), 11);
    TCXmlTools::AddText(m, QStringLiteral("libelle"), QStringLiteral("Oui"));
    TCXmlTools::AddInt(m, QStringLiteral("ordre"), 1);
    TCXmlTools::AddText(m, QStringLiteral("valeur"), QStringLiteral("1"));
    TCXmlTools::AddText(m, QStringLiteral("libelle_long"),
                        Or(shape == QLatin1String("libelle_long"), huge, QStringLiteral("Oui, certainement")));
    const TXmlNode questionnaires = xml.AddRootChild(QStringLiteral("QUESTIONNAIRES"));
    const TXmlNode qre = TCXmlTools::AddChild(questionnaires, QStringLiteral("QUESTIONNAIRE"));
    TCXmlTools::AddInt(qre, QStringLiteral("code_questionnaire"), 5);
    TCXmlTools::AddText(qre, QStringLiteral("libelle"), QStringLiteral("Suivi"));
    const TXmlNode link = TCXmlTools::AddChild(qre, QStringLiteral("TC_QUESTION"));
    TCXmlTools::AddInt(link, QStringLiteral("code_question"), 1);
    TCXmlTools::AddInt(link, QStringLiteral("ordre"), 1);
    TCXmlTools::AddText(link, QStringLiteral("incidence_valeur"),
                        Or(shape == QLatin1String("incidence"), huge, QStringLiteral("SI({Q1.5:x} = `11 ; 1 ; 0)")));
    TCXmlTools::AddText(link, QStringLiteral("incidence_active"), QStringLiteral("{C1@:choix} + {Q99:hors fichier}"));
    const TXmlNode rule = TCXmlTools::AddChild(qre, QStringLiteral("RESUME"));
    TCXmlTools::AddInt(rule, QStringLiteral("code_resume"), 7);
    TCXmlTools::AddInt(rule, QStringLiteral("type_resume"), 1);
    TCXmlTools::AddInt(rule, QStringLiteral("sous_type"), 3);
    TCXmlTools::AddText(rule, QStringLiteral("libelle"), QStringLiteral("Règle"));
    TCXmlTools::AddText(rule, QStringLiteral("incidence"), QStringLiteral("{Q1.5:x}"));
    xml.SaveToFile(path);
    return 0;
}

// The file chosen in the open dialog; any other prompt is printed and counted (none is expected).
class Prompts final : public PromptHandler {
public:
    QString file;
    bench::PrintedPrompts others;
    PromptAnswer Ask(const PromptRequest& r) override
    {
        if (r.kind == PromptKind::OpenFile) {
            PromptAnswer a;
            a.value = file;
            return a;
        }
        return others.Ask(r);
    }
};

QString Page(QWidget* wizard, const char* control)
{
    return wizard->findChild<QStackedWidget*>(QString::fromLatin1(control))->currentWidget()->objectName();
}

void Click(QWidget* window, const char* name)
{
    auto* button = window->findChild<QAbstractButton*>(QString::fromLatin1(name));
    if (!button || !button->isEnabled())
        bench::Fail(QStringLiteral("the button %1 cannot be clicked").arg(QString::fromLatin1(name)));
    button->click();
}

// What the user does in the wizard once it is open; the pages met, for the check.
QStringList gPages;
void DriveWizard()
{
    QTimer::singleShot(0, qApp, [] {
        auto* wizard = qobject_cast<TfWizImportQuestion*>(QApplication::activeModalWidget());
        if (!wizard) {
            DriveWizard();
            return;
        }
        Click(wizard, "bNext");
        gPages << Page(wizard, "PageControl1");
        Click(wizard, "bRegisterSource");
        Click(wizard, "bNext");
        while (wizard->MarcheEnCours())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        gPages << Page(wizard, "PageControl1");
        Click(wizard, "bDoImportationQuestions");
        gPages << Page(wizard, "PageControl1");
        Click(wizard, "bTerminer");
    });
}

QString One(const QString& sql)
{
    std::unique_ptr<TRecordSet> rs;
    if (!gConnexion->OpenRecordSet(sql, rs) || !rs)
        bench::Fail(QStringLiteral("no row: ") + sql);
    return rs->Field(0).AsString();
}

// The stored values against what they must be: the question's name as the database keeps it,
// the others whole, the incidence with the local codes.
void Check(const QString& shape, qsizetype chars)
{
    const int question = One(QStringLiteral("SELECT code_question FROM QUE_QUESTION")).toInt();
    const int questionnaire = One(QStringLiteral("SELECT code_questionnaire FROM QUE_QUESTIONNAIRE")).toInt();
    const int choice = One(QStringLiteral("SELECT code_modalite FROM QUE_MODALITE")).toInt();
    QString expected;
    QString stored;
    if (shape == QLatin1String("libelle")) {
        expected = HugeText(shape, chars).left(50);
        stored = One(QStringLiteral("SELECT libelle FROM QUE_QUESTION"));
    } else if (shape == QLatin1String("libelle_long")) {
        expected = HugeText(shape, chars);
        stored = One(QStringLiteral("SELECT libelle_long FROM QUE_MODALITE"));
    } else {
        expected = HugeText(shape, chars, question, questionnaire, choice);
        stored = One(QStringLiteral("SELECT incidence_valeur FROM QUE_TC_QUESTIONNAIRE_QUESTION"));
    }
    if (stored != expected)
        bench::Fail(QStringLiteral("the stored %1 differs from the file's (%2 characters stored, %3 expected)")
                        .arg(shape)
                        .arg(stored.size())
                        .arg(expected.size()));
}

// The database a child works on: "firebird" and a file, or "mysql" and a database name on the
// server of the test variables.
bench::Server ServerOf(const QString& kind, const QString& database)
{
    bench::Server server = kind == QLatin1String("firebird") ? bench::Server() : bench::SharedMySql();
    server.database = database;
    if (server.firebird) {
        server.user = QStringLiteral("SYSDBA");
        server.password = QStringLiteral("masterkey");
    }
    return server;
}

// Child: the import into the prepared database; prints the memory figures. Nothing else runs in
// this process, so that its peak is the import's.
int Import(const QString& path, const bench::Server& server)
{
    bench::Connect(server);
    Prompts prompts;
    prompts.file = path;
    SetPromptHandler(&prompts);
    const double size = double(QFileInfo(path).size());
    double peak = 0;
    double before = 0;
    qint64 ms = 0;
    {
        TfImportElement window;
        window.resize(762, 574);
        window.show();
        QCoreApplication::processEvents();
        // The bare process: Qt, the window, the connection and its server's client (the embedded
        // engine on Firebird).
        before = bench::PeakRssBytes();
        DriveWizard();
        QElapsedTimer timer;
        timer.start();
        Click(&window, "bSelectFile");
        ms = timer.elapsed();
        peak = bench::PeakRssBytes();
    }
    SetPromptHandler(nullptr);
    if (gPages != QStringList{QStringLiteral("tabSignature"), QStringLiteral("tabSynthese"), QStringLiteral("tabJournal")})
        bench::Fail(QStringLiteral("the wizard went through ") + gPages.join(QStringLiteral(", ")));
    std::printf("  %s: file %.1f MB read, decided and imported in %.2f s\n", server.firebird ? "Firebird" : "MariaDB ",
                Mb(size), ms / 1000.0);
    std::printf("  peak memory %.1f MB = %.2f x the file (%.2f x without the %.1f MB of the bare process); "
                "target: under 3 x\n",
                Mb(peak), peak / size, (peak - before) / size, Mb(before));
    std::fflush(stdout);
    DestroyGlobalConnexion();
    return prompts.others.count == 0 ? 0 : 1;
}

bool RunChild(const QStringList& args);

// A new database with the import's tables: on Firebird the file `path` (a copy of the template,
// or made with isql-fb), on MariaDB a database of the benchmark's own.
bench::Server Prepare(const QString& kind, const QString& path)
{
    bench::Server server;
    if (kind == QLatin1String("firebird")) {
        const QFileInfo file(path);
        QTemporaryDir dir;
        server = bench::FirebirdServer(dir);
        if (!QFile::rename(server.database, file.absoluteFilePath()))
            bench::Fail(QStringLiteral("cannot make ") + path);
        server.database = file.absoluteFilePath();
    } else {
        server = bench::MySqlServer(QStringLiteral("zuvo_fevbench_"));
    }
    bench::Connect(server);
    bench::CreateImportTables();
    DestroyGlobalConnexion();
    return server;
}

// On one server: a new database, the import in a child of its own, then the check of what it
// stored in another.
bool RunOn(const QString& kind, const QString& shape, double megabytes, const QString& path, const QString& folder)
{
    const bench::Server server = Prepare(kind, folder + QStringLiteral("/import.fdb"));
    const QStringList where{kind, server.database};
    const bool ok = RunChild(QStringList{QStringLiteral("--import"), path} + where)
                    && RunChild(QStringList{QStringLiteral("--check"), shape, QString::number(megabytes)} + where);
    if (server.firebird)
        QFile::remove(server.database);
    else
        bench::MySqlAdmin(server, QStringLiteral("DROP DATABASE ") + server.database);
    return ok;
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
    // The windows need no display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    try {
        if (args.value(0) == QLatin1String("--write"))
            return Write(args.value(1), args.value(2).toDouble(), args.value(3));
        if (args.value(0) == QLatin1String("--import"))
            return Import(args.value(1), ServerOf(args.value(2), args.value(3)));
        if (args.value(0) == QLatin1String("--prepare")) {
            std::printf("%s %s\n", qPrintable(args.value(1)), qPrintable(Prepare(args.value(1), args.value(2)).database));
            return 0;
        }
        if (args.value(0) == QLatin1String("--check")) {
            bench::Connect(ServerOf(args.value(3), args.value(4)));
            Check(args.value(1), qsizetype(args.value(2).toDouble() * 1024 * 1024));
            DestroyGlobalConnexion();
            return 0;
        }
    } catch (...) {
        std::fprintf(stderr, "%s\n", qPrintable(CurrentErrorMessage()));
        return 1;
    }

    double megabytes = 100;
    QStringList shapes;
    QStringList servers = {QStringLiteral("firebird"), QStringLiteral("mysql")};
    for (int i = 0; i < args.size(); ++i) {
        bool number = false;
        const double v = args[i].toDouble(&number);
        if (number)
            megabytes = v;
        else if (args[i] == QLatin1String("--servers") && i + 1 < args.size())
            servers = args[++i].split(QLatin1Char(','));
        else if (args[i] == QLatin1String("libelle") || args[i] == QLatin1String("libelle_long")
                 || args[i] == QLatin1String("incidence"))
            shapes.append(args[i]);
        else
            bench::Fail(QStringLiteral("unknown argument ") + args[i]);
    }
    if (shapes.isEmpty())
        shapes = {QStringLiteral("libelle")};
    QTemporaryDir dir;
    for (const QString& shape : shapes) {
        const QString path = dir.filePath(shape + QStringLiteral(".fev"));
        Out(QStringLiteral("%1 shape, %2 MB:").arg(shape).arg(megabytes));
        if (!RunChild({QStringLiteral("--write"), shape, QString::number(megabytes), path}))
            return 1;
        for (const QString& server : servers)
            if (!RunOn(server, shape, megabytes, path, dir.path()))
                return 1;
        QFile::remove(path);
    }
    return 0;
}
