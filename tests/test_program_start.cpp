// The program's start as it stands: the parameters are loaded and checked, and unusable
// parameters end the program before anything connects.
#include "AppControl.h"
#include "AppNames.h"
#include "Application.h"
#include "Main.h"
#include "QtPrint.h"
#include "ScriptedPrompts.h"

#include <QFile>
#include <QTimer>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <vector>

namespace {

int RunProgram(const std::vector<std::string>& args)
{
    std::vector<std::string> storage{"zuvoechange"};
    storage.insert(storage.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& s : storage)
        argv.push_back(s.data());
    argv.push_back(nullptr);
    return RunZuvoEchange(static_cast<int>(storage.size()), argv.data());
}

class ProgramStart : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        qputenv("VELMORA_REGISTRY", m_dir.filePath("velmora.reg").toLocal8Bit());
        gAppNames->AppTitle = QStringLiteral("Special");
        ResetEndRequest();
    }
    void TearDown() override
    {
        qunsetenv("VELMORA_REGISTRY");
        ResetEndRequest();
    }
    void Registry(const QByteArray& body)
    {
        QFile f(m_dir.filePath("velmora.reg"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("Windows Registry Editor Version 5.00\r\n\r\n" + body);
    }
    QTemporaryDir m_dir;
};

} // namespace

TEST_F(ProgramStart, MissingParameterFileShowsTheDiagnosticsAndEnds)
{
    Registry("[HKEY_LOCAL_MACHINE\\Software\\Kestrel-Vane\\Velmora\\Cnx]\r\n"
             "\"DataBaseName\"=\"/data/base.fdb\"\r\n");
    const std::string missing = m_dir.filePath("absent/velmora.ini").toStdString();
    ScriptedPrompts prompts;
    prompts.Box("Mode registre : Local", "ZuvoEchange", IDOK)
        .Box("Passage en mode .ini sur ligne de commande")
        .Box("Ini sur ligne de commande : \r\n" + QString::fromStdString(missing))
        .Box(QString::fromUtf8("Le fichier ini spécifié sur la ligne de commande est absent ou inaccessible.\r\n"
                               "Vérifier le nom de ce fichier ou vos connexions réseaux.\r\n"
                               "Le lancement de VodOrezave est impossible."))
        .Box(QString::fromUtf8("Certains paramètres sont manquants ou incomplets : \r\n"
                               "Le type de serveur est incorrect ou manquant.\r\n"
                               "Aucun nom de base de donnée n'a été indiqué.\r\n"
                               "Le Login (identité) nécessaire à la connexion n'a pas été précisé.\r\n"));
    EXPECT_EQ(RunProgram({"-v", "-ini=" + missing}), 0);
    EXPECT_TRUE(EndRequested());
}

TEST_F(ProgramStart, RegistryErrorIsShownAndEnds)
{
    Registry("");
    ScriptedPrompts prompts;
    prompts.Box(QString::fromUtf8("Impossible d'ouvrir la sous clé Cnx de la table de registre"));
    EXPECT_EQ(RunProgram({}), 0);
    ASSERT_EQ(prompts.Seen().size(), 1u);
    EXPECT_EQ(prompts.Seen()[0].options, MB_APP_OK | MB_APP_ICONHAND);
    EXPECT_TRUE(EndRequested());
}

TEST_F(ProgramStart, CompleteParametersShowTheMainWindow)
{
    QFile ini(m_dir.filePath("velmora.ini"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[CNX]\nDataBaseName=/data/base.fdb\nLogin=SYSDBA\nPassWord=masterkey\n"
              "DataBaseType=FireBird 2.0\n");
    ini.close();
    Registry("[HKEY_LOCAL_MACHINE\\Software\\Kestrel-Vane\\Velmora\\Cnx]\r\n\"ParamFilePath\"=\""
             + m_dir.path().toUtf8() + "\"\r\n");
    ScriptedPrompts prompts; // no box
    bool shown = false;
    QTimer::singleShot(0, [&] {
        shown = fMain && fMain->isVisible();
        RequestEnd();
    });
    EXPECT_EQ(RunProgram({}), 0);
    EXPECT_TRUE(shown);
    EXPECT_EQ(gAppNames->AppTitle, "VodOrezave");
}
