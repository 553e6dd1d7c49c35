// The game screen's developer tools: debug keys, automatic sending and the
// enemy pages panel. Only a screen set up with `debug` reaches this code.

#include <algorithm>
#include <array>
#include <cmath>

#include "framework/core/constants.hpp"
#include "framework/core/format.hpp"
#include "framework/core/random.hpp"
#include "framework/engine/renderer.hpp"
#include "framework/entity/entity_db.hpp"
#include "framework/screen/game_screen.hpp"
#include "framework/stage/wave_spawn_tsv_system.hpp"

namespace zq {
namespace {

constexpr std::array<std::string_view, 10> k_enemy_keys{"q", "w", "e", "r", "t", "y", "u", "i", "o", "p"};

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

}  // namespace

void GameScreen::note_modifier(std::string_view key) {
    if (is_shift(key)) ++m_shift;
    if (is_ctrl(key)) ++m_ctrl;
}

void GameScreen::keyreleased(std::string_view key) {
    if (is_shift(key)) m_shift = std::max(0, m_shift - 1);
    if (is_ctrl(key)) m_ctrl = std::max(0, m_ctrl - 1);
    m_gui->keyreleased(key);
}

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
    m_dbg.current_enemy_page = static_cast<std::size_t>(std::max(1.0, page));
}

void GameScreen::apply_wave_sheet_override(Store& s) {
    if (m_setup.debug_wave_sheet.is_nil()) return;
    s.current_wave_ss_data = m_setup.debug_wave_sheet;
    s.current_wave_ss_name = "manual";
}

void GameScreen::draw_range_overlays(Renderer& renderer, const Store& s) {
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
            const Vec2 off = sel->tower ? sel->tower->range_offset : Vec2{};
            ellipse(sel->pos->x + off.x, sel->pos->y + off.y, sel->attacks->range, {255, 255, 255, 255}, false);
        }
        if (m_dbg.draw_unit_range && sel->melee && sel->melee->range) {
            ellipse(sel->pos->x, sel->pos->y, *sel->melee->range, {100, 100, 255, 255}, false);
        }
    }
    renderer.set_color({});
}

