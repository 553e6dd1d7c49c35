/*
 * Picks the end screen that follows a campaign stage and plays its steps one after another on
 * comic and credits screens shared through the services. A stage's script gets the item name from
 * chapter_end_outcome, the registered factory builds the screen from the plan of that name, and
 * init starts the first step. From then on the inner screen shown drives the flow: its over
 * callback runs next_step, which starts the next inner screen or finishes with an outcome.
 * Updates, drawing and input go to whichever inner screen is active.
 */
#include "game/screens/end_screens.hpp"

#include <cstdio>
#include <fstream>
#include <sstream>

#include "game/screens/credits_screen.hpp"

namespace zq {

namespace {

// The layout the end screens' art is drawn for, and its reference height
// (the "ipad" texture size).
constexpr double k_ref_h = 768;

// Features that are not a table count as all off, so nil may be passed.
bool feature_on(const Value& features, std::string_view key) {
    const Table* t = features.if_table();
    return t && t->get(key).truthy();
}

// no_credits may stay 0 where the sequence has no credits step, as nothing else reads it.
EndScreenPlan plan(std::string item, int stage, std::vector<EndStep> seq, int next, int no_credits = 0) {
    return EndScreenPlan{std::move(item), stage, std::move(seq), next, no_credits};
}

}  // namespace

// Built on the first call and kept until the program ends, so pointers from find_end_screen stay
// valid. {0} stands for the credits: {{11}, {0}, {12}} plays comic 11, the credits, then comic 12.
const std::vector<EndScreenPlan>& end_screen_plans() {
    static const std::vector<EndScreenPlan> plans = {
        plan("level_01_end", 1, {{2}}, 2),
        plan("level_04_end", 4, {{3}}, 5),
        plan("level_08_end", 8, {{5}}, 9),
        plan("level_10_end", 10, {{6}}, 11),
        plan("level_11_end", 11, {{7}}, 12),
        plan("level_13_end", 13, {{8}}, 14),
        // The censored edition plays stage 13's comic with the credits and
        // sends the map back to stage 12.
        plan("level_13_end_cn", 13, {{8}, {0}}, 12, 13),
        plan("level_15_end", 15, {{9}}, 16),
        plan("level_18_end", 18, {{11}, {0}, {12}}, 19, 19),
        plan("level_21_end", 21, {{13}}, 22),
        // The last stage sends the map to itself: there is no stage 25.
        plan("level_24_end", 24, {{15}}, 24),
    };
    return plans;
}

const EndScreenPlan* find_end_screen(std::string_view item) {
    for (const auto& s : end_screen_plans())
        if (s.item == item) return &s;
    return nullptr;
}

Value chapter_end_outcome(int stage, bool campaign, const Value& features) {
    if (!campaign) return Value();
    for (const auto& s : end_screen_plans()) {
        if (s.stage != stage) continue;
        const bool cn = s.item.ends_with("_cn");
        // Stage 13 has two rows, and the feature picks one: off takes level_13_end, on takes
        // level_13_end_cn. The stage test keeps the feature from mattering elsewhere; without it
        // stage 18 would find no row in the censored edition.
        if (cn != (stage == 13 && feature_on(features, "censored_cn"))) continue;
        return Table::make_record({{"after_victory_screen", true}, {"next_item_name", s.item}, {"postpone_unload", true}});
    }
    return Value();
}

std::string comic_file_name(int comic) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "comics/%02d.csv", comic);
    return buf;
}

