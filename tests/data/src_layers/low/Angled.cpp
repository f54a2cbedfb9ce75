// Reaches the higher room by the angle-bracket form; Qt's and the standard library's headers
// beside it are no room's.
#include "Low.h"
#include <High.h>
#include <QString>
#include <vector>

int Low() { return High(); }
