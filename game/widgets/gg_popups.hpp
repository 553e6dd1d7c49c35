#pragma once
// Popups and holders of the in-game GUI and the loading screen: the base
// popup of the fifth-generation family, the in-game item shop, the view that
// keeps the skip-cinematic button clear of the bottom curtain, and the
// loading screen's filling sword.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "framework/ui/view.hpp"
#include "game/widgets/widget_host.hpp"

namespace zq {

class GGAni;

/// The base popup (class "GG5PopUp" and its named subclasses).
class GG5PopUp : public ZView {
public:
    /// The content scale of popups that are given none.
    static inline std::optional<Vec2> class_base_scale;

    GG5PopUp(std::optional<Vec2> size = std::nullopt, std::string image = {}, std::optional<Vec2> base = std::nullopt);
    std::string_view class_name() const override { return m_class; }
    /// Shows the popup and makes it the window's responder (modal).
    virtual void show();
    /// Hides it and gives the input back to the window.
    virtual void hide();
    /// The class name it was registered under.
    void set_class_name(std::string name) { m_class = std::move(name); }

protected:
    std::optional<Vec2> m_given_base;

private:
    std::string m_class = "GG5PopUp";
};

/// The item shop over a running stage (class "GG6PopupIngameShop").
class GG6PopupIngameShop : public GG5PopUp {
public:
    GG6PopupIngameShop(WidgetHost& host, std::optional<Vec2> size, std::string image, std::optional<Vec2> base);
    void built() override;
    using GG5PopUp::show;
    /// Shows the items offered, the gems and the entry timelines; tells the GUI.
    void show(const std::vector<std::string>& selected_items);
    void hide() override;
    /// Makes the items view visible.
    void show_items();
    /// The gem counter shows `amount`.
    void refresh_gems(double amount);
    /// Fills the item slots with `selected_items` in order.
    void refresh_items(const std::vector<std::string>& selected_items);
    /// Sells one item of the slot view `slot` for its price in gems.
    void buy_item(ZView& slot);

private:
    struct SlotState {
        std::string item_shown;
        GGAni* buy_fx = nullptr;
    };
    WidgetHost& m_host;
    TablePtr m_items;
    ZView* m_items_view = nullptr;
    std::map<const ZView*, SlotState> m_slots;
};

/// Holds the skip button clear of the bottom curtain (class "SkipCinematicView").
class SkipCinematicView : public ZView {
public:
    std::string_view class_name() const override { return "SkipCinematicView"; }
    void update(double dt) override;

private:
    bool m_seen = false;
    ZView* m_curtain = nullptr;
    double m_base_y = 0;
};

/// The loading screen's sword that fills with the progress (class "GGLoadingSword").
class GGLoadingSword : public ZView {
public:
    GGLoadingSword();
    std::string_view class_name() const override { return "GGLoadingSword"; }
    bool set_key(std::string_view key, const Value& value) override;
    /// Finds the parts and places them at the loading screen's scale.
    void on_loading_init(double exo_scale);
    /// Places the fill for progress `p`.
    void set_fill(double p);
    /// The doors closed: the sword shows.
    void on_doors_closed();
    /// Loading progress 0..1, taken only while revealed.
    void set_progress(double p);
    /// Whether the loading screen must stay up.
    bool wants_hold() const { return align_debug; }
    /// The doors open: the sword hides and empties.
    void on_opening();
    /// Whether the parts were found.
    bool ready() const { return m_parts.has_value(); }

    double fill_max = 0.75;
    double shine_fade_in = 0.1;
    bool align_debug = false;
    bool revealed = false;

private:
    struct Parts {
        ZView *off, *clip, *on, *shine, *mask;
        double cx, cy, w, h, scale;
    };
    std::optional<Parts> m_parts;
};

}  // namespace zq
