#pragma once
// The save slots window of the start screen: the three slot views of the
// layout (`slot_1` to `slot_3`), each showing one of its plates (empty, used
// with the slot's name and star total, or the deletion asked), and what a
// press on a plate or its buttons does to the saves.

#include <array>
#include <functional>
#include <string>

namespace zq {

class MenuScreen;
class Storage;
class ZView;

/// The state a slot view shows.
enum class SlotState { empty, used, confirm };

/// One slot view of a window.
struct SlotViewParts {
    int index = 0;
    ZView* view = nullptr;
    ZView* empty = nullptr;
    ZView* used = nullptr;
    ZView* confirm = nullptr;
    SlotState state = SlotState::empty;
};

class SlotsWindow {
public:
    /// Binds the slot views `slot_1` .. `slot_3` under `window` (of `screen`)
    /// and their buttons; `chosen` runs with the slot made active.
    SlotsWindow(MenuScreen& screen, ZView& window, Storage& storage, std::function<void(int)> chosen);
    // The buttons hold the slots' addresses.
    SlotsWindow(const SlotsWindow&) = delete;
    SlotsWindow& operator=(const SlotsWindow&) = delete;

    /// Reads every slot again and shows its plate.
    void refresh();
    /// The plate of `index` shown (1 .. 3).
    SlotState state(int index) const { return m_slots.at(static_cast<std::size_t>(index - 1)).state; }
    /// The visible plate of `index`: where the focus goes.
    ZView* plate(int index) const;

private:
    void bind(SlotViewParts& s);
    void show(SlotViewParts& s, SlotState state);
    void refresh(SlotViewParts& s);
    void choose(SlotViewParts& s);

    MenuScreen& m_screen;
    Storage& m_storage;
    std::function<void(int)> m_chosen;
    std::array<SlotViewParts, 3> m_slots{};
};

/// The name a slot shows, "SLOT 2": the locale's `SLOT_NAME` with the number.
std::string slot_name(const MenuScreen& screen, int index);

}  // namespace zq
