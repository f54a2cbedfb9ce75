#pragma once
// A parameter file in the Windows INI format, read as the platform's profile functions read it:
// section and key names without regard to case, the first matching section and key win, values
// trimmed and stripped of one pair of surrounding quotes (" or '); a line that is neither a
// section nor a key=value pair is ignored. The file is read once, when loaded; never written.

#include <QHash>
#include <QString>

class TProfileFile {
public:
    enum class LoadResult { Ok, CannotOpen, CannotRead };

    // Reads the whole file (UTF-8, or Windows-1252 when it is not valid UTF-8).
    LoadResult Load(const QString& fileName);
    void LoadText(const QString& text);

    // The value, or the empty text when the section or the key is missing.
    QString ReadString(const QString& section, const QString& key) const;

private:
    QHash<QString, QHash<QString, QString>> m_sections; // folded names
};
