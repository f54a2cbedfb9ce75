#pragma once
// The grouped read of the questionnaire tables that the element export makes for a selection.

#include <memory>
#include <vector>

class TCQuestion;
class TCQuestionnaire;
class TRecordSet;
namespace QuestionRows {
class TLiensLus;
}

// The questionnaires of a selection read together, for a load of each in turn: each table is
// read once for them all (their headers, their question links with the questions, the answer
// choices of those questions, their summary rules), by a few statements that name at most a
// bounded number of codes or read the whole table, the first time that one of them needs it.
// A questionnaire is then made from those rows as its own statements would have made it (the
// question cache playing the same part), with the same messages and errors: a table that cannot
// be read fails the first questionnaire that needs it. The tables are read only for the
// questionnaires that come before the first one found missing, which is where the loads stop.
class TCLectureQuestionnaires {
public:
    // The codes of the questionnaires that will be loaded (TCQuestionnaire::Charger and then
    // TCQuestionnaire::ChargerResumes), in the order of their loads. Nothing is read yet.
    explicit TCLectureQuestionnaires(std::vector<int> codes);
    ~TCLectureQuestionnaires();
    TCLectureQuestionnaires(const TCLectureQuestionnaires&) = delete;
    TCLectureQuestionnaires& operator=(const TCLectureQuestionnaires&) = delete;

private:
    friend class TCQuestionnaire;
    // Each answers false for what it did not read (the caller then runs its own statement); a
    // table that cannot be read raises its error.
    // The header row of a questionnaire (none: the questionnaire is not stored).
    bool Entete(int code, const TRecordSet*& row);
    // The rows of the question query of a questionnaire code, in link order (none: no row).
    bool Liens(int code, QuestionRows::TLiensLus*& rows);
    // What TCQuestion::ChargerModalites gives each of the questions.
    bool Modalites(const std::vector<TCQuestion*>& questions);
    // The summary rules of a questionnaire code, in their order (none: no rule).
    bool Resumes(int code, TRecordSet*& rows);

    struct Impl;
    std::unique_ptr<Impl> d;
};