std::optional<std::string> load_comic_text(const std::vector<std::filesystem::path>& data_dirs, int comic) {
    for (const auto& dir : data_dirs) {
        std::ifstream in(dir / comic_file_name(comic), std::ios::binary);
        // A file that cannot be opened counts as missing and the next folder is tried; an empty
        // file does open, so it ends the search with an empty text.
        if (!in) continue;
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    return std::nullopt;
}

std::unique_ptr<DirectorItem> make_end_screen(std::string_view item, const EndScreenServices& services) {
    const EndScreenPlan* s = find_end_screen(item);
    if (!s) return nullptr;
    return std::make_unique<EndOfChapterScreen>(*s, services);
}

void add_end_screens(ScreenModules& modules, const ScreenFlow& flow, const EndScreenServices& services) {
    for (const auto& [item, row] : flow.rows) {
        if (!find_end_screen(item)) continue;
        const std::string name = item;
        // The factory holds its own copies of name and services, so it does not depend on the flow
        // staying alive. Screens it makes still share one comic and one credits object.
        modules.screens[row.src] = [name, services] {
            return std::shared_ptr<DirectorItem>(make_end_screen(name, services));
        };
    }
    if (auto it = flow.rows.find("credits"); it != flow.rows.end()) {
        auto credits = services.credits;
        modules.screens[it->second.src] = [credits] { return std::make_shared<CreditsItem>(credits); };
    }
}

Value end_outcome(int level_idx, std::string_view next_item) {
    return Table::make_record({{"level_idx", level_idx}, {"next_item_name", next_item}});
}

EndOfChapterScreen::EndOfChapterScreen(const EndScreenPlan& s, EndScreenServices services)
    : m_plan(s), m_services(std::move(services)) {
    char music[32];
    std::snprintf(music, sizeof music, "music_stage%02d", s.stage);
    required_sounds = {"common", music};
    bool credits = false;
    for (const EndStep& st : s.sequence) {
        if (st.is_credits())
            credits = true;
        else
            required_textures.push_back("comic_" + std::to_string(st.comic));
    }
    if (credits) {
        // Added once, after the comics, however many credits steps there are, and even when
        // no_end_credits will cut the roll.
        required_textures.insert(required_textures.end(), k_credits_texture_groups.begin(), k_credits_texture_groups.end());
    }
    ref_res = k_ref_h;
}

std::string EndOfChapterScreen::phase_name(std::size_t step) const {
    if (step >= m_plan.sequence.size()) return "end";
    const EndStep& st = m_plan.sequence[step];
    return st.is_credits() ? "credits" : "comic" + std::to_string(st.comic);
}

void EndOfChapterScreen::init(int width, int height, DoneCallback done) {
    m_w = width;
    m_h = height;
    m_done = std::move(done);
    m_step = 0;
    m_active = nullptr;
    m_finished = false;
    // Last, because next_step uses the fields set above and can hand out the outcome before init
    // returns, when no inner screen is there to play.
    next_step();
}

void EndOfChapterScreen::next_step() {
    if (m_finished) return;
    // Moved on before anything starts, so a call made from inside an inner screen's start takes
    // the following step. For level_18_end steps 0 to 2 play and step 3 finishes with stage 19.
    const std::size_t step = m_step++;
    m_phase = phase_name(step);
    if (step >= m_plan.sequence.size()) {
        finish(end_outcome(m_plan.next_level, "map"));
        return;
    }
    const EndStep st = m_plan.sequence[step];
    // Holds a bare this, so the inner screen must not report once this object is gone.
    auto over = [this] { next_step(); };
    if (!st.is_credits()) {
        ComicScreen* c = m_services.comics.get();
        if (!c) {
            next_step();
            return;
        }
        c->comic_data = m_services.comic_text ? m_services.comic_text(st.comic) : std::nullopt;
        c->fade_in = Table::make({1, Table::make({0, 0, 0, 255})});
        c->level_idx = m_plan.stage;
        c->ref_res = k_ref_h;
        // Set before start: a comic that ends at once runs next_step inside start, and setting it
        // afterwards would put the old screen back over its successor.
        m_active = c;
        c->start(m_w, m_h, over);
        return;
    }
    if (feature_on(m_services.features, "no_end_credits")) {
        // Steps after the credits are dropped here: level_18_end hands on stage 19 and "credits"
        // without playing comic 12.
        finish(end_outcome(m_plan.no_credits_level, "credits"));
        return;
    }
    CreditsScreen* cr = m_services.credits.get();
    if (!cr) {
        next_step();
        return;
    }
    cr->in_sequence = true;
    m_active = cr;
    cr->start(m_w, m_h, over);
}

void EndOfChapterScreen::finish(const Value& outcome) {
    // One outcome per showing, however often an inner screen reports.
    m_finished = true;
    if (m_services.stop_all_sounds) m_services.stop_all_sounds();
    m_active = nullptr;
    // Goes out last, when the sounds are stopped and active_screen() is already null.
    if (m_done) m_done(outcome);
}

void EndOfChapterScreen::update(double dt) {
    if (m_active) m_active->update(dt);
}

void EndOfChapterScreen::draw(Renderer& renderer) {
    if (m_active) m_active->draw(renderer);
}

void EndOfChapterScreen::destroy() {
    if (m_services.comics) m_services.comics->destroy();
    bool credits = false;
    for (const EndStep& st : m_plan.sequence) credits = credits || st.is_credits();
    // The credits object is shared with other items, so a plan that never rolls it leaves it
    // alone. Whether the roll was reached does not matter.
    if (credits && m_services.credits) m_services.credits->destroy();
    m_active = nullptr;
}

void EndOfChapterScreen::keypressed(std::string_view key, bool repeat) {
    if (m_active) m_active->keypressed(key, repeat);
}

void EndOfChapterScreen::mousepressed(double x, double y, int button, bool touch) {
    if (m_active) m_active->mousepressed(x, y, button, touch);
}

void EndOfChapterScreen::mousereleased(double x, double y, int button, bool touch) {
    if (m_active) m_active->mousereleased(x, y, button, touch);
}

void EndOfChapterScreen::gamepadpressed(int joystick, std::string_view button) {
    if (m_active && m_active->handles_gamepad()) m_active->gamepadpressed(joystick, button);
}

}  // namespace zq
