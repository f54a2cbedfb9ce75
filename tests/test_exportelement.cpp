// The element-exchange file on both servers: the golden file of the sample, the repeated export
// from the same list, an empty selection, and the failures that leave no file behind.
#include "AppControl.h"
#include "CConnexion.h"
#include "CExportElement.h"
#include "CImportStructure.h"
#include "CXmlTools.h"
#include "Errors.h"
#include "QuestionFixture.h"
#include "Regional.h"
#include "TestFiles.h"
#include "WinTools.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class FixedClock {
public:
    FixedClock() { SetNowForTests(QDateTime(QDate(2015, 2, 3), QTime(9, 5, 41))); }
    ~FixedClock() { SetNowForTests(std::nullopt); }
};

struct BoundCase {
    const char* text;
    std::optional<double> value;
};

class ExchangeBound : public ::testing::TestWithParam<BoundCase> {};

TEST_P(ExchangeBound, ReadBack)
{
    EXPECT_EQ(ReadExchangeBound(U(GetParam().text)), GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(Texts, ExchangeBound,
                         ::testing::Values(BoundCase{"", std::nullopt}, BoundCase{"  ", std::nullopt},
                                           BoundCase{"5", 5.0}, BoundCase{"0,5", 0.5}, BoundCase{"1E20", 1e20},
                                           BoundCase{"-1,5E-7", -1.5e-7}, BoundCase{"abc", 0.0}));

// The file is written straight from the loaded questionnaires; it must hold the bytes that the
// document's own writer gives for the same body (BuildXml) in every form a value takes: escaped
// texts in CDATA (a line break, a bracket, 256 characters or more, a trailing character 0 dropped,
// a text of 300,000 characters), entities and character references, characters outside the code
// page, a character 0 inside a plain value, empty values and bounds, hidden answer choices,
// a question shared by two questionnaires written once.
TEST(ElementFileBytes, TheStreamedFileHoldsTheDocumentsBytes)
{
    FixedClock clock;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString texts[] = {
        QString(),
        U("Tabac & alcool <quantité> \"x\" 'y' €"),
        U("ligne 1\r\nligne 2 `tick` [x] ]]> fin"),
        QStringLiteral("crochet ] seul") + QChar(0),
        QString(255, QLatin1Char('a')) + U("é"),
        QString(300000, QLatin1Char('z')) + U("\r\n[]`"),
        U("hors page : \u03a9 \u4e2d \U0001F600 fin"),
        QStringLiteral("nul ") + QChar(0) + QStringLiteral(" dedans\tet\ttab\rCR seul\nLF"),
    };
    const int n = static_cast<int>(std::size(texts));
    std::vector<std::unique_ptr<TCQuestionnaire>> owned;
    std::vector<TCQuestionnaire*> selection;
    for (int k = 0; k < 2; ++k) {
        auto q = std::make_unique<TCQuestionnaire>();
        q->code_questionnaire = 10 + k;
        q->libelle = texts[(k + 1) % n];
        q->fusion = texts[(k + 2) % n];
        q->libelle_consult = texts[(k + 3) % n];
        q->hidden = k == 1;
        for (int i = 0; i < n; ++i) {
            auto question = std::make_unique<TCQuestion>();
            question->code_question = 100 + i + k * (n - 1); // the last of the first is the first of the second
            question->libelle = texts[i];
            question->unique_id = texts[(i + 1) % n];
            question->type_question = i % 2 == 0 ? tqModalite : tqNumerique6;
            if (i % 3 == 0)
                question->valeur_min = -1.5e-7 * i;
            if (i % 3 == 1)
                question->valeur_max = 1e20;
            question->question_user_group = i % 2;
            question->incidence_valeur = texts[(i + 2) % n];
            question->incidence_active = texts[(i + 3) % n];
            question->incidence_sortie = texts[(i + 4) % n];
            for (int j = 0; j < 3; ++j) {
                auto m = std::make_unique<TCModalite>();
                m->code_modalite = question->code_question * 10 + j;
                m->libelle = texts[(i + j) % n];
                m->libelle_long = texts[(i + j + 5) % n];
                m->valeur = j / 3.0;
                m->ordre = j;
                m->est_masquee = j == 1;
                question->Modalites.push_back(std::move(m));
            }
            q->Questions.push_back(std::move(question));
        }
        auto rule = std::make_unique<TCResume>();
        rule->code_resume = k + 1;
        rule->libelle = texts[(k + 4) % n];
        rule->incidence = texts[(k + 5) % n];
        rule->incidence_comp = texts[(k + 6) % n];
        q->Resumes.push_back(std::move(rule));
        selection.push_back(q.get());
        owned.push_back(std::move(q));
    }
    const QString description = U("Descriptif & <é>\r\n\u03a9");
    TCQuestionCache cache;
    const QString streamed = dir.filePath(QStringLiteral("streamed.fev"));
    ExporterElements(streamed, description, QStringLiteral("SIG"), cache, selection);
    EXPECT_EQ(cache.Questions().size(), static_cast<std::size_t>(2 * n - 1));

    TCXmlTools xml;
    xml.WriteHeader(QStringLiteral("racine"), QStringLiteral("VODOREZAVE"), description, QStringLiteral("SYNC"),
                    QStringLiteral("SIG"), QStringLiteral("53"));
    TCQuestionCache other;
    BuildXml(xml, other, selection);
    const QByteArray expected = xml.Document()->SaveToBytes();
    const QByteArray bytes = ReadFile(streamed);
    EXPECT_GT(bytes.size(), 2 * 300000);
    EXPECT_TRUE(bytes == expected) << "sizes " << bytes.size() << " and " << expected.size();
}

// A questionnaire loaded already (its questions are there): its export reads nothing from a
// database.
std::unique_ptr<TCQuestionnaire> LoadedQuestionnaire()
{
    auto questionnaire = std::make_unique<TCQuestionnaire>();
    questionnaire->code_questionnaire = 10;
    questionnaire->libelle = U("Bilan d'entrée");
    auto question = std::make_unique<TCQuestion>();
    question->code_question = 100;
    question->libelle = U("Poids à l'entrée");
    question->type_question = tqModalite;
    auto choice = std::make_unique<TCModalite>();
    choice->code_modalite = 1000;
    choice->libelle = QStringLiteral("Oui");
    question->Modalites.push_back(std::move(choice));
    questionnaire->Questions.push_back(std::move(question));
    return questionnaire;
}

// A file that can only be written in part (a full disk, here a file size limit) is an error and
// leaves the old file: the last bytes, held in the file's buffer until its commit, used to be lost
// there without a word, and the file cut short took the old one's place.
TEST(ElementFileBytes, AFileWrittenOnlyInPartIsAnErrorAndLeavesTheOldOne)
{
    FixedClock clock;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const auto questionnaire = LoadedQuestionnaire();
    const std::vector<TCQuestionnaire*> selection{questionnaire.get()};
    const QString path = dir.filePath(QStringLiteral("export.fev"));
    TCQuestionCache whole;
    ExporterElements(path, QString(), QStringLiteral("SIG"), whole, selection);
    const qint64 size = ReadFile(path).size();
    ASSERT_GT(size, 1000);

    for (const qint64 limit : {qint64(100), size / 2, size - 3}) {
        SCOPED_TRACE(limit);
        ASSERT_TRUE(WriteFile(path, "ancien"));
        TCQuestionCache cache;
        QString message;
        {
            TFileSizeLimit limited(limit);
            ASSERT_TRUE(limited.IsSet());
            message = RaisedMessage([&] { ExporterElements(path, QString(), QStringLiteral("SIG"), cache, selection); });
        }
        EXPECT_EQ(message, U("Erreur d'écriture dans le fichier \"") + path + QStringLiteral("\"."));
        EXPECT_EQ(ReadFile(path), QByteArray("ancien"));
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("export.fev")});
    }
}

