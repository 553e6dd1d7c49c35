/*
 * Turns layout tables into view trees through a registry that maps class names to maker functions.
 * Building a node makes the view, then applies its keys, then builds its children by recursion,
 * and finally runs the view's built() hook. Children are therefore complete before their parent's
 * hook runs. The registry is filled with the kit's classes on construction, and the fallback for
 * unknown names relies on that.
 */
#include "framework/ui/factory.hpp"

#include "framework/ui/kit_views.hpp"
#include "framework/ui/window.hpp"

namespace zq {

bool is_format_key(std::string_view key) {
    return key == "class" || key == "children" || key == "template_name" || key == "WHEN" || key == "UNLESS";
}

UiFactory::UiFactory(UiEnv& env) : m_env(env) { register_kit_classes(*this); }

void UiFactory::add(std::string name, UiClass cls) { m_classes[std::move(name)] = std::move(cls); }

std::unique_ptr<ZView> UiFactory::new_from_table(const Table& tree, std::string_view root_class) const {
    return build(root_class, tree);
}

std::unique_ptr<ZView> UiFactory::build(std::string_view cls, const Table& node) const {
    auto it = m_classes.find(cls);
    if (it == m_classes.end()) {
        if (m_env.logs) Logger(*m_env.logs, "ui").error("no view class named %s; built as ZView", std::string(cls));
        it = m_classes.find("ZView");
    }
    std::vector<Value> args;
    // The keys are read, not consumed, so apply_node hands the same ones to set_key again.
    for (const std::string& k : it->second.init_arg_names) args.push_back(node.get(k).deep_copy());
    std::unique_ptr<ZView> view = it->second.make(args);
    // A maker that returns null drops the node with its whole subtree; the parent skips it.
    if (!view) return nullptr;
    view->env = &m_env;
    view->from_template = true;
    apply_node(*view, node);
    return view;
}

void UiFactory::apply_node(ZView& view, const Table& node) const {
    if (!view.env) view.env = &m_env;
    // Borrowed pointer, set only while this call runs; built() can still read the node through it.
    view.deserialize_table = &node;
    // Entries without a key have no effect; values are copies, so two views
    // built from one node share nothing.
    auto apply = [&view](const Table& keys) {
        for (const auto& [k, v] : keys.keyed()) {
            // Skipped inside an override too, so overrides don't nest.
            if (!k.is_string() || is_format_key(k.string()) || k.string() == "locale_overrides") continue;
            Value copy = v.deep_copy();
            // Keys the view doesn't take are kept in its fields.
            if (!view.set_key(k.string(), copy)) view.fields->set(k.string(), std::move(copy));
        }
    };
    apply(node);
    // Keys given for the current locale win over the node's own.
    if (const Table* by_locale = node.get("locale_overrides").if_table()) {
        const std::string& locale = view.env ? view.env->locale : m_env.locale;
        if (const Table* mine = by_locale->get(locale).if_table()) apply(*mine);
    }
    if (const Table* kids = node.get("children").if_table()) {
        for (const Value& c : kids->array()) {
            const Table* child = c.if_table();
            if (!child) continue;
            std::unique_ptr<ZView> made = build(child->get("class").string_or("ZView"), *child);
            if (made) view.add_child(std::move(made));
        }
    }
    // A view with an image and no size takes the image's.
    if (view.size.x == 0 && view.size.y == 0 && !view.image_name.empty() && view.env && view.env->images) {
        if (auto img = view.env->images->find(view.image_name, false)) {
            // A 200x100 image with ref_scale 0.5 and no image_scale gives 100x50.
            const double s = view.image_scale.value_or(img->ref_scale);
            view.size = {img->w * s, img->h * s};
        }
    }
    view.built();
    // Checked again because built() may have changed the image or the size.
    if (view.size.x == 0 && view.size.y == 0 && !view.image_name.empty() && view.env && view.env->images) {
        if (auto img = view.env->images->find(view.image_name, false)) {
            const double s = view.image_scale.value_or(img->ref_scale);
            view.size = {img->w * s, img->h * s};
        }
    }
    view.deserialize_table = nullptr;
}

void register_kit_classes(UiFactory& f) {
    f.add_plain<ZView>("ZView");
    f.add_plain<ZImageView>("ZImageView");
    f.add_plain<ZImageView>("ZImageGlowView");
    f.add_plain<ZLabel>("ZLabel");
    f.add_plain<ZButton>("ZButton");
    f.add_plain<ZImageButton>("ZImageButton");
    f.add_plain<ZWindow>("ZWindow");
    f.add_plain<ZScrollList>("ZScrollList");
}

}  // namespace zq
