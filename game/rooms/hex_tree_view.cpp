/*
 * Shows one upgrade tree as a grid of hexagonal cells and turns taps on them into purchases in the
 * save slot. show_tree chooses the tree, ties its cells to their nodes and calls refresh_graph,
 * which reads the bought nodes from the slot, evaluates them against the points left and sets each
 * cell's look. The first tap on a node selects and explains it; a second tap on the same node buys
 * it or swaps it in. Buying trusts the last evaluation, so refresh_graph has to run after each
 * change to the slot or the points.
 */
#include "game/rooms/hex_tree_view.hpp"

#include <algorithm>

#include "framework/persist/storage.hpp"
#include "game/menus/menu_screen.hpp"
#include "game/rooms/unit_room_data.hpp"

namespace zq {
namespace {

// Builds the names of the cell views: "mask", 3, 4 gives mask_3_4. With an empty kind the result
// is _3_4, and refresh_graph cuts off the first character to get the key 3_4 used by the active
// links.
std::string cell_id(std::string_view kind, int x, int y) {
    return std::string(kind) + "_" + std::to_string(x) + "_" + std::to_string(y);
}

}  // namespace

HexTreeView::HexTreeView(MenuScreen& screen) : m_screen(screen) {
    std::string why;
    const std::filesystem::path file = screen.services().data / "zui_templates" / "balance_hex.tsv";
    // The graph's shape comes from this file and the costs from the room data's upgrades table,
    // filled in afterwards. If the file cannot be read, the reason is logged and the graph stays
    // empty; the methods that look up a tree then find none and return early.
    if (auto g = game::UpgradeGraph::from_file(file, &why)) {
        m_graph = std::move(*g);
    } else {
        screen.log().error("%s: the upgrade trees are empty", why);
    }
    if (const Table* data = room_data(screen).upgrades()) m_graph.fill_costs(*data);
}

bool HexTreeView::set_key(std::string_view key, const Value& value) {
    // The comma makes this one statement: it assigns the field, then returns true to say that the
    // key was taken. A value that is not a string clears the field.
    if (key == "menu_type") return menu_type = value.is_string() ? value.as_string() : "", true;
    return ZView::set_key(key, value);
}

void HexTreeView::update(double dt) {
    ZView::update(dt);
    // A tapped node's flash fades over a quarter second.
    if (m_flash && m_flash->alpha > 0) m_flash->alpha = std::max(0.0, m_flash->alpha - dt * 4);
}

void HexTreeView::show_tree(const std::string& full_name, bool locked) {
    m_tree = full_name;
    m_locked = locked;
    // Dropped because a node's name may occur in more than one tree: a selection carried over
    // would make the first tap in the new tree count as the second and buy.
    m_selected.clear();
    bind_cells();
    refresh_graph();
}

bool HexTreeView::offers_a_node(MenuScreen& screen, const std::string& tree, double points) {
    // Built on the first call, from that call's screen, and kept for the rest of the program. The
    // slot below is loaded anew on each call, so purchases made in between are seen.
    static const game::UpgradeGraph graph = [&] {
        game::UpgradeGraph g =
            game::UpgradeGraph::from_file(screen.services().data / "zui_templates" / "balance_hex.tsv").value_or(game::UpgradeGraph{});
        if (const Table* data = room_data(screen).upgrades()) g.fill_costs(*data);
        return g;
    }();
    const TablePtr slot = screen.services().storage ? screen.services().storage->load_slot() : nullptr;
    const Table* trees = slot ? slot->get("upgrades_trees").if_table() : nullptr;
    game::UpgradeState state;
    // The state gets a deep copy, so evaluating cannot alter the loaded slot's tables. Without a
    // slot or trees it starts with nothing bought.
    state.set_levels(trees ? trees->deep_copy() : Table::make());
    return !graph.evaluate(tree, points, state).enable_buttons.empty();
}

// Null when the tree is unknown, when the node is not in it, or when its cell has no view, so
// callers have to check.
ZView* HexTreeView::node_view(const std::string& node) const {
    const game::TreeGraph* t = m_graph.tree(m_tree);
    if (!t) return nullptr;
    const auto it = t->nodes.find(node);
    return it == t->nodes.end() ? nullptr : ci(cell_id("button_upgrade", it->second.x, it->second.y));
}

void HexTreeView::bind_cells() {
    const game::TreeGraph* t = m_graph.tree(m_tree);
    if (!t) return;
    const RoomData& data = room_data(m_screen);
    const auto img_of = [&](const std::string& node) {
        const Table* entry = data.upgrade_node(m_tree, node);
        const std::string* img = entry ? entry->get("img").if_string() : nullptr;
        return img ? *img : std::string();
    };
    for (const auto& [node_id, n] : t->nodes) {
        if (game::is_decision_node(node_id)) continue;
        if (node_id == "origin") {
            if (auto* p = dynamic_cast<ZImageView*>(ci("image_portrait_small")); p && !img_of(node_id).empty())
                p->image_name = img_of(node_id);
            continue;
        }
        ZView* b = ci(cell_id("button_upgrade", n.x, n.y));
        if (!b) continue;
        // The name is copied into the handler, which outlives this loop. Binding again replaces
        // the handler, so after a change of tree a tap on the same cell reaches the new tree's
        // node.
        b->on_click_fn = [this, node = node_id](ZView&) { tap_node(node); };
        if (auto* icon = dynamic_cast<ZImageView*>(b->ci("upgrade_icon")); icon && !img_of(node_id).empty())
            icon->image_name = img_of(node_id);
        const std::string cost = n.cost ? std::to_string(static_cast<int>(*n.cost)) : std::string();
        for (const char* label : {"label_upgrade_cost", "label_upgrade_cost_disabled"})
            if (auto* l = dynamic_cast<ZLabel*>(b->ci(label))) l->text = cost;
    }
}

void HexTreeView::show_node(ZView& b, const std::string& node, const std::string& state) {
    const bool bought = state == "bought", offered = state == "available", swap = state == "swap";
    // Swap, dear and unreachable nodes are all drawn grey; the swap state then shows its own
    // picture where the others show the cost.
    const bool grey = !bought && !offered;
    const auto show = [&](const char* part, bool on) {
        if (ZView* v = b.ci(part)) v->hidden = !on;
    };
    show("image_upgrade_bought", bought);
    show("image_upgrade_frame", !grey);
    show("image_upgrade_frame_disabled", grey);
    const bool ulti = node.find("ulti") != std::string::npos;
    // "ulti" wins over "skill" and "talent", so a name holding both gets just one frame. The
    // greyed frame is shared by both kinds.
    const bool special = !ulti && (node.find("skill") != std::string::npos || node.find("talent") != std::string::npos);
    show("image_frame_special_skill", special && !grey);
    show("image_frame_special_skill_ulti", ulti && !grey);
    show("image_frame_special_skill_disabled", (special || ulti) && grey);
    show("image_upgrade_cost_bg", offered);
    show("label_upgrade_cost", offered);
    show("image_upgrade_cost_bg_disabled", grey && !swap);
    show("label_upgrade_cost_disabled", grey && !swap);
    show("group_image_swap", swap);
    const bool selected = m_selected == node && !bought;
    show("image_upgrade_level_up", selected && offered);
    show("image_upgrade_level_up_disabled", selected && grey && !swap);
    show("image_icon_swap_confirm", selected && swap);
    // Out of reach reads at a glance: the upgrade's own picture greyed.
    if (ZView* icon = b.ci("upgrade_icon")) {
        if (grey) {
            icon->colors["tint"] = Color{120, 120, 130, 255};
            icon->alpha = 0.7;
        } else {
            icon->colors.erase("tint");
            icon->alpha = 1;
        }
    }
}

void HexTreeView::refresh_graph() {
    const TablePtr slot = m_screen.services().storage ? m_screen.services().storage->load_slot() : nullptr;
    const Table* trees = slot ? slot->get("upgrades_trees").if_table() : nullptr;
    m_state.set_levels(trees ? trees->deep_copy() : Table::make());
    const double points = remaining_points ? remaining_points() : 0;
    // A locked tree is evaluated with -1 points, a budget below even a cost of zero; tap_node
    // tests m_locked again before it buys.
    m_eval = m_graph.evaluate(m_tree, m_locked ? -1 : points, m_state);
    const game::TreeGraph* t = m_graph.tree(m_tree);
    if (!t) return;
    for (const auto& [node_id, n] : t->nodes) {
        if (node_id == "origin" || game::is_decision_node(node_id)) continue;
        const bool bought = m_state.has_upgrade(m_tree, node_id);
        const bool can = m_eval.enable_buttons.contains(node_id);
        const bool dear = m_eval.unavailable_buttons.contains(node_id);
        const bool swap = m_eval.block_buttons.contains(node_id);
        // The order decides for a node found in several sets: bought comes first, and one that is
        // both blocked and too dear reads as a swap.
        const std::string state = bought ? "bought" : can ? "available" : swap ? "swap" : dear ? "dear" : "unreachable";
        m_states[node_id] = state;
        if (ZView* b = ci(cell_id("button_upgrade", n.x, n.y))) show_node(*b, node_id, state);
    }
    for (const auto& [node_id, n] : t->nodes) {
        for (const game::GraphEdge& e : n.edges) {
            if (ZView* link = ci(cell_id("connection", e.x, e.y)))
                link->hidden = !m_eval.active_links.contains(cell_id("", e.x, e.y).substr(1));
        }
    }
    for (const game::MaskCell& m : t->masks) {
        // A mask is shown only when the links directly above and below it are both active: the
        // mask at 3, 4 needs 3_3 and 3_5.
        const auto lit = [&](int y) { return m_eval.active_links.contains(cell_id("", m.x, y).substr(1)); };
        if (ZView* v = ci(cell_id("mask", m.x, m.y))) v->hidden = !(lit(m.y - 1) && lit(m.y + 1));
    }
}

void HexTreeView::show_tooltip(const std::string& node) {
    ZView* room = parent();
    // The tooltip belongs to the room around this view, so it is looked up through the parent.
    ZView* tip = room ? room->ci("group_tooltip") : nullptr;
    if (!tip) return;
    tip->hidden = false;
    const Table* entry = room_data(m_screen).upgrade_node(m_tree, node);
    const auto text_of = [&](const char* key) {
        const std::string* k = entry ? entry->get(key).if_string() : nullptr;
        return k ? m_screen.text(*k) : node;
    };
    if (auto* l = dynamic_cast<ZLabel*>(tip->ci("label_tooltip_title"))) l->text = text_of("title_key");
    if (auto* l = dynamic_cast<ZLabel*>(tip->ci("label_tooltip_desc"))) l->text = text_of("description_key");
    if (auto* l = dynamic_cast<ZLabel*>(tip->ci("label_tooltip_state"))) l->text = state_text(node);
}

// What the next tap on the node does, or why it cannot buy it.
std::string HexTreeView::state_text(const std::string& node) const {
    const std::string state = node_state(node);
    if (state == "bought") return m_screen.text("ROOM_UPGRADE_BOUGHT");
    if (m_locked) return m_screen.text("ROOM_UPGRADE_LOCKED");
    if (state == "available") return m_screen.text("ROOM_UPGRADE_BUY");
    if (state == "swap") return m_screen.text("ROOM_UPGRADE_SWAP");
    if (state == "dear") {
        const game::TreeGraph* t = m_graph.tree(m_tree);
        const auto it = t ? t->nodes.find(node) : decltype(t->nodes.end()){};
        const auto whole = [](double v) { return std::to_string(static_cast<long long>(v)); };
        std::string out = m_screen.text("ROOM_UPGRADE_NEEDS_POINTS");
        // Each pass fills the first "%s" still left, so the cost goes in before the points: with a
        // cost of 3 and 1 point, "%s / %s" becomes "3 / 1". Points below zero are shown as 0.
        for (const std::string& n : {whole(t && it != t->nodes.end() ? it->second.cost.value_or(0) : 0),
                                     whole(std::max(0.0, remaining_points ? remaining_points() : 0))})
            if (const std::size_t at = out.find("%s"); at != std::string::npos) out.replace(at, 2, n);
        return out;
    }
    return m_screen.text("ROOM_UPGRADE_NEEDS_WAY");
}

void HexTreeView::tap_node(const std::string& node) {
    if (m_selected != node) {
        m_selected = node;
        show_tooltip(node);
        if (ZView* b = node_view(node); b && m_states[node] != "bought") {
            if (m_flash) m_flash->alpha = 0;
            m_flash = b->ci("upgrade_flash");
            if (m_flash) m_flash->alpha = 1;
        }
        refresh_graph();
        return;
    }
    if (!m_locked && buy(node)) {
        // The selection is cleared before the refresh so that the confirm marks go away. The
        // tooltip comes last, because its state line reads the states that the refresh has just
        // set.
        m_selected.clear();
        refresh_graph();
        if (on_modified) on_modified();
        show_tooltip(node);
    }
}

bool HexTreeView::buy(const std::string& node) {
    Storage* storage = m_screen.services().storage;
    TablePtr slot = storage ? storage->load_slot() : nullptr;
    if (!slot) return false;
    const bool offered = m_eval.enable_buttons.contains(node);
    const auto blocked = m_eval.block_buttons.find(node);
    if (!offered && blocked == m_eval.block_buttons.end()) return false;
    // A slot without any purchase has neither table yet, so both are made on the first one. They
    // reach the disk only through save_slot at the end.
    if (!slot->get("upgrades_trees").is_table()) slot->set("upgrades_trees", Table::make());
    Table& trees = *slot->get("upgrades_trees").as_table();
    if (!trees.get(m_tree).is_table()) trees.set(m_tree, Table::make());
    Table& list = *trees.get(m_tree).as_table();
    if (offered) {
        list.push(node);
    } else {
        // The swap: the node takes the taken choice's place when the points
        // freed by it pay for the node.
        const game::TreeGraph* t = m_graph.tree(m_tree);
        // A node without a known cost counts as unaffordable, and an old choice without one gives
        // nothing back. With 1 point left, a node of cost 3 can replace one of cost 2, since 3 is
        // not more than 1 + 2.
        const double cost = t->nodes.at(node).cost.value_or(1e9);
        const double back = t->nodes.at(blocked->second).cost.value_or(0);
        if (cost > (remaining_points ? remaining_points() : 0) + back) return false;
        // The old choice's own steps go with it; as many of the new
        // choice's steps take their places, in its order.
        const RoomData& data = room_data(m_screen);
        const auto steps_of = [&](const std::string& choice) {
            std::vector<std::string> out;
            const Table* entry = data.upgrade_node(m_tree, choice);
            const Table* subs = entry ? entry->get("sub_decisions").if_table() : nullptr;
            for (const Value& v : subs ? subs->array() : std::vector<Value>{})
                if (v.is_string()) out.push_back(v.as_string());
            return out;
        };
        const std::vector<std::string> old_steps = steps_of(blocked->second), new_steps = steps_of(node);
        TablePtr next = Table::make();
        std::size_t moved = 0;
        // The new choice keeps the old one's place and the steps go to the end. With old steps s1
        // and s2 and new steps n1, n2 and n3, the list a, old, s1, s2, b becomes a, new, b, n1,
        // n2.
        for (const Value& v : list.array()) {
            const std::string* taken = v.if_string();
            if (taken && std::find(old_steps.begin(), old_steps.end(), *taken) != old_steps.end()) {
                ++moved;
                continue;
            }
            next->push(taken && *taken == blocked->second ? Value(node) : v);
        }
        if (moved > 0 && new_steps.empty()) m_screen.log().error("In swappable branches, both need sub-decision specifications");
        for (std::size_t i = 0; i < std::min(moved, new_steps.size()); ++i) next->push(Value(new_steps[i]));
        trees.set(m_tree, next);
    }
    if (!storage->save_slot(slot)) return false;
    return true;
}

}  // namespace zq
