// The star rewards room: boxes and bar pieces along a dragged strip.
#include "game/rooms/progression_room.hpp"

#include <algorithm>
#include <cctype>

#include "framework/core/format.hpp"
#include "framework/persist/slot_progress.hpp"
#include "framework/persist/storage.hpp"
#include "framework/shell/features.hpp"
#include "framework/engine/media.hpp"
#include "framework/ui/kit_views.hpp"
#include "framework/ui/tweens.hpp"
#include "game/menus/map_host.hpp"
#include "game/menus/menu_screen.hpp"
#include "game/rooms/room_layouts.hpp"
#include "game/rooms/room_strip.hpp"
#include "game/rooms/room_widgets.hpp"

namespace zq {

namespace {

// Where a box stands relative to the room's centre when the strip is at 0.
constexpr double k_box_lead = 114;
// A bar piece after the first starts this far left of the box before it.
constexpr double k_bar_lead = 18;
// The bar's tip past a level's notch, as a share of a piece.
constexpr double k_notch_overlap = 0.036;

std::string upper(std::string s) {
    // std::toupper is undefined for negative values other than EOF, hence the cast to unsigned
    // char first.
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Detaches a view from wherever it sits below the root and hands its ownership to the caller. Null
// when the id is not found, so callers test the result before adding it elsewhere.
std::unique_ptr<ZView> take(ZView& root, std::string_view id) {
    ZView* v = root.ci(id);
    ZView* p = v ? v->parent() : nullptr;
    return p ? p->remove_child(*v) : nullptr;
}

}  // namespace

// A file that cannot be read is logged and gives an empty list, with which on_show does nothing.
// Entries without a string name are skipped, missing stars count as 0, and qty stays empty unless
// it is a number.
std::vector<ProgressionReward> read_progression_rewards(const std::filesystem::path& file, const Logger& log) {
    const ShellTableRead r = read_shell_table(file);
    if (!r.ok()) {
        log.error("%s", r.error);
        return {};
    }
    std::vector<ProgressionReward> out;
    for (const Value& v : r.table->array()) {
        const Table* t = v.if_table();
        if (!t || !t->get("name").is_string()) continue;
        ProgressionReward reward{t->get("name").as_string(), t->get("stars").number_or(0), std::nullopt};
        if (t->get("qty").is_number()) reward.qty = t->get("qty").as_number();
        out.push_back(std::move(reward));
    }
    return out;
}

// Its layout is its own (no content to slide, no shared background).
ProgressionRoomView::ProgressionRoomView(MenuScreen& screen) : RoomView(screen, "ProgressionRoomView") {
    m_checks_keys = false;
}

double ProgressionRoomView::sw() const { return screen().layout_ctx()->get("sw").number_or(1728); }

void ProgressionRoomView::built() {
    // The map darkens behind it on desktops, as behind the other rooms.
    if (background_id.empty()) background_id = "modal_bg_rooms";
    RoomView::built();
    if (children().empty()) fill_from_layout(screen(), *this, "room_progression");
    // The draggable strip is assembled from parts the layout placed directly in the room. Each
    // part moves over with its ownership, in the order they are to be drawn.
    auto slider = std::make_unique<ZView>();
    slider->id = "progression_room_slider";
    slider->can_drag = true;
    for (const char* part : {"timeline_pr_room_sidepanel_back", "group_pr_line", "timeline_pr_room_sidepanel"}) {
        if (std::unique_ptr<ZView> v = take(*this, part)) slider->add_child(std::move(v));
    }
    // m_gap is the distance between two boxes. The slider is not attached yet, so the yellow piece
    // is found among the views still outside the strip. Without a piece of positive width m_gap
    // keeps its value.
    if (const ZView* yellow = ci("image_pr_line_yellow"); yellow && yellow->size.x > 0) m_gap = yellow->size.x;
    if (ZView* tile = ci("image_rewards_bg_tile_center")) tile->hidden = true;
    // The room owns the slider from here on and m_slider only points to it. This must come before
    // load_rewards, which adds no bars or boxes without it.
    m_slider = &add_child(std::move(slider));
    // The title and the back button are drawn above the strip.
    for (const char* top : {"label_progression_title", "timeline_room_back_btn"}) {
        if (std::unique_ptr<ZView> v = take(*this, top)) add_child(std::move(v));
    }
    Storage* storage = screen().services().storage;
    const TablePtr slot = storage ? storage->load_slot() : nullptr;
    const TablePtr settings = screen().services().game_settings;
    load_rewards(read_progression_rewards(screen().services().data / "progression_rewards.tbl", screen().log()),
                 settings ? slot_total_stars(slot.get(), *settings) : 0);
    if (ZView* back = ci("button_room_back")) {
        back->on_click_fn = [this](ZView&) {
            if (SoundDb* s = screen().services().env.sounds) s->queue("GUIButtonOut");
            // Under a map host the map is told to check for new units and closes the room by its
            // id; elsewhere the room hides itself.
            if (MapHost* map = map_host_of(screen())) {
                map->check_new_units();
                map->hide_room(id);
            } else {
                hide();
            }
        };
    }
}

// Takes the reward list, works out the level reached, then lays out the strip. m_current_level is
// the 1-based index of the last reward whose stars are covered, 0 when none is. With rewards at
// 10, 25 and 45 stars, a total of 30 gives level 2. The search runs from the end, so every reward
// after that level needs more stars than the total, which on_show relies on when it divides.
void ProgressionRoomView::load_rewards(std::vector<ProgressionReward> rewards, double total_stars) {
    m_rewards = std::move(rewards);
    m_current_stars = total_stars;
    m_current_level = 0;
    for (int i = static_cast<int>(m_rewards.size()); i >= 1; --i) {
        if (total_stars >= m_rewards[i - 1].stars) {
            m_current_level = i;
            break;
        }
    }
    const auto n = static_cast<double>(m_rewards.size());
    ZView* line = m_slider ? m_slider->ci("group_pr_line") : nullptr;
    if (!m_slider || !line) return;
    for (const char* layer : {"image_pr_line_bg", "image_pr_line_borders", "image_pr_line_light"}) {
        if (ZView* v = line->ci(layer)) v->scale.x = 2 * n;
    }
    // Chosen so that box 1 is centred when the strip stands at k_box_lead. With sw = 1728 the
    // offset is 864 - 114 = 750, and 750 + 114 is 864 again.
    m_offset = sw() / 2 - k_box_lead;
    const double y = line->pos.y;
    // The first piece starts at the lion of the side panel.
    double lion_x = 0;
    const ZView* panel = m_slider->ci("timeline_pr_room_sidepanel");
    const ZView* deco = panel ? panel->ci("group_pr_left_deco") : nullptr;
    // The lion is the deco's second child, so at least two are needed. Its x is summed through
    // panel, deco and child to get a position on the strip. If it is missing, the first bar starts
    // at x = 0.
    if (deco && deco->children().size() >= 2) {
        // Where the panel's keyframes leave the deco once it has come in.
        const double deco_x = sequence_end_pos(panel, deco->id, "anim_in").value_or(deco->pos).x;
        lion_x = panel->pos.x + deco_x + deco->children()[1]->pos.x;
    } else {
        screen().log().error("No lion parent piece found in Progression Room: %s. Wrong id?", "group_pr_left_deco");
    }
    for (std::size_t i = 1; i <= m_rewards.size(); ++i) {
        std::unique_ptr<ZView> bar = screen().build("group_pr_baroutside");
        if (!bar) return;
        // Bar i leads up to box i, so from the second on it starts just left of box i - 1. With
        // m_gap = 400 and an offset of 750, bar 2 starts at 0 - 18 + 750 = 732, while box 1 stands
        // at 750.
        bar->pos = {i == 1 ? lion_x : m_gap * static_cast<double>(i - 2) - k_bar_lead + m_offset, y};
        m_bars.push_back(&m_slider->add_child(std::move(bar)));
    }
    // The boxes are added in a loop of their own, after all the bars, so that they are drawn over
    // them.
    for (std::size_t i = 1; i <= m_rewards.size(); ++i) {
        std::unique_ptr<ZView> box = screen().build("group_pr_rewardprogression");
        if (!box) return;
        const ProgressionReward& reward = m_rewards[i - 1];
        box->pos = {m_gap * static_cast<double>(i - 1) + m_offset, y};
        if (auto* l = dynamic_cast<ZLabel*>(box->ci("label_pr_line_notch_lvl"))) l->text = format_number(reward.stars);
        // The reward's name in capitals plus "_NAME" is the text key, and the text found is
        // capitalised in turn.
        if (auto* l = dynamic_cast<ZLabel*>(box->ci("label_pr_rewardbox_label")))
            l->text = upper(screen().text(upper(reward.name) + "_NAME"));
        // Every reward with "gems" in its name shares one picture; the others have one named after
        // them.
        if (ZView* img = box->ci("image_pr_rewardboximage"))
            img->image_name =
                reward.name.find("gems") != std::string::npos ? "item_portrait_small_gem" : "progression_" + reward.name;
        m_boxes.push_back(&m_slider->add_child(std::move(box)));
    }
    // The side panel is drawn over the bars and boxes.
    if (std::unique_ptr<ZView> p = take(*m_slider, "timeline_pr_room_sidepanel")) m_slider->add_child(std::move(p));
    const double sh = screen().layout_ctx()->get("sh").number_or(768);
    m_slider->size = {(n - 1) * m_gap + sw(), sh};
    // The strip's position with the last box centred, which update uses as the limit for dragging.
    // With 5 rewards and a gap of 400 it is 114 - 1600 = -1486.
    m_min_x = k_box_lead - (n - 1) * m_gap;
}

// Finds the first reward, in list order, that needs more stars than the player has. The result
// carries its stars, its name up to the first underscore (the whole name if there is none), its
// full name and the stars of the reward before it, 0 for the first. When all are reached, the
// current stars fill both numbers and a gems entry stands in.
NextReward ProgressionRoomView::next_reward() const {
    for (std::size_t i = 0; i < m_rewards.size(); ++i) {
        if (m_current_stars < m_rewards[i].stars) {
            const std::string& name = m_rewards[i].name;
            return NextReward{m_rewards[i].stars, name.substr(0, name.find('_')), name,
                              i > 0 ? m_rewards[i - 1].stars : 0};
        }
    }
    return NextReward{m_current_stars, "reward", "gems", m_current_stars};
}

// Centres the box with this 1-based index. A tween still running on the strip is cancelled first,
// as it would go on moving the strip away from the position set here. With m_gap = 400, index 3
// gives 114 - 800 = -686.
void ProgressionRoomView::slide_to_reward(int reward_idx) {
    if (!m_slider) return;
    if (UiTweens* t = m_slider->tweens()) t->cancel(m_slider);
    m_slider->pos.x = sw() / 2 - m_offset - (reward_idx - 1) * m_gap;
}

void ProgressionRoomView::on_show() {
    if (!m_slider || m_rewards.empty()) return;
    for (const char* sample : {"rewardprogression", "group_pr_baroutside"}) {
        // The samples of the layout stay off the strip.
        for (const auto& c : children())
            if (c->id == sample) c->hidden = true;
    }
    Storage* storage = screen().services().storage;
    const TablePtr slot = storage ? storage->load_slot() : nullptr;
    const Table* progression = slot ? slot->get("progression").if_table() : nullptr;
    const double last = progression ? progression->get("last_stars").number_or(0) : 0;
    int claimed = 0;
    // The same search as for m_current_level, but over the stars saved as last_stars. The strip
    // opens at the box after the last one these cover, and bars and notches follow this count,
    // while the check marks below follow m_current_stars.
    for (int i = static_cast<int>(m_rewards.size()); i >= 1; --i) {
        if (last >= m_rewards[i - 1].stars) {
            claimed = i;
            break;
        }
    }
    slide_to_reward(claimed + 1);
    // The side panel and the back button slide in, every box comes in.
    play_sequence(*m_slider, "timeline_pr_room_sidepanel_back", "anim_in");
    play_sequence(*m_slider, "timeline_pr_room_sidepanel", "anim_in");
    play_sequence(*this, "timeline_room_back_btn", "btn_back_in");
    for (ZView* box : m_boxes) play_sequence(*box, "timeline_pr_room_reward", "anim_in");
    const int n = static_cast<int>(m_rewards.size());
    for (int i = 1; i <= n; ++i) {
        m_bars[i - 1]->hidden = i > claimed;
        m_bars[i - 1]->scale.x = 1;
        if (ZView* notch = m_boxes[i - 1]->ci("image_pr_line_notch")) notch->hidden = i > claimed;
        if (ZView* check = m_boxes[i - 1]->ci("image_tower_selected_check"))
            check->hidden = m_current_stars < m_rewards[i - 1].stars;
    }
    // The bar being filled is the one after the level reached. At the last level there is no next
    // bar, so the clamp keeps the last one.
    const int k = std::clamp(m_current_level + 1, 1, n);
    ZView* bar = m_bars[k - 1];
    if (m_current_level == n) {
        bar->scale.x = 1 + (n > 1 ? k_notch_overlap : 0);
    } else {
        const double base = m_current_level > 0 ? m_rewards[m_current_level - 1].stars : 0;
        // Share of the way from the last reached reward to the next. With 30 stars between 25 and
        // 45 it is 5 / 20 = 0.25, plus 0.036 to clear the notch, so 0.286. The first bar has no
        // notch behind it and gets no extra. The divisor is not zero, because reward k needs more
        // stars than the player has and the base does not.
        bar->scale.x = (m_current_stars - base) / (m_rewards[k - 1].stars - base) + (k > 1 ? k_notch_overlap : 0);
    }
    // The loop above hides bars past the saved count, so the bar being filled has to be shown
    // again.
    bar->hidden = false;
    if (ZView* stars = ci("group_pr_stars")) {
        stars->hidden = m_current_stars <= 0;
        if (m_current_stars > 0) {
            const ZView* yellow = bar->children().empty() ? nullptr : bar->children().front().get();
            const double w = yellow ? yellow->size.x * yellow->scale.x : m_gap;
            // Puts the star marker at the filled bar's tip: the yellow piece's width with its own
            // scale, times the bar's scale. The position is in strip coordinates, which is why the
            // marker is moved into the slider below. Later shows find it already there and only
            // reposition it.
            stars->pos = {bar->pos.x + w * bar->scale.x, bar->pos.y + 70};
            if (auto* l = dynamic_cast<ZLabel*>(stars->ci("label_pr_stars"))) l->text = format_number(m_current_stars);
            if (stars->parent() != m_slider) {
                if (std::unique_ptr<ZView> s = stars->parent()->remove_child(*stars)) m_slider->add_child(std::move(s));
            }
        }
    }
}

// Plays the leaving sequences of the same parts that on_show brought in.
void ProgressionRoomView::on_hide() {
    if (!m_slider) return;
    play_sequence(*m_slider, "timeline_pr_room_sidepanel_back", "anim_out");
    play_sequence(*m_slider, "timeline_pr_room_sidepanel", "anim_out");
    play_sequence(*this, "timeline_room_back_btn", "btn_back_out");
    for (ZView* box : m_boxes) play_sequence(*box, "timeline_pr_room_reward", "anim_out");
}

void ProgressionRoomView::update(double dt) {
    RoomView::update(dt);
    if (!m_slider) return;
    // The strip runs from the last box at the centre to the first.
    spring_back(*m_slider, m_min_x);
    ZView* moving = m_slider->ci("l1_image_rewards_bg_tile");
    ZView* fixed = ci("image_rewards_bg_tile_center");
    if (moving && fixed) {
        // Two background tiles take turns: one travels with the strip, the other stays fixed in
        // the room and takes over once the strip is left of -320. Comparing with the moving tile's
        // state changes the flags only when that point is crossed.
        const bool far = m_slider->pos.x < -320;
        if (far != moving->hidden) {
            moving->hidden = far;
            fixed->hidden = !far;
        }
    }
}

}  // namespace zq
