// The test programs' precompiled headers: the libraries' set, the test
// framework and the test stage every simulation test builds on.
#include "cmake/pch_lib.hpp"

#include <gtest/gtest.h>

#include "framework/sim/test_stage.hpp"
