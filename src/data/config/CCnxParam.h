#pragma once
// The connection parameters and workstation folders, read from the registry (our registry file
// layer, RegistryFile.h) and from the parameter file velmora.ini (or the file "-ini=" names),
// checked before connecting. Nothing here writes the registry or the parameter file.
// Folders are kept with a trailing "/"; the parameter file is the folder + "/" + velmora.ini.

#include <QString>
#include <QStringList>
#include <array>
#include <memory>

class TCGRegistry;

struct tagChemins {
    QString ServerDir, Modele, Courrier, Piece, hPrim, Ged, ModGed, Param, Gups, Maj;
    std::array<QString, 10> Archives; // indexes 1 to 9 are used
};

class TCCnxParam {
public:
    // Reads cnxregmode from the machine root (may show "Mode registre : ..." with -v).
    // Registry errors pass to the creator.
    TCCnxParam();
    ~TCCnxParam();
    TCCnxParam(const TCCnxParam&) = delete;
    TCCnxParam& operator=(const TCCnxParam&) = delete;

    void Charger(bool registryOnly);
    bool Verifier();
    bool IniFileOk() const;
    QString GetTypeServeur() const;   // "firebird", "mysql" or ""
    QString GetRowLimitKeyword();     // "FIRST" on Firebird, else ""

    std::unique_ptr<TCGRegistry> Registry;
    QStringList ServerTypes;
    QString RowLimitKeyword;
    int RegistryRoot = 1; // 0 HKEY_CURRENT_USER, 1 HKEY_LOCAL_MACHINE
    QString ParamFilePath;
    QString ParamFileName;
    bool AutoLoadParam = false;
    bool IniFromCommandLine = false;
    QString DataBaseName;
    QString Host;
    QString HostName;
    QString Login;
    QString PassWord;
    QString DataBaseType;
    QString Charset;
    QString Port;
    QString Protocol;
    bool InnoDB = false;
    bool LectureSeule = false;
    tagChemins Chemins;

private:
    // Texts of the diagnostic boxes ("-v", "-vv").
    QString ConnectionText(const QString& heading) const;
    QString LoginText(const QString& heading) const;
    QString FoldersText(bool afterFile) const;
    void ReadParamFile(bool diagnostics, bool withLogin);
};
