#pragma once
// The records application's options (table OPT_PARAM_MEDECIN, one row an option identified by
// a mnemonic and the user it belongs to; global options have code_medecin -1) and the cache of
// global options, which also works out the default group of users.

#include <QString>
#include <memory>
#include <vector>

// One OPT_PARAM_MEDECIN row, loaded or saved alone through gConnexion.
class TCOptionItem {
public:
    int CodeParamMedecin = 0; // 0 or less: not stored yet
    QString Mnemonique;       // stored as its first 50 characters
    int CodeMedecin = 0;      // -1 for a global option
    int ValeurNum = 0;
    QString ValeurChaine;

    // Loads the option of that user and mnemonic; true when found. Failures are reported here;
    // `failed`, when given, tells a failure from an option that does not exist.
    bool Charger(int codeMedecin, const QString& mnemonique, bool ownTransaction, bool* failed = nullptr);
    // Inserts a new option (its key read back) or updates a stored one; false after a failure,
    // which is reported here.
    bool Sauver(bool ownTransaction);
};

// The global options, loaded all at once at the first search.
class TCGlobaleOption {
public:
    std::vector<std::unique_ptr<TCOptionItem>> Options; // in the order loaded or added
    int GroupeDefaut = 0; // a code_groupe of GLB_GROUPE; 0 until the options are loaded

    // The cached option whose mnemonic equals `mnemonique` without regard to case, else the one
    // the database holds (then cached under the mnemonic as asked). `item` is null when none.
    bool Find(const QString& mnemonique, TCOptionItem*& item);
    // The option found, unchanged, or a new one saved at once with these values.
    TCOptionItem* FindOrCreate(const QString& mnemonique, const QString& valeurChaine,
                               int valeurNum, bool ownTransaction);
    // Loads every global option and the default group; without a default group, says so and
    // asks the program to end.
    void Charger();
};

// Created at program start, with an empty cache.
extern TCGlobaleOption* gGlobaleOption;
// Replaces gGlobaleOption by an empty one: for tests and for a new start-up in the same process.
void RecreateGlobaleOption();
