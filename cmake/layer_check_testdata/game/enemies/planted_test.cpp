// A test file may include the registration, but not a peer family.
#include "game/heroes/planted.hpp"
#include "game/registration/planted.hpp"
