// Reward cards shown one after another, each written to the slot as it shows.
#include "game/rooms/claim_reward_view.hpp"

#include <algorithm>
#include <cctype>

#include "framework/core/format.hpp"
#include "framework/persist/slot_stars.hpp"
#include "framework/persist/storage.hpp"
#include "framework/engine/media.hpp"
#include "framework/ui/kit_views.hpp"
#include "framework/ui/tweens.hpp"
#include "framework/ui/window.hpp"
#include "game/menus/map_host.hpp"
#include "game/menus/menu_screen.hpp"
#include "game/rooms/progression_room.hpp"
#include "game/rooms/room_layouts.hpp"
#include "game/rooms/room_widgets.hpp"
#include "game/widgets/gg_timeline.hpp"

namespace zq {

namespace {

// Shows queued rewards as cards, one at a time, and writes what a card means to the save slot as
// it appears. Rewards enter through add_sequence followed by show, or through
// present_pending_star_rewards, which builds the queue from the stars in the slot. show_rewards
// moves the front of the queue into m_current, fills the views, calls alter_slot and arms the tap
// after a delay. tapped then goes on to the next card or closes the view. m_armed and m_current
// together decide whether a tap counts.
std::string upper(std::string s) {
    // toupper is defined for unsigned char values, so the cast keeps bytes above 127 from reaching
    // it as negative numbers.
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

bool has(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }

// A null root, an unknown id or a view that is no label changes nothing, so a layout may leave a
// label out.
void put_text(ZView* root, std::string_view id, const std::string& text) {
    if (auto* l = dynamic_cast<ZLabel*>(root ? root->ci(id) : nullptr)) l->text = text;
}

// The picture, title and name line of a card, by the first rule its name matches.
struct CardLook {
    std::string picture, title, name_line;
};

CardLook card_look(const ClaimReward& rd, MenuScreen& s) {
    const std::string& n = rd.name;
    const auto t = [&s](const std::string& key) { return upper(s.text(key)); };
    // The space belongs to the quantity: 3 gives "3 " before the name, and a reward without one
    // starts straight with the name.
    const std::string qty = rd.qty ? format_number(*rd.qty) + " " : "";
    const std::string own_name = t(upper(n) + "_NAME");
    // Rules match a part anywhere in the name and the first match wins, so their order matters.
    // "tower_mage" loses its first six characters and gives "tower_portraits_big_mage", with the
    // name text under "TOWER_MAGE_NAME". The min keeps substr from throwing on a name shorter than
    // the prefix: "tower" gives an empty rest.
    if (has(n, "tower")) return {"tower_portraits_big_" + n.substr(std::min<std::size_t>(6, n.size())), t("UNLOCK_NEW_TOWER"), own_name};
    if (has(n, "hero")) return {"hero_portraits_big_" + n, t("UNLOCK_NEW_HERO"), own_name};
    if (has(n, "power")) return {"power_portraits_big_" + n.substr(std::min<std::size_t>(6, n.size())), t("UNLOCK_NEW_POWER"), own_name};
    // Here the prefix has five characters: "item_bomb" reads the text "ITEM_BOMB_NAME", with the
    // quantity in front of it. The name line stays empty because the title already carries the
    // name.
    if (has(n, "item")) return {"portraits_big_" + n, qty + t("ITEM_" + upper(n.substr(std::min<std::size_t>(5, n.size()))) + "_NAME"), ""};
    if (has(n, "gems")) return {n == "reward_gems" ? "item_portrait_big_gem" : "portraits_big_" + n, qty + t("REWARD_GEMS_NAME"), ""};
    if (has(n, "modes_impossible_unlock")) return {"difficulty_impossible", t("CLAIM_REWARDS_UNLOCK_IMPOSSIBLE_MODE"), ""};
    if (has(n, "modes_unlock")) return {"portraits_big_" + n, t("CLAIM_REWARDS_UNLOCK_MODES"), ""};
    if (has(n, "update_")) return {"portraits_big_" + n, t("CLAIM_REWARDS_UNLOCK_CAMPAIGN"), t("CARD_REWARDS_" + upper(n))};
    return {"item_portrait_big_gem", t("UNLOCK_CHEST"), ""};
}

}  // namespace

std::vector<ClaimReward> pending_star_rewards(const std::vector<ProgressionReward>& rewards, double last_stars,
                                              double total_stars) {
    std::vector<ClaimReward> out;
    for (const ProgressionReward& r : rewards) {
        // The lower bound is excluded and the upper one included. With 5 stars claimed and 10 in
        // total, a reward at 5 is left out, while those at 6 and at 10 are taken.
        if (r.stars > last_stars && r.stars <= total_stars) {
            ClaimReward c;
            c.name = r.name;
            c.qty = r.qty;
            c.stars = r.stars;
            c.auto_equip = true;
            out.push_back(std::move(c));
        }
    }
    return out;
}

// The cards neither slide nor fade, and want no shared background.
ClaimRewardView::ClaimRewardView(MenuScreen& screen) : RoomView(screen, "ClaimRewardView") { m_checks_keys = false; }

void ClaimRewardView::built() {
    RoomView::built();
    // Two holder ids are tried in turn; without either, the layout goes straight into this view.
    ZView* holder = ci("claim_rewards_main");
    if (!holder) holder = ci("card_rewards_main");
    fill_from_layout(screen(), holder ? *holder : *this, "room_claim_rewards");
    // Above the card: it blocks every input while a card shows and takes the tap that moves on.
    auto overlay = std::make_unique<ZView>();
    overlay->id = "claim_rewards_overlay";
    overlay->pos = {-10000, -10000};
    overlay->size = {20000, 20000};
    overlay->alpha = 0;
    overlay->focusable = true;
    overlay->propagate_on_click = overlay->propagate_on_down = overlay->propagate_on_up = false;
    overlay->propagate_drag = overlay->propagate_on_touch_down = overlay->propagate_on_touch_move = false;
    // Starts switched off; show_rewards turns it on for a card, and the last tap or on_hide turns
    // it off again.
    overlay->disable(false);
    overlay->on_click_fn = [this](ZView&) { tapped(); };
    // The view tree owns the overlay from here on. The member is a plain pointer taken from the
    // returned reference, since the unique_ptr has been moved from.
    m_overlay = &add_child(std::move(overlay));
    initial_focus_id = "claim_rewards_overlay";
    put_text(this, "label_tap_to_continue",
             screen().text(screen().services().is_mobile() ? "CLAIM_REWARD_TAP_TO_CONTINUE" : "CLAIM_REWARD_CLICK_TO_CONTINUE"));
}

// Appends without starting anything, so several sequences can be joined before show. A reward
// marked hidden is dropped here, which means that its slot changes are not made either.
void ClaimRewardView::add_sequence(const std::vector<ClaimReward>& sequence) {
    for (const ClaimReward& reward : sequence)
        if (!reward.hide_reward) m_queue.push_back(reward);
}

void ClaimRewardView::show() {
    // Must come first: show_rewards takes the front of the queue, which is undefined on an empty
    // deque.
    if (m_queue.empty()) return;
    RoomView::show();
    // Shown again while the last close fades: the background comes back whole.
    for (const char* part : {"timeline_bg", "timeline_r"}) {
        if (ZView* v = ci(part)) {
            // The fade is cancelled before alpha is restored; a tween still running would pull it
            // down again.
            if (UiTweens* t = tweens()) t->cancel(v);
            v->alpha = 1;
        }
    }
    if (ZView* card = ci("timeline_r")) card->hidden = true;
    // The backdrop stands at once at the end of its fade in.
    if (auto* bg = dynamic_cast<GGTimeline*>(ci("timeline_bg")); bg && bg->has_sequence("bg_in"))
        bg->jump(bg->clip("bg_in")->to / bg->fps.value_or(30), true);
    // Escape, backspace and the pad's B act as the tap: a card moves on, none is skipped.
    screen().set_back_handler(*this, [this] {
        // tapped ignores the press until the card is armed, and the handler returns true in both
        // cases.
        tapped();
        return true;
    });
    show_rewards(true);
}

void ClaimRewardView::show_rewards(bool first) {
    // Sounds of the first card start 40 frames at 30 per second, about 1.33 s, later than those of
    // the following ones. The unlock sound thus comes 2.35 s into a later card and about 3.68 s
    // into the first.
    const double d = first ? 40.0 / 30 : 0;
    // Disarmed until the timer below fires, so a tap during the reveal does not skip the card.
    m_armed = false;
    m_overlay->enable();
    // Copied before the pop, which destroys the queue's element. rd refers to the copy, which
    // stays until the next card or on_hide.
    m_current = m_queue.front();
    m_queue.pop_front();
    const ClaimReward& rd = *m_current;
    if (SoundDb* s = screen().services().env.sounds) {
        s->queue("GUICardPreGlow", Value(Table::make_record({{"delay", d}})));
        s->queue("GUICardUnlock", Value(Table::make_record({{"delay", 60.0 / 30 + 0.35 + d}})));
        if (!rd.sound.empty()) s->queue(rd.sound, Value(Table::make_record({{"delay", 65.0 / 30 + 0.35 + d}})));
    }
    if (ZView* icon = ci("image_r_rewardicon")) {
        icon->image_name = rd.name == "reward_gems"                ? "item_portrait_small_gem"
                           : rd.name == "modes_impossible_unlock" ? "progression_difficulty_unlock"
                                                                  : "progression_" + rd.name;
    }
    const CardLook look = card_look(rd, screen());
    if (ZView* big = ci("image_portrait_big")) big->image_name = look.picture;
    put_text(this, "label_unlock_tower_title", look.title);
    put_text(this, "label_unlock_reward_name", look.name_line);
    // The slot takes the reward when its card shows, not when it is tapped.
    alter_slot(rd);
    if (ZView* card = ci("timeline_r")) {
        card->hidden = false;
        card->alpha = 1;
    }
    // Each card plays its reveal from its first frame.
    play_sequence(*this, "timeline_r", "anim_run");
    // The tap line comes back after 4 s, while taps already count from 80/30, about 2.67 s.
    if (ZView* line = ci("label_tap_to_continue")) line->hidden = true;
    if (UiTweens* t = tweens()) {
        t->after(this, k_armed_after, [this] {
            m_armed = true;
            // Focus goes to the overlay once taps count, so a key press that activates the focused
            // view reaches it.
            if (ZWindow* w = window()) w->focus_view(m_overlay);
        });
        t->after(this, 4, [this] {
            if (ZView* line = ci("label_tap_to_continue")) line->hidden = false;
        });
    }
}

// Applies one reward in two stages: the equip through the map host, then gems and stars on a
// freshly loaded slot. Without storage or a slot the card still shows, but nothing is written.
void ClaimRewardView::alter_slot(const ClaimReward& rd) {
    Storage* storage = screen().services().storage;
    const TablePtr slot = storage ? storage->load_slot() : nullptr;
    if (!slot) return;
    MapHost* map = map_host_of(screen());
    const TablePtr settings = screen().services().game_settings;
    const auto selected = [&](const char* group, const char* list) -> const Table* {
        // A missing group or list gives null, which equip below counts as an empty list.
        const Table* g = slot->get(group).if_table();
        return g ? g->get(list).if_table() : nullptr;
    };
    const auto equip = [&](const char* group, const char* list, const char* limit_key, const std::string& name) {
        const Table* sel = selected(group, list);
        const std::size_t count = sel ? sel->length() : 0;
        // A missing limit reads as 0, and no count is below that, so nothing is equipped without
        // the setting.
        const double limit = settings ? settings->get(limit_key).number_or(0) : 0;
        const bool held = sel && std::any_of(sel->array().begin(), sel->array().end(),
                                             [&](const Value& v) { return v.string_or("") == name; });
        // Places count from 1: with two units held and a limit of four, the new one goes to place
        // 3. A full list, a unit already in it or a missing map host leaves the selection as it
        // is.
        if (map && static_cast<double>(count) < limit && !held) map->equip_unit(group, name, static_cast<int>(count) + 1);
    };
    if (rd.auto_equip) {
        const std::string short_name = rd.name.substr(std::min<std::size_t>(6, rd.name.size()));
        if (has(rd.name, "tower")) {
            equip("towers", "selected", "number_of_towers", short_name);
        } else if (has(rd.name, "hero")) {
            // Heroes are listed under their full name, while towers and powers lose the
            // six-character prefix.
            equip("heroes", "team", "number_of_heroes", rd.name);
        } else {
            equip("powers", "selected", "number_of_powers", short_name);
        }
    }
    // The equip saved a slot of its own; the stars go into the one saved last.
    const TablePtr now = storage->load_slot();
    if (!now) return;
    // A star reward of gems pays them as its card shows; its stars, written
    // below, keep it from being presented (and paid) again.
    if (rd.stars && rd.name == "reward_gems" && rd.qty) {
        const double gems = now->get("gems").number_or(0) + *rd.qty;
        now->set("gems", gems);
        if (map) map->update_gems(gems);
    }
    if (rd.stars) {
        Value progression = now->get("progression");
        // A slot without progression gets an empty table, read back so that the star count below
        // has a table to go into.
        if (!progression.is_table()) now->set("progression", Value(Table::make())), progression = now->get("progression");
        // Recorded card by card: if the game ends after the card for 6 stars, rewards above 6 are
        // still pending next time.
        progression.if_table()->set("last_stars", *rd.stars);
    }
    storage->save_slot(now);
}

// Returns true when cards were started; a missing slot, missing settings or nothing pending gives
// false and leaves the view unshown.
bool ClaimRewardView::present_pending_star_rewards() {
    Storage* storage = screen().services().storage;
    const TablePtr slot = storage ? storage->load_slot() : nullptr;
    const TablePtr settings = screen().services().game_settings;
    if (!slot || !settings) return false;
    const Table* progression = slot->get("progression").if_table();
    // A slot with no claimed stars recorded counts as 0, so rewards from the first star up are
    // pending.
    const double last = progression ? progression->get("last_stars").number_or(0) : 0;
    const std::vector<ClaimReward> pending = pending_star_rewards(
        read_progression_rewards(screen().services().data / "progression_rewards.tbl", screen().log()), last,
        slot_total_stars(slot.get(), *settings));
    if (pending.empty()) return false;
    add_sequence(pending);
    show();
    return true;
}

void ClaimRewardView::tapped() {
    if (!m_armed || !m_current) return;
    // Disarmed before anything else, so a quick second tap cannot move on twice.
    m_armed = false;
    if (!m_current->sound.empty()) {
        // Cuts off the card's own sound, which may still be playing or waiting on its delay.
        if (SoundDb* s = screen().services().env.sounds) s->stop(m_current->sound);
    }
    if (!m_queue.empty()) {
        show_rewards(false);
        return;
    }
    // Switched off before the closing fade, so the overlay does not take input while the view
    // disappears.
    m_overlay->disable(false);
    if (MapHost* map = map_host_of(screen())) {
        // New units are checked before the room is hidden; without a map host the view hides
        // itself.
        map->check_new_units();
        map->hide_room(id);
    } else {
        hide();
    }
}

void ClaimRewardView::fade_out(UiTweens& tweens, std::function<void()> gone) {
    // The backdrop plays its fade out and the card fades with it; the view goes with them.
    if (!play_sequence(*this, "timeline_bg", "bg_out"))
        if (ZView* v = ci("timeline_bg")) tweens.tween_fields(*v, {{"alpha", 0}}, 10.0 / 30, EaseKind::linear);
    if (ZView* v = ci("timeline_r")) tweens.tween_fields(*v, {{"alpha", 0}}, 10.0 / 30, EaseKind::linear);
    // Waits the same 10 frames, a third of a second, as the alpha tweens, so gone runs when they
    // have finished.
    tweens.after(this, 10.0 / 30, std::move(gone));
}

void ClaimRewardView::on_hide() {
    m_current.reset();
    m_armed = false;
    // The pointer is null until built has run, and a hide may come before that.
    if (m_overlay) m_overlay->disable(false);
}

}  // namespace zq
