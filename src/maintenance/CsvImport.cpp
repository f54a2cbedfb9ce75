#include "CsvImport.h"

#include "AppControl.h"
#include "CBinaryFile.h"
#include "CConnexion.h"
#include "CTablesPmsi.h"
#include "Errors.h"
#include "Prompt.h"
#include "Regional.h"
#include "RowBatch.h"
#include "StrMan.h"
#include "Trace.h"
#include "WinTools.h"

#include <QDir>
#include <QFileInfo>
#include <fcntl.h>
#include <memory>
#include <vector>

namespace {

const QString kCrLf = QStringLiteral("\r\n");
const QString kPlace = QStringLiteral("TCScriptSQX.ImporterCSV");
// The first line names at most this many columns.
constexpr int kMaxNames = 256;
// Stands for an escaped ";" while a line is split.
const QChar kPlaceholder(26);

enum class TValueKind { Integer, Text, Date, Float, Refused };

TValueKind KindOf(int typeCode)
{
    switch (typeCode) {
    case tcInteger0:
    case tcInteger1:
    case tcInteger12:
        return TValueKind::Integer;
    case tcText50:
    case tcText3:
    case tcText4:
    case tcText5:
    case tcLongText6:
    case tcLongText7:
    case tcLongText8:
        return TValueKind::Text;
    case tcDate:
        return TValueKind::Date;
    case tcFloat:
        return TValueKind::Float;
    default:
        return TValueKind::Refused;
    }
}

template <class T>
std::unique_ptr<TCTable> Make()
{
    return std::make_unique<T>();
}

// The row builder of a table the import accepts, on the global connection; null for any other.
std::unique_ptr<TCTable> DefinitionFor(const QString& table)
{
    using Factory = std::unique_ptr<TCTable> (*)();
    static const std::pair<const char*, Factory> known[] = {
        {"CCAM_ARBORESCENCE", &Make<TCTCcam_Arborescence>},
        {"CCAM_ACTES", &Make<TCTCcam_Actes>},
        {"CCAM_ACTIVITE_ACTE", &Make<TCTCcam_Activite_Acte>},
        {"CCAM_INCOMPATIBILITE", &Make<TCTCcam_Incompatibilite>},
        {"CCAM_MODIFICATEUR", &Make<TCTCcam_Modificateur>},
        {"CCAM_MODIFICATEUR_ACTE", &Make<TCTCcam_Modificateur_Acte>},
        {"CCAM_MODIFICATEUR_COEF", &Make<TCTCcam_Modificateur_Coef>},
        {"CCAM_PHASE_ACTE", &Make<TCTCcam_Phase_Acte>},
        {"CCAM_TYPE_NOTE", &Make<TCTCcam_Type_Note>},
        {"CCAM_NOTES", &Make<TCTCcam_Notes>},
        {"CCAM_NOTES_ARBORESCENCE", &Make<TCTCcam_Notes_Arborescence>},
        {"CCAM_PROCEDURES", &Make<TCTCcam_Procedures>},
        {"CCAM_ASSOCIABILITE", &Make<TCTCcam_Associabilite>},
    };
    const QString name = gStringManager->Upper(table);
    if (name == QLatin1String("PMSI_CIM10")) {
        auto definition = Make<TCTPmsi_Cim10>();
        definition->AutoKey = false; // rows keep the keys the file gives
        return definition;
    }
    for (const auto& [tableName, make] : known)
        if (name == QLatin1String(tableName))
            return make();
    return nullptr;
}

// The file of the "script" folder: the name as given, or else the one entry of the folder whose
// name matches it without regard to case (scripts write names in any case). Empty when none.
QString FindScriptFile(const QString& folder, const QString& fileName)
{
    const QString exact = folder + QLatin1Char('/') + fileName;
    if (QFileInfo(exact).isFile())
        return exact;
    const QDir dir(folder);
    const QStringList entries = dir.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QString& entry : entries)
        if (entry.compare(fileName, Qt::CaseInsensitive) == 0)
            return dir.filePath(entry);
    return QString();
}

void Box(const QString& text) { AppMessageBox(nullptr, text, QStringLiteral("*APP*"), MB_APP_OK); }

// Escapes of a data line, in this order: "\;" (kept apart from the separators until the split),
// "\n", "\'", "\"" and "\\".
void ApplyEscapes(QString& line)
{
    if (!line.contains(QLatin1Char('\\')))
        return;
    line.replace(QLatin1String("\\;"), QString(kPlaceholder));
    line.replace(QLatin1String("\\n"), kCrLf);
    line.replace(QLatin1String("\\'"), QLatin1String("'"));
    line.replace(QLatin1String("\\\""), QLatin1String("\""));
    line.replace(QLatin1String("\\\\"), QLatin1String("\\"));
}

