#pragma once
// The registry, read-only, from files in the regedit export format ("Windows Registry Editor
// Version 5.00" or "REGEDIT4" read as UTF-8): key lines "[HKEY_LOCAL_MACHINE\Software\...]",
// values "Name"="text" (escapes \\ and \") and "Name"=dword:0000000a. Keys and value names are
// compared without regard to case; a key exists when it or one of its sub-keys is listed.
//
// Where the files are:
//  - HKEY_LOCAL_MACHINE: /etc/xdg/Kestrel-Vane/velmora.reg
//  - HKEY_CURRENT_USER:  ~/.config/Kestrel-Vane/velmora.reg
//  - both roots from the one file that the environment variable VELMORA_REGISTRY names, when set.
// A file that is missing, unreadable or malformed holds no key. Nothing here writes a file.

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>

enum class TRegRoot { CurrentUser, LocalMachine };

struct TRegValue {
    enum Kind { Text, DWord, Other }; // Other: any type this layer does not read (hex:, ...)
    Kind kind = Text;
    QString text;
    quint32 dword = 0;
};

// The keys and values of one file, for both roots.
class TRegistryFile {
public:
    // Parses the text of a file. A malformed text leaves the object empty and returns false with
    // `error` naming the line.
    bool Parse(const QByteArray& bytes, QString* error = nullptr);
    // Reads a file; missing, unreadable or malformed files give an empty object.
    static TRegistryFile Load(const QString& fileName);

    bool KeyExists(TRegRoot root, const QString& path) const;
    // The values of a key (names in the folded form of FoldName); null when the key has none.
    const QHash<QString, TRegValue>* Values(TRegRoot root, const QString& path) const;

    static QString FoldName(const QString& name);

private:
    struct Root {
        QSet<QString> keys;                              // every listed key and its parents
        QHash<QString, QHash<QString, TRegValue>> values; // by folded key path
    };
    Root m_roots[2];
    static QString FoldPath(const QString& path);
    Root& RootOf(TRegRoot root) { return m_roots[root == TRegRoot::CurrentUser ? 0 : 1]; }
    const Root& RootOf(TRegRoot root) const { return m_roots[root == TRegRoot::CurrentUser ? 0 : 1]; }
};

// The file that holds a root's keys (VELMORA_REGISTRY when set, else the root's usual place).
QString RegistryFileName(TRegRoot root);

// A registry accessor rooted at one root, holding at most one open key (read access only).
class TRegistry {
public:
    explicit TRegistry(TRegRoot root) : m_root(root) {}

    TRegRoot Root() const { return m_root; }
    // Opens an existing key (path under the root, "\"-separated); false when there is none.
    bool OpenKeyReadOnly(const QString& path);
    void CloseKey();
    bool HasOpenKey() const { return m_open; }

    bool ValueExists(const QString& name) const;
    // A value of another type (or none) raises an Exception with the reason.
    QString ReadString(const QString& name) const;
    int ReadInteger(const QString& name) const;

private:
    const TRegValue& Get(const QString& name, TRegValue::Kind kind) const;

    TRegRoot m_root;
    bool m_open = false;
    QHash<QString, TRegValue> m_values; // the open key's values, read when it was opened
};
