#pragma once
// The game's tutorial and debug controllers:
// - `debug_path_renderer` [insert]: in debug runs draws every valid node of
//   the stage's paths once into "generated_path_image", shown over the
//   visible area; otherwise its sprite stays hidden.
// - `stage_01_drag_tutorial` [update]: the hint on the hero until the player
//   drags it ("ftue-step" "drag_hero") or `time_limit` passes.
// - `screen_focus_circle` [insert, update]: a screen overlay whose shader
//   gets a circle of `radius` around its position (`circle_pos` when set),
//   in screen terms, again every tick, so it follows the camera. The
//   screen's view comes from the store's `screen` service; without one the
//   arguments stay as they are.
//
// Free fields: path_debug (background_color, path_color), hero_ref (the
// hero's id), hero_initial_pos, time_limit, radius, circle_pos.

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "framework/engine/gfx_types.hpp"
#include "framework/entity/entity_db.hpp"
#include "framework/sim/store.hpp"

namespace zq::game {

/// The name and texture group of the debug path image.
inline constexpr std::string_view k_path_image_name = "generated_path_image";
inline constexpr std::string_view k_path_image_group = "temp_debug_path";

/// Pixels the game makes at run time, by image name; the image database
/// holds their records (atlas = the image's own name), which carry the same
/// pixels for the texture side.
class GeneratedImages {
public:
    /// Keeps `image` under `name` and gives it, for the image's record.
    std::shared_ptr<const RgbaImage> put(std::string_view name, RgbaImage image) {
        auto kept = std::make_shared<const RgbaImage>(std::move(image));
        m_images[std::string(name)] = kept;
        return kept;
    }
    std::shared_ptr<const RgbaImage> find(std::string_view name) const {
        const auto it = m_images.find(name);
        return it == m_images.end() ? nullptr : it->second;
    }
    void remove(std::string_view name) {
        if (const auto it = m_images.find(name); it != m_images.end()) m_images.erase(it);
    }
    std::size_t size() const { return m_images.size(); }

private:
    std::map<std::string, std::shared_ptr<const RgbaImage>, std::less<>> m_images;
};

/// The program's generated images.
GeneratedImages& generated_images();

/// What the path image shows: paths drawn twice (a darker rim at 1.1 of the
/// width, then the colour at the width) over an optional background.
struct PathPicture {
    VisibleCoords visible;
    std::optional<Color> background;
    Color path{255, 255, 255, 255};
};
/// Draws the valid centre-lane nodes of `paths` on an off-screen canvas the
/// size of the visible area; (x, y) in the world is (x - left, REF_H - y -
/// bottom) on the canvas. An empty image for an empty area.
RgbaImage draw_path_image(const PathDb& paths, const PathPicture& picture);

/// Registers the controllers.
void register_game_controller_behaviours(EntityDb& db);

bool debug_path_renderer_insert(const EntityPtr& self, Store& store, MainScript& script);
Task<> drag_tutorial_update(EntityPtr self, Store& store, Ref<MainScript> script);

/// The focus circle's shader arguments for a circle of `radius` around world
/// point `at`: norm_center (the screen point over `virtual_size`),
/// norm_radius (radius times the zoom), screen_size and virtual_size. At
/// insertion the virtual size is (sw, sh); every tick after, those times the
/// game scale.
TablePtr focus_circle_args(const ScreenProjection& screen, Vec2 at, double radius, bool at_insertion);
bool focus_circle_insert(const EntityPtr& self, Store& store, MainScript& script);
Task<> focus_circle_update(EntityPtr self, Store& store, Ref<MainScript> script);

}  // namespace zq::game
