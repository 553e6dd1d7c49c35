#include "framework/sim/seen_tracker_system.hpp"

namespace zq {

bool mark_seen(Store& store, std::string_view template_name) {
    if (!store.seen) store.seen = Table::make();
    if (store.seen->has(template_name)) return false;
    store.seen->set(template_name, true);
    store.seen_dirty = true;
    return true;
}

bool is_seen(const Store& store, std::string_view template_name) {
    return store.seen && store.seen->get(template_name).truthy();
}

System make_seen_tracker_system(LogHub&) {
    System system;
    system.name = "seen_tracker";
    system.init = [](Store& store) {
        const TablePtr slot = store.services.slots ? store.services.slots->load_slot() : nullptr;
        const Value& seen = slot ? slot->get("seen") : Value();
        // Shared, not copied: marks made during the stage are the slot's at once.
        store.seen = seen.is_table() ? seen.as_table() : Table::make();
        store.seen_dirty = false;
        return SystemInit::keep;
    };
    system.on_insert = [](const EntityPtr& e, Store& store) {
        if ((e->tower || e->enemy) && e->extra.get("ignore_seen_tracker").is_nil()) {
            mark_seen(store, e->template_name.view());
        }
        return true;
    };
    system.on_update = [](double, double, Store& store) {
        if (!store.seen_dirty) return;
        const TablePtr slot = store.services.slots ? store.services.slots->load_slot() : nullptr;
        // No active slot: the marks stay dirty and reach the slot once there is one.
        if (!slot) return;
        slot->set("seen", store.seen);
        store.services.slots->save_slot(slot);
        store.seen_dirty = false;
    };
    return system;
}

}  // namespace zq
