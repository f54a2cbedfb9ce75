// The element export of many questionnaires, beside mysqldump --xml of the same six tables.
//
// For each server kind: 300 questionnaires, 10,000 questions (four in five with answer choices,
// 50,000 answer choices in all), their links (each questionnaire also links five questions of
// the one before it, so that questions are shared) with incidences, and two summary rules per
// questionnaire. Then the export of all the questionnaires to an element-exchange file, as the
// window runs it: the list of questionnaires read, every questionnaire loaded (header, links,
// questions, answer choices, summary rules) with an empty question cache, the file built and
// saved.
//
// The reference is mysqldump --xml of the six tables of the MariaDB database of the same rows,
// run in the same run, one run of it after each run of the exports, so that the load of the
// machine weighs on both sides alike; Firebird's export is measured against that same figure
// (the servers' own tools do not write the same thing, and MariaDB's is the one that writes XML).
// Each figure is the best of R runs. Prints, per server and per state of the indexes, the export's
// time, the rows read per second (questionnaires, links, questions, answer choices, summary
// rules), the file's size, mysqldump's time and the ratio (target: 2 at most).
//
// Each export is measured on the tables as created (primary keys only) and again once the
// columns that name another table's row (answer choices' question, links' questionnaire and
// question, summary rules' questionnaire) are indexed, as foreign keys index them.
//
// Usage: bench_qexport [--questionnaires N] [--questions N] [--choices N] [--repeat R]
//                      [--servers firebird,mysql] [--indexes no|yes|both]
// (defaults 300, 10,000, 50,000; R 3; both servers; both states). The MariaDB database is made
// whatever --servers says: it holds the reference.
// Firebird: an embedded database copied from ZUVO_TEST_FB_TEMPLATE when it is set, else created
// with isql-fb. MariaDB: a new database on the server that ZUVO_TEST_MYSQL_HOST / _PORT / _USER /
// _PASSWORD name (the test variables), dropped at the end.
#include "BenchSupport.h"
#include "CConnexion.h"
#include "CExportElement.h"
#include "CQuestion.h"
#include "CTablesDef.h"
#include "CTablesQuestion.h"
#include "Errors.h"
#include "SchemaBuilder.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <stdexcept>

