/*
 * Supports the developer tools with plain data and XML steps: the file filter and save-dialog
 * request, the script folder beside the executable, and a fixed lookup from table names to key
 * columns. It also reads and writes the header fields among the root element's children. Reading
 * matches names exactly and keeps the last element found. Writing finds children through
 * TCXmlTools::FindChild and converts line breaks with LineBreaksToFmv, the counterpart of the
 * FmvToLineBreaks used when reading.
 */
#include "CDevTools.h"

#include "CPatch.h"
#include "CXmlTools.h"
#include "StrMan.h"
#include "WinTools.h"

#include <QDir>

namespace {

struct TKnownKey {
    const char* table;
    const char* key;
};

// Searched in order by KnownPrimaryKey with an exact, case-sensitive match; a table missing from
// this list has no known key.
const TKnownKey kKnownKeys[] = {
    {"ANT_ANTECEDENT", "code_antecedent"},
    {"CCAM_ARBORESCENCE", "code_arborescence"},
    {"CCAM_ACTES", "code_acte"},
    {"CCAM_ACTIVITE_ACTE", "code_activite_acte"},
    {"CCAM_INCOMPATIBILITE", "code_incompatibilite"},
    {"CCAM_MODIFICATEUR", "code_modificateur"},
    {"CCAM_MODIFICATEUR_ACTE", "code_modif_acte"},
    {"CCAM_MODIFICATEUR_COEF", "code_modif_coef"},
    {"CCAM_NOTES", "code_note"},
    {"CCAM_NOTES_ARBORESCENCE", "code_note_arb"},
    {"CCAM_PHASE_ACTE", "code_phase_acte"},
    {"CCAM_TYPE_NOTE", "code_type_note"},
    {"CCAM_PROCEDURES", "code_procedure"},
    {"CCAM_ASSOCIABILITE", "code_associabilite"},
    {"GLB_MEDECIN", "code_medecin"},
    {"RCT_TYPE_RECETTE", "code_type_recette"},
};

// The root's child of that name (without regard to case, the last match), added at the end when
// there is none; its plain value becomes `value`. A value held in child nodes (a CDATA section)
// would be written instead of the plain value: they go.
void SetChildValue(TXmlNode root, const QString& name, const QString& value)
{
    TXmlNode child;
    if (!TCXmlTools::FindChild(root, name, child))
        child = root.AddChild(name);
    // Every child node is removed before the plain value is set, not only a CDATA one.
    while (const TXmlNode first = child.FirstChild())
        child.RemoveChild(first);
    child.SetValue(value);
}

} // namespace

QString FmvFileFilter()
{
    // Description and patterns pairs separated by "|", the form ToQtFilter turns into Qt's filter
    // list.
    return QStringLiteral("Fichier de Maintenance Velmora (*.FMV)|*.FMV|Fichier XML (*.XML)|*.XML|Tous (*.*)|*.*");
}

FileDialogRequest DevSaveDialog(QObject* owner, const QString& initialDir)
{
    FileDialogRequest request;
    request.owner = owner;
    request.title = QStringLiteral("Sauvegarde du fichier d'Export");
    request.filter = FmvFileFilter();
    request.defaultExt = QStringLiteral("FMV");
    request.initialDir = initialDir;
    return request;
}

QString DefaultScriptFolder()
{
    const QString scripts = GetExeDir() + QStringLiteral("/script");
    // An empty text when there is no such folder.
    return QDir(scripts).exists() ? scripts : QString();
}

QString KnownPrimaryKey(const QString& upperName)
{
    for (const TKnownKey& known : kKnownKeys)
        if (upperName == QLatin1String(known.table))
            return QString::fromLatin1(known.key);
    return QString();
}

TFmvHeaderFields ReadHeaderFields(const TXmlNode& root)
{
    TFmvHeaderFields fields;
    // Non-element children are skipped, and an element with any other name is ignored.
    for (const TXmlNode& child : root.Children()) {
        if (!child.IsElement())
            continue;
        const QString name = child.Name();
        if (name == QLatin1String("type"))
            fields.Type = child.Value();
        else if (name == QLatin1String("mode"))
            fields.Mode = child.Value();
        else if (name == QLatin1String("date"))
            fields.Date = child.Value();
        else if (name == QLatin1String("descriptif"))
            fields.Descriptif = FmvToLineBreaks(child.Value());
        else if (name == QLatin1String("sqx"))
            fields.Script = FmvToLineBreaks(child.Value());
    }
    return fields;
}

void WriteHeaderFields(TXmlNode root, const TFmvHeaderFields& fields)
{
    SetChildValue(root, QStringLiteral("type"), fields.Type);
    SetChildValue(root, QStringLiteral("mode"), fields.Mode);
    SetChildValue(root, QStringLiteral("date"), fields.Date);
    SetChildValue(root, QStringLiteral("descriptif"), LineBreaksToFmv(fields.Descriptif));
    // A script of one line ("EXIGE 8.1") is a script; only a blank one, which the patch window
    // would not run, leaves the file.
    const QString sqx = QStringLiteral("sqx");
    // A script that trims to nothing, such as only blanks and line breaks, counts as blank.
    if (gStringManager->Trim(fields.Script).isEmpty()) {
        TXmlNode script;
        // Every sqx child goes, not just the one FindChild returns, so the loop runs until none is
        // found.
        while (TCXmlTools::FindChild(root, sqx, script))
            root.RemoveChild(script);
    } else {
        SetChildValue(root, sqx, LineBreaksToFmv(fields.Script));
    }
}
