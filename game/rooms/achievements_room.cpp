// The achievements room: cards from the slot, the claim of their gems, the
// desktop pages and the phone strip.
#include "game/rooms/achievements_room.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "framework/core/format.hpp"
#include "framework/core/signal.hpp"
#include "framework/persist/storage.hpp"
#include "framework/engine/media.hpp"
#include "framework/ui/kit_views.hpp"
#include "framework/ui/tweens.hpp"
#include "game/menus/map_host.hpp"
#include "game/menus/menu_screen.hpp"
#include "game/rooms/room_layouts.hpp"
#include "game/rooms/room_strip.hpp"
#include "game/rooms/room_widgets.hpp"
#include "game/widgets/widget_classes.hpp"

namespace zq {

namespace {

// A null root, an id with no match or a view that is not a ZLabel leaves everything as it was, so
// card layouts may omit a label without a check at the call.
void put_text(ZView* root, std::string_view id, const std::string& text) {
    if (auto* l = dynamic_cast<ZLabel*>(root ? root->ci(id) : nullptr)) l->text = text;
}

// A null list counts as empty, which lets callers pass the result of if_table() straight in. An
// entry that is not a string compares as "".
bool listed(const Table* list, std::string_view name) {
    if (!list) return false;
    return std::any_of(list->array().begin(), list->array().end(),
                       [&](const Value& v) { return v.string_or("") == name; });
}

std::string icon_name(int icon) { return format("achievements_icons_%03d", icon); }

}  // namespace

// Judges from the slot and the table rows, not from built cards, so rewards on desktop pages that
// are not showing count too. With no_gems set there is nothing to claim, and without a slot or its
// achievements table the answer is false.
bool AchievementsRoomView::has_something_to_take() const {
    const MenuServices& s = screen().services();
    if (const Table* features = s.features.get(); features && features->get("no_gems").truthy()) return false;
    const TablePtr slot = s.storage ? s.storage->load_slot() : nullptr;
    const Table* earned = slot ? slot->get("achievements").if_table() : nullptr;
    const Table* claimed = slot ? slot->get("achievements_claimed").if_table() : nullptr;
    return earned && std::any_of(m_rows.begin(), m_rows.end(), [&](const AchievementRow& row) {
               return earned->get(row.name).truthy() && !listed(claimed, row.name);
           });
}

// Keeps a reference to the room and its own copy of the row, so the room must outlive the card.
// The look is not built until initialize() runs.
AchievementItem::AchievementItem(AchievementsRoomView& room, AchievementRow row)
    : m_room(room), m_row(std::move(row)) {}

// Can run again at any time: it drops the old children and reads the slot afresh. Without storage
// or a slot the card counts as not completed. It adds one card view if the achievement is not done
// or already claimed, and two if a claim is waiting.
void AchievementItem::initialize() {
    remove_children();
    MenuScreen& screen = m_room.menu();
    Storage* storage = screen.services().storage;
    const TablePtr slot = storage ? storage->load_slot() : nullptr;
    const Table* earned = slot ? slot->get("achievements").if_table() : nullptr;
    completed = earned && earned->get(m_row.name).truthy();
    const Table* features = screen.services().features.get();
    // With no_gems every card counts as claimed, so a completed one goes straight to its done look
    // with no claim button. The flag can therefore be true on a card that is not completed, which
    // is why the room's loops test completed as well.
    claimed = (features && features->get("no_gems").truthy()) ||
              listed(slot ? slot->get("achievements_claimed").if_table() : nullptr, m_row.name);
    const std::string name = screen.text("ACHIEVEMENT_" + m_row.name + "_NAME");
    const std::string desc = screen.text("ACHIEVEMENT_" + m_row.name + "_DESCRIPTION");
    // Shared by the three card layouts, which use the same ids for name, description, icon and
    // reward. Just the icon name differs, with "_disabled" added for a card not yet done.
    const auto fill = [&](ZView& card, const std::string& icon) {
        put_text(&card, "label_achievement_room_name", name);
        put_text(&card, "label_achievement_room_desc", desc);
        if (ZView* i = card.ci("image_achievement_icon")) i->image_name = icon;
        put_text(&card, "label_achievement_room_gem_reward", format("%d", static_cast<int>(m_row.reward)));
    };
    if (!completed) {
        std::unique_ptr<ZView> card = screen.build("group_achievement_room_achievement_disabled");
        if (!card) return;
        fill(*card, icon_name(m_row.icon) + "_disabled");
        ZView* bar = card->ci("image_achievements_room_progress_bar");
        ZView* left = card->ci("image_achievements_room_progress_bar_left");
        ZView* right = card->ci("image_achievements_room_progress_bar_right");
        const ZView* bg = card->ci("image_achievements_room_progress_bg");
        double p = 0;
        // Goals that must be met in one playthrough are shown like achievements without a goal:
        // "0/1" and no bar, with the counter left unread.
        if (m_row.goal && !m_row.one_playthrough) {
            const Table* counters = slot ? slot->get("achievement_counters").if_table() : nullptr;
            const double progress = counters ? counters->get(m_row.name).number_or(0) : 0;
            put_text(card.get(), "label_achievement_room_achievement_progress",
                     format_number(progress) + "/" + format_number(*m_row.goal));
            // A counter of 120 against a goal of 500 gives 0.24. The cap at 1 keeps the bar inside
            // its background when the counter has passed the goal, while the label above still
            // shows the raw count; a goal of 0 skips the division.
            p = *m_row.goal > 0 ? std::min(progress / *m_row.goal, 1.0) : 0;
        } else {
            put_text(card.get(), "label_achievement_room_achievement_progress", "0/1");
        }
        if (bar && left && right && bg && p > 0) {
            // The middle piece grows from the bar's left end; the caps close it.
            const double w = bg->size.x;
            // The width of the right cap as a share of the background. Below e the left cap stands
            // alone, from e up to 2e both caps show without the middle, and from 2e on all three
            // pieces show.
            const double e = right->size.x / w;
            // With a background 200 wide, a cap 10 wide and p at 0.5, e is 0.05: the bar moves 50
            // to the left and gets a scale of 0.45, the missing 0.05 being the cap's share.
            bar->pos.x += (p - 1) * w / 2;
            bar->scale.x = p - e;
            if (p < e) {
                right->hidden = bar->hidden = true;
            } else {
                // Reads bar->pos.x after the shift above, so the bar must be moved before the cap
                // is placed.
                right->pos.x = bar->pos.x + p * w / 2 - right->size.x / 2 - right->anchor.x;
                if (p < 2 * e) bar->hidden = true;
            }
        } else {
            for (ZView* v : {bar, left, right})
                if (v) v->hidden = true;
        }
        add_child(std::move(card));
        return;
    }
    std::unique_ptr<ZView> done = screen.build("group_achievement_room_achievement");
    if (!done) return;
    fill(*done, icon_name(m_row.icon));
    // Added before the claim card because claim() finds it as the first child.
    ZView& done_card = add_child(std::move(done));
    if (claimed) {
        // Told again to the outside services on a desktop, where the icon takes clicks.
        if (ZView* icon = done_card.ci("image_achievement_icon"); icon && !screen.services().is_mobile()) {
            icon->on_click_fn = [this, &screen](ZView&) {
                screen.log().info("Manually retriggering achievement signal for ach %s", m_row.name);
                if (SignalBus* bus = screen.services().signals) {
                    const Value n{m_row.name};
                    bus->emit("got-achievement", std::span<const Value>(&n, 1));
                }
            };
        }
        return;
    }
    // Stays hidden behind the claim card until claim() reveals it, so a claim needs no rebuild.
    done_card.hidden = true;
    std::unique_ptr<ZView> claim_card = screen.build("group_achievement_room_claim");
    if (!claim_card) return;
    fill(*claim_card, icon_name(m_row.icon));
    set_hidden(claim_card.get(), "animation_achievement_room_claim_gems", true);
    if (ZView* button = claim_card->ci("achievement_room_achievement_claim_button")) {
        button->hidden = false;
        button->on_click_fn = [this](ZView& b) { claim(b); };
    }
    add_child(std::move(claim_card));
}

// Changes the look first and the slot afterwards. The card is not rebuilt: the done card appears
// beneath while the button fades out over a second.
void AchievementItem::claim(ZView& button) {
    // One card claims once, whatever the clicks that follow.
    button.disable(false);
    // Set at once, so the indicators and the scroll to the next claimable card pass over this one
    // from now on.
    claimed = true;
    if (ZView* gems = ci("animation_achievement_room_claim_gems")) {
        gems->hidden = false;
        gems->ts = 0;
        // The burst plays once (22 frames) and is gone, leaving the done card clear.
        if (UiTweens* t = gems->tweens()) t->after(gems, 22.0 / 30, [gems] { gems->hidden = true; });
    }
    if (!children().empty()) children().front()->hidden = false;
    if (UiTweens* t = button.tweens()) {
        t->tween_fields(button, {{"alpha", 0}}, 1, EaseKind::quad_out);
        if (ZView* glow = button.ci("image_achievements_room_achievement_claim_glow"))
            t->tween_fields(*glow, {{"alpha", 0}}, 0.1, EaseKind::quad_out);
    } else {
        button.alpha = 0;
    }
    MenuScreen& screen = m_room.menu();
    if (SoundDb* s = screen.services().env.sounds) s->queue("GUIAchievementClaim");
    Storage* storage = screen.services().storage;
    // The slot is loaded again instead of kept from initialize(), so the gems are added to the
    // current total and the saved list has the last word: a name already in it earns nothing more.
    const TablePtr slot = storage ? storage->load_slot() : nullptr;
    Table* list = slot ? slot->get("achievements_claimed").if_table() : nullptr;
    if (!list || listed(list, m_row.name)) return;
    // The name and the gems go into the same save, so the reward is not stored without the mark
    // that stops a second one. A slot with 7 gems and a reward of 30 is saved with 37.
    list->push(Value(m_row.name));
    const double gems = slot->get("gems").number_or(0) + m_row.reward;
    slot->set("gems", gems);
    storage->save_slot(slot);
    // The map gets the new total, not the amount added.
    if (MapHost* map = map_host_of(screen)) map->update_gems(gems);
}

AchievementsRoomView::AchievementsRoomView(MenuScreen& screen) : RoomView(screen, "AchievementsRoomView") {
    // The rows are read once here and fix the card order for pages and strip alike. built() relies
    // on them for the page count, and has_something_to_take() can use them before any card exists.
    const MenuServices& s = screen.services();
    m_rows = read_achievement_rows_file(s.data / "achievements_data.tbl", s.target.target,
                                        s.features && s.features->get("censored_cn").truthy(), screen.log());
}

bool AchievementsRoomView::is_mobile() const { return screen().services().is_mobile(); }

// Rounds up: 60 rows on 12 slots give (60 + 11) / 12 = 5 pages, and a 61st row would make 6. The
// phone strip fills no slots, so the count there is 0 and the division is skipped.
int AchievementsRoomView::page_count() const {
    if (m_slots.empty()) return 0;
    return static_cast<int>((m_rows.size() + m_slots.size() - 1) / m_slots.size());
}

// The order matters: default ids go in before the base class builds, the room layout is filled in
// next, and the lookups by id that follow depend on both. Ids already set are kept.
void AchievementsRoomView::built() {
    if (content_id.empty()) content_id = "group_achievements_room_container";
    if (background_id.empty()) background_id = "modal_bg_rooms";
    RoomView::built();
    if (ZView* holder = ci(content_id)) fill_from_layout(screen(), *holder, "room_achievements");
    // The rooms' illustration shows behind the cards on phones only.
    if (ZView* bg = ci("image_room_bg")) bg->hidden = !is_mobile();
    // The layout carries sample cards, which are hidden because the real ones are built
    // separately. The two indicator buttons are real and come back through refresh_indicators().
    for (const char* sample : {"group_achievement_room_claim", "group_achievement_room_achievement_disabled",
                               "group_achievement_room_achievement", "achievement_room_amount_indicator_left_button",
                               "achievement_room_amount_indicator_button"})
        set_hidden(this, sample, true);
    if (initial_focus_id.empty()) initial_focus_id = is_mobile() ? "button_room_back" : "button_close_popup";
    // The presence of the desktop page in the layout, not is_mobile(), decides between pager and
    // strip.
    if (ZView* page = ci("achievements_page_desktop")) {
        // The placeholders ach_01, ach_02 and so on mark where cards go. Their id, position and
        // scale are copied before the page is emptied, and their number sets the cards per page,
        // so this must come before any use of page_count().
        for (std::size_t i = 1; i <= page->children().size(); ++i) {
            if (const ZView* slot = page->ci(format("ach_%02d", static_cast<int>(i))))
                m_slots.push_back(Slot{slot->id, slot->pos, slot->scale});
        }
        page->remove_children();
        set_hidden(this, "button_room_back", true);
        // The pager's first button stands for them all: one per page, in a row.
        if (ZView* pager = ci("pager")) {
            if (ZView* first = pager->ci("button_page_01")) {
                // The size is read before the sample button is removed, since first is not to be
                // used after that.
                const double pitch = first->size.x + 8;
                pager->remove_child(*first);
                for (int p = 1; p <= page_count(); ++p) {
                    std::unique_ptr<ZView> b = screen().build("toggle_bg_pager_desktop");
                    if (!b) break;
                    b->id = format("button_page_%02d", p);
                    // Page 1 sits at x 0 and page 3 at two pitches. With buttons 40 wide the pitch
                    // is 48, and five pages give a background of 5 * 48 + 8 = 248.
                    b->pos = {(p - 1) * pitch, 0};
                    put_text(b.get(), "label_page", format("%d", p));
                    b->on_click_fn = [this, p](ZView&) { show_page(p); };
                    pager->add_child(std::move(b));
                }
                if (ZView* bg = pager->ci("pager_bg")) bg->size.x = page_count() * pitch + 8;
            }
        }
        // Comes after the pager is built, so the first page's button is there to be switched on.
        show_page(1);
    } else {
        build_strip();
    }
}

// The pointers are borrowed from the page or strip. show_page() replaces the desktop cards, so
// fetch them again after a page change.
std::vector<AchievementItem*> AchievementsRoomView::cards() const {
    std::vector<AchievementItem*> out;
    const ZView* holder = m_strip ? m_strip : ci("achievements_page_desktop");
    if (!holder) return out;
    for (const auto& c : holder->children())
        if (auto* item = dynamic_cast<AchievementItem*>(c.get())) out.push_back(item);
    return out;
}

// Rebuilds the cards from the slot even when the page is already showing. page_idx must be at
// least 1 and is not clamped here; change_page() does that.
void AchievementsRoomView::show_page(int page_idx) {
    ZView* page = ci("achievements_page_desktop");
    if (!page || m_slots.empty()) return;
    page->remove_children();
    m_page_idx = page_idx;
    // With 12 slots, page 4 starts at row index 36. The loop also stops at the end of the rows, so
    // a short last page leaves its remaining slots empty.
    const std::size_t first = static_cast<std::size_t>(page_idx - 1) * m_slots.size();
    for (std::size_t i = 0; i < m_slots.size() && first + i < m_rows.size(); ++i) {
        auto card = std::make_unique<AchievementItem>(*this, m_rows[first + i]);
        card->id = m_slots[i].id;
        card->pos = m_slots[i].pos;
        card->scale = m_slots[i].scale;
        card->initialize();
        page->add_child(std::move(card));
    }
    if (ZView* pager = ci("pager")) {
        for (int p = 1; p <= page_count(); ++p) {
            if (auto* t = dynamic_cast<GG5ToggleButton*>(pager->ci(format("button_page_%02d", p)))) {
                t->value = p == page_idx;
                // The value is written directly, so the matching image is set along with it.
                t->image_name = t->value ? t->true_image_name : t->false_image_name;
            }
        }
    }
}

// At either end, or for another word, the current page is built again. The inner max keeps the
// upper bound of the clamp from falling below 1 when there are no rows.
void AchievementsRoomView::change_page(std::string_view dir) {
    if (m_slots.empty()) return;
    int next = m_page_idx;
    if (dir == "next") next += 1;
    if (dir == "prev") next -= 1;
    show_page(std::clamp(next, 1, std::max(1, page_count())));
}

// The phone strip: every card at once, three to a column, dragged sideways.
void AchievementsRoomView::build_strip() {
    ZView* container = ci("group_achievements_room_cards_container");
    if (!container) return;
    // The container's place once its timeline has brought it in.
    const Vec2 rest =
        sequence_end_pos(ci("timeline_achievements_room_cards_container"), container->id, "anim_in").value_or(container->pos);
    const TablePtr ctx = screen().layout_ctx();
    const double sw = ctx->get("sw").number_or(1728);
    const double sh = ctx->get("sh").number_or(768);
    const Table* sf = ctx->get("safe_frame").if_table();
    const double left = sf ? sf->get("l").number_or(0) : 0;
    auto strip = std::make_unique<ZView>();
    strip->id = "achievements_items_group";
    strip->can_drag = true;
    const double columns = std::ceil(static_cast<double>(m_rows.size()) / k_rows_per_column);
    strip->size = {columns * k_column_pitch + 2 * k_offset_x, sh};
    // The leftmost x the strip may rest at, zero or negative. For 60 cards, 20 columns take 11194;
    // with rest.x 0 and a screen 1728 wide the limit is -(11194 - 1728 + 240) = -9706. A strip
    // that fits the screen gets 0.
    m_drag_limit_x = std::min(0.0, -(rest.x + columns * k_column_pitch - sw + 2 * k_offset_x));
    // The middle of the screen in the container's own coordinates, where the second card of a
    // column goes.
    const double center_y = sh / 2 - rest.y;
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        // Whole-number division before the cast: index 7 gives column 2, row 1. Columns fill from
        // top to bottom, then to the right.
        const auto column = static_cast<double>(i / k_rows_per_column);
        const auto row = static_cast<double>(i % k_rows_per_column);
        auto card = std::make_unique<AchievementItem>(*this, m_rows[i]);
        // The first column lies at left + 399.85 and the next 559.7 further on; the rows lie 231
        // above the middle, on it and 231 below.
        card->pos = {left + (column + 1) * k_column_pitch - k_column_pitch / 2 + k_offset_x,
                     center_y + (row - 1) * k_row_pitch};
        card->initialize();
        strip->add_child(std::move(card));
    }
    // The container owns the strip. A non-null m_strip is also what marks the phone mode for
    // cards(), update() and the scrolling.
    m_strip = &container->add_child(std::move(strip));
    const auto bind = [this](const char* button, const char* dir) {
        if (ZView* b = ci(button)) b->on_click_fn = [this, dir](ZView&) {
            if (SoundDb* s = screen().services().env.sounds) s->queue("GUIButtonCommon");
            scroll_to_next_claimable(dir);
        };
    };
    bind("achievement_room_amount_indicator_left_button", "left");
    bind("achievement_room_amount_indicator_button", "right");
}

