#pragma once
// A header of the higher room.
int High();
