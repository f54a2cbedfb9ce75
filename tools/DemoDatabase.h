#pragma once
// The demonstration database: the complete schema of the known tables and enough content to try
// every window of the program. Written through the program's own connection (gConnexion,
// connected) and its table definitions, so keys come from the Firebird generators or the MySQL
// auto-increments as they would in a real database.

#include <QString>

namespace demo {

// The supervisor's password in the demonstration database.
inline const QString kSupervisorPassword = QStringLiteral("demo");

// True when the connected database already holds the users table.
bool HasSchema();
// Creates every known table (with its generator on Firebird). Raises on failure.
void CreateSchema();
// Writes the content: a physicians' group and a staff group, the supervisor and two users, the
// global options (default group), question classes, questions with answer choices, and
// questionnaires with their question links and summary rules whose incidences refer to their
// questions. No database identifier: the program asks for one at its first start. Raises on
// failure.
void FillContent();

} // namespace demo