// The desktop may end the program while a file of the family goes to the disk, the longest step of
// its commit for a big file: the old file then stays, as it does when the end comes while the file
// is written. Each writer of the family, the end marked once the new file is on the disk.
TEST(ElementFileBytes, TheOldFileStaysWhenTheProgramIsEndedWhileTheNewOneGoesToTheDisk)
{
    FixedClock clock;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("export.fev"));
    const auto questionnaire = LoadedQuestionnaire();
    const std::vector<TCQuestionnaire*> selection{questionnaire.get()};
    const auto header = [](TCXmlTools& xml) {
        xml.WriteHeader(QStringLiteral("racine"), QStringLiteral("VAVUVEZ"), QString(), QStringLiteral("SYNC"),
                        QStringLiteral("SIG"), QStringLiteral("1"));
    };
    const struct {
        const char* name;
        std::function<void()> write;
    } writers[] = {
        {"elementexport", [&] { TCQuestionCache cache; ExporterElements(path, QString(), QStringLiteral("SIG"), cache, selection); }},
        {"document", [&] { TCXmlTools xml; header(xml); xml.SaveToFile(path); }},
        {"stream", [&] {
             TCXmlTools xml;
             header(xml);
             TXmlFileStream stream(*xml.Document());
             ASSERT_TRUE(stream.Open(path));
             stream.Commit();
         }},
    };
    const QString ending = EProgramEnding().Message();
    for (const auto& w : writers) {
        SCOPED_TRACE(w.name);
        ASSERT_TRUE(WriteFile(path, "ancien"));
        SetFileSyncedHookForTests([] { MarkDesktopEnd(); });
        const QString message = RaisedMessage(w.write);
        SetFileSyncedHookForTests(nullptr);
        ResetEndRequest();
        EXPECT_EQ(message, ending);
        EXPECT_EQ(ReadFile(path), QByteArray("ancien"));
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("export.fev")});
        // Without the end, the same writer replaces the old file.
        w.write();
        EXPECT_TRUE(ReadFile(path).startsWith("<?xml")) << ReadFile(path).left(20).toStdString();
    }
}

