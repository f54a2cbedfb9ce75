#include "TestConnexion.h"

#include "CConnexion.h"

bool ConnectGlobalConnexion(const TestDatabase& db)
{
    CreateGlobalConnexion();
    const TestDatabaseInfo& info = db.Info();
    TCCnxParam& p = *gConnexion->Param;
    p.DataBaseType = info.DataBaseType();
    p.Host = info.host;
    p.Port = QString::number(info.port);
    p.DataBaseName = info.name;
    p.Login = info.user;
    p.PassWord = info.password;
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
