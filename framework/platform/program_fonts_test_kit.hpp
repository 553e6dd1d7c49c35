#pragma once
// The program's own faces and font roles for tests that measure how texts
// fit: the real widths at each size, where the fixed test fonts would not
// show a word too wide for its box.

#include <gtest/gtest.h>

#include "framework/core/log.hpp"
#include "framework/engine/font_db.hpp"
#include "framework/platform/sdl_context.hpp"
#include "framework/platform/sdl_font.hpp"

namespace zq {

struct ProgramFonts {
    ProgramFonts() {
        EXPECT_TRUE(db.load_role_table("data/font_subst.tbl"));
        db.add_default_roles();
    }
    SdlContext sdl;
    LogHub logs{LogOptions{.level = LogLevel::warning, .to_stderr = true}};
    TtfFontLoader loader;
    FontDb db{logs, loader, system_font_folders()};
};

}  // namespace zq
