/*
 * Builds the panel of choices on first need, fills it from the slot at every show and writes the
 * pick back. show() runs build_content() first, since the toggles it wires come from there; each
 * toggle's click leads to choose(), which saves the slot and ends in hide(). show() and hide() are
 * a pair around two things: the toggles, enabled by one and disabled by the other, and the focus
 * remembered in m_focus_under. difficulty_room_of() hands out a screen's room and makes it where
 * the layout has none.
 */
#include "game/map/difficulty_room.hpp"

#include "framework/core/constants.hpp"
#include "framework/engine/media.hpp"
#include "framework/persist/storage.hpp"
#include "framework/ui/factory.hpp"
#include "framework/ui/window.hpp"
#include "game/map/level_select_rules.hpp"
#include "game/menus/menu_screen.hpp"
#include "game/widgets/widget_classes.hpp"

namespace zq {

namespace {

struct DifficultyTexts {
    const char* title;
    const char* description;
};
// Indexed by difficulty minus 1, so the order must follow the toggle numbers: difficulty 3 reads
// k_texts[2], the veteran texts.
constexpr DifficultyTexts k_texts[] = {
    {"LEVEL_SELECT_DIFFICULTY_CASUAL", "DIFFICULTY_SELECTION_EASY_DESCRIPTION"},
    {"LEVEL_SELECT_DIFFICULTY_NORMAL", "DIFFICULTY_SELECTION_NORMAL_DESCRIPTION"},
    {"LEVEL_SELECT_DIFFICULTY_VETERAN", "DIFFICULTY_SELECTION_HARD_DESCRIPTION"},
    {"LEVEL_SELECT_DIFFICULTY_IMPOSSIBLE", "DIFFICULTY_SELECTION_IMPOSSIBLE_DESCRIPTION"},
};

void set_label(ZView* v, const std::string& text) {
    if (auto* l = dynamic_cast<ZLabel*>(v)) l->text = text;
}

std::string toggle_id(int i) { return "toggle_difficulty_level_" + std::to_string(i); }

}  // namespace

DifficultyRoomView::DifficultyRoomView(MenuScreen& screen) : RoomView(screen, "DifficultyRoomView") {}

void DifficultyRoomView::built() {
    RoomView::built();
    if (content_id.empty()) content_id = "group_difficulty_room_container";
    if (background_id.empty()) background_id = "modal_bg_rooms";
}

// The check for children makes this run once; a failed build leaves the group empty, so the next
// show() tries again.
void DifficultyRoomView::build_content() {
    ZView* content = ci(content_id);
    if (!content) {
        auto made = std::make_unique<ZView>();
        made->id = content_id;
        content = &add_child(std::move(made));
    }
    if (!content->children().empty()) return;
    // The map's layout holds the room's place; its panel comes from the room's own layout.
    const std::optional<TablePtr> tree = screen().zui().get_table("difficulty_room", Value(screen().layout_ctx()));
    if (!tree) {
        screen().log().error("the layout difficulty_room could not be built");
        return;
    }
    (*tree)->set("class", "ZView");
    std::unique_ptr<ZView> panel = screen().factory().new_from_table(**tree, "ZView");
    if (!panel) return;
    panel->id = "difficulty_room";
    ZView& placed = content->add_child(std::move(panel));
    // The desktop panel is laid out for a wide screen; on a narrower one it
    // shrinks so that all four choices stay in view.
    if (ZView* g = placed.ci("group_difficulty_room"); g && !screen().services().is_mobile()) {
        // One factor for both axes keeps the cards' proportions. It is taken only when the panel
        // is built, not at each show().
        const double k = screen().narrow_scale(1340);
        g->scale = {k, k};
    }
    // The background shows on phones and tablets only; elsewhere the close button serves.
    if (ZView* bg = ci("image_room_bg")) {
        bg->hidden = !screen().services().is_mobile();
        bg->image_name = "zq6_rooms_bg_illustration";
        bg->propagate_on_click = bg->propagate_on_down = bg->propagate_on_up = false;
    }
    if (ZView* close = ci("button_close_popup")) {
        close->focusable = true;
        // Closing this way saves nothing: the slot keeps its difficulty.
        close->on_click_fn = [this](ZView&) {
            if (env && env->sounds) env->sounds->queue("GUIButtonOut");
            hide();
        };
    }
}

void DifficultyRoomView::show() {
    build_content();
    Storage* st = screen().services().storage;
    const TablePtr slot = st ? st->load_slot() : nullptr;
    const Value& stored = slot ? slot->get("difficulty") : Value();
    // A slot without a numeric difficulty gives 0, which matches no toggle: none is marked current
    // and none takes the focus.
    const int current = stored.is_number() ? static_cast<int>(stored.as_number()) : 0;
    const Table* gs = screen().services().game_settings.get();
    const int last = static_cast<int>(gs ? gs->get("main_campaign_levels").number_or(18) : 18);
    const bool impossible = st && impossible_unlocked(*st, last);
    ZView* focus = nullptr;
    for (int i = 1; i <= 4; ++i) {
        auto* t = dynamic_cast<GGToggleButton*>(ci(toggle_id(i)));
        if (!t) continue;
        t->set_field("difficulty", Value(static_cast<double>(i)));
        t->on_click_fn = [this, i](ZView&) { choose(i); };
        // Undoes the disabling by hide(); without it a reopened room would take no choice.
        t->enable();
        t->focusable = true;
        // The value is inverted: false stands for the chosen one. With current 2, toggle 2 gets
        // false and 1, 3 and 4 get true.
        t->set_value(i != current);
        if (ZView* icon = t->ci("image_difficulty_icon"))
            icon->image_name = "difficulty_room_icons_difficulty_icon_" + std::to_string(i) + "_0001";
        set_label(t->ci("label_difficulty_title"), screen().text(k_texts[i - 1].title));
        set_label(t->ci("label_difficulty_desc"), screen().text(k_texts[i - 1].description));
        if (i == current) focus = t;
        // Comes after enable() and the plain description, because it takes both back.
        if (i == 4 && !impossible) {
            t->disable();
            t->focusable = false;
            set_label(t->ci("label_difficulty_desc"), screen().text("DIFFICULTY_SELECTION_IMPOSSIBLE_LOCKED_DESCRIPTION"));
        }
    }
    initial_focus_id = focus ? focus->id : std::string();
    ZWindow* w = screen().root();
    // Read before the room takes the focus below; later it could name one of the room's own
    // toggles.
    m_focus_under = w ? w->next_focus() : nullptr;
    RoomView::show();
    if (focus && !focus->disabled() && w) w->focus_view(focus);
}

void DifficultyRoomView::hide() {
    // No second choice while the room goes.
    for (int i = 1; i <= 4; ++i)
        if (ZView* t = ci(toggle_id(i))) t->disable(false);
    RoomView::hide();
    // The keys go on where they were before the room (the level select's fight button).
    ZWindow* w = screen().root();
    // The remembered view may have left the window while the room was open, so holds() is asked
    // before it gets the focus.
    if (w && m_focus_under && w->holds(m_focus_under)) w->focus_view(m_focus_under);
    m_focus_under = nullptr;
}

// Picking the current difficulty saves and closes like another one. Without storage or a slot the
// room just closes.
void DifficultyRoomView::choose(int difficulty) {
    if (env && env->sounds) env->sounds->queue("GUIButtonCommon");
    if (Storage* st = screen().services().storage) {
        if (TablePtr slot = st->load_slot()) {
            slot->set("difficulty", static_cast<double>(difficulty));
            st->save_slot(slot);
        }
    }
    hide();
}

// The factory's maker keeps a reference to the screen, so the screen must outlive its use.
void add_difficulty_room_classes(UiFactory& factory, MenuScreen& screen) {
    factory.add("DifficultyRoomView", {{"size", "image_name", "base_scale"}, [&screen](const std::vector<Value>&) {
                                           return std::make_unique<DifficultyRoomView>(screen);
                                       }});
    if (!factory.has("GGFullScreenImage")) factory.add_plain<GGFullScreenImage>("GGFullScreenImage");
}

DifficultyRoomView* difficulty_room_of(MenuScreen& screen) {
    if (auto* room = dynamic_cast<DifficultyRoomView*>(screen.view("difficulty_room_view"))) return room;
    ZWindow* root = screen.root();
    if (!root) return nullptr;
    // A screen without the room in its layout gets one over everything.
    auto room = std::make_unique<DifficultyRoomView>(screen);
    // The id lets the next call find this room instead of making a second one.
    room->id = "difficulty_room_view";
    room->env = root->env;
    auto& made = root->add(std::move(room));
    made.built();
    return &made;
}

}  // namespace zq
