// The start screen: its controls, the slots window's motion and the links.
#include "game/menus/start_screen.hpp"

#include <algorithm>

#include "framework/core/signal.hpp"
#include "framework/services/news_service.hpp"
#include "framework/services/remote_config.hpp"
#include "game/menus/options_popup.hpp"
#include "game/menus/popups_message.hpp"
#include "game/widgets/gg_timeline.hpp"

namespace zq {
namespace {

// How long the slots window, the logo and the desktop start group move, s:
// as long as the corner timelines' ways in and out (10 frames at 30 fps).
constexpr double k_move_time = 10.0 / 30;
// The intro: the corner groups' and the start control's way in (10 frames at 30 fps).
constexpr double k_intro_time = 10.0 / 30;

// play_corners looks these ids up by name and skips one the layout lacks or that is not a
// GGTimeline. It also tests two of them by name, "timeline_news" and "timeline_options", so a
// renamed id must change there as well.
constexpr const char* k_corners[] = {"timeline_news", "timeline_options", "timeline_privacy_policy",
                                     "timeline_more_games"};

// With no feature table at all, every feature reads as off.
bool feature_on(const MenuServices& s, std::string_view key) {
    return s.features && s.features->get(key).truthy();
}

// Starts fast and slows down towards the end: t = 0.5 gives 0.75. At t = 1 it gives exactly 1, so
// a finished move lands on its target.
double ease_out(double t) { return 1 - (1 - t) * (1 - t); }

}  // namespace

StartScreen::StartScreen(MenuServices& services) : MenuScreen(services, "screen_slots", "slots") {}

StartScreen::~StartScreen() = default;

void StartScreen::add_to_ctx(Table& ctx) const {
    ctx.set("is_censored_cn", feature_on(services(), "censored_cn"));
    ctx.set("is_main", true);
    ctx.set("is_underage", services().is_underage && services().is_underage());
    ctx.set("is_n4v", feature_on(services(), "n4v"));
}

void StartScreen::built() {
    m_moves.clear();
    m_stage = Stage::intro;
    m_intro_left = k_intro_time;
    m_ready_told = false;

    // The slots window waits below the screen, out of sight.
    if (ZView* list = view("group_slots_list")) {
        // A layout without pos_hidden leaves the list where it stands; the hidden flag alone then
        // keeps it from showing. Without a storage m_slots stays null, which is why its users test
        // it first.
        if (auto p = ui_vec_of(list->field("pos_hidden"))) list->pos = *p;
        list->hidden = true;
        if (Storage* storage = services().storage) {
            m_slots = std::make_unique<SlotsWindow>(*this, *list, *storage, [this](int i) { slot_chosen(i); });
        }
    }
    // Every slot set aside so far is told when the window first shows.
    if (Storage* storage = services().storage) {
        for (SlotSetAside& s : storage->take_set_aside_slots()) m_untold.push_back(std::move(s));
    }
    if (ZView* logo = view("logo_exo_animations")) {
        if (auto p = ui_vec_of(logo->field("pos_shown"))) logo->pos = *p;
        // Kept because open_slots may scale the logo on its way up; close_slots returns it to this
        // value.
        m_logo_scale = logo->scale.x;
    }
    // The news corner comes in once the news service has items to show.
    m_news_shown = false;
    m_news_forced = false;
    if (ZView* news = view("timeline_news")) news->hidden = true;
    if (ZView* popup = view("popup_news")) m_news = std::make_unique<NewsPopup>(*this, *popup);
    if (ZView* popup = view("group_restore")) m_restore = std::make_unique<RestorePopup>(*this, *popup);
    if (SignalBus* bus = services().signals) {
        // The callback only raises a flag. The link itself is looked at in tick, outside the
        // signal's dispatch.
        m_link_sub = bus->subscribe(std::string(SGN_PS_DEEP_LINK_CHANGED), [this](std::span<const Value>) {
            m_link_waiting = true;
        });
        // The second argument tells whether the caching worked; a signal with fewer than two
        // arguments counts as a failure.
        m_news_sub = bus->subscribe(std::string(SGN_PS_NEWS_CACHED), [this](std::span<const Value> a) {
            news_cached(a.size() > 1 && a[1].truthy());
        });
    }
    m_link_waiting = true;  // a link that came before the screen
    // This comes after the subscription, so that an answer sent while cache_news is still running
    // is heard too. News that is already there shows the corner at once.
    if (NewsService* n = m_news ? m_news->service() : nullptr) {
        if (n->get_news().is_table()) show_news_corner();
        else n->cache_news();
    }
    if (feature_on(services(), "hide_external_links")) {
        // play_corners passes over these two under the same feature, because its fade would clear
        // the hidden flag set here.
        for (const char* id : {"timeline_more_games", "timeline_privacy_policy"}) {
            if (ZView* v = view(id)) v->hidden = true;
        }
    }

    // A layout holds the start control of its own target only, so each of these buttons is bound
    // just where it exists.
    if (view("button_start")) on_click("button_start", [this] { open_slots(); });
    if (view("button_start_desktop")) on_click("button_start_desktop", [this] { open_slots(); });
    if (view("button_quit_desktop")) {
        on_click("button_quit_desktop", [this] { finish(Value(Table::make_record({{"quit", true}}))); });
    }
    on_click("button_close_popup", [this] { close_slots(); });
    on_click("button_options", [this] { open_options_popup(*this); });
    on_click("button_privacy_policy", [this] { open_privacy_policy(); });
    on_click("button_more_games", [this] { open_more_games(); });
    if (view("button_news")) {
        on_click("button_news", [this] {
            NewsService* n = m_news ? m_news->service() : nullptr;
            if (n) m_news->open(n->has_unseen().second);
        });
    }

    play_corners("anim_in", true);
    show_start_control(true);
    // Keys and the pad start on the start control.
    if (root()) root()->focus_view(view(view("button_start_desktop") ? "button_start_desktop" : "button_start"));
}

// The subscriptions go first because their callbacks capture this screen and reach into m_news.
// Each Move holds a bare view pointer, so the list must not outlive the views.
void StartScreen::torn_down() {
    m_link_sub = {};
    m_news_sub = {};
    m_restore.reset();
    m_news.reset();
    m_slots.reset();
    m_moves.clear();
}

void StartScreen::tick(double dt) {
    if (!m_ready_told) {
        // Shown and taking input from its first frame on.
        m_ready_told = true;
        emit("screen_slots-ready");
        emit("ftue-step", "screen_slots");
    }
    if (m_link_waiting && m_restore) {
        // Lowered before the call, so that a link arriving during check_link is kept for the next
        // frame. Without a restore popup the flag simply stays up.
        m_link_waiting = false;
        m_restore->check_link();
    }
    // Only the intro stage counts down. With ticks of 0.125 s the 0.333 s left become 0.208, 0.083
    // and -0.042, so the third tick ends it. Opening the slots earlier leaves the stage, and the
    // count stops.
    if (m_stage == Stage::intro && (m_intro_left -= dt) <= 0) m_stage = Stage::start;
    for (Move& m : m_moves) {
        // The cap matters on a long frame: ease_out(1.5) is 0.75, so without it a view would stop
        // three quarters of the way along.
        m.t = std::min(1.0, m.t + dt / k_move_time);
        const double k = ease_out(m.t);
        // Halfway in time, a view going from y = 100 to y = 500 is already at 100 + 400 * 0.75 =
        // 400.
        m.view->pos = {m.from.x + (m.to.x - m.from.x) * k, m.from.y + (m.to.y - m.from.y) * k};
        const double s = m.scale_from + (m.scale_to - m.scale_from) * k;
        m.view->scale = {s, s};
        m.view->alpha = m.alpha_from + (m.alpha_to - m.alpha_from) * k;
        if (m.t >= 1 && m.hide_at_end) m.view->hidden = true;
    }
    // Finished moves go after the loop, once their last position, scale and alpha have been
    // applied; erasing inside it would upset the iteration.
    std::erase_if(m_moves, [](const Move& m) { return m.t >= 1; });
}

// Returns false, leaving the key to the caller, during the intro and on the start while a popup is
// open.
bool StartScreen::back() {
    // The options' help pages name Escape as the way to show them.
    if (m_stage == Stage::start && popups().empty()) {
        open_options_popup(*this);
        return true;
    }
    if (m_stage != Stage::slots) return false;
    close_slots();
    return true;
}

bool StartScreen::menu_button() {
    if (m_stage != Stage::start) return false;
    if (popups().empty()) open_options_popup(*this);
    else close_popup();
    return true;
}

// Starts from the view's present place, scale and alpha, so turning round halfway makes no jump.
// If the view has no position under to_key it stays in place and only its scale changes.
void StartScreen::move(ZView* v, std::string_view to_key, double scale_to, bool hide_at_end) {
    if (!v) return;
    const std::optional<Vec2> to = ui_vec_of(v->field(to_key));
    // Keeps at most one Move per view. A leftover one would fight over the position, and one with
    // hide_at_end would hide a view that has just been brought back.
    std::erase_if(m_moves, [v](const Move& m) { return m.view == v; });
    v->hidden = false;
    m_moves.push_back(Move{v, v->pos, to.value_or(v->pos), v->scale.x, scale_to, v->alpha, v->alpha, 0, hide_at_end});
}

// Shares m_moves with move, so starting either one on a view cancels the other. When `to` equals
// the present alpha nothing visibly changes, and the entry serves as a timer for hide_at_end.
void StartScreen::fade(ZView* v, double to, bool hide_at_end) {
    if (!v) return;
    std::erase_if(m_moves, [v](const Move& m) { return m.view == v; });
    v->hidden = false;
    m_moves.push_back(Move{v, v->pos, v->pos, v->scale.x, v->scale.x, v->alpha, to, 0, hide_at_end});
}

void StartScreen::play_corners(const char* sequence, bool shown) {
    for (const char* id : k_corners) {
        auto* t = dynamic_cast<GGTimeline*>(view(id));
        // The news corner stays out until show_news_corner has set its flag, since the fade below
        // would unhide it.
        if (!t || (std::string_view(id) == "timeline_news" && !m_news_shown)) continue;
        if (std::string_view(id) != "timeline_options" && feature_on(services(), "hide_external_links")) continue;
        t->start(sequence);
        // Away, the corner buttons leave the focus order too, once out of sight.
        fade(t, t->alpha, !shown);
    }
}

// The timeline control disappears at once, while the desktop group fades over k_move_time and is
// hidden at the end.
void StartScreen::show_start_control(bool shown) {
    if (auto* t = dynamic_cast<GGTimeline*>(view("timeline_start"))) {
        t->hidden = !shown;
        if (shown) t->start("anim_in");
    }
    if (ZView* desktop = view("group_start_desktop")) fade(desktop, shown ? 1 : 0, !shown);
}

// Works from the intro as well as from the start stage; a second press, or one after the screen
// has finished, does nothing.
void StartScreen::open_slots() {
    if (m_stage == Stage::slots || finished()) return;
    m_stage = Stage::slots;
    // Done before the list is unhidden, so the window comes in with the present state of the
    // slots.
    if (m_slots) m_slots->refresh();
    play_corners("anim_out", false);
    show_start_control(false);
    ZView* logo = view("logo_exo_animations");
    if (logo) move(logo, "pos_up", logo->field("scale_up").number_or(1), false);
    move(view("group_slots_list"), "pos_shown", 1, false);
    if (m_slots && root()) root()->focus_view(m_slots->plate(1));
    // Comes last so that the message opens over the window, after the focus has been given to slot
    // 1.
    tell_set_aside();
}

void StartScreen::close_slots() {
    if (m_stage != Stage::slots) return;
    m_stage = Stage::start;
    // The list is hidden only when its move ends, so the player sees it leave.
    move(view("group_slots_list"), "pos_hidden", 1, true);
    move(view("logo_exo_animations"), "pos_shown", m_logo_scale, false);
    play_corners("anim_in", true);
    show_start_control(true);
    if (root()) root()->focus_view(view(view("button_start_desktop") ? "button_start_desktop" : "button_start"));
}

void StartScreen::tell_set_aside() {
    if (Storage* storage = services().storage) {
        // Asked again here because more slots may have been set aside since built collected the
        // first ones.
        for (SlotSetAside& s : storage->take_set_aside_slots()) m_untold.push_back(std::move(s));
    }
    if (m_untold.empty()) return;
    std::string text;
    for (const SlotSetAside& s : m_untold) {
        // The `this->` is needed: the local string `text` hides the method of that name.
        std::string line = this->text("SLOT_SET_ASIDE");
        for (const std::string& part : {slot_name(*this, s.index), s.file}) {
            // Each pass fills the first "%s" still left, so the slot's name goes in before the
            // file name. "%s: %s" becomes "SLOT 3: " followed by the file. Translations must keep
            // that order.
            if (const auto at = line.find("%s"); at != std::string::npos) line.replace(at, 2, part);
        }
        text += (text.empty() ? "" : "\n") + line;
    }
    // Cleared before the popup opens, so closing and reopening the window does not tell the same
    // slots again.
    m_untold.clear();
    ZView* plate = m_slots ? m_slots->plate(1) : nullptr;
    open_message_popup(*this, "popup_message", PopupMessage{text, {}, [this, plate] {
                                                                if (plate && root()) root()->focus_view(plate);
                                                            }, {}});
}

void StartScreen::slot_chosen(int index) {
    (void)index;
    emit("ftue-step", "click_on_slot");
    finish(Value(Table::make_record({{"next_item_name", "map"}})));
}

void StartScreen::news_cached(bool ok) {
    NewsService* n = m_news ? m_news->service() : nullptr;
    if (!ok || !n || !n->get_news().is_table()) return;
    show_news_corner();
    // Once per screen, over nothing else, the news may open by itself.
    const auto [force, page] = n->has_force_show();
    // The flag is set only when the popup really opens. If another popup is in the way, a later
    // news signal can still open it.
    if (force && !m_news_forced && popups().empty()) {
        m_news_forced = true;
        m_news->open(page);
    }
}

void StartScreen::show_news_corner() {
    if (m_news_shown) return;
    // Set even when the corner cannot come in now. News arriving while the slots are open waits,
    // and close_slots brings the corner in through play_corners.
    m_news_shown = true;
    auto* t = dynamic_cast<GGTimeline*>(view("timeline_news"));
    if (!t || m_stage == Stage::slots) return;
    t->hidden = false;
    t->start("anim_in");
}

void StartScreen::emit(std::string_view signal, std::string_view arg) {
    SignalBus* bus = services().signals;
    if (!bus) return;
    if (arg.empty()) bus->emit(signal);
    else bus->emit(signal, std::string(arg));
}

Value StartScreen::remote(std::string_view key) const {
    return services().remote_value ? services().remote_value(key) : Value();
}

void StartScreen::open_privacy_policy() {
    // The configured value is resolved for this build's bundle id. Anything but a string opens
    // nothing and, unlike in open_more_games, logs nothing.
    const Value url = value_for_build(remote("url_privacy_policy"), services().bundle_id);
    if (const std::string* u = url.if_string(); u && services().open_url) services().open_url(*u);
}

void StartScreen::open_more_games() {
    const Value url = value_for_build(remote("link_more_games"), services().bundle_id);
    const std::string* u = url.if_string();
    if (!u) {
        log().error("link_more_games[%s] is nil", services().bundle_id);
        return;
    }
    if (services().open_url) services().open_url(*u);
}

}  // namespace zq
