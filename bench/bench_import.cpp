// The questionnaire import at the size of a large practice, on each server kind.
//
// The database holds a question library of 20,000 questions and, for the file's source site, a
// history of 30,000 rows about other elements. The element-exchange file holds 3,000 questions
// with 5 answer choices each (15,000) and 100 questionnaires of 50 links (5,000) and 10 summary
// rules (1,000); every link and rule carries question, questionnaire and answer-choice codes to
// rewrite; one question in ten has the name of a local question. Timed: the reading of the file into import objects, the loading of the library and
// history, the decisions the wizard takes for each question and questionnaire (history and
// conflict lookups), and the launch (creation, rewriting, history, in one transaction), whose
// time on MariaDB is then given as a multiple of Firebird's.
//
// Then the wizard itself over a file of C questions (5,000) that each meet a local question of
// the same name, in a library of C * 8 questions with answer choices (200,000 in all, without an
// index on QUE_MODALITE.code_question, as many practices' databases have them): the user settles
// the first conflict with "Toujours utiliser la même action dans le même cas" ticked and the
// wizard replays that choice over every other one. Timed: Suivant up to the first conflict page
// (library and history loaded), then the replay up to the synthesis.
//
// With --recreated yes, the history also holds a row for every question and answer choice of the
// file, imported once into local questions deleted since: the launch creates each question again
// and replaces its rows and those of its answer choices in the history (18,000 removals: many to a
// statement where the rows go together, on MariaDB; a prepared statement a row on Firebird).
//
// Usage: bench_import [--questions N] [--library L] [--history H] [--conflicts C]
//                     [--recreated no|yes] [--only import|replay] [--servers firebird,mysql]
// MariaDB: ZUVO_TEST_MYSQL_HOST / _PORT / _USER / _PASSWORD as for the tests (a database
// zuvo_importbench_<pid> is created and dropped). Firebird: a copy of ZUVO_TEST_FB_TEMPLATE, else
// a new database made with isql-fb.

#include "BenchSupport.h"
#include "CConnexion.h"
#include "CImportEngine.h"
#include "CSites.h"
#include "CTablesGlobale.h"
#include "CTablesQuestion.h"
#include "CXmlTools.h"
#include "Errors.h"
#include "Prompt.h"
#include "RowBatch.h"
#include "WizImportQuestion.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QStackedWidget>
#include <QTemporaryDir>

namespace {

int gQuestions = 3000;
int gLibrary = 20000;
int gHistory = 30000;
int gConflicts = 5000;
bool gRecreated = false;
constexpr int kReplayLibraryFactor = 8;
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
    // The file's questions and answer choices, imported before into local questions that no
    // longer exist.
    const auto previous = [&](int type, int sousType, int ext, int loc) {
        history.New();
        history.FieldByName(QStringLiteral("code_site")).SetAsInteger(site);
        history.FieldByName(QStringLiteral("type_import")).SetAsInteger(type);
        history.FieldByName(QStringLiteral("sous_type")).SetAsInteger(sousType);
        history.FieldByName(QStringLiteral("reference_ext")).SetAsInteger(ext);
        history.FieldByName(QStringLiteral("reference_loc")).SetAsInteger(loc);
        history.Insert(true);
    };
    for (int i = 0; gRecreated && i < gQuestions; ++i) {
        previous(1, 0, 10000 + i, 1000000000 + i);
        for (int k = 0; k < kChoices; ++k)
            previous(3, 10000 + i, 100000 + 10 * i + k, 1000000000 + 10 * i + k);
    }
    cnx.CommitWork();
}

// The launch's seconds on each server of the run, for the ratio printed at the end.
double gLaunchFirebird = -1;
double gLaunchMariaDb = -1;

