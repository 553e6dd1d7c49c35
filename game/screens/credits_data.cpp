/*
 * Checks each entry of a credits table and turns it into a display row, looking texts up as it
 * goes. A bad entry costs only its own row and a warning, if the caller passed a list for them.
 */
#include "game/screens/credits_data.hpp"

namespace zq {

std::vector<CreditsRow> read_credits(const Table& data, const Localize& localize, std::vector<std::string>* warnings) {
    std::vector<CreditsRow> out;
    auto warn = [&](std::size_t i, const std::string& why) {
        if (warnings) warnings->push_back("credits row " + std::to_string(i) + ": " + why);
    };
    const Table* rows = data.get("rows").if_table();
    if (!rows) {
        // Rows count from 1, so position 0 stands for the table itself.
        warn(0, "no rows");
        return out;
    }
    for (std::size_t i = 1; i <= rows->length(); ++i) {
        const Table* r = rows->at(i).if_table();
        if (!r) {
            warn(i, "not a table");
            continue;
        }
        bool odd = false;
        r->for_each([&](const Key& k, const Value&) {
            if (!k.is_string() || (k.string() != "key" && k.string() != "text" && k.string() != "image" &&
                                   k.string() != "style"))
                odd = true;
        });
        // No form at all is allowed: {} passes and becomes a blank row.
        const int forms = int(r->has("key")) + int(r->has("text")) + int(r->has("image"));
        if (odd || forms > 1) {
            warn(i, "unknown form");
            continue;
        }
        CreditsRow row;
        row.style = std::string(r->get("style").string_or(""));
        if (const std::string* key = r->get("key").if_string()) {
            // Without a lookup function the key itself is shown.
            row.text = localize ? localize(*key) : *key;
        } else if (const std::string* t = r->get("text").if_string()) {
            row.text = *t;
        } else if (const std::string* img = r->get("image").if_string()) {
            row.text = *img;
            // An image row has this style whatever the entry gave.
            row.style = "image";
            row.image = true;
        }
        out.push_back(std::move(row));
    }
    return out;
}

}  // namespace zq