double AchievementsRoomView::strip_x() const { return m_strip ? m_strip->pos.x : 0; }

// Picks the nearest completed, unclaimed card beyond the given screen edge, judged by the card's x
// alone. If there is none, the strip stays where it is.
void AchievementsRoomView::scroll_to_next_claimable(std::string_view direction) {
    if (!m_strip) return;
    const double sw = screen().layout_ctx()->get("sw").number_or(1728);
    // The strip's x is negative when scrolled, so l is the left screen edge in strip coordinates:
    // at x -1000 a screen 1728 wide covers 1000 to 2728.
    const double l = -m_strip->pos.x;
    double best = std::numeric_limits<double>::infinity();
    std::optional<double> target;
    for (AchievementItem* c : cards()) {
        if (!c->completed || c->claimed) continue;
        const double x = c->pos.x;
        // Both distances are measured from the left edge, which is enough to rank cards on one
        // side; -1 rules a card out. Of several cards in a column the first wins, because the
        // comparison is strict.
        const double d = direction == "left" ? (x < l ? l - x : -1) : (x > l + sw ? x - l : -1);
        if (d >= 0 && d < best) best = d, target = x;
    }
    if (!target) return;
    // With k_offset_x at 120 the last two terms cancel, so the card's x lands mid-screen: 3198.35
    // - 864 gives a strip x of -2334.35. The clamp keeps the strip between its start and its drag
    // limit.
    const double d = std::clamp(*target - sw / 2 + k_offset_x - 2 * 60, 0.0, -m_drag_limit_x);
    if (UiTweens* t = m_strip->tweens()) {
        t->tween_fields(*m_strip, {{"x", -d}}, 0.5, EaseKind::quad_out);
    } else {
        m_strip->pos.x = -d;
    }
}

