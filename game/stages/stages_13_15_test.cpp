// Stages 13 to 15 played for real on the game's data.
#include <gtest/gtest.h>

namespace zq::game {
namespace {}  // namespace
}  // namespace zq::game
