#pragma once
// The registry reader: values under "Software\<company>\<product>" in either root, read only.
// Roots are numbered as the configuration stores them: 0 HKEY_CURRENT_USER, 1 HKEY_LOCAL_MACHINE.
// Failures raise EGRegException (Errors.h) with a French message.

#include "RegistryFile.h"

#include <QString>
#include <memory>

class TCGRegistry {
public:
    TCGRegistry(const QString& company, const QString& product);

    // Opens the base key in both roots; false when either is missing. Never raises.
    bool OpenBase();
    // Closes the root's open key, then opens the base key's sub-key `name`.
    void OpenKey(const QString& name, int root);
    // Closes the root's open key and opens the base key again.
    void ReopenBase(int root);
    // The value in the root's open key when it is there, else the default.
    QString ReadString(const QString& name, const QString& defaultValue, int root);
    int ReadInteger(const QString& name, int defaultValue, int root);
    // Closes the open key of both roots; a failure is reported in a message box.
    void CloseAll();

    std::unique_ptr<TRegistry> CurrentUser;
    std::unique_ptr<TRegistry> LocalMachine;
    QString Company;
    QString Product;

private:
    TRegistry& Root(int root) { return root == 0 ? *CurrentUser : *LocalMachine; }
    QString BaseKey() const;
};
