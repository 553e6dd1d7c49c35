// The save slots window: one plate per slot state, create, continue and
// delete with a confirmation on the slot itself.
#include "game/menus/slots_window.hpp"

#include <algorithm>
#include <cmath>

#include "framework/persist/slot_progress.hpp"
#include "framework/persist/storage.hpp"
#include "framework/ui/kit_views.hpp"
#include "game/menus/menu_screen.hpp"
#include "game/menus/popups_message.hpp"

namespace zq {

// Only the first "%s" is replaced. A locale text without one comes back unchanged, so the number
// is then not shown.
std::string slot_name(const MenuScreen& screen, int index) {
    std::string name = screen.text("SLOT_NAME");
    if (const auto at = name.find("%s"); at != std::string::npos) name.replace(at, 2, std::to_string(index));
    return name;
}

// The handlers that bind sets keep `this` and the address of an entry in m_slots, so this object
// must outlive any click on the window's buttons. The entries are indexed unchecked, so
// Storage::slot_count must not exceed the array's three.
SlotsWindow::SlotsWindow(MenuScreen& screen, ZView& window, Storage& storage, std::function<void(int)> chosen)
    : m_screen(screen), m_storage(storage), m_chosen(std::move(chosen)) {
    for (int i = 1; i <= Storage::slot_count; ++i) {
        SlotViewParts& s = m_slots[static_cast<std::size_t>(i - 1)];
        s.index = i;
        s.view = window.ci("slot_" + std::to_string(i));
        // The entry keeps its null pointers: refresh skips it and plate returns null for it.
        if (!s.view) {
            m_screen.log().error("the slots window has no view slot_%s", i);
            continue;
        }
        s.empty = s.view->ci("slot_empty");
        s.used = s.view->ci("slot_used");
        s.confirm = s.view->ci("slot_delete");
        bind(s);
    }
    refresh();
}

void SlotsWindow::bind(SlotViewParts& s) {
    // A button the layout lacks is passed over without a log line.
    auto on = [&s](std::string_view id, std::function<void()> fn) {
        if (ZView* v = s.view->ci(id)) v->on_click_fn = [fn = std::move(fn)](ZView&) { fn(); };
    };
    on("slot_empty", [this, &s] { choose(s); });
    on("slot_used", [this, &s] { choose(s); });
    // Nothing is deleted yet: the plate only switches to the question, with the focus on cancel
    // rather than on confirm.
    on("slot_delete_request", [this, &s] {
        show(s, SlotState::confirm);
        m_screen.root()->focus_view(s.view->ci("slot_delete_cancel"));
    });
    on("slot_delete_cancel", [this, &s] {
        show(s, SlotState::used);
        m_screen.root()->focus_view(s.used);
    });
    on("slot_delete_confirm", [this, &s] {
        // The player's own deletion keeps a dated copy beside the saves.
        m_storage.delete_slot(s.index, true);
        // The save is read again instead of assuming it is gone, and plate is asked afterwards
        // because refresh may change which one is visible.
        refresh(s);
        m_screen.root()->focus_view(plate(s.index));
    });
    // The plate of a deletion asked does nothing of its own: only its two buttons act.
}

void SlotsWindow::refresh() {
    for (SlotViewParts& s : m_slots) refresh(s);
}

// Storage decides the plate, so a refresh also drops a deletion question still open on the slot.
void SlotsWindow::refresh(SlotViewParts& s) {
    if (!s.view) return;
    const TablePtr slot = m_storage.load_slot(s.index);
    if (!slot) {
        show(s, SlotState::empty);
        return;
    }
    const SlotProgress progress = get_slot_progress(slot.get(), m_storage.game_settings(), &m_screen.log());
    if (auto* stars = s.view->ci_as<ZLabel>("label_stars")) {
        // Whole stars, never below zero: 12.7 shows "12", and -0.5 floors to -1 and shows "0". The
        // cast keeps std::to_string from printing decimals.
        stars->text = std::to_string(static_cast<long long>(std::max(0.0, std::floor(progress.total))));
    }
    if (auto* name = s.view->ci_as<ZLabel>("label_slot_name")) name->text = slot_name(m_screen, s.index);
    show(s, SlotState::used);
}

// State and visibility change together, so plate names the one plate left visible.
void SlotsWindow::show(SlotViewParts& s, SlotState state) {
    s.state = state;
    if (s.empty) s.empty->hidden = state != SlotState::empty;
    if (s.used) s.used->hidden = state != SlotState::used;
    if (s.confirm) s.confirm->hidden = state != SlotState::confirm;
}

// An index outside 1 to 3 throws from at(): 0 becomes -1, which wraps to a huge position. The
// result is null when the layout lacks that plate.
ZView* SlotsWindow::plate(int index) const {
    const SlotViewParts& s = m_slots.at(static_cast<std::size_t>(index - 1));
    switch (s.state) {
        case SlotState::empty: return s.empty;
        case SlotState::used: return s.used;
        case SlotState::confirm: return s.confirm;
    }
    return nullptr;
}

// Only an empty slot is created first; a used one goes straight to activation. The chosen callback
// runs last, once the slot is active, so a failure at either step never reaches it.
void SlotsWindow::choose(SlotViewParts& s) {
    if (s.state == SlotState::empty && !m_storage.create_slot(s.index)) {
        m_screen.log().error("slot %s could not be created", s.index);
        refresh(s);
        // The player is told, and the focus comes back to the plate.
        ZView* back = plate(s.index);
        open_message_popup(m_screen, "popup_message", PopupMessage{m_screen.text("SLOT_NOT_CREATED"), {}, [this, back] {
                                                                      if (back && m_screen.root())
                                                                          m_screen.root()->focus_view(back);
                                                                  }, {}});
        return;
    }
    // A slot that does not load stays where it was, and so does the screen.
    if (!m_storage.set_active_slot(s.index)) {
        refresh(s);
        return;
    }
    if (m_chosen) m_chosen(s.index);
}

}  // namespace zq
