// The encyclopedia room on the game's layouts and data, opened from the
// map's button and played through clicks, keys, the pad and taps: the
// slot's seen marks unlock entries, the details show the balance table's
// figures, the pages turn.
#include "game/rooms/encyclopedia_room.hpp"

#include <gtest/gtest.h>

#include <set>

#include "framework/core/format.hpp"
#include "framework/core/text_case.hpp"
#include "game/balance/balance_table.hpp"
#include "game/menus/screen_test_kit.hpp"
#include "game/rooms/room_test_kit.hpp"
#include "game/rooms/room_texts_test_kit.hpp"
#include "game/rooms/room_widgets.hpp"

namespace zq {
namespace {

using room_test_kit::label_of;
using room_test_kit::RoomsPlay;

// A slot that has met `seen` and plays at `difficulty`.
std::function<void(Table&)> having_seen(std::vector<std::string> seen, double difficulty = DIFFICULTY_HARD) {
    // Both arguments are captured by value, because the returned function runs after having_seen
    // has returned. The marks take the shape that tower_seen reads further down: the entry's name
    // as key, true as value.
    return [seen, difficulty](Table& slot) {
        TablePtr marks = Table::make();
        for (const std::string& s : seen) marks->set(s, true);
        slot.set("seen", marks);
        slot.set("difficulty", difficulty);
    };
}

std::string image_of(menu_play_kit::MenuPlay& p, std::string_view button) {
    ZView* b = p.view(button);
    ZView* mini = b ? b->ci("image_thumb_mini_image") : nullptr;
    return mini ? mini->image_name : "<none>";
}

// A button or highlight view that cannot be found reads as not highlighted, so a false result does
// not prove that the view exists.
bool highlighted(menu_play_kit::MenuPlay& p, std::string_view button) {
    ZView* b = p.view(button);
    ZView* h = b ? b->ci("image_thumb_frame_highlight") : nullptr;
    return h && !h->hidden;
}

// The balance file is loaded once, on the first call, and the static pointer keeps it alive, so
// the returned references stay valid for later calls. An unknown path, or a file that failed to
// load, fails the running test with the path in the message and yields nil.
const Value& balance(std::string_view path) {
    static const std::shared_ptr<const BalanceRead> b = shared_balance_file("data/balance/balance.btbl");
    const Value* v = b && b->ok() ? balance_find(*b->root, path) : nullptr;
    static const Value nil;
    EXPECT_TRUE(v) << path;
    return v ? *v : nil;
}

// The index goes straight to the list, whose places follow the level or the difficulty: a level 4
// tower's range is read with at(4), a level 1 tower's with at(1).
double nth(std::string_view path, int i) {
    return balance(path).as_table()->at(i).as_number();
}

// Every entry the towers and enemies lists hold, as seen marks.
std::vector<std::string> every_entry(bool enemies) {
    // Tower marks are collected in either case; the flag only adds the enemies. Tower marks come
    // from the thumbnail slots rather than the list entries, so a tower with levels gives one mark
    // per level, as in tower_wizard_lvl1 to tower_wizard_lvl4.
    std::vector<std::string> seen;
    const TablePtr settings = menu_play_kit::read_table_or_fail("data/game_settings.tbl");
    if (enemies)
        for (const EncEntry& e : encyclopedia_enemies(*settings, "desktop")) seen.push_back(e.name);
    for (const EncTowerSlot& t : tower_thumb_slots(encyclopedia_towers(*settings)))
        if (!t.template_name.empty()) seen.push_back(t.template_name);
    return seen;
}

// Clicks every shown thumbnail of every page of the current tab, then calls `at`.
template <class F>
void click_every_thumb(menu_play_kit::MenuPlay& p, EncyclopediaRoomView& room, F at) {
    // The current tab must stand at page 1 when this is called, since page 1 is not clicked. The
    // button's name has a fixed zero in front of the page number, so it fits pages up to 9.
    for (int page = 1; page <= room.page_count(); ++page) {
        if (page > 1) p.click_view("button_page_0" + std::to_string(page));
        for (int i = 1; i <= 20; ++i) {
            // Slot names have two digits: 9 gives button_thumbs_09 and 10 gives button_thumbs_10.
            const std::string thumb = (i < 10 ? "button_thumbs_0" : "button_thumbs_") + std::to_string(i);
            if (!p.shown(thumb)) continue;
            p.click_view(thumb);
            // This runs after a click on a locked thumbnail too. Such a click changes nothing, so
            // the callback may meet the previous entry again.
            at();
        }
    }
}

TEST(EncyclopediaRoom, TheEnemiesTheSlotHasSeenAreShownAndTheRestLocked) {
    RoomsPlay r("desktop", having_seen({"enemy_blackguard", "enemy_goblin"}));
    auto& screen = r.open();
    menu_play_kit::MenuPlay& p = r.play;
    // Checked before the click, so that the same check after it proves that the map's button
    // opened the room.
    ASSERT_FALSE(p.shown("encyclopedia_room_view"));
    p.click_view("button_map_encyclopedia");
    ASSERT_TRUE(p.shown("encyclopedia_room_view"));
    // Each tab has two buttons, and the open tab shows its "_selected" twin in place of the plain
    // one.
    EXPECT_TRUE(p.shown("button_tab_enemies_selected"));
    EXPECT_FALSE(p.shown("button_tab_enemies"));
    EXPECT_EQ(label_of(p, "", "label_title_thumbs"), "ENEMIES");
    // Slot n of page 1 shows entry n of the game settings' list.
    struct Thumb {
        const char* button;
        const char* image;
    };
    // The picture's number belongs to the entry, not to the slot: slot 8 expects picture 0007.
    // Locked slots share one picture from the room's own images, and slot 20 is the last one on a
    // page.
    const Thumb thumbs[] = {
        {"button_thumbs_01", "encyclopedia_enemies_thumb_0001"},  // the bandit is always shown
        {"button_thumbs_02", "encyclopedia_enemies_thumb_0002"},  // seen
        {"button_thumbs_03", "room_encyclopedia_image_encyclopedia_thumb_0001"},
        {"button_thumbs_08", "encyclopedia_enemies_thumb_0007"},  // the goblin, seen
        {"button_thumbs_09", "room_encyclopedia_image_encyclopedia_thumb_0001"},
        {"button_thumbs_20", "room_encyclopedia_image_encyclopedia_thumb_0001"},
    };
    for (const Thumb& t : thumbs) {
        EXPECT_TRUE(p.shown(t.button)) << t.button;
        EXPECT_EQ(image_of(p, t.button), t.image) << t.button;
    }
    // The first unlocked enemy is selected when the room is built.
    EXPECT_EQ(label_of(p, "", "label_details_title"), p.locale.text("ENEMY_BANDIT_NAME"));
    EXPECT_TRUE(highlighted(p, "button_thumbs_01"));
    // A locked thumbnail does nothing; an unlocked one is selected and shown.
    const std::size_t sounds = p.sounds.requests.size();
    p.click_view("button_thumbs_03");
    EXPECT_EQ(label_of(p, "", "label_details_title"), p.locale.text("ENEMY_BANDIT_NAME"));
    EXPECT_EQ(p.sounds.requests.size(), sounds) << "a locked thumbnail answers nothing";
    p.click_view("button_thumbs_02");
    EXPECT_EQ(label_of(p, "", "label_details_title"), "Blackguard");
    EXPECT_EQ(label_of(p, "", "label_details_desc"), p.locale.text("ENEMY_BLACKGUARD_DESCRIPTION"));
    EXPECT_TRUE(highlighted(p, "button_thumbs_02"));
    EXPECT_FALSE(highlighted(p, "button_thumbs_01"));
    EXPECT_EQ(p.view_at("detail_polaroid").image_name, "encyclopedia_creeps_0002");
    EXPECT_EQ(p.sounds.requests.back().id, "GUIButtonCommon");
    // Closing the room tells the map; the selection stays for the next opening.
    p.click_view("button_close_popup");
    // The close click only starts the fade, so the test plays on until the view is hidden, with 2
    // as the limit of the wait.
    EXPECT_TRUE(p.play_until([&] { return !p.shown("encyclopedia_room_view"); }, 2)) << "the room fades out";
    // Comparing the whole list also catches a room that reports its closing twice.
    EXPECT_EQ(screen.closed, std::vector<std::string>{"encyclopedia_room_view"});
    p.click_view("button_map_encyclopedia");
    EXPECT_EQ(label_of(p, "", "label_details_title"), "Blackguard");
    // Comparing the lines with an empty list, rather than counting them, prints the logged errors
    // when the check fails.
    EXPECT_EQ(p.lines(LogLevel::error), std::vector<std::string>{});
}

// The expected texts are mostly built from the balance table with the room's own formatting
// helpers. A change of balance therefore leaves the test passing; what it pins down is which
// figure each label takes, and from which place in its list.
TEST(EncyclopediaRoom, TheDetailsOfEachKindShowTheFiguresOfTheBalanceTable) {
    RoomsPlay r("desktop", having_seen({"enemy_blackguard", "tower_ranger_lvl2"}));
    r.open();
    menu_play_kit::MenuPlay& p = r.play;
    p.click_view("button_map_encyclopedia");
    const GuiTr tr = [&](std::string_view k) { return p.locale.text(k); };

    // An enemy, at the slot's difficulty (hard: the hit points as the table has them).
    p.click_view("button_thumbs_02");
    ASSERT_TRUE(p.shown("group_stats_enemy"));
    EXPECT_FALSE(p.shown("group_stats_tower"));
    const std::string bg = "enemies.shadow_order.blackguard";
    // The hit points are a list with a place for each difficulty, and having_seen sets the slot to
    // DIFFICULTY_HARD unless told otherwise, so the same index is used here.
    EXPECT_EQ(label_of(p, "", "label_stats_enemy_health"), format_number(nth(bg + ".hp", DIFFICULTY_HARD)));
    EXPECT_EQ(label_of(p, "", "label_stats_enemy_damage"),
              format_number(balance(bg + ".basic_attack.damage_min").as_number()) + "-" +
                  format_number(balance(bg + ".basic_attack.damage_max").as_number()));
    EXPECT_EQ(label_of(p, "", "label_stats_enemy_armor"), armor_value_desc(balance(bg + ".armor"), false, tr));
    // This expectation is a fixed text key, not a figure read from the table, so it has to be
    // changed by hand if this enemy is given magical armour.
    EXPECT_EQ(label_of(p, "", "label_stats_enemy_armor_magical"), tr("CArmor0"));
    EXPECT_EQ(label_of(p, "", "label_stats_enemy_speed"), speed_value_desc(balance(bg + ".speed"), tr));
    EXPECT_EQ(p.view_at("enemy_stat_icon_damage").image_name, "room_encyclopedia_image_stat_icon_damage_physical_");

    // Towers: a shooting tower by its level, a barrack; skills only at level 4.
    p.click_view("button_tab_towers");
    EXPECT_TRUE(p.shown("button_tab_towers_selected"));
    EXPECT_EQ(label_of(p, "", "label_details_title"), "Longbow Hall") << "the first unlocked tower is selected";
    struct TowerCase {
        const char* button;
        const char* title;
        int level;
        bool barrack, skills;
    };
    // Each of these towers takes four slots, one for each level. Slot 6 is therefore level 2 of
    // the second tower, and slot 19 is level 3 of the fifth: 18 slots come before it, four full
    // towers and two levels. The Longbow Hall and the Knights' Keep open here although the slot
    // has no mark for them.
    const TowerCase towers[] = {
        {"button_thumbs_01", "Longbow Hall", 1, false, false},
        {"button_thumbs_04", "Longbow Hall", 4, false, true},
        {"button_thumbs_06", "Knights' Keep", 2, true, false},
        {"button_thumbs_19", "Ranger Lookout", 3, false, false},  // its level 2 was seen
    };
    for (const TowerCase& c : towers) {
        SCOPED_TRACE(c.button);
        p.click_view(c.button);
        EXPECT_EQ(label_of(p, "", "label_details_title"), c.title);
        // The two groups of figures exclude each other, so both are checked for every case; a
        // group left over from the previous click would fail here.
        EXPECT_EQ(p.shown("group_stats_barracks"), c.barrack);
        EXPECT_EQ(p.shown("group_stats_tower"), !c.barrack);
        EXPECT_EQ(p.shown("group_skills_tower_quad"), c.skills);
        // The paths below belong to the archers, so the figures are compared for the Longbow Hall
        // alone. The Ranger Lookout is checked for its title and its groups.
        if (!c.barrack && std::string(c.title) == "Longbow Hall") {
            const std::string a = "towers.archers.basic_attack";
            EXPECT_EQ(label_of(p, "", "label_stats_tower_damage"),
                      format_number(nth(a + ".damage_min", c.level)) + "-" + format_number(nth(a + ".damage_max", c.level)));
            EXPECT_EQ(label_of(p, "", "label_stats_tower_range"), range_value_desc(Value(nth(a + ".range", c.level)), tr));
            // Damage and range are picked by level, while the cooldown's value is handed over as
            // the table holds it.
            EXPECT_EQ(label_of(p, "", "label_stats_tower_cooldown"), cooldown_value_desc(balance(a + ".cooldown"), tr));
        }
        if (c.barrack) {
            // Only a health other than "0" is asked for, which shows that the label was filled
            // without tying the test to a figure.
            EXPECT_NE(label_of(p, "", "label_stats_barracks_health"), "0");
        }
    }
    // The level-4 skills: each place keeps its upgrade's texts for the tooltip,
    // which shows while the pointer is over the icon.
    p.click_view("button_thumbs_04");
    ZView* place = p.view_at("group_skills_tower_quad").ci("group_skill_tower_01");
    ASSERT_TRUE(place);
    EXPECT_EQ(place->field("skill_name").string_or(""), p.locale.text("TOWER_ARCHERS_SKILL_A_TITLE"));
    EXPECT_EQ(place->ci("image_skill_tower_icon")->image_name, "room_encyclopedia_image_skill_archers_0001");
    ZView* tooltip = p.view_at("group_skills_tower_quad").ci("group_tooltip_skills");
    EXPECT_TRUE(tooltip->hidden);
    p.screen_input().mousemoved(p.centre_of("group_skill_tower_01").x, p.centre_of("group_skill_tower_01").y, 0, 0, false);
    p.frames(1);
    // The icon's centre: the place itself has no size.
    const PixelRect icon = place->ci("image_skill_tower_icon")->screen_rect();
    p.screen_input().mousemoved(icon.x + icon.w / 2, icon.y + icon.h / 2, 1, 1, false);
    p.frames(10);
    EXPECT_FALSE(tooltip->hidden) << "hovering a skill shows its tooltip";
    EXPECT_EQ(label_of(p, "group_skills_tower_quad", "label_tooltip_skills_quad_title"),
              p.locale.text("TOWER_ARCHERS_SKILL_A_TITLE"));
    // A point away from the icons: leaving the skill has to hide the tooltip again.
    p.screen_input().mousemoved(5, 5, -1, -1, false);
    p.frames(10);
    EXPECT_TRUE(tooltip->hidden);
    EXPECT_EQ(p.lines(LogLevel::error), std::vector<std::string>{});
}

// With everything seen, every page of every enemy and tower reads in words
// in every language: no name, description or skill shows a text key.
TEST(EncyclopediaRoom, EveryEntryOfBothTabsReadsAsWordsInEveryLanguage) {
    for (const char* code : room_texts_kit::k_languages) {
        SCOPED_TRACE(code);
        RoomsPlay r("desktop", having_seen(every_entry(true)));
        menu_play_kit::MenuPlay& p = r.play;
        std::string why;
        // The language is loaded and its lookup put into the services before r.open(), so the room
        // is opened with that language's texts. A language that fails to load ends the test with
        // the loader's reason.
        ASSERT_TRUE(p.locale.load_locale(code, &why)) << why;
        p.services.env.text = p.locale.lookup();
        r.open();
        p.click_view("button_map_encyclopedia");
        // A cast to a reference throws std::bad_cast for a view of another type, where a pointer
        // cast would give null.
        auto& room = dynamic_cast<EncyclopediaRoomView&>(*p.view("encyclopedia_room_view"));
        std::set<std::string> raw;
        for (const char* tab : {"button_tab_enemies", "button_tab_towers"}) {
            // The room opens on the enemies tab, whose plain button is then hidden, so only the
            // towers tab needs a click.
            if (std::string(tab) != "button_tab_enemies") p.click_view(tab);
            click_every_thumb(p, room, [&] {
                std::vector<std::string> texts;
                room_texts_kit::shown_texts(room, texts);
                // The keys are gathered in a set and checked after both tabs. A key that shows on
                // many entries is reported once, and one failure lists all the keys of a language
                // together.
                for (const std::string& t : texts)
                    if (room_texts_kit::is_text_key(t)) raw.insert(t);
            });
        }
        EXPECT_EQ(raw, std::set<std::string>{});
        EXPECT_EQ(p.lines(LogLevel::error), std::vector<std::string>{});
    }
}

// Every level-4 tower's page draws its four skills, and hovering each
// draws its tooltip with the skill's name and what it does.
TEST(EncyclopediaRoom, EveryLevelFourTowerPageDrawsItsSkillsAndTheirTooltips) {
    // Tower marks are enough, since only the towers tab is visited.
    RoomsPlay r("desktop", having_seen(every_entry(false)));
    r.open();
    menu_play_kit::MenuPlay& p = r.play;
    p.click_view("button_map_encyclopedia");
    p.click_view("button_tab_towers");
    auto& room = dynamic_cast<EncyclopediaRoomView&>(*p.view("encyclopedia_room_view"));
    ZWindow& window = *p.root();
    std::set<std::string> pages;
    click_every_thumb(p, room, [&] {
        const std::string name = room.selected_template_name().value_or("");
        // Leaves only this callback, and click_every_thumb goes on to the next thumbnail. With
        // nothing selected the name is empty and is passed over as well.
        if (!name.ends_with("_lvl4")) return;
        SCOPED_TRACE(name);
        // A set, so a page met twice counts once in the total checked at the end.
        pages.insert(name);
        ZView& quad = p.view_at("group_skills_tower_quad");
        ZView* tooltip = quad.ci("group_tooltip_skills");
        // Returning the failure is allowed because the callback returns void. It records the
        // failure and skips this tower, and the others are still checked.
        if (!tooltip) return ADD_FAILURE() << "no skill tooltip";
        for (int k = 1; k <= ENC_SKILL_COUNT; ++k) {
            SCOPED_TRACE(k);
            ZView* place = quad.ci("group_skill_tower_0" + std::to_string(k));
            ZView* icon = place ? place->ci("image_skill_tower_icon") : nullptr;
            if (!icon) return ADD_FAILURE() << "no skill icon";
            // It is not enough that the icon exists in the tree of views: the window has to draw
            // something for it.
            EXPECT_GT(screen_kit::drawn_by(window, *icon), 0U) << "the skill's icon is not drawn";
            const PixelRect at = icon->screen_rect();
            p.screen_input().mousemoved(at.x + at.w / 2, at.y + at.h / 2, 1, 1, false);
            p.frames(10);
            const std::string title = label_of(p, "group_skills_tower_quad", "label_tooltip_skills_quad_title");
            const std::string desc = label_of(p, "group_skills_tower_quad", "label_tooltip_skills_quad_desc");
            EXPECT_GT(screen_kit::drawn_by(window, *tooltip->ci("label_tooltip_skills_quad_title")), 0U);
            EXPECT_GT(screen_kit::drawn_by(window, *tooltip->ci("label_tooltip_skills_quad_desc")), 0U);
            EXPECT_FALSE(title.empty() || room_texts_kit::is_text_key(title)) << title;
            EXPECT_FALSE(desc.empty() || room_texts_kit::is_text_key(desc)) << desc;
            // Takes the pointer off the icon before the next skill, so each hover starts from
            // outside and has to bring up its own texts.
            p.screen_input().mousemoved(5, 5, -1, -1, false);
            p.frames(10);
        }
    });
    // The callback returns early for anything but a level 4 tower, so without this count the test
    // would pass even if no such page were ever reached.
    EXPECT_GE(pages.size(), 17U) << "every tower of the list has a level-4 page";
    EXPECT_EQ(p.lines(LogLevel::error), std::vector<std::string>{});
}

TEST(EncyclopediaRoom, PagesTurnByTheirButtonsByTheKeysAndByThePad) {
    RoomsPlay r("desktop", having_seen({}));
    r.open();
    menu_play_kit::MenuPlay& p = r.play;
    p.click_view("button_map_encyclopedia");
    auto& room = dynamic_cast<EncyclopediaRoomView&>(*p.view("encyclopedia_room_view"));
    const std::size_t enemies = encyclopedia_enemies(*p.game_settings, "desktop").size();
    ASSERT_GT(enemies, 20u) << "the game's enemies fill more than one page";
    // The expected number of pages comes from the settings' list and 20 slots to a page, so adding
    // an enemy does not break this line.
    ASSERT_EQ(room.page_count(), encyclopedia_pages(enemies, 20));
    ASSERT_TRUE(p.shown("button_page_02"));
    // A click on page 2's button.
    p.click_view("button_page_02");
    EXPECT_EQ(room.page_idx(), 2);
    EXPECT_TRUE(p.shown("button_thumbs_01"));
    // Slot 3 of page 2 is entry 23 of the list, 20 from page 1 and 3 more, so it shows only from
    // 23 enemies on.
    EXPECT_EQ(p.shown("button_thumbs_03"), enemies >= 23);
    // Slot 20 of page 2 would be entry 40, so this line holds while the list has fewer than 40
    // enemies. Page 2 is then also the last page, which the pagedown check below relies on.
    EXPECT_FALSE(p.shown("button_thumbs_20")) << "past the list's end the slots are hidden";
    EXPECT_EQ(label_of(p, "", "label_details_title"), p.locale.text("ENEMY_BANDIT_NAME")) << "paging keeps the shown entry";
    EXPECT_FALSE(highlighted(p, "button_thumbs_01")) << "the highlight shows only on the entry's page";
    // The page keys, held within the pages.
    p.key("pagedown");
    EXPECT_EQ(room.page_idx(), 2);
    p.key("pageup");
    EXPECT_EQ(room.page_idx(), 1);
    EXPECT_TRUE(highlighted(p, "button_thumbs_01"));
    // A second pageup at page 1 has to stay there and not wrap round to the last page.
    p.key("pageup");
    EXPECT_EQ(room.page_idx(), 1);
    // The pad: the d-pad brings the focus to page 2's button, A presses it.
    for (int i = 0; i < 40 && p.focused() != "button_page_02"; ++i) p.pad(i < 20 ? "dpdown" : "dpright");
    ASSERT_EQ(p.focused(), "button_page_02");
    p.pad("a");
    EXPECT_EQ(room.page_idx(), 2);
    // The towers tab opens at its page 1 with the first tower selected.
    p.click_view("button_tab_towers");
    EXPECT_EQ(room.page_idx(), 1);
    EXPECT_EQ(room.type(), ENC_TAB_TOWERS);
    EXPECT_EQ(room.selected_template_name(), std::optional<std::string>("tower_archers_lvl1"));
    // The pages after the campaign's towers hold the first edition's: their title says so.
    int classic = 0;
    // The search stops at the first page with the classic title, or at the first page button that
    // is not shown. Every page before it must still have the plain title.
    for (int page = 2; page <= 9 && !classic; ++page) {
        const std::string button = "button_page_0" + std::to_string(page);
        if (!p.shown(button)) break;
        p.click_view(button);
        if (label_of(p, "", "label_title_thumbs") == "CLASSIC TOWERS") classic = page;
        else EXPECT_EQ(label_of(p, "", "label_title_thumbs"), "TOWERS");
    }
    // Zero here means that the loop found no such page.
    ASSERT_GT(classic, 1) << "no page of the first edition's towers";
    // Clicked on a page other than the first, because a button that wrongly opened the tab again
    // would go back to page 1, and from page 1 that could not be seen.
    p.click_view("button_tab_towers_selected");
    EXPECT_EQ(room.page_idx(), classic) << "the active tab's button does nothing";
    EXPECT_EQ(p.lines(LogLevel::error), std::vector<std::string>{});
}

TEST(EncyclopediaRoom, ListsTowerSlotsAndLocksAsTheSettingsAndSeenMarksSay) {
    // Three entries make nine slots. The wizard takes slots 0 to 3, one for each level; the empty
    // entry takes 4 to 7, which hold no tower and have entry -1; the classic tower takes slot 8
    // alone, under its own name without a level.
    const std::vector<EncEntry> towers = {{"tower_wizard", "", false, false}, {"", "", false, true},
                                          {"tower_tesla_zq1", "classic", false, false}};
    const std::vector<EncTowerSlot> slots = tower_thumb_slots(towers);
    ASSERT_EQ(slots.size(), 9u);
    EXPECT_EQ(slots[0].template_name, "tower_wizard_lvl1");
    EXPECT_EQ(slots[3].template_name, "tower_wizard_lvl4");
    for (int i = 4; i < 8; ++i) EXPECT_EQ(slots[static_cast<std::size_t>(i)].entry, -1);
    EXPECT_EQ(slots[8].template_name, "tower_tesla_zq1");
    struct Seen {
        const char* mark;
        bool unlocked;
    };
    // A mark for any level opens the tower, and so does the name without its "tower_" prefix. The
    // full name without a level does not, nor does a longer name that merely starts the same way.
    for (const Seen& s : {Seen{"tower_wizard_lvl3", true}, Seen{"wizard", true}, Seen{"tower_wizard", false},
                          Seen{"tower_wizards_lvl1", false}}) {
        // A new table for each case, so that an earlier mark cannot unlock a later one.
        TablePtr seen = Table::make();
        seen->set(s.mark, true);
        EXPECT_EQ(tower_seen(seen.get(), "tower_wizard"), s.unlocked) << s.mark;
    }
    // The division rounds up, so a single entry past a full page opens another. An empty list
    // still has one page, and an exactly full page adds none.
    EXPECT_EQ(encyclopedia_pages(21, 20), 2);
    EXPECT_EQ(encyclopedia_pages(0, 20), 1);
    EXPECT_EQ(encyclopedia_pages(20, 20), 1);
}

TEST(EncyclopediaRoom, EveryListedEntryIsAGameTemplateWithTextsToShow) {
    RoomsPlay r("desktop");
    menu_play_kit::MenuPlay& p = r.play;
    EntityDb& db = room_test_kit::game_templates();
    // The lookup gives back the key itself when it has no text for it, so a text equal to its key
    // counts as absent.
    const auto has_text = [&](const std::string& key) { return p.locale.text(key) != key; };
    for (const EncEntry& e : encyclopedia_enemies(*p.game_settings, "desktop")) {
        // Two bosses come with stages not built yet (the data closure test
        // lists them); their entries stay locked with a cleared panel.
        if (e.name == "enemy_stage_18_vuduva" || e.name == "enemy_boss_stage_24") continue;
        EXPECT_TRUE(db.find_template(e.name)) << e.name;
        // The text keys come from the template's name in capitals: enemy_goblin leads to
        // ENEMY_GOBLIN_NAME and ENEMY_GOBLIN_DESCRIPTION.
        const std::string stem = ascii_upper(e.name);
        EXPECT_TRUE(has_text(stem + "_NAME")) << stem;
        EXPECT_TRUE(has_text(stem + "_DESCRIPTION")) << stem;
    }
    const std::vector<EncEntry> towers = encyclopedia_towers(*p.game_settings);
    for (const EncTowerSlot& slot : tower_thumb_slots(towers)) {
        if (slot.entry < 0) continue;
        EXPECT_TRUE(db.find_template(slot.template_name)) << slot.template_name;
        std::string stem = towers[static_cast<std::size_t>(slot.entry)].name;
        // The levels of a tower share one name and description, so anything from "_lvl" on is cut
        // off. Without "_lvl" in the name, find gives npos and substr keeps it whole:
        // tower_tesla_zq1 becomes TOWER_TESLA_ZQ1.
        stem = ascii_upper(stem.substr(0, stem.find("_lvl")));
        EXPECT_TRUE(has_text(stem + "_NAME")) << stem;
        EXPECT_TRUE(has_text(stem + "_DESCRIPTION") || has_text(stem + "_DESC")) << stem;
    }
}

TEST(EncyclopediaRoom, OnAPhoneTheRosterShowsTheSeenEnemiesAndATapSelectsOne) {
    RoomsPlay r("phone", having_seen({"enemy_crow"}));
    auto& screen = r.open();
    menu_play_kit::MenuPlay& p = r.play;
    EXPECT_FALSE(p.view("group_encyclopedia_room_desktop")) << "the phone has only its own half";
    p.click_view("button_map_encyclopedia");
    ASSERT_TRUE(p.shown("encyclopedia_room_view"));
    EXPECT_TRUE(p.view_at("map_view").hidden) << "the map is not drawn behind the room";
    ZView* strip = p.view("encyclopedia_roster_slider");
    ASSERT_TRUE(strip);
    const std::size_t enemies = encyclopedia_enemies(*p.game_settings, "phone").size();
    // The phone has no pages: the strip holds one child for each enemy, in the order of the list,
    // so child 5 is the sixth entry.
    ASSERT_EQ(strip->children().size(), enemies);
    // A locked enemy's own picture is hidden here, while the desktop's thumbnail changes to a
    // locked image.
    const auto mini_shown = [&](std::size_t i) { return !strip->children()[i]->ci("image_thumb_mini_image")->hidden; };
    EXPECT_TRUE(mini_shown(0)) << "the bandit";
    EXPECT_FALSE(mini_shown(1)) << "a locked enemy shows the locked picture beneath";
    EXPECT_TRUE(mini_shown(5)) << "the crow, seen";
    EXPECT_EQ(label_of(p, "", "label_details_title"), ascii_upper(p.locale.text("ENEMY_BANDIT_NAME"))) << "the phone's title is in capitals";
    // A tap on the crow's thumbnail.
    p.frames(10);  // the panels slide in
    // The rectangle is read after the slide, because one taken while the panel moves would send
    // the tap to the wrong place.
    const PixelRect crow = strip->children()[5]->screen_rect();
    p.touch({crow.x + crow.w / 2, crow.y + crow.h / 2});
    EXPECT_EQ(label_of(p, "", "label_details_title"), ascii_upper(p.locale.text("ENEMY_CROW_NAME")));
    // The wheel scrolls the roster when it is taller than its host.
    const auto* rs = dynamic_cast<RoomStrip*>(strip);
    ASSERT_TRUE(rs);
    // Scrolling down takes the offset below 0, which needs a negative min(). A roster that fits
    // its host skips the check.
    if (rs->min() < 0) {
        p.wheel({crow.x + crow.w / 2, crow.y + crow.h / 2}, -1);
        EXPECT_LT(rs->offset(), 0);
    }
    // The back button closes the room and gives the map back.
    p.click_view("button_room_back");
    EXPECT_TRUE(p.play_until([&] { return !p.shown("encyclopedia_room_view"); }, 2));
    EXPECT_FALSE(p.view_at("map_view").hidden);
    EXPECT_EQ(screen.closed.size(), 1u);
    EXPECT_EQ(p.lines(LogLevel::error), std::vector<std::string>{});
}

}  // namespace
}  // namespace zq