// Uses the same edge tests as scroll_to_next_claimable(), so a button that shows a count has a
// card to scroll to. A card exactly on an edge counts as on screen.
void AchievementsRoomView::refresh_indicators() {
    if (!m_strip) return;
    const double sw = screen().layout_ctx()->get("sw").number_or(1728);
    const double l = -m_strip->pos.x;
    int left = 0, right = 0;
    for (AchievementItem* c : cards()) {
        if (!c->completed || c->claimed) continue;
        left += c->pos.x < l;
        right += c->pos.x > l + sw;
    }
    const auto show = [this](const char* button, int n) {
        if (ZView* b = ci(button)) {
            b->hidden = n == 0;
            put_text(b, "label_achievement_room_amount_indicator", format("%d", n));
        }
    };
    show("achievement_room_amount_indicator_left_button", left);
    show("achievement_room_amount_indicator_button", right);
}

// The spring back runs each frame to keep up with a drag, while the indicators, which walk the
// whole strip, are counted about five times a second. The desktop page needs neither.
void AchievementsRoomView::update(double dt) {
    RoomView::update(dt);
    if (!m_strip) return;
    spring_back(*m_strip, m_drag_limit_x);
    m_indicator_clock += dt;
    if (m_indicator_clock >= 0.2) {
        m_indicator_clock = 0;
        refresh_indicators();
    }
}

void AchievementsRoomView::on_show() {
    // The cards come in from the right; on phones the back button from the left.
    play_sequence(*this, "timeline_achievements_room_cards_container", "anim_in");
    if (is_mobile()) play_sequence(*this, "timeline_room_back_btn", "btn_back_in");
    // Hidden until the next count in update(), so numbers from the last visit do not show.
    set_hidden(this, "achievement_room_amount_indicator_left_button", true);
    set_hidden(this, "achievement_room_amount_indicator_button", true);
    const std::vector<AchievementItem*> all = cards();
    // Starts from the strip's left end, where on_hide() put it. If the claimable cards are already
    // on screen the call moves nothing.
    if (m_strip && std::any_of(all.begin(), all.end(), [](auto* c) { return c->completed && !c->claimed; }))
        scroll_to_next_claimable("right");
}

void AchievementsRoomView::on_hide() {
    play_sequence(*this, "timeline_achievements_room_cards_container", "anim_out");
    if (is_mobile()) play_sequence(*this, "timeline_room_back_btn", "btn_back_out");
    if (m_strip) m_strip->pos.x = 0;
}

}  // namespace zq
