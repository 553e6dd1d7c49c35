#pragma once
// The screen flow table: every item the director can show, how it is made
// and loaded, which item follows one that ends without naming its
// successor, and the loading screen's image by stage. Read once from a data
// file with the strict reader; skip checks are named predicates the table
// refers to.

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "framework/core/log.hpp"
#include "framework/core/value.hpp"

namespace zq {

/// How an item of the flow is made.
enum class FlowItemType : std::uint8_t { screen, game, comic };

/// One row of the flow table.
struct FlowRow {
    FlowItemType type = FlowItemType::screen;
    std::string src;         ///< screen module (type screen)
    std::string next;        ///< empty: the item names its successor itself
    std::string skip_check;  ///< empty: never passed over
    bool show_loading = false;
    std::optional<bool> scissor;  ///< letterbox switch forced while shown
    bool developer = false;       ///< opened by the `screen` start parameter only in debug builds
};

/// Named checks; true lets the flow pass over an item.
using SkipChecks = std::map<std::string, std::function<bool()>, std::less<>>;

/// The table and the loading images.
struct ScreenFlow {
    std::map<std::string, FlowRow, std::less<>> rows;
    std::string start_item = "splash";   ///< the first item, and where a bad start leads
    std::string fallback_item = "map";   ///< where a bad name leads once the game runs
    std::string default_loading_image;
    /// Image and the stage numbers it serves, in table order.
    std::vector<std::pair<std::string, std::vector<int>>> loading_images;
    std::map<std::string, std::string, std::less<>> loading_image_align;

    /// The row of `item`; none without one.
    const FlowRow* row(std::string_view item) const;
    /// The item that follows `item` when it ends without naming one: its
    /// `next`, passing over each row whose skip check holds (logged at debug
    /// level). None when a row has no `next` or `item` has no row.
    std::optional<std::string> successor(std::string_view item, const SkipChecks& checks, const Logger& log) const;
    /// The loading image of stage `stage` (the first entry that lists it),
    /// else the default.
    const std::string& loading_image(std::optional<int> stage) const;
};

/// A flow read, with what the reader passed over.
struct FlowRead {
    std::optional<ScreenFlow> flow;  ///< none when the text is not a table of rows
    std::vector<std::string> warnings;
};

/// Reads the table from data-notation text. Rows of an unknown type, keys no
/// row has, and `next` names without a row are warnings (the row or key is
/// left out); `name` prefixes each warning.
FlowRead read_screen_flow(std::string_view text, std::string_view name);
/// The same from a file.
FlowRead read_screen_flow_file(const std::filesystem::path& file);

}  // namespace zq
