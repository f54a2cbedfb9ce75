#pragma once
// The register of known source sites (WRK_SITE): the databases from which this one has received
// element-exchange files, each known by the identifier that its files carry in their header.
// A site's code keys the import history of the elements received from it.

#include <QString>
#include <memory>
#include <vector>

class TRecordSet;

class TCSite {
public:
    int code_site = 0; // 0 while the site is not stored
    QString signature;

    void LoadFromDataSet(const TRecordSet& dataset);
    // Inserts the site as a new row; code_site takes its key. A failure is reported and the
    // site keeps code_site 0.
    void Sauver(bool ownTransaction);
};

class TCSites {
public:
    // The rows in the order the server gave them, then the sites created since.
    std::vector<std::unique_ptr<TCSite>> Sites;

    // Appends every stored site (the list is not emptied first). A failure is reported and
    // answers false; the sites read before it stay.
    bool Charger(bool ownTransaction);
    // The register read again, the list emptied first: another workstation may have registered a
    // site since it was read. False after a failure (reported).
    bool Recharger();
    // The last site whose identifier equals `signature` once the letters A to Z of both are
    // lower-cased and both are cut to the 50 characters that WRK_SITE keeps; null when there is
    // none.
    bool Find(const QString& signature, TCSite*& site) const;
    // The site of an identifier, registered when it is new (the list is loaded first when it is
    // empty). After a failed registration the new site is returned with code_site 0; null when
    // the failure came before it was created.
    TCSite* CreerSignature(const QString& signature, bool ownTransaction);
    // CreerSignature for a user's registration, while other workstations may register the same
    // site at the same moment: under the connection's guard, the register read again first, so
    // that a site registered meanwhile is found and not stored twice. `occupe` is set (and null
    // returned, nothing written) when another workstation still holds the guard after the wait.
    TCSite* Enregistrer(const QString& signature, bool& occupe);
};

// The text with its letters A to Z lower-cased, every other character as it is.
QString LowerAscii(const QString& text);
