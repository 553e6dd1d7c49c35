#include "game/rooms/hex_tree_view.hpp"

#include <algorithm>

#include "framework/persist/storage.hpp"
#include "game/menus/menu_screen.hpp"
#include "game/rooms/unit_room_data.hpp"

namespace zq {
namespace {

std::string cell_id(std::string_view kind, int x, int y) {
    return std::string(kind) + "_" + std::to_string(x) + "_" + std::to_string(y);
}

}  // namespace

HexTreeView::HexTreeView(MenuScreen& screen) : m_screen(screen) {
    std::string why;
    const std::filesystem::path file = screen.services().data / "zui_templates" / "balance_hex.tsv";
    if (auto g = game::UpgradeGraph::from_file(file, &why)) {
        m_graph = std::move(*g);
    } else {
        screen.log().error("%s: the upgrade trees are empty", why);
    }
    if (const Table* data = room_data(screen).upgrades()) m_graph.fill_costs(*data);
}

bool HexTreeView::set_key(std::string_view key, const Value& value) {
    if (key == "menu_type") return menu_type = value.is_string() ? value.as_string() : "", true;
    return ZView::set_key(key, value);
}

void HexTreeView::show_tree(const std::string& full_name, bool locked) {
    m_tree = full_name;
    m_locked = locked;
    m_selected.clear();
    build_cells();
    refresh_graph();
}

void HexTreeView::build_cells() {
    remove_children();
    const game::TreeGraph* t = m_graph.tree(m_tree);
    if (!t) return;
    int max_x = 1, max_y = 1;
    for (const auto& [node_id, n] : t->nodes) max_x = std::max(max_x, n.x), max_y = std::max(max_y, n.y);
    const double cw = size.x / (max_x + 1), ch = size.y / (max_y + 1);
    const auto at = [&](int x, int y) { return Vec2{x * cw, y * ch}; };
    // Links and masks first, so the nodes lie over them.
    for (const auto& [node_id, n] : t->nodes) {
        for (const game::GraphEdge& e : n.edges) {
            const std::string cid = cell_id("connection", e.x, e.y);
            if (ci(cid)) continue;
            auto link = std::make_unique<ZImageView>();
            link->id = cid;
            link->image_name = "room_tower_icon_dot";
            link->size = {cw * 0.6, ch * 0.6};
            link->anchor = {link->size.x / 2, link->size.y / 2};
            link->pos = at(e.x, e.y);
            add_child(std::move(link));
        }
    }
    for (const game::MaskCell& m : t->masks) {
        auto mask = std::make_unique<ZImageView>();
        mask->id = cell_id("mask", m.x, m.y);
        mask->image_name = "room_tower_icon_star";
        mask->size = {cw * 0.5, ch * 0.5};
        mask->anchor = {mask->size.x / 2, mask->size.y / 2};
        mask->pos = at(m.x, m.y);
        mask->hidden = true;
        add_child(std::move(mask));
    }
    for (const auto& [node_id, n] : t->nodes) {
        if (node_id == "origin" || game::is_decision_node(node_id)) {
            auto mark = std::make_unique<ZImageView>();
            mark->id = node_id == "origin" ? "image_tree_origin" : cell_id("image_decision", n.x, n.y);
            mark->image_name = node_id == "origin" ? "room_tower_image_tree_origin_icon" : "room_tower_image_decision_icon";
            mark->size = node_id == "origin" ? Vec2{72, 72} : Vec2{36, 36};
            mark->anchor = {mark->size.x / 2, mark->size.y / 2};
            mark->pos = at(n.x, n.y);
            add_child(std::move(mark));
            continue;
        }
        TablePtr extra = Table::make();
        extra->set("node_id", cell_id("button_upgrade", n.x, n.y));
        extra->set("caption", n.cost ? std::to_string(static_cast<int>(*n.cost)) : std::string());
        std::unique_ptr<ZView> b = m_screen.build("button_hex_tree_node", extra);
        if (!b) continue;
        b->pos = at(n.x, n.y);
        // Narrow trees (the global room's four side by side) shrink their nodes.
        const double k = std::min(1.0, std::min(cw, ch) * 1.8 / 72);
        b->scale = {k, k};
        b->on_click_fn = [this, node = node_id](ZView&) { tap_node(node); };
        add_child(std::move(b));
    }
}

void HexTreeView::refresh_graph() {
    const TablePtr slot = m_screen.services().storage ? m_screen.services().storage->load_slot() : nullptr;
    const Table* trees = slot ? slot->get("upgrades_trees").if_table() : nullptr;
    m_state.set_levels(trees ? trees->deep_copy() : Table::make());
    const double points = remaining_points ? remaining_points() : 0;
    m_eval = m_graph.evaluate(m_tree, m_locked ? -1 : points, m_state);
    const game::TreeGraph* t = m_graph.tree(m_tree);
    if (!t) return;
    for (const auto& [node_id, n] : t->nodes) {
        ZView* b = ci(cell_id("button_upgrade", n.x, n.y));
        if (!b) continue;
        const bool bought = m_state.has_upgrade(m_tree, node_id);
        const bool can = m_eval.enable_buttons.contains(node_id);
        const bool dear = m_eval.unavailable_buttons.contains(node_id);
        const bool swap = m_eval.block_buttons.contains(node_id);
        const char* look = bought ? "room_tower_icon_check"
                           : can  ? "room_tower_icon_plus"
                           : swap ? "room_tower_icon_restart"
                           : dear ? "room_tower_icon_lock"
                                  : "room_tower_icon_dot";
        if (auto* img = dynamic_cast<ZImageView*>(b->ci("image_node_state"))) img->image_name = look;
        m_states[node_id] = bought ? "bought" : can ? "available" : swap ? "swap" : dear ? "dear" : "unreachable";
    }
    for (const auto& [node_id, n] : t->nodes) {
        for (const game::GraphEdge& e : n.edges) {
            auto* link = dynamic_cast<ZImageView*>(ci(cell_id("connection", e.x, e.y)));
            if (link)
                link->image_name = m_eval.active_links.contains(cell_id("", e.x, e.y).substr(1))
                                       ? "room_tower_icon_star"
                                       : "room_tower_icon_dot";
        }
    }
    for (const game::MaskCell& m : t->masks) {
        const auto lit = [&](int y) { return m_eval.active_links.contains(cell_id("", m.x, y).substr(1)); };
        if (ZView* v = ci(cell_id("mask", m.x, m.y))) v->hidden = !(lit(m.y - 1) && lit(m.y + 1));
    }
}

void HexTreeView::show_tooltip(const std::string& node) {
    ZView* room = parent();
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
}

void HexTreeView::tap_node(const std::string& node) {
    if (m_selected != node) {
        m_selected = node;
        show_tooltip(node);
        return;
    }
    if (!m_locked && buy(node)) {
        m_selected.clear();
        refresh_graph();
        if (on_modified) on_modified();
    }
}

bool HexTreeView::buy(const std::string& node) {
    Storage* storage = m_screen.services().storage;
    TablePtr slot = storage ? storage->load_slot() : nullptr;
    if (!slot) return false;
    const bool offered = m_eval.enable_buttons.contains(node);
    const auto blocked = m_eval.block_buttons.find(node);
    if (!offered && blocked == m_eval.block_buttons.end()) return false;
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
        const double cost = t->nodes.at(node).cost.value_or(1e9);
        const double back = t->nodes.at(blocked->second).cost.value_or(0);
        if (cost > (remaining_points ? remaining_points() : 0) + back) return false;
        TablePtr next = Table::make();
        for (const Value& v : list.array()) next->push(v.is_string() && v.as_string() == blocked->second ? Value(node) : v);
        trees.set(m_tree, next);
    }
    if (!storage->save_slot(slot)) return false;
    return true;
}

}  // namespace zq
