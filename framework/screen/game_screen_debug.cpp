// The game screen's developer tools: debug keys, automatic sending, the
// overlays and the enemy pages panel. Only a screen set up with `debug`
// reaches this code.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <numbers>

#include "framework/core/clock.hpp"
#include "framework/core/constants.hpp"
#include "framework/core/format.hpp"
#include "framework/core/random.hpp"
#include "framework/engine/renderer.hpp"
#include "framework/entity/entity_db.hpp"
#include "framework/screen/game_screen.hpp"
#include "framework/stage/wave_spawn_tsv_system.hpp"
#include "framework/world/level_files.hpp"
#include "framework/world/terrain_grid.hpp"

namespace zq {
namespace {

// The position in this list is the entry on the current enemy page: "q" takes the first name, "p"
// the tenth. enemy_key looks the pressed key up here and draw_enemy_pages labels its rows from it,
// so a reordering moves both together. Names past the tenth on a page get neither a key nor a row.
constexpr std::array<std::string_view, 10> k_enemy_keys{"q", "w", "e", "r", "t", "y", "u", "i", "o", "p"};

// Reads a list of pages, each a list of template names. An entry that is not a string is skipped,
// which moves the later names of that page up by one key. A page that is not a table still adds an
// empty page, so the pages after it keep their numbers. A value that is no table gives no pages.
std::vector<std::vector<std::string>> pages_of(const Value& v) {
    std::vector<std::vector<std::string>> pages;
    const Table* t = v.if_table();
    if (!t) return pages;
    for (const Value& page : t->array()) {
        std::vector<std::string> names;
        if (const Table* p = page.if_table()) {
            for (const Value& n : p->array()) {
                if (n.is_string()) names.push_back(n.as_string());
            }
        }
        pages.push_back(std::move(names));
    }
    return pages;
}

bool is_shift(std::string_view key) {
    return key == "lshift" || key == "rshift";
}
bool is_ctrl(std::string_view key) {
    return key == "lctrl" || key == "rctrl";
}

// The overlay canvases cover the stage with a margin for the panned edges,
// in reference units (y down): one canvas pixel per unit.
constexpr double k_canvas_x = -256, k_canvas_y = -128;
// With the origin above, a canvas spans x from -256 to 1280 and y from -128 to 896. into_canvas
// and show_canvas share these values; if one used others, the overlays would shift or scale
// against the stage.
constexpr int k_canvas_w = 1536, k_canvas_h = 1024;
constexpr double k_overlay_alpha = 100;

// Channels are carried over unscaled, in the 0 to 255 range Color uses here. A grid colour has no
// alpha, so it becomes opaque.
Color color_of(const GridColor& c) {
    return {static_cast<float>(c.r), static_cast<float>(c.g), static_cast<float>(c.b), 255};
}
Color color_of(const Rgba& c) {
    return {static_cast<float>(c.r), static_cast<float>(c.g), static_cast<float>(c.b), static_cast<float>(c.a)};
}

// Draws into `canvas` in reference units (y down) and then back where it was.
template <class F>
void into_canvas(Renderer& r, TextureId canvas, F&& draw) {
    const TextureId before = r.target();
    const Color color = r.color();
    // A change of target drops the clip: the director's letterbox comes back after.
    const std::optional<PixelRect> clip = r.scissor();
    r.set_target(canvas);
    r.push();
    // The transform in force is dropped first, so a panned or zoomed view does not get into the
    // canvas. The shift then puts reference point (0, 0) at canvas pixel (256, 128), which leaves
    // room for points left of and above the stage.
    r.origin();
    r.translate(-k_canvas_x, -k_canvas_y);
    draw();
    r.pop();
    // The push and pop cover the transform, while colour is put back by hand; without this the
    // colours chosen inside draw would tint whatever is drawn next.
    r.set_color(color);
    r.set_target(before);
    // This has to follow the return to the old target, since that change drops the clip too.
    r.set_scissor(clip);
}

// Draws a canvas at the offset into_canvas took away, so canvas pixel (256, 128) is back at
// reference point (0, 0). White keeps the canvas's own colours and alpha, from 0 to 255, fades the
// whole picture. The caller's colour is restored.
void show_canvas(Renderer& r, TextureId canvas, double alpha) {
    const Color color = r.color();
    r.set_color({255, 255, 255, static_cast<float>(alpha)});
    SpriteXform xf;
    xf.x = k_canvas_x;
    xf.y = k_canvas_y;
    r.draw_image(canvas, {0, 0, static_cast<double>(k_canvas_w), static_cast<double>(k_canvas_h)}, xf);
    r.set_color(color);
}

// Takes points in world units, y up, and flips them here, so callers pass entity and node
// positions unchanged. The last argument leaves the stroke open instead of closing it into a
// polygon.
void line(Renderer& r, Vec2 a, Vec2 b, double width = 1) {
    r.stroke_polygon({a.x, REF_H - a.y, b.x, REF_H - b.y}, width, false);
}

// The centre is in world units, y up. `half` is half the side, so a value of 3 fills a square 6
// units wide.
void square(Renderer& r, Vec2 c, double half) {
    const double y = REF_H - c.y;
    r.fill_polygon({c.x - half, y - half, c.x + half, y - half, c.x + half, y + half, c.x - half, y + half});
}

// An arrow from a to b, its head at b.
void arrow(Renderer& r, Vec2 a, Vec2 b) {
    line(r, a, b);
    const double dx = b.x - a.x, dy = b.y - a.y, len = std::hypot(dx, dy);
    // Two equal points have no direction; leaving here avoids a division by zero.
    if (len <= 0) return;
    // The head shrinks with short arrows so that it stays in proportion: a length of 60 gives a
    // head of 10, a length of 12 a head of 4. Each head stroke runs back from b by that much and
    // sideways by half of it.
    const double ux = dx / len, uy = dy / len, head = std::min(10.0, len / 3);
    line(r, b, {b.x - head * (ux - uy * 0.5), b.y - head * (uy + ux * 0.5)});
    line(r, b, {b.x - head * (ux + uy * 0.5), b.y - head * (uy - ux * 0.5)});
}

// Both x and y must be numbers, otherwise there is no point. A list of points therefore gives
// nothing here, which lets the graveyard drawing try the same value first as one point and then as
// a list.
std::optional<Vec2> vec_of(const Value& v) {
    const Table* t = v.if_table();
    if (!t || !t->get("x").is_number() || !t->get("y").is_number()) return std::nullopt;
    return Vec2{t->get("x").as_number(), t->get("y").as_number()};
}

// Frees a canvas with the renderer that made it; one made by another
// renderer is only forgotten, since its renderer frees its textures itself.
void free_canvas(Renderer& r, TextureId& id, Renderer*& owner) {
    if (id && owner == &r) r.destroy_texture(id);
    id = 0;
    owner = nullptr;
}


}  // namespace

// Modifiers are counted and not kept as a flag: with both shift keys down the count is 2, and
// letting go of one leaves 1, so shift still holds.
void GameScreen::note_modifier(std::string_view key) {
    if (is_shift(key)) ++m_shift;
    if (is_ctrl(key)) ++m_ctrl;
}

// The floor at zero covers a release whose press was not counted, for example a key already down
// before counting began; a negative count would swallow the next press. The gui gets the release
// whatever the key is.
void GameScreen::keyreleased(std::string_view key) {
    if (is_shift(key)) m_shift = std::max(0, m_shift - 1);
    if (is_ctrl(key)) m_ctrl = std::max(0, m_ctrl - 1);
    m_gui->keyreleased(key);
}

// Starts the tools afresh: toggles, the auto-send list and the stopwatch return to their defaults.
// The first page comes from the level's entry if that is a number, else from the terrain type's,
// else it is 1.
void GameScreen::init_debug(const Store& s) {
    m_dbg = DebugState{};
    m_dbg.keys_on = true;
    const Table* data = m_setup.debug_data.if_table();
    m_dbg.enemy_pages = pages_of(data ? data->get("enemy_pages") : Value());
    double page = 1;
    if (data) {
        const Table* by_level = data->get("default_page_for_level").if_table();
        const Table* by_terrain = data->get("default_page_for_terrain").if_table();
        if (by_level && by_level->get(Key(s.level_idx)).is_number()) {
            page = by_level->get(Key(s.level_idx)).as_number();
        } else if (by_terrain && by_terrain->get(Key(s.level_terrain_type)).is_number()) {
            page = by_terrain->get(Key(s.level_terrain_type)).as_number();
        }
    }
    // Pages count from 1, so anything lower is raised to 1. There is no upper limit here;
    // enemy_key and draw_enemy_pages check the number against the page list before they index it
    // with page - 1.
    m_dbg.current_enemy_page = static_cast<std::size_t>(std::max(1.0, page));
}

// Two sources can replace the wave sheet, and the order decides between them: the remote one is
// tried first and only at init, then a manual sheet overwrites it. With `at_init` false just the
// manual sheet counts. If neither applies, the store keeps its sheet.
void GameScreen::apply_wave_sheet_override(Store& s, bool at_init) {
    if (at_init && m_setup.remote_balance) {
        // waves_index[level][mode].default names the sheet of `waves` to play.
        const Value data = m_setup.remote_balance();
        // The raw pointers below reach into `data`, so that value has to live until the sheet has
        // been copied to the store. Each step tolerates a missing level of nesting by passing null
        // on, and the name counts only if `waves` really has a sheet under it.
        const Table* d = data.if_table();
        const Table* index = d ? d->get("waves_index").if_table() : nullptr;
        const Table* level = index ? index->get(Key(s.level_idx)).if_table() : nullptr;
        const Table* mode = level ? level->get(Key(s.level_mode)).if_table() : nullptr;
        const Value name = mode ? mode->get("default") : Value();
        const Table* waves = d ? d->get("waves").if_table() : nullptr;
        if (name.is_string() && waves && !waves->get(name.as_string()).is_nil()) {
            m_log.warning("REMOTE BALANCE: setting wave to %s", name.as_string());
            s.current_wave_ss_data = waves->get(name.as_string());
            s.current_wave_ss_name = name.as_string();
        }
    }
    if (m_setup.debug_wave_sheet.is_nil()) return;
    s.current_wave_ss_data = m_setup.debug_wave_sheet;
    s.current_wave_ss_name = "manual";
}

// Shows the terrain grid first, so the ranges lie over it. Rally and aura ranges are filled for
// all entities that have them, while attack and melee ranges are outlined for the selected entity
// alone.
void GameScreen::draw_range_overlays(Renderer& renderer, const Store& s) {
    if (m_dbg.draw_grid && m_grid_canvas.id) show_canvas(renderer, m_grid_canvas.id, k_overlay_alpha);
    // Ranges are ellipses of r by r * ASPECT in reference units, y down.
    const auto ellipse = [&](double x, double y, double r, Color c, bool filled) {
        renderer.set_color(c);
        if (filled)
            renderer.fill_ellipse(x, REF_H - y, r, r * ASPECT);
        else
            renderer.stroke_ellipse(x, REF_H - y, r, r * ASPECT, 2);
    };
    for (const auto& [id, e] : s.entities) {
        if (m_dbg.draw_rally_ranges && e->barrack && e->barrack->rally_pos && s.services.db) {
            // The barrack knows its soldiers by template name, so the melee range is read from the
            // template. The ellipse is centred on the rally point, not on the tower, and is drawn
            // even when no soldier is alive.
            const EntityPtr soldier = s.services.db->find_template(e->barrack->soldier_type.view());
            if (soldier && soldier->melee && soldier->melee->range) {
                ellipse(e->barrack->rally_pos->x, e->barrack->rally_pos->y, *soldier->melee->range,
                        {100, 100, 255, 100}, true);
            }
        }
        if (m_dbg.draw_special_ranges && e->aura && e->pos && e->aura->radius > 0) {
            ellipse(e->pos->x, e->pos->y, e->aura->radius, {255, 200, 0, 60}, true);
        }
    }
    const EntityPtr sel = m_gui->selected_entity();
    if (sel && sel->pos) {
        if (m_dbg.draw_tower_range && sel->attacks && sel->attacks->range > 0) {
            // A tower may measure its range from a point other than its position; the offset, in
            // world units, moves the ellipse there. An entity that is no tower uses its own
            // position.
            const Vec2 off = sel->tower ? sel->tower->range_offset : Vec2{};
            ellipse(sel->pos->x + off.x, sel->pos->y + off.y, sel->attacks->range, {255, 255, 255, 255}, false);
        }
        if (m_dbg.draw_unit_range && sel->melee && sel->melee->range) {
            ellipse(sel->pos->x, sel->pos->y, *sel->melee->range, {100, 100, 255, 255}, false);
        }
    }
    // A default Color is the plain white that draw_enemy_pages also uses, so later drawing is not
    // tinted by the last range.
    renderer.set_color({});
}

// Only shows canvases that prepare_debug_canvases has filled; with none there, nothing is drawn.
// Paths are faint so the stage stays readable beneath them, while the flag dots and their text are
// at full alpha.
void GameScreen::draw_path_overlays(Renderer& renderer) {
    if (!m_dbg.draw_paths) return;
    if (m_path_canvas.id) show_canvas(renderer, m_path_canvas.id, k_overlay_alpha);
    if (m_flags_canvas.id) show_canvas(renderer, m_flags_canvas.id, 255);
}

void GameScreen::draw_entity_overlays(Renderer& renderer, const Store& s) {
    if (m_dbg.draw_nav_mesh) draw_nav_mesh(renderer, s);
    if (m_dbg.draw_bullet_trails) draw_bullet_trails(renderer, s);
    if (m_dbg.draw_clickable) {
        renderer.set_color({255, 0, 255, 255});
        for (const auto& [id, e] : s.entities) {
            if (!e->ui || !e->pos) continue;
            const Rect& r = e->ui->click_rect;
            // The click rectangle is relative to the entity with y up, so its upper edge is pos.y
            // + r.pos.y + height before the flip. With pos.y 100, an offset of -10 and a height of
            // 40, that edge lies at REF_H - 130 and the outline runs down from there.
            const double x = e->pos->x + r.pos.x, top = REF_H - (e->pos->y + r.pos.y + r.size.y);
            renderer.stroke_polygon({x, top, x + r.size.x, top, x + r.size.x, top + r.size.y, x, top + r.size.y}, 1);
        }
    }
    if (!m_dbg.draw_centers) {
        renderer.set_color({});
        return;
    }
    for (const auto& [id, e] : s.entities) {
        // Templates whose name starts with "decal" are left out, which keeps scenery marks from
        // covering the crosses of units. Bullets get a yellow diagonal cross, the rest a blue
        // upright one.
        if (!e->pos || e->template_name.view().starts_with("decal")) continue;
        const double x = e->pos->x, y = REF_H - e->pos->y;
        if (e->bullet) {
            renderer.set_color({255, 255, 0, 255});
            renderer.stroke_polygon({x - 3, y - 3, x + 3, y + 3}, 1, false);
            renderer.stroke_polygon({x - 3, y + 3, x + 3, y - 3}, 1, false);
        } else {
            renderer.set_color({0, 120, 255, 255});
            renderer.stroke_polygon({x - 4, y, x + 4, y}, 1, false);
            renderer.stroke_polygon({x, y - 4, x, y + 4}, 1, false);
        }
    }
    renderer.set_color({});
}

// Creates one enemy and queues it for insertion. With a point given, it joins the path at the node
// nearest to that point; without one, or when there are no paths or the entity has no nav_path, it
// starts at the beginning of the active path.
void GameScreen::send_enemy(Store& s, const std::string& template_name, std::optional<Vec2> at) {
    EntityPtr e = s.services.db ? s.services.db->create_entity(template_name) : EntityPtr();
    if (!e) {
        m_log.error("debug: no template %s", template_name);
        return;
    }
    // The enemy is booked to the wave group now running. The lower limit matters before the first
    // wave: a group number of 0 is stored as 1.
    if (e->enemy) e->enemy->extra.set("wave_group_idx", std::clamp(s.wave_group_number, 1.0, 99999.0));
    // The lane is chosen by a call, so a random number is drawn only when the path start is really
    // used. Without the random option, or without a random service, it is lane 1.
    const auto lane = [&]() -> int {
        return m_dbg.random_subpath && s.services.random ? static_cast<int>(s.services.random->integer(1, 3)) : 1;
    };
    const PathDb* paths = s.services.path_db;
    if (at && paths && e->nav_path) {
        NearestQuery q;
        // All three lanes are searched, so the enemy may land on a side lane when that one is
        // closer to the point.
        q.lanes = {1, 2, 3};
        const auto nodes = paths->nearest_nodes(at->x, at->y, q);
        const auto best = std::min_element(nodes.begin(), nodes.end(),
                                           [](const NearestNode& a, const NearestNode& b) { return a.dist < b.dist; });
        // With no node found the enemy is still queued, at the path and position its template gave
        // it. Otherwise path, lane and node are set together and the position snaps to the node,
        // so that movement and place agree from the start.
        if (best != nodes.end()) {
            e->nav_path->pi = best->pi;
            e->nav_path->spi = best->spi;
            e->nav_path->ni = best->ni;
            if (auto p = paths->node_pos(PathAddress{best->pi, best->spi, best->ni}); p && e->pos) {
                e->pos->x = p->x;
                e->pos->y = p->y;
            }
        }
    } else {
        place_at_path_start(s, *e, m_dbg.active_pi, lane());
    }
    m_sim.queue_insert_entity(e);
}

void GameScreen::update_debug(Store& s) {
    if (!m_dbg.auto_send) return;
    for (auto& [name, last] : m_dbg.auto_send_list) {
        // A freshly listed name has a last time of 0. With an interval of 5 and the clock at 40,
        // 40 have passed, so it goes out at once and next around 45. The time is reset to now
        // instead of being advanced by the interval, so a late update sends one enemy and no burst
        // to catch up.
        if (time_passed(s.tick_ts - last, m_dbg.auto_send_interval)) {
            last = s.tick_ts;
            send_enemy(s, name, std::nullopt);
        }
    }
}

// Returns true when the key was used up. False lets debug_keypressed test the key against its own
// list, which happens when the panel is off, the page number is out of range or the page has no
// entry for this key.
bool GameScreen::enemy_key(Store& s, std::string_view key, bool repeat) {
    const auto k = std::find(k_enemy_keys.begin(), k_enemy_keys.end(), key);
    if (k == k_enemy_keys.end() || !m_dbg.enemy_pages_on) return false;
    const std::size_t page = m_dbg.current_enemy_page;
    if (page < 1 || page > m_dbg.enemy_pages.size()) return false;
    const auto& names = m_dbg.enemy_pages[page - 1];
    const auto entry = static_cast<std::size_t>(k - k_enemy_keys.begin());
    if (entry >= names.size()) return false;
    const std::string& name = names[entry];
    // This entity just answers whether the template is a modifier; it is not inserted. Modifiers
    // are attached to targets, anything else is sent along a path.
    const EntityPtr probe = s.services.db ? s.services.db->create_entity(name) : EntityPtr();
    if (probe && probe->modifier) {
        // A held key is swallowed without effect, so that key repeat does not pile up modifiers on
        // the targets.
        if (repeat) return true;
        if (m_dbg.remove_existing_mods) {
            m_log.error("remove_all_modifiers");
            // Removal goes through the simulation's queue, so the entity map is not changed while
            // this loop walks it. The new modifiers are created afterwards and are not among those
            // removed.
            for (const auto& [id, e] : s.entities) {
                if (e->modifier) m_sim.queue_remove_entity(e);
            }
        }
        std::vector<EntityPtr> targets;
        // A selected entity is the sole target, whatever its kind; with nothing selected, all
        // enemies in play are.
        if (EntityPtr sel = m_gui->selected_entity()) {
            targets.push_back(sel);
        } else {
            for (const auto& [id, e] : s.entities) {
                if (e->enemy) targets.push_back(e);
            }
        }
        for (const EntityPtr& t : targets) {
            // Each target needs its own modifier, since target_id names a single entity. The
            // position is copied by value, so the two do not share one afterwards.
            EntityPtr m = s.services.db->create_entity(name);
            m->modifier->target_id = t->id;
            if (t->pos && m->pos) *m->pos = *t->pos;
            m_sim.queue_insert_entity(m);
        }
        return true;
    }
    if (m_dbg.auto_send) {
        // While auto-send is on, a key switches its template in or out of the list instead of
        // sending it. The erase result tells which: nothing erased means the name was not there
        // and is added. update_debug does the sending.
        if (!m_dbg.auto_send_list.erase(name)) m_dbg.auto_send_list[name] = 0;
        return true;
    }
    std::optional<Vec2> at;
    // The mouse position is in screen pixels and is converted to game coordinates, which
    // send_enemy compares with path nodes.
    if (m_shift) at = m_gui->s2g(m_mouse.x, m_mouse.y);
    send_enemy(s, name, at);
    return true;
}

// Runs one debug command and tells whether the key was taken. Without a store no key is. Enemy
// keys go first, so with the panel open the letters of the top row belong to the page before any
// command here.
bool GameScreen::debug_keypressed(std::string_view key, bool repeat) {
    Store* sp = store();
    if (!sp) return false;
    Store& s = *sp;
    const bool shift = m_shift > 0, ctrl = m_ctrl > 0;
    if (enemy_key(s, key, repeat)) return true;
    if (key == "-") {
        m_dbg.auto_send_interval = std::clamp(m_dbg.auto_send_interval - 1, 1.0, 1000.0);
    } else if (key == "=") {
        if (shift) {
            m_dbg.auto_send_interval = std::clamp(m_dbg.auto_send_interval + 1, 1.0, 1000.0);
        } else {
            m_dbg.auto_send = !m_dbg.auto_send;
            // The list is emptied on switching on as well as off, so auto-send begins with no
            // templates and none resume from an earlier run.
            m_dbg.auto_send_list.clear();
        }
    } else if (key == "`" || key == "|" || key == "\xC2\xB0" || key == "f12") {
        m_dbg.enemy_pages_on = !m_dbg.enemy_pages_on;
    } else if (key == "[" || key == "]") {
        const std::size_t count = std::max<std::size_t>(m_dbg.enemy_pages.size(), 1);
        const std::size_t page = m_dbg.current_enemy_page;
        // Paging stops at both ends and does not wrap: from page 1, "[" gives max(1, 2) - 1 = 1,
        // and from page 3 of 3, "]" gives min(4, 3) = 3. The count is at least 1, so an empty page
        // list still leaves a valid page number.
        m_dbg.current_enemy_page = key == "[" ? std::max<std::size_t>(page, 2) - 1 : std::min(page + 1, count);
    } else if (key == "a") {
        s.paused = !s.paused;
    } else if (key == "s") {
        s.step = true;
    } else if (key == "d") {
        const EntityPtr sel = m_gui->selected_entity();
        if (sel && sel->health && s.services.db) {
            const double hp = sel->health->hp.value_or(sel->health->hp_max);
            // Control alone heals to full. The other combinations queue damage from the "damage"
            // template, so the hit takes the normal damage route: plain kills with true damage,
            // shift leaves some health, and control with shift deals the whole health as
            // DAMAGE_EAT.
            if (ctrl && !shift) {
                sel->health->hp = sel->health->hp_max;
            } else if (EntityPtr d = s.services.db->create_entity("damage"); d && d->damage) {
                d->damage->target_id = sel->id;
                // Shift takes nine tenths less one, rounded down: with 100 health the damage is
                // floor(90 - 1) = 89 and 11 remain.
                d->damage->value = shift && !ctrl ? std::floor(0.9 * hp - 1) : hp;
                d->damage->damage_type = ctrl && shift ? DAMAGE_EAT : DAMAGE_TRUE;
                s.damage_queue.push_back(d);
            }
        }
    } else if (key == "f") {
    } else if (key == "g") {
        m_dbg.draw_grid = !m_dbg.draw_grid;
        // The grid picture is drawn once and then reused. Dropping it at the toggle makes the next
        // switch-on draw the cells as they are then.
        drop_canvas(m_grid_canvas);
    } else if (key == "h") {
        drop_canvas(m_path_canvas);
        drop_canvas(m_flags_canvas);
        // The modes go round: off, paths, paths with width rings. The rings are part of the
        // picture, so the canvases are dropped above and drawn again for the new mode.
        m_dbg.draw_paths = (m_dbg.draw_paths + 1) % 3;
    } else if (key == "j") {
        const int count = s.services.path_db ? s.services.path_db->path_count() : 1;
        // Paths are numbered from 1 and the choice wraps: with 4 paths, 4 goes to 1. The active
        // path's markers and flags are baked into both canvases, which is why they are dropped. It
        // is also the path that send_enemy starts on.
        m_dbg.active_pi = m_dbg.active_pi >= count ? 1 : m_dbg.active_pi + 1;
        drop_canvas(m_path_canvas);
        drop_canvas(m_flags_canvas);
    } else if (key == "l") {
        if (ctrl) {
            const double stars = s.level_mode == 1 ? 3 : 1;
            // The outcome and the slot's last victory are written before the signals go out, so a
            // listener that reads either finds this win. The early return keeps the lives below
            // unchanged.
            s.game_outcome = Table::make_record({{"lives_left", 10},
                                                 {"victory", true},
                                                 {"stars", stars},
                                                 {"level_idx", s.level_idx},
                                                 {"level_mode", s.level_mode},
                                                 {"level_difficulty", s.level_difficulty}});
            if (s.services.slots) {
                if (TablePtr slot = s.services.slots->load_slot()) {
                    TablePtr last = Table::make();
                    last->set(Key("level_idx"), s.level_idx);
                    last->set(Key("level_difficulty"), s.level_difficulty);
                    last->set(Key("level_mode"), s.level_mode);
                    last->set(Key("stars"), stars);
                    slot->set(Key("last_victory"), last);
                    s.services.slots->save_slot(slot);
                }
            }
            emit_signal(s, "game-victory");
            emit_signal(s, "game-victory-after");
            return true;
        }
        if (shift)
            s.lives = s.lives > 1 ? std::clamp(s.lives - 100, 1.0, 20.0) : 0;
        else
            s.lives += 100;
        if (s.lives > 200) {
            s.lives = 1000;
            s.game_outcome = Table::make();  // an outcome already set stops the defeat check
        } else if (s.lives <= 20) {
            // Coming back to 20 lives or fewer clears the outcome, which lets the defeat check
            // work again. Values from 21 to 200 leave it as it is: from 20, one press gives 120
            // with no change, the next 220, which turns into 1000 with the check off.
            s.game_outcome = Value();
        }
    } else if (key == ";") {
        if (shift)
            m_dbg.remove_existing_mods = !m_dbg.remove_existing_mods;
        else
            m_dbg.random_subpath = !m_dbg.random_subpath;
    } else if (key == "z") {
        m_dbg.time_mult = std::clamp(shift ? m_dbg.time_mult / 2 : m_dbg.time_mult * 2, 0.0, 64.0);
    } else if (key == "x") {
        std::vector<EntityPtr> heroes;
        for (const auto& [id, e] : s.entities) {
            if (e->hero && !e->hero->stage_hero) heroes.push_back(e);
        }
        // Front and back follow the order of the entity map, so with two heroes plain picks the
        // first and shift the second; with one hero both pick the same. The 500 replaces
        // experience already queued and does not add to it.
        if (!heroes.empty()) (shift ? heroes.back() : heroes.front())->hero->xp_queued = 500;
    } else if (key == "c") {
        if (shift) {
            m_dbg.draw_bullet_trails = !m_dbg.draw_bullet_trails;
        } else {
            m_dbg.draw_centers = (m_dbg.draw_centers + 1) % 3;
            // The click rectangles go with the first of the two marking modes: one press shows
            // centres and rectangles, the second centres alone, the third neither.
            m_dbg.draw_clickable = m_dbg.draw_centers == 1;
        }
    } else if (key == "v") {
        if (shift) {
            fill_bag(s);
        } else {
            emit_signal(s, "debug-ready-user-powers");
            emit_signal(s, "debug-ready-plants-crystals");
        }
    } else if (key == "b") {
        // Each flag is flipped by itself, so they switch as a group only as long as they hold
        // equal values.
        m_dbg.draw_tower_range = !m_dbg.draw_tower_range;
        m_dbg.draw_unit_range = !m_dbg.draw_unit_range;
        m_dbg.draw_rally_ranges = !m_dbg.draw_rally_ranges;
        m_dbg.draw_special_ranges = !m_dbg.draw_special_ranges;
    } else if (key == "m") {
        s.player_gold += shift ? -1000 : 1000;
    } else if (key == "n") {
        if (shift)
            m_dbg.draw_nav_mesh = !m_dbg.draw_nav_mesh;
        else
            s.force_next_wave = true;
    } else if (key == ",") {
        m_dbg.lap_start = s.tick_ts;
        // A new start forgets the old stop, so the panel does not pair it with an end time from
        // the previous run.
        m_dbg.lap_stop.reset();
    } else if (key == ".") {
        m_dbg.lap_stop = s.tick_ts;
    } else if (key == "f5") {
        m_dbg.show_damages = !m_dbg.show_damages;
        s.services.dev.show_damages = m_dbg.show_damages;
    } else if (key == "f8") {
        emit_signal(s, m_gui->gui_hidden() ? "show-gui" : "hide-gui");
    } else if (key == "f9" || key == "f10") {
        const TablePtr& settings = s.services.settings;
        const Table* list = settings ? settings->get("difficulty_enemy_speed_factor").if_table() : nullptr;
        // The key counts as taken even when there is no factor for this difficulty to change.
        if (!list || !list->get(Key(s.level_difficulty)).is_number()) return true;
        const double step = key == "f9" ? -0.01 : 0.01;
        m_log.debug(key == "f9" ? " decrement speed factor" : " increment speed factor");
        // The shared settings table is changed in place, so the new factor holds for whatever
        // reads it next, for this difficulty alone. Two presses of f10 take 1.00 to 1.02.
        settings->get("difficulty_enemy_speed_factor")
            .as_table()
            ->set(Key(s.level_difficulty), list->get(Key(s.level_difficulty)).as_number() + step);
    } else {
        return false;
    }
    return true;
}

void GameScreen::draw_enemy_pages(Renderer& renderer, const Store& s) {
    // The panel keeps to the screen's reference-aspect frame.
    const double sh = std::min<double>(m_screen_h, m_screen_w / (4.0 / 3.0));
    // The panel starts at the left edge of a centred 16:9 frame. At 2400 by 1080 the frame is 1920
    // wide and begins at 240; at 1024 by 1024 the height is limited to 768, the frame would be
    // wider than the screen and the offset is 0.
    const double ox = (m_screen_w - sh * 16 / 9) / 2 > 0 ? (m_screen_w - sh * 16 / 9) / 2 : 0;
    const double factor = sh / REF_H;
    renderer.set_color({0, 0, 0, 130});
    renderer.fill_rect({ox, m_screen_h / 3.0, 380 * factor, m_screen_h / 2.0});
    renderer.set_color({});
    const Font* font = m_setup.debug_font;
    // The dark background is already drawn at this point; without a font the panel stays empty.
    if (!font) return;
    std::vector<std::pair<std::string, Color>> lines;
    const Color white{}, listed{255, 100, 100, 255};
    const std::size_t page = m_dbg.current_enemy_page;
    if (page >= 1 && page <= m_dbg.enemy_pages.size()) {
        const auto& names = m_dbg.enemy_pages[page - 1];
        for (std::size_t i = 0; i < names.size() && i < k_enemy_keys.size(); ++i) {
            // Names now on the auto-send list appear in red, so a key's effect in enemy_key can be
            // seen here.
            lines.emplace_back(format("%s: %s", std::string(k_enemy_keys[i]), names[i]),
                               m_dbg.auto_send_list.contains(names[i]) ? listed : white);
        }
    }
    const auto on_off = [](bool b) { return std::string(b ? "true" : "false"); };
    lines.emplace_back("", white);
    lines.emplace_back("[: prev page", white);
    lines.emplace_back("]: next page", white);
    lines.emplace_back(m_dbg.auto_send ? "=: auto send (ON)" : "=: auto send (OFF)", white);
    lines.emplace_back(format(";: use random subpath: %s", on_off(m_dbg.random_subpath)), white);
    lines.emplace_back(format(":: remove existing mods: %s", on_off(m_dbg.remove_existing_mods)), white);
    lines.emplace_back(format("+/-: auto send time (%s sec)", m_dbg.auto_send_interval), white);
    if (!s.game_outcome.is_nil()) lines.emplace_back("Lives checking OFF (store.game_outcome set)", white);
    lines.emplace_back(format("z/Z: time warp (%sx)", m_dbg.time_mult), white);
    const Table* settings = s.services.settings.get();
    const Table* speeds = settings ? settings->get("difficulty_enemy_speed_factor").if_table() : nullptr;
    const Value speed = speeds ? speeds->get(Key(s.level_difficulty)) : Value();
    lines.emplace_back(format("f9/f10: enemy speed factor (%sx)", speed.is_number() ? format("%s", speed.as_number()) : "nil"), white);
    lines.emplace_back(format("DEBUG KEYS ARE %s", std::string(m_dbg.keys_on ? "ON" : "OFF")), white);
    lines.emplace_back(format("Frame: %if", s.tick_ts * FPS), white);
    if (m_dbg.lap_start) {
        // Times are kept in seconds and shown as frames; the difference is divided by FPS again
        // for the value in seconds.
        const double a = *m_dbg.lap_start * FPS, b = m_dbg.lap_stop.value_or(0) * FPS;
        lines.emplace_back(format(",/.: Chrono: %i->%i=%if (%.2fs)", a, b, b - a, (b - a) / FPS), white);
    }
    const double x = std::floor(ox + 10 * factor);
    double y = m_screen_h / 3.0 + 10 * factor;
    for (const auto& [text, color] : lines) {
        // Each line is printed twice, black and one pixel off first, so the text stays legible on
        // a bright stage.
        renderer.set_color({0, 0, 0, 255});
        renderer.print(*font, text, x + 1, y + 1);
        renderer.set_color(color);
        renderer.print(*font, text, x, y);
        y += 15 * factor;
    }
    renderer.set_color({});
}

// Counts the four canvases that hold a texture now. Those waiting in the dropped list are not
// included, although their textures are still to be freed.
std::size_t GameScreen::debug_canvas_count() const {
    std::size_t n = 0;
    for (const DebugCanvas* c : {&m_grid_canvas, &m_path_canvas, &m_flags_canvas, &m_trails_canvas}) n += c->id != 0;
    return n;
}

// Key handlers have no renderer to free a texture with, so the handle moves to a waiting list
// together with its owner. Clearing the member makes the next prepare_debug_canvases build a new
// canvas if the overlay is on.
void GameScreen::drop_canvas(DebugCanvas& c) {
    if (c.id) m_dropped_canvases.push_back(c);
    c = {};
}

// The trails canvas is left alone: it gathers marks over time and could not be redrawn from the
// present state as the other three can.
void GameScreen::drop_debug_canvases() {
    for (DebugCanvas* c : {&m_grid_canvas, &m_path_canvas, &m_flags_canvas}) drop_canvas(*c);
}

// Brings the canvases in line with the toggles: frees dropped ones, creates and draws those newly
// needed and frees those switched off. The overlay methods merely show what is here, so this has
// to run before them.
void GameScreen::prepare_debug_canvases(Renderer& renderer, const Store& s) {
    for (DebugCanvas& c : m_dropped_canvases) free_canvas(renderer, c.id, c.owner);
    m_dropped_canvases.clear();
    // Returns true only when a canvas was created, which is the caller's cue to draw it; an
    // existing one keeps its picture, so the costly drawing is done once.
    const auto make = [&](DebugCanvas& c) {
        // A canvas of another renderer cannot be drawn by this one.
        if (c.id && c.owner != &renderer) c = {};
        if (c.id) return false;
        c.id = renderer.create_canvas({k_canvas_w, k_canvas_h});
        c.owner = &renderer;
        return true;
    };
    const auto drop = [&](DebugCanvas& c) {
        if (c.id) free_canvas(renderer, c.id, c.owner);
    };
    const TerrainGrid* grid = s.services.grid;
    if (m_dbg.draw_grid && grid && grid->has_grid()) {
        // Another grid chosen by the stage is other data: drawn anew.
        if (m_grid_canvas.id && m_grid_canvas_key != grid->grid_key()) drop(m_grid_canvas);
        if (make(m_grid_canvas)) {
            m_grid_canvas_key = grid->grid_key();
            draw_grid_canvas(renderer, s);
        }
    } else {
        drop(m_grid_canvas);
    }
    if (m_dbg.draw_paths && s.services.path_db) {
        if (make(m_path_canvas)) draw_path_canvas(renderer, s);
        if (make(m_flags_canvas)) draw_path_flags_canvas(renderer, s);
    } else {
        drop(m_path_canvas);
        drop(m_flags_canvas);
    }
    if (m_dbg.draw_bullet_trails) {
        // The result is not needed: draw_bullet_trails adds its marks to this canvas on each call,
        // so there is no first picture to draw.
        make(m_trails_canvas);
    } else {
        drop(m_trails_canvas);
    }
}

// Requires a grid and an existing canvas, which prepare_debug_canvases checks. Cells are numbered
// from 1; a cell without a value counts as 0, and one with no colour of its own gets
// GRID_OTHER_COLOR.
void GameScreen::draw_grid_canvas(Renderer& renderer, const Store& s) {
    const TerrainGrid& grid = *s.services.grid;
    into_canvas(renderer, m_grid_canvas.id, [&] {
        const double half = grid.cell_size() / 2;
        for (int i = 1; i <= grid.grid_w(); ++i) {
            for (int j = 1; j <= grid.grid_h(); ++j) {
                const std::uint32_t v = grid.get_cell(i, j).value_or(0);
                renderer.set_color(color_of(grid_color(v).value_or(GRID_OTHER_COLOR)));
                square(renderer, grid.cell_pos(i, j), half);
            }
        }
        // The last route and the developer's points as half cells.
        renderer.set_color(color_of(GRID_PATH_COLOR));
        // Drawn after the cells so that it lies on top. With cells of 20 units, `half` is 10 and
        // the mark is 10 wide, so the cell's colour still shows around it.
        for (const GridCell& c : grid.waypoints_cache().path_c) square(renderer, grid.cell_pos(c.x, c.y), half / 2);
        for (const Vec2& p : debug_points) square(renderer, p, half / 2);
    });
}

// Draws the nodes of all paths first, then the markers of the active path over them. Node numbers
// start at 1 while lanes are indexed from 0, hence the shifts by one throughout.
void GameScreen::draw_path_canvas(Renderer& renderer, const Store& s) {
    const PathDb& paths = *s.services.path_db;
    into_canvas(renderer, m_path_canvas.id, [&] {
        for (int pi = 1; pi <= paths.path_count(); ++pi) {
            for (int spi = 1; spi <= 3; ++spi) {
                const Lane* lane = paths.path(pi, spi);
                // The lane test sits in the loop condition, so a path without this lane adds
                // nothing. Usable nodes are white dots, invalid ones yellow squares, so the two
                // differ in shape as well as colour.
                for (std::size_t n = 0; lane && n < lane->size(); ++n) {
                    const bool valid = paths.is_node_valid(pi, static_cast<int>(n + 1));
                    renderer.set_color(valid ? Color{} : Color{255, 255, 0, 255});
                    if (valid)
                        renderer.fill_ellipse((*lane)[n].x, REF_H - (*lane)[n].y, 1.5, 1.5, 8);
                    else
                        square(renderer, (*lane)[n], 2);
                }
            }
            if (m_dbg.draw_paths == 2) {
                const double width = paths.path_width(pi).value_or(0);
                const Lane* centre = paths.path(pi, 1);
                renderer.set_color({255, 255, 255, 120});
                for (std::size_t n = 0; centre && width > 0 && n < centre->size(); ++n) {
                    if (!paths.is_node_valid(pi, static_cast<int>(n + 1))) continue;
                    // The path width is the ring's diameter: a width of 40 gives a radius of 20
                    // around the centre lane's node.
                    renderer.stroke_ellipse((*centre)[n].x, REF_H - (*centre)[n].y, width / 2, width / 2, 1, 16);
                }
            }
        }
        const int pi = m_dbg.active_pi;
        const Lane* lane = paths.path(pi, 1);
        const Lane* side = paths.path(pi, 3);
        // This leaves the drawing function but not into_canvas, which still restores the renderer.
        // The nodes drawn so far stay on the canvas.
        if (!lane || !side || lane->empty()) return;
        const int count = static_cast<int>(lane->size());
        renderer.set_color({255, 255, 255, 255});
        for (const Vec2& p : *lane) square(renderer, p, 3);
        // Markers across the path at a node: from its centre lane to lane 3.
        const auto mark = [&](std::optional<int> ni, Color c) {
            if (!ni || *ni < 1 || *ni > count) return;
            renderer.set_color(c);
            line(renderer, (*lane)[*ni - 1], (*side)[*ni - 1], 2);
        };
        if (const auto d = paths.get_defend_point_node(pi); d && *d >= 1 && *d <= count) {
            const Vec2 c = (*side)[*d - 1];
            std::vector<double> pentagon;
            for (int k = 0; k < 5; ++k) {
                // The first corner is at minus a quarter turn, which points up because y runs down
                // here; the others follow every 72 degrees at 6 units from the node.
                const double a = -std::numbers::pi / 2 + k * 2 * std::numbers::pi / 5;
                pentagon.push_back(c.x + 6 * std::cos(a));
                pentagon.push_back(REF_H - c.y + 6 * std::sin(a));
            }
            renderer.set_color({0, 0, 0, 255});
            renderer.fill_polygon(pentagon);
        }
        const auto start = paths.get_start_node(pi), end = paths.get_end_node(pi);
        const auto vstart = paths.get_visible_start_node(pi), vend = paths.get_visible_end_node(pi);
        mark(start, {255, 255, 255, 255});
        mark(end, {255, 255, 255, 255});
        mark(vstart, {255, 0, 0, 255});
        mark(vend, {255, 0, 0, 255});
        // Two more marks lie inside the visible stretch, blue at 10 nodes and green at 20. With
        // visible ends at 5 and 105 they fall on 15 and 25, and on 95 and 85. On a short path a
        // mark outside the lane is left out by the range test in `mark`.
        for (const auto& [inside, c] : {std::pair{10, Color{0, 0, 255, 255}}, std::pair{20, Color{0, 255, 0, 255}}}) {
            if (vstart) mark(*vstart + inside, c);
            if (vend) mark(*vend - inside, c);
        }
        // Where the stage's spawners release and graveyards raise.
        for (const auto& [id, e] : s.entities) {
            if (e->spawner && e->pos) {
                const Spawner& sp = *e->spawner;
                renderer.set_color({255, 128, 0, 255});
                square(renderer, Vec2{e->pos->x, e->pos->y}, 4);
                // A spawner with a path gets a line to the node it names; lane and node default to
                // 1. Without a path, or with an unknown node, just the square is shown.
                if (sp.pi) {
                    const auto to = paths.node_pos(PathAddress{static_cast<int>(*sp.pi), static_cast<int>(sp.spi.value_or(1)),
                                                               static_cast<int>(sp.ni.value_or(1))});
                    if (to) line(renderer, Vec2{e->pos->x, e->pos->y}, *to);
                }
            }
            if (e->graveyard) {
                renderer.set_color({160, 0, 255, 255});
                const Value& at = e->graveyard->spawn_pos;
                if (const auto one = vec_of(at)) square(renderer, *one, 4);
                // The value may hold one point or a list of them, so both readings are tried;
                // elements that are not points are skipped.
                if (const Table* list = at.if_table()) {
                    for (const Value& v : list->array()) {
                        if (const auto p = vec_of(v)) square(renderer, *p, 4);
                    }
                }
            }
        }
    });
}

// Shows for the active path which flags close which nodes: dots at each node, and text where the
// set changes. Without a centre lane the canvas stays as created.
void GameScreen::draw_path_flags_canvas(Renderer& renderer, const Store& s) {
    const PathDb& paths = *s.services.path_db;
    const int pi = m_dbg.active_pi;
    const Lane* lane = paths.path(pi, 1);
    if (!lane) return;
    const auto& ranges = paths.invalid_ranges(pi);
    into_canvas(renderer, m_flags_canvas.id, [&] {
        std::uint32_t last = 0;
        for (int ni = 1; ni <= static_cast<int>(lane->size()); ++ni) {
            std::uint32_t set = 0;
            for (const InvalidRange& r : ranges) {
                // Ranges include both ends and may overlap; a node carries the flags of all ranges
                // that cover it.
                if (ni >= r.from && ni <= r.to) set |= r.flags;
            }
            const Vec2 p = (*lane)[static_cast<std::size_t>(ni - 1)];
            // One dot per flag, side by side along the lane's normal.
            for (std::size_t k = 0; k < NF_LIST.size(); ++k) {
                if (!(set & NF_LIST[k].value)) continue;
                renderer.set_color(color_of(NF_LIST[k].color));
                renderer.fill_ellipse(p.x + 4 * static_cast<double>(k), REF_H - p.y - 6, 1.5, 1.5, 8);
            }
            // Text appears only at a change against the previous node. A flag on nodes 5 to 8
            // gives a "5+" label at 5 and a "9-" label at 9; one that lasts to the end of the lane
            // gets no minus label. Several changes at a node are stacked 12 units apart.
            if (set != last && m_setup.debug_font) {
                double y = REF_H - p.y + 4;
                for (const NodeFlagInfo& f : NF_LIST) {
                    const bool now = set & f.value, before = last & f.value;
                    if (now == before) continue;
                    const std::string text = format("%d%s%s", ni, std::string(now ? "+" : "-"), std::string(f.name.substr(3)));
                    renderer.set_color({0, 0, 0, 255});
                    renderer.print(*m_setup.debug_font, text, p.x + 1, y + 1);
                    renderer.set_color({});
                    renderer.print(*m_setup.debug_font, text, p.x, y);
                    y += 12;
                }
            }
            last = set;
        }
    });
}

// Shows which holder leads to which in the nav mesh. Entities with a mesh id are collected by that
// id first, so that a neighbour can be found by name whatever the order of entities; of two with
// the same id, the later one counts.
void GameScreen::draw_nav_mesh(Renderer& renderer, const Store& s) {
    const Table* mesh = s.level ? s.level->nav_mesh.if_table() : nullptr;
    std::map<std::string, Vec2, std::less<>> holders;
    for (const auto& [id, e] : s.entities) {
        if (e->ui && e->ui->nav_mesh_id && e->pos) holders[*e->ui->nav_mesh_id] = Vec2{e->pos->x, e->pos->y};
    }
    for (const auto& [name, pos] : holders) {
        if (m_setup.debug_font) {
            renderer.set_color({255, 255, 0, 255});
            renderer.print(*m_setup.debug_font, name, pos.x - 4, REF_H - pos.y - 6);
        }
        char* end = nullptr;
        const double number = std::strtod(name.c_str(), &end);
        // Ids are text but mesh rows have number keys, so the id is converted. An id that does not
        // begin with a number leaves `end` at the start of the text and gets its label without
        // arrows.
        const Table* row = mesh && end != name.c_str() ? mesh->get(Key(number)).if_table() : nullptr;
        if (!row) continue;
        // Right, top, left, bottom; an absent one is no neighbour.
        for (int dir = 1; dir <= 4; ++dir) {
            const Value& n = row->get(Key(dir));
            std::string other = n.is_string() ? n.as_string() : n.is_number() ? format("%s", n.as_number()) : "";
            const auto it = holders.find(other);
            if (it == holders.end()) continue;
            renderer.set_color({0, 255, 255, 255});
            const Vec2 a = pos, b = it->second;
            // The arrow covers the middle 70 percent of the way: over a distance of 100 it runs
            // from 15 to 85, which leaves the labels free and keeps the two directions' heads
            // apart.
            arrow(renderer, {a.x + (b.x - a.x) * 0.15, a.y + (b.y - a.y) * 0.15},
                  {a.x + (b.x - a.x) * 0.85, a.y + (b.y - a.y) * 0.85});
        }
    }
    renderer.set_color({});
}

// Adds the bullets' present places to a canvas that is not cleared between calls, so the single
// dots grow into a trail. Start points are green and targets red. With a source set, bullets of
// other sources are skipped.
void GameScreen::draw_bullet_trails(Renderer& renderer, const Store& s) {
    if (!m_trails_canvas.id) return;
    into_canvas(renderer, m_trails_canvas.id, [&] {
        for (const auto& [id, e] : s.entities) {
            if (!e->bullet) continue;
            if (m_dbg.bullet_trails_source && e->bullet->source_id != m_dbg.bullet_trails_source) continue;
            if (e->bullet->from) {
                renderer.set_color({0, 255, 0, 255});
                square(renderer, *e->bullet->from, 1.5);
            }
            if (e->bullet->to) {
                renderer.set_color({255, 0, 0, 255});
                square(renderer, *e->bullet->to, 1.5);
            }
            if (e->pos) {
                renderer.set_color({255, 255, 0, 255});
                square(renderer, Vec2{e->pos->x, e->pos->y}, 0.5);
            }
        }
    });
    show_canvas(renderer, m_trails_canvas.id, 255);
}

// Fills the gui's bag view and then writes the same items to the save slot, so the two agree. With
// no slot service or no slot, just the view is filled.
void GameScreen::fill_bag(Store& s) {
    const std::vector<std::string> items = m_gui->fill_bag_view(9999);
    if (!s.services.slots) return;
    const TablePtr slot = s.services.slots->load_slot();
    if (!slot) return;
    const Table* item_table = slot->get("items").if_table();
    const Value& status_v = item_table ? item_table->get("status") : slot->get("no such key");
    const TablePtr status = status_v.is_table() ? status_v.as_table() : nullptr;
    TablePtr bag = slot->get("bag").is_table() ? slot->get("bag").as_table() : nullptr;
    for (const std::string& item : items) {
        // An item known to the slot's status table has its count there; others go to the bag,
        // which is created on first need and attached to the slot before it is filled.
        if (status && !status->get(item).is_nil()) {
            status->set(Key(item), 999);
        } else {
            if (!bag) {
                bag = Table::make();
                slot->set(Key("bag"), bag);
            }
            bag->set(Key(item), 9999);
        }
    }
    // One save after the loop writes all the items together.
    s.services.slots->save_slot(slot);
}

// Rebuilds the gui while the game runs. The order matters: the module list is read while the old
// gui still has it, the old gui is destroyed and its signal connections cleared, and the modules
// are dropped before load_gui builds anew.
void GameScreen::reload_gui() {
    Store* s = store();
    if (!m_running || !s) return;
    const std::vector<std::string> modules = m_gui->reload_list();
    m_gui->destroy();
    m_gui_signals.clear();
    if (m_setup.reload_locale) m_setup.reload_locale();
    for (const std::string& name : modules) {
        m_log.info("reloading gui package %s", name);
        if (m_setup.drop_gui_module) m_setup.drop_gui_module(name);
    }
    if (m_setup.load_gui) {
        // If the loader gives no gui, the pointer keeps the old one, and that is initialised again
        // below.
        if (InGameGui* fresh = m_setup.load_gui()) m_gui = fresh;
    }
    m_gui->init(m_screen_w, m_screen_h, *this);
    // Connected after init, so signals reach a gui that is set up; the old connections were
    // cleared above, so no handler is registered twice.
    if (s->services.signals) m_gui_signals = connect_game_gui(*s->services.signals, *m_gui);
    // Heroes announced once (a stage's own) would lose their portraits: every
    // hero in play is shown again, the main one first.
    if (s->main_hero) m_gui->show_hero(s->main_hero->id);
    for (const auto& [id, e] : s->entities)
        if (e->hero && e != s->main_hero) m_gui->show_hero(id);
}

}  // namespace zq
