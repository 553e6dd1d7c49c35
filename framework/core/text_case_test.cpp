#include "framework/core/text_case.hpp"

#include <gtest/gtest.h>

namespace zq {
namespace {

TEST(TextCase, AsciiUpperChangesOnlyTheAsciiLetters) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"", ""},
        {"tower_archer_lvl2", "TOWER_ARCHER_LVL2"},
        {"Already UP 09 {}", "ALREADY UP 09 {}"},
        // Bytes of a multi-byte letter stay as they are, whatever the locale.
        {"caf\xc3\xa9 \xc3\xa0", "CAF\xc3\xa9 \xc3\xa0"},
    };
    for (const auto& c : cases) EXPECT_EQ(ascii_upper(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace zq
