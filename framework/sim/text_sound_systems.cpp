#include "framework/sim/text_sound_systems.hpp"

#include <array>
#include <cstddef>
#include <memory>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "framework/core/format.hpp"
#include "framework/engine/media.hpp"

namespace zq {
namespace {

// Colour channels as data writes them ({r, g, b} or {r, g, b, a}); a missing
// or non-numeric channel keeps the opaque white of the request.
std::array<double, 4> text_color(const Value& color, std::array<double, 4> fallback) {
    if (const Table* t = color.if_table()) {
        for (std::size_t i = 0; i < fallback.size(); ++i) fallback[i] = t->at(i + 1).number_or(fallback[i]);
    }
    return fallback;
}

TextImageRequest text_request(const Text& text, double screen_scale) {
    TextImageRequest request;
    request.text = text.text;
    request.size = text.size;
    request.alignment = text.alignment.str();
    request.font_name = std::string(text.extra.get("font_name").string_or(request.font_name));
    request.font_size = text.extra.get("font_size").number_or(request.font_size);
    request.color = text_color(text.color, request.color);
    request.line_height = text.extra.get("line_height").number_or(request.line_height);
    request.screen_scale = screen_scale;
    request.fit_height = text.extra.get("fit_height").truthy();
    request.debug_bg = text.debug_bg;
    return request;
}

// The sprite a text shows on; none when the index names no sprite of the
// entity, and the image is then only registered.
Sprite* text_sprite(const Entity& e, const Text& text) {
    if (!e.render || !text.sprite_id || !is_integral(*text.sprite_id) || *text.sprite_id < 1) return nullptr;
    const SpriteList& sprites = e.render->sprites;
    const auto index = static_cast<std::size_t>(*text.sprite_id);
    return index <= sprites.size() ? sprites[index - 1].get() : nullptr;
}

// Whether an image was registered.
bool render_texts(const EntityPtr& e, Store& store) {
    TextRenderer* renderer = store.services.texts;
    ImageDb* images = store.services.images;
    if (!e->texts || !renderer || !images) return false;
    bool any = false;
    for (const Ref<Text>& text : e->texts->list) {
        if (!text) continue;
        text->extra.set("image_name", Value());  // a copy's, naming its source's image
        const std::string sprite_id = text->sprite_id ? format_number(*text->sprite_id) : std::string("nil");
        const std::string name = format("text_%s_%s_%s", e->id, sprite_id, store.tick);
        std::shared_ptr<const ImageDesc> image = renderer->make_text_image(text_request(*text, store.screen_scale));
        if (!image) continue;
        images->add(name, std::move(image), text_image_group, store.screen_scale);
        any = true;
        text->extra.set("image_name", name);
        text->extra.set("image_group", "texts");
        if (Sprite* sprite = text_sprite(*e, *text)) {
            sprite->name = Name(name);
            sprite->animated = false;
        }
    }
    return any;
}

void free_texts(const EntityPtr& e, Store& store) {
    ImageDb* images = store.services.images;
    if (!e->texts || !images) return;
    for (const Ref<Text>& text : e->texts->list) {
        if (!text) continue;
        if (const std::string* name = text->extra.get("image_name").if_string()) images->remove(*name);
    }
}

// A sound field holds one name or a list of names; anything else is no sound.
template <class F>
void each_sound(const Value& names, F&& f) {
    if (const std::string* name = names.if_string()) {
        f(*name);
        return;
    }
    if (const Table* list = names.if_table()) {
        for (const Value& v : list->array()) {
            if (const std::string* name = v.if_string()) f(*name);
        }
    }
}

}  // namespace

System make_texts_system(LogHub&) {
    // The entities whose images this run made. A copy of an entity carries
    // its source's image names, so a dropped insertion that never reached
    // this system must not free them.
    auto rendered = std::make_shared<std::unordered_set<EntityId>>();
    auto release = [rendered](const EntityPtr& e, Store& store) {
        if (rendered->erase(e->id) > 0) free_texts(e, store);
    };
    System system;
    system.name = "texts";
    system.init = [rendered](Store&) {
        rendered->clear();
        return SystemInit::keep;
    };
    system.on_insert = [rendered](const EntityPtr& e, Store& store) {
        if (render_texts(e, store)) rendered->insert(e->id);
        return true;
    };
    system.on_remove = [release](const EntityPtr& e, Store& store) {
        release(e, store);
        return true;
    };
    // A system after this one refused the entity: its images would outlive it.
    system.on_dequeue = [release](const EntityPtr& e, Store& store, bool insertion) {
        if (insertion) release(e, store);
    };
    return system;
}

System make_sound_events_system(LogHub&) {
    System system;
    system.name = "sound_events";
    system.on_insert = [](const EntityPtr& e, Store& store) {
        SoundDb* sounds = store.services.sounds;
        if (!e->sound_events || !sounds) return true;
        const SoundEvents& events = *e->sound_events;
        each_sound(events.insert, [&](const std::string& name) { sounds->queue(name, events.insert_args); });
        return true;
    };
    system.on_remove = [](const EntityPtr& e, Store& store) {
        SoundDb* sounds = store.services.sounds;
        if (!e->sound_events || !sounds) return true;
        const SoundEvents& events = *e->sound_events;
        each_sound(events.remove, [&](const std::string& name) { sounds->queue(name, events.remove_args); });
        each_sound(events.extra.get("remove_stop"), [&](const std::string& name) { sounds->stop(name); });
        return true;
    };
    return system;
}

}  // namespace zq
