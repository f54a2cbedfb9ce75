/*
 * One application-wide set of names, reached through a constant pointer.
 */
#include "AppNames.h"

namespace {
TCAppNames theAppNames;
}

TCAppNames* const gAppNames = &theAppNames;
