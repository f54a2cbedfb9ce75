#pragma once
// The import of a semicolon-separated file of the "script" folder beside the program into one of
// the coding tables (the CCAM tables and PMSI_CIM10), row by row through the table's row builder
// on the global connection: the work of the SQX statement IMPORT.
//
// The file's first line names the columns; every further line is one row, with the escapes "\;",
// "\n", "\'", "\"" and "\\" in its values, each value converted by the type of its column.
// Progress goes to `memo` ("Progression Import ..." every 100 lines), the start and the end of
// the import to `log`, which writes a time-stamped line into the same memo; without a memo
// nothing is traced. Failures are reported in message boxes; for a failed row the user chooses
// whether to go on.

#include <QString>
#include <functional>

class TTrace;

// `table` and `fileName` as the statement gives them (upper-cased); `dateAAAAMMJJ`: date values
// are written yyyymmdd. True when every line of the file went in; false when the import could not
// be made, was stopped, or passed over a line that failed.
bool ImporterCSVFichier(TTrace* memo, const QString& table, const QString& fileName, bool dateAAAAMMJJ,
                        const std::function<void(const QString&)>& log);
