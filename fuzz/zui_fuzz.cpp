// Feeds arbitrary bytes to the layout template loader as a template that may
// include itself and others, then builds views from what loads. A load that
// succeeds must give the same tree on a second request (loads are pure), and
// no condition key may survive it; anything else aborts.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "framework/ui/factory.hpp"
#include "framework/ui/zui_db.hpp"

namespace {

bool holds_conditions(const zq::Table& node, int depth) {
    if (depth > 200) return false;
    if (node.has("WHEN") || node.has("UNLESS") || node.has("template_name")) return true;
    const zq::Table* kids = node.get("children").if_table();
    if (!kids) return false;
    for (const zq::Value& c : kids->array()) {
        if (const zq::Table* t = c.if_table(); t && holds_conditions(*t, depth + 1)) return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Refusals are expected; nothing is written.
    static zq::LogHub logs{zq::LogOptions{.level = zq::LogLevel::error, .to_stderr = false}};
    const std::string text(reinterpret_cast<const char*>(data), size);
    zq::ZuiDb db(logs, zq::BuildTarget{"zq6", "phone", "android", "android"});
    db.add_text("fuzz", text);
    db.add_text("leaf", "return { class = \"ZLabel\", text = \"x\", size = v(ctx.sw, 10) }");
    const zq::TablePtr ctx = zq::Table::make_record({{"sw", 1200}, {"sh", 768}, {"is_mobile", true}});
    const auto a = db.get_table("fuzz", zq::Value(ctx));
    const auto b = db.get_table("fuzz", zq::Value(ctx));
    if (a.has_value() != b.has_value()) std::abort();
    if (!a) return 0;
    if (!((*a)->deep_equals(**b))) std::abort();
    if (!zq::is_zui_bundle(**a) && holds_conditions(**a, 0)) std::abort();
    zq::UiEnv env;
    zq::UiFactory factory(env);
    std::unique_ptr<zq::ZView> root = factory.new_from_table(**a, "ZView");
    if (!root) std::abort();
    root->update(0.1);
    (void)root->bounds();
    return 0;
}
