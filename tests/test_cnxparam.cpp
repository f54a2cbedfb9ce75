// Configuration: the registry files, the registry reader, the parameter file and the connection
// parameters (creation, loading with its diagnostic boxes, completeness check).
#include "AppControl.h"
#include "AppNames.h"
#include "CCnxParam.h"
#include "CommandLine.h"
#include "Errors.h"
#include "GRegistry.h"
#include "ProfileFile.h"
#include "QtPrint.h"
#include "RegistryFile.h"
#include "ScriptedPrompts.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Header that a registry file must start with, followed by an empty line; files without it, or
// with version 4.00, are refused, while the shorter REGEDIT4 header is accepted (see
// MalformedFilesHoldNoKey).
const QString kHeader = QStringLiteral("Windows Registry Editor Version 5.00\r\n\r\n");

// Writes the text as UTF-8 without a byte order mark. The parent folders are created first, so a
// test can write a nested path such as .config/... under a temporary HOME in one call.
void WriteFile(const QString& name, const QString& text)
{
    QDir().mkpath(QFileInfo(name).absolutePath());
    QFile f(name);
    // An ASSERT in a void helper leaves only this helper. The calling test goes on and fails later
    // on the missing file, with this message naming the path.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << name.toStdString();
    f.write(text.toUtf8());
}

// Escapes a text for a quoted registry value.
QString RegText(const QString& s)
{
    // Backslashes are doubled before quotes are escaped; in the other order, the backslash added
    // for each quote would be doubled too. Example: C:\a"b becomes "C:\\a\"b", surrounding quotes
    // included.
    QString e = s;
    e.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('"'), QStringLiteral("\\\""));
    return QLatin1Char('"') + e + QLatin1Char('"');
}

// Every test starts with its own registry file (VELMORA_REGISTRY), a bare command line, no end
// request and the application title of a fresh start.
class ConfigTest : public ::testing::Test {
protected:
    // Each fixture instance has its own temporary folder. The title set here is the one that the
    // refusal box of ParameterFileOnTheCommandLine quotes ("Le lancement de Special est
    // impossible.").
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // The variable points at velmora.reg inside the temporary folder before any file is
        // written there, so a test that writes nothing reads a missing registry file.
        qputenv("VELMORA_REGISTRY", RegFile().toLocal8Bit());
        Args({});
        ResetEndRequest();
        gAppNames->AppTitle = QStringLiteral("Special");
    }
    // Puts back a command line holding only the program name and clears the end request, so the
    // next test does not inherit switches or a pending end.
    void TearDown() override
    {
        qunsetenv("VELMORA_REGISTRY");
        SetCommandLine(QStringList{QStringLiteral("zuvoechange")});
        ResetEndRequest();
    }

    QString Path(const QString& name) const { return m_dir.filePath(name); }
    QString RegFile() const { return Path(QStringLiteral("velmora.reg")); }
    // Every registry file written through the fixture gets the header; Registry(QString())
    // therefore gives a valid file that holds no key.
    void Registry(const QString& body) { WriteFile(RegFile(), kHeader + body); }
    void Args(const QStringList& args)
    {
        SetCommandLine(QStringList{QStringLiteral("zuvoechange")} + args);
    }

    // A machine-root configuration: Cnx with the given lines, Chemins with the given lines (no
    // Chemins key when null).
    void MachineConfig(const QString& cnx, const QString& chemins = QString(), int cnxregmode = 0)
    {
        // cnxregmode is written as a dword of eight zero-padded hex digits, so 1 gives
        // dword:00000001. The Cnx key is always written, even when its lines are empty.
        QString body = QStringLiteral("[HKEY_LOCAL_MACHINE\\Software\\Kestrel-Vane\\Velmora]\r\n"
                                      "\"cnxregmode\"=dword:%1\r\n\r\n")
                           .arg(cnxregmode, 8, 16, QLatin1Char('0'))
                       + QStringLiteral("[HKEY_LOCAL_MACHINE\\Software\\Kestrel-Vane\\Velmora\\Cnx]\r\n")
                       + cnx + QStringLiteral("\r\n");
        // A null chemins writes no Chemins key at all, while an empty but non-null text writes the
        // key with no values. Tests rely on the difference: with no key, the folders box says
        // "lecture impossible".
        if (!chemins.isNull())
            body += QStringLiteral("[HKEY_LOCAL_MACHINE\\Software\\Kestrel-Vane\\Velmora\\Chemins]\r\n")
                    + chemins + QStringLiteral("\r\n");
        Registry(body);
    }

    // Removed with its files when the fixture goes, so each test starts from an empty folder.
    QTemporaryDir m_dir;
};

} // namespace

// ---- registry files ---------------------------------------------------------------------------

TEST(RegistryFile, KeysValuesAndEscapes)
{
    TRegistryFile f;
    // One text holds every construct the parser must handle: a leading U+FEFF mark, a comment,
    // escaped backslashes and quotes, a lone backslash, and spaces around "=". It also has the
    // default value "@", a hex value continued on the next line, a value deletion "=-", a key
    // deletion "[-...]", the user root in another case, and a key of a root that is not kept.
    const QString text = QString(QChar(0xFEFF)) + QStringLiteral(
        "Windows Registry Editor Version 5.00\r\n"
        "\r\n"
        "; a comment\r\n"
        "[HKEY_LOCAL_MACHINE\\Software\\Kestrel-Vane\\Velmora\\Cnx]\r\n"
        "\"DataBaseName\"=\"C:\\\\Base\\\\\\\"x\\\".fdb\"\r\n"
        "\"Path\"=\"/srv/d\\ata\"\r\n"
        "\"AutoLoadParam\"=dword:ffffffff\r\n"
        "\"Port\" = dword:0000000a\r\n"
        "@=\"défaut é\"\r\n"
        "\"Blob\"=hex:01,02,\\\r\n"
        "  03,04\r\n"
        "\"Gone\"=-\r\n"
        "\r\n"
        "[HKEY_CURRENT_USER\\SOFTWARE\\kestrel-vane\\VELMORA\\Cnx]\r\n"
        "\"login\"=\"moi\"\r\n"
        "[-HKEY_LOCAL_MACHINE\\Software\\Old]\r\n"
        "[HKEY_CLASSES_ROOT\\.fmv]\r\n"
        "@=\"ignored\"\r\n");
    // Parse reads bytes; the text goes through UTF-8, so the accented default value checks the
    // decoding too.
    ASSERT_TRUE(f.Parse(text.toUtf8()));

    const auto LM = TRegRoot::LocalMachine;
    const auto CU = TRegRoot::CurrentUser;
    // Key paths match whatever their case. Every ancestor of a written key exists without a
    // section of its own, as the next two lines check.
    EXPECT_TRUE(f.KeyExists(LM, "software\\KESTREL-VANE\\velmora\\cnx"));
    EXPECT_TRUE(f.KeyExists(LM, "Software\\Kestrel-Vane\\Velmora")); // parents exist
    EXPECT_TRUE(f.KeyExists(LM, "Software"));
    // A "[-...]" line deletes rather than creates, and a key that is never written (Chemins) does
    // not exist.
    EXPECT_FALSE(f.KeyExists(LM, "Software\\Old"));
    EXPECT_FALSE(f.KeyExists(LM, "Software\\Kestrel-Vane\\Velmora\\Chemins"));
    EXPECT_TRUE(f.KeyExists(CU, "Software\\Kestrel-Vane\\Velmora\\Cnx"));
    // The HKEY_CLASSES_ROOT section is passed over, not put under the user root.
    EXPECT_FALSE(f.KeyExists(CU, ".fmv"));

    // Values gives null for a missing key, so the ASSERT keeps the lookups below from going
    // through a null pointer.
    const auto* v = f.Values(LM, "Software\\Kestrel-Vane\\Velmora\\Cnx");
    ASSERT_NE(v, nullptr);
    auto get = [&](const char* name) { return v->value(TRegistryFile::FoldName(name)); };
    EXPECT_EQ(get("databasename").kind, TRegValue::Text);
    EXPECT_EQ(get("databasename").text, "C:\\Base\\\"x\".fdb");
    EXPECT_EQ(get("Path").text, "/srv/d\\ata"); // a lone backslash stays as typed
    EXPECT_EQ(get("AutoLoadParam").kind, TRegValue::DWord);
    // dword:ffffffff is kept as the unsigned 0xffffffff. The "Port" line, with spaces around "=",
    // still gives 10 from dword:0000000a.
    EXPECT_EQ(get("AutoLoadParam").dword, 0xffffffffu);
    EXPECT_EQ(get("PORT").dword, 10u);
    EXPECT_EQ(get("").text, QString::fromUtf8("défaut é"));
    // A hex value, even spread over two lines with a trailing backslash, is kept with kind Other.
    EXPECT_EQ(get("Blob").kind, TRegValue::Other);
    // "=-" removes the value from its key instead of storing it.
    EXPECT_FALSE(v->contains(TRegistryFile::FoldName("Gone")));
    EXPECT_EQ(f.Values(CU, "Software\\Kestrel-Vane\\Velmora\\Cnx")->value("LOGIN").text, "moi");
}

