#pragma once
// The credits rows, in the order the credits screen shows them. The data
// file `data/credits.tbl` holds `rows`, each one of: {key = LOCALE_KEY,
// style = ...} (a text looked up in the locale), {text = "...", style = ...}
// (literal text: names, one per line), {image = NAME} (the logo picture) or
// {} (a blank).

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/core/value.hpp"

namespace zq {

/// One row as the credits screen shows it.
struct CreditsRow {
    std::string text;   ///< the looked-up or literal text, or the image name
    std::string style;  ///< "logo_title", "image", "h1", "h2", "h3", "body_all"; empty: body text
    bool image = false;
    /// A blank row: no text and no style.
    bool blank() const { return text.empty() && style.empty(); }
};

/// Looks up a locale key; the credits take the locale of the moment they are read.
using Localize = std::function<std::string(std::string_view key)>;

/// The rows of a credits table. Rows of an unknown form are skipped with a
/// warning naming their position.
std::vector<CreditsRow> read_credits(const Table& data, const Localize& localize, std::vector<std::string>* warnings);

}  // namespace zq
