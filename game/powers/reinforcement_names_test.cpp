// The names the reinforcements' soldiers are given when the power is cast:
// each look's name format (the women's own) yields keys with an English
// text, so the info bar never shows a raw key.

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "framework/core/format.hpp"
#include "framework/core/table_file.hpp"
#include "game/powers/powers_test_scene.hpp"

namespace zq::game {
namespace {

using namespace powers_test;

TEST(ReinforcementNames, EveryNameACastSquadCanBearHasAnEnglishText) {
    const TableFileRead en = read_table_file("data/locale/en.tbl");
    ASSERT_TRUE(en.ok()) << en.error;
    std::set<std::string> formats;
    for (const double level : {1.0, 2.0, 3.0}) {
        SCOPED_TRACE(level);
        PowerScene scene;
        scene.tpl("re_current")->extra.set("level", level);
        // The look is drawn at random: enough casts meet all three.
        for (int cast = 0; cast < 12; ++cast) {
            scene.launch("reinforcements", *scene.path_db.node_pos({1, 1, 20 + cast}));
            scene.ticks(1);
        }
        scene.ticks(2);  // the last squad is inserted and named
        for (const EntityPtr& s : scene.made("re_current")) {
            ASSERT_TRUE(s->info);
            // The name the info bar shows is the soldier's key with "_NAME".
            const std::string shown = s->info->i18n_key.value_or("") + "_NAME";
            EXPECT_TRUE(en.table->get(shown).if_string()) << shown << " has no text";
            const std::string* f = s->info->extra.get("random_name_format").if_string();
            ASSERT_TRUE(f);
            formats.insert(*f);
            const int count = static_cast<int>(s->info->extra.get("random_name_count").number_or(0));
            for (int n = 1; n <= count; ++n) {
                const std::string key = format(*f, static_cast<double>(n));
                EXPECT_TRUE(en.table->get(key).if_string()) << key << " has no text";
            }
        }
    }
    // Both the men's and the women's formats were met.
    EXPECT_EQ(formats.size(), 2u);
}

}  // namespace
}  // namespace zq::game
