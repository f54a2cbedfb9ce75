// zuvomakedemo: fills an empty database with the demonstration schema and content.
//   zuvomakedemo --type "FireBird 2.0" --database /path/demo.fdb --user SYSDBA --password masterkey
//   zuvomakedemo --type "MySQL 4.0" --host 127.0.0.1 --port 3306 --database demo --user root
// A database that already holds the users table is left alone. Exits non-zero on failure.
// --rename-to <file> (a Firebird database file): the database is filled under the name that
// --database gives, a temporary one, and renamed once complete, so that a failure leaves no
// half-made database under the final name; the last line names the final file.
#include "CConnexion.h"
#include "DemoDatabase.h"
#include "Errors.h"
#include "TableCase.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Fills an empty database with the demonstration content."));
    parser.addHelpOption();
    const QCommandLineOption type(QStringLiteral("type"), QStringLiteral("DataBaseType"), QStringLiteral("type"),
                                  QStringLiteral("FireBird 2.0"));
    const QCommandLineOption database(QStringLiteral("database"), QStringLiteral("DataBaseName"),
                                      QStringLiteral("name"));
    const QCommandLineOption host(QStringLiteral("host"), QStringLiteral("Host"), QStringLiteral("host"));
    const QCommandLineOption port(QStringLiteral("port"), QStringLiteral("Port"), QStringLiteral("port"));
    const QCommandLineOption user(QStringLiteral("user"), QStringLiteral("Login"), QStringLiteral("user"),
                                  QStringLiteral("SYSDBA"));
    const QCommandLineOption password(QStringLiteral("password"), QStringLiteral("PassWord"),
                                      QStringLiteral("password"), QStringLiteral("masterkey"));
    const QCommandLineOption renameTo(QStringLiteral("rename-to"),
                                      QStringLiteral("Firebird database file: the name of the database once filled"),
                                      QStringLiteral("file"));
    parser.addOptions({type, database, host, port, user, password, renameTo});
    parser.process(app);
    if (!parser.isSet(database)) {
        std::fputs("zuvomakedemo: --database is required\n", stderr);
        return 2;
    }
    const QString databaseName = parser.value(database);
    const QString finalName = parser.isSet(renameTo) ? parser.value(renameTo) : databaseName;
    if (parser.isSet(renameTo)
        && (!parser.value(type).contains(QLatin1String("firebird"), Qt::CaseInsensitive) || parser.isSet(host))) {
        std::fputs("zuvomakedemo: --rename-to names a file: it needs a Firebird database without --host\n", stderr);
        return 2;
    }

    try {
        CreateGlobalConnexion();
        TCCnxParam& p = *gConnexion->Param;
        p.DataBaseType = parser.value(type);
        p.DataBaseName = databaseName;
        p.Host = parser.value(host);
        p.Port = parser.value(port);
        p.Login = parser.value(user);
        p.PassWord = parser.value(password);
        gConnexion->SetParams();
        if (!gConnexion->Connect(false)) {
            std::fprintf(stderr, "zuvomakedemo: cannot connect to %s: %s\n", qPrintable(p.DataBaseName),
                         qPrintable(gConnexion->LastServerMessage()));
            return 1;
        }
        // Tables that the server holds under other names than the program's would be taken for
        // the demonstration's, and the program could not use them: such a database is refused.
        const QStringList elsewhere = TablesInAnotherCase(*gConnexion);
        if (!elsewhere.isEmpty()) {
            std::fprintf(stderr, "zuvomakedemo: %s\n",
                         qPrintable(TablesInAnotherCaseMessage(p.DataBaseName, elsewhere)));
            DestroyGlobalConnexion();
            return 1;
        }
        const bool filledBefore = demo::HasSchema();
        if (!filledBefore) {
            demo::CreateSchema();
            demo::FillContent();
        }
        // The file is renamed once the engine has let it go (the parameters go with the connection).
        DestroyGlobalConnexion();
        if (parser.isSet(renameTo) && !QFile::rename(databaseName, finalName)) {
            // QFile::rename never replaces a file: a database already under the final name stays.
            std::fprintf(stderr, "zuvomakedemo: the database is complete, but %s cannot be renamed to %s\n",
                         qPrintable(databaseName), qPrintable(finalName));
            return 1;
        }
        if (filledBefore)
            std::printf("zuvomakedemo: %s already holds the demonstration tables; left alone\n", qPrintable(finalName));
        else
            std::printf("zuvomakedemo: %s filled\n", qPrintable(finalName));
        return 0;
    } catch (...) {
        std::fprintf(stderr, "zuvomakedemo: %s\n", qPrintable(CurrentErrorMessage()));
        DestroyGlobalConnexion();
        return 1;
    }
}
