#include "TestConnexion.h"

#include "CConnexion.h"
#include "Errors.h"

void FillConnexionParams(TCConnexion& cnx, const TestDatabaseInfo& info)
{
    TCCnxParam& p = *cnx.Param;
    p.DataBaseType = info.DataBaseType();
    p.Host = info.host;
    p.Port = QString::number(info.port);
    p.DataBaseName = info.name;
    p.Login = info.user;
    p.PassWord = info.password;
}

QString RaisedMessage(const std::function<void()>& f)
{
    try {
        f();
    } catch (const Exception& e) {
        return e.Message();
    }
    return QStringLiteral("<no error>");
}

bool ConnectGlobalConnexion(const TestDatabase& db)
{
    CreateGlobalConnexion();
    const TestDatabaseInfo& info = db.Info();
    FillConnexionParams(*gConnexion, info);
    gConnexion->SetParams();
    if (!gConnexion->Connect(false)) {
        ADD_FAILURE() << "gConnexion could not connect to " << info.name.toStdString() << ": "
                      << gConnexion->LastServerMessage().toStdString();
        return false;
    }
    return true;
}

void GlobalCnxTest::SetUp()
{
    DbTest::SetUp();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(ConnectGlobalConnexion(Db()));
}

void GlobalCnxTest::TearDown()
{
    DestroyGlobalConnexion();
    DbTest::TearDown();
}
