#pragma once
// The fixed names from which the registry path and the parameter file's name are formed, and the
// application title used inside a few messages.

#include <QString>

struct TCAppNames {
    QString Company = QStringLiteral("Kestrel-Vane");
    QString AppTitle = QStringLiteral("Special"); // the main window sets "VodOrezave"
    QString IniFileName = QStringLiteral("velmora.ini");
    QString RegistryKey = QStringLiteral("Velmora");
};

// Lives from the program's start to its end.
extern TCAppNames* const gAppNames;
