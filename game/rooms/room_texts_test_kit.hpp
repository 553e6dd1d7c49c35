// What a room shows as text, for tests that look for text keys shown in
// place of words.
#pragma once

#include <regex>
#include <string>
#include <vector>

#include "framework/ui/kit_views.hpp"
#include "framework/ui/view.hpp"

namespace zq::room_texts_kit {

inline const char* const k_languages[] = {"en", "de", "es", "fr", "ja", "ko", "pt", "ru", "zh-Hans", "zh-Hant"};

/// Every text shown in a view tree, with the skill texts its previews and
/// icons hold for their tooltips.
inline void shown_texts(const ZView& v, std::vector<std::string>& out) {
    if (v.hidden) return;
    if (const auto* l = dynamic_cast<const ZLabel*>(&v)) out.push_back(l->text);
    for (const char* field : {"skill_name", "skill_desc"})
        if (const std::string* t = v.field(field).if_string()) out.push_back(*t);
    for (const auto& c : v.children()) shown_texts(*c, out);
}

/// A text key: upper-case words joined by underscores.
inline bool is_text_key(const std::string& text) {
    static const std::regex key(R"([A-Z0-9]+(_[A-Z0-9]+)+)");
    return std::regex_match(text, key);
}

}  // namespace zq::room_texts_kit
