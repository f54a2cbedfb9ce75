#pragma once
// What the developer tools do apart from their windows: their file dialogs' settings, the key
// columns that the table export knows, and the header fields that the header editor reads from
// a file and writes back into it.

#include "Prompt.h"

#include <QString>

class QObject;
class TXmlNode;

// The filter of the developer dialogs: FMV files, XML files, every file.
QString FmvFileFilter();
// The developer's save dialog ("Sauvegarde du fichier d'Export", FMV by default) in `initialDir`.
FileDialogRequest DevSaveDialog(QObject* owner, const QString& initialDir);

// The folder "script" beside the program file when it exists (the developer dialogs open there),
// else an empty text.
QString DefaultScriptFolder();

// The key column of a table whose key the table export knows (`upperName` in capitals), or an
// empty text.
QString KnownPrimaryKey(const QString& upperName);

// The header fields a developer edits. Line breaks are CR LF here; in the file each is written
// as a backquote and n.
struct TFmvHeaderFields {
    QString Type;
    QString Mode;
    QString Date;
    QString Descriptif;
    QString Script;
};

// The fields of the file: the root's children walked in order, names compared exactly, a later
// element replacing an earlier one; a field without an element stays empty.
TFmvHeaderFields ReadHeaderFields(const TXmlNode& root);

// Writes the fields into the root's children type, mode, date and descriptif (each found without
// regard to case, the last match winning, or added at the end) and sqx, which is removed when
// the script is blank. Every other child of the root stays as it is.
void WriteHeaderFields(TXmlNode root, const TFmvHeaderFields& fields);

