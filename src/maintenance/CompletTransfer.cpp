#include "CompletTransfer.h"

#include "CConnexion.h"
#include "COptions.h"
#include "CTablesType.h"
#include "CXmlTools.h"
#include "Errors.h"
#include "Prompt.h"
#include "Regional.h"
#include "StrMan.h"
#include "Trace.h"
#include "WinTools.h"

#include <QSet>

#include <memory>
#include <vector>

namespace complet {

namespace {

const QString kCrLf = QStringLiteral("\r\n");

// ---- the notice

// One paragraph: its lines (rich-text fragments) and how it looks.
struct TParagraph {
    QStringList lines;
    QString style;
};

QString Html(const std::vector<TParagraph>& paragraphs)
{
    const QString empty = QStringLiteral(
        "<p style=\"-qt-paragraph-type:empty; margin-top:0px; margin-bottom:0px;\"><br/></p>\n");
    QString html = QStringLiteral("<html><body style=\"font-family:'Arial'; font-size:10pt;\">\n");
    bool first = true;
    for (const TParagraph& p : paragraphs) {
        if (p.lines.isEmpty()) { // an extra empty line
            html += empty;
            continue;
        }
        if (!first)
            html += empty;
        first = false;
        html += QStringLiteral("<p style=\"margin-top:0px; margin-bottom:0px;") + p.style + QStringLiteral("\">")
                + p.lines.join(QStringLiteral("<br/>")) + QStringLiteral("</p>\n");
    }
    return html + QStringLiteral("</body></html>");
}

QStringList Etapes()
{
    return {
        QStringLiteral("1) on exporte le paramétrage de la base en réseau vers un fichier FMV/XML"),
        QStringLiteral("2) on importe ce fichier dans une installation monoposte de Velmora"),
        QStringLiteral("3) sur cette version monoposte, on retravaille ses questionnaires ou ses formulaires techniques."),
        QStringLiteral("4) de cette version monoposte, on ré-exporte le résultat de ce travail vers un nouveau fichier FMV/XML"),
        QStringLiteral("5) finalement, on ré-importe dans la base en réseau le fichier généré depuis la version monoposte."),
    };
}

// ---- the database

void Log(TTrace* journal, const QString& text)
{
    if (journal)
        journal->Append(FormatDateTime(QStringLiteral("dd/mm/yyyy hh:nn:ss"), Now()) + QStringLiteral(" - ") + text);
}

// A connection lost while the program sat idle is opened again by a first read, which retries
// after reconnecting; inside a transaction nothing would.
void Reconnecter()
{
    if (gConnexion->InWork())
        return;
    std::unique_ptr<TRecordSet> rs;
    gConnexion->OpenRecordSet(gConnexion->TypeServeur == 1 ? QStringLiteral("SELECT 1 FROM RDB$DATABASE")
                                                           : QStringLiteral("SELECT 1"),
                              rs);
}

// Opens the transaction of a whole export or import; false (with the reason) when it cannot.
// The export's reads one state of the database: others go on working while it runs, and a file
// whose later tables had seen their commits would, once imported, delete rows that its earlier
// tables still refer to.
bool Ouvrir(QString& error, bool snapshot = false)
{
    try {
        Reconnecter();
        if (snapshot)
            gConnexion->StartSnapshot();
        else
            gConnexion->StartWork();
        return true;
    } catch (...) {
        error = CurrentErrorMessage();
        return false;
    }
}

QString NomTable(const TXmlNode& table) { return table.AttributeValue(QStringLiteral("nom")); }

// What the export writes for an empty table: its name and nothing else. There are no rows to
// update, and the deletion pass empties the table.
bool TableVide(const TXmlNode& table)
{
    if (table.AttributeCount() != 1 || table.Attributes().front().Name.toLower() != QLatin1String("nom"))
        return false;
    for (const TXmlNode& child : table.Children())
        if (child.IsElement())
            return false;
    return true;
}

// The failure of one step of the import: the step's own routine has already said why.
struct TEchec {
    QString where;
};

} // namespace

const QStringList& TablesParametrage()
{
    static const QStringList tables{
        QStringLiteral("QUE_STYLE"),          QStringLiteral("QUE_CLASSE_QUESTION"),
        QStringLiteral("QUE_QUESTION"),       QStringLiteral("QUE_MODALITE"),
        QStringLiteral("QUE_QUESTIONNAIRE"),  QStringLiteral("QUE_TC_QUESTIONNAIRE_QUESTION"),
        QStringLiteral("QUE_RESUME"),         QStringLiteral("FTD_FLECHE"),
        QStringLiteral("FTD_FORMULAIRE"),     QStringLiteral("FTD_ELEMENT"),
        QStringLiteral("FTD_GRAPHE"),         QStringLiteral("FTD_GRAPHE_EXT"),
        QStringLiteral("FTD_EVENEMENT"),      QStringLiteral("FTD_SOUS_EVENEMENT"),
        kTableGlossaire,                      kTableHprim,
    };
    return tables;
}

QString Notice(bool import)
{
    std::vector<TParagraph> p;
    p.push_back({{QStringLiteral("Attention !")}, QStringLiteral(" font-size:12pt; font-weight:700;")});
    p.push_back({{QStringLiteral("Cet outil peut être très utile, mais aussi très dangereux.")},
                 QStringLiteral(" color:#ff0000;")});
    p.push_back({{QStringLiteral("<u>Avant de l'utiliser</u>, il convient : "),
                  QStringLiteral("- de faire une sauvegarde fiable de ses données, sauvegarde que l'on conservera plusieurs jours."),
                  QStringLiteral("- de s'assurer que l'on a bien compris son usage et son fonctionnement.")},
                 QString()});
    if (import) {
        p.push_back({{QStringLiteral("Ce module sert à <b>importer</b> l'ensemble de votre paramétrage depuis un "
                                     "fichier de transfert.")},
                     QString()});
        p.push_back({QStringList{QStringLiteral("Généralement : ")} + Etapes(), QString()});
    } else {
        p.push_back({{QStringLiteral("Ce module sert à <b>exporter</b> l'ensemble de votre paramétrage vers un "
                                     "fichier de transfert.")},
                     QString()});
        p.push_back({{QStringLiteral("Le but est, généralement, de pouvoir importer ce paramétrage dans une base "
                                     "monoposte, pour l'améliorer ou le compléter.")},
                     QString()});
        p.push_back({QStringList{QStringLiteral("Pour cela : ")} + Etapes(), QString()});
    }
    p.push_back({{QStringLiteral("Cela permet à un super-utilisateur de modifier le paramétrage sur une base monoposte "
                                 "(sur un portable, par exemple), de le tester avant de le mettre en service, tout en "
                                 "permettant aux autres utilisateurs de continuer d'utiliser Velmora.")},
                 QString()});
    if (import) {
        p.push_back({{}, QString()});
        p.push_back({{QStringLiteral("L'écran courant sert donc aux étapes 2 et 5 décrites ci-dessus.")}, QString()});
    } else {
        p.push_back({{QStringLiteral("Cependant : pendant le laps de temps où le paramétrage est extrait pour "
                                     "modification, il est important de ne pas utiliser Praxilo sur la base principale. "
                                     "Dans cette base, il ne faut pas non plus ajouter de nouvelles modalités aux "
                                     "questions QCM. C'ets pourquoi, le programme permet un verrouillage temporaire du "
                                     "paramétrage. Une fois la nouvelle version du paramétrage ré-importée, ce "
                                     "verrouillage pourra être levé.")},
                     QString()});
        p.push_back({{QStringLiteral("L'écran courant sert donc aux étapes 1 et 4 décrites ci-dessus.")}, QString()});
    }
    return Html(p);
}

// ---------------------------------------------------------------------------------------------
// Export

TExportResult Exporter(TCXmlTools& document, const TExportRequest& request,
                       const std::function<void(const QString&)>& status)
{
    TExportResult result;
    // No other workstation imports or exports the parameter set until the lock is written.
    TGuardHold garde(*gConnexion);
    try {
        Reconnecter();
        if (!garde.Take()) {
            result.Issue = TExportIssue::Busy;
            return result;
        }
    } catch (...) {
        result.Issue = TExportIssue::NotExported;
        result.Error = CurrentErrorMessage();
        return result;
    }
    document.WriteHeader(QStringLiteral("racine"), kTypeFichier, request.Description, QStringLiteral("SYNC"),
                         request.Signature, kFormatFichier);
    // Read only: the transaction gives every table as of one moment, and is let go afterwards.
    if (!Ouvrir(result.Error, true)) {
        result.Issue = TExportIssue::NotExported;
        document.ClearRoot();
        return result;
    }
    // An empty table is a whole table of the file (the import empties it): it is said, not
    // warned against.
    document.EmptyTableReport = [&result](const QString& table) { result.EmptyTables.append(table); };
    // The document is only saved: its rows are written ahead as the file's bytes.
    struct TPieces {
        TCXmlTools& document;
        ~TPieces() { document.RowsAsPieces = false; }
    } pieces{document};
    document.RowsAsPieces = true;
    // The file is written by a thread of its own as the tables are read, each once it is
    // complete; it replaces the old one only once the whole export has succeeded. When it cannot
    // be created now, it is saved at the end as a whole, which says why it cannot.
    TXmlFileStream stream(*document.Document());
    const bool streamed = stream.Open(request.FileName);
    for (const QString& table : request.Tables) {
        if (status)
            status(QStringLiteral("Préparation table : ") + table);
        if (!document.ExportTable(table, true)) {
            result.Issue = TExportIssue::NotExported;
            result.Table = table;
            break;
        }
        stream.Put();
    }
    document.EmptyTableReport = nullptr;
    gConnexion->RollbackWork();
    if (result.Issue == TExportIssue::NotExported) {
        document.ClearRoot();
        return result;
    }

    try {
        if (streamed)
            stream.Commit();
        else
            document.SaveToFile(request.FileName);
    } catch (...) {
        result.Issue = TExportIssue::FileNotWritten;
        result.Error = CurrentErrorMessage();
    }
    // The tables' copy has served: a large parameter set is not kept in memory with the window.
    document.ClearRoot();
    if (result.Issue == TExportIssue::FileNotWritten)
        return result;
    // The file is complete on disk: the source may now be locked, provided that nothing could
    // change it since it was read. A connection lost meanwhile let the guard go with it.
    if (request.Verrouiller && !gConnexion->HoldsGuard()) {
        result.Issue = TExportIssue::NotLocked;
        result.Error = QStringLiteral("la connexion à la base de données a été perdue depuis sa lecture : un autre "
                                      "poste a pu en changer le paramétrage depuis, et le verrouillage ne couvrirait "
                                      "plus ce que le fichier contient");
        return result;
    }
    if (request.Verrouiller) {
        QStringList verrous{kVerrouModalite};
        if (request.VerrouGlossaire)
            verrous.append(kVerrouGlossaire);
        if (request.VerrouHprim)
            verrous.append(kVerrouHprim);
        if (!EcrireVerrous(verrous, -1)) {
            result.Issue = TExportIssue::NotLocked;
            // An options table without transactions keeps the options saved before the failure.
            try {
                result.LockPartial = !TablesSansTransaction({QStringLiteral("OPT_PARAM_MEDECIN")}).isEmpty();
            } catch (...) {
                result.LockPartial = gConnexion->TypeServeur != 1;
            }
        }
    }
    return result;
}

bool EcrireVerrous(const QStringList& mnemoniques, int valeur)
{
    const QString place = QStringLiteral("complet.EcrireVerrous");
    QString error;
    if (!Ouvrir(error)) {
        ShowError(nullptr,
                  QStringLiteral("Impossible d'écrire le verrouillage du paramétrage.") + kCrLf
                      + QStringLiteral("Détails : ") + error,
                  place, false);
        return false;
    }
    // Opening the work may have opened a lost connection again, without the guard that the job
    // took: another workstation may have changed the parameter set since.
    if (gConnexion->GuardTaken() && !gConnexion->HoldsGuard()) {
        gConnexion->RollbackWork();
        ShowError(nullptr,
                  QStringLiteral("Impossible d'écrire le verrouillage du paramétrage.") + kCrLf
                      + QStringLiteral("Détails : la connexion à la base de données a été perdue, et avec elle le "
                                       "verrou qui la réservait à ce travail."),
                  place, false);
        return false;
    }
    bool ok = true;
    for (const QString& mnemonique : mnemoniques) {
        TCOptionItem option;
        bool failed = false;
        // A missing option is created: Charger has already given it its mnemonic and user.
        option.Charger(-1, mnemonique, true, &failed);
        if (failed) {
            ok = false;
            break;
        }
        option.ValeurNum = valeur;
        if (!option.Sauver(true)) {
            ok = false;
            break;
        }
    }
    if (!ok) {
        gConnexion->RollbackWork();
        return false;
    }
    try {
        gConnexion->CommitWork();
        return true;
    } catch (...) {
        ShowError(nullptr,
                  QStringLiteral("Impossible d'écrire le verrouillage du paramétrage.") + kCrLf
                      + QStringLiteral("Détails : ") + CurrentErrorMessage(),
                  place, false);
        return false;
    }
}

// ---------------------------------------------------------------------------------------------
// Import

TEntete LireEntete(const TXmlNode& root)
{
    TEntete h;
    TXmlNode child;
    if (!TCXmlTools::FindChild(root, QStringLiteral("type"), child)) {
        h.Erreur = QStringLiteral("La clé <type> n'existe pas");
        return h;
    }
    if (gStringManager->Upper(child.Value()) != kTypeFichier) {
        h.Erreur = QStringLiteral("La clé <type> n'est pas <VAVUVEZ>");
        return h;
    }
    if (TCXmlTools::FindChild(root, QStringLiteral("descriptif"), child)) {
        h.HasDescriptif = true;
        h.Descriptif = child.Value();
    }
    if (!TCXmlTools::FindChild(root, QStringLiteral("format"), child)) {
        h.Erreur = QStringLiteral("Le no de version du format n'est pas spécifié.");
        return h;
    }
    int format = 0;
    if (!TryStrToInt(gStringManager->CollapseBlanks(child.Value()), format)) {
        h.Erreur = QStringLiteral("Le no de version du format n'est pas valide.");
        return h;
    }
    if (format != 1) {
        h.Erreur = QStringLiteral("Le no de version du format ") + child.Value()
                   + QStringLiteral(" n'est pas géré par cette version de VavUvez.");
        return h;
    }
    if (!TCXmlTools::FindChild(root, QStringLiteral("signature"), child)) {
        h.Erreur = QStringLiteral("Le fichier ne contient pas la signature de la base d'origine.");
        return h;
    }
    h.Signature = child.Value();
    return h;
}

QStringList TablesSansTransaction(const QStringList& tables)
{
    // In the order asked, the order of the file.
    return gConnexion->TablesWithoutTransactions(tables);
}

QString MessageImportOccupe()
{
    return QStringLiteral("Importation impossible : ") + TCConnexion::GuardBusyText() + QLatin1Char('.') + kCrLf
           + QStringLiteral("Rien n'a été modifié : le fichier n'a pas été importé et le paramétrage n'a pas été "
                            "déverrouillé.")
           + kCrLf + QStringLiteral("Recommencez une fois son travail terminé.");
}

bool Importer(const TXmlNode& root, const QString& fileName, bool deverrouiller, TTrace* journal,
              QString& failure, QStringList* nonAnnulees, bool* occupee)
{
    if (occupee)
        *occupee = false;
    std::vector<TXmlNode> tables;
    QStringList names;
    for (const TXmlNode& child : root.Children())
        if (child.IsElement() && gStringManager->Upper(child.Name()) == QLatin1String("TABLE")) {
            tables.push_back(child);
            names.append(NomTable(child));
        }
    if (nonAnnulees)
        nonAnnulees->clear();

    // From before the first read to the commit, no other workstation imports or exports the
    // parameter set: what this import deletes is what the database holds when it writes.
    TGuardHold garde(*gConnexion);
    try {
        Reconnecter();
        if (!garde.Take()) {
            failure = TCConnexion::GuardBusyText();
            if (occupee)
                *occupee = true;
            if (journal)
                journal->Append(QStringLiteral("<< Importation refusée : ") + failure
                                + QStringLiteral(", aucune modification n'a été faite >>"));
            return false;
        }
    } catch (...) {
        failure = QStringLiteral("accès à la base de données : ") + CurrentErrorMessage();
        if (journal)
            journal->Append(QStringLiteral("<< Importation refusée : ") + failure
                            + QStringLiteral(", aucune modification n'a été faite >>"));
        return false;
    }

    // A table name is input: one the program does not know refuses the file before anything is
    // written. The name is read as the synchronisation reads it (the first attribute, named "nom"
    // in any case); an element without one fails there with its own message.
    for (const TXmlNode& table : tables) {
        const QList<TXmlNode::Attribute> attributes = table.Attributes();
        if (attributes.isEmpty() || attributes.front().Name.toLower() != QLatin1String("nom"))
            continue;
        const QString name = attributes.front().Value;
        if (KnownTableByName(gConnexion, name))
            continue;
        failure = QStringLiteral("la table <") + name + QStringLiteral("> du fichier n'est pas une table connue de VodOrezave");
        if (journal)
            journal->Append(QStringLiteral("<< Importation refusée : ") + failure
                            + QStringLiteral(", aucune modification n'a été faite >>"));
        return false;
    }

    QString error;
    if (!Ouvrir(error)) {
        failure = QStringLiteral("ouverture de la transaction : ") + error;
        return false;
    }
    bool open = true;
    // The tables written to so far: those of them that keep no transactions keep their changes
    // after the rollback, and the last word must say so.
    QStringList touched;
    QStringList sansTransaction;
    try {
        sansTransaction = TablesSansTransaction(names + QStringList{QStringLiteral("OPT_PARAM_MEDECIN")});
        for (const TXmlNode& table : tables) {
            if (TableVide(table)) {
                Log(journal, QStringLiteral("Table ") + NomTable(table)
                                 + QStringLiteral(" vide dans le fichier : tous ses enregistrements seront supprimés."));
                continue;
            }
            touched.append(NomTable(table));
            QString what;
            if (!TCXmlTools::SynchroniserTable(table, journal, true, &what))
                throw TEchec{what.isEmpty() ? QStringLiteral("mise à jour de la table ") + NomTable(table) : what};
        }
        // Deletions from the last table to the first: rows that refer to others go before them.
        for (auto it = tables.rbegin(); it != tables.rend(); ++it) {
            touched.append(NomTable(*it));
            QString what;
            if (!TCXmlTools::SynchroniserTableSuppression(*it, journal, &what))
                throw TEchec{what.isEmpty() ? QStringLiteral("suppression des enregistrements absents du fichier, table ")
                                                  + NomTable(*it)
                                            : what};
        }
        if (deverrouiller) {
            touched.append(QStringLiteral("OPT_PARAM_MEDECIN"));
            if (!EcrireVerrous({kVerrouModalite, kVerrouGlossaire, kVerrouHprim}, 0))
                throw TEchec{QStringLiteral("déverrouillage du paramétrage")};
        }
        open = false;
        try {
            gConnexion->CommitWork();
        } catch (...) {
            throw TEchec{QStringLiteral("enregistrement final dans la base : ") + CurrentErrorMessage()};
        }
        // Only now is the import done: the journal says so, and what the unlock did.
        if (journal) {
            journal->Append(QStringLiteral("<< Importation terminée >> ") + fileName);
            if (deverrouiller)
                journal->Append(QStringLiteral("déverrouillage modalité, glossaire et hPrim."));
        }
        return true;
    } catch (const TEchec& e) {
        failure = e.where;
    } catch (...) {
        failure = CurrentErrorMessage();
    }
    // A lost connection is the reason, whatever step met it.
    if (gConnexion->WorkLost())
        failure += QStringLiteral(" : la connexion à la base de données a été perdue");
    if (open)
        gConnexion->RollbackWork();
    QStringList kept;
    for (const QString& table : sansTransaction)
        if (touched.contains(table))
            kept.append(table);
    if (nonAnnulees)
        *nonAnnulees = kept;
    if (journal)
        journal->Append(kept.isEmpty()
                            ? QStringLiteral("<< Importation annulée : toutes les mises à jour, créations et "
                                             "suppressions ci-dessus ont été défaites, aucune modification n'a été "
                                             "enregistrée >>")
                            : QStringLiteral("<< Importation interrompue : les mises à jour, créations et suppressions "
                                             "ci-dessus ont été défaites, sauf dans les tables sans transactions ")
                                  + kept.join(QStringLiteral(", "))
                                  + QStringLiteral(", qui gardent celles déjà faites >>"));
    return false;
}

QString MessageEchecImport(const QString& failure, const QStringList& nonAnnulees, bool deverrouiller)
{
    QString text = QStringLiteral("L'importation a échoué (") + failure + QStringLiteral(").") + kCrLf;
    if (nonAnnulees.isEmpty())
        text += QStringLiteral("Toutes ses modifications ont été annulées : la base est restée telle qu'elle était "
                               "avant l'importation.");
    else
        text += QStringLiteral("Ses modifications ont été annulées, sauf dans les tables sans transactions ")
                + nonAnnulees.join(QStringLiteral(", "))
                + QStringLiteral(", qui gardent celles déjà faites : ces tables ne sont plus telles qu'elles "
                                 "étaient avant l'importation.");
    if (deverrouiller)
        text += kCrLf
                + (nonAnnulees.contains(QStringLiteral("OPT_PARAM_MEDECIN"))
                       ? QStringLiteral("Le paramétrage a pu n'être déverrouillé qu'en partie.")
                       : QStringLiteral("Le paramétrage n'a pas été déverrouillé."));
    return text;
}

} // namespace complet
