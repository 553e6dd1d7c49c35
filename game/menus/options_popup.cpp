#include "game/menus/options_popup.hpp"

#include "game/menus/popups_message.hpp"

#include <memory>
#include <string>

#include "framework/persist/storage.hpp"
#include "framework/shell/features.hpp"
#include "game/gui/options_pages.hpp"
#include "game/menus/language_popup.hpp"
#include "game/menus/map_host.hpp"
#include "game/menus/menu_screen.hpp"
#include "game/menus/report_popup.hpp"

namespace zq {

namespace {

// Keeps the options' bindings alive as long as the popup view it lies in.
class OptionsKeeper final : public ZView {
public:
    std::unique_ptr<OptionsPopup> options;
    std::unique_ptr<AdvancedSettings> advanced;
};

OptionsServices options_services(MenuScreen& screen) {
    MenuServices& m = screen.services();
    OptionsServices o;
    if (Storage* storage = m.storage) {
        o.load_settings = [storage] { return storage->load_settings(); };
        // A save folder that cannot be written is told once an opening (a
        // slider's every step would tell it again); the changes still hold
        // until the game ends.
        auto told = std::make_shared<bool>(false);
        o.save_settings = [storage, &screen, told](const TablePtr& t) {
            const bool saved = storage->save_settings(t, false);
            if (!saved && !*told) {
                *told = true;
                open_message_popup(screen, "popup_message", PopupMessage{screen.text("SETTINGS_NOT_SAVED"), {}, {}, {}});
            }
            return saved;
        };
        o.slot_difficulty = [storage]() -> std::optional<int> {
            const TablePtr slot = storage->active_slot_idx() ? storage->load_slot() : nullptr;
            const double* d = slot ? slot->get("difficulty").if_number() : nullptr;
            if (!d || *d < 1 || *d > 4) return std::nullopt;
            return static_cast<int>(*d);
        };
    }
    if (m.apply_settings) {
        auto apply = m.apply_settings;
        o.apply_settings = [apply](const Table& t, const Table& before) { apply(t.deep_copy(), before.deep_copy()); };
    }
    o.params = m.params;
    o.version = m.version;
    o.open_url = m.open_url;
    o.features = m.features;
    o.can_show = m.can_show;
    o.resolutions = m.resolutions;
    o.display_count = m.display_count;
    o.window_size = m.window_size;
    o.text = [&screen](std::string_view k) { return screen.text(k); };
    o.is_mobile = m.is_mobile();
    const ShellTableRead remote = read_shell_table(m.data / "remote_config_defaults.tbl");
    o.remote_config = remote.ok() ? remote.table : nullptr;
    o.bundle_id = "com.zq6." + m.target.target;
    return o;
}

// The advanced settings over the screen: read at opening, written at closing.
void open_advanced_settings(MenuScreen& screen) {
    const std::string layout = screen.services().is_mobile() ? "popup_advanced_settings" : "popup_advanced_settings_desktop";
    ZView* p = screen.show_popup(layout);
    if (!p) return;
    auto& keeper = p->add(std::make_unique<OptionsKeeper>());
    keeper.advanced = std::make_unique<AdvancedSettings>(*p, options_services(screen), screen.services().target.target);
    keeper.advanced->open();
    AdvancedSettings* adv = keeper.advanced.get();
    // Escape, backspace and the pad's B keep the switches as the close button does.
    screen.set_back_handler(*p, [adv] {
        adv->close();
        return false;
    });
    if (ZView* close = p->ci("button_close_popup")) {
        close->on_click_fn = [&screen, p, adv](ZView&) {
            adv->close();
            screen.close_popup(p);
        };
    }
}

}  // namespace

void open_options_popup(MenuScreen& screen) {
    const bool mobile = screen.services().is_mobile();
    const std::string context(screen.layout_ctx()->get("context").string_or(""));
    // The phone variants follow the host (the start screen's page) and the player's flags.
    TablePtr flags = Table::make();
    flags->set("is_main", context == "slots");
    ZView* p = screen.show_popup(mobile ? "popup_options" : "popup_options_desktop", flags);
    if (!p) return;
    auto& keeper = p->add(std::make_unique<OptionsKeeper>());
    keeper.options = std::make_unique<OptionsPopup>(*p, context, options_services(screen), screen.log());
    OptionsPopup* options = keeper.options.get();
    options->on_action = [&screen, p, context](std::string_view action) {
        if (action == "close" || action == "continue") {
            screen.key_hook = nullptr;
            screen.close_popup(p);
        } else if (action == "advanced_settings") {
            open_advanced_settings(screen);
        } else if (action == "language") {
            open_language_popup(screen);
        } else if (action == "credits") {
            // The credits come back to the screen they were opened from.
            screen.finish(Value(Table::make_record({{"next_item_name", "credits"}, {"return_item_name", context}})));
        } else if (action == "main_menu") {
            screen.finish(Value(Table::make_record({{"next_item_name", "slots"}})));
        } else if (action == "support") {
            open_report_popup(screen);
        } else if (action == "quit") {
            screen.finish(Value(Table::make_record({{"quit", true}})));
        } else if (MapHost* map = map_host_of(screen); map && (action == "difficulty" || action == "achievements")) {
            // The rooms lie under the popups: the options close, the room opens
            // over the map, and the options opened again name the new choice.
            // Closing drops the popup and the button's copy of the action.
            const std::string room = action == "difficulty" ? "difficulty_room_view" : "achievements_room_view";
            screen.key_hook = nullptr;
            screen.close_popup(p);
            map->open_room(room);
        } else {
            screen.log().info("options: %s is not in this build", std::string(action));
        }
    };
    screen.key_hook = [&screen, options, p](std::string_view key, bool repeat) {
        if (screen.popups().empty() || screen.popups().back() != p) return false;
        return screen.root() && options->key(*screen.root(), key, repeat);
    };
}

}  // namespace zq
