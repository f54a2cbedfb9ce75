#pragma once
// Questionnaire tests on both servers: the QUE tables on a fresh database with the system's
// connection, the question cache emptied, every prompt scripted, and a small sample of
// questionnaires that the export tests share.

#include "QtPrint.h"
#include "ScriptedPrompts.h"
#include "TestConnexion.h"

#include <QByteArray>
#include <QVariant>
#include <memory>
#include <utility>
#include <vector>

using TColumnValues = std::vector<std::pair<const char*, QVariant>>;

// A text written in the test as UTF-8.
inline QString U(const char* utf8) { return QString::fromUtf8(utf8); }

// The whole file of an element export with nothing selected, written at the tests' fixed time
// without a description.
inline const QByteArray kEmptyExchangeFile = "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\r\n"
                                             "<racine>\r\n"
                                             "  <type>VODOREZAVE</type>\r\n"
                                             "  <format>53</format>\r\n"
                                             "  <mode>SYNC</mode>\r\n"
                                             "  <date>03/02/2015 09:05</date>\r\n"
                                             "  <descriptif>pas de descriptif</descriptif>\r\n"
                                             "  <QUESTIONS/>\r\n"
                                             "  <QUESTIONNAIRES/>\r\n"
                                             "</racine>\r\n";

class QuestionDbTest : public GlobalCnxTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // One row with the keys given, the other columns at their defaults.
    void Insert(const char* table, const TColumnValues& values) { InsertGlobalRow(table, values); }
    // Rows as the system reads and renders them, "|" between columns and "<null>" for Null.
    QStringList Rows(const QString& sql) { return GlobalRows(sql); }

    // The sample: questionnaires 10 "Suivi de grossesse", 20 "Bilan d'entrée "complet"" (both
    // visible), 30 hidden, 40 a super-questionnaire of 10 and 20, 50 "Vide" without links;
    // questions 100 (numeric, bounds 5 and none), 101 (answer choices, one hidden, linked by
    // 10 and 20), 102 (type 6), 103 (type 7), 104 (yes/no with a stored answer choice); links
    // with accents, "&", "<", quotes, a CR LF, brackets and a backquote in their incidences;
    // summary rules of 10.
    void FillSample();

    std::unique_ptr<ScriptedPrompts> prompts;
};
