/*
 * The points left are never stored: they are worked out from the save slot each time, as the
 * allowance of the highest stage won less the cost of the bought nodes. The trees get that
 * calculation as a callback and report changes back, which refreshes the label and all trees
 * together. The layout is built on the first show, and reset goes through the save slot before
 * anything is redrawn.
 */
#include "game/rooms/upgrades_room.hpp"

#include <algorithm>

#include "framework/core/constants.hpp"
#include "framework/persist/storage.hpp"
#include "game/menus/menu_screen.hpp"
#include "game/rooms/hex_tree_view.hpp"
#include "game/rooms/unit_room_data.hpp"

namespace zq {

UpgradesRoomView::UpgradesRoomView(MenuScreen& screen) : RoomView(screen, "UpgradesRoomView") {}

const std::vector<std::string>& UpgradesRoomView::families() {
    static const std::vector<std::string> f = {"barracks", "archers", "mages", "artillery"};
    return f;
}

void UpgradesRoomView::build_content() {
    // A layout that could not be added leaves m_content null, so the next show() tries again.
    if (m_content) return;
    m_content = add_room_layout(screen(), *this, content_id, "room_tower_upgrade");
    if (!m_content) return;
    for (const std::string& family : families()) {
        auto* t = dynamic_cast<HexTreeView*>(m_content->ci("group_tw_upgrade_lvl_tree_" + family));
        if (!t) continue;
        t->remaining_points = [this] { return available_points(); };
        // The trees draw on one pool of points, so buying in one can change what the others may
        // offer.
        t->on_modified = [this] { refresh_trees(); };
        t->show_tree(family);
        m_trees.push_back(t);
    }
    if (ZView* b = m_content->ci("button_upgrades_reset")) b->on_click_fn = [this](ZView&) { reset(); };
}

void UpgradesRoomView::show() {
    build_content();
    refresh_trees();
    RoomView::show();
}

bool UpgradesRoomView::has_something_to_take() const {
    const double points = available_points();
    if (points <= 0) return false;
    // This asks the static check by family name instead of using m_trees, so it also answers
    // before the room has been built.
    for (const std::string& family : families())
        if (HexTreeView::offers_a_node(screen(), family, points)) return true;
    return false;
}

double UpgradesRoomView::available_points() const {
    const TablePtr slot = screen().services().storage ? screen().services().storage->load_slot() : nullptr;
    const TablePtr& settings = screen().services().game_settings;
    const double last = settings ? settings->get("main_campaign_levels").number_or(18) : 18;
    double highest = 1;
    if (const Table* levels = slot ? slot->get("levels").if_table() : nullptr) {
        levels->for_each([&](const Key& k, const Value& v) {
            const Table* won = v.if_table();
            // Stages above the last main-campaign one do not count, nor do entries without a
            // campaign result: with a last stage of 18, a won stage 20 leaves the highest as it
            // was.
            if (k.is_number() && k.number() <= last && won && won->has(Key(GAME_MODE_CAMPAIGN)))
                highest = std::max(highest, k.number());
        });
    }
    const std::vector<double> allowance = setting_numbers(settings, "upgrades_points_per_stage");
    // Stages count from 1 and the list from 0, so stage 5 reads allowance[4]. The highest starts
    // at 1, which keeps the index from going below zero; a stage past the end of the list gives 0
    // points.
    const std::size_t i = static_cast<std::size_t>(highest) - 1;
    double points = i < allowance.size() ? allowance[i] : 0;
    const Table* trees = slot ? slot->get("upgrades_trees").if_table() : nullptr;
    for (const std::string& family : families()) {
        const Table* bought = trees ? trees->get(family).if_table() : nullptr;
        if (bought) points -= room_data(screen()).map.points_spent(family, *bought, false, screen().log());
    }
    return points;
}

void UpgradesRoomView::refresh_trees() {
    if (!m_content) return;
    if (auto* l = dynamic_cast<ZLabel*>(m_content->ci("label_upgrades")))
        l->text = screen().text("ROOM_POINTS") + " " + std::to_string(static_cast<int>(available_points()));
    for (HexTreeView* t : m_trees) t->refresh_graph();
}

void UpgradesRoomView::reset() {
    Storage* storage = screen().services().storage;
    TablePtr slot = storage ? storage->load_slot() : nullptr;
    Table* trees = slot ? slot->get("upgrades_trees").if_table() : nullptr;
    if (!trees) return;
    // Each family gets an empty table of its own, so later purchases in one cannot show up in
    // another.
    for (const std::string& family : families()) trees->set(family, Table::make());
    // The refresh loads the slot again through available_points(), so it comes after a successful
    // save.
    if (storage->save_slot(slot)) refresh_trees();
}

}  // namespace zq
