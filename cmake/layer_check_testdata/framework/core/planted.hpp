#pragma once
// A core header that reaches up into the simulation: the check must refuse it.
#include "framework/sim/store.hpp"
