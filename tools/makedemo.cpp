// zuvomakedemo: fills an empty database with the demonstration schema and content.
//   zuvomakedemo --type "FireBird 2.0" --database /path/demo.fdb --user SYSDBA --password masterkey
//   zuvomakedemo --type "MySQL 4.0" --host 127.0.0.1 --port 3306 --database demo --user root
// A database that already holds the users table is left alone. Exits non-zero on failure.
#include "CConnexion.h"
#include "DemoDatabase.h"
#include "Errors.h"

#include <QCommandLineParser>
#include <QCoreApplication>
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
    parser.addOptions({type, database, host, port, user, password});
    parser.process(app);
    if (!parser.isSet(database)) {
        std::fputs("zuvomakedemo: --database is required\n", stderr);
        return 2;
    }

    try {
        CreateGlobalConnexion();
        TCCnxParam& p = *gConnexion->Param;
        p.DataBaseType = parser.value(type);
        p.DataBaseName = parser.value(database);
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
        if (demo::HasSchema()) {
            std::printf("zuvomakedemo: %s already holds the demonstration tables; left alone\n",
                        qPrintable(p.DataBaseName));
        } else {
            demo::CreateSchema();
            demo::FillContent();
            std::printf("zuvomakedemo: %s filled\n", qPrintable(p.DataBaseName));
        }
        DestroyGlobalConnexion();
        return 0;
    } catch (...) {
        std::fprintf(stderr, "zuvomakedemo: %s\n", qPrintable(CurrentErrorMessage()));
        DestroyGlobalConnexion();
        return 1;
    }
}