class ElementFile : public QuestionDbTest {
protected:
    void SetUp() override
    {
        QuestionDbTest::SetUp();
        ASSERT_TRUE(dir.isValid());
    }

    // The listed questionnaires (visible, as the window lists them) of those codes, in list order.
    std::vector<TCQuestionnaire*> Select(std::initializer_list<int> codes)
    {
        if (listed.Questionnaires.empty())
            listed.Charger(true);
        std::vector<TCQuestionnaire*> out;
        for (const auto& q : listed.Questionnaires)
            if (std::find(codes.begin(), codes.end(), q->code_questionnaire) != codes.end())
                out.push_back(q.get());
        return out;
    }

    QString Path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }

    QTemporaryDir dir;
    TCQuestionnaires listed;
    TCQuestionCache cache;
    FixedClock clock;
};

TEST_P(ElementFile, GoldenFileOfTheSample)
{
    FillSample();
    const QString golden = QStringLiteral(ZUVO_TEST_DATA_DIR "/exchange/sample.fev");
    const QString written = Path("sample.fev");
    ExporterElements(written, U("Export de démonstration\r\nligne 2 & <fin>"), QStringLiteral("BASE_TEST"), cache,
                     Select({10, 20}));
    const QByteArray bytes = ReadFile(written);
    const QByteArray expected = ReadFile(golden);
    if (bytes != expected)
        dir.setAutoRemove(false); // kept for a look at the difference
    ASSERT_FALSE(expected.isEmpty()) << golden.toStdString() << " (written to " << written.toStdString() << ")";
    EXPECT_EQ(bytes, expected) << "written to " << written.toStdString();
    // Question 101, linked by both, once, at its first appearance.
    ASSERT_EQ(cache.Questions().size(), 5u);
    EXPECT_TRUE(prompts->Seen().empty());
}

