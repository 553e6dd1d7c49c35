// A HUD-sized layout: 40 included buttons, phone and desktop twins and
// expressions over the context, loaded anew and built into views as a
// screen does at every start, then updated and drawn for one frame.
#include <benchmark/benchmark.h>

#include <string>

#include "framework/engine/recording_renderer.hpp"
#include "framework/ui/factory.hpp"
#include "framework/ui/window.hpp"
#include "framework/ui/zui_db.hpp"

namespace zq {
namespace {

// Text of a window with 120 child entries, three for each of 40 numbers: a button taken from
// another template and two labels that share an id and test `ctx.is_mobile` in opposite ways.
std::string hud_template() {
    std::string s = "local SF = ctx.safe_frame\nlocal W = ctx.sw - SF.l - SF.r\nreturn { class = \"ZWindow\", size = v(ctx.sw, ctx.sh), children = {\n";
    for (int i = 0; i < 40; ++i) {
        const std::string n = std::to_string(i);
        // Spreads the buttons evenly over the width inside the safe frame. With the context below,
        // W is 1325.33, so button 10 stands at x = 20 + 331.33 = 351.33.
        s += "{ template_name = \"hud_button\", id = \"b" + n + "\", pos = v(SF.l + " + n + " * W / 40, 20) },\n";
        s += "{ class = \"ZLabel\", id = \"l" + n + "\", WHEN = ctx.is_mobile, text = \"" + n + "\", font_size = 12 },\n";
        s += "{ class = \"ZLabel\", id = \"l" + n + "\", UNLESS = ctx.is_mobile, text = \"" + n + "\", font_size = ctx.OVT(14, \"desktop\", 16) },\n";
    }
    return s + "} }";
}

void BM_LoadAndBuildHud(benchmark::State& state) {
    LogHub logs{LogOptions{.level = LogLevel::error, .to_stderr = false}};
    ZuiDb db(logs, BuildTarget{"zq6", "desktop", "linux", "linux"});
    // Both texts are registered before the loop; `hud` asks for `hud_button` by `template_name`,
    // so the name given here must match the one in the text.
    db.add_text("hud", hud_template());
    db.add_text("hud_button", R"(return { class = "ZButton", size = v(48, 48), colors = { background = {40, 90, 200} },
        children = { { class = "ZImageView", image_name = "icon", r = rad(15) } } })");
    const TablePtr ctx = Table::make_record({{"sw", 1365.33},
                                             {"sh", 768},
                                             {"is_mobile", false},
                                             {"safe_frame", Value(Table::make_record({{"l", 20}, {"r", 20}}))}});
    UiEnv env;
    // The environment holds only a pointer, so `logs` has to outlive the factory.
    env.logs = &logs;
    UiFactory factory(env);
    RecordingRenderer r;
    for (auto _ : state) {
        const auto tree = db.get_table("hud", Value(ctx));
        // The window is local to the iteration, so tearing down the view tree is timed too.
        std::unique_ptr<ZView> win = factory.new_from_table(**tree, "ZWindow");
        win->update(1.0 / 60);
        UiDrawCtx draw{r, 1};
        win->draw(draw);
        benchmark::DoNotOptimize(win.get());
    }
}
BENCHMARK(BM_LoadAndBuildHud);

}  // namespace
}  // namespace zq
