/*
 * Builds on the question fixture: SetUp adds the import's two work tables, and the helpers read an
 * exchange file into an engine, set every item's treatment from the site's history and run the
 * import, in that order in ImportOnce.
 */
#include "ImportFixture.h"

#include "CConnexion.h"
#include "CImportEngine.h"
#include "CSites.h"
#include "CXmlTools.h"

#include <gtest/gtest.h>

void ImportDbTest::SetUp()
{
    QuestionDbTest::SetUp();
    // A fatal failure of the base setup stops here, before any work table is created.
    if (HasFatalFailure())
        return;
    for (const char* table : {"WRK_SITE", "WRK_IMPORT"}) {
        CreateGlobalTable(table);
        if (HasFatalFailure())
            return;
    }
}

QString ImportDbTest::DataFile(const char* name)
{
    return QStringLiteral(ZUVO_TEST_DATA_DIR "/exchange/") + QString::fromLatin1(name);
}

void ImportDbTest::ReadExchangeFile(const QString& path, TCImportEngine& engine)
{
    TCXmlTools xml;
    xml.LoadFromFile(path);
    TXmlNode section;
    ASSERT_TRUE(TCXmlTools::FindChild(xml.Root(), QStringLiteral("QUESTIONS"), section));
    for (const TXmlNode& element : section.Children()) {
        auto q = std::make_unique<TCQuestionImport>();
        q->LireXml(element);
        engine.QuestionsImport.push_back(std::move(q));
    }
    // A missing QUESTIONNAIRES section fails the test after the questions have already been added
    // to the engine.
    ASSERT_TRUE(TCXmlTools::FindChild(xml.Root(), QStringLiteral("QUESTIONNAIRES"), section));
    for (const TXmlNode& element : section.Children()) {
        auto q = std::make_unique<TCQuestionnaireImport>();
        q->LireXml(element);
        engine.QuestionnairesImport.push_back(std::move(q));
    }
}

void ImportDbTest::Decide(TCImportEngine& engine, int codeSite, const QSet<int>& ignored)
{
    ASSERT_TRUE(engine.Charger(codeSite, true));
    for (const auto& q : engine.QuestionsImport) {
        const TCImportItem* row = engine.ChercherHistoriqueQuestion(*q);
        // Both the history row and the local question it points to are needed; a history row whose
        // question was deleted locally gives a new question.
        if (row && engine.QuestionLocaleParCode(row->reference_loc)) {
            q->Traitement = tqiConnue;
            q->CodeLocal = row->reference_loc;
        } else {
            q->Traitement = tqiCreer;
        }
    }
    for (const auto& q : engine.QuestionnairesImport) {
        const TCImportItem* row = engine.ChercherHistoriqueQuestionnaire(*q);
        // `ignored` matters only for questionnaires already known; a new one is always imported.
        if (row && engine.QuestionnairesLocaux.QuestionnaireByCode(row->reference_loc))
            q->Traitement = ignored.contains(q->CodeSource) ? tqrIgnorer : tqrMettreAJour;
        else
            q->Traitement = tqrNouveau;
    }
}

void ImportDbTest::ImportOnce(const char* file, int codeSite)
{
    TCImportEngine engine;
    ReadExchangeFile(DataFile(file), engine);
    Decide(engine, codeSite);
    ASSERT_TRUE(engine.Importer()) << engine.Echec.toStdString();
}

QString ImportDbTest::Value(const QString& sql)
{
    const QStringList rows = Rows(sql);
    // Only the first row counts, and no row gives an empty text, which Int turns into 0.
    return rows.isEmpty() ? QString() : rows.first();
}

int ImportDbTest::AddSite(const QString& signature)
{
    TCSites sites;
    TCSite* site = sites.CreerSignature(signature, true);
    EXPECT_NE(site, nullptr);
    EXPECT_GT(site ? site->code_site : 0, 0);
    return site ? site->code_site : 0;
}