TEST_P(ElementFile, ARepeatedExportWritesWhatItLoadedTheFirstTime)
{
    FillSample();
    const auto selection = Select({10, 20, 50});
    ExporterElements(Path("first.fev"), QString(), QString(), cache, selection);
    gConnexion->Execute(QStringLiteral("UPDATE QUE_TC_QUESTIONNAIRE_QUESTION SET incidence_valeur = 'changé'"));
    gConnexion->Execute(QStringLiteral("UPDATE QUE_RESUME SET libelle = 'changé'"));
    ExporterElements(Path("second.fev"), QString(), QString(), cache, selection);
    EXPECT_EQ(ReadFile(Path("first.fev")), ReadFile(Path("second.fev")));
    // The questionnaire without links is read again, its rules once each.
    EXPECT_EQ(selection[2]->code_questionnaire, 50);
    EXPECT_TRUE(selection[2]->Resumes.empty());
    EXPECT_EQ(selection[1]->Resumes.size(), 2u);
    EXPECT_TRUE(prompts->Seen().empty());
}

TEST_P(ElementFile, NothingSelected)
{
    ExporterElements(Path("empty.fev"), QString(), QString(), cache, {});
    EXPECT_EQ(ReadFile(Path("empty.fev")), kEmptyExchangeFile);
}

TEST_P(ElementFile, AQuestionnaireThatIsGoneLeavesNoFile)
{
    FillSample();
    const auto selection = Select({10, 20});
    gConnexion->Execute(QStringLiteral("DELETE FROM QUE_QUESTIONNAIRE WHERE code_questionnaire = 10"));
    const QString message =
        RaisedMessage([&] { ExporterElements(Path("gone.fev"), QString(), QString(), cache, selection); });
    EXPECT_TRUE(message.startsWith(U("-- Appel à TCQuestionnaire.Charger avec un argument invalide (10)")))
        << message.toStdString();
    EXPECT_FALSE(QFile::exists(Path("gone.fev")));
    EXPECT_TRUE(prompts->Seen().empty());
}

TEST_P(ElementFile, AQuestionListThatFailsLeavesNoFileAndIsReadAgainNextTime)
{
    FillSample();
    const auto selection = Select({10, 20});
    gConnexion->Execute(QStringLiteral("ALTER TABLE QUE_MODALITE DROP libelle_long"));
    prompts->AnyError();
    const QString message =
        RaisedMessage([&] { ExporterElements(Path("part.fev"), QString(), QString(), cache, selection); });
    EXPECT_EQ(message, U("Les questions du questionnaire Bilan d'entrée \"complet\" n'ont pas pu être chargées.\r\n"
                         "Détails : Champ 'libelle_long' non trouvé"));
    ASSERT_EQ(prompts->Seen().size(), 1u);
    EXPECT_TRUE(prompts->Seen()[0].text.contains(U("Erreur au chargement du questionnaire 20\r\n")));
    EXPECT_FALSE(QFile::exists(Path("part.fev")));
    EXPECT_TRUE(selection[0]->Questions.empty());

    // Once the table is whole again, the same list exports every link.
    gConnexion->Execute(QStringLiteral("ALTER TABLE QUE_MODALITE ADD libelle_long VARCHAR(200)"));
    ExporterElements(Path("whole.fev"), QString(), QString(), cache, selection);
    TCXmlTools xml;
    xml.LoadFromFile(Path("whole.fev"));
    TXmlNode questionnaires;
    ASSERT_TRUE(TCXmlTools::FindChild(xml.Root(), QStringLiteral("QUESTIONNAIRES"), questionnaires));
    int links = 0;
    for (const TXmlNode& q : questionnaires.Children())
        for (const TXmlNode& child : q.Children())
            links += child.Name() == QLatin1String("TC_QUESTION");
    EXPECT_EQ(links, 6);
}

