// The encyclopedia room: its lists, locks, pages, tabs, the phone's roster
// and the selection. The detail panel is encyclopedia_details.cpp.
#include "game/rooms/encyclopedia_room.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "framework/core/text_case.hpp"
#include "framework/entity/entity_db.hpp"
#include "framework/persist/storage.hpp"
#include "framework/ui/factory.hpp"
#include "framework/ui/window.hpp"
#include "game/menus/menu_screen.hpp"
#include "game/rooms/encyclopedia_data.hpp"
#include "game/rooms/room_widgets.hpp"
#include "game/widgets/gg_timeline.hpp"
#include "game/widgets/gui_utils.hpp"

namespace zq {

namespace {

// The text is cut off at 95 characters, and `fmt` must take exactly one int. "button_thumbs_%02d"
// with 3 gives "button_thumbs_03".
std::string numbered(const char* fmt, int n) {
    char buf[96];
    std::snprintf(buf, sizeof buf, fmt, n);
    return buf;
}

// Keeps the order of the list, which later decides the order of the thumbnails. A missing list
// gives no entries, and items that are not tables are skipped.
std::vector<EncEntry> read_entries(const Table* list, std::string_view target, bool drop_other_targets) {
    std::vector<EncEntry> out;
    if (!list) return out;
    for (const Value& v : list->array()) {
        const Table* t = v.if_table();
        if (!t) continue;
        const std::string* tg = t->get("target").if_string();
        // An entry without a `target` string belongs to every target; one that names a different
        // target is dropped.
        if (drop_other_targets && tg && *tg != target) continue;
        EncEntry e;
        e.name = std::string(t->get("name").string_or(""));
        e.type = std::string(t->get("type").string_or(""));
        e.always_shown = t->get("always_shown").truthy();
        e.empty = t->get("empty").truthy();
        out.push_back(std::move(e));
    }
    return out;
}

// Without a table of marks nothing counts as seen.
bool marked(const Table* seen, std::string_view name) { return seen && seen->get(name).truthy(); }

}  // namespace

std::vector<EncEntry> encyclopedia_enemies(const Table& game_settings, std::string_view target) {
    return read_entries(game_settings.get("encyclopedia_enemies").if_table(), target, true);
}

std::vector<EncEntry> encyclopedia_towers(const Table& game_settings) {
    // Towers are not filtered by target, so the empty target passed here is never compared.
    return read_entries(game_settings.get("tower_order").if_table(), {}, false);
}

// The index of a place in the result is what show_page computes from page and button, so empty
// places must be kept. An empty entry, a typed one and a levelled "tower_a" make 4 + 1 + 4 = 9
// places: index 4 is the typed tower and index 5 is "tower_a_lvl1" with entry 2.
std::vector<EncTowerSlot> tower_thumb_slots(const std::vector<EncEntry>& towers) {
    std::vector<EncTowerSlot> out;
    for (std::size_t i = 0; i < towers.size(); ++i) {
        const EncEntry& e = towers[i];
        // The empty flag wins over a type; its places keep entry -1, which show_page turns into
        // hidden buttons.
        if (e.empty) {
            out.insert(out.end(), ENC_TOWER_LEVELS, EncTowerSlot{});
        } else if (!e.type.empty()) {
            out.push_back({static_cast<int>(i), e.name});
        } else {
            for (int l = 1; l <= ENC_TOWER_LEVELS; ++l) out.push_back({static_cast<int>(i), e.name + "_lvl" + std::to_string(l)});
        }
    }
    return out;
}

bool tower_seen(const Table* seen, std::string_view entry_name) {
    std::string_view short_name = entry_name;
    // "tower_" is six characters long. For "tower_a" the marks tried are "a", then "tower_a_lvl1"
    // to "tower_a_lvl4"; a name without the prefix is tried whole first.
    if (short_name.starts_with("tower_")) short_name.remove_prefix(6);
    if (marked(seen, short_name)) return true;
    for (int l = 1; l <= ENC_TOWER_LEVELS; ++l) {
        if (marked(seen, std::string(entry_name) + "_lvl" + std::to_string(l))) return true;
    }
    return false;
}

int encyclopedia_pages(std::size_t count, std::size_t per_page) {
    // Guards the division below when the layout has no thumbnail buttons.
    const std::size_t s = per_page == 0 ? 1 : per_page;
    // Rounds up: 41 entries at 20 a page give (41 + 19) / 20 = 3 pages. No entries give 0, raised
    // to 1 so that a page 1 exists to show.
    return std::max<int>(1, static_cast<int>((count + s - 1) / s));
}

EncyclopediaRoomView::EncyclopediaRoomView(MenuScreen& screen) : RoomView(screen, "EncyclopediaRoomView") {}

// Defined here because the header only forward declares EncyclopediaData, and the unique_ptr needs
// the complete type to delete it.
EncyclopediaRoomView::~EncyclopediaRoomView() = default;

void EncyclopediaRoomView::built() {
    RoomView::built();
    // The content is built when the room first opens: until then the map's
    // window holds no second set of the rooms' common ids.
}

// Called by the first show(). The flag is set at once, so even the early return for a switched-off
// encyclopedia is not repeated at the next opening.
void EncyclopediaRoomView::initialize() {
    m_initialized = true;
    // Builds the content only into an existing, still empty container; children already there are
    // kept.
    if (ZView* c = content_id.empty() ? nullptr : ci(content_id); c && c->children().empty()) {
        move_children(screen().build("room_encyclopedia"), *c);
    }
    const MenuServices& s = screen().services();
    m_mobile = s.is_mobile();
    // Must be read before any thumbnail is filled, since enemy_thumb uses m_data without a check.
    m_data = std::make_unique<EncyclopediaData>(EncyclopediaData::read(s.data, screen().log()));
    // The room's own background stops every input; desktops show the shared one instead.
    if (ZView* bg = ci("image_room_bg")) {
        disable_propagate_input(*bg);
        bg->image_name = std::string(BG_ROOMS_ID);
        bg->hidden = !m_mobile;
    }
    // Leaves before the lists are read and the buttons wired; m_off then makes show() and hide()
    // return without doing anything.
    if (s.features && s.features->get("no_encyclopedia").truthy()) {
        m_off = true;
        return;
    }
    if (s.game_settings) {
        m_enemies = encyclopedia_enemies(*s.game_settings, s.target.target);
        m_towers = encyclopedia_towers(*s.game_settings);
    }
    // Looked up once and kept as a plain pointer, null when the layout lacks either group.
    m_tooltip = ci("group_skills_tower_quad") ? ci("group_skills_tower_quad")->ci("group_tooltip_skills") : nullptr;
    set_text(this, "label_title_thumbs", tr(m_title_thumbs_key));
    if (m_mobile) {
        init_mobile();
    } else {
        init_desktop();
    }
}

// The button ids must be collected before the pager is set up, because their number is the page
// size that page_count divides by.
void EncyclopediaRoomView::init_desktop() {
    if (ZView* group = ci("group_thumbs")) {
        // The number of children is the upper limit for the slot numbers tried. Numbers with no
        // button are skipped, so m_item_positions holds only ids that were found.
        for (std::size_t i = 1; i <= group->children().size(); ++i) {
            const std::string slot_id = numbered("button_thumbs_%02d", static_cast<int>(i));
            ZView* b = group->ci(slot_id);
            if (!b) continue;
            set_hidden(b, "image_thumb_frame_highlight", true);
            m_item_positions.push_back(slot_id);
        }
    }
    set_hidden(this, "group_skills_tower", true);
    if (ZView* triple = ci("group_skills_tower_triple")) {
        triple->hidden = true;
        set_hidden(triple, "group_tooltip_skills", true);
    }
    if (m_tooltip) m_tooltip->hidden = true;
    measure_tooltip();
    wire_tooltips();
    // Only sets which tab views are visible. set_tab would also play a sound and reset the page
    // and selection, which already have their starting values.
    toggle_tabs(ENC_TAB_ENEMIES);
    if (ZView* b = ci("button_tab_enemies")) b->on_click_fn = [this](ZView&) { set_tab(ENC_TAB_ENEMIES); };
    if (ZView* b = ci("button_tab_towers")) b->on_click_fn = [this](ZView&) { set_tab(ENC_TAB_TOWERS); };
    // With a pager in the layout this fills page 1 through its callback, and as
    // m_select_first_item starts out true, the first unlocked enemy is selected too.
    if (!m_item_positions.empty()) update_pager();
    // A focus chosen by the layout takes precedence.
    if (initial_focus_id.empty()) initial_focus_id = "button_close_popup";
    if (ZView* close = ci("button_close_popup")) {
        close->on_click_fn = [this](ZView&) {
            queue_sound(*this, "GUIButtonOut");
            hide();
        };
    }
    set_hidden(this, "button_room_back", true);
}

// m_item_positions stays empty here, which turns show_page and change_page into no-ops on mobile.
// The roster made at the end gets its pictures and click handlers from refresh_mobile_roster at
// each opening.
void EncyclopediaRoomView::init_mobile() {
    if (initial_focus_id.empty()) initial_focus_id = "button_room_back";
    if (ZView* back = ci("button_room_back")) {
        back->on_click_fn = [this](ZView&) {
            queue_sound(*this, "GUIButtonOut");
            hide();
        };
    }
    create_mobile_roster();
}

// Each tab has a "_selected" view and a clickable one, and just one of the two is visible. The tab
// in use is thus not clickable. m_type is not touched; set_tab does that.
void EncyclopediaRoomView::toggle_tabs(std::string_view kind) {
    const bool enemies = kind == ENC_TAB_ENEMIES;
    set_hidden(this, "button_tab_enemies_selected", !enemies);
    set_hidden(this, "button_tab_enemies", enemies);
    set_hidden(this, "button_tab_towers_selected", enemies);
    set_hidden(this, "button_tab_towers", !enemies);
}

// All state has to be in place before update_pager, because the page count depends on m_type and
// the pager's callback reads the selection, the title key and m_select_first_item while it fills
// the page.
void EncyclopediaRoomView::set_tab(std::string_view kind) {
    queue_sound(*this, "GUIButtonCommon");
    hide_encyclopedia_skill_tooltip(true);
    m_type = std::string(kind);
    m_selected.reset();
    m_select_first_item = true;
    m_page_idx = 1;
    m_title_thumbs_key = kind == ENC_TAB_ENEMIES ? "ENCYCLOPEDIA_ENEMIES_TITLE" : "ENCYCLOPEDIA_TOWERS_TITLE";
    toggle_tabs(kind);
    update_pager();
    // The pager filled page 1 through its callback; without one the page is filled here.
    if (!dynamic_cast<RoomPager*>(ci("pager"))) show_page(1);
}

// Built at the first call and kept, so m_towers must be filled before. Callers may hold the
// reference while they fill a page.
const std::vector<EncTowerSlot>& EncyclopediaRoomView::get_tower_thumb_slots() {
    if (!m_tower_slots) m_tower_slots = tower_thumb_slots(m_towers);
    return *m_tower_slots;
}

// Being const, this cannot fill the cache, so it counts a temporary list if there is none yet.
// Empty tower places count as well: 45 places at 20 a page are 3 pages.
int EncyclopediaRoomView::page_count() const {
    const std::size_t n = m_type == ENC_TAB_ENEMIES
                              ? m_enemies.size()
                              : (m_tower_slots ? m_tower_slots->size() : tower_thumb_slots(m_towers).size());
    return encyclopedia_pages(n, m_item_positions.size());
}

void EncyclopediaRoomView::update_pager() {
    // Fills the cache first, so that page_count does not build a list just to count it.
    if (m_type == ENC_TAB_TOWERS) get_tower_thumb_slots();
    auto* pager = dynamic_cast<RoomPager*>(ci("pager"));
    if (!pager) return;
    // The callback has to be registered before the page is requested below, as it is what fills
    // the thumbnails.
    pager->setup(page_count(), [this](int p) { show_page(p); });
    pager->show_page(m_page_idx);
}

void EncyclopediaRoomView::change_page(std::string_view dir) {
    if (m_item_positions.empty()) return;
    int p = m_page_idx;
    if (dir == "next") p += 1;
    if (dir == "prev") p -= 1;
    // Turning past either end stays put: "next" on page 3 of 3 gives 4, clamped back to 3. An
    // unknown direction shows the current page again.
    p = std::clamp(p, 1, page_count());
    if (auto* pager = dynamic_cast<RoomPager*>(ci("pager"))) {
        pager->show_page(p);
    } else {
        show_page(p);
    }
}

// Asks the storage for the slot at each call. With no storage, no slot or no "seen" table, the
// result is an empty table, so callers find nothing marked.
TablePtr EncyclopediaRoomView::seen_marks() const {
    Storage* st = screen().services().storage;
    const TablePtr slot = st ? st->load_slot() : nullptr;
    if (!slot || !slot->get("seen").is_table()) return Table::make();
    return slot->get("seen").as_table();
}

// The first reward whose name contains "modes_unlock" decides, and later ones are not looked at.
// Without such a reward the modes count as locked.
bool EncyclopediaRoomView::modes_unlocked() const {
    const MenuServices& s = screen().services();
    const Table* rewards = s.game_settings ? s.game_settings->get("progression_rewards").if_table() : nullptr;
    if (!rewards) return false;
    for (const Value& reward : rewards->array()) {
        const Table* t = reward.if_table();
        if (!t || std::string_view(t->get("name").string_or("")).find("modes_unlock") == std::string_view::npos) continue;
        const TablePtr slot = s.storage ? s.storage->load_slot() : nullptr;
        const double stars = slot_total_stars(slot.get(), *s.game_settings);
        // A reward without a `stars` number needs 0 stars.
        return stars >= t->get("stars").number_or(0);
    }
    return false;
}

bool EncyclopediaRoomView::enemy_unlocked(const EncEntry& e, const Table* seen) const {
    return m_show_all || e.always_shown || marked(seen, e.name);
}

// The four level thumbnails of a levelled tower share one entry, so a single mark opens them all.
// A typed tower needs a mark under its full name, except that "classic" ones also open with the
// modes.
bool EncyclopediaRoomView::tower_unlocked(const EncEntry& e, const Table* seen, bool modes) const {
    if (m_show_all || e.always_shown) return true;
    if (!e.type.empty()) return marked(seen, e.name) || (e.type == "classic" && modes);
    return tower_seen(seen, e.name);
}

// The template's own `enc_icon` goes first, then the image named in m_data. An `enc_icon` of 7
// gives "encyclopedia_enemies_thumb_0007".
std::optional<std::string> EncyclopediaRoomView::enemy_thumb(const std::string& template_name) {
    EntityDb* db = screen().services().templates;
    const EntityPtr t = db ? db->find_template(template_name) : nullptr;
    if (t && t->info && t->info->enc_icon) {
        const int n = static_cast<int>(*t->info->enc_icon);
        screen().log().debug("encyclopedia: enc_icon override for %s thumb -> %s", template_name, n);
        return numbered("encyclopedia_enemies_thumb_%04d", n);
    }
    if (auto image = m_data->notification_image(template_name)) {
        return replace_prefix(*image, "enemy_polaroid_", "encyclopedia_enemies_thumb_");
    }
    screen().log().error("could not find encyclopedia thumb for %s", template_name);
    // Callers treat a missing picture like a locked entry: the thumbnail gets no click handler and
    // cannot be the first selection.
    return std::nullopt;
}

namespace {

// Unlike enemy_thumb this always yields a name, falling back to number 1
// ("encyclopedia_towers_thumb_0001"), so an unlocked tower stays clickable without an icon of its
// own.
std::string tower_thumb(EntityDb* db, const std::string& template_name) {
    const EntityPtr t = db ? db->find_template(template_name) : nullptr;
    const int n = t && t->info && t->info->enc_icon ? static_cast<int>(*t->info->enc_icon) : 1;
    return numbered("encyclopedia_towers_thumb_%04d", n);
}

}  // namespace

void EncyclopediaRoomView::select(ZView* button, const std::string& template_name) {
    // At most one thumbnail is highlighted: the previous one is cleared unless it is the same
    // button.
    if (m_selected_button && m_selected_button != button) set_hidden(m_selected_button, "image_thumb_frame_highlight", true);
    m_selected_button = button;
    if (button) set_hidden(button, "image_thumb_frame_highlight", false);
    show_detail(template_name);
}

void EncyclopediaRoomView::select_first(ZView* button, const std::string& template_name) {
    // The request is used up even if nothing is unlocked; in that case the button is null and the
    // details are cleared.
    m_select_first_item = false;
    if (button) {
        select(button, template_name);
    } else {
        show_detail(std::nullopt);
    }
}

// `page` counts from 1 and is not clamped here; change_page does that. The same buttons serve all
// pages, so each one's image, highlight, visibility and handler must be set anew.
void EncyclopediaRoomView::show_page(int page) {
    ZView* group = ci("group_thumbs");
    if (m_item_positions.empty() || !group) return;
    m_page_idx = page;
    m_selected_button = nullptr;
    // Hiding all buttons first means that none keeps showing an old entry if the loop below stops
    // early.
    for (const std::string& slot_id : m_item_positions) set_hidden(group, slot_id, true);
    const TablePtr seen = seen_marks();
    const bool towers = m_type == ENC_TAB_TOWERS;
    // The slot's stars are looked up only for the towers tab, as enemies do not depend on the
    // modes.
    const bool modes = towers && modes_unlocked();
    const std::size_t per_page = m_item_positions.size();
    ZView* first_button = nullptr;
    std::string first_template;
    for (std::size_t s = 0; s < per_page; ++s) {
        ZView* b = group->ci(m_item_positions[s]);
        if (!b) break;
        set_hidden(b, "image_thumb_frame_highlight", true);
        // Third button (s = 2) of page 2 at 20 a page: (2 - 1) * 20 + 2 = 22.
        const std::size_t index = (static_cast<std::size_t>(page) - 1) * per_page + s;
        const EncEntry* entry = nullptr;
        std::string template_name;
        if (!towers && index < m_enemies.size()) {
            entry = &m_enemies[index];
            template_name = entry->name;
        } else if (towers && index < get_tower_thumb_slots().size() && get_tower_thumb_slots()[index].entry >= 0) {
            const EncTowerSlot& slot = get_tower_thumb_slots()[index];
            entry = &m_towers[static_cast<std::size_t>(slot.entry)];
            template_name = slot.template_name;
        }
        // Drops the handler from the previous page; otherwise an empty or locked place would still
        // open the entry that was there before.
        b->on_click_fn = nullptr;
        // No entry means an index past the end of the list or an empty tower place. The button is
        // hidden but keeps its position, so the gaps in the towers' rows remain.
        if (!entry) {
            b->hidden = true;
            set_image(b, "image_thumb_mini_image", std::string(ENC_LOCKED_THUMB));
            continue;
        }
        b->hidden = false;
        const bool unlocked = towers ? tower_unlocked(*entry, seen.get(), modes) : enemy_unlocked(*entry, seen.get());
        std::optional<std::string> image;
        if (unlocked) image = towers ? tower_thumb(screen().services().templates, template_name) : enemy_thumb(template_name);
        // Reached by locked entries and by unlocked enemies without a picture; both stay visible
        // with the locked thumbnail.
        if (!image) {
            set_image(b, "image_thumb_mini_image", std::string(ENC_LOCKED_THUMB));
            continue;
        }
        // The first entry that can be opened, which need not be the first one on the page.
        if (!first_button) {
            first_button = b;
            first_template = template_name;
        }
        // The selection is matched by name, not by button, so it is highlighted again when its
        // page comes back.
        if (m_selected && *m_selected == template_name) {
            set_hidden(b, "image_thumb_frame_highlight", false);
            m_selected_button = b;
        }
        set_image(b, "image_thumb_mini_image", *image);
        // The button and the name are captured by value, since the handler outlives this loop.
        b->on_click_fn = [this, b, template_name](ZView&) {
            queue_sound(*this, "GUIButtonCommon");
            select(b, template_name);
        };
    }
    update_title_thumbs(page);
    // Runs after a tab change or at the first fill. Plain page turns leave the selection and the
    // details as they are, even when the selected entry is on another page.
    if (m_select_first_item) select_first(first_button, first_template);
}

// On the towers tab the first typed tower of the page adds its type to the title key: "classic"
// gives "ENCYCLOPEDIA_TOWERS_TITLE_CLASSIC". A page with only levelled towers or empty places
// keeps the plain key. The suffix goes on a copy, so it does not pile up from page to page.
void EncyclopediaRoomView::update_title_thumbs(int page) {
    std::string key = m_title_thumbs_key;
    if (m_type == ENC_TAB_TOWERS) {
        const auto& slots = get_tower_thumb_slots();
        const std::size_t per_page = m_item_positions.size();
        for (std::size_t s = 0; s < per_page; ++s) {
            const std::size_t i = (static_cast<std::size_t>(page) - 1) * per_page + s;
            if (i >= slots.size() || slots[i].entry < 0) continue;
            const std::string& type = m_towers[static_cast<std::size_t>(slots[i].entry)].type;
            if (type.empty()) continue;
            key += '_';
            key += ascii_upper(type);
            break;
        }
    }
    set_text(this, "label_title_thumbs", tr(key));
}

// Creates one button per enemy, once. Only positions and the scroll range are settled here; what a
// button shows depends on the seen marks and is set at each refresh.
void EncyclopediaRoomView::create_mobile_roster() {
    ZView* host = ci("encyclopedia_roster");
    ZView* proto = ci("button_item_thumb_mobile");
    if (!host || !proto) {
        screen().log().error("encyclopedia mobile roster host or prototype missing");
        return;
    }
    m_roster_slider = &add_roster_strip(*host, "encyclopedia_roster_slider");
    // Stands in as the row height when there are no enemies; otherwise the first thumbnail's
    // height replaces it.
    double h = proto->size.y;
    for (std::size_t i = 0; i < m_enemies.size(); ++i) {
        std::unique_ptr<ZView> b = screen().build("button_encyclopedia_thumb_mobile");
        if (!b) {
            screen().log().error("encyclopedia mobile thumb template missing");
            break;
        }
        // All copies come from the same template, so the id is cleared to keep them from sharing
        // one.
        b->id.clear();
        b->hidden = false;
        set_hidden(b.get(), "image_thumb_frame_highlight", true);
        if (i == 0) h = b->size.y;
        // Enemy 5 goes to column 1, row 1. Each thumbnail is centred in its column: with a strip
        // 400 wide and a thumbnail 80 wide, column 1 starts at 400 * 1.5 / 4 - 40 = 110. Rows are
        // 1.15 heights apart, from 10 down.
        const double c = static_cast<double>(i % ENC_MOBILE_COLUMNS);
        const double row = static_cast<double>(i / ENC_MOBILE_COLUMNS);
        // The layout places a thumbnail by its top left corner.
        b->pos = {m_roster_slider->size.x * (c + 0.5) / ENC_MOBILE_COLUMNS - b->size.x / 2, 1.15 * h * row + 10};
        ZView& added = m_roster_slider->add_child(std::move(b));
        // Refreshing uses the stored index into m_enemies, so that list must not be reordered or
        // shortened afterwards.
        m_roster.push_back({&added, i});
    }
    proto->hidden = true;
    // Ten enemies make 3 rows; with h = 100 the content is 100 + 1.15 * 100 * 2 + 10 = 340 high.
    const double rows = std::ceil(static_cast<double>(m_enemies.size()) / ENC_MOBILE_COLUMNS);
    const double content = h + 1.15 * h * std::max(0.0, rows - 1) + 10;
    // Taken before the strip grows. A strip 300 high with 340 of content gives -40; the strip
    // becomes 340 high and, with half a thumbnail extra, the range is -90 to 200. If the content
    // fits, the range is 0 to 200.
    double d = m_roster_slider->size.y - content;
    if (d < 0) {
        m_roster_slider->size.y = content;
    } else {
        d = 0;
    }
    const double extra = d < 0 ? h / 2 : 0;
    m_roster_slider->set_range(d - extra, 200);
    m_roster_slider->set_offset(0);
}

// Runs at each opening, so enemies marked since the last one appear unlocked.
void EncyclopediaRoomView::refresh_mobile_roster() {
    const TablePtr seen = seen_marks();
    m_selected_button = nullptr;
    ZView* first_button = nullptr;
    std::string first_template;
    for (const RosterThumb& t : m_roster) {
        const EncEntry& e = m_enemies[t.enemy];
        set_hidden(t.button, "image_thumb_frame_highlight", true);
        t.button->on_click_fn = nullptr;
        std::optional<std::string> image;
        if (enemy_unlocked(e, seen.get())) image = enemy_thumb(e.name);
        ZView* mini = t.button->ci("image_thumb_mini_image");
        if (!image) {
            // A locked enemy keeps its button but loses the picture, where the desktop pages show
            // a locked image instead.
            if (mini) mini->hidden = true;
            continue;
        }
        if (!first_button) {
            first_button = t.button;
            first_template = e.name;
        }
        if (m_selected && *m_selected == e.name) {
            set_hidden(t.button, "image_thumb_frame_highlight", false);
            m_selected_button = t.button;
        }
        if (mini) {
            // An earlier refresh may have hidden the picture while the enemy was still locked.
            mini->hidden = false;
            mini->image_name = *image;
        }
        ZView* b = t.button;
        // Copied for the handler, which outlives the loop's reference.
        const std::string name = e.name;
        t.button->on_click_fn = [this, b, name](ZView&) {
            queue_sound(*this, "GUIButtonCommon");
            select(b, name);
        };
    }
    // The first opening picks the first unlocked enemy; later ones bring back the details of the
    // current selection.
    if (m_select_first_item) {
        select_first(first_button, first_template);
    } else {
        show_detail(m_selected);
    }
}

void EncyclopediaRoomView::show() {
    // Has to come first, as it sets the m_off and m_mobile that are read below.
    if (!m_initialized) initialize();
    if (m_off) return;
    RoomView::show();
    if (m_mobile) {
        // The map view is hidden while the mobile room is open; on_hide makes it visible again.
        if (ZView* map = screen().view("map_view")) map->hidden = true;
        if (auto* t = ci_as<GGTimeline>("timeline_encyclopedia_room_mobile")) t->start("anim_in");
        if (auto* t = ci_as<GGTimeline>("timeline_room_back_btn")) t->start("btn_back_in");
        refresh_mobile_roster();
    } else {
        show_detail(m_selected);
    }
}

void EncyclopediaRoomView::hide() {
    if (m_off) return;
    RoomView::hide();
}

void EncyclopediaRoomView::on_hide() {
    // Every way out (the close or back button, escape, the pad's B) passes here.
    hide_encyclopedia_skill_tooltip(true);
    if (m_mobile) {
        if (ZView* map = screen().view("map_view")) map->hidden = false;
        if (auto* t = ci_as<GGTimeline>("timeline_encyclopedia_room_mobile")) t->start("anim_out");
        if (auto* t = ci_as<GGTimeline>("timeline_room_back_btn")) t->start("btn_back_out");
    }
}

bool EncyclopediaRoomView::on_key(std::string_view key, bool repeat) {
    // Page keys turn the desktop pages; the pager's buttons take the focus too.
    if (!is_shown() || m_item_positions.empty()) return false;
    // The key counts as handled even on the last page, where change_page stays put.
    if (key == "pagedown" || key == "]") {
        change_page("next");
        return true;
    }
    if (key == "pageup" || key == "[") {
        change_page("prev");
        return true;
    }
    return RoomView::on_key(key, repeat);
}

}  // namespace zq
