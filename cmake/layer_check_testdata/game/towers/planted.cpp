// A tower family that reaches up into the stages and the registration
// above it: the check must refuse both, and let the kit below it be.
#include "game/registration/planted.hpp"
#include "game/script/planted.hpp"
#include "game/stages/planted.hpp"
