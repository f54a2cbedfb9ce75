/*
 * Loads the connection parameters and working folders from the registry, then optionally overrides
 * them from a parameter file named on the command line or found in a folder recorded in the
 * registry. The constructor must run first: it chooses the registry root from the "cnxregmode"
 * value and fills the server types that Verifier accepts. Charger reads the "Cnx" and "Chemins"
 * keys and then calls ReadParamFile when automatic loading is on. With "-v" or "-vv" on the
 * command line, each step reports its values in message boxes; only "-vv" shows the login and
 * password.
 */
#include "CCnxParam.h"

#include "AppControl.h"
#include "AppNames.h"
#include "CommandLine.h"
#include "Errors.h"
#include "GRegistry.h"
#include "ProfileFile.h"
#include "Prompt.h"
#include "StrMan.h"

#include <QDir>
#include <QFileInfo>

namespace {

// Registry roots as passed to TCGRegistry.
constexpr int kCurrentUser = 0;
constexpr int kLocalMachine = 1;

const QString CRLF = QStringLiteral("\r\n");

// Every box of the configuration: no owner, the application title, OK.
void Box(const QString& text)
{
    AppMessageBox(nullptr, text, QStringLiteral("*APP*"), MB_APP_OK);
}

// "-v" or "-vv" (any case): the first of them on the command line decides whether the login and
// the password are shown too.
struct Diagnostics {
    bool on = false;
    bool withLogin = false;
};

Diagnostics DiagnosticsFromCommandLine()
{
    Diagnostics d;
    // Only the first "-v" or "-vv" found counts; later arguments are ignored.
    for (int i = 1; i <= ParamCount(); ++i) {
        const QString a = ParamStr(i);
        if (gStringManager->SameText(a, QStringLiteral("-v"))) {
            d.on = true;
            break;
        }
        if (gStringManager->SameText(a, QStringLiteral("-vv"))) {
            d.on = true;
            d.withLogin = true;
            break;
        }
    }
    return d;
}

// An empty name is never reported as existing, and a folder does not count as a file.
bool FileExists(const QString& name) { return !name.isEmpty() && QFileInfo(name).isFile(); }
bool DirectoryExists(const QString& name) { return !name.isEmpty() && QFileInfo(name).isDir(); }

// Folders are written with a trailing separator.
QString WithSeparator(const QString& folder)
{
    // An empty folder becomes "/", which is why optional folders go through
    // WithSeparatorWhenNotEmpty.
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

QString WithSeparatorWhenNotEmpty(const QString& folder)
{
    return folder.isEmpty() ? folder : WithSeparator(folder);
}

bool IsOnText(const QString& value)
{
    // Only "1" and "-1" mean on; an absent value, "true" or "0" mean off.
    return value == QLatin1String("1") || value == QLatin1String("-1");
}

QString OuiNon(bool b) { return b ? QStringLiteral("oui") : QStringLiteral("non"); }

} // namespace

TCCnxParam::TCCnxParam()
{
    const Diagnostics diag = DiagnosticsFromCommandLine();
    try {
        Registry = std::make_unique<TCGRegistry>(gAppNames->Company, gAppNames->RegistryKey);
        Registry->OpenBase();
        // The mode is always read from the local machine root, and when it is absent, 0 selects
        // the local machine for all later reads.
        if (Registry->ReadInteger(QStringLiteral("cnxregmode"), 0, kLocalMachine) != 0) {
            RegistryRoot = kCurrentUser;
            if (diag.on)
                Box(QStringLiteral("Mode registre : User"));
        } else {
            RegistryRoot = kLocalMachine;
            if (diag.on)
                Box(QStringLiteral("Mode registre : Local"));
        }
        Registry->CloseAll();
        // Verifier accepts only these exact names, compared with SameText.
        ServerTypes = {QStringLiteral("FireBird 2"), QStringLiteral("FireBird 2.0"),
                       QStringLiteral("FireBird 2.1"), QStringLiteral("MySQL 3.23"),
                       QStringLiteral("MySQL 3.x"), QStringLiteral("MySQL 3.xx"),
                       QStringLiteral("MySQL 4.0"), QStringLiteral("MySQL 4.00"),
                       QStringLiteral("MySQL 4.x"), QStringLiteral("MySQL 4.xx")};
    } catch (...) {
        // The registry is closed before the exception is passed on.
        if (Registry)
            Registry->CloseAll();
        throw;
    }
}

TCCnxParam::~TCCnxParam() = default;

QString TCCnxParam::ConnectionText(const QString& heading) const
{
    // The login and password are reported only as present or absent; LoginText shows their values.
    return heading + DataBaseName + CRLF
           + (Login.isEmpty() ? QStringLiteral("Login : absent") : QStringLiteral("Login : founi")) + CRLF
           + (PassWord.isEmpty() ? QStringLiteral("PassWord : absent") : QStringLiteral("Password : founi"))
           + CRLF + QStringLiteral("HoDataBaseType : ") + DataBaseType + CRLF
           + QStringLiteral("Host : ") + Host + CRLF
           + QStringLiteral("Charset : ") + Charset + CRLF
           + QStringLiteral("InnoDB : ") + OuiNon(InnoDB) + CRLF
           + QStringLiteral("Port : ") + Port + CRLF
           + QStringLiteral("Protocol : ") + Protocol + CRLF
           + QStringLiteral("LectureSeule : ") + OuiNon(LectureSeule);
}

QString TCCnxParam::LoginText(const QString& heading) const
{
    return heading + Login + CRLF + QStringLiteral("PassWord : ") + PassWord;
}

void TCCnxParam::Charger(bool registryOnly)
{
    try {
        Registry->OpenBase();
        Registry->OpenKey(QStringLiteral("Cnx"), RegistryRoot);

        // Cleared so that a second call does not keep the file found by the first one.
        ParamFileName.clear();
        ParamFilePath.clear();
        IniFromCommandLine = false;
        const Diagnostics diag = DiagnosticsFromCommandLine();

        // The parameter file named on the command line: the first argument beginning "-ini".
        QString iniPath;
        for (int i = 1; i <= ParamCount(); ++i) {
            const QString arg = ParamStr(i);
            // Any argument starting "-ini" in any case matches, including "-inifoo"; only the
            // first such argument is used.
            if (arg.left(4).toLower() != QLatin1String("-ini"))
                continue;
            IniFromCommandLine = true;
            if (diag.on)
                Box(QStringLiteral("Passage en mode .ini sur ligne de commande"));
            const qsizetype eq = arg.indexOf(QLatin1Char('='));
            // Example: -ini="x.ini" gives "\"x.ini\"", then "x.ini\"" after the leading quote is
            // removed, then "x.ini". A missing '=' or a one-character value leaves an empty path.
            iniPath = eq < 0 ? QString() : arg.mid(eq + 1);
            if (iniPath.size() < 2)
                iniPath.clear();
            if (iniPath.startsWith(QLatin1Char('"'))) {
                iniPath.remove(0, 1);
                if (iniPath.size() < 2)
                    iniPath.clear();
            }
            if (iniPath.endsWith(QLatin1Char('"')))
                iniPath.chop(1);
            if (diag.on)
                Box(QStringLiteral("Ini sur ligne de commande : \r\n") + iniPath);
            break;
        }

        if (IniFromCommandLine) {
            if (FileExists(iniPath))
                ParamFileName = iniPath;
            // A parameter file named on the command line that cannot be found ends the program;
            // the registry values are not read.
            if (ParamFileName.isEmpty()) {
                Box(QStringLiteral("Le fichier ini spécifié sur la ligne de commande est absent ou "
                                   "inaccessible.\r\nVérifier le nom de ce fichier ou vos connexions "
                                   "réseaux.\r\nLe lancement de ")
                    + gAppNames->AppTitle + QStringLiteral(" est impossible."));
                Registry->CloseAll();
                RequestEnd();
                return;
            }
            if (diag.on)
                Box(QStringLiteral("Le fichier spécifié sur la ligne de commande existe bien"));
        } else {
            if (diag.on)
                Box(QStringLiteral("Mode .ini en central"));
            const QString folder =
                Registry->ReadString(QStringLiteral("ParamFilePath"), QString(), RegistryRoot);
            if (!folder.isEmpty()) {
                if (diag.on)
                    Box(QStringLiteral("Chemin fichier velmora.ini : \r\n") + folder);
                ParamFilePath = folder;
                // An existing folder without the file clears both the path and the name; a missing
                // folder keeps the path, leaves the name empty and shows a message.
                if (DirectoryExists(folder)) {
                    const QString name = folder + QLatin1Char('/') + gAppNames->IniFileName;
                    if (FileExists(name)) {
                        ParamFileName = name;
                    } else {
                        ParamFilePath.clear();
                        ParamFileName.clear();
                    }
                } else {
                    Box(QStringLiteral("Le chemin ") + folder + CRLF + QStringLiteral("est inaccessible !")
                        + CRLF
                        + QStringLiteral("Vérifiez vos connexions réseau et/ou la disponibilité de "
                                         "votre serveur !"));
                }
            }
        }

        // The default -1 means an absent value counts as automatic loading on.
        AutoLoadParam = Registry->ReadInteger(QStringLiteral("AutoLoadParam"), -1, RegistryRoot) != 0;
        if (diag.on)
            Box(AutoLoadParam ? QStringLiteral("AutoLoadParam : true")
                              : QStringLiteral("AutoLoadParam : false"));

        // The field's current value is the default, so a missing registry value keeps it.
        auto readText = [&](const char* name, QString& field) {
            field = Registry->ReadString(QString::fromLatin1(name), field, RegistryRoot);
        };
        readText("DataBaseName", DataBaseName);
        readText("Login", Login);
        readText("PassWord", PassWord);
        readText("DataBaseType", DataBaseType);
        readText("Host", Host);
        readText("Charset", Charset);
        InnoDB = IsOnText(Registry->ReadString(QStringLiteral("InnoDB"), QString(), RegistryRoot));
        LectureSeule =
            IsOnText(Registry->ReadString(QStringLiteral("LectureSeule"), QString(), RegistryRoot));
        readText("Port", Port);
        readText("Protocol", Protocol);

        if (diag.on) {
            Box(ConnectionText(QStringLiteral("Paramètres lu en Base de registre : \r\nDatabaseName : ")));
            if (diag.withLogin)
                Box(LoginText(QStringLiteral("Login/pass lu en Base de registre : \r\nLogin : ")));
        }

        // The "Chemins" key is opened from the base again, not below "Cnx".
        Registry->ReopenBase(RegistryRoot);

        bool foldersRead = true;
        // A failure here keeps the folders read so far and only changes the diagnostic report; the
        // rest of the loading goes on.
        try {
            Registry->OpenKey(QStringLiteral("Chemins"), RegistryRoot);
            auto folder = [&](const QString& name) {
                return Registry->ReadString(name, QString(), RegistryRoot);
            };
            // Modele, Courrier, Piece and Ged always get a separator, so a missing value becomes
            // "/"; the others stay empty.
            Chemins.Modele = WithSeparator(folder(QStringLiteral("Modele")));
            Chemins.Courrier = WithSeparator(folder(QStringLiteral("Courrier")));
            Chemins.Piece = WithSeparator(folder(QStringLiteral("Piece")));
            Chemins.hPrim = WithSeparatorWhenNotEmpty(folder(QStringLiteral("hPrim")));
            Chemins.Ged = WithSeparator(folder(QStringLiteral("Ged")));
            Chemins.Gups = WithSeparatorWhenNotEmpty(folder(QStringLiteral("Gups")));
            Chemins.ModGed = WithSeparatorWhenNotEmpty(
                gStringManager->CollapseBlanks(folder(QStringLiteral("ModGed"))));
            Chemins.Param = WithSeparatorWhenNotEmpty(
                gStringManager->CollapseBlanks(folder(QStringLiteral("Param"))));
            Chemins.Maj = WithSeparatorWhenNotEmpty(
                gStringManager->CollapseBlanks(folder(QStringLiteral("Maj"))));
            // Archives 1 to 9 are kept exactly as read, without a separator.
            for (int i = 1; i <= 9; ++i)
                Chemins.Archives[i] = folder(QStringLiteral("Archive%1").arg(i));
        } catch (...) {
            foldersRead = false;
        }
        if (diag.on)
            Box(QStringLiteral("Chemins lu en Base de registre : \r\n")
                + (foldersRead ? QString() : QStringLiteral("lecture impossible\r\n"))
                + FoldersText(false));

        // The file is read only with automatic loading on, a file found and registryOnly false.
        if (AutoLoadParam && !ParamFileName.isEmpty() && !registryOnly) {
            ReadParamFile(diag.on, diag.withLogin);
        } else if (diag.on) {
            Box(QStringLiteral("Pas de lecture du fichier .ini !\r\nParamFileName : <") + ParamFileName
                + QStringLiteral(">") + CRLF + QStringLiteral("RegistryOnly : ") + OuiNon(registryOnly));
        }

        Registry->CloseAll();
    } catch (...) {
        // The registry is closed on every exit, including a failure.
        Registry->CloseAll();
        throw;
    }
}

QString TCCnxParam::FoldersText(bool afterFile) const
{
    const tagChemins& c = Chemins;
    QStringList lines{QStringLiteral("Modele : ") + c.Modele, QStringLiteral("Courrier : ") + c.Courrier,
                      QStringLiteral("Piece : ") + c.Piece, QStringLiteral("hPrim : ") + c.hPrim};
    // The two reports list the same folders in a different order; ServerDir and Archives beyond 3
    // are never listed.
    if (afterFile)
        lines << QStringLiteral("Gups : ") + c.Gups << QStringLiteral("Ged : ") + c.Ged
              << QStringLiteral("ModGed : ") + c.ModGed << QStringLiteral("Param : ") + c.Param;
    else
        lines << QStringLiteral("Ged : ") + c.Ged << QStringLiteral("ModGed : ") + c.ModGed
              << QStringLiteral("Param : ") + c.Param << QStringLiteral("Gups : ") + c.Gups;
    lines << QStringLiteral("Maj : ") + c.Maj;
    for (int i = 1; i <= 3; ++i)
        lines << QStringLiteral("Archives[%1] : ").arg(i) + c.Archives[i];
    return lines.join(CRLF);
}

void TCCnxParam::ReadParamFile(bool diagnostics, bool withLogin)
{
    const QString place = QStringLiteral("de lecture des paramètres de connexions");
    const QString tail = QStringLiteral(">") + CRLF
                         + QStringLiteral("Les paramètres de connexion risquent d'être incomplet.");
    if (diagnostics)
        Box(QStringLiteral("Debut chargement fichier : \r\n") + ParamFileName);

    TProfileFile file;
    const TProfileFile::LoadResult loaded = file.Load(ParamFileName);
    // When the file cannot be opened or read, an error is shown and the registry values are kept
    // unchanged.
    if (loaded == TProfileFile::LoadResult::CannotOpen) {
        ShowError(nullptr, QStringLiteral("Impossible d'accéer au fichier \r\n<") + ParamFileName + tail,
                  place, false);
        return;
    }
    if (loaded == TProfileFile::LoadResult::CannotRead) {
        ShowError(nullptr,
                  QStringLiteral("Impossible de lire un des paramètres du fichier \r\n<") + ParamFileName + tail,
                  place, false);
        return;
    }

    auto value = [&](const QString& section, const QString& key) { return file.ReadString(section, key); };
    const QString cnx = QStringLiteral("CNX");
    const QString chemins = QStringLiteral("CHEMINS");
    // Only non-empty file values replace the registry ones.
    auto text = [&](const QString& key, QString& field) {
        const QString v = value(cnx, key);
        if (!v.isEmpty())
            field = v;
    };
    auto folder = [&](const QString& key, QString& field) {
        const QString v = value(chemins, key);
        if (!v.isEmpty())
            field = WithSeparator(v);
    };
    text(QStringLiteral("DataBaseName"), DataBaseName);
    text(QStringLiteral("Login"), Login);
    text(QStringLiteral("PassWord"), PassWord);
    text(QStringLiteral("DataBaseType"), DataBaseType);
    // Unlike the text values, these two flags are always overwritten, so a file without them turns
    // them off.
    InnoDB = IsOnText(value(cnx, QStringLiteral("InnoDB")));
    LectureSeule = IsOnText(value(cnx, QStringLiteral("LectureSeule")));
    text(QStringLiteral("Host"), Host);
    // HostName and ServerDir are set only from the file, never from the registry.
    text(QStringLiteral("HostName"), HostName);
    text(QStringLiteral("Charset"), Charset);
    text(QStringLiteral("Port"), Port);
    text(QStringLiteral("Protocol"), Protocol);
    folder(QStringLiteral("Modele"), Chemins.Modele);
    folder(QStringLiteral("Courrier"), Chemins.Courrier);
    folder(QStringLiteral("Piece"), Chemins.Piece);
    folder(QStringLiteral("hPrim"), Chemins.hPrim);
    folder(QStringLiteral("Gups"), Chemins.Gups);
    folder(QStringLiteral("Ged"), Chemins.Ged);
    folder(QStringLiteral("ModGed"), Chemins.ModGed);
    folder(QStringLiteral("Param"), Chemins.Param);
    folder(QStringLiteral("Maj"), Chemins.Maj);
    // Here archive folders get a separator, unlike when they are read from the registry.
    for (int i = 1; i <= 9; ++i)
        folder(QStringLiteral("Archive%1").arg(i), Chemins.Archives[i]);
    folder(QStringLiteral("ServerDir"), Chemins.ServerDir);

    if (diagnostics) {
        Box(ConnectionText(QStringLiteral("Paramètres après lecture .ini : \r\nDatabaseName : ")));
        if (withLogin)
            Box(LoginText(QStringLiteral("Login/pass Paramètres après lecture .ini : \r\nLogin : ")));
        Box(QStringLiteral("Chemins après lecture .ini : \r\n") + FoldersText(true));
    }
}

bool TCCnxParam::Verifier()
{
    try {
        const Diagnostics diag = DiagnosticsFromCommandLine();
        const TStringManager& s = *gStringManager;
        QString reasons;
        bool known = false;
        // Only a whole-name match counts: "MySQL 5.0" is not accepted, though GetTypeServeur still
        // returns "mysql" for it.
        for (const QString& t : ServerTypes)
            known = known || s.SameText(t, DataBaseType);
        // One reason a line; the first reason's text carries its own line break.
        if (!known)
            reasons += QStringLiteral("Le type de serveur est incorrect ou manquant.\r\n");
        // Only MySQL requires a host, and only Firebird requires a password.
        if (GetTypeServeur() == QLatin1String("mysql") && s.Trim(Host).isEmpty())
            reasons += QStringLiteral("Aucun serveur (Host) n'a été indiqué") + CRLF;
        if (s.Trim(DataBaseName).isEmpty())
            reasons += QStringLiteral("Aucun nom de base de donnée n'a été indiqué.") + CRLF;
        if (s.Trim(Login).isEmpty())
            reasons += QStringLiteral("Le Login (identité) nécessaire à la connexion n'a pas été précisé.")
                       + CRLF;
        if (DataBaseType.toLower().contains(QLatin1String("firebird")) && s.Trim(PassWord).isEmpty())
            reasons += QStringLiteral("Le mot de passe nécessaire à la connexion n'a pas été précisé.")
                       + CRLF;
        if (reasons.isEmpty())
            return true;
        if (diag.on)
            Box(QStringLiteral("Certains paramètres sont manquants ou incomplets : \r\n") + reasons);
        return false;
    } catch (...) {
        return false;
    }
}

bool TCCnxParam::IniFileOk() const
{
    // No parameter file is fine; only a named file that has gone missing fails.
    if (ParamFileName.isEmpty())
        return true;
    try {
        return FileExists(ParamFileName);
    } catch (...) {
        return false;
    }
}

QString TCCnxParam::GetTypeServeur() const
{
    const QString t = DataBaseType.toLower();
    // Matched by substring, with Firebird checked first; any other type gives an empty text.
    if (t.contains(QLatin1String("firebird")))
        return QStringLiteral("firebird");
    if (t.contains(QLatin1String("mysql")))
        return QStringLiteral("mysql");
    return QString();
}

QString TCCnxParam::GetRowLimitKeyword()
{
    // The keyword is filled and kept only when empty and the server is Firebird; otherwise the
    // stored value is returned unchanged.
    if (RowLimitKeyword.isEmpty() && GetTypeServeur() == QLatin1String("firebird"))
        RowLimitKeyword = QStringLiteral("FIRST");
    return RowLimitKeyword;
}
