/*
 * Covers the library rules, the picker filters, the reading of native strings and the delivery of
 * rewards, using made-up platforms and in-memory slots. Nothing here loads a library, opens a
 * dialog or touches a saved game.
 */
#include "framework/services/service_utils.hpp"

#include <gtest/gtest.h>

namespace zq {
namespace {

// The Windows rows show that only a debug build that is not fused gets a full path, written with
// backslashes. A fused Linux build and an unknown system both fall back to the bare name.
TEST(NativeLibraries, FileAndFolderFollowTheSystemsRules) {
    struct Case {
        LibraryPlatform platform;
        const char* file;
    } cases[] = {
        {{.os = "Windows", .fused = true}, "zhttps.dll"},
        {{.os = "Windows", .debug_build = true, .arch = "x64", .source_base = "C:/game"},
         "C:\\game\\platform\\bin\\Windows.x64\\zhttps.dll"},
        {{.os = "Windows", .source_base = "C:/game"}, "zhttps.dll"},
        {{.os = "OS X", .source_base = "/app"}, "/app/platform/bin/macOS/libzhttps.dylib"},
        {{.os = "iOS", .source_base = "/app"}, "/app/platform/bin/iOS/libzhttps.a"},
        {{.os = "Linux", .source_base = "/opt/zq6"}, "/opt/zq6/platform/bin/Linux/libzhttps.so"},
        {{.os = "Linux", .fused = true}, "zhttps"},
        {{.os = "Plan9", .source_base = "/x"}, "zhttps"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.platform.os);
        EXPECT_EQ(library_file(c.platform, "zhttps"), c.file);
    }
    // The file name alone cannot tell these two apart, but the folder can: nothing for an unknown
    // system, empty text for a fused build.
    EXPECT_FALSE(library_path({.os = "Plan9"}).has_value());
    EXPECT_EQ(library_path({.os = "Linux", .fused = true}), "");
}

TEST(Pickers, FiltersAndTheMissingDialog) {
    using Filters = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(file_dialog_filters({.extensions = {"png", "jpg"}}),
              (Filters{{"Files", "*.png;*.jpg"}, {"All files", "*.*"}}));
    // Without extensions only the catch-all entry remains.
    EXPECT_EQ(file_dialog_filters({}), (Filters{{"All files", "*.*"}}));
    const PickResult f = pick_file({}, "Linux");
    EXPECT_FALSE(f.path.has_value());
    EXPECT_EQ(f.error, "no file dialog on Linux");
    EXPECT_EQ(pick_dir({}, "Linux").error, "no folder dialog on Linux");
}

// A size of 0 gives a buffer of 512 bytes, so 600 reported is cut to 512. With a size of 4, a
// report of 10 gives 4, and -5 gives an empty string.
TEST(NativeFuncString, ClampsTheReportedCount) {
    struct Case {
        long reported;
        std::size_t size;
        std::size_t expect;
    } cases[] = {{-5, 0, 0}, {600, 0, 512}, {3, 0, 3}, {10, 4, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reported);
        const std::string s = native_func_string(
            [&](char* buf, std::size_t n) {
                // Fills the whole buffer whatever is reported, so the length of the result depends
                // on the count and not on the content.
                std::fill(buf, buf + n, 'a');
                return c.reported;
            },
            c.size);
        EXPECT_EQ(s.size(), c.expect);
    }
}

TEST(DeliverRewards, AddsToTheActiveSlotAndSavesWithSync) {
    LogHub hub{LogOptions{.level = LogLevel::paranoid, .to_stderr = false}};
    auto capture = std::make_shared<CaptureSink>();
    hub.add_sink(capture);
    const Logger log(hub, "platform_services_utils");

    auto slot = Table::make_record({{"bag", Value(Table::make_record({{"bomb", 1}}))}, {"crowns", 2}, {"gems", 10}});
    std::vector<bool> saves;
    // The load function returns the same table each time, so the changes can be read from slot
    // afterwards.
    const RewardSlot active{[&] { return slot; }, [&](bool sync) { saves.push_back(sync); }};
    deliver_rewards(
        Table::make_record({{"items", Value(Table::make({"bomb", "freeze", "bomb"}))}, {"crowns", 0}, {"gems", 5}}),
        active, log);
    // bomb starts at 1 and is listed twice, giving 3, while freeze starts from nothing. crowns
    // stays at 2 because its reward is 0, and gems goes from 10 to 15.
    EXPECT_EQ(slot->get("bag"), Value(Table::make_record({{"bomb", 3}, {"freeze", 1}})));
    EXPECT_EQ(slot->get("crowns"), Value(2));
    EXPECT_EQ(slot->get("gems"), Value(15));
    EXPECT_EQ(saves, std::vector<bool>{true});

    deliver_rewards(Value(), active, log);
    // A null slot must end the delivery before saving. The save function would add an entry if it
    // ran, so the unchanged size of 1 proves it did not.
    deliver_rewards(Table::make_record({{"gems", 1}}),
                    RewardSlot{[] { return TablePtr(); }, [&](bool) { saves.push_back(false); }}, log);
    EXPECT_EQ(saves.size(), 1u);
    EXPECT_EQ(capture->texts(LogLevel::debug), std::vector<std::string>{"rewards empty. skipping"});
    EXPECT_EQ(capture->texts(LogLevel::error),
              std::vector<std::string>{"error giving ad reward. slot could not be loaded"});
}

}  // namespace
}  // namespace zq
