#pragma once
// The IMPORT statement of SQX scripts: a CSV file of the "script" folder into a coding table.

#include <QString>
#include <functional>

class TTrace;

// Loads `fileName` (as the script names it) into `table`; `log` writes a time-stamped trace line.
void ImporterCSVFichier(TTrace* memo, const QString& table, const QString& fileName, bool dateAAAAMMJJ,
                        const std::function<void(const QString&)>& log);
