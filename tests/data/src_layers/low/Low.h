#pragma once
// A header of the lower room.
int Low();
