#pragma once
// Import tests on both servers: the questionnaire tables and the two work tables of the import
// on a fresh database, the element-exchange files of tests/data/exchange read into an engine, and
// the decisions that the wizard would take without any conflict.

#include "QuestionFixture.h"

#include <QSet>
#include <QString>

class TCImportEngine;

class ImportDbTest : public QuestionDbTest {
protected:
    void SetUp() override;

    static QString DataFile(const char* name);
    // Reads the questions and questionnaires of an element-exchange file into the engine.
    static void ReadExchangeFile(const QString& path, TCImportEngine& engine);
    // Loads the site's library and history, then: a question known from the history whose local
    // question still exists takes its local code (3), any other is created (1); a questionnaire known from the history whose local
    // questionnaire still exists is updated (6), or left alone (7) when its source code is in
    // `ignored`; any other is imported (1).
    static void Decide(TCImportEngine& engine, int codeSite, const QSet<int>& ignored = {});
    // A whole import of the file from the site with those decisions, which must succeed.
    static void ImportOnce(const char* file, int codeSite);
    // The one value of a query, as a text ("" without a row).
    QString Value(const QString& sql);
    int Int(const QString& sql) { return Value(sql).toInt(); }
    // A site row of that identifier; its code.
    int AddSite(const QString& signature);
};