// The values of a line: the pieces between its ";" (a ";" at the end gives one more, empty), as
// views of the line. The vector keeps its room from one line to the next.
void SplitValues(QStringView line, std::vector<QStringView>& values)
{
    values.clear();
    const qsizetype size = line.size();
    qsizetype start = 0;
    for (;;) {
        const qsizetype at = line.indexOf(QLatin1Char(';'), start);
        if (at < 0)
            break;
        values.push_back(line.mid(start, at - start));
        start = at + 1;
        if (start == size)
            values.emplace_back();
    }
    if (start < size)
        values.push_back(line.mid(start));
}

// A value's text; an empty value is a null text, as the pieces of a split line are.
QString TextOf(QStringView value) { return value.isEmpty() ? QString() : value.toString(); }

void SetValue(TCChamp& champ, TValueKind kind, QStringView piece, bool dateAAAAMMJJ)
{
    // An integer is read from the line itself; the other kinds keep a text of their own.
    if (kind == TValueKind::Integer) {
        int v;
        if (TryStrToInt(piece, v))
            champ.SetAsInteger(v);
        return;
    }
    QString value = TextOf(piece);
    switch (kind) {
    case TValueKind::Integer:
        break;
    case TValueKind::Text:
        champ.SetAsString(value);
        break;
    case TValueKind::Date: {
        if (dateAAAAMMJJ)
            value = value.mid(6, 2) + QLatin1Char('/') + value.mid(4, 2) + QLatin1Char('/') + value.left(4);
        QDateTime date;
        if (IsDate(value, &date))
            champ.Valeur = date;
        break;
    }
    case TValueKind::Float: {
        if (value.contains(QLatin1Char('.')))
            value.replace(QLatin1Char('.'), QLatin1Char(','));
        double v;
        if (TryStrToFloat(value, v))
            champ.SetAsFloat(v);
        break;
    }
    case TValueKind::Refused:
        break;
    }
}

} // namespace

