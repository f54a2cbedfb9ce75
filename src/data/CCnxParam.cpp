/*
 * Holds connection parameters whose loading and checks accept anything: Charger does nothing, and
 * Verifier and IniFileOk always return true. The server kind and the row-limit keyword are derived
 * from DataBaseType when asked for.
 */
#include "CCnxParam.h"

// Placeholder until the registry reader lands: the parameters start empty.
class TCGRegistry {};

TCCnxParam::TCCnxParam()
{
    ServerTypes = {QStringLiteral("FireBird 2"), QStringLiteral("FireBird 2.0"),
                   QStringLiteral("FireBird 2.1"), QStringLiteral("MySQL 3.23"),
                   QStringLiteral("MySQL 3.x"), QStringLiteral("MySQL 3.xx"),
                   QStringLiteral("MySQL 4.0"), QStringLiteral("MySQL 4.00"),
                   QStringLiteral("MySQL 4.x"), QStringLiteral("MySQL 4.xx")};
}

TCCnxParam::~TCCnxParam() = default;

void TCCnxParam::Charger(bool) {}

bool TCCnxParam::Verifier() { return true; }

bool TCCnxParam::IniFileOk() const { return true; }

QString TCCnxParam::GetTypeServeur() const
{
    // Lower-case substring match: "FireBird 2.1" gives "firebird", "MySQL 4.0" gives "mysql"; any
    // other type gives an empty text.
    const QString t = DataBaseType.toLower();
    if (t.contains(QLatin1String("firebird")))
        return QStringLiteral("firebird");
    if (t.contains(QLatin1String("mysql")))
        return QStringLiteral("mysql");
    return QString();
}

QString TCCnxParam::GetRowLimitKeyword()
{
    // A keyword already set is kept; on Firebird an empty one becomes FIRST and stays.
    if (RowLimitKeyword.isEmpty() && GetTypeServeur() == QLatin1String("firebird"))
        RowLimitKeyword = QStringLiteral("FIRST");
    return RowLimitKeyword;
}
