// Includes below its own layer, in both forms: allowed.
#include "High.h"
#include <Low.h>

int High() { return Low(); }
