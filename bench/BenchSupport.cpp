#include "BenchSupport.h"

#include "CConnexion.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <stdexcept>

namespace bench {

void Fail(const QString& why) { throw std::runtime_error(why.toStdString()); }

QString Run(const QString& program, const QStringList& args, const QByteArray& input)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForStarted(10000))
        return program + QStringLiteral(" did not start");
    p.write(input);
    p.closeWriteChannel();
    p.waitForFinished(-1);
    const QString out = QString::fromLocal8Bit(p.readAll());
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return program + QStringLiteral(" failed: ") + out;
    // isql-fb reports statement errors on its output and still exits with 0.
    if (out.contains(QLatin1String("Statement failed")) || out.contains(QLatin1String("SQLSTATE")))
        return program + QStringLiteral(": ") + out.left(2000);
    return QString();
}

Server FirebirdServer(const QTemporaryDir& dir)
{
    Server s;
    s.database = dir.filePath(QStringLiteral("bench.fdb"));
    s.user = QStringLiteral("SYSDBA");
    s.password = QStringLiteral("masterkey");
    const QString tmpl = qEnvironmentVariable("ZUVO_TEST_FB_TEMPLATE");
    if (!tmpl.isEmpty()) {
        if (!QFile::copy(tmpl, s.database))
            Fail(QStringLiteral("cannot copy ") + tmpl);
        QFile::setPermissions(s.database, QFile::ReadOwner | QFile::WriteOwner);
        return s;
    }
    const QByteArray sql = "SET SQL DIALECT 3;\nCREATE DATABASE '" + s.database.toUtf8()
                           + "' USER 'SYSDBA' PASSWORD 'masterkey' PAGE_SIZE 8192 "
                             "DEFAULT CHARACTER SET WIN1252;\nCOMMIT;\nQUIT;\n";
    QString error = Run(QStringLiteral("isql-fb"), {QStringLiteral("-q")}, sql);
    if (error.isEmpty())
        error = Run(QStringLiteral("gfix"), {QStringLiteral("-write"), QStringLiteral("async"), s.database,
                                             QStringLiteral("-user"), QStringLiteral("SYSDBA")});
    if (!error.isEmpty())
        Fail(error);
    return s;
}

namespace {

void FillParams(TCConnexion& cnx, const Server& s, const QString& database)
{
    TCCnxParam& p = *cnx.Param;
    p.DataBaseType = s.firebird ? QStringLiteral("FireBird 2.0") : QStringLiteral("MySQL 4.0");
    p.Host = s.host;
    p.Port = s.port > 0 ? QString::number(s.port) : QString();
    p.DataBaseName = database;
    p.Login = s.user;
    p.PassWord = s.password;
    cnx.SetParams();
    if (!cnx.Connect(false))
        Fail(QStringLiteral("connection failed: ") + cnx.LastServerMessage());
}

} // namespace

void MySqlAdmin(const Server& s, const QString& sql)
{
    TCConnexion admin;
    FillParams(admin, s, QString());
    try {
        admin.Execute(sql);
    } catch (const std::exception& e) {
        Fail(sql + QStringLiteral(": ") + QString::fromUtf8(e.what()));
    }
}

Server MySqlServer(const QString& prefix)
{
    Server s;
    s.firebird = false;
    s.host = qEnvironmentVariable("ZUVO_TEST_MYSQL_HOST", QStringLiteral("127.0.0.1"));
    s.port = qEnvironmentVariable("ZUVO_TEST_MYSQL_PORT", QStringLiteral("3306")).toInt();
    s.user = qEnvironmentVariable("ZUVO_TEST_MYSQL_USER", QStringLiteral("root"));
    s.password = qEnvironmentVariable("ZUVO_TEST_MYSQL_PASSWORD");
    s.database = prefix + QString::number(QCoreApplication::applicationPid());
    MySqlAdmin(s, QStringLiteral("CREATE DATABASE %1 CHARACTER SET latin1").arg(s.database));
    return s;
}

void Connect(const Server& s)
{
    CreateGlobalConnexion();
    FillParams(*gConnexion, s, s.database);
}

std::unique_ptr<TCConnexion> OtherConnection(const Server& s)
{
    auto cnx = std::make_unique<TCConnexion>();
    FillParams(*cnx, s, s.database);
    return cnx;
}

} // namespace bench
