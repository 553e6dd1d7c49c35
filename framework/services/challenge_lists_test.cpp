/*
 * Runs the challenge lists on in-memory tables for the slot and the remote configuration, a clock
 * the tests set by hand and a fixed calendar, so no result depends on the machine's date or time
 * zone. The tests put rows into those tables, call the lists, then compare the returned rows, the
 * number of saves and the captured log text. Where a real code is needed it is encoded on the spot
 * by the same coder the lists use. Several kinds of bad input give the same empty result, so the
 * log text is what tells one refusal from another.
 */
#include "framework/services/challenge_lists.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "framework/core/notation.hpp"
#include "framework/services/service_settings.hpp"

namespace zq {
namespace {

// Noon of a date at a fixed offset: one day is 86400 s from 2027-01-01 noon.
constexpr double k_noon_2027_01_01 = 1798804800;

// Members are built in the order of their declaration: the hub, the tables and the clock must stay
// above `codes` and `lists`, whose loggers and hooks use them. The hooks hold `this`, so a fixture
// must stay where it was built and not be copied or moved.
struct Lists {
    explicit Lists(int game_id = 2)
        : codes(game_id, "k3y-0f-16-chars!", Logger(hub, "challenges")),
          lists(codes,
                ChallengeListsContext{
                    .load_slot = [this] { return slot; },
                    .save_slot = [this](const TablePtr&) { ++saves; },
                    .remote_value = [this](std::string_view k) { return remote->get(k); },
                    .now = [this] { return clock; },
                    .local_noon = [](int y, int m, int d) -> std::optional<double> {
                        // The calendar knows January 2027 alone; January 3 gives the base noon
                        // plus 2 * 86400, and any other date counts as no date.
                        if (y != 2027 || m != 1 || d < 1 || d > 31) return std::nullopt;
                        return k_noon_2027_01_01 + (d - 1) * 86400.0;
                    }},
                Logger(hub, "challenges")) {
        hub.add_sink(capture);
    }
    bool logged(LogLevel level, std::string_view part) const {
        const auto t = capture->texts(level);
        return std::any_of(t.begin(), t.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; });
    }
    static std::vector<std::string> acids(const std::vector<ChallengeRow>& rows) {
        std::vector<std::string> out;
        for (const ChallengeRow& r : rows) out.push_back(r.acid);
        return out;
    }

    LogHub hub{LogOptions{.level = LogLevel::debug, .to_stderr = false}};
    std::shared_ptr<CaptureSink> capture = std::make_shared<CaptureSink>();
    // The load hook hands out this same table, so the tests can read here what the lists wrote,
    // although the save hook only counts its calls.
    TablePtr slot = Table::make();
    TablePtr remote = Table::make();
    double clock = k_noon_2027_01_01;
    int saves = 0;
    ChallengeCodes codes;
    ChallengeLists lists;
};

// The `return` in front turns a bare table into the statement the reader is given. A text that
// can't be read fails the test without stopping it.
Value table_of(const std::string& text) {
    const ReadResult r = read_notation("return " + text, NotationMode::literal);
    EXPECT_TRUE(r.ok()) << text;
    return r.value;
}
Value schedule(const std::string& text) { return table_of(text); }

// A row ends at its noon plus days * 86400, with 7 days when it names none, and both ends are
// excluded: at 0 and 604800 seconds the row is silent, at 1 and 604799 it counts. With days=0 the
// start and the end coincide, so no moment lies between them.
TEST(ChallengeLists, ARowIsActiveStrictlyBetweenItsNoonAndItsEnd) {
    struct Case {
        const char* rows;
        double at;  // seconds after 2027-01-01 noon
        std::vector<std::string> acids;
        std::optional<double> countdown;
    };
    const double week = 604800;
    const Case cases[] = {
        {R"({{from="2027-1-1", acids={"a"}}})", 0, {}, {}},
        {R"({{from="2027-1-1", acids={"a"}}})", 1, {"a"}, week},
        {R"({{from="2027-1-1", acids={"a"}}})", week - 1, {"a"}, week},
        {R"({{from="2027-1-1", acids={"a"}}})", week, {}, {}},
        {R"({{from="2027-1-1", days=0, acids={"a"}}})", 1, {}, {}},
        {R"({{from="2027-1-1", days=1, acids={"a"}}})", 86399, {"a"}, 86400},
        {R"({{from="2027-1-1", days=1, acids={"a"}}})", 86400, {}, {}},
        // Overlapping rows both give their codes; the later row's end counts.
        {R"({{from="2027-1-1", acids={"a", "b"}}, {from="2027-1-3", days=2, acids={"a"}}})", 3 * 86400,
         {"a", "b", "a"}, 4 * 86400},
    };
    // In the overlapping case the clock stands 3 days in: the first row runs from day 0 to day 7,
    // the second from day 2 to day 4. Both are active, "a" comes out twice because duplicates are
    // kept, and the countdown is day 4, from the last active row, not the furthest end.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.rows) + " at " + std::to_string(c.at));
        Lists l;
        l.clock = k_noon_2027_01_01 + c.at;
        const ScheduleFilter f = l.lists.filter_schedule(schedule(c.rows));
        EXPECT_EQ(f.acids, c.acids);
        // The cases give the countdown relative to the base noon, while the filter returns seconds
        // since the epoch.
        EXPECT_EQ(f.countdown, c.countdown ? std::optional<double>(k_noon_2027_01_01 + *c.countdown) : std::nullopt);
    }
}

