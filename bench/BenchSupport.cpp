#include "BenchSupport.h"

#include "CConnexion.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <cstdio>
#include <stdexcept>

namespace bench {

void Fail(const QString& why) { throw std::runtime_error(why.toStdString()); }

void Out(const QString& line)
{
    std::fputs(line.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

double Seconds(const std::function<void()>& f)
{
    QElapsedTimer t;
    t.start();
    f();
    return static_cast<double>(t.nsecsElapsed()) / 1e9;
}

PromptAnswer PrintedPrompts::Ask(const PromptRequest& r)
{
    Out(QStringLiteral("  [prompt] ") + r.text.left(400));
    ++count;
    PromptAnswer a;
    a.button = (r.options & (MB_APP_YESNO | MB_APP_YESNOCANCEL)) ? IDNO : IDOK;
    a.accepted = false;
    return a;
}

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

QString RunWithFiles(const QString& program, const QStringList& args, const QString& inputFile,
                     const QString& outputFile)
{
    QProcess p;
    if (!inputFile.isEmpty())
        p.setStandardInputFile(inputFile);
    p.setStandardOutputFile(outputFile.isEmpty() ? QProcess::nullDevice() : outputFile);
    p.start(program, args);
    if (!p.waitForStarted(10000))
        return program + QStringLiteral(" did not start");
    p.waitForFinished(-1);
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return program + QStringLiteral(" failed: ") + QString::fromLocal8Bit(p.readAllStandardError());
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

void MySqlAdmin(const Server& s, const QString& sql)
{
    const QString name = QStringLiteral("bench_admin");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), name);
        db.setHostName(s.host);
        db.setPort(s.port);
        db.setUserName(s.user);
        db.setPassword(s.password);
        if (!db.open())
            Fail(QStringLiteral("MariaDB not reachable: ") + db.lastError().text());
        QSqlQuery q(db);
        if (!q.exec(sql))
            Fail(sql + QStringLiteral(": ") + q.lastError().text());
    }
    QSqlDatabase::removeDatabase(name);
}

QStringList MySqlClientArgs(const Server& s)
{
    QStringList a{QStringLiteral("--no-defaults"), QStringLiteral("--protocol=TCP"), QStringLiteral("-h") + s.host,
                  QStringLiteral("-P") + QString::number(s.port), QStringLiteral("-u") + s.user};
    if (!s.password.isEmpty())
        a << QStringLiteral("-p") + s.password;
    return a;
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
    TCCnxParam& p = *gConnexion->Param;
    p.DataBaseType = s.firebird ? QStringLiteral("FireBird 2.0") : QStringLiteral("MySQL 4.0");
    p.Host = s.host;
    p.Port = s.port > 0 ? QString::number(s.port) : QString();
    p.DataBaseName = s.database;
    p.Login = s.user;
    p.PassWord = s.password;
    gConnexion->SetParams();
    if (!gConnexion->Connect(false))
        Fail(QStringLiteral("connection failed: ") + gConnexion->LastServerMessage());
}

} // namespace bench
