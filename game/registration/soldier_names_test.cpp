// The names soldiers are given at random: every key a template's name format
// can produce has an English text, or the soldier's info shows the raw key
// and the log says "no text for".

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/core/format.hpp"
#include "framework/entity/entity.hpp"
#include "framework/entity/entity_db.hpp"
#include "framework/shell/features.hpp"
#include "framework/sim/test_stage.hpp"
#include "game/registration/game_registration.hpp"

namespace zq::game {
namespace {

struct NameFormat {
    std::string where;   // template and field, for the failure message
    std::string format;  // "..._%i_NAME"
    double count = 0;
};

// The three places a template keeps a format: the info record's own extra
// (barrack and reinforcement soldiers), the tower's key for the soldiers it
// grows, and an "info."-prefixed key a summoner copies onto its summons.
std::vector<NameFormat> formats_of(const std::string& name, const Entity& t) {
    std::vector<NameFormat> out;
    const auto add = [&](const Table& from, const char* format_key, const char* count_key) {
        const std::string* f = from.get(format_key).if_string();
        if (f) out.push_back({name + "." + format_key, *f, from.get(count_key).number_or(1)});
    };
    if (const Table* info = t.info ? t.info->extra.view() : nullptr) add(*info, "random_name_format", "random_name_count");
    if (const Table* extra = t.extra.view()) {
        add(*extra, "soldier_random_name_format", "soldier_random_name_count");
        add(*extra, "info.random_name_format", "info.random_name_count");
    }
    return out;
}

TEST(SoldierNames, EveryNameATemplateCanGiveHasAnEnglishText) {
    const ShellTableRead en = read_shell_table("data/locale/en.tbl");
    ASSERT_TRUE(en.ok()) << en.error;
    TestStage stage(game_registrations());
    int formats = 0;
    for (const std::string& name : stage.db.search_entity("")) {
        const EntityPtr t = stage.db.find_template(name);
        if (!t) continue;
        for (const NameFormat& f : formats_of(name, *t)) {
            ++formats;
            ASSERT_NE(f.format.find("%i"), std::string::npos) << f.where << " = " << f.format;
            ASSERT_GE(f.count, 1) << f.where;
            for (int n = 1; n <= static_cast<int>(f.count); ++n) {
                const std::string key = format(f.format, static_cast<double>(n));
                EXPECT_TRUE(en.table->get(key).if_string()) << f.where << " gives " << key << ", which has no text";
            }
        }
    }
    // The militia and its upgrades, the reinforcements, the tree's treants
    // and seedlings: a reader that loses the formats finds nothing to check.
    EXPECT_GE(formats, 5);
}

}  // namespace
}  // namespace zq::game
