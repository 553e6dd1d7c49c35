#pragma once
// The class registry and the view factory: views are built from layout
// trees by class name. For each node the class is made with the values of
// its constructor keys (defaults), then the base construction applies the
// node's keys and builds its children, then the class's own code runs.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "framework/core/value.hpp"
#include "framework/ui/view.hpp"

namespace zq {

/// How one class is made.
struct UiClass {
    /// Node keys passed, in order, to the constructor.
    std::vector<std::string> init_arg_names;
    /// Makes the view from those values (nil for a missing key).
    std::function<std::unique_ptr<ZView>(const std::vector<Value>& args)> make;
};

/// Classes by name, and the building of views from layout trees. A node's
/// `locale_overrides` record (locale -> keys) applies the keys of the
/// current locale after the node's own.
class UiFactory {
public:
    /// Views built get `env` (which must outlive them).
    explicit UiFactory(UiEnv& env);

    /// Registers (or replaces) a class.
    void add(std::string name, UiClass cls);
    /// Registers a class made without constructor arguments.
    template <class T>
    void add_plain(std::string name) {
        add(std::move(name), UiClass{{}, [](const std::vector<Value>&) { return std::make_unique<T>(); }});
    }
    /// Whether a class of that name is registered.
    bool has(std::string_view name) const { return m_classes.contains(name); }
    /// The services views are built with.
    UiEnv& env() const { return m_env; }

    /// Builds a tree whose root is made as `root_class`, whatever its `class`
    /// key says. An unknown class (at the root or below) is logged and built
    /// as a plain view.
    std::unique_ptr<ZView> new_from_table(const Table& tree, std::string_view root_class) const;
    /// The same, typed; none when `root_class` makes no T.
    template <class T>
    std::unique_ptr<T> new_from_table_as(const Table& tree, std::string_view root_class) const {
        std::unique_ptr<ZView> v = new_from_table(tree, root_class);
        if (auto* t = dynamic_cast<T*>(v.get())) {
            v.release();
            return std::unique_ptr<T>(t);
        }
        return nullptr;
    }
    /// Applies a node to a view made in code: its keys and children, then its own code.
    void apply_node(ZView& view, const Table& node) const;

private:
    std::unique_ptr<ZView> build(std::string_view cls, const Table& node) const;

    UiEnv& m_env;
    std::map<std::string, UiClass, std::less<>> m_classes;
};

/// Registers the kit's classes: ZView, ZImageView, ZImageGlowView, ZLabel,
/// ZButton, ZImageButton, ZWindow and ZScrollList.
void register_kit_classes(UiFactory& factory);

/// Whether a node key is one of the format's own (class, children,
/// template_name, WHEN, UNLESS), never a field.
bool is_format_key(std::string_view key);

}  // namespace zq
