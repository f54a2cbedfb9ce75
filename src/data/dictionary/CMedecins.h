#pragma once
// The users of the records application (table GLB_MEDECIN: physicians and staff), loaded once,
// on first use.

#include <QString>
#include <memory>
#include <vector>

class TCConnexion;
class TRecordSet;

// One GLB_MEDECIN row; a Null text reads as empty, a Null integer as 0.
class TCMedecin {
public:
    int CodeMedecin = 0;
    QString Nom;
    QString Prenom;
    QString Titre;
    QString TitreSuite;
    QString Initiales;
    int CodeGroupe = 0;
    QString Adresse;
    QString CodePostal;
    QString Ville;
    QString Telephone1;
    int TypeTel1 = 0;
    QString Telephone2;
    int TypeTel2 = 0;
    QString Telephone3;
    int TypeTel3 = 0;
    QString Telephone4;
    int TypeTel4 = 0;
    QString EMail;
    QString MotPasseMedecin;
    QString MotPasseSecretaire;
    int EstMedecin = 0;
    QString Connected;
    QString DernierResponsable; // blanks collapsed
    QString InfoPers1;
    QString InfoPers2;
    QString InfoPers3;
    QString InfoPers4;
    int Inactif = 0;
    // Read only when the result has the column (older databases lack them).
    QString Adeli;
    QString RefInterface;
    QString CpsEmpreinte;
    int CpsNumero = 0;

    // Fills the user from the current row; a missing column other than the four optional ones
    // raises.
    void Lire(const TRecordSet& row);
};

class TCMedecins {
public:
    explicit TCMedecins(TCConnexion* connexion);

    TCConnexion* Connexion = nullptr;
    int Count = -1; // -1 until loaded
    std::vector<std::unique_ptr<TCMedecin>> Medecins; // in the order of loading

    // The number of users, loading them first (by "nom, prenom") when not loaded.
    int GetCount();
    // Loads the users in the given order (an SQL ORDER BY list), appending to the list.
    // Errors reach the caller.
    void Charger(const QString& order);
    // The user at that position (from 0), the list loaded first when needed.
    TCMedecin& MedecinByIndex(int position);
};

// Null at program start; the supervisor-password dialog creates it.
extern TCMedecins* gMedecins;
