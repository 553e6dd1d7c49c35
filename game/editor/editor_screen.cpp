/*
 * Hosts the level editor: it routes input to the GUI, saves and loads the level, and paints the
 * stage with its overlays. The constructor loads the level before any GUI exists, and `built`
 * creates the GUI and reports how that load went, which is why most handlers test `m_gui`. Each
 * tick publishes the clock and pointer, advances the emitters, then updates the GUI. Drawing reads
 * the level, the public selection and visibility fields and the GUI's own choices, and the base
 * class's drawing comes last. `add_editor_screen` registers the factory that fills the setup from
 * the start parameters and template database.
 */
#include "game/editor/editor_screen.hpp"

#include <algorithm>
#include <cmath>
#include <map>

#include "framework/core/constants.hpp"
#include "framework/core/format.hpp"
#include "framework/engine/font_db.hpp"
#include "framework/engine/platform_services.hpp"
#include "framework/entity/entity_db.hpp"
#include "framework/engine/renderer.hpp"
#include "framework/world/level_patches.hpp"
#include "framework/world/path_curves.hpp"

namespace zq {
namespace {

void rect(Renderer& r, double x, double y, double w, double h, Color c) {
    r.set_color(c);
    r.fill_rect({x, y, w, h});
}

// Takes the top-left corner in screen pixels and strokes the four corners as a closed polygon.
void outline(Renderer& r, double x, double y, double w, double h, double width, Color c) {
    r.set_color(c);
    r.stroke_polygon({x, y, x + w, y, x + w, y + h, x, y + h}, width, true);
}

// What the messages window says about the parts of a level that did not read.
std::vector<std::string> unread_messages(const std::vector<std::string>& unread) {
    if (unread.empty()) return {};
    std::vector<std::string> out{"Not read, shown empty and never saved over:"};
    out.insert(out.end(), unread.begin(), unread.end());
    return out;
}

std::vector<std::string> save_messages(const EditorSaveResult& saved) {
    std::vector<std::string> out;
    // The failure lines are assigned before the kept files are appended, so this must stay ahead
    // of the loop. A save that succeeds and keeps nothing back gives an empty list.
    if (!saved.ok) out = {"Not saved:", saved.error};
    for (const std::string& f : saved.kept) out.push_back(f + " is left as it was: it did not read, so its edits are not saved");
    return out;
}

}  // namespace

// The level and the emitters are built from `m_setup` and the log service. `setup` has been moved
// from by then, so later initializers must read `m_setup`, which the class declares first.
EditorScreen::EditorScreen(MenuServices& services, EditorScreenSetup setup)
    : MenuScreen(services, "game_editor_gui", "game_editor"),
      m_setup(std::move(setup)),
      m_level(*services.logs, m_setup.levels, m_setup.save),
      m_emitters(std::make_unique<EditorEmitters>(*services.logs)) {
    // The editor's own folder goes in front of the shared ones, and their order is kept.
    std::vector<std::filesystem::path> folders{services.data / "editor"};
    for (const auto& f : services.zui_folders) folders.push_back(f);
    zui().set_folders(std::move(folders));
    register_editor_widget_classes(factory());
    no_scissor = true;
    // A failure is not shown here because there is no GUI yet; the level keeps the error text and
    // `built` shows it.
    if (m_level.load(m_setup.level, m_setup.mode)) {
        // The stage's own art, so its background shows under the overlays.
        for (const std::string& t : editor_strings(m_level.data()->get("required_textures"))) required_textures.push_back(t);
    }
}

EditorScreen::~EditorScreen() = default;

void EditorScreen::init(int width, int height, DoneCallback done) {
    // Fitting comes first so that the size, scale and origin are already the new ones while the
    // base class does its work; `built` hands `m_w` and `m_h` to the GUI.
    fit(width, height);
    MenuScreen::init(width, height, std::move(done));
}

void EditorScreen::resize(int w, int h) {
    fit(w, h);
    MenuScreen::resize(w, h);
}

// The level fills the screen's height, centred across.
void EditorScreen::fit(int width, int height) {
    m_w = width;
    m_h = height;
    game_scale = height / REF_H;
    // The spare width is split evenly. On a screen narrower than the scaled stage the origin turns
    // negative, and both sides are cut by the same amount.
    game_ref_origin = {(width - REF_W * game_scale) / 2, 0};
}

void EditorScreen::built() {
    ZWindow* w = root();
    if (!w) return;
    m_gui = std::make_unique<EditorGui>(*this);
    m_gui->init(*w, m_w, m_h);
    // The GUI learns of the level before it gets the messages about it, the same order as in
    // `level_load`.
    if (m_level.loaded()) m_gui->level_loaded(m_level.level_idx());
    if (m_level.loaded()) m_gui->show_messages(unread_messages(m_level.unread_parts()));
    else if (!m_level.load_error().empty()) m_gui->show_messages({"The level is not loaded:", m_level.load_error()});
}

void EditorScreen::tick(double dt) {
    ze::clock() += dt;
    // The shared clock and pointer are set before the GUI updates, so its widgets work with this
    // tick's values.
    ze::pointer() = {m_pointer, m_left};
    // Emitters run ahead of the GUI, so a field changed during the GUI's update reaches its
    // particles on the next tick.
    m_emitters->update(m_level, dt);
    if (m_gui) m_gui->update(dt);
    // The time left is counted down only while a preview exists. A preview given 4 seconds lasts
    // about 40 ticks of 0.1 s.
    if (m_preview && (m_preview_left -= dt) <= 0) m_preview.reset();
}

void EditorScreen::preview_path_points(int pi) {
    const Logger& log = this->log();
    std::optional<GeneratedPaths> made = generate_paths(m_level.paths().curves, pi, &log);
    // When nothing could be generated, an earlier preview stays up and runs out its own time.
    if (!made || made->paths.empty()) return;
    // Only the first generated path is kept, and a new preview replaces the old one and restarts
    // the 4 seconds.
    m_preview = made->paths.front();
    m_preview_left = 4;
}

bool EditorScreen::key_held(std::string_view key) const {
    return std::find(m_keys_held.begin(), m_keys_held.end(), key) != m_keys_held.end();
}

namespace {
// Rebuilds the modifiers from the held keys instead of toggling them, so releasing the left shift
// while the right one is down leaves `shift` set.
void sync_modifiers(const EditorScreen& s) {
    ze::Modifiers& m = ze::held_modifiers();
    m.shift = s.key_held("lshift") || s.key_held("rshift");
    m.ctrl = s.key_held("lctrl") || s.key_held("rctrl");
    m.alt = s.key_held("lalt") || s.key_held("ralt");
}
}  // namespace

bool EditorScreen::keypressed_consumed(std::string_view key, bool repeat) {
    // A repeated press adds no second entry, so a single release is enough to clear the key.
    if (!key_held(key)) m_keys_held.emplace_back(key);
    // Synced before the GUI gets the key, so a shortcut sees the modifiers that are down with it.
    sync_modifiers(*this);
    if (m_gui) m_gui->keypressed(key, repeat);
    // Every key counts as consumed, whether or not the GUI used it.
    return true;
}

void EditorScreen::keyreleased(std::string_view key) {
    std::erase(m_keys_held, std::string(key));
    if (m_gui) m_gui->keyreleased(key);
    // Synced after the GUI here, unlike on a press: while it handles the release,
    // `ze::held_modifiers` still shows the state from before, though `key_held` already says the
    // key is up.
    sync_modifiers(*this);
}

void EditorScreen::textinput(std::string_view text) {
    if (m_gui) m_gui->textinput(text);
}

void EditorScreen::mousepressed(double x, double y, int button, bool touch) {
    // The position and button state are stored before anyone is told, so a handler that asks
    // `pointer` or `button_held` gets the state of this very event. The base class hears of the
    // press before the GUI does.
    m_pointer = {x, y};
    if (button == 1) m_left = true;
    if (button == 2) m_right = true;
    MenuScreen::mousepressed(x, y, button, touch);
    if (m_gui) m_gui->mousepressed(x, y, button);
}

void EditorScreen::mousereleased(double x, double y, int button, bool touch) {
    m_pointer = {x, y};
    if (button == 1) m_left = false;
    if (button == 2) m_right = false;
    MenuScreen::mousereleased(x, y, button, touch);
}

void EditorScreen::mousemoved(double x, double y, double dx, double dy, bool touch) {
    m_pointer = {x, y};
    MenuScreen::mousemoved(x, y, dx, dy, touch);
}

bool EditorScreen::level_save(int level, double mode) {
    (void)mode;  // one data file holds every mode; the mode only chooses what is edited
    const EditorSaveResult saved = m_level.save(false, level);
    // A save under another number, or one that left an unread file alone, leaves the loaded level unsaved.
    if (saved.ok) set_changed(m_level.changed());
    if (m_gui) {
        // The lines run from the failure, through the files left alone, to the parts still unread.
        // The list is passed on even when it is empty.
        std::vector<std::string> lines = save_messages(saved);
        for (std::string& l : unread_messages(m_level.unread_parts())) lines.push_back(std::move(l));
        m_gui->show_messages(lines);
    }
    return saved.ok;
}

bool EditorScreen::level_load(int level, double mode) {
    // A failed load returns before the selections, the hidden set and the changed mark are
    // touched.
    if (!m_level.load(level, mode)) {
        if (m_gui) m_gui->show_messages({"The level is not loaded:", m_level.load_error()});
        return false;
    }
    // These ids and path numbers belong to the level that was open before; kept, they could pick
    // out unrelated entities of the new one.
    entity_selected.reset();
    path_selected.reset();
    nav_entity_selected.reset();
    hidden_entities.clear();
    m_changed = false;
    if (m_gui) m_gui->level_loaded(level);
    if (m_gui) m_gui->show_messages(unread_messages(m_level.unread_parts()));
    return true;
}

void EditorScreen::set_changed(bool changed) {
    m_changed = changed;
    if (m_gui) m_gui->level_changed(changed);
}

std::vector<int> EditorScreen::entities_at_pos(Vec2 p, std::optional<double> size) const {
    // Without a size from the caller the search uses 40.
    return m_level.entities_at(p, size.value_or(40));
}

bool EditorScreen::template_known(std::string_view name) const {
    if (name.empty()) return false;
    return !m_setup.known_template || m_setup.known_template(name);
}

void EditorScreen::draw(Renderer& renderer) {
    // The GUI is required as well as the level, because `draw_level` converts every position
    // through it. The level goes first so that the widgets lie on top.
    if (m_level.loaded() && m_gui) draw_level(renderer);
    MenuScreen::draw(renderer);
}

// Paints from back to front: background, frame, terrain, paths, particles, markers, patch marks,
// holder links and brush. Moving a block changes what covers what. Game positions go through `at`,
// while line widths and most marker sizes are plain pixels that do not grow with the stage.
void EditorScreen::draw_level(Renderer& r) {
    // Kept so that the renderer's colour can be put back at the end, whatever the blocks below
    // set.
    const Color saved = r.color();
    const EditorGui& gui = *m_gui;
    const double gs = game_scale;
    const auto at = [&](Vec2 p) { return gui.g2u(p); };
    // The stage's background, where its level data names one.
    const UiImages* images = services().env.images;
    for (const EditorEntity& e : m_level.entities()) {
        const std::string* name = e.item->get("render.sprites[1].name").if_string();
        if (!name || !images || e.template_name != "decal_background") continue;
        const std::optional<UiImage> img = images->find(*name, false);
        const std::optional<Vec2> p = e.pos();
        if (!img || !p) continue;
        const double s = gs * img->ref_scale;
        const Vec2 c = at(*p);
        SpriteXform xf;
        // Centres the untrimmed image on the entity, then shifts by the trimmed margin. With `c.x`
        // 300, width 200, `trim_x` 10 and `s` 0.5, the left edge is 300 - 50 + 5 = 255.
        xf.x = c.x - img->w * s / 2 + img->trim_x * s;
        xf.y = c.y - img->h * s / 2 + img->trim_y * s;
        xf.sx = xf.sy = s;
        r.set_color({255, 255, 255, 255});
        r.draw_image(img->texture, img->quad, xf);
    }
    // The stage's frame.
    const Vec2 tl = at({0, REF_H});
    outline(r, tl.x, tl.y, REF_W * gs, REF_H * gs, 1, {255, 255, 255, 90});
    // The inset is 32 at the left and right and 24 at the top and bottom, so the size shrinks by
    // twice that.
    if (safe_frame_visible) outline(r, tl.x + 32 * gs, tl.y + 24 * gs, (REF_W - 64) * gs, (REF_H - 48) * gs, 2, {255, 0, 255, 160});
    // Terrain cells.
    TerrainGrid& grid = m_level.grid();
    if (grid_visible && grid.has_grid()) {
        const GridColumns& cols = grid.grid();
        const double cs = grid.cell_size();
        for (std::size_t i = 0; i < cols.size(); ++i) {
            for (std::size_t j = 0; j < cols[i].size(); ++j) {
                const std::optional<GridColor> gc = grid_color(cols[i][j]);
                const GridColor c = gc.value_or(GRID_OTHER_COLOR);
                // `rect` starts at the top edge, and a cell's top is its higher y, hence `j + 1`.
                // With `oy` 0 and cells of 10, row 2 covers y 20 to 30 and is placed from 30.
                const Vec2 p = at({grid.ox() + static_cast<double>(i) * cs, grid.oy() + static_cast<double>(j + 1) * cs});
                rect(r, p.x, p.y, cs * gs, cs * gs, {float(c.r), float(c.g), float(c.b), 70});
            }
        }
    }
    // Paths: each curve sampled, the selected one's points and handles.
    if (paths_visible) {
        const auto& curves = m_level.paths().curves;
        for (std::size_t pi = 0; pi < curves.size(); ++pi) {
            const PathCurve& c = curves[pi];
            // Paths are numbered from 1 in the selection and in the `active` map, while `pi`
            // counts from 0.
            const bool selected = path_selected && *path_selected == static_cast<int>(pi + 1);
            const auto active = m_level.paths().active.find(static_cast<int>(pi + 1));
            // A path with no entry in the map counts as active.
            const bool on = active == m_level.paths().active.end() || active->second;
            std::vector<double> line;
            // Neighbouring curve segments share a node, so the step is 3: seven nodes give
            // segments starting at 0 and 3, each sampled at 17 points. Writing the test as `a + 3
            // < size` also avoids unsigned wrap-around on short lists.
            for (std::size_t a = 0; a + 3 < c.nodes.size(); a += 3) {
                for (int k = 0; k <= 16; ++k) {
                    const Vec2 q = at(bezier_point(c.nodes[a], c.nodes[a + 1], c.nodes[a + 2], c.nodes[a + 3], k / 16.0));
                    line.push_back(q.x);
                    line.push_back(q.y);
                }
            }
            // Four numbers are two points, the least that makes a line; a path with fewer than
            // four nodes has none.
            if (line.size() >= 4) {
                r.set_color(selected ? Color{255, 255, 0, 255} : on ? Color{0, 255, 255, 200} : Color{120, 120, 120, 200});
                r.stroke_polygon(line, selected ? 3 : 2, false);
            }
            if (!selected) continue;
            for (std::size_t i = 0; i < c.nodes.size(); ++i) {
                const Vec2 q = at(c.nodes[i]);
                // Every third node lies on the curve, and the two between are handles.
                const bool node = i % 3 == 0;
                // Picked nodes are stored with numbers from 1 in `second`, so they are compared
                // with `i + 1`.
                const bool picked = std::any_of(gui.path_nodes_selected().begin(), gui.path_nodes_selected().end(),
                                                [&](const auto& s) { return s.second == static_cast<int>(i + 1); });
                if (!node) {
                    // A handle is tied to the node it shapes: index 4 goes back to 3, and index 5
                    // goes on to 6.
                    const Vec2 n = at(c.nodes[i % 3 == 1 ? i - 1 : i + 1]);
                    r.set_color({255, 255, 255, 120});
                    r.stroke_polygon({n.x, n.y, q.x, q.y}, 1, false);
                }
                const double h = node ? 4 : 3;
                rect(r, q.x - h, q.y - h, 2 * h, 2 * h,
                     picked ? Color{255, 0, 0, 255} : node ? Color{255, 255, 0, 255} : Color{255, 255, 255, 200});
            }
        }
    }
    // A previewed path's generated points, lane by lane.
    if (m_preview) {
        const Color lane_colors[] = {{255, 255, 255, 230}, {255, 160, 0, 200}, {0, 200, 255, 200}};
        for (std::size_t l = 0; l < m_preview->size(); ++l) {
            for (const Vec2& p : (*m_preview)[l]) {
                const Vec2 q = at(p);
                rect(r, q.x - 1, q.y - 1, 2, 2, lane_colors[l]);
            }
        }
    }
    // The flag path's centre-lane nodes: those with the chosen flag in its colour.
    if (flags_pi && m_level.paths().paths && *flags_pi <= static_cast<int>(m_level.paths().paths->size())) {
        // `flags_pi` counts from 1, and so does `flags_slot` below; both drop by one to become
        // indexes.
        const Lane& lane = (*m_level.paths().paths)[static_cast<std::size_t>(*flags_pi - 1)][0];
        const std::vector<std::uint32_t> flags = m_level.node_flags(*flags_pi);
        const NodeFlagInfo& chosen = NF_LIST[static_cast<std::size_t>(gui.paint().flags_slot - 1)];
        // Stops at the shorter of the two lists, so a node without a flag word is not drawn.
        for (std::size_t i = 0; i < lane.size() && i < flags.size(); ++i) {
            const Vec2 q = at(lane[i]);
            // Tests the chosen bit alone, so a node that carries other flags as well still shows
            // in this flag's colour.
            const bool on = (flags[i] & chosen.value) != 0;
            rect(r, q.x - 1.5, q.y - 1.5, 3, 3,
                 on ? Color{float(chosen.color.r), float(chosen.color.g), float(chosen.color.b), 255}
                    : Color{255, 255, 255, 110});
        }
    }
    // Particles are drawn whatever `particles_visible` says; that switch governs the emitters'
    // markers.
    draw_particles(r);
    // Entity markers: holders as rings, other placed entities as squares.
    std::shared_ptr<Font> font;
    // Without a font database `font` stays null, and the markers are drawn without their text.
    if (FontDb* fonts = services().env.fonts) font = fonts->get(ze::FONT_NAME, 11).font;
    // Any of the three switches opens this pass. Holders then show under each of them, emitters
    // need `particles_visible`, and the other squares need `entities_visible`.
    if (entities_visible || nav_visible || particles_visible) {
        const double m = 6 * marker_scale;
        for (const EditorEntity& e : m_level.entities()) {
            const std::optional<Vec2> p = e.pos();
            if (!p || hidden_entities.contains(e.id)) continue;
            const Vec2 q = at(*p);
            const bool selected = (entity_selected && *entity_selected == e.id) ||
                                  (nav_entity_selected && *nav_entity_selected == e.id);
            if (e.source == EditorSource::holder) {
                r.set_color(selected ? Color{255, 60, 60, 255} : Color{255, 170, 0, 230});
                r.stroke_ellipse(q.x, q.y, 2.5 * m, 1.6 * m, selected ? 3 : 2);
                if (font) {
                    r.set_color({255, 255, 255, 255});
                    r.print(*font, std::string(e.item->get("id").string_or("")), q.x - 4, q.y - 6);
                }
            } else if (e.source == EditorSource::emitter) {
                // Leaves the whole turn, so a hidden emitter gets no label or rally line either.
                if (!particles_visible) continue;
                const bool chosen = gui.particle_selected() == e.id;
                r.set_color(chosen ? Color{255, 60, 60, 255} : Color{255, 0, 255, 230});
                r.stroke_ellipse(q.x, q.y, 12, 12, 2);
                r.stroke_polygon({q.x - 12, q.y, q.x + 12, q.y}, 1, false);
                r.stroke_polygon({q.x, q.y - 12, q.x, q.y + 12}, 1, false);
            } else if (entities_visible) {
                const Color c = e.source == EditorSource::exit ? Color{255, 0, 0, 220} : Color{80, 160, 255, 220};
                rect(r, q.x - m / 2, q.y - m / 2, m, m, selected ? Color{255, 60, 60, 255} : c);
            }
            // This stands outside the marker branches: a selected entity keeps its label even when
            // `entities_visible` is off and its square is not drawn.
            if (selected && font) {
                r.set_color({255, 255, 255, 255});
                r.print(*font, EditorGui::entity_row_text(e), q.x + 12, q.y - 20);
            }
            // The selected spot's rally point: a line out to a small cross.
            const std::string rally_key = EditorLevel::rally_key(e);
            const Table* rally = selected && !rally_key.empty() ? e.item->get(rally_key).if_table() : nullptr;
            if (rally) {
                // A missing coordinate falls back to the entity's own, so a rally table without
                // `y` puts the cross level with the entity.
                const Vec2 f = at({rally->get("x").number_or(p->x), rally->get("y").number_or(p->y)});
                r.set_color({120, 255, 120, 255});
                r.stroke_polygon({q.x, q.y, f.x, f.y}, 1, false);
                r.stroke_polygon({f.x - 6, f.y - 6, f.x + 6, f.y + 6}, 2, false);
                r.stroke_polygon({f.x - 6, f.y + 6, f.x + 6, f.y - 6}, 2, false);
            }
        }
    }
    // The edited patch's changes: a ring round each entity it moves, adds or
    // changes, a cross where it removes one.
    if (patches_entities_shown && m_level.patch()) {
        const double m = 6 * marker_scale;
        r.set_color({255, 230, 0, 255});
        for (const EditorEntity& e : m_level.entities()) {
            const std::optional<Vec2> p = e.pos();
            if (!p || hidden_entities.contains(e.id) || !m_level.patch_change(e.id)) continue;
            const Vec2 q = at(*p);
            r.stroke_ellipse(q.x, q.y, 2 * m, 2 * m, 2);
        }
        // Removed entities have their positions listed separately, and `hidden_entities` has no
        // effect on these crosses.
        for (const Vec2 p : m_level.patch_removed_positions()) {
            const Vec2 q = at(p);
            r.stroke_polygon({q.x - 1.5 * m, q.y - 1.5 * m, q.x + 1.5 * m, q.y + 1.5 * m}, 2, false);
            r.stroke_polygon({q.x - 1.5 * m, q.y + 1.5 * m, q.x + 1.5 * m, q.y - 1.5 * m}, 2, false);
        }
    }
    // Holder links: from each numbered holder towards its neighbours, the
    // last third drawn bright so the direction shows.
    if (nav_visible && m_level.data()) {
        // The owning pointer is held for the whole block because `mesh` and the rows below point
        // into its table.
        const TablePtr mesh_kept = m_gui->nav_mesh(false);
        const Table* mesh = mesh_kept.get();
        std::map<int, Vec2> holders;
        for (const EditorEntity& e : m_level.entities()) {
            const std::optional<int> n = EditorGui::is_holder(e) ? EditorGui::holder_number(e) : std::nullopt;
            // `emplace` keeps the first entry, so when two holders share a number the later one is
            // ignored.
            if (n && e.pos()) holders.emplace(*n, *e.pos());
        }
        for (const auto& [n, p] : holders) {
            const Table* row = mesh ? mesh->get(Key(static_cast<double>(n))).if_table() : nullptr;
            // A holder without a row skips the loop at once, and a link is drawn only when its
            // number belongs to a placed holder.
            for (int dir = 1; row && dir <= 4; ++dir) {
                const double* to = row->get(Key(static_cast<double>(dir))).if_number();
                const auto it = to ? holders.find(static_cast<int>(*to)) : holders.end();
                if (it == holders.end()) continue;
                const Vec2 a = at(p), b = at(it->second);
                // The split lies two thirds of the way along: from x 0 to 90 the line is faint up
                // to 60 and bright from there.
                const Vec2 m{a.x + (b.x - a.x) * 2 / 3, a.y + (b.y - a.y) * 2 / 3};
                r.set_color({0, 255, 120, 120});
                r.stroke_polygon({a.x, a.y, m.x, m.y}, 2, false);
                r.set_color({0, 255, 120, 255});
                r.stroke_polygon({m.x, m.y, b.x, b.y}, 3, false);
            }
        }
    }
    // The brush.
    if (tool_pointer.tool == "grid") {
        // The grid brush is measured in cells, so size 3 outlines a square three cells wide; the
        // flags brush below uses game units directly.
        const double side = tool_pointer.size * GRID_CELL_SIZE * gs;
        const Vec2 c = at(tool_pointer.at);
        outline(r, c.x - side / 2, c.y - side / 2, side, side, 1, {255, 255, 255, 200});
    } else if (tool_pointer.tool == "flags") {
        const Vec2 c = at(tool_pointer.at);
        r.set_color({255, 255, 255, 200});
        r.stroke_ellipse(c.x, c.y, tool_pointer.size * gs, tool_pointer.size * gs, 1);
    }
    r.set_color(saved);
}

// Every live particle of the emitters: its image (an animation's first
// frame) turned, scaled and faded as the particle is now, or a small square
// where the image is not loaded.
void EditorScreen::draw_particles(Renderer& r) {
    const UiImages* images = services().env.images;
    const double gs = game_scale;
    for (const EditorEntity& e : m_level.entities()) {
        const auto* list = e.source == EditorSource::emitter ? m_emitters->particles(e.id) : nullptr;
        if (!list) continue;
        for (const std::shared_ptr<Particle>& p : *list) {
            // A particle without a frame has no scale, alpha or anchor to draw with, so it is
            // passed over.
            if (!p || !p->f) continue;
            const RenderFrame& f = *p->f;
            const Vec2 q = m_gui->g2u(p->pos);
            const Vec2 scale = f.scale.value_or(Vec2{1, 1});
            r.set_color({255, 255, 255, static_cast<float>(f.alpha)});
            const std::string name = m_emitters->particle_name(e.id, *p);
            std::optional<UiImage> img;
            if (images && !name.empty()) {
                img = images->find(name, false);
                // The plain name is tried first; the suffixed one is looked up only if that finds
                // nothing.
                if (!img) img = images->find(name + "_0001", false);
            }
            if (!img) {
                // The floor of 0.5 keeps the square at 2 pixels or more: a scale of 0.1 gives 2,
                // and a scale of 3 gives 12.
                const double side = 4 * std::max(0.5, std::abs(scale.x));
                r.fill_rect({q.x - side / 2, q.y - side / 2, side, side});
                continue;
            }
            const double s = gs * img->ref_scale;
            SpriteXform xf;
            xf.x = q.x;
            xf.y = q.y;
            xf.r = -p->r;  // the world turns counter-clockwise, y up
            xf.sx = s * scale.x;
            xf.sy = s * scale.y;
            // The origin is the anchor within the untrimmed image, less the trimmed margin: width
            // 100, anchor 0.5 and `trim_x` 10 give 40.
            xf.ox = f.anchor.x * img->w - img->trim_x;
            // The anchor's y is measured from the bottom and the image's from the top, hence `1 -
            // y`: height 80, anchor 0.25 and `trim_y` 5 give 55.
            xf.oy = (1 - f.anchor.y) * img->h - img->trim_y;
            r.draw_image(img->texture, img->quad, xf);
        }
    }
}

void add_editor_screen(ScreenModules& screens, MenuServices& menus, std::filesystem::path levels,
                       SystemServices* system) {
    // The factory keeps `menus` by reference and `system` by pointer, so both must outlive the
    // registration; `levels` is copied. Parameters are read when the screen is created, not when
    // it is registered.
    screens.screens["game_editor"] = [&menus, levels, system] {
        EditorScreenSetup setup;
        setup.levels = levels;
        if (system) {
            setup.clipboard_get = [system] { return system->clipboard_text(); };
            setup.clipboard_set = [system](const std::string& text) { system->set_clipboard_text(text); };
        }
        const Table* params = menus.params.get();
        if (params) {
            const Value& level = params->get("level");
            // Accepts a number or its text, so 3 and "3" open the same level. The cast drops any
            // fraction, and text that does not parse leaves the default of 1.
            if (const std::optional<double> n = level.is_number() ? std::optional<double>(level.as_number())
                                                : parse_number(level.string_or("")))
                setup.level = static_cast<int>(*n);
            // -images DIR: the particles tool's custom images.
            if (const std::string_view images = params->get("images").string_or(""); !images.empty())
                setup.custom_images = std::string(images);
            const Value& mode = params->get("mode");
            if (const std::optional<double> m = mode.is_number() ? std::optional<double>(mode.as_number())
                                               : parse_number(mode.string_or("")))
                setup.mode = *m;
        }
        // Without a template database the four callbacks stay unset and the screen uses its
        // fallbacks, such as accepting any non-empty template name.
        if (EntityDb* db = menus.templates) {
            setup.known_template = [db](std::string_view name) { return db->has_template(name); };
            setup.template_props = [db](std::string_view name) {
                const EntityPtr t = db->find_template(name);
                // An unknown template and one without an `editor` component both give an empty
                // value, so callers cannot tell them apart.
                return t && t->editor ? t->editor->props : Value();
            };
            setup.search_templates = [db](std::string_view text) { return db->search_entity(text); };
            setup.template_value = [db](std::string_view name, std::string_view path) {
                const EntityPtr t = db->find_template(name);
                return t ? eval_get_prop(t, path) : Value();
            };
        }
        return std::shared_ptr<DirectorItem>(std::make_shared<EditorScreen>(menus, setup));
    };
}

}  // namespace zq
