#include "CsvImport.h"

// Placeholder until the CSV reader lands: imports nothing.
void ImporterCSVFichier(TTrace*, const QString&, const QString&, bool, const std::function<void(const QString&)>&)
{
}
