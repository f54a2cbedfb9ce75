// The questionnaire import at the size of a large practice, on each server kind.
//
// The database holds a question library of 20,000 questions and, for the file's source site, a
// history of 30,000 rows about other elements. The element-exchange file holds 3,000 questions
// with 5 answer choices each (15,000) and 100 questionnaires of 50 links (5,000) and 10 summary
// rules (1,000); every link and rule carries question, questionnaire and answer-choice codes to
// rewrite; one question in ten has the name of a local question. Timed: the reading of the file into import objects, the loading of the library and
// history, the decisions the wizard takes for each question and questionnaire (history and
// conflict lookups), and the launch (creation, rewriting, history, in one transaction).
//
// Usage: bench_import [--questions N] [--library L] [--history H] [--servers firebird,mysql]
// MariaDB: ZUVO_TEST_MYSQL_HOST / _PORT / _USER / _PASSWORD as for the tests (a database
// zuvo_importbench_<pid> is created and dropped). Firebird: a copy of ZUVO_TEST_FB_TEMPLATE, else
// a new database made with isql-fb.

#include "BenchSupport.h"
#include "CConnexion.h"
#include "CImportEngine.h"
#include "CSites.h"
#include "CTablesDef.h"
#include "CTablesGlobale.h"
#include "CTablesQuestion.h"
#include "CXmlTools.h"
#include "Errors.h"
#include "Prompt.h"
#include "SchemaBuilder.h"

#include <QCoreApplication>
#include <QTemporaryDir>

