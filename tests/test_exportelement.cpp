// The element-exchange file on both servers: the golden file of the sample, the repeated export
// from the same list, an empty selection, and the failures that leave no file behind.
#include "CConnexion.h"
#include "CExportElement.h"
#include "CImportStructure.h"
#include "CXmlTools.h"
#include "Errors.h"
#include "QuestionFixture.h"
#include "Regional.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

QByteArray ReadFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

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