// One bad row must not cost the rows after it. The first two fail as rows (a number, a table
// without `from`), the next two on their date (two parts only, a month that is no number), and
// "ok" still comes through.
TEST(ChallengeLists, BadRowsArePassedOverWithTheirError) {
    Lists l;
    l.clock += 10;
    const ScheduleFilter f = l.lists.filter_schedule(
        schedule(R"({1, {acids={"x"}}, {from="2027-1", acids={"y"}}, {from="2027-x-1", acids={"y"}}, {from="2027-1-1", acids={"ok"}}})"));
    EXPECT_EQ(f.acids, std::vector<std::string>{"ok"});
    EXPECT_EQ(l.capture->texts(LogLevel::error),
              (std::vector<std::string>{"challenges_schedule row is invalid. skipping...",
                                        "challenges_schedule row is invalid. skipping...",
                                        "challenges_schedule \"from\" key is invalid. skipping...",
                                        "challenges_schedule \"from\" key is invalid. skipping..."}));
    // Cleared so that the next check can't be met by a line of the first call.
    l.capture->clear();
    EXPECT_TRUE(l.lists.filter_schedule(Value("no list")).acids.empty());
    EXPECT_TRUE(l.logged(LogLevel::error, "challenges_schedule is empty or not a table"));
}

// A scheduled code survives if it can be decoded and the slot has stars on its stage: stage 4 has
// 0 stars and "bad" can't be read, so both drop out. Codes come back in the form the schedule gave
// them, scrambled or not.
TEST(ChallengeLists, TheWeeklyListKeepsCodesOfStagesWithStarsInCodeOrder) {
    Lists l;
    l.clock += 10;
    TablePtr d = l.codes.get_default_data(false);
    const std::string stage2 = l.codes.encode(*d, true);
    // `d` is one table changed between the calls, so each code must be encoded before the next
    // stage is set.
    d->set("level_idx", 3);
    const std::string stage3 = l.codes.encode(*d, false);
    d->set("level_idx", 4);
    const std::string stage4 = l.codes.encode(*d, false);
    l.remote->set("challenges_schedule",
                  schedule("{{from=\"2027-1-1\", acids={\"" + stage4 + "\", \"" + stage2 + "\", \"bad\", \"" + stage3 +
                           "\"}}}"));
    l.slot->set("levels", table_of("{[2]={stars=1}, [3]={stars=3}, [4]={stars=0}}"));
    const ChallengeList w = l.lists.get_from_list("weekly", true);
    std::vector<std::string> want{stage2, stage3};
    // How a scrambled code sorts against a plain one isn't fixed here, so the expected order is
    // sorted the same way.
    std::sort(want.begin(), want.end());
    EXPECT_EQ(Lists::acids(w.rows), want);
    EXPECT_EQ(w.countdown_to, k_noon_2027_01_01 + 604800);
    for (const ChallengeRow& r : w.rows) EXPECT_TRUE(r.data);
    EXPECT_TRUE(l.logged(LogLevel::error, "could not read challenge data for bad"));
    EXPECT_TRUE(Lists().lists.get_from_list("weekly", false).rows.empty()) << "no schedule";
}

