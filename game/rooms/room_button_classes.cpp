#include "game/rooms/room_button_classes.hpp"

#include <memory>
#include <string>

#include "game/widgets/widget_classes.hpp"

namespace zq {
namespace {

// A button known by a class name of its own; its behaviour is the view's
// that holds it (the tree view binds its node buttons).
class NamedButton final : public GG5Button {
public:
    NamedButton(std::string name, std::string default_image, std::string focus_image)
        : GG5Button(std::move(default_image), std::move(focus_image)), m_class(std::move(name)) {}
    std::string_view class_name() const override { return m_class; }

private:
    std::string m_class;
};

}  // namespace

void register_room_button_classes(UiFactory& f) {
    // The older tower, hero, item and upgrades rooms' buttons and thumbs.
    for (const char* name : {"GGHexGridNode", "UpgradeRoomUpgradeView", "HeroSliderItemView", "HeroSkillItemView",
                             "ItemRingItemButton", "ItemSliderItemView", "TowerSliderItemView", "TowerSkillItemView"}) {
        f.add(name, {{"default_image_name", "focus_image_name"}, [name](const std::vector<Value>& a) {
                         return std::make_unique<NamedButton>(name, std::string(a[0].string_or("")),
                                                              std::string(a[1].string_or("")));
                     }});
    }
    for (const char* name : {"ItemRingItemButtonThumb", "UpgradeTooltipView"})
        f.add(name, {{}, [name](const std::vector<Value>&) { return std::make_unique<ZNamedView>(name); }});
}

}  // namespace zq