bool ImporterCSVFichier(TTrace* memo, const QString& table, const QString& fileName, bool dateAAAAMMJJ,
                        const std::function<void(const QString&)>& log)
{
    const auto trace = [&](const QString& text) {
        if (memo && log)
            log(text);
    };
    try {
        if (!gConnexion)
            throw Exception(QStringLiteral("Aucune connexion à la base de données."));
        const QString folder = GetExeDir() + QStringLiteral("/script");
        QString path = folder + QLatin1Char('/') + fileName;
        const QString found = FindScriptFile(folder, fileName);
        if (found.isEmpty()) {
            Box(QStringLiteral("Le fichier : <") + path + QStringLiteral(">") + kCrLf + QStringLiteral("n'existe pas. ")
                + kCrLf + QStringLiteral("Importation impossible dans la table : ") + table);
            return false;
        }
        path = found;

        TCBinaryFile reader;
        if (reader.Open(path, O_RDONLY, TCBinaryFile::ofMustExist) < 0) {
            Box(QStringLiteral("Impossible d'ouvrir le fichier : <") + path + QStringLiteral(">") + kCrLf
                + QStringLiteral("Importation impossible dans la table : ") + table);
            return false;
        }

        const std::unique_ptr<TCTable> definition = DefinitionFor(table);
        if (!definition) {
            Box(QStringLiteral("L'importation dans la table  <") + table + QStringLiteral("> ") + kCrLf
                + QStringLiteral("n'est pas géré par RedezurUzid.") + kCrLf + QStringLiteral("Importation impossible !"));
            return false;
        }

        QString line;
        reader.ReadLine(line);
        // A header cut by a read error would name the wrong columns; the error box has said why.
        if (reader.ReadFailed)
            return false;
        QStringList names;
        gStringManager->SplitToList(line, names, TCharSet{';'});
        if (names.isEmpty()) {
            Box(QStringLiteral("La première ligne du fichier : <") + path + QStringLiteral(">") + kCrLf
                + QStringLiteral("ne contient pas le nom des champs.") + kCrLf + QStringLiteral("Importation impossible !"));
            return false;
        }

        // Each name's column and kind, looked up once for every row.
        struct TTarget {
            int index;
            TValueKind kind;
        };
        std::vector<TTarget> targets;
        targets.reserve(static_cast<std::size_t>(names.size()));
        for (const QString& name : names) {
            if (static_cast<int>(targets.size()) >= kMaxNames)
                throw Exception(QStringLiteral("La première ligne nomme plus de ") + QString::number(kMaxNames)
                                + QStringLiteral(" champs."));
            int index = -1;
            for (int i = 0; i < definition->FieldCount(); ++i)
                if (gStringManager->SameText(definition->FieldByIndex(i).Nom, name)) {
                    index = i;
                    break;
                }
            if (index < 0) {
                Box(QStringLiteral("Le champ <") + name + QStringLiteral("> spécifié sur la première ligne") + kCrLf
                    + QStringLiteral("du fichier : ") + path + kCrLf + QStringLiteral("n'existe pas dans la table ")
                    + table + kCrLf + QStringLiteral("Importation impossible !"));
                return false;
            }
            const TValueKind kind = KindOf(definition->FieldByIndex(index).TypeChamp);
            if (kind == TValueKind::Refused) {
                Box(QStringLiteral("Le Table <") + table + QStringLiteral("> contient un type de champ non géré.") + kCrLf
                    + QStringLiteral("champ : ") + name + kCrLf + QStringLiteral("Importation impossible !"));
                return false;
            }
            targets.push_back({index, kind});
        }

        int lineNumber = 1;
        trace(QStringLiteral("Import ") + fileName);
        if (memo)
            memo->Append(QStringLiteral("Progression ..."));

        // The rows go to the server in batches (see TRowBatch): what each row would show, its
        // retry question and the question on its line, still comes in its place, and a progress
        // line once the rows before it are in.
        TRowBatch batch(gConnexion);
        definition->Batch = &batch;
        reader.BeforeMessage = [&batch] { batch.Flush(); };
        // A line passed over leaves the file not wholly imported.
        bool whole = true;
        const auto goOn = [&](int number, const QString& error) {
            whole = false;
            return AppMessageBox(nullptr,
                                 QStringLiteral("Une erreur est survenue à l'importatation de la ligne n° ")
                                     + QString::number(number) + kCrLf + error + kCrLf
                                     + QStringLiteral("Voulez-vous copntinuer l'importation ?"),
                                 QStringLiteral("*APP*"), MB_APP_YESNO | MB_APP_DEFBUTTON2)
                   == IDYES;
        };

        std::vector<QStringView> values;
        QString withSemicolons;
        while (!reader.EndOfLines) {
            try {
                ++lineNumber;
                if (lineNumber % 100 == 0) {
                    if (memo)
                        batch.Defer([memo, text = QStringLiteral("Progression Import ") + fileName
                                                  + QStringLiteral(" : ") + QString::number(lineNumber)] {
                            memo->ReplaceLast(text);
                        });
                    ProcessMessagesDuringWork();
                }
                reader.ReadLine(line);
                // A line cut by a read error is not a row; the error box has been shown.
                if (reader.ReadFailed)
                    break;
                if (gStringManager->Trim(line).isEmpty())
                    continue;
                ApplyEscapes(line);
                SplitValues(line, values);

                definition->New();
                for (std::size_t n = 0; n < targets.size(); ++n) {
                    if (n >= values.size())
                        throw Exception(QStringLiteral("Index de liste hors limites (%1)").arg(n));
                    QStringView value = values[n];
                    if (value.contains(kPlaceholder)) {
                        withSemicolons = value.toString();
                        withSemicolons.replace(kPlaceholder, QLatin1Char(';'));
                        value = withSemicolons;
                    }
                    SetValue(definition->FieldByIndex(targets[n].index), targets[n].kind, value, dateAAAAMMJJ);
                }
                batch.SetRowHandler([&goOn, number = lineNumber] { return goOn(number, CurrentErrorMessage()); });
                definition->Insert(false);
                // A full batch has just been written: a row of it may have been answered "no".
                if (batch.Stopped())
                    return false;
            } catch (...) {
                const QString error = CurrentErrorMessage();
                // The lines before this one come first, their questions included.
                if (!batch.Flush() || !goOn(lineNumber, error))
                    return false;
            }
        }
        if (!batch.Flush())
            return false;
        if (reader.ReadFailed)
            return false;
        trace(QStringLiteral("Import ") + fileName + QStringLiteral(" terminé."));
        return whole;
    } catch (...) {
        ShowError(nullptr, QStringLiteral("Erreur lors de l'importation\r\nDétails : ") + CurrentErrorMessage(), kPlace,
                  false);
        return false;
    }
}