// Adding "b" again at +10 s moves it ahead of "a" from +5 s and leaves no second "b". Saves count
// real changes: three adds and one removal make 4, while the missing list and the refused name add
// none.
TEST(ChallengeLists, TheSlotsListsKeepOneEntryPerCodeNewestFirst) {
    Lists l;
    l.lists.add_to_list("created", "b");
    l.clock += 5;
    l.lists.add_to_list("created", "a");
    l.clock += 5;
    l.lists.add_to_list("created", "b");  // renews its time
    EXPECT_EQ(Lists::acids(l.lists.get_from_list("created", false).rows), (std::vector<std::string>{"b", "a"}));
    EXPECT_EQ(l.saves, 3);
    l.lists.remove_from_list("created", "b");
    l.lists.remove_from_list("received", "a");  // no such list: nothing saved
    EXPECT_EQ(Lists::acids(l.lists.get_from_list("created", false).rows), std::vector<std::string>{"a"});
    EXPECT_EQ(l.saves, 4);
    l.lists.add_to_list("weekly", "a");
    EXPECT_TRUE(l.logged(LogLevel::error, "list_name unknown weekly"));
    EXPECT_EQ(l.saves, 4);
    EXPECT_TRUE(l.lists.get_from_list("other", false).rows.empty());
}

// An entry with 0 stars doesn't count as completed and reports no stars. Against a stored 2, a
// result of 1 is dropped without a save, while another 2 replaces the entry whole, so its old
// `lives` and `diff` go too.
TEST(ChallengeLists, CompletionKeepsTheMostStarsAndEqualStarsRenewTheEntry) {
    Lists l;
    l.slot->set("challenges_completed",
                table_of(R"({old={stars=2, ts=1, lives=7, diff=2}, none={stars=0, ts=1}})"));
    EXPECT_FALSE(l.lists.is_completed("none").completed);
    EXPECT_FALSE(l.lists.is_completed("none").stars);
    const ChallengeCompletion old = l.lists.is_completed("old");
    EXPECT_TRUE(old.completed);
    EXPECT_EQ(old.stars, 2);
    EXPECT_EQ(old.lives, 7);
    l.lists.set_completed("old", 1);
    EXPECT_TRUE(l.logged(LogLevel::debug, "previous challenge has more stars, skipping save"));
    EXPECT_EQ(l.saves, 0);
    // Any time later than the other entry's ts=1 would do: it puts "old" first in the completed
    // list.
    l.clock = 50;
    l.lists.set_completed("old", 2);
    const Table& entry = *l.slot->get("challenges_completed").if_table()->get("old").if_table();
    EXPECT_EQ(entry.get("ts").number_or(0), 50);
    EXPECT_FALSE(entry.has("lives"));
    EXPECT_FALSE(entry.has("diff"));
    EXPECT_EQ(l.saves, 1);
    // The list is ordered by time, newest first, and keeps the 0-star entry that is_completed
    // turns down.
    EXPECT_EQ(Lists::acids(l.lists.list_completed()), (std::vector<std::string>{"old", "none"}));
}

