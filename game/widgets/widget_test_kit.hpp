#pragma once
// What the widget tests share: fonts with predictable metrics (a code point
// is half the pixel size wide, a wide one the pixel size; lines are 1.2 x
// the size), images registered in memory and a captured log.

#include <filesystem>
#include <memory>
#include <string>

#include "framework/core/log.hpp"
#include "framework/engine/font_db.hpp"
#include "framework/ui/factory.hpp"
#include "framework/ui/ui_env.hpp"
#include "framework/ui/window.hpp"
#include "framework/ui/zui_db.hpp"
#include "game/widgets/widget_classes.hpp"

namespace zq {

/// Opens every face as fixed metrics at its pixel size.
class FixedFontLoader final : public FontLoader {
public:
    std::shared_ptr<Font> open(const std::filesystem::path&, double pixels, FontStyle) override {
        return std::make_shared<FixedFont>(pixels * 0.5, pixels * 1.2, pixels * 0.9, pixels);
    }
};

/// A window with the game's classes, fixed fonts and memory images.
struct WidgetKit {
    WidgetKit() {
        logs.add_sink(capture);
        // Any file that exists serves: the loader never reads it.
        fonts.set_family("body", FontFace("font_subst.tbl"));
        // "base" text sits 0.2 of the size lower: 2 pixels at size 10.
        if (auto roles = FontRoleTable::read(R"(return { default = { {"body", "body", {base = 0.2}} } })")) {
            fonts.set_role_table(std::move(*roles));
        }
        env.logs = &logs;
        env.fonts = &fonts;
        env.images = &images;
        win.env = &env;
        register_widget_classes(factory, host);
    }
    /// The number of logged lines of `level` that contain `text`.
    int logged(LogLevel level, const std::string& text) const {
        int n = 0;
        for (const std::string& l : capture->texts(level)) n += l.find(text) != std::string::npos;
        return n;
    }
    /// An image of `w` x `h` pixels without a texture.
    void image(const std::string& name, double w, double h, double ref = 1) {
        UiImage img;
        img.quad = {0, 0, w, h};
        img.w = w, img.h = h, img.ref_scale = ref;
        images.add(name, img);
    }

    LogHub logs{LogOptions{.level = LogLevel::paranoid, .to_stderr = false}};
    std::shared_ptr<CaptureSink> capture = std::make_shared<CaptureSink>();
    FixedFontLoader loader;
    FontDb fonts{logs, loader, {"data"}};
    MemoryUiImages images;
    UiEnv env;
    WidgetHost host;
    UiFactory factory{env};
    ZWindow win{"kit"};
};

}  // namespace zq
