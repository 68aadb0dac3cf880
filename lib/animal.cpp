#include "lib/animal.h"

// The constants live in the header; this unit checks that every species gives
// all of them.
static_assert(AnimalSpecies<Mouse>);
static_assert(!AnimalSpecies<Animal>);
