// Reaches the higher room by the quoted form.
#include "High.h"

int Quoted() { return High(); }
