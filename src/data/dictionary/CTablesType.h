#pragma once
// The table registry: the definition of a known table built from the table's name, for the table
// export and synchronisation. WRK_JOURNAL, WRK_SITE, WRK_IMPORT and OPT_PARAM_MEDECIN are not
// in it: their own users create them.

#include "CTables.h"

#include <QString>
#include <memory>

// A new definition of the named table over `connexion` (null: gConnexion), the name compared
// after upper-casing its letters a to z (nothing trimmed). An unknown name shows the critical
// error window, which asks the program to end, and gives nothing.
std::unique_ptr<TCTable> TableTypeByName(TCConnexion* connexion, const QString& name);

// The same definition, or nothing without a word: for names that come from a file, which are
// input and never an internal error of the program.
std::unique_ptr<TCTable> KnownTableByName(TCConnexion* connexion, const QString& name);
