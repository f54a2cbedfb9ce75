/*
 * Wraps two TRegistry accessors, one per root, below the base key "Software\<company>\<product>".
 * The int root argument picks the current-user accessor for 0 and the machine accessor for any
 * other value. OpenKey and ReopenBase move a root's single open key, and ReadString and
 * ReadInteger then look only in that key. Any exception from the accessor is turned into an
 * EGRegException naming the value.
 */
#include "GRegistry.h"

#include "Errors.h"
#include "Prompt.h"

TCGRegistry::TCGRegistry(const QString& company, const QString& product)
    : CurrentUser(std::make_unique<TRegistry>(TRegRoot::CurrentUser)),
      LocalMachine(std::make_unique<TRegistry>(TRegRoot::LocalMachine)),
      Company(company),
      Product(product)
{
}

QString TCGRegistry::BaseKey() const
{
    return QStringLiteral("Software\\") + Company + QLatin1Char('\\') + Product;
}

bool TCGRegistry::OpenBase()
{
    try {
        // Both roots are opened, whatever the first answers: the machine root alone is the
        // usual configuration of a workstation.
        const bool user = CurrentUser->OpenKeyReadOnly(BaseKey());
        // Kept as a separate statement so the machine root is opened even when the user root
        // failed; the result is true only when both base keys exist.
        const bool machine = LocalMachine->OpenKeyReadOnly(BaseKey());
        return user && machine;
    } catch (...) {
        return false;
    }
}

void TCGRegistry::OpenKey(const QString& name, int root)
{
    TRegistry& r = Root(root);
    r.CloseKey();
    // Closing first means a failed open leaves the root with no open key. The exception is still
    // raised, and reads made afterwards find no value and return their defaults.
    if (!r.OpenKeyReadOnly(BaseKey() + QLatin1Char('\\') + name))
        throw EGRegException(
            QStringLiteral("Impossible d'ouvrir la sous clé % de la table de registre")
                .replace(QLatin1Char('%'), name));
}

void TCGRegistry::ReopenBase(int root)
{
    TRegistry& r = Root(root);
    r.CloseKey();
    if (!r.OpenKeyReadOnly(BaseKey()))
        throw EGRegException(
            QStringLiteral("Impossible de réinitiliser l'accès à la base de registre"));
}

namespace {
[[noreturn]] void RaiseReadError(const QString& name)
{
    throw EGRegException(QStringLiteral("Impossible de lire la valeur <%>").replace(QLatin1Char('%'), name)
                         + QStringLiteral("\r\n") + CurrentErrorMessage());
}
} // namespace

QString TCGRegistry::ReadString(const QString& name, const QString& defaultValue, int root)
{
    const TRegistry& r = Root(root);
    try {
        // A value that is present but has another type makes TRegistry raise. That becomes a read
        // error here, not the default.
        return r.ValueExists(name) ? r.ReadString(name) : defaultValue;
    } catch (...) {
        RaiseReadError(name);
    }
}

int TCGRegistry::ReadInteger(const QString& name, int defaultValue, int root)
{
    const TRegistry& r = Root(root);
    try {
        return r.ValueExists(name) ? r.ReadInteger(name) : defaultValue;
    } catch (...) {
        RaiseReadError(name);
    }
}

void TCGRegistry::CloseAll()
{
    try {
        CurrentUser->CloseKey();
        LocalMachine->CloseKey();
    } catch (...) {
        AppMessageBox(nullptr, QStringLiteral("Erreur lors de la fermeture de la base de registre."),
                      QStringLiteral("*APP*"), MB_APP_OK);
    }
}