namespace {

using namespace bench;

struct Sizes {
    int questionnaires = 300;
    int questions = 10000;
    int choices = 50000;
};

struct Counts {
    long long links = 0;
    long long rules = 0;
    long long Rows(const Sizes& z) const { return z.questionnaires + z.questions + z.choices + links + rules; }
};

void CreateTables(bool firebird)
{
    for (const TTableDef* def : {&defQUE_QUESTION, &defQUE_MODALITE, &defQUE_QUESTIONNAIRE, &defQUE_RESUME,
                                 &defQUE_TC_QUESTIONNAIRE_QUESTION, &defQUE_CLASSE_QUESTION})
        for (const QString& sql : TableCreationStatements(*def, firebird))
            gConnexion->Execute(sql);
}

// The indexes of the columns that name another table's row, as foreign keys give them.
void CreateIndexes()
{
    gConnexion->Execute(QStringLiteral("CREATE INDEX IX_MODALITE_QUESTION ON QUE_MODALITE (code_question)"));
    gConnexion->Execute(QStringLiteral("CREATE INDEX IX_TCQQ_QUESTIONNAIRE ON QUE_TC_QUESTIONNAIRE_QUESTION (code_questionnaire)"));
    gConnexion->Execute(QStringLiteral("CREATE INDEX IX_TCQQ_QUESTION ON QUE_TC_QUESTIONNAIRE_QUESTION (code_question)"));
    gConnexion->Execute(QStringLiteral("CREATE INDEX IX_RESUME_QUESTIONNAIRE ON QUE_RESUME (code_questionnaire)"));
}

// Rows written in one work with the keys given.
class TWriter {
public:
    explicit TWriter(TCTable& table) : m_table(table) { m_table.AutoKey = false; }
    TWriter& Begin()
    {
        m_table.New();
        return *this;
    }
    TWriter& Set(const char* column, const QVariant& value)
    {
        m_table.FieldByName(QLatin1String(column)).Valeur = value;
        return *this;
    }
    void Insert()
    {
        if (!m_table.Insert(true))
            Fail(QStringLiteral("insert into ") + m_table.NomTable);
    }

private:
    TCTable& m_table;
};

Counts Fill(const Sizes& z)
{
    Counts counts;
    TCTQue_Question questions;
    TCTQue_Modalite choices;
    TCTQue_Questionnaire questionnaires;
    TCTQue_TC_Questionnaire_Question links;
    TCTQue_Resume rules;
    TWriter q(questions), m(choices), qn(questionnaires), l(links), r(rules);
    const QVariant null;

    gConnexion->StartWork();
    // Questions: four in five with answer choices, the choices spread evenly over them.
    std::vector<int> withChoices;
    for (int i = 1; i <= z.questions; ++i) {
        const bool choice = i % 5 != 0;
        if (choice)
            withChoices.push_back(i);
        q.Begin()
            .Set("code_question", i)
            .Set("code_classe_question", 1)
            .Set("libelle", QStringLiteral("Question n°%1 à évaluer").arg(i))
            .Set("type_question", choice ? 2 : (i % 10 == 0 ? 6 : 1))
            .Set("valeur_min", choice ? null : QVariant(0.5 * i))
            .Set("valeur_max", choice ? null : QVariant(1e6 + i / 3.0))
            .Set("non_reponse", -1)
            .Set("derniere_reponse", 0)
            .Set("type_option1", 0)
            .Set("type_option2", 0)
            .Set("type_option3", 0)
            .Set("multiple", i % 3 == 0 ? -1 : 0)
            .Set("lecture_seule", 0)
            .Set("syntaxe", 0)
            .Set("chiffre_apres_virgule", 2)
            .Set("unique_id", QStringLiteral("UID-%1").arg(i))
            .Set("memoriser_derniere", 0)
            .Set("question_user_group", 0)
            .Set("option_diver", 0)
            .Insert();
    }
    int code = 0;
    for (std::size_t k = 0; k < withChoices.size() && code < z.choices; ++k) {
        const int share = static_cast<int>((static_cast<long long>(z.choices) * static_cast<long long>(k + 1))
                                           / static_cast<long long>(withChoices.size()))
                          - code;
        for (int j = 1; j <= share; ++j) {
            ++code;
            m.Begin()
                .Set("code_modalite", code)
                .Set("code_question", withChoices[k])
                .Set("libelle", QStringLiteral("Réponse %1").arg(j))
                .Set("est_masquee", j == 4 ? -1 : 0)
                .Set("ordre", j)
                .Set("valeur", j * 1.25)
                .Set("libelle_long", j == 1 ? QVariant(QStringLiteral("Détail de la réponse\r\n[seconde ligne]")) : null)
                .Set("code_style", 0)
                .Insert();
        }
    }
    // Questionnaires: the questions dealt out in turn, five of the previous one's shared.
    int linkCode = 0;
    int ruleCode = 0;
    for (int n = 1; n <= z.questionnaires; ++n) {
        qn.Begin()
            .Set("code_questionnaire", n)
            .Set("libelle", QStringLiteral("Questionnaire %1").arg(n, 4, 10, QLatin1Char('0')))
            .Set("est_super", 0)
            .Set("hidden", 0)
            .Set("unique_id", QStringLiteral("Q-%1").arg(n))
            .Set("mode_sauvegarde", 0)
            .Set("fusion", QStringLiteral("Fusion & modèle"))
            .Set("lancer_formulaire", 0)
            .Set("fenetre_destination", 1)
            .Set("question_date_reference", 0)
            .Set("duree_validite", 0)
            .Set("type_duree_validite", 0)
            .Set("int_libre", 0)
            .Insert();
        std::vector<int> linked;
        for (int i = n; i <= z.questions; i += z.questionnaires)
            linked.push_back(i);
        const int previous = n > 1 ? n - 1 : z.questionnaires;
        for (int i = previous, shared = 0; i <= z.questions && shared < 5; i += z.questionnaires, ++shared)
            linked.push_back(i);
        int ordre = 0;
        for (const int question : linked) {
            ordre += 10;
            l.Begin()
                .Set("code_questionnaire_question", ++linkCode)
                .Set("code_questionnaire", n)
                .Set("code_question", question)
                .Set("ordre", ordre)
                .Set("incidence_valeur", QStringLiteral("{Q%1.%2:valeur}").arg(linked.front()).arg(n))
                .Set("incidence_active", ordre % 20 == 0
                                             ? QVariant(QStringLiteral("SI({Q%1.%2:x} > 1)\r\nALORS `%3").arg(question).arg(n).arg(question))
                                             : null)
                .Insert();
            ++counts.links;
        }
        for (int k = 0; k < 2; ++k) {
            r.Begin()
                .Set("code_resume", ++ruleCode)
                .Set("code_questionnaire", n)
                .Set("type_resume", k == 0 ? 10 : 1)
                .Set("sous_type", k)
                .Set("libelle", QStringLiteral("Résumé %1").arg(k))
                .Set("reference", k == 0 ? previous : 0)
                .Set("incidence", QStringLiteral("{Q%1.%2:résumé}").arg(linked.back()).arg(n))
                .Set("ordre", k)
                .Insert();
            ++counts.rules;
        }
    }
    gConnexion->CommitWork();
    return counts;
}

// One export as the window runs it, with an empty question cache; its seconds.
double Export(const QString& file)
{
    gQuestionCache->Clear();
    TCQuestionCache cache;
    return Seconds([&] {
        TCQuestionnaires list;
        list.Charger(true);
        std::vector<TCQuestionnaire*> selection;
        for (const auto& q : list.Questionnaires)
            selection.push_back(q.get());
        ExporterElements(file, QStringLiteral("Banc d'essai"), QStringLiteral("BANC"), cache, selection);
    });
}

// mysqldump --xml of the six tables; its seconds.
double MysqlDump(const Server& s, const QString& file)
{
    QStringList args = MySqlClientArgs(s);
    args << QStringLiteral("--xml") << QStringLiteral("-r") + file << s.database;
    for (const char* t : {"QUE_QUESTION", "QUE_MODALITE", "QUE_QUESTIONNAIRE", "QUE_RESUME",
                          "QUE_TC_QUESTIONNAIRE_QUESTION", "QUE_CLASSE_QUESTION"})
        args << QString::fromLatin1(t);
    QString error;
    const double seconds = Seconds([&] { error = Run(QStringLiteral("mysqldump"), args); });
    if (!error.isEmpty())
        Fail(QStringLiteral("mysqldump --xml: ") + error);
    return seconds;
}

struct Database {
    QString kind;
    bool firebird = false;
    Server server;
    Counts counts;
    double fill = 0;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    Sizes z;
    int repeat = 3;
    QString indexes = QStringLiteral("both");
    QStringList servers{QStringLiteral("firebird"), QStringLiteral("mysql")};
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        const QString& name = args.at(i);
        const QString& value = args.at(i + 1);
        if (name == QLatin1String("--questionnaires"))
            z.questionnaires = value.toInt();
        else if (name == QLatin1String("--questions"))
            z.questions = value.toInt();
        else if (name == QLatin1String("--choices"))
            z.choices = value.toInt();
        else if (name == QLatin1String("--repeat"))
            repeat = std::max(1, value.toInt());
        else if (name == QLatin1String("--servers"))
            servers = value.split(QLatin1Char(','));
        else if (name == QLatin1String("--indexes"))
            indexes = value;
    }
    const bool without = indexes != QLatin1String("yes");
    const bool with = indexes != QLatin1String("no");
    if (z.questionnaires < 1 || z.questions < z.questionnaires || z.choices < 0 || !(without || with)) {
        std::fprintf(stderr, "bench_qexport: sizes out of range\n");
        return 2;
    }
    QTemporaryDir dir;
    std::vector<Database> databases;
    Server reference;
    const bool measureMysql = servers.contains(QLatin1String("mysql"));
    int status = 0;
    try {
        // The MariaDB database first: it holds the reference.
        reference = MySqlServer(QStringLiteral("zuvo_qexport_"));
        databases.push_back({QStringLiteral("mysql"), false, reference, {}, 0});
        if (servers.contains(QLatin1String("firebird")))
            databases.push_back({QStringLiteral("firebird"), true, FirebirdServer(dir), {}, 0});
        for (Database& d : databases) {
            Connect(d.server);
            CreateTables(d.firebird);
            d.fill = Seconds([&] { d.counts = Fill(z); });
            DestroyGlobalConnexion();
        }
        const Counts& c = databases.front().counts;
        Out(QStringLiteral("bench_qexport: export of %1 questionnaires (%2 links, %3 questions, %4 answer choices, %5 "
                           "summary rules), fill %6")
                .arg(z.questionnaires)
                .arg(c.links)
                .arg(z.questions)
                .arg(z.choices)
                .arg(c.rules)
                .arg([&] {
                    QStringList fills;
                    for (const Database& d : databases)
                        fills << d.kind + QStringLiteral(" ") + QString::number(d.fill, 'f', 1) + QStringLiteral(" s");
                    return fills.join(QStringLiteral(", "));
                }()));
        Out(QStringLiteral("reference: mysqldump --xml of the six tables of the MariaDB database of the same rows, one "
                           "run after each run of the exports (Firebird's export against the same figure); best of %1 "
                           "runs; target: ratio 2 at most")
                .arg(repeat));
        Out(QStringLiteral("%1 %2 %3 %4 %5 %6 %7")
                .arg(QStringLiteral("server"), -9)
                .arg(QStringLiteral("indexes"), -8)
                .arg(QStringLiteral("export"), 9)
                .arg(QStringLiteral("rows/s"), 9)
                .arg(QStringLiteral("file"), 8)
                .arg(QStringLiteral("mysqldump"), 10)
                .arg(QStringLiteral("ratio"), 7));
        const QString file = dir.filePath(QStringLiteral("export.fev"));
        const QString dump = dir.filePath(QStringLiteral("dump.xml"));
        for (const bool indexed : {false, true}) {
            if (indexed ? !with : !without)
                continue;
            if (indexed)
                for (const Database& d : databases) {
                    Connect(d.server);
                    CreateIndexes();
                    DestroyGlobalConnexion();
                }
            std::vector<double> best(databases.size(), 1e9);
            double bestDump = 1e9;
            for (int r = 0; r < repeat; ++r) {
                for (std::size_t i = 0; i < databases.size(); ++i) {
                    if (!databases[i].firebird && !measureMysql)
                        continue;
                    Connect(databases[i].server);
                    best[i] = std::min(best[i], Export(file));
                    DestroyGlobalConnexion();
                }
                bestDump = std::min(bestDump, MysqlDump(reference, dump));
            }
            for (std::size_t i = 0; i < databases.size(); ++i) {
                if (!databases[i].firebird && !measureMysql)
                    continue;
                const Counts& counts = databases[i].counts;
                Out(QStringLiteral("%1 %2 %3 %4 %5 %6 %7")
                        .arg(databases[i].kind, -9)
                        .arg(indexed ? QStringLiteral("yes") : QStringLiteral("no"), -8)
                        .arg(QString::number(best[i], 'f', 2) + QStringLiteral(" s"), 9)
                        .arg(QString::number(static_cast<double>(counts.Rows(z)) / best[i], 'f', 0), 9)
                        .arg(QString::number(static_cast<double>(QFileInfo(file).size()) / 1e6, 'f', 1)
                                 + QStringLiteral(" MB"),
                             8)
                        .arg(QString::number(bestDump, 'f', 2) + QStringLiteral(" s"), 10)
                        .arg(Ratio(best[i], bestDump), 7));
            }
        }
    } catch (const Exception& e) {
        std::fprintf(stderr, "bench_qexport: %s\n", e.Message().toLocal8Bit().constData());
        status = 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_qexport: %s\n", e.what());
        status = 1;
    }
    DestroyGlobalConnexion();
    if (!reference.database.isEmpty()) {
        try {
            MySqlAdmin(reference, QStringLiteral("DROP DATABASE ") + reference.database);
        } catch (...) {
            std::fprintf(stderr, "bench_qexport: the database %s is left behind\n",
                         reference.database.toLocal8Bit().constData());
            status = 1;
        }
    }
    return status;
}
