/*
 * Plays one stage from init to destroy on the store of the current stage session. init works out
 * scale, visible area and camera, then start_run builds the systems, starts the simulation and the
 * GUI and connects the two by signals; restart tears the run down and goes through start_run
 * again. Each frame, update advances simulation, camera and GUI in that order, and draw shows the
 * store's render frames. The store, the simulation and the animation database must agree on the
 * tick length, so force_fps changes it in all three.
 */
#include "framework/screen/game_screen.hpp"

#include <algorithm>
#include <cstdio>

#include "framework/core/constants.hpp"
#include "framework/engine/renderer.hpp"
#include "framework/stage/stage_systems.hpp"

namespace zq {

// Takes the smaller of two fits on a narrow screen. With `min_aspect` 1.25, a 1000 x 1000 screen
// gives 1000 / 1.25 = 800 pixels for the reference height instead of 1000, so the width still
// fits.
double game_scale_for(int screen_w, int screen_h, double min_aspect) {
    const double aspect = static_cast<double>(screen_w) / screen_h;
    return aspect < min_aspect ? screen_w / min_aspect / REF_H : screen_h / REF_H;
}

// The sides are those of a 16:9 area centred on the reference width, so left and right lie equally
// far outside it. Only top and bottom depend on the stage; without a table they are REF_H and 0.
VisibleCoords visible_coords_for(const Value& pan_extension) {
    const double visible_w = REF_H * 16 / 9;
    const Table* pan = pan_extension.if_table();
    VisibleCoords v;
    v.left = (REF_W - visible_w) / 2;
    v.right = REF_W + (visible_w - REF_W) / 2;
    v.top = REF_H + (pan ? pan->get("top").number_or(0) : 0);
    v.bottom = pan ? pan->get("bottom").number_or(0) : 0;
    return v;
}

std::vector<std::string> game_screen_textures() {
    return {"go_decals", "go_enemies_common", "go_towers", "go_commons", "common", "exoskeletons"};
}

// `setup` is moved from first, so the other initialisers read `m_setup`, which must stay declared
// ahead of them.
GameScreen::GameScreen(GameScreenSetup setup)
    : m_setup(std::move(setup)),
      m_log(*m_setup.logs, "game"),
      m_gui(m_setup.gui ? m_setup.gui : &m_null_gui),
      m_sim(*m_setup.logs),
      m_batcher(m_setup.images) {
    item_name = "game";
    required_textures = game_screen_textures();
    required_sounds = {"common"};
    ref_res = 768;
    max_fps = m_setup.draw_fps;
}

// destroy reads the store through `stage`, so the session must still exist if the screen goes
// while running.
GameScreen::~GameScreen() {
    if (m_running) destroy();
}

void GameScreen::init(int width, int height, DoneCallback done) {
    m_screen_w = width;
    m_screen_h = height;
    m_done = std::move(done);
    // Without a store `m_running` is not set here, and update, draw, restart and destroy do
    // nothing while it is false.
    Store* s = store();
    if (!s) {
        m_log.error("the game screen has no stage to play");
        return;
    }
    const BuildTarget target{"", m_setup.target, "", ""};
    m_game_scale = game_scale_for(width, height, MIN_SCREEN_ASPECT(target));
    // Centres the reference area by splitting the spare pixels evenly; an origin is negative where
    // the area is larger than the screen.
    m_game_ref_origin = {(width - REF_W * m_game_scale) / 2, (height - REF_H * m_game_scale) / 2};
    s->visible_coords = visible_coords_for(s->level ? s->level->pan_extension : Value());
    m_fit_width_mode = fit_width_mode_for(m_setup.features, m_setup.params, m_setup.target, width, height);
    // Must exist before start_run, which hands its address to the level system. restart keeps the
    // same camera.
    m_camera = make_screen_camera(width, height, m_game_scale, s->visible_coords, m_setup.target, m_fit_width_mode);
    m_batcher.init();
    // A rate forced during an earlier stage ends with it.
    m_forced_fps.reset();
    m_frames_under = 0;
    if (m_setup.set_animation_tick_length) m_setup.set_animation_tick_length(tick_length());
    if (m_setup.debug) apply_wave_sheet_override(*s, true);
    s->ephemeral = Table::make();
    start_run(*s);
    // A campaign stage with a comic starts without its music here; restart queues it without this
    // test.
    const bool comic_first = s->level && s->level->show_comic_idx && s->level_mode == GAME_MODE_CAMPAIGN;
    if (!comic_first) queue_music(*s);
    if (m_setup.debug) init_debug(*s);
    // Sent last, when the GUI is already connected and can hear it.
    emit_signal(*s, "game-start", s->level_name);
}

void GameScreen::start_run(Store& s) {
    s.services.simulation = &m_sim;
    if (s.services.achievements) s.services.achievements->set_running_store(&s);
    const Table* settings = s.services.settings.get();
    const StageSystemOptions options{
        .spatial_index = s.services.index != nullptr,
        .power_xp_tracking = settings && settings->get("power_xp_tracking_system").truthy()};
    // The systems are made afresh for each run: the level system keeps the
    // run's state in its closure.
    LevelSystemParts parts = stage->world->level_parts(&*m_camera);
    parts.assets = m_setup.assets;
    m_systems = make_stage_systems(*m_setup.logs, std::move(parts));
    m_sim.init(s, m_systems, stage_system_names(options), tick_length());
    m_running = true;
    // The GUI is initialised before its signals are connected, so none reaches it half set up.
    m_gui->init(m_screen_w, m_screen_h, *this);
    m_gui_signals.clear();
    s.cinematic = s.skip_cinematic = false;
    if (!s.services.signals) return;
    m_gui_signals = connect_game_gui(*s.services.signals, *m_gui);
    // The cinematic the player may skip: the skip command reads it.
    Store* st = &s;
    // Both handlers keep a raw pointer to the store, so restart and destroy clear the
    // subscriptions.
    m_gui_signals.push_back(s.services.signals->subscribe("start-cinematic", [st](std::span<const Value>) { st->cinematic = true; }));
    m_gui_signals.push_back(s.services.signals->subscribe("end-cinematic", [st](std::span<const Value>) { st->cinematic = false; }));
}

void GameScreen::play_out_cinematic(Store& s) {
    // A skip plays the rest of the cinematic within this frame, so the stage
    // stands exactly where watching it would have left it; a cinematic that
    // never ends stops after a minute of stage time.
    const double tick = s.tick_length > 0 ? s.tick_length : tick_length();
    // Counted in ticks: 1800 at a tick of 1/30 s. A pause or a decided outcome ends the loop
    // sooner.
    const int most = static_cast<int>(60 / tick);
    for (int i = 0; i < most && s.cinematic && !s.paused && s.game_outcome.is_nil(); ++i) {
        m_sim.update(tick);
        if (m_camera) m_camera->update(tick);
    }
    // Cleared even if the cinematic is still going, so one request costs at most one such run.
    s.skip_cinematic = false;
}

void GameScreen::queue_music(Store& s) {
    if (!s.services.sounds) return;
    char cue[32];
    // Pads the index to two digits: stage 7 gives "MusicBattlePrep_07".
    std::snprintf(cue, sizeof cue, "MusicBattlePrep_%02d", static_cast<int>(s.level_idx));
    s.services.sounds->queue(cue);
}

void GameScreen::restart() {
    Store* s = store();
    if (!s || !m_running) return;
    // Services hold their saving while the run is rebuilt, and only then:
    // a flag left set would keep them and their event buffers from saving
    // for the rest of the program's run.
    if (m_setup.services) m_setup.services->set_paused(true);
    // Listeners (the achievements) keep what the run so far gave before it goes.
    emit_signal(*s, "game-restart", s->level_name);
    m_gui->destroy();
    m_gui_signals.clear();
    m_sim.destroy();
    if (m_setup.debug) apply_wave_sheet_override(*s, false);
    s->restarted = true;
    s->restart_count += 1;
    s->ephemeral = Table::make();
    s->custom_game_outcome = Value();
    // Goes through force_fps rather than clearing the value, so the animation database returns to
    // the normal tick length too.
    if (m_forced_fps) force_fps(m_setup.draw_fps);
    m_frames_under = 0;
    start_run(*s);
    // Stops the old sounds before the new cue is queued, not after.
    if (m_setup.stop_all_sounds) m_setup.stop_all_sounds();
    queue_music(*s);
    if (m_setup.services) m_setup.services->set_paused(false);
    if (m_setup.debug) init_debug(*s);
    emit_signal(*s, "game-start", s->level_name);
}

void GameScreen::destroy() {
    if (!m_running) return;
    // A run left before its end: listeners keep what it gave so far (an ended
    // run's end signals did that already).
    if (Store* s = store(); s && s->game_outcome.is_nil()) emit_signal(*s, "game-quit", s->level_name);
    // Comes after "game-quit", so the achievements still have their running store when that signal
    // is sent.
    if (Store* s = store(); s && s->services.achievements) s->services.achievements->set_running_store(nullptr);
    m_gui->destroy();
    m_gui_signals.clear();
    m_sim.destroy();
    m_batcher.destroy();
    m_running = false;
}

void GameScreen::update(double dt) {
    Store* s = store();
    if (!m_running || !s) return;
    if (m_setup.debug) update_debug(*s);
    if (s->skip_cinematic) play_out_cinematic(*s);
    const double mult = m_setup.debug ? m_dbg.time_mult : 1;
    // Below 1 a single shortened update runs: 0.5 halves `dt`. From 1 up, whole updates repeat and
    // the fraction is dropped, so 2.5 runs two. Camera and GUI keep the real `dt`.
    if (mult < 1) {
        m_sim.update(dt * mult);
    } else {
        for (int i = 0; i < static_cast<int>(mult); ++i) m_sim.update(dt);
    }
    if (m_camera) m_camera->update(dt);
    m_gui->update(dt);
    check_fps_fallback(dt);
}

void GameScreen::force_fps(double fps) {
    Store* s = store();
    // Written as a negation so that NaN is refused along with zero and negative rates.
    if (!s || !(fps > 0)) return;
    // Relative to the rate now in force. From 60 to 30 the factor is 0.5: tick 600 becomes 300,
    // still 10 seconds. Going back gives 60 / 30 = 2.
    const double change_factor = fps / m_forced_fps.value_or(m_setup.draw_fps);
    s->tick *= change_factor;
    s->tick_length = 1 / fps;
    // The driver counts in the new length from here, without a jump of tick_ts.
    if (m_running) m_sim.set_tick_length(1 / fps);
    if (m_setup.set_animation_tick_length) m_setup.set_animation_tick_length(1 / fps);
    if (fps == m_setup.draw_fps)
        m_forced_fps.reset();
    else
        m_forced_fps = fps;
    if (m_forced_fps) {
        m_log.warning("force fps to:%s change_factor:%s forced_fps_value:%s", fps, change_factor, *m_forced_fps);
    } else {
        m_log.warning("force fps to:%s change_factor:%s forced_fps_value:nil", fps, change_factor);
    }
}

void GameScreen::check_fps_fallback(double dt) {
    const Table* f = m_setup.features.if_table();
    // A forced rate switches the check off until force_fps returns to the draw rate or a new run
    // starts.
    if (!f || !store() || m_forced_fps) return;
    const double* fallback = f->get("fps_fallback").if_number();
    if (!fallback || !(*fallback < m_setup.draw_fps)) return;
    const double factor = f->get("fps_fallback_time_threshold_factor").number_or(0);
    const double count = f->get("fps_fallback_count_threshold").number_or(0);
    // At 60 fps and a factor of 1.5, frames over 25 ms count. With a count threshold of 3 the
    // fourth in a row forces the fallback; one shorter frame starts the count over.
    if (dt > tick_length() * factor) {
        ++m_frames_under;
        if (m_frames_under > count) {
            force_fps(*fallback);
            m_frames_under = 0;
        }
    } else {
        m_frames_under = 0;
    }
}

ViewTransform GameScreen::camera_view() {
    ViewTransform v{m_game_ref_origin, m_game_scale};
    if (m_camera) {
        m_camera->clamp();
        // Puts the camera's point at the screen centre. Camera coordinates already include the
        // game scale, so only zoom multiplies them: width 1000, x 600 and zoom 2 give 500 - 1200 =
        // -700, and -700 + 600 * 2 = 500.
        v.origin = {-(m_camera->x * m_camera->zoom - m_screen_w / 2.0),
                    -(m_camera->y * m_camera->zoom - m_screen_h / 2.0)};
        v.scale = m_game_scale * m_camera->zoom;
    }
    // Added after zooming, so the offset is in screen pixels at every zoom.
    if (const Store* s = store(); s && s->world_offset) {
        v.origin.x += s->world_offset->x;
        v.origin.y += s->world_offset->y;
    }
    return v;
}

namespace {

// Translation comes first, which keeps the origin in unscaled pixels.
void apply_view(Renderer& r, const ViewTransform& v) {
    r.translate(v.origin.x, v.origin.y);
    r.scale(v.scale, v.scale);
}

}  // namespace

void GameScreen::draw(Renderer& renderer) {
    const Store* s = store();
    if (!m_running || !s) return;
    const auto& frames = s->render_frames;
    const ViewTransform cam = camera_view();
    if (m_setup.debug) prepare_debug_canvases(renderer, *s);
    m_batcher.new_frame();
    renderer.push();
    apply_view(renderer, cam);
    // Each pass starts at the index the previous one returned, so the frames must be in z order.
    // The split leaves room for the range overlays between decals and the rest.
    std::size_t next = m_batcher.draw_frames_range(renderer, frames, 0, Z_GUI_DECALS - 1);
    if (m_setup.debug) draw_range_overlays(renderer, *s);
    next = m_batcher.draw_frames_range(renderer, frames, next, Z_SCREEN_FIXED - 1);
    if (m_setup.debug) draw_path_overlays(renderer);
    renderer.pop();
    renderer.push();
    apply_view(renderer, fixed_view());
    m_batcher.draw_frames_range(renderer, frames, next, Z_GUI - 1);
    renderer.pop();
    m_gui->draw_layer_gui(renderer);
    if (m_setup.debug) {
        // Reuses the transform of the world passes, so these overlays line up with them although
        // they are drawn over the GUI.
        renderer.push();
        apply_view(renderer, cam);
        draw_entity_overlays(renderer, *s);
        renderer.pop();
        if (m_dbg.enemy_pages_on) draw_enemy_pages(renderer, *s);
    }
}

bool GameScreen::keypressed_consumed(std::string_view key, bool repeat) {
    // Repeats are left out because a held modifier would be counted again. Noted before anything
    // can take the key, so the held counts don't depend on who uses it.
    if (!repeat) note_modifier(key);
    if (m_gui->takes_all_keys()) return m_gui->keypressed(key, repeat);
    if (m_setup.debug) {
        // The toggle doesn't consume the key: "/" still goes on to the handlers below. The test
        // case hook is asked even while the debug keys are off.
        if (key == "/") m_dbg.keys_on = !m_dbg.keys_on;
        if (m_dbg.keys_on && debug_keypressed(key, repeat)) return true;
        Store* s = store();
        if (s && s->level && s->level->test_case && m_setup.test_case_keypressed &&
            m_setup.test_case_keypressed(*s, key, repeat)) {
            return true;
        }
    }
    return m_gui->keypressed(key, repeat);
}

}  // namespace zq
