#pragma once
// Small workstation utilities: folders, the saving of a file, conversions of values that may be Null, tests of texts
// holding integers, numbers and dates, splitting, and the program's version text.

#include "StrMan.h"

#include <QString>
#include <QStringList>
#include <QVariant>

class QDateTime;
class QSaveFile;

// A text and an integer, nothing more.
struct TOStrInt {
    QString Str;
    int Int = 0;
};

QString GetExeDir();   // folder of the program file, without a trailing separator
// Tests put the program's folder elsewhere (files the program reads beside itself); an empty
// text gives the real folder back.
void SetExeDirForTests(const QString& dir);
QString GetTempDir();  // the system's temporary folder, without a trailing separator
// Commits a file written through QSaveFile, the bytes its buffer still holds written first: a
// write cut short there (a full disk) cancels the new file and leaves the old one, where the
// commit alone would not see it and would put the file cut short in the old one's place. False
// when the file was not committed. Once the desktop has ended the program the new file is
// dropped, the old one stays, and EProgramEnding is raised: this is looked at after the new file
// has gone to the disk, the moment before it would replace the old one.
bool CommitSaveFile(QSaveFile& file);
// Called by CommitSaveFile once the new file is on the disk, before it replaces the old one:
// tests end the program there, as a signal during that step does. Null: none.
void SetFileSyncedHookForTests(void (*hook)());
// Writes `bytes` as the whole new content of the file through QSaveFile: the old file stays until
// the new one is whole (with `directFallback`, where no file can be made beside it, the file
// itself is written). False, with the system's reason in `error`, when it was not written whole.
bool SaveFileWhole(const QString& fileName, const QByteArray& bytes, bool directFallback, QString& error);
QString NullToStr(const QVariant& value, const QString& defaultText);
int NullToInt(const QVariant& value, int defaultValue);
inline bool NotEmpty(const QString& s) { return !s.isEmpty(); }
inline int BoolToInt(bool b) { return b ? -1 : 0; }
inline int IIF(bool condition, int a, int b) { return condition ? a : b; }
inline QString IIFStr(bool condition, const QString& a, const QString& b) { return condition ? a : b; }
void AppendWithSeparator(QString& text, const QString& item, const QString& separator);
// Optionally signed decimal digits within the signed 32-bit range.
bool IsInteger(const QString& text);
bool TryStrToInt(const QString& text, int& value);
bool TryStrToInt(QStringView text, int& value);
bool TryStrToFloat(const QString& text, double& value);
// Exactly two "-", two "/" or two "." and a text the date-and-time conversion accepts (whose
// value goes to `value` when given).
bool IsDate(const QString& text, QDateTime* value = nullptr);
void Split(const QString& text, const TCharSet& delimiters, QStringList& list,
           bool dropTrailingBlanks, bool collapse);
// True when the text is in the RTF format (it begins with "{\rtf").
bool IsRichText(const QString& text);
// The text of an RTF document without its formatting: paragraphs and line breaks as LF, tabs,
// escaped and Unicode characters; font, colour and style tables, pictures and other hidden groups
// left out. LoadRichText (WinToolsGui.h) shows rich texts this way.
QString RtfToPlainText(const QString& rtf);
// "8.0.5.19": the program's file version.
QString GetFileVersionString();
