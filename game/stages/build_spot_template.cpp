/*
 * Builds Lua template text for one holder-type tower, pasting the name in unescaped as a table
 * key, so it must be a valid Lua identifier.
 */
#include "game/stages/build_spot_template.hpp"

namespace zq::game {

std::string plain_build_spot_template(std::string_view name) {
    std::string text = "return {\n    ";
    text += name;
    text += R"( = {
        base = "tower",
        comps = {"tower_holder"},
        set = {
            ["tower.type"] = "holder",
            ["render.sprites[1].name"] = "build_terrain_%04i",
            ["render.sprites[1].animated"] = false,
        },
    },
})";
    return text;
}

}  // namespace zq::game
