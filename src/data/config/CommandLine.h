#pragma once
// The program's command line as it was typed, copied before QApplication removes the options it
// knows (-style, -platform, ...). "-complet" is searched in the raw command line, program path
// included; the other switches are read argument by argument.

#include <QString>
#include <QStringList>

void SetCommandLine(const QStringList& arguments); // arguments[0] is the program path
void SetCommandLine(int argc, char** argv);
int ParamCount();                                  // number of arguments after the program path
QString ParamStr(int index);                       // 0: program path; empty when out of range
QString RawCommandLine();                          // the arguments joined by blanks
