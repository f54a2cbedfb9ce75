#pragma once
// The string toolkit: trimming, cutting, searching, splitting and replacing texts.
//
// Texts are QStrings holding characters of the Windows-1252 repertoire. Positions are 1-based; a
// "blank" is any character whose code is 32 or less (space and every control character, code 0
// included). Comparisons without regard to case go through one upper-case table built once.

#include <QString>
#include <QStringList>
#include <bitset>
#include <initializer_list>

// A set of characters with codes 0 to 255 (delimiter sets are plain ASCII in practice).
class TCharSet {
public:
    TCharSet() = default;
    TCharSet(std::initializer_list<char> chars);
    static TCharSet Range(int from, int to);

    TCharSet& Add(int code);
    TCharSet& Add(const TCharSet& other);
    bool Contains(QChar c) const { return c.unicode() < 256 && m_bits.test(c.unicode()); }
    bool IsEmpty() const { return m_bits.none(); }
    int Count() const { return static_cast<int>(m_bits.count()); }

private:
    std::bitset<256> m_bits;
};

// Codes 1 to 32 and the ASCII punctuation 33-47, 58-64, 91-95, 123-126 (not the backquote).
const TCharSet& WordDelimiters();

class TStringManager {
public:
    QString Trim(const QString& s) const;
    QString TrimRight(const QString& s) const;
    QString CollapseBlanks(const QString& s) const;
    QString Upper(const QString& s) const;
    QChar UpperChar(QChar c) const;
    QString Left(const QString& s, int n) const;
    QString Right(const QString& s, int n) const;
    QString CopyFrom(const QString& s, int position) const;
    QString Copy(const QString& s, int position, int count) const;
    int Pos(const QString& sub, const QString& s, int start = 1) const;
    int PosText(const QString& sub, const QString& s, int start = 1) const;
    int PosChar(QChar c, const QString& s, int start = 1) const;
    bool ContainsChar(QChar c, const QString& s) const;
    QString CopyAfter(const QString& sub, const QString& s, int start = 1) const;
    QString CopyAfterText(const QString& sub, const QString& s, int start = 1) const;
    QString CopyBefore(const QString& sub, const QString& s, int start = 1) const;
    QString ExtractWord(int n, const QString& s, const TCharSet& delimiters) const;
    QString FirstWord(const QString& s, const TCharSet& delimiters) const;
    // Appends every non-empty word of `s` to `list` (not cleared first) and returns it.
    QStringList& SplitToList(const QString& s, QStringList& list, const TCharSet& delimiters) const;
    QStringList SplitToList(const QString& s, const TCharSet& delimiters) const;
    int CountChars(const QString& s, const TCharSet& set) const;
    bool IsAllDigits(const QString& s) const;
    int LineCount(const QString& s) const;
    QString WordToStrPad(int value, int width, QChar pad) const;
    QString IntToStrPad(qint32 value, int width, QChar pad) const;
    QString ReplaceChar(QChar oldChar, QChar newChar, const QString& s) const;
    // With `maxLength` at 0 or more, the replacement stops as soon as the result would be longer:
    // the result is then empty and `*tooLong` (when given) true.
    QString Replace(const QString& oldText, const QString& newText, const QString& s,
                    bool ignoreCase, bool wholeWord, const TCharSet& delimiters,
                    qsizetype maxLength = -1, bool* tooLong = nullptr) const;

    // Case-insensitive equality through the upper-case table.
    bool SameText(const QString& a, const QString& b) const;

    static bool IsBlank(QChar c) { return c.unicode() <= 32; }
};

extern TStringManager* const gStringManager;
