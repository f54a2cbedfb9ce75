#pragma once
// The codes that incidence expressions hold, and the reference check run before an export.
//
// An incidence is a formula text of a question link (incidence_valeur, incidence_active,
// incidence_sortie) or of a summary rule (incidence, incidence_comp). The system never evaluates
// it; it reads the brace codes in it: "{" up to the first "}" after it (braces do not nest), whose
// trimmed content reads code, separator ("£" or ":"), label. A code is a letter, a number and
// optionally "." and a questionnaire number ("Q12.3"), with an optional final suffix "$" or "@"
// and an optional parameter in parentheses ("C12(3)$").

#include "CQuestion.h"

#include <QString>
#include <vector>

// One brace code, read from its content.
class TCIMotCle {
public:
    explicit TCIMotCle(const QString& content);

    QString Texte;     // the trimmed content
    QString Code;      // without suffix and parameter
    QString Parametre; // "-999999,99" when there is none
    QString Libelle;   // the text after the separator, as written
    quint8 TypeMotCle = 0; // 0: suffix "$" (or no separator), 1: no suffix, 2: suffix "@"
    QString CarSeparateur;
    int Ligne = 0;    // 1-based line of the code in the whole text
    int Position = 0; // 1-based index, in the whole text, of the first character after the "{"

    // "£" when the text holds one before any ":", else ":".
    static QString Separateur(const QString& text);
    // The first character of the code, empty for an empty code.
    QString Lettre() const;
    // The number after the letter in "Q12.3" (12); 0 when the code has no ".", a one-character
    // first word, or a rest that is not an integer.
    int Numero() const;
};

// One incidence text under check.
class TCIncidence {
public:
    QString Texte;
    // The label of the element that holds the text; the scan replaces it with "un code n'a pas
    // d'accolade fermante" when it meets a "{" without a "}" after it.
    QString Libelle;
    int CodeElement = 0;
    // Where the last scan met a "{" without a "}" after it (of the character after the "{", as a
    // code's position), 0 when it did not.
    int PositionNonFermee = 0;
    int LigneNonFermee = 0;

    void SetTexte(const QString& text) { Texte = text; }
    // Appends one code per brace code of the text to `list`; returns their number, or 0 when a
    // "{" has no "}" after it (the codes before it stay in the list).
    int ExtraireMotsCles(std::vector<TCIMotCle>& list);
    // Checks that every question named by a "Q" code with a questionnaire ("{Q12.3:...}") is
    // linked to one of `questionnaireCodes` ("(0,12,15)"); appends one error per question that is
    // not, and one for an unclosed brace (the complete codes before it are checked). Returns the
    // number of errors added. `linkedQuestions`, when given, holds the questions linked to those
    // questionnaires (read once for many texts); the database is asked otherwise. `lookupFailed`,
    // shared by the texts of one check, is set once a question could not be looked up: the
    // failure has been shown, and the later codes are not asked (each would show it again) but
    // answered as that lookup was, not linked.
    int VerifierQuestions(TCQuestionnaireErrors& errors, int ownerCode, const QString& column,
                          const QString& table, const QString& message, const QString& questionnaireCodes,
                          const QSet<int>* linkedQuestions = nullptr, bool* lookupFailed = nullptr);
};

// The check of "Simuler": loads the links and summary rules of `questionnaires` (copies with
// their header) and lists in `errors` every reference to a question or a questionnaire that
// the export of these questionnaires would not carry, and each questionnaire whose links or
// summary rules could not all be read (the check of it is incomplete). `progress` hears of each
// questionnaire loaded, then of each link and summary rule checked.
void VerifierReferences(TCQuestionnaires& questionnaires, TCQuestionnaireErrors& errors,
                        const TProgression& progress = {});
