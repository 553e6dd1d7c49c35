/*
 * Supplies placeholder items that let the flow run without the real screens, game, comics and
 * loading art. make_stand_in_screens wraps them in factories. Each item stores the done callback
 * at init, counts updates and calls back once its frame count has passed, while the loading cover
 * steps through a small open and close state machine instead. The items share one journal, so its
 * lines show the order of events across them. The outcome functions at the end choose what a
 * screen reports, which decides the item that follows.
 */
#include "framework/shell/director_stand_ins.hpp"

#include <algorithm>

#include "framework/core/constants.hpp"
#include "framework/engine/renderer.hpp"

namespace zq {

namespace {

// The journal is optional: with a null pointer the line is dropped, so callers pass theirs on
// unchecked.
void note(DirectorJournal* journal, std::string line) {
    if (journal) journal->push_back(std::move(line));
}

}  // namespace

StandInScreen::StandInScreen(std::string module, Value outcome, std::optional<int> frames, DirectorJournal* journal)
    : m_module(std::move(module)), m_outcome(std::move(outcome)), m_frames(frames), m_journal(journal) {
    ref_res = GUI_REF_H;
    // One group named after the module, so loads and releases show in a run.
    required_textures = {m_module};
}

// Resets the per-showing state, so an item initialised again counts its frames from zero and
// journals its first draw again.
void StandInScreen::init(int width, int height, DoneCallback done) {
    (void)width, (void)height;
    m_done = std::move(done);
    m_updates = 0;
    m_drawn = false;
    // The computed outcome replaces the stored one, so args must be set before init; a later
    // change to args has no effect on this showing.
    if (outcome_of) m_outcome = outcome_of(args);
    ++inits;
    note(m_journal, "init " + item_name);
}

void StandInScreen::update(double dt) {
    (void)dt;
    // With m_frames 2, updates 1 and 2 pass and update 3 reports the outcome. The test is for
    // equality and the counter keeps growing, so later updates do not report again.
    ++m_updates;
    // The first update is the one right after init; count frames from there.
    if (m_frames && m_updates == *m_frames + 1 && m_done) m_done(m_outcome);
}

void StandInScreen::draw(Renderer& renderer) {
    // Journals the first draw after an init and no more, so the journal does not grow with each
    // frame.
    if (!m_drawn) note(m_journal, "draw " + item_name);
    m_drawn = true;
    renderer.set_color({40, 40, 60, 255});
    renderer.fill_rect({0, 0, 64, 64});
}

void StandInScreen::destroy() { note(m_journal, "destroy " + item_name); }

StandInGame::StandInGame(Value outcome_, std::optional<int> frames, DirectorJournal* journal)
    : outcome(std::move(outcome_)), m_frames(frames), m_journal(journal) {
    ref_res = REF_H;
    gui_ref_res = GUI_REF_H;
    required_textures = {"game_common"};
    gui_required_textures = {"gui_common_LOCALE"};
    required_sounds = {"common"};
}

void StandInGame::init(int width, int height, DoneCallback done) {
    (void)width, (void)height;
    m_done = std::move(done);
    m_updates = 0;
    m_drawn = false;
    // The stage may be null here, so the journal line falls back to fixed words instead of reading
    // the request.
    note(m_journal, "init game " + (m_stage ? m_stage->request().level_name : std::string("without stage")));
}

void StandInGame::update(double dt) {
    (void)dt;
    ++m_updates;
    // The public outcome is read at this moment rather than at init, so a change made while the
    // game runs still counts.
    if (m_frames && m_updates == *m_frames + 1 && m_done) m_done(outcome);
}

void StandInGame::draw(Renderer& renderer) {
    if (!m_drawn) note(m_journal, "draw game");
    m_drawn = true;
    renderer.set_color({30, 80, 30, 255});
    renderer.fill_rect({0, 0, 64, 64});
}

void StandInGame::destroy() { note(m_journal, "destroy game"); }

StandInComic::StandInComic(int frames, DirectorJournal* journal) : m_frames(frames), m_journal(journal) {
    ref_res = GUI_REF_H;
}

void StandInComic::init(int width, int height, DoneCallback done) {
    (void)width, (void)height;
    m_done = std::move(done);
    m_updates = 0;
    note(m_journal, "init comic " + std::to_string(comic_idx));
}

void StandInComic::update(double dt) {
    (void)dt;
    // The increment stands first in the condition, so updates are counted even when there is no
    // callback to call.
    if (++m_updates == m_frames + 1 && m_done) m_done(Value());
}

void StandInComic::draw(Renderer& renderer) {
    renderer.set_color({200, 200, 180, 255});
    renderer.fill_rect({0, 0, 64, 64});
}

void StandInComic::destroy() { note(m_journal, "destroy comic " + std::to_string(comic_idx)); }

// At least one frame is enforced because draw divides by m_frames; 0 or a negative count becomes
// 1.
LoadingCover::LoadingCover(const ScreenFlow& flow, int frames, DirectorJournal* journal)
    : m_flow(flow), m_frames(std::max(frames, 1)), m_journal(journal) {
    ref_res = GUI_REF_H;
    required_textures = {"loading_common"};
}

// Chooses the image by stage alone. An image without an alignment entry gets an empty align, which
// also clears the one left by an earlier choice.
void LoadingCover::update_required_textures(const std::string& queued_name, std::optional<int> stage) {
    (void)queued_name;
    image = m_flow.loading_image(stage);
    auto it = m_flow.loading_image_align.find(image);
    align = it == m_flow.loading_image_align.end() ? "" : it->second;
    note(m_journal, "loading image " + image);
}

// The done callback is dropped: the cover reports its progress through transition_state instead of
// ending with an outcome.
void LoadingCover::init(int width, int height, DoneCallback done) {
    (void)done;
    m_width = width;
    m_height = height;
    m_state = "open";
}

void LoadingCover::close() {
    m_state = "closing";
    m_left = m_frames;
    note(m_journal, "cover closing");
}

void LoadingCover::open() {
    m_state = "opening";
    m_left = m_frames;
    note(m_journal, "cover opening");
}

void LoadingCover::update(double dt) {
    (void)dt;
    // At rest the countdown must not run; m_left has a meaning only between close() or open() and
    // the end of that movement.
    if (m_state != "closing" && m_state != "opening") return;
    // With m_frames 3, m_left goes 3, 2, 1, 0: two updates return here and the third settles the
    // state.
    if (--m_left > 0) return;
    m_state = m_state == "closing" ? "closed" : "open";
    note(m_journal, "cover " + m_state);
}

void LoadingCover::draw(Renderer& renderer) {
    // Fully opaque while closed; fading in or out while it moves.
    double cover = m_state == "closed" ? 1 : 0;
    // With m_frames 4, closing starts at 1 - 4/4 = 0 and reaches 1 - 1/4 = 0.75; the next update
    // makes the state closed, which draws at 1. Opening runs the same steps backwards, from 1 down
    // to 0.25, then 0.
    if (m_state == "closing") cover = 1 - static_cast<double>(m_left) / m_frames;
    if (m_state == "opening") cover = static_cast<double>(m_left) / m_frames;
    renderer.set_color({0, 0, 0, static_cast<float>(std::clamp(cover, 0.0, 1.0) * 255)});
    renderer.fill_rect({0, 0, static_cast<double>(m_width), static_cast<double>(m_height)});
}

void LoadingCover::destroy() { note(m_journal, "destroy loading"); }

Value stand_in_outcome(std::string_view module) {
    if (module == "screen_splash") return Value(Table::make_record({{"splash_done", true}}));
    if (module == "screen_consent") {
        return Value(Table::make_record({{"privacy_policy_accepted", true}, {"birth_month", 1}, {"birth_year", 2000}}));
    }
    if (module == "screen_slots") {
        return Value(Table::make_record({{"next_item_name", "game"},
                                         {"level_idx", 1},
                                         {"level_mode", GAME_MODE_CAMPAIGN},
                                         {"level_difficulty", DIFFICULTY_NORMAL}}));
    }
    // Modules without a case above end with a null outcome, which leaves the choice of the next
    // item to the flow.
    return Value();
}

// With 5 stages, a won stage 3 gives stage 4, a won stage 5 gives the credits, and a lost stage 5
// gives stage 5 again.
Value map_stand_in_outcome(const Value& args, int stages) {
    const Table* a = args.if_table();
    const Value idx = a ? a->get("level_idx") : Value();
    // This branch also takes args that are not a table, since idx is then null. Past it, a is
    // known to be non-null and is used without a check.
    if (!idx.is_number()) {
        return Value(Table::make_record({{"next_item_name", "game"},
                                         {"level_idx", 1},
                                         {"level_mode", GAME_MODE_CAMPAIGN},
                                         {"level_difficulty", DIFFICULTY_NORMAL}}));
    }
    // A chapter's end screen names the stage it follows without a victory
    // field; only a stage's own outcome says it was lost.
    const bool won = !a->has("victory") || a->get("victory").truthy();
    if (won && idx.as_number() >= stages) return Value(Table::make_record({{"next_item_name", "credits"}}));
    // Mode and difficulty carry over from the ended stage; a missing or non-numeric one falls back
    // to campaign or normal.
    return Value(Table::make_record({{"next_item_name", "game"},
                                     {"level_idx", won ? idx.as_number() + 1 : idx.as_number()},
                                     {"level_mode", a->get("level_mode").number_or(GAME_MODE_CAMPAIGN)},
                                     {"level_difficulty", a->get("level_difficulty").number_or(DIFFICULTY_NORMAL)}}));
}

ScreenModules make_stand_in_screens(const ScreenFlow& flow, int frames, DirectorJournal* journal, int stages) {
    ScreenModules modules;
    // Factories are stored by src, not by item name, so rows with the same src share one entry and
    // the last row visited sets it.
    for (const auto& [item, row] : flow.rows) {
        if (row.type != FlowItemType::screen) continue;
        const bool map = row.src == "screen_map";
        std::optional<int> ends = frames;
        if (row.developer || (map && stages <= 0)) ends.reset();
        const std::string src = row.src;
        // Captures copies of the row's values, so the factory does not depend on the row. Each
        // call builds a new screen, while the journal pointer is shared and must stay valid as
        // long as the screens do.
        modules.screens[src] = [src, ends, journal, map, stages] {
            auto screen = std::make_shared<StandInScreen>(src, stand_in_outcome(src), ends, journal);
            if (map && stages > 0) {
                screen->outcome_of = [stages](const Value& args) { return map_stand_in_outcome(args, stages); };
                // It only passes on: no art of its own to load in the program.
                screen->required_textures.clear();
            }
            return screen;
        };
    }
    modules.game = [frames, journal] { return std::make_shared<StandInGame>(Value(), frames, journal); };
    modules.comics = [frames, journal] { return std::make_shared<StandInComic>(frames, journal); };
    modules.loading = [&flow, frames, journal] { return std::make_shared<LoadingCover>(flow, frames, journal); };
    return modules;
}

}  // namespace zq