TEST_P(ElementFile, SummaryRulesThatFailLeaveNoFile)
{
    FillSample();
    const auto selection = Select({10});
    gConnexion->Execute(QStringLiteral("DROP TABLE QUE_RESUME"));
    prompts->AnyBox(IDOK); // the connection's message
    prompts->AnyError();
    const QString message =
        RaisedMessage([&] { ExporterElements(Path("rules.fev"), QString(), QString(), cache, selection); });
    EXPECT_EQ(message, U("Les résumés du questionnaire Suivi de grossesse n'ont pas pu être chargés."));
    EXPECT_FALSE(QFile::exists(Path("rules.fev")));
    EXPECT_TRUE(selection[0]->Questions.empty());
    EXPECT_EQ(prompts->Pending(), 0);
}

TEST_P(ElementFile, AFileThatCannotBeWrittenRaises)
{
    FillSample();
    const QString path = Path("missing/folder/x.fev");
    EXPECT_NE(RaisedMessage([&] { ExporterElements(path, QString(), QString(), cache, Select({10})); }),
              QStringLiteral("<no error>"));
    EXPECT_FALSE(QFile::exists(path));
}

// ---------------------------------------------------------------------------------------------
// Values at the edges of their forms

// Numbers below 0.00001 are written in scientific notation, and a text of 256 characters or more
// as an escaped CDATA child (one character fewer stays plain); the import's reader reads each back
// as it was.
TEST_P(ElementFile, TinyNumbersAndLongTextsComeBackAsTheyWere)
{
    FillSample();
    gConnexion->Execute(QStringLiteral("UPDATE QUE_QUESTION SET valeur_min = 0.000001, valeur_max = 0.00001 WHERE "
                                       "code_question = 100"));
    gConnexion->Execute(QStringLiteral("UPDATE QUE_MODALITE SET valeur = -0.0000015 WHERE code_modalite = 500"));
    const QString longText = QString(255, QLatin1Char('x')) + U("é");
    const QString shorter = QString(254, QLatin1Char('y')) + U("é");
    gConnexion->Execute(QStringLiteral("UPDATE QUE_TC_QUESTIONNAIRE_QUESTION SET incidence_valeur = ")
                        + gConnexion->QuotedStr(longText) + QStringLiteral(", incidence_sortie = ")
                        + gConnexion->QuotedStr(shorter) + QStringLiteral(" WHERE code_questionnaire_question = 1000"));
    const QString path = Path("bords.fev");
    ExporterElements(path, QString(), QString(), cache, Select({10}));
    const QByteArray bytes = ReadFile(path);
    EXPECT_TRUE(bytes.contains("<valeur_min>1E-6</valeur_min>"));
    EXPECT_TRUE(bytes.contains("<valeur_max>0,00001</valeur_max>"));
    EXPECT_TRUE(bytes.contains("<valeur>-1,5E-6</valeur>"));
    EXPECT_TRUE(bytes.contains("<![CDATA[" + QByteArray(255, 'x') + "\xe9]]>"));
    EXPECT_TRUE(bytes.contains("<incidence_sortie>" + QByteArray(254, 'y') + "&#xe9;</incidence_sortie>"));

    TCXmlTools xml;
    xml.LoadFromFile(path);
    TXmlNode section;
    ASSERT_TRUE(TCXmlTools::FindChild(xml.Root(), QStringLiteral("QUESTIONS"), section));
    TCQuestionImport poids;
    poids.LireXml(section.FirstChild());
    ASSERT_EQ(poids.CodeSource, 100);
    EXPECT_EQ(poids.valeur_min, std::optional<double>(0.000001));
    EXPECT_EQ(poids.valeur_max, std::optional<double>(0.00001));
    TCQuestionImport tabac;
    tabac.LireXml(section.FirstChild().NextSibling());
    ASSERT_EQ(tabac.CodeSource, 101);
    ASSERT_EQ(tabac.Modalites.size(), 2u);
    EXPECT_EQ(tabac.Modalites[1]->valeur, -0.0000015);
    ASSERT_TRUE(TCXmlTools::FindChild(xml.Root(), QStringLiteral("QUESTIONNAIRES"), section));
    TCQuestionnaireImport suivi;
    suivi.LireXml(section.FirstChild());
    ASSERT_FALSE(suivi.Details.empty());
    EXPECT_EQ(suivi.Details[0]->IncidenceValeur, longText);
    EXPECT_EQ(suivi.Details[0]->IncidenceSortie, shorter);
    EXPECT_TRUE(prompts->Seen().empty());
}