void GameScreen::draw_entity_overlays(Renderer& renderer, const Store& s) {
    if (m_dbg.draw_clickable) {
        renderer.set_color({255, 0, 255, 255});
        for (const auto& [id, e] : s.entities) {
            if (!e->ui || !e->pos) continue;
            const Rect& r = e->ui->click_rect;
            const double x = e->pos->x + r.pos.x, top = REF_H - (e->pos->y + r.pos.y + r.size.y);
            renderer.stroke_polygon({x, top, x + r.size.x, top, x + r.size.x, top + r.size.y, x, top + r.size.y}, 1);
        }
    }
    if (!m_dbg.draw_centers) {
        renderer.set_color({});
        return;
    }
    for (const auto& [id, e] : s.entities) {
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

void GameScreen::send_enemy(Store& s, const std::string& template_name, std::optional<Vec2> at) {
    EntityPtr e = s.services.db ? s.services.db->create_entity(template_name) : EntityPtr();
    if (!e) {
        m_log.error("debug: no template %s", template_name);
        return;
    }
    if (e->enemy) e->enemy->extra.set("wave_group_idx", std::clamp(s.wave_group_number, 1.0, 99999.0));
    const auto lane = [&]() -> int {
        return m_dbg.random_subpath && s.services.random ? static_cast<int>(s.services.random->integer(1, 3)) : 1;
    };
    const PathDb* paths = s.services.path_db;
    if (at && paths && e->nav_path) {
        NearestQuery q;
        q.lanes = {1, 2, 3};
        const auto nodes = paths->nearest_nodes(at->x, at->y, q);
        const auto best = std::min_element(nodes.begin(), nodes.end(),
                                           [](const NearestNode& a, const NearestNode& b) { return a.dist < b.dist; });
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
        if (s.tick_ts - last > m_dbg.auto_send_interval) {
            last = s.tick_ts;
            send_enemy(s, name, std::nullopt);
        }
    }
}

bool GameScreen::enemy_key(Store& s, std::string_view key, bool repeat) {
    const auto k = std::find(k_enemy_keys.begin(), k_enemy_keys.end(), key);
    if (k == k_enemy_keys.end() || !m_dbg.enemy_pages_on) return false;
    const std::size_t page = m_dbg.current_enemy_page;
    if (page < 1 || page > m_dbg.enemy_pages.size()) return false;
    const auto& names = m_dbg.enemy_pages[page - 1];
    const auto entry = static_cast<std::size_t>(k - k_enemy_keys.begin());
    if (entry >= names.size()) return false;
    const std::string& name = names[entry];
    const EntityPtr probe = s.services.db ? s.services.db->create_entity(name) : EntityPtr();
    if (probe && probe->modifier) {
        if (repeat) return true;
        if (m_dbg.remove_existing_mods) {
            m_log.error("remove_all_modifiers");
            for (const auto& [id, e] : s.entities) {
                if (e->modifier) m_sim.queue_remove_entity(e);
            }
        }
        std::vector<EntityPtr> targets;
        if (EntityPtr sel = m_gui->selected_entity()) {
            targets.push_back(sel);
        } else {
            for (const auto& [id, e] : s.entities) {
                if (e->enemy) targets.push_back(e);
            }
        }
        for (const EntityPtr& t : targets) {
            EntityPtr m = s.services.db->create_entity(name);
            m->modifier->target_id = t->id;
            if (t->pos && m->pos) *m->pos = *t->pos;
            m_sim.queue_insert_entity(m);
        }
        return true;
    }
    if (m_dbg.auto_send) {
        if (!m_dbg.auto_send_list.erase(name)) m_dbg.auto_send_list[name] = 0;
        return true;
    }
    std::optional<Vec2> at;
    if (m_shift) at = m_gui->s2g(m_mouse.x, m_mouse.y);
    send_enemy(s, name, at);
    return true;
}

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
            m_dbg.auto_send_list.clear();
        }
    } else if (key == "`" || key == "|" || key == "\xC2\xB0" || key == "f12") {
        m_dbg.enemy_pages_on = !m_dbg.enemy_pages_on;
    } else if (key == "[" || key == "]") {
        const std::size_t count = std::max<std::size_t>(m_dbg.enemy_pages.size(), 1);
        const std::size_t page = m_dbg.current_enemy_page;
        m_dbg.current_enemy_page = key == "[" ? std::max<std::size_t>(page, 2) - 1 : std::min(page + 1, count);
    } else if (key == "a") {
        s.paused = !s.paused;
    } else if (key == "s") {
        s.step = true;
    } else if (key == "d") {
        const EntityPtr sel = m_gui->selected_entity();
        if (sel && sel->health && s.services.db) {
            const double hp = sel->health->hp.value_or(sel->health->hp_max);
            if (ctrl && !shift) {
                sel->health->hp = sel->health->hp_max;
            } else if (EntityPtr d = s.services.db->create_entity("damage"); d && d->damage) {
                d->damage->target_id = sel->id;
                d->damage->value = shift && !ctrl ? std::floor(0.9 * hp - 1) : hp;
                d->damage->damage_type = ctrl && shift ? DAMAGE_EAT : DAMAGE_TRUE;
                s.damage_queue.push_back(d);
            }
        }
    } else if (key == "f") {
    } else if (key == "g") {
        m_dbg.draw_grid = !m_dbg.draw_grid;
    } else if (key == "h") {
        m_dbg.draw_paths = (m_dbg.draw_paths + 1) % 3;
    } else if (key == "j") {
        const int count = s.services.path_db ? s.services.path_db->path_count() : 1;
        m_dbg.active_pi = m_dbg.active_pi >= count ? 1 : m_dbg.active_pi + 1;
    } else if (key == "l") {
        if (ctrl) {
            const double stars = s.level_mode == 1 ? 3 : 1;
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
        if (!heroes.empty()) (shift ? heroes.back() : heroes.front())->hero->xp_queued = 500;
    } else if (key == "c") {
        if (shift) {
            m_dbg.draw_bullet_trails = !m_dbg.draw_bullet_trails;
        } else {
            m_dbg.draw_centers = (m_dbg.draw_centers + 1) % 3;
            m_dbg.draw_clickable = m_dbg.draw_centers == 1;
        }
    } else if (key == "v") {
        if (!shift) {
            emit_signal(s, "debug-ready-user-powers");
            emit_signal(s, "debug-ready-plants-crystals");
        }
    } else if (key == "b") {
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
        if (!list || !list->get(Key(s.level_difficulty)).is_number()) return true;
        const double step = key == "f9" ? -0.01 : 0.01;
        m_log.debug(key == "f9" ? " decrement speed factor" : " increment speed factor");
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
    const double ox = (m_screen_w - sh * 16 / 9) / 2 > 0 ? (m_screen_w - sh * 16 / 9) / 2 : 0;
    const double factor = sh / REF_H;
    renderer.set_color({0, 0, 0, 130});
    renderer.fill_rect({ox, m_screen_h / 3.0, 380 * factor, m_screen_h / 2.0});
    renderer.set_color({});
    const Font* font = m_setup.debug_font;
    if (!font) return;
    std::vector<std::pair<std::string, Color>> lines;
    const Color white{}, listed{255, 100, 100, 255};
    const std::size_t page = m_dbg.current_enemy_page;
    if (page >= 1 && page <= m_dbg.enemy_pages.size()) {
        const auto& names = m_dbg.enemy_pages[page - 1];
        for (std::size_t i = 0; i < names.size() && i < k_enemy_keys.size(); ++i) {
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
    lines.emplace_back(format("DEBUG KEYS ARE %s", std::string(m_dbg.keys_on ? "ON" : "OFF")), white);
    lines.emplace_back(format("Frame: %if", s.tick_ts * FPS), white);
    if (m_dbg.lap_start) {
        const double a = *m_dbg.lap_start * FPS, b = m_dbg.lap_stop.value_or(0) * FPS;
        lines.emplace_back(format(",/.: Chrono: %i->%i=%if (%.2fs)", a, b, b - a, (b - a) / FPS), white);
    }
    const double x = std::floor(ox + 10 * factor);
    double y = m_screen_h / 3.0 + 10 * factor;
    for (const auto& [text, color] : lines) {
        renderer.set_color({0, 0, 0, 255});
        renderer.print(*font, text, x + 1, y + 1);
        renderer.set_color(color);
        renderer.print(*font, text, x, y);
        y += 15 * factor;
    }
    renderer.set_color({});
}

}  // namespace zq