// A link of `length` bytes: an address padded with slashes, then `tail`.
std::string at_length(std::size_t length, const std::string& tail) {
    // `length` must be at least the address plus the tail, because the subtraction is unsigned and
    // would wrap. With a 30-byte tail and a length of 100, the 19-byte address gets 51 slashes.
    std::string url = "https://x.invalid/c";
    url.append(length - url.size() - tail.size(), '/');
    return url + tail;
}

// `plain` carries rewards and isn't scrambled; `clean` is the same default data without rewards,
// scrambled. Whichever goes in, `clean` must come out. The built-in pattern wants the code at the
// very end of the link, so a trailing "&utm=1" leaves nothing to find.
TEST(ChallengeLists, APastedLinksCodeComesBackScrambledWithoutRewards) {
    Lists l(6);
    l.remote->set("challenges_share_url_fmt", "https://example.invalid/c?acid=%s");
    TablePtr with_rewards = l.codes.get_default_data(true);
    const std::string plain = l.codes.encode(*with_rewards, false);
    const std::string scrambled = l.codes.ofuscate(plain);
    TablePtr without = l.codes.get_default_data(false);
    const std::string clean = l.codes.encode(*without, true);
    struct Case {
        std::string url;
        std::optional<std::string> got;
        std::string log;
    };
    const Case cases[] = {
        {l.lists.get_share_url(plain), clean, "cleanup modified the acid"},
        {"https://x.invalid/a?b=1?acid=" + plain, clean, "not ofuscated: " + plain},
        {l.lists.get_share_url(clean), clean, "ofuscated   acid: "},
        {"https://x.invalid/c?acid=" + clean + "&utm=1", std::nullopt, "could not find acid parameter in"},
        {"https://x.invalid/c?code=" + clean, std::nullopt, "could not find acid parameter in"},
        {"", std::nullopt, "empty url"},
        {"https://h/x?acid=O12?acid=" + clean, clean, "ofuscated   acid: "},  // the last one counts
        {"?acid=" + clean, std::nullopt, "could not find acid parameter in"},    // nothing before it
        // The longest link read, and one byte more: refused before any pattern sees it.
        {at_length(k_max_link_length, "?acid=" + clean), clean, "ofuscated   acid: "},
        {at_length(k_max_link_length + 1, "?acid=" + clean), std::nullopt, "challenge link: a link of 4097 bytes"},
        {at_length(std::size_t{1} << 20, "?acid=" + clean), std::nullopt, "challenge link: a link of 1048576 bytes"},
    };
    for (const Case& c : cases) {
        // Cut short so that a failure doesn't print the link of 1048576 bytes.
        SCOPED_TRACE(c.url.substr(0, 80));
        // Several cases expect the same text, so a line left from an earlier one would let a later
        // one pass.
        l.capture->clear();
        EXPECT_EQ(l.lists.extract_acid_from_url(c.url), c.got);
        const auto all = l.capture->records();
        EXPECT_TRUE(std::any_of(all.begin(), all.end(),
                                [&](const LogRecord& r) { return r.text.find(c.log) != std::string::npos; }))
            << c.log;
    }
    // The shared link is the same whether the code was scrambled beforehand or not.
    EXPECT_EQ(l.lists.get_share_url(plain), l.lists.get_share_url(scrambled));
    const std::optional<std::string> back = l.lists.extract_acid_from_url(l.lists.get_share_url(plain));
    // Ends the test here when there is no code, since the next line dereferences it.
    ASSERT_TRUE(back);
    EXPECT_FALSE(l.codes.decode_acid(*back)->has("gems")) << "a link never pays";
    // A configured pattern replaces the built-in one.
    l.remote->set("challenges_share_url_pattern", "/c/(%w+)$");
    // The capture in the pattern is the code; the old "?acid=" form has no "/c/" and so stops
    // matching.
    EXPECT_EQ(l.lists.extract_acid_from_url("https://x.invalid/c/" + clean), clean);
    EXPECT_FALSE(l.lists.extract_acid_from_url("https://x.invalid/c?acid=" + clean));
}

}  // namespace
}  // namespace zq