ZUVO_INSTANTIATE_DB_TEST(ElementFile);

// ---------------------------------------------------------------------------------------------
// The questionnaires of an export are read together: a failure still belongs to the
// questionnaire that the reading fails for, and stops the export there.

class ElementFileReadTogether : public ElementFile {};

TEST_P(ElementFileReadTogether, ATableThatCannotBeReadStopsTheExportAtTheFirstQuestionnaireThatNeedsIt)
{
    FillSample();
    // Questions 101, 103 and 104 of questionnaire 20 come from the question cache: 20, listed
    // first, needs no answer choice read; 10 does (100 and 102).
    TCQuestionnaire earlier;
    earlier.Charger(20, true);
    const auto selection = Select({10, 20});
    ASSERT_EQ(selection[0]->code_questionnaire, 20);
    gConnexion->Execute(QStringLiteral("DROP TABLE QUE_MODALITE"));
    prompts->AnyBox(IDOK); // the connection's message
    prompts->AnyError();
    const QString message =
        RaisedMessage([&] { ExporterElements(Path("part.fev"), QString(), QString(), cache, selection); });
    EXPECT_TRUE(message.startsWith(U("Les questions du questionnaire Suivi de grossesse n'ont pas pu être chargées.\r\n"
                                     "Détails : ")))
        << message.toStdString();
    ASSERT_EQ(prompts->Seen().size(), 2u);
    EXPECT_TRUE(prompts->Seen()[0].text.startsWith(QStringLiteral("Erreur interne OpenRecordSet")));
    EXPECT_TRUE(prompts->Seen()[1].text.contains(U("Erreur au chargement du questionnaire 10\r\n")));
    EXPECT_FALSE(QFile::exists(Path("part.fev")));
    EXPECT_EQ(selection[0]->Questions.size(), 3u);
    EXPECT_TRUE(selection[1]->Questions.empty());
}

TEST_P(ElementFileReadTogether, TheQuestionnairesBeforeAMissingOneAreLoadedAndTheOthersLeftAlone)
{
    FillSample();
    const auto selection = Select({10, 20, 50});
    ASSERT_EQ(selection.size(), 3u);
    ASSERT_EQ(selection[1]->code_questionnaire, 10);
    gConnexion->Execute(QStringLiteral("DELETE FROM QUE_QUESTIONNAIRE WHERE code_questionnaire = 10"));
    const QString message =
        RaisedMessage([&] { ExporterElements(Path("gone.fev"), QString(), QString(), cache, selection); });
    EXPECT_TRUE(message.startsWith(U("-- Appel à TCQuestionnaire.Charger avec un argument invalide (10)")))
        << message.toStdString();
    EXPECT_FALSE(QFile::exists(Path("gone.fev")));
    EXPECT_EQ(selection[0]->Questions.size(), 3u);
    EXPECT_TRUE(selection[1]->Questions.empty());
    EXPECT_TRUE(selection[2]->Resumes.empty());
    // Only the questions of the questionnaire loaded reached the question cache.
    QStringList cached;
    for (const auto& q : gQuestionCache->Questions())
        cached << QString::number(q->code_question);
    EXPECT_EQ(cached, QStringList({"101", "103", "104"}));
    EXPECT_TRUE(prompts->Seen().empty());
}

ZUVO_INSTANTIATE_DB_TEST(ElementFileReadTogether);

} // namespace