TEST(RegistryFile, MalformedFilesHoldNoKey)
{
    const QString key = QStringLiteral("[HKEY_LOCAL_MACHINE\\Software\\K]\r\n");
    struct C {
        const char* name;
        QString text;
    };
    // Each case carries a single defect. Parsing is all or nothing: after any failure, neither the
    // written key nor the root itself (the empty path) exists.
    const std::vector<C> cases = {
        {"empty", ""},
        {"no_header", key + "\"a\"=\"b\"\r\n"},
        {"other_header", "Windows Registry Editor Version 4.00\r\n" + key},
        {"key_without_bracket", kHeader + "[HKEY_LOCAL_MACHINE\\Software\\K\r\n"},
        {"value_before_key", kHeader + "\"a\"=\"b\"\r\n" + key},
        {"unquoted_name", kHeader + key + "a=\"b\"\r\n"},
        {"no_equals", kHeader + key + "\"a\" \"b\"\r\n"},
        {"unclosed_text", kHeader + key + "\"a\"=\"b\r\n"},
        {"text_then_garbage", kHeader + key + "\"a\"=\"b\" c\r\n"},
        {"dword_too_long", kHeader + key + "\"a\"=dword:000000001\r\n"},
        {"dword_not_hex", kHeader + key + "\"a\"=dword:0000000g\r\n"},
        {"dword_empty", kHeader + key + "\"a\"=dword:\r\n"},
        {"unknown_type", kHeader + key + "\"a\"=12\r\n"},
        {"unknown_root", kHeader + "[Software\\K]\r\n"},
        {"garbage_line", kHeader + key + "hello\r\n"},
    };
    for (const C& c : cases) {
        SCOPED_TRACE(c.name);
        TRegistryFile f;
        QString error;
        EXPECT_FALSE(f.Parse(c.text.toUtf8(), &error));
        EXPECT_FALSE(f.KeyExists(TRegRoot::LocalMachine, "Software\\K"));
        EXPECT_FALSE(f.KeyExists(TRegRoot::LocalMachine, ""));
    }
    // A file saved as UTF-16, as recent regedit versions write it, is not read.
    TRegistryFile f;
    // A UTF-16 file with its FF FE mark is refused. The same object then parses a REGEDIT4 file
    // with bare LF line endings, so a failed parse does not block the next one.
    const QString text = kHeader + key;
    QByteArray utf16("\xff\xfe");
    // size() counts 16-bit units, so twice that is the byte length of the text as it lies in
    // memory.
    utf16.append(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    EXPECT_FALSE(f.Parse(utf16));
    EXPECT_TRUE(f.Parse(("REGEDIT4\n\n" + key + "\"a\"=\"b\"\n").toUtf8()));
}

TEST_F(ConfigTest, RegistryFileLocations)
{
    // Without the variable the default places apply. HOME moves into the temporary folder, so the
    // user file lands there.
    qunsetenv("VELMORA_REGISTRY");
    const QByteArray home = qgetenv("HOME");
    qputenv("HOME", m_dir.path().toLocal8Bit());
    // The machine file has a fixed path outside HOME, and this test never writes it.
    EXPECT_EQ(RegistryFileName(TRegRoot::LocalMachine), "/etc/xdg/Kestrel-Vane/velmora.reg");
    const QString user = Path(".config/Kestrel-Vane/velmora.reg");
    EXPECT_EQ(RegistryFileName(TRegRoot::CurrentUser), user);
    // The user file gives the user root only.
    WriteFile(user, kHeader + "[HKEY_CURRENT_USER\\Software\\A]\r\n[HKEY_LOCAL_MACHINE\\Software\\Zuvo-Test-Only]\r\n");
    TRegistry cu(TRegRoot::CurrentUser), lm(TRegRoot::LocalMachine);
    EXPECT_TRUE(cu.OpenKeyReadOnly("Software\\A"));
    EXPECT_FALSE(lm.OpenKeyReadOnly("Software\\Zuvo-Test-Only"));
    // VELMORA_REGISTRY replaces both files.
    WriteFile(RegFile(), kHeader + "[HKEY_LOCAL_MACHINE\\Software\\B]\r\n[HKEY_CURRENT_USER\\Software\\C]\r\n");
    qputenv("VELMORA_REGISTRY", RegFile().toLocal8Bit());
    EXPECT_EQ(RegistryFileName(TRegRoot::LocalMachine), RegFile());
    EXPECT_TRUE(lm.OpenKeyReadOnly("Software\\B"));
    EXPECT_TRUE(cu.OpenKeyReadOnly("Software\\C"));
    EXPECT_FALSE(cu.OpenKeyReadOnly("Software\\A"));
    // HOME is put back by hand; a failing EXPECT above does not return, so this line still runs.
    qputenv("HOME", home);
}

TEST_F(ConfigTest, MissingOrUnreadableRegistryFileHoldsNoKey)
{
    TRegistry lm(TRegRoot::LocalMachine);
    // The fixture's variable points at a file not yet written, which holds no key.
    EXPECT_FALSE(lm.OpenKeyReadOnly("Software")); // no file yet
    // A folder given as the file cannot be read, so it counts as holding no key, and no key is
    // left open.
    qputenv("VELMORA_REGISTRY", m_dir.path().toLocal8Bit()); // a folder cannot be read
    EXPECT_FALSE(lm.OpenKeyReadOnly("Software"));
    EXPECT_FALSE(lm.HasOpenKey());
}

// ---- the registry reader ----------------------------------------------------------------------

TEST_F(ConfigTest, RegistryReaderMessages)
{
    // Login is a dword, Host a text and Port a hex value; these kinds drive the wrong-type errors
    // below.
    Registry("[HKEY_LOCAL_MACHINE\\Software\\Kestrel-Vane\\Velmora\\Cnx]\r\n"
             "\"Login\"=dword:00000001\r\n\"Host\"=\"srv\"\r\n\"Port\"=hex:01\r\n");
    // The last argument of the calls below picks the root: 1 reads the machine root and 0 the user
    // root, as the user-root failures show.
    TCGRegistry reg(QStringLiteral("Kestrel-Vane"), QStringLiteral("Velmora"));
    EXPECT_FALSE(reg.OpenBase()); // the user root has no base key
    try {
        // A missing subkey throws EGRegException; its French message is compared exactly, accents
        // included.
        reg.OpenKey("Chemins", 1);
        FAIL() << "no error";
    } catch (const EGRegException& e) {
        EXPECT_EQ(e.Message(), QString::fromUtf8("Impossible d'ouvrir la sous clé Chemins de la table de registre"));
    }
    try {
        // Reopening the user root's base fails too, since that root has no base key in this file.
        reg.ReopenBase(0);
        FAIL() << "no error";
    } catch (const EGRegException& e) {
        EXPECT_EQ(e.Message(), QString::fromUtf8("Impossible de réinitiliser l'accès à la base de registre"));
    }
    // Key names match whatever their case, like the value name on the next line.
    reg.OpenKey("cnx", 1);
    EXPECT_EQ(reg.ReadString("HOST", "d", 1), "srv");
    EXPECT_EQ(reg.ReadString("Absent", "d", 1), "d");
    EXPECT_EQ(reg.ReadInteger("Absent", -1, 1), -1);
    EXPECT_EQ(reg.ReadString("Host", "d", 0), "d"); // nothing open in the user root
    struct C {
        const char* name;
        bool asInteger;
        const char* want;
    };
    // A value of the wrong kind throws a two-line message: the read that failed, then the type
    // error, naming the value as it was asked for.
    const C cases[] = {
        {"Login", false, "Impossible de lire la valeur <Login>\r\nType de données incorrect pour 'Login'"},
        {"Host", true, "Impossible de lire la valeur <Host>\r\nType de données incorrect pour 'Host'"},
        {"Port", false, "Impossible de lire la valeur <Port>\r\nType de données incorrect pour 'Port'"},
    };
    for (const C& c : cases) {
        try {
            if (c.asInteger)
                reg.ReadInteger(c.name, 0, 1);
            else
                reg.ReadString(c.name, QString(), 1);
            ADD_FAILURE() << c.name << ": no error";
        } catch (const EGRegException& e) {
            EXPECT_EQ(e.Message(), QString::fromUtf8(c.want));
        }
    }
    // The dword Login reads as an integer, with its name given in lower case.
    EXPECT_EQ(reg.ReadInteger("login", 0, 1), 1);
    // After CloseAll nothing is open, so reads fall back to their default instead of throwing.
    reg.CloseAll();
    EXPECT_EQ(reg.ReadString("Host", "d", 1), "d");
}

// ---- the parameter file -----------------------------------------------------------------------

TEST(ProfileFile, ReadsAsTheProfileFunctions)
{
    TProfileFile f;
    // Lines end with LF or CRLF, and keys and values are trimmed. A pair before any section is
    // ignored, and the first of two equal keys wins. One pair of matching quotes, double or
    // single, is stripped, while a lone or inner quote stays. Lines without "=", with an empty key
    // or starting with ";" are dropped. Section names are trimmed and match whatever their case. A
    // value keeps any later "=", and a second section of the same name is not read.
    f.LoadText(QStringLiteral("Login=before any section\n"
                              "[cnx]\r\n"
                              "  databasename =  /data/base.fdb  \r\n"
                              "DataBaseName=second is ignored\r\n"
                              "Login=\"SYSDBA\"\r\n"
                              "PassWord='master key'\r\n"
                              "Host=\"unbalanced\r\n"
                              "Port=\"\"\r\n"
                              "Charset=\"a\"b\"\r\n"
                              "this line is not a pair\r\n"
                              "=no key\r\n"
                              "; Protocol=commented\r\n"
                              "Empty=\r\n"
                              "[ CHEMINS ]\r\n"
                              "Modele=/m=x\r\n"
                              "[CNX]\r\n"
                              "Protocol=second section is ignored\r\n"));
    struct C {
        const char* section;
        const char* key;
        const char* want;
    };
    // Protocol is empty because its only lines are a comment and one in the repeated section. An
    // absent section or key gives an empty text, not an error.
    const C cases[] = {
        {"CNX", "DataBaseName", "/data/base.fdb"},
        {"Cnx", "LOGIN", "SYSDBA"},
        {"CNX", "PassWord", "master key"},
        {"CNX", "Host", "\"unbalanced"},
        {"CNX", "Port", ""},
        {"CNX", "Charset", "a\"b"},
        {"CNX", "Protocol", ""},
        {"CNX", "Empty", ""},
        {"CNX", "Absent", ""},
        {"chemins", "Modele", "/m=x"},
        {"NOSECTION", "Login", ""},
    };
    for (const C& c : cases)
        EXPECT_EQ(f.ReadString(c.section, c.key), QString::fromUtf8(c.want)) << c.section << "/" << c.key;
}

TEST(ProfileFile, EncodingsAndMissingFile)
{
    QTemporaryDir dir;
    TProfileFile f;
    // A missing file and a folder both give CannotOpen.
    EXPECT_EQ(f.Load(dir.filePath("none.ini")), TProfileFile::LoadResult::CannotOpen);
    EXPECT_EQ(f.Load(dir.path()), TProfileFile::LoadResult::CannotOpen);
    QFile utf8(dir.filePath("u.ini"));
    ASSERT_TRUE(utf8.open(QIODevice::WriteOnly));
    // UTF-8 with its byte order mark: the mark does not spoil the first section name, and the
    // accented path comes back intact.
    utf8.write("\xEF\xBB\xBF[CNX]\nDataBaseName=/données/b.fdb\n");
    utf8.close();
    ASSERT_EQ(f.Load(utf8.fileName()), TProfileFile::LoadResult::Ok);
    EXPECT_EQ(f.ReadString("CNX", "DataBaseName"), QString::fromUtf8("/données/b.fdb"));
    QFile ansi(dir.filePath("a.ini"));
    ASSERT_TRUE(ansi.open(QIODevice::WriteOnly));
    // These bytes are not valid UTF-8, and the expected value requires the loader to read them as
    // Windows-1252. Loading a second file into the same object replaces what the first one gave.
    ansi.write("[CNX]\r\nDataBaseName=C:\\donn\xe9\x65s\\b\x80.fdb\r\n");
    ansi.close();
    ASSERT_EQ(f.Load(ansi.fileName()), TProfileFile::LoadResult::Ok);
    EXPECT_EQ(f.ReadString("CNX", "DataBaseName"), QString::fromUtf8("C:\\données\\b€.fdb"));
}

// ---- creation ---------------------------------------------------------------------------------

TEST_F(ConfigTest, CreationChoosesTheRootFromCnxregmode)
{
    struct C {
        const char* name;
        QString machineKey; // lines of HKLM\Software\Kestrel-Vane\Velmora; null: no key
        int root;
        const char* box;
    };
    // cnxregmode absent or 0 keeps the machine root (1), while 1 and -1 (dword:ffffffff) pick the
    // user root (0). The value's name matches whatever its case.
    const std::vector<C> cases = {
        {"no_key", QString(), 1, "Mode registre : Local"},
        {"absent", "\"Other\"=\"x\"", 1, "Mode registre : Local"},
        {"zero", "\"cnxregmode\"=dword:00000000", 1, "Mode registre : Local"},
        {"one", "\"CnxRegMode\"=dword:00000001", 0, "Mode registre : User"},
        {"minus_one", "\"cnxregmode\"=dword:ffffffff", 0, "Mode registre : User"},
    };
    for (const C& c : cases) {
        SCOPED_TRACE(c.name);
        // A null key writes a header-only file.
        Registry(c.machineKey.isNull()
                     ? QString()
                     : "[HKEY_LOCAL_MACHINE\\Software\\Kestrel-Vane\\Velmora]\r\n" + c.machineKey + "\r\n");
        {
            // Without a verbose switch no box is scripted, so the creation must show none. The
            // fresh object holds ten server types, empty connection values and AutoLoadParam off
            // until it is loaded.
            Args({});
            ScriptedPrompts quiet;
            TCCnxParam p;
            EXPECT_EQ(p.RegistryRoot, c.root);
            EXPECT_EQ(p.ServerTypes.size(), 10);
            EXPECT_TRUE(p.DataBaseName.isEmpty() && p.Port.isEmpty() && !p.AutoLoadParam);
        }
        // With "-V" (upper case counts) the creation alone must show the registry-mode box, with
        // this title, answered with IDOK.
        Args({"-V"});
        ScriptedPrompts prompts;
        prompts.Box(QString::fromUtf8(c.box), QStringLiteral("ZuvoEchange"), IDOK);
        TCCnxParam p;
    }
}

TEST_F(ConfigTest, CreationFailsOnAWrongTypeOfCnxregmode)
{
    // cnxregmode as a text instead of a dword makes the creation throw before any verbose box is
    // shown.
    Registry("[HKEY_LOCAL_MACHINE\\Software\\Kestrel-Vane\\Velmora]\r\n\"cnxregmode\"=\"1\"\r\n");
    Args({"-v"});
    ScriptedPrompts prompts; // no box: the creation fails before
    try {
        TCCnxParam p;
        FAIL() << "no error";
    } catch (const EGRegException& e) {
        EXPECT_EQ(e.Message(), QString::fromUtf8("Impossible de lire la valeur <cnxregmode>\r\n"
                                                 "Type de données incorrect pour 'cnxregmode'"));
    }
}

// ---- loading ----------------------------------------------------------------------------------

TEST_F(ConfigTest, RegistryValuesAndFolderRules)
{
    QDir().mkpath(Path("central"));
    WriteFile(Path("central/velmora.ini"), "[CNX]\nDataBaseName=from file\n");
    MachineConfig("\"ParamFilePath\"=" + RegText(Path("central")) + "\r\n"
                  "\"AutoLoadParam\"=dword:00000000\r\n"
                  "\"DataBaseName\"=\"/data/base.fdb\"\r\n\"Login\"=\"SYSDBA\"\r\n"
                  "\"PassWord\"=\"masterkey\"\r\n\"DataBaseType\"=\"FireBird 2.0\"\r\n"
                  "\"Host\"=\"srv\"\r\n\"Charset\"=\"WIN1252\"\r\n\"InnoDB\"=\"1\"\r\n"
                  "\"LectureSeule\"=\"-1\"\r\n\"Port\"=\"3051\"\r\n\"Protocol\"=\"firebird-2.0\"",
                  "\"Modele\"=\"/srv/modeles\"\r\n\"Piece\"=\"/srv/pieces/\"\r\n"
                  "\"Gups\"=\"/g\"\r\n\"ModGed\"=\"  /mod   ged  \"\r\n\"Param\"=\"\"\r\n"
                  "\"Maj\"=\"\t/maj\"\r\n\"Archive1\"=\"/a1\"\r\n\"Archive9\"=\"/a9 \"");
    ScriptedPrompts prompts;
    TCCnxParam p;
    p.Charger(false);
    EXPECT_EQ(p.RegistryRoot, 1);
    EXPECT_EQ(p.ParamFilePath, Path("central"));
    EXPECT_EQ(p.ParamFileName, Path("central") + "/velmora.ini");
    EXPECT_FALSE(p.AutoLoadParam);
    EXPECT_FALSE(p.IniFromCommandLine);
    EXPECT_EQ(p.DataBaseName, "/data/base.fdb"); // the file is not read
    EXPECT_EQ(p.Login, "SYSDBA");
    EXPECT_EQ(p.PassWord, "masterkey");
    EXPECT_EQ(p.DataBaseType, "FireBird 2.0");
    EXPECT_EQ(p.Host, "srv");
    EXPECT_EQ(p.Charset, "WIN1252");
    EXPECT_EQ(p.Port, "3051");
    EXPECT_EQ(p.Protocol, "firebird-2.0");
    EXPECT_TRUE(p.InnoDB);
    EXPECT_TRUE(p.LectureSeule);
    // A trailing separator is added once, so Piece keeps a single one. Absent, Courrier, Piece and
    // Ged fall back to "/", while hPrim stays empty. ModGed is trimmed with its inner spaces
    // collapsed, a leading tab goes, an empty Param stays empty, and archives are kept exactly as
    // read.
    EXPECT_EQ(p.Chemins.Modele, "/srv/modeles/");
    EXPECT_EQ(p.Chemins.Courrier, "/");  // absent: a lone separator
    EXPECT_EQ(p.Chemins.Piece, "/srv/pieces/");
    EXPECT_EQ(p.Chemins.Ged, "/");
    EXPECT_EQ(p.Chemins.hPrim, "");      // absent: stays empty
    EXPECT_EQ(p.Chemins.Gups, "/g/");
    EXPECT_EQ(p.Chemins.ModGed, "/mod ged/");
    EXPECT_EQ(p.Chemins.Param, "");
    EXPECT_EQ(p.Chemins.Maj, "/maj/");
    EXPECT_EQ(p.Chemins.Archives[1], "/a1");
    EXPECT_EQ(p.Chemins.Archives[9], "/a9 "); // archives unchanged
    EXPECT_EQ(p.Chemins.Archives[2], "");
    EXPECT_EQ(p.Chemins.ServerDir, "");
    // The file found in the central folder exists, so IniFileOk holds even though the file was not
    // read.
    EXPECT_TRUE(p.IniFileOk());
    EXPECT_FALSE(EndRequested());
}

TEST_F(ConfigTest, ParameterFileReplacesRegistryValues)
{
    QDir().mkpath(Path("central"));
    // The file has an empty Login, a quoted password, LectureSeule on, HostName (a key of its own,
    // not Host), a Port with blanks, and folders including an empty hPrim and one archive.
    WriteFile(Path("central/velmora.ini"),
              "[Cnx]\r\nDataBaseName=/from/file.fdb\r\nLogin=\r\nPassWord=\"secret\"\r\n"
              "LectureSeule=-1\r\nHostName=poste\r\nPort=  3307 \r\n"
              "[CHEMINS]\r\nModele=/fm\r\nCourrier=/fc/\r\nhPrim=\r\nArchive4=/a4\r\nServerDir=/srv\r\n");
    MachineConfig("\"ParamFilePath\"=" + RegText(Path("central")) + "\r\n"
                  "\"DataBaseName\"=\"/reg.fdb\"\r\n\"Login\"=\"SYSDBA\"\r\n\"PassWord\"=\"x\"\r\n"
                  "\"InnoDB\"=\"1\"\r\n\"LectureSeule\"=\"0\"\r\n\"Host\"=\"reghost\"",
                  "\"Modele\"=\"/rm\"\r\n\"hPrim\"=\"/rh\"");
    ScriptedPrompts prompts;
    TCCnxParam p;
    p.Charger(false);
    // With AutoLoadParam absent the file is read, since an absent value counts as -1.
    EXPECT_TRUE(p.AutoLoadParam); // absent: -1
    EXPECT_EQ(p.DataBaseName, "/from/file.fdb");
    EXPECT_EQ(p.Login, "SYSDBA");      // an empty file value leaves the registry's
    EXPECT_EQ(p.PassWord, "secret");
    // The file's HostName fills HostName only; Host keeps the registry's value.
    EXPECT_EQ(p.Host, "reghost");
    EXPECT_EQ(p.HostName, "poste");
    EXPECT_EQ(p.Port, "3307");
    EXPECT_FALSE(p.InnoDB);           // the file has no InnoDB: off, whatever the registry says
    // The registry's LectureSeule "0" is replaced by the file's -1.
    EXPECT_TRUE(p.LectureSeule);
    EXPECT_EQ(p.Chemins.Modele, "/fm/");
    EXPECT_EQ(p.Chemins.Courrier, "/fc/");
    // The file's empty hPrim leaves the registry's value, which gets its separator.
    EXPECT_EQ(p.Chemins.hPrim, "/rh/");
    EXPECT_EQ(p.Chemins.Archives[4], "/a4/");
    EXPECT_EQ(p.Chemins.ServerDir, "/srv/");
    // Loading with the registry only keeps InnoDB as the registry says.
    TCCnxParam q;
    q.Charger(true);
    EXPECT_TRUE(q.InnoDB);
    EXPECT_EQ(q.DataBaseName, "/reg.fdb");
}

// Every connection value and every folder set in both sources: the parameter file's wins, each
// one on its own (a value read from the wrong source, or not read again from the file, shows).
TEST_F(ConfigTest, EveryValueSetInBothSourcesIsTheParameterFiles)
{
    using Get = std::function<QString(const TCCnxParam&)>;
    const struct {
        const char* name;
        bool folder; // a folder of Chemins / CHEMINS, read with its trailing separator
        Get get;
    } values[] = {
        {"DataBaseName", false, [](const TCCnxParam& p) { return p.DataBaseName; }},
        {"Login", false, [](const TCCnxParam& p) { return p.Login; }},
        {"PassWord", false, [](const TCCnxParam& p) { return p.PassWord; }},
        {"DataBaseType", false, [](const TCCnxParam& p) { return p.DataBaseType; }},
        {"Host", false, [](const TCCnxParam& p) { return p.Host; }},
        {"Charset", false, [](const TCCnxParam& p) { return p.Charset; }},
        {"Port", false, [](const TCCnxParam& p) { return p.Port; }},
        {"Protocol", false, [](const TCCnxParam& p) { return p.Protocol; }},
        {"Modele", true, [](const TCCnxParam& p) { return p.Chemins.Modele; }},
        {"Courrier", true, [](const TCCnxParam& p) { return p.Chemins.Courrier; }},
        {"Piece", true, [](const TCCnxParam& p) { return p.Chemins.Piece; }},
        {"hPrim", true, [](const TCCnxParam& p) { return p.Chemins.hPrim; }},
        {"Ged", true, [](const TCCnxParam& p) { return p.Chemins.Ged; }},
        {"Gups", true, [](const TCCnxParam& p) { return p.Chemins.Gups; }},
        {"ModGed", true, [](const TCCnxParam& p) { return p.Chemins.ModGed; }},
        {"Param", true, [](const TCCnxParam& p) { return p.Chemins.Param; }},
        {"Maj", true, [](const TCCnxParam& p) { return p.Chemins.Maj; }},
        {"Archive1", true, [](const TCCnxParam& p) { return p.Chemins.Archives[1]; }},
        {"Archive2", true, [](const TCCnxParam& p) { return p.Chemins.Archives[2]; }},
        {"Archive3", true, [](const TCCnxParam& p) { return p.Chemins.Archives[3]; }},
        {"Archive4", true, [](const TCCnxParam& p) { return p.Chemins.Archives[4]; }},
        {"Archive5", true, [](const TCCnxParam& p) { return p.Chemins.Archives[5]; }},
        {"Archive6", true, [](const TCCnxParam& p) { return p.Chemins.Archives[6]; }},
        {"Archive7", true, [](const TCCnxParam& p) { return p.Chemins.Archives[7]; }},
        {"Archive8", true, [](const TCCnxParam& p) { return p.Chemins.Archives[8]; }},
        {"Archive9", true, [](const TCCnxParam& p) { return p.Chemins.Archives[9]; }},
    };
    // Both sources are built from the table, with a distinct text for each source. For example,
    // Modele is /registre/Modele in the registry and /fichier/Modele in the file, and it must come
    // back as /fichier/Modele/.
    QString registryCnx = QStringLiteral("\"ParamFilePath\"=") + RegText(Path("central"));
    QString registryFolders;
    QString fileCnx = QStringLiteral("[CNX]\r\n");
    QString fileFolders = QStringLiteral("[CHEMINS]\r\n");
    // Each registry line starts with CRLF, so the folder text begins with a CRLF that mid(2) drops
    // below, and the Cnx lines follow ParamFilePath directly. File lines end with CRLF.
    for (const auto& v : values) {
        const QString name = QString::fromLatin1(v.name);
        const QString fromRegistry = (v.folder ? QStringLiteral("/registre/") : QStringLiteral("registre_")) + name;
        const QString fromFile = (v.folder ? QStringLiteral("/fichier/") : QStringLiteral("fichier_")) + name;
        (v.folder ? registryFolders : registryCnx) += QStringLiteral("\r\n\"") + name + QStringLiteral("\"=\"")
                                                      + fromRegistry + QLatin1Char('"');
        (v.folder ? fileFolders : fileCnx) += name + QLatin1Char('=') + fromFile + QStringLiteral("\r\n");
    }
    QDir().mkpath(Path("central"));
    // One file holds both sections; with AutoLoadParam absent, it is read.
    WriteFile(Path("central/velmora.ini"), fileCnx + fileFolders);
    MachineConfig(registryCnx, registryFolders.mid(2));
    ScriptedPrompts prompts;
    TCCnxParam p;
    p.Charger(false);
    // If the file were not found, every value below would fail on the registry text instead of
    // pointing at the one wrong source; the ASSERT stops the test first.
    ASSERT_EQ(p.ParamFileName, Path("central/velmora.ini"));
    for (const auto& v : values) {
        const QString name = QString::fromLatin1(v.name);
        // A folder is expected with the added separator (Archive1 gives /fichier/Archive1/), while
        // other values come back exactly.
        EXPECT_EQ(v.get(p), v.folder ? QStringLiteral("/fichier/") + name + QLatin1Char('/')
                                     : QStringLiteral("fichier_") + name)
            << v.name;
    }
}

TEST_F(ConfigTest, ParameterFileOnTheCommandLine)
{
    const QString ini = Path("conf.ini");
    WriteFile(ini, "[CNX]\nDataBaseName=/cmdline.fdb\n");
    QDir().mkpath(Path("central"));
    WriteFile(Path("central/velmora.ini"), "[CNX]\nDataBaseName=/central.fdb\n");
    // The registry also points at a central file with another base name, so a command-line file
    // that is found must win over it.
    MachineConfig("\"ParamFilePath\"=" + RegText(Path("central")) + "\r\n\"DataBaseName\"=\"/reg.fdb\"");
    struct C {
        const char* name;
        QStringList args;
        bool found;
    };
    // The switch matches whatever its case, and as a prefix ("-inifile="). Surrounding quotes, or
    // a closing one alone, are dropped. Only the first -ini counts: a later missing one is
    // ignored, and an earlier missing one refuses the run. A switch without "=", an empty name,
    // two quotes, a missing file and a folder are all refused.
    const std::vector<C> cases = {
        {"plain", {"-ini=" + ini}, true},
        {"upper_case", {"-INI=" + ini}, true},
        {"longer_switch", {"-inifile=" + ini}, true},
        {"quoted", {"-ini=\"" + ini + "\""}, true},
        {"closing_quote_only", {"-ini=" + ini + "\""}, true},
        {"among_others", {"-v0", "x", "-ini=" + ini, "-ini=/missing.ini"}, true},
        {"no_equals", {"-ini"}, false},
        {"empty", {"-ini="}, false},
        {"two_quotes", {"-ini=\"\""}, false},
        {"quote_and_one_character", {"-ini=\"x"}, false},
        {"missing_file", {"-ini=" + Path("absent.ini")}, false},
        {"folder", {"-ini=" + m_dir.path()}, false},
        {"first_one_decides", {"-ini=/missing.ini", "-ini=" + ini}, false},
    };
    // The program title in the last line is the AppTitle set in SetUp.
    const QString refused = QString::fromUtf8(
        "Le fichier ini spécifié sur la ligne de commande est absent ou inaccessible.\r\n"
        "Vérifier le nom de ce fichier ou vos connexions réseaux.\r\n"
        "Le lancement de Special est impossible.");
    for (const C& c : cases) {
        SCOPED_TRACE(c.name);
        Args(c.args);
        // Each refusal requests an end, so the request is cleared before every case.
        ResetEndRequest();
        ScriptedPrompts prompts;
        // Only a refused file shows a box; a found one shows nothing without "-v".
        if (!c.found)
            prompts.Box(refused, QStringLiteral("ZuvoEchange"), IDOK);
        TCCnxParam p;
        p.Charger(false);
        // Command-line mode is recorded even when the file is refused, and the central folder is
        // then never kept.
        EXPECT_TRUE(p.IniFromCommandLine);
        EXPECT_EQ(p.ParamFilePath, "");
        EXPECT_EQ(EndRequested(), !c.found);
        if (c.found) {
            EXPECT_EQ(p.ParamFileName, ini);
            EXPECT_EQ(p.DataBaseName, "/cmdline.fdb");
        } else {
            EXPECT_EQ(p.ParamFileName, "");
            EXPECT_EQ(p.DataBaseName, ""); // nothing read, not even the registry
            // With no file name, IniFileOk still holds; it fails only for a named file that is
            // gone (IniFileOkFollowsTheFileFound).
            EXPECT_TRUE(p.IniFileOk());
        }
    }
}

TEST_F(ConfigTest, CentralFolderUnreachableOrWithoutFile)
{
    // A folder that cannot be reached shows a box, but the registry is still read and no end is
    // requested. The folder stays recorded while no file name is set.
    MachineConfig("\"ParamFilePath\"=\"/nonexistent/zuvo\"\r\n\"DataBaseName\"=\"/reg.fdb\"");
    {
        ScriptedPrompts prompts;
        prompts.Box(QString::fromUtf8("Le chemin /nonexistent/zuvo\r\nest inaccessible !\r\n"
                                      "Vérifiez vos connexions réseau et/ou la disponibilité de votre serveur !"));
        TCCnxParam p;
        p.Charger(false);
        EXPECT_EQ(p.ParamFilePath, "/nonexistent/zuvo");
        EXPECT_EQ(p.ParamFileName, "");
        EXPECT_EQ(p.DataBaseName, "/reg.fdb");
        EXPECT_FALSE(EndRequested());
    }
    // A reachable folder without velmora.ini clears ParamFilePath silently, and the registry
    // values remain.
    QDir().mkpath(Path("empty"));
    MachineConfig("\"ParamFilePath\"=" + RegText(Path("empty")) + "\r\n\"DataBaseName\"=\"/reg.fdb\"");
    ScriptedPrompts prompts; // no message
    TCCnxParam p;
    p.Charger(false);
    EXPECT_EQ(p.ParamFilePath, "");
    EXPECT_EQ(p.ParamFileName, "");
    EXPECT_EQ(p.DataBaseName, "/reg.fdb");
}

TEST_F(ConfigTest, RegistryFailuresWhileLoading)
{
    struct C {
        const char* name;
        QString cnx;     // null: no Cnx key
        const char* error;
    };
    const std::vector<C> cases = {
        {"no_cnx_key", QString(), "Impossible d'ouvrir la sous clé Cnx de la table de registre"},
        {"text_autoload", "\"AutoLoadParam\"=\"1\"",
         "Impossible de lire la valeur <AutoLoadParam>\r\nType de données incorrect pour 'AutoLoadParam'"},
        {"integer_login", "\"Login\"=dword:00000001",
         "Impossible de lire la valeur <Login>\r\nType de données incorrect pour 'Login'"},
        {"integer_folder", "\"ParamFilePath\"=dword:00000001",
         "Impossible de lire la valeur <ParamFilePath>\r\nType de données incorrect pour 'ParamFilePath'"},
    };
    for (const C& c : cases) {
        SCOPED_TRACE(c.name);
        // A null cnx writes only a Chemins key, so the base key exists but Cnx does not.
        if (c.cnx.isNull())
            Registry("[HKEY_LOCAL_MACHINE\\Software\\Kestrel-Vane\\Velmora\\Chemins]\r\n");
        else
            MachineConfig(c.cnx);
        ScriptedPrompts prompts;
        TCCnxParam p;
        try {
            p.Charger(false);
            ADD_FAILURE() << "no error";
        } catch (const EGRegException& e) {
            EXPECT_EQ(e.Message(), QString::fromUtf8(c.error));
        }
        // Whichever root was used, both must be left with no open key after the throw.
        EXPECT_FALSE(p.Registry->CurrentUser->HasOpenKey());
        EXPECT_FALSE(p.Registry->LocalMachine->HasOpenKey());
    }
    // The user root, chosen by cnxregmode, has no Cnx key.
    MachineConfig("\"DataBaseName\"=\"/reg.fdb\"", QString(), 1);
    ScriptedPrompts prompts;
    TCCnxParam p;
    EXPECT_EQ(p.RegistryRoot, 0);
    EXPECT_THROW(p.Charger(false), EGRegException);
}

TEST_F(ConfigTest, FolderReadingFailureKeepsWhatWasRead)
{
    // Piece is a dword, so reading the folders stops there. Modele and Courrier keep their values
    // with a separator, Piece and the folders after it stay empty, and the connection values read
    // before are kept.
    MachineConfig("\"DataBaseName\"=\"/reg.fdb\"",
                  "\"Modele\"=\"/m\"\r\n\"Courrier\"=\"/c\"\r\n\"Piece\"=dword:00000001\r\n\"Ged\"=\"/g\"");
    Args({"-v"});
    ScriptedPrompts prompts;
    // Under "-v", every box gets the default answer without being scripted one by one; the texts
    // shown are checked afterwards.
    prompts.SetFallback([](const PromptRequest&) { return PromptAnswer{}; });
    TCCnxParam p;
    p.Charger(false);
    EXPECT_EQ(p.DataBaseName, "/reg.fdb");
    EXPECT_EQ(p.Chemins.Modele, "/m/");
    EXPECT_EQ(p.Chemins.Courrier, "/c/");
    EXPECT_EQ(p.Chemins.Piece, "");
    EXPECT_EQ(p.Chemins.Ged, "");
    // The folders box reports the failed read and lists what was set, up to Archives[3].
    EXPECT_TRUE(prompts.Texts().contains(QString::fromUtf8(
        "Chemins lu en Base de registre : \r\nlecture impossible\r\nModele : /m/\r\nCourrier : /c/\r\n"
        "Piece : \r\nhPrim : \r\nGed : \r\nModGed : \r\nParam : \r\nGups : \r\nMaj : \r\n"
        "Archives[1] : \r\nArchives[2] : \r\nArchives[3] : ")))
        << prompts.Texts().join("\n---\n").toStdString();
}

TEST_F(ConfigTest, DiagnosticBoxesInOrder)
{
    QDir().mkpath(Path("central"));
    WriteFile(Path("central/velmora.ini"),
              "[CNX]\nDataBaseName=/file.fdb\nInnoDB=1\nPort=3050\n[CHEMINS]\nGups=/gups\nArchive2=/a2\n");
    MachineConfig("\"ParamFilePath\"=" + RegText(Path("central")) + "\r\n"
                  "\"DataBaseName\"=\"/reg.fdb\"\r\n\"Login\"=\"SYSDBA\"\r\n\"PassWord\"=\"\"\r\n"
                  "\"DataBaseType\"=\"FireBird 2.0\"\r\n\"LectureSeule\"=\"1\"",
                  "\"Modele\"=\"/m\"\r\n\"Archive3\"=\"/a3\"\r\n\"Archive4\"=\"/a4\"");
    const QString central = Path("central");
    // The set login shows as founi and the empty password as absent; the labels, HoDataBaseType
    // included, are compared as written. LectureSeule "1" shows as oui.
    const QString registryValues = QString::fromUtf8(
        "Paramètres lu en Base de registre : \r\nDatabaseName : /reg.fdb\r\nLogin : founi\r\n"
        "PassWord : absent\r\nHoDataBaseType : FireBird 2.0\r\nHost : \r\nCharset : \r\n"
        "InnoDB : non\r\nPort : \r\nProtocol : \r\nLectureSeule : oui");
    // The registry folders box stops at Archives[3], so Archive4 is never shown. Absent Courrier,
    // Piece and Ged already show as "/".
    const QString registryFolders = QString::fromUtf8(
        "Chemins lu en Base de registre : \r\nModele : /m/\r\nCourrier : /\r\nPiece : /\r\n"
        "hPrim : \r\nGed : /\r\nModGed : \r\nParam : \r\nGups : \r\nMaj : \r\n"
        "Archives[1] : \r\nArchives[2] : \r\nArchives[3] : /a3");
    // After the file, InnoDB is on and LectureSeule off, since the file sets the first and lacks
    // the second; Port comes from the file.
    const QString fileValues = QString::fromUtf8(
        "Paramètres après lecture .ini : \r\nDatabaseName : /file.fdb\r\nLogin : founi\r\n"
        "PassWord : absent\r\nHoDataBaseType : FireBird 2.0\r\nHost : \r\nCharset : \r\n"
        "InnoDB : oui\r\nPort : 3050\r\nProtocol : \r\nLectureSeule : non");
    // This box lists Gups before Ged, unlike the registry box.
    const QString fileFolders = QString::fromUtf8(
        "Chemins après lecture .ini : \r\nModele : /m/\r\nCourrier : /\r\nPiece : /\r\n"
        "hPrim : \r\nGups : /gups/\r\nGed : /\r\nModGed : \r\nParam : \r\nMaj : \r\n"
        "Archives[1] : \r\nArchives[2] : /a2/\r\nArchives[3] : /a3");
    // The password is empty, so the verdict names it; Verifier shows this box only under a verbose
    // switch.
    const QString verdict = QString::fromUtf8(
        "Certains paramètres sont manquants ou incomplets : \r\n"
        "Le mot de passe nécessaire à la connexion n'a pas été précisé.\r\n");

    // "-v": no login boxes.
    Args({"x", "-V", "-vv"});
    {
        ScriptedPrompts prompts;
        // The command line is x, -V, -vv, and the first verbose switch decides, so no login boxes
        // appear. The first box also names its title and answer, and the order of all ten boxes is
        // checked.
        prompts.Box("Mode registre : Local", "ZuvoEchange", IDOK)
            .Box("Mode .ini en central")
            .Box(QString::fromUtf8("Chemin fichier velmora.ini : \r\n") + central)
            .Box("AutoLoadParam : true")
            .Box(registryValues)
            .Box(registryFolders)
            .Box("Debut chargement fichier : \r\n" + central + "/velmora.ini")
            .Box(fileValues)
            .Box(fileFolders)
            .Box(verdict);
        TCCnxParam p;
        p.Charger(false);
        EXPECT_TRUE(p.IniFileOk());
        // Verifier is false because of the empty password, and it shows the verdict box last.
        EXPECT_FALSE(p.Verifier());
        // Every box, whatever its text, uses the options MB_APP_OK and has no owner window.
        for (const PromptRequest& r : prompts.Seen()) {
            EXPECT_EQ(r.options, MB_APP_OK);
            EXPECT_EQ(r.owner, nullptr);
        }
    }
    // "-vv" first: the login and password are shown too.
    Args({"-VV", "-v"});
    ScriptedPrompts prompts;
    prompts.Box("Mode registre : Local")
        .Box("Mode .ini en central")
        .Box(QString::fromUtf8("Chemin fichier velmora.ini : \r\n") + central)
        .Box("AutoLoadParam : true")
        .Box(registryValues)
        .Box("Login/pass lu en Base de registre : \r\nLogin : SYSDBA\r\nPassWord : ")
        .Box(registryFolders)
        .Box("Debut chargement fichier : \r\n" + central + "/velmora.ini")
        .Box(fileValues)
        .Box(QString::fromUtf8("Login/pass Paramètres après lecture .ini : \r\nLogin : SYSDBA\r\nPassWord : "))
        .Box(fileFolders);
    TCCnxParam p;
    p.Charger(false);
}

TEST_F(ConfigTest, DiagnosticsWhenTheFileIsNotRead)
{
    const QString ini = Path("conf.ini");
    WriteFile(ini, "[CNX]\nDataBaseName=/file.fdb\n");
    // With AutoLoadParam 0 and a file named on the command line, the file is found but not read.
    MachineConfig("\"AutoLoadParam\"=dword:00000000\r\n\"Login\"=\"u\"\r\n\"PassWord\"=\"p\"");
    Args({"-v", "-ini=\"" + ini + "\""});
    ScriptedPrompts prompts;
    // The boxes show the switch to command-line mode, the file's name without its quotes, its
    // existence, then the registry values. Here the set password shows as founi under the label
    // Password, and the missing Chemins key gives "lecture impossible". The last box tells why the
    // file was not read.
    prompts.Box("Mode registre : Local")
        .Box("Passage en mode .ini sur ligne de commande")
        .Box("Ini sur ligne de commande : \r\n" + ini)
        .Box("Le fichier spécifié sur la ligne de commande existe bien")
        .Box("AutoLoadParam : false")
        .Box(QString::fromUtf8(
            "Paramètres lu en Base de registre : \r\nDatabaseName : \r\nLogin : founi\r\n"
            "Password : founi\r\nHoDataBaseType : \r\nHost : \r\nCharset : \r\n"
            "InnoDB : non\r\nPort : \r\nProtocol : \r\nLectureSeule : non"))
        .Box(QString::fromUtf8("Chemins lu en Base de registre : \r\nlecture impossible\r\n"
                               "Modele : \r\nCourrier : \r\nPiece : \r\nhPrim : \r\nGed : \r\n"
                               "ModGed : \r\nParam : \r\nGups : \r\nMaj : \r\n"
                               "Archives[1] : \r\nArchives[2] : \r\nArchives[3] : "))
        .Box("Pas de lecture du fichier .ini !\r\nParamFileName : <" + ini + ">\r\nRegistryOnly : non");
    TCCnxParam p;
    p.Charger(false);
    // Nothing gives DataBaseName: the registry has none and the file is not read, though its name
    // stays set.
    EXPECT_EQ(p.DataBaseName, "");
    EXPECT_EQ(p.ParamFileName, ini);
}

TEST_F(ConfigTest, MissingCommandLineFileDiagnostics)
{
    // The registry's DataBaseName is never read once the command-line file is refused.
    MachineConfig("\"DataBaseName\"=\"/reg.fdb\"");
    Args({"-v", "-ini=/nowhere/velmora.ini"});
    ScriptedPrompts prompts;
    prompts.Box("Mode registre : Local")
        .Box("Passage en mode .ini sur ligne de commande")
        .Box("Ini sur ligne de commande : \r\n/nowhere/velmora.ini")
        .Box(QString::fromUtf8("Le fichier ini spécifié sur la ligne de commande est absent ou inaccessible.\r\n"
                               "Vérifier le nom de ce fichier ou vos connexions réseaux.\r\n"
                               "Le lancement de Special est impossible."))
        .Box(QString::fromUtf8("Certains paramètres sont manquants ou incomplets : \r\n"
                               "Le type de serveur est incorrect ou manquant.\r\n"
                               "Aucun nom de base de donnée n'a été indiqué.\r\n"
                               "Le Login (identité) nécessaire à la connexion n'a pas été précisé.\r\n"));
    TCCnxParam p;
    p.Charger(false);
    // The refusal requests an end, and IniFileOk holds because no file name was kept.
    EXPECT_TRUE(EndRequested());
    EXPECT_TRUE(p.IniFileOk());
    EXPECT_FALSE(p.Verifier());
}

// ---- completeness and server kind -------------------------------------------------------------

TEST_F(ConfigTest, Verifier)
{
    struct C {
        const char* name;
        QString type, host, base, login, password;
        const char* reasons; // empty: complete
    };
    // Types match whatever their case: FireBird 2.0, FIREBIRD 2, FireBird 2.1, MySQL 4.0 and mysql
    // 3.xx pass, while a trailing blank or Firebird 3 is refused. Firebird needs a password, a
    // single blank counting as none, even when its type is refused. MySQL needs a Host, blanks
    // counting as none, but no password. Blank base and login count as missing. With no type,
    // neither password nor host is asked for.
    const std::vector<C> cases = {
        {"firebird_complete", "FireBird 2.0", "", "/b.fdb", "SYSDBA", "pw", ""},
        {"lower_case_type", "firebird 2.0", "", "/b.fdb", "SYSDBA", "pw", ""},
        {"firebird_2", "FIREBIRD 2", "", "/b.fdb", "SYSDBA", "pw", ""},
        {"mysql_without_password", "MySQL 4.0", "127.0.0.1", "base", "root", "", ""},
        {"mysql_3_xx", "mysql 3.xx", "h", "base", "root", "", ""},
        {"trailing_blank_refused", "FireBird 2.0 ", "", "/b.fdb", "SYSDBA", "pw",
         "Le type de serveur est incorrect ou manquant.\r\n"},
        {"firebird_3_refused_but_needs_password", "Firebird 3", "", "/b.fdb", "SYSDBA", " ",
         "Le type de serveur est incorrect ou manquant.\r\n"
         "Le mot de passe nécessaire à la connexion n'a pas été précisé.\r\n"},
        {"mysql_without_host", "MySQL 4.0", " \t", "base", "root", "", "Aucun serveur (Host) n'a été indiqué\r\n"},
        {"blank_base_and_login", "FireBird 2.1", "", "  ", "\t", "pw",
         "Aucun nom de base de donnée n'a été indiqué.\r\n"
         "Le Login (identité) nécessaire à la connexion n'a pas été précisé.\r\n"},
        {"nothing", "", "", "", "", "",
         "Le type de serveur est incorrect ou manquant.\r\n"
         "Aucun nom de base de donnée n'a été indiqué.\r\n"
         "Le Login (identité) nécessaire à la connexion n'a pas été précisé.\r\n"},
    };
    // A header-only registry lets each construction run without a throw or a box.
    Registry(QString());
    for (const C& c : cases) {
        SCOPED_TRACE(c.name);
        const QString reasons = QString::fromUtf8(c.reasons);
        Args({});
        // The values are set directly on the object, without loading.
        TCCnxParam p;
        p.DataBaseType = c.type;
        p.Host = c.host;
        p.DataBaseName = c.base;
        p.Login = c.login;
        p.PassWord = c.password;
        {
            ScriptedPrompts quiet; // without "-v" nothing is shown
            EXPECT_EQ(p.Verifier(), reasons.isEmpty());
        }
        // Under "-v" the same object gives the same result and shows the reasons, each ending with
        // CRLF, after the heading line.
        Args({"-v"});
        ScriptedPrompts prompts;
        if (!reasons.isEmpty())
            prompts.Box(QString::fromUtf8("Certains paramètres sont manquants ou incomplets : \r\n") + reasons);
        EXPECT_EQ(p.Verifier(), reasons.isEmpty());
    }
}

TEST_F(ConfigTest, ServerKindAndRowLimit)
{
    Registry(QString());
    struct C {
        const char* type;
        const char* kind;
        const char* limit;
    };
    // GetTypeServeur finds firebird or mysql anywhere in the type, whatever the case, so Firebird
    // 3, which Verifier refuses, still gives firebird. Only Firebird gets the FIRST row-limit
    // keyword; other or unknown types get an empty one.
    const C cases[] = {
        {"FireBird 2.0", "firebird", "FIRST"}, {"Firebird 3", "firebird", "FIRST"},
        {"xFIREBIRDx", "firebird", "FIRST"},   {"MySQL 4.0", "mysql", ""},
        {"mysql", "mysql", ""},                {"Oracle", "", ""},
        {"", "", ""},
    };
    for (const C& c : cases) {
        TCCnxParam p;
        p.DataBaseType = c.type;
        EXPECT_EQ(p.GetTypeServeur(), c.kind) << c.type;
        EXPECT_EQ(p.GetRowLimitKeyword(), c.limit) << c.type;
    }
}

TEST_F(ConfigTest, IniFileOkFollowsTheFileFound)
{
    QDir().mkpath(Path("central"));
    WriteFile(Path("central/velmora.ini"), "[CNX]\n");
    MachineConfig("\"ParamFilePath\"=" + RegText(Path("central")));
    ScriptedPrompts prompts;
    TCCnxParam p;
    // Before loading there is no file name, and IniFileOk holds.
    EXPECT_TRUE(p.IniFileOk());
    p.Charger(false);
    ASSERT_FALSE(p.ParamFileName.isEmpty());
    EXPECT_TRUE(p.IniFileOk());
    // IniFileOk checks the file at the time of the call, so removing the file turns the result
    // false while the name stays unchanged.
    QFile::remove(p.ParamFileName);
    EXPECT_FALSE(p.IniFileOk());
}