namespace {

int gQuestions = 3000;
int gLibrary = 20000;
int gHistory = 30000;
constexpr int kChoices = 5;
constexpr int kLinks = 50;
constexpr int kRules = 10;

using bench::Out;
using bench::PrintedPrompts;
using bench::Seconds;

QString Secs(double s) { return QString::number(s, 'f', 2) + QStringLiteral(" s"); }

// The file: question i has source code 10000 + i and answer choices 100000 + 10 i + k;
// questionnaire j has source code 500 + j.
void WriteFile(const QString& path)
{
    TCXmlTools xml;
    xml.WriteHeader(QStringLiteral("racine"), QStringLiteral("VODOREZAVE"), QStringLiteral("banc d'essai"),
                    QStringLiteral("SYNC"), QStringLiteral("SITE_BANC"), QStringLiteral("53"));
    const TXmlNode questions = xml.AddRootChild(QStringLiteral("QUESTIONS"));
    for (int i = 0; i < gQuestions; ++i) {
        const TXmlNode q = TCXmlTools::AddChild(questions, QStringLiteral("QUESTION"));
        TCXmlTools::AddInt(q, QStringLiteral("code_question"), 10000 + i);
        // One question in ten has the name of a local question: renamed by the decisions.
        TCXmlTools::AddText(q, QStringLiteral("libelle"),
                            i % 10 == 0 && i < gLibrary ? QStringLiteral("Question locale n°%1").arg(i)
                                                        : QStringLiteral("Question importée n°%1").arg(i));
        TCXmlTools::AddInt(q, QStringLiteral("type_question"), 2);
        TCXmlTools::AddText(q, QStringLiteral("valeur_min"), QString());
        TCXmlTools::AddText(q, QStringLiteral("valeur_max"), QString());
        TCXmlTools::AddText(q, QStringLiteral("unique_id"), QStringLiteral("I-%1").arg(i));
        for (int k = 0; k < kChoices; ++k) {
            const TXmlNode m = TCXmlTools::AddChild(q, QStringLiteral("MODALITE"));
            TCXmlTools::AddInt(m, QStringLiteral("code_modalite"), 100000 + 10 * i + k);
            TCXmlTools::AddText(m, QStringLiteral("libelle"), QStringLiteral("Choix %1").arg(k));
            TCXmlTools::AddInt(m, QStringLiteral("ordre"), k + 1);
            TCXmlTools::AddText(m, QStringLiteral("valeur"), QString::number(k));
        }
    }
    const TXmlNode questionnaires = xml.AddRootChild(QStringLiteral("QUESTIONNAIRES"));
    const int count = gQuestions / 30; // 100 questionnaires for 3,000 questions
    for (int j = 0; j < count; ++j) {
        const TXmlNode qre = TCXmlTools::AddChild(questionnaires, QStringLiteral("QUESTIONNAIRE"));
        TCXmlTools::AddInt(qre, QStringLiteral("code_questionnaire"), 500 + j);
        TCXmlTools::AddText(qre, QStringLiteral("libelle"), QStringLiteral("Questionnaire n°%1").arg(j));
        for (int l = 0; l < kLinks; ++l) {
            const int question = (j * kLinks + l) % gQuestions;
            const int other = (question + 1) % gQuestions;
            const TXmlNode link = TCXmlTools::AddChild(qre, QStringLiteral("TC_QUESTION"));
            TCXmlTools::AddInt(link, QStringLiteral("code_question"), 10000 + question);
            TCXmlTools::AddInt(link, QStringLiteral("ordre"), l + 1);
            TCXmlTools::AddText(link, QStringLiteral("incidence_valeur"),
                                QStringLiteral("SI({Q%1.%2:valeur} = `%3 ; 1 ; 0)")
                                    .arg(10000 + other)
                                    .arg(500 + j)
                                    .arg(100000 + 10 * other + 2));
            TCXmlTools::AddText(link, QStringLiteral("incidence_active"),
                                QStringLiteral("{C%1@:choix} /*WIZ:aide*/").arg(10000 + question));
        }
        for (int r = 0; r < kRules; ++r) {
            const int question = (j * kRules + r) % gQuestions;
            const TXmlNode rule = TCXmlTools::AddChild(qre, QStringLiteral("RESUME"));
            TCXmlTools::AddInt(rule, QStringLiteral("code_resume"), 700000 + j * kRules + r);
            TCXmlTools::AddInt(rule, QStringLiteral("type_resume"), 1);
            TCXmlTools::AddInt(rule, QStringLiteral("sous_type"), 3);
            TCXmlTools::AddText(rule, QStringLiteral("libelle"), QStringLiteral("Règle %1").arg(r));
            TCXmlTools::AddText(rule, QStringLiteral("incidence"),
                                QStringLiteral("{Q%1.%2:x} + {Q99999:hors}").arg(10000 + question).arg(500 + j));
            TCXmlTools::AddInt(rule, QStringLiteral("ordre"), r);
        }
    }
    xml.SaveToFile(path);
}

void Fill(int site)
{
    TCConnexion& cnx = *gConnexion;
    cnx.StartWork();
    TCTQue_Question question(&cnx);
    for (int i = 0; i < gLibrary; ++i) {
        question.New();
        question.FieldByName(QStringLiteral("code_classe_question")).SetAsInteger(1);
        question.FieldByName(QStringLiteral("libelle")).SetAsString(QStringLiteral("Question locale n°%1").arg(i));
        question.FieldByName(QStringLiteral("type_question")).SetAsInteger(1 + i % 5);
        question.FieldByName(QStringLiteral("unique_id")).SetAsString(QStringLiteral("L-%1").arg(i));
        question.Insert(true);
    }
    TCTWrk_Import history(&cnx);
    for (int i = 0; i < gHistory; ++i) {
        history.New();
        history.FieldByName(QStringLiteral("code_site")).SetAsInteger(site);
        history.FieldByName(QStringLiteral("type_import")).SetAsInteger(1 + i % 4);
        history.FieldByName(QStringLiteral("reference_ext")).SetAsInteger(5000000 + i);
        history.FieldByName(QStringLiteral("reference_loc")).SetAsInteger(1 + i % gLibrary);
        history.Insert(true);
    }
    cnx.CommitWork();
}

void RunOn(const bench::Server& server, const QString& file)
{
    bench::Connect(server);
    for (const char* name : {"QUE_CLASSE_QUESTION", "QUE_QUESTION", "QUE_MODALITE", "QUE_QUESTIONNAIRE", "QUE_RESUME",
                             "QUE_TC_QUESTIONNAIRE_QUESTION", "WRK_SITE", "WRK_IMPORT"})
        CreateKnownTable(gConnexion->Database(), *FindTableDefinition(QString::fromLatin1(name)));
    TCSites sites;
    const int site = sites.CreerSignature(QStringLiteral("SITE_BANC"), true)->code_site;
    Out(QStringLiteral("  set-up (library %1, history %2): %3")
            .arg(gLibrary)
            .arg(gHistory)
            .arg(Secs(Seconds([&] { Fill(site); }))));

    TCImportEngine engine;
    const double read = Seconds([&] {
        TCXmlTools xml;
        xml.LoadFromFile(file);
        TXmlNode section;
        TCXmlTools::FindChild(xml.Root(), QStringLiteral("QUESTIONS"), section);
        for (const TXmlNode& element : section.Children()) {
            auto q = std::make_unique<TCQuestionImport>();
            q->LireXml(element);
            engine.QuestionsImport.push_back(std::move(q));
        }
        TCXmlTools::FindChild(xml.Root(), QStringLiteral("QUESTIONNAIRES"), section);
        for (const TXmlNode& element : section.Children()) {
            auto q = std::make_unique<TCQuestionnaireImport>();
            q->LireXml(element);
            engine.QuestionnairesImport.push_back(std::move(q));
        }
    });
    bool whole = false;
    const double load = Seconds([&] { whole = engine.Charger(site, true); });
    if (!whole)
        bench::Fail(QStringLiteral("the library or the history could not be read"));
    int conflicts = 0;
    const double decide = Seconds([&] {
        for (int i = 0; i < static_cast<int>(engine.QuestionsImport.size()); ++i) {
            TCQuestionImport& q = *engine.QuestionImportByIndex(i);
            int kind = 0;
            TCQuestion* local = nullptr;
            if (const TCImportItem* row = engine.ChercherHistoriqueQuestion(i)) {
                q.Traitement = tqiConnue;
                q.CodeLocal = row->reference_loc;
            } else if (engine.ChercherConflitQuestion(i, kind, local)) {
                ++conflicts;
                q.libelle = engine.DeterminerNouveauNom(q.libelle);
                q.Traitement = tqiRenommer;
            } else {
                q.Traitement = tqiCreer;
            }
        }
        for (const auto& q : engine.QuestionnairesImport)
            q->Traitement = engine.ChercherHistoriqueQuestionnaire(*q) ? tqrMettreAJour : tqrNouveau;
    });
    bool ok = false;
    const double launch = Seconds([&] { ok = engine.Importer(); });
    if (!ok)
        bench::Fail(QStringLiteral("the import failed: ") + engine.Echec);
    int links = 0;
    int rules = 0;
    for (const auto& q : engine.QuestionnairesImport) {
        links += static_cast<int>(q->Details.size());
        rules += static_cast<int>(q->Resumes.size());
    }
    Out(QStringLiteral("  file: %1 questions, %2 answer choices, %3 questionnaires, %4 links, %5 rules")
            .arg(engine.QuestionsImport.size())
            .arg(engine.QuestionsImport.size() * kChoices)
            .arg(engine.QuestionnairesImport.size())
            .arg(links)
            .arg(rules));
    Out(QStringLiteral("  reading the file:            ") + Secs(read));
    Out(QStringLiteral("  library and history loaded:  ") + Secs(load));
    Out(QStringLiteral("  decisions (%1 conflicts):").arg(conflicts).leftJustified(31) + Secs(decide));
    Out(QStringLiteral("  launch (one transaction):    ") + Secs(launch) + QStringLiteral(", %1 journal lines, %2 history rows")
                                                              .arg(engine.Journal.size())
                                                              .arg(engine.Historique.Count()));
    DestroyGlobalConnexion();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList servers = {QStringLiteral("firebird"), QStringLiteral("mysql")};
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--questions"))
            gQuestions = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--library"))
            gLibrary = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--history"))
            gHistory = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--servers"))
            servers = args[i + 1].split(QLatin1Char(','));
    }
    if (gQuestions < 30 || gLibrary < 1)
        bench::Fail(QStringLiteral("--questions must be 30 or more, --library 1 or more"));
    PrintedPrompts prompts;
    SetPromptHandler(&prompts);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("banc.fev"));
    Out(QStringLiteral("writing the file: ") + Secs(Seconds([&] { WriteFile(file); })));
    try {
        if (servers.contains(QLatin1String("firebird"))) {
            Out(QStringLiteral("Firebird (embedded)"));
            RunOn(bench::FirebirdServer(dir), file);
        }
        if (servers.contains(QLatin1String("mysql"))) {
            Out(QStringLiteral("MariaDB"));
            const bench::Server server = bench::MySqlServer(QStringLiteral("zuvo_importbench_"));
            RunOn(server, file);
            bench::MySqlAdmin(server, QStringLiteral("DROP DATABASE ") + server.database);
        }
    } catch (...) {
        bench::Fail(CurrentErrorMessage());
    }
    SetPromptHandler(nullptr);
    return prompts.count == 0 ? 0 : 1;
}