void RunOn(const bench::Server& server, const QString& file)
{
    bench::Connect(server);
    bench::CreateImportTables();
    TCSites sites;
    const int site = sites.CreerSignature(QStringLiteral("SITE_BANC"), true)->code_site;
    Out(QStringLiteral("  set-up (library %1, history %2): %3")
            .arg(gLibrary)
            .arg(gHistory + (gRecreated ? gQuestions * (1 + kChoices) : 0))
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
            // As the wizard does: a question whose local question was deleted is met as a new one.
            const TCImportItem* row = engine.ChercherHistoriqueQuestion(i);
            if (row && engine.QuestionLocaleParCode(row->reference_loc)) {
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
    // What the wizard's launch does first, under the guard: the library, the questionnaires and
    // the history read again and compared with what the decisions rest on.
    bool unchanged = false;
    const double check = Seconds([&] {
        QStringList changes;
        unchanged = engine.LectureAJour(changes);
    });
    if (!unchanged)
        bench::Fail(QStringLiteral("the reading was found out of date"));
    bool ok = false;
    const double launch = Seconds([&] { ok = engine.Importer(); });
    (server.firebird ? gLaunchFirebird : gLaunchMariaDb) = launch;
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
    Out(QStringLiteral("  reading checked again:       ") + Secs(check));
    Out(QStringLiteral("  launch (one transaction):    ") + Secs(launch) + QStringLiteral(", %1 journal lines, %2 history rows")
                                                              .arg(engine.Journal.size())
                                                              .arg(engine.Historique.Count()));
    DestroyGlobalConnexion();
}

// The local library of the replay: questions 1 to L with answer choices, kChoices each, sent in
// batches.
void FillReplayLibrary(int library)
{
    TCConnexion& cnx = *gConnexion;
    TCTQue_Question question(&cnx);
    TCTQue_Modalite choice(&cnx);
    question.AutoKey = false;
    choice.AutoKey = false;
    TRowBatch batch(&cnx);
    question.Batch = &batch;
    choice.Batch = &batch;
    const auto set = [](TCTable& t, const char* column, const QVariant& value) {
        t.FieldByName(QLatin1String(column)).Valeur = value;
    };
    cnx.StartWork();
    int code = 0;
    for (int i = 1; i <= library; ++i) {
        question.New();
        set(question, "code_question", i);
        set(question, "code_classe_question", 1);
        set(question, "libelle", QStringLiteral("Question locale n°%1").arg(i));
        set(question, "type_question", 2);
        set(question, "unique_id", QStringLiteral("L-%1").arg(i));
        question.Insert(true);
        for (int k = 1; k <= kChoices; ++k) {
            choice.New();
            set(choice, "code_modalite", ++code);
            set(choice, "code_question", i);
            set(choice, "libelle", QStringLiteral("Réponse locale %1").arg(k));
            set(choice, "ordre", k);
            set(choice, "est_masquee", 0);
            set(choice, "valeur", k);
            choice.Insert(true);
        }
    }
    batch.Flush();
    cnx.CommitWork();
}

QString CurrentPage(const TfWizImportQuestion& wizard, const char* control)
{
    return wizard.findChild<QStackedWidget*>(QString::fromLatin1(control))->currentWidget()->objectName();
}

// Lets the wizard work until `done` answers true.
void WaitFor(const std::function<bool()>& done)
{
    while (!done())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

void Click(TfWizImportQuestion& wizard, const char* name)
{
    auto* button = wizard.findChild<QAbstractButton*>(QString::fromLatin1(name));
    if (!button || !button->isEnabled())
        bench::Fail(QStringLiteral("the wizard's button %1 cannot be clicked").arg(QString::fromLatin1(name)));
    button->click();
}

void ReplayOn(const bench::Server& server)
{
    bench::Connect(server);
    bench::CreateImportTables();
    const int library = gConflicts * kReplayLibraryFactor;
    Out(QStringLiteral("  set-up (library %1, %2 answer choices, no index): %3")
            .arg(library)
            .arg(library * kChoices)
            .arg(Secs(Seconds([&] { FillReplayLibrary(library); }))));
    TCSites sites;
    sites.CreerSignature(QStringLiteral("SITE_REJEU"), true);

    // Question i meets local question 8 i + 1 by its name; both have answer choices.
    TCImportEngine engine;
    for (int i = 0; i < gConflicts; ++i) {
        auto q = std::make_unique<TCQuestionImport>();
        q->CodeSource = 10000 + i;
        q->libelle = QStringLiteral("Question locale n°%1").arg(kReplayLibraryFactor * i + 1);
        q->LibelleSource = q->libelle;
        q->type_question = 2;
        q->unique_id = QStringLiteral("I-%1").arg(i);
        for (int k = 1; k <= kChoices; ++k) {
            auto m = std::make_unique<TCModaliteImport>();
            m->CodeSource = 100000 + 10 * i + k;
            m->libelle = QStringLiteral("Réponse importée %1").arg(k);
            m->ordre = k;
            q->Modalites.push_back(std::move(m));
        }
        engine.QuestionsImport.push_back(std::move(q));
    }

    TfWizImportQuestion wizard;
    wizard.Initialiser(QStringLiteral("SITE_REJEU"), &engine);
    wizard.show();
    const double first = Seconds([&] {
        Click(wizard, "bNext");
        WaitFor([&] { return CurrentPage(wizard, "PageControl2") == QLatin1String("tabConflitLibelle"); });
    });
    const double replay = Seconds([&] {
        wizard.findChild<QCheckBox*>(QStringLiteral("chkConflitLibToujours"))->setChecked(true);
        Click(wizard, "bConfLibAppliquer");
        WaitFor([&] { return CurrentPage(wizard, "PageControl1") == QLatin1String("tabSynthese"); });
    });
    for (const auto& q : engine.QuestionsImport)
        if (q->Traitement != tqiRenommer)
            bench::Fail(QStringLiteral("question %1 was not renamed").arg(q->LibelleSource));
    Out(QStringLiteral("  up to the first conflict:    ") + Secs(first));
    Out(QStringLiteral("  replay over %1 conflicts:").arg(gConflicts - 1).leftJustified(31) + Secs(replay)
        + QStringLiteral(" (%1 ms a conflict)").arg(1000.0 * replay / std::max(1, gConflicts - 1), 0, 'f', 2));
    DestroyGlobalConnexion();
}

} // namespace

int main(int argc, char** argv)
{
    // The wizard needs no display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QString only;
    QStringList servers = {QStringLiteral("firebird"), QStringLiteral("mysql")};
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--questions"))
            gQuestions = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--library"))
            gLibrary = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--history"))
            gHistory = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--conflicts"))
            gConflicts = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--recreated"))
            gRecreated = args[i + 1] == QLatin1String("yes");
        else if (args[i] == QLatin1String("--only"))
            only = args[i + 1];
        else if (args[i] == QLatin1String("--servers"))
            servers = args[i + 1].split(QLatin1Char(','));
    }
    if (gQuestions < 30 || gLibrary < 1 || gConflicts < 2)
        bench::Fail(QStringLiteral("--questions must be 30 or more, --library 1 or more, --conflicts 2 or more"));
    const bool import = only.isEmpty() || only == QLatin1String("import");
    const bool replay = only.isEmpty() || only == QLatin1String("replay");
    PrintedPrompts prompts;
    SetPromptHandler(&prompts);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("banc.fev"));
    if (import)
        Out(QStringLiteral("writing the file: ") + Secs(Seconds([&] { WriteFile(file); })));
    try {
        if (servers.contains(QLatin1String("firebird"))) {
            if (import) {
                Out(QStringLiteral("Firebird (embedded), import"));
                RunOn(bench::FirebirdServer(dir), file);
            }
            if (replay) {
                Out(QStringLiteral("Firebird (embedded), wizard replay"));
                QTemporaryDir other;
                ReplayOn(bench::FirebirdServer(other));
            }
        }
        if (servers.contains(QLatin1String("mysql"))) {
            if (import) {
                Out(QStringLiteral("MariaDB, import"));
                const bench::Server server = bench::MySqlServer(QStringLiteral("zuvo_importbench_"));
                RunOn(server, file);
                bench::MySqlAdmin(server, QStringLiteral("DROP DATABASE ") + server.database);
            }
            if (replay) {
                Out(QStringLiteral("MariaDB, wizard replay"));
                const bench::Server server = bench::MySqlServer(QStringLiteral("zuvo_replaybench_"));
                ReplayOn(server);
                bench::MySqlAdmin(server, QStringLiteral("DROP DATABASE ") + server.database);
            }
        }
        if (gLaunchFirebird >= 0 && gLaunchMariaDb >= 0)
            Out(QStringLiteral("launch: MariaDB ") + Secs(gLaunchMariaDb) + QStringLiteral(", Firebird ")
                + Secs(gLaunchFirebird) + QStringLiteral(": MariaDB at ") + bench::Ratio(gLaunchMariaDb, gLaunchFirebird)
                + QStringLiteral(" Firebird's (target: 1.5x at most)"));
    } catch (...) {
        bench::Fail(CurrentErrorMessage());
    }
    SetPromptHandler(nullptr);
    return prompts.count == 0 ? 0 : 1;
}
