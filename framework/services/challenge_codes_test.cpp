/*
 * Pins the challenge code format and the rules for turning a code into a stage's challenge record.
 * The tests go from form to meaning: scrambling and round trips, field widths and clamping, then
 * the limits, lock tables and refusals, and lastly the key setting. Codes go through the public
 * ChallengeCodes methods, and most tests also check the log, since a refusal comes back only as a
 * null record. Exact strings are compared throughout, so a change to a field's width, order or
 * default value shows up here first.
 */
#include "framework/services/challenge_codes.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "framework/core/notation.hpp"
#include "framework/core/file_io.hpp"

namespace zq {
namespace {

// The logger given to codes writes into hub, so hub must stay declared above codes: members are
// built in declaration order, whatever the initialiser list says. The sink is attached in the
// constructor body, so a line logged while codes is being built would not be captured.
struct Codes {
    explicit Codes(int game_id) : codes(game_id, "k3y-0f-16-chars!", Logger(hub, "challenges")) { hub.add_sink(capture); }
    LogHub hub{LogOptions{.level = LogLevel::paranoid, .to_stderr = false}};
    std::shared_ptr<CaptureSink> capture = std::make_shared<CaptureSink>();
    ChallengeCodes codes;
    // Matches any part of a line at exactly the given level, so callers can pin a stable fragment
    // and leave the rest of the wording free.
    bool logged(LogLevel level, std::string_view part) const {
        const auto t = capture->texts(level);
        return std::any_of(t.begin(), t.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; });
    }
};

// A value that is not a table gives an empty vector, so an expected empty list matches an absent
// list as well as an empty one.
std::vector<std::string> texts(const Value& list) {
    std::vector<std::string> out;
    if (const Table* t = list.if_table())
        for (const Value& v : t->array()) out.push_back(v.as_string());
    return out;
}

TEST(ChallengeCodes, TheDefaultCodeAndItsScrambledFormRoundTrip) {
    Codes c(2);
    for (bool rewards : {true, false}) {
        SCOPED_TRACE(rewards);
        TablePtr d = c.codes.get_default_data(rewards);
        const std::string plain = c.codes.serialize(*d);
        // The plain form is 24 characters; rewards add the marker R, three digits of gems and four
        // single-digit items, 32 in all. Cutting the longer default at 24 therefore gives the one
        // without rewards.
        EXPECT_EQ(plain, std::string("320211fff0000000f00f0000R00a1100").substr(0, rewards ? 32 : 24));
        const std::string o = c.codes.get_default_acid(rewards);
        // Each plain byte becomes two hex digits behind the O: 1 + 2 * 32 = 65 with rewards, 1 + 2
        // * 24 = 49 without.
        EXPECT_EQ(o.size(), rewards ? 65u : 49u);
        EXPECT_EQ(o[0], 'O');
        EXPECT_EQ(c.codes.deofuscate(o), plain);
        EXPECT_TRUE(c.codes.validate(o));
    }
    // Scrambling twice and unscrambling plain text change nothing and say so.
    const std::string o = c.codes.get_default_acid(true);
    EXPECT_EQ(c.codes.ofuscate(o), o);
    EXPECT_TRUE(c.logged(LogLevel::error, "already ofuscated: " + o));
    EXPECT_EQ(c.codes.deofuscate("3202"), "3202");
    EXPECT_TRUE(c.logged(LogLevel::error, "not ofuscated: 3202"));
}

TEST(ChallengeCodes, TheSamplesReadWriteAndPassTheSelfCheckInGameTwo) {
    Codes c(2);
    EXPECT_TRUE(c.codes.run_tests()) << ::testing::PrintToString(c.capture->texts(LogLevel::error));
    EXPECT_TRUE(c.logged(LogLevel::info, "all tests passed"));
    // The third version's samples come back unchanged; the older ones become version 3.
    for (const char* code : {"320211fff3000000f00f0000R00a1100", "32023310a321f001100ff001"}) {
        TablePtr d = c.codes.parse(code);
        ASSERT_TRUE(d);
        EXPECT_EQ(c.codes.serialize(*d), code);
    }
    // A version 1 code has 21 characters because it lacks the three level digits checked below.
    // Its tower_count is the hex pair 0a, hence 10, and with no reward part the record must have
    // no gems field at all.
    TablePtr second = c.codes.parse("1202330a321f00100f001");
    ASSERT_TRUE(second);
    EXPECT_EQ(second->get("tower_count").number_or(0), 10);
    EXPECT_EQ(second->get("hero1").number_or(0), 1);
    EXPECT_FALSE(second->has("gems"));
    for (const char* added : {"upgrade_level", "hero1_level", "hero2_level"}) {
        EXPECT_EQ(second->get(added).number_or(0), 15) << added;
        EXPECT_TRUE(c.logged(LogLevel::info, std::string("adding ") + added + "=15"));
    }
    // The three added levels appear as f: one before the tower count 0a, one after hero1 (01) and
    // one after hero2 (00). That takes 21 characters to 24, and the leading 1 becomes 3.
    EXPECT_EQ(c.codes.serialize(*second), "320233f0a321f001f00ff001");
}

TEST(ChallengeCodes, OnlyWellFormedCodesValidate) {
    Codes c(2);
    const std::string good = "320211fff0000000f00f0000R00a1100";
    // The baseline has to pass first; otherwise the altered copies below could be rejected for a
    // reason they share with it.
    ASSERT_TRUE(c.codes.validate(good));
    const std::string bad[] = {
        "020211fff0000000f00f0000R00a1100",  // first character names no layout
        "420211fff0000000f00f0000R00a1100",  "a20211fff0000000f00f0000R00a1100",
        good.substr(0, 31),                   // one short
        good + "0",                           // one long
        "320211fff0000000f00f000R000a1100",  // the marker off its place
        "320211fff0000000f00f0000r00a1100",  // lower-case marker
        "320211fff0000000f00f0000R00a11g0",  // not a hex digit
        "",
        "Ozz",                                // not hexadecimal text
        "O" + std::string(63, '0'),           // hex text of no whole bytes
    };
    for (const std::string& code : bad) {
        SCOPED_TRACE(code);
        // Both entry points are checked, since callers may decode without validating first and
        // must still get nothing for a malformed code.
        EXPECT_FALSE(c.codes.validate(code));
        EXPECT_FALSE(c.codes.decode_acid(code));
    }
}

TEST(ChallengeCodes, AValueTooWideForItsFieldIsLoggedAndWrittenLong) {
    Codes c(2);
    TablePtr d = c.codes.get_default_data(false);
    // One hex digit holds 0 to 15. Sixteen is written as 10, which pushes the code from 24 to 25
    // characters, and that length is what the check after writing rejects.
    d->set("difficulty", 16);
    EXPECT_EQ(c.codes.serialize(*d).size(), 25u);
    EXPECT_TRUE(c.logged(LogLevel::error, "acid did not validate:"));
    // Older games' layouts fill the absent fields in the record they were given.
    TablePtr sparse = c.codes.get_default_data(false);
    // Setting a nil value removes the field. Of the three, only hero2_level shows in the code: its
    // default digit f turns into 0, while the others were 0 already.
    for (const char* gone : {"tower_5_level", "hero2", "hero2_level"}) sparse->set(gone, Value());
    EXPECT_EQ(c.codes.serialize(*sparse), "320211fff0000000f0000000");
    // The fallback of -1 tells a field written back as 0 from one still absent, which proves that
    // serialize changed the caller's record.
    EXPECT_EQ(sparse->get("hero2_level").number_or(-1), 0);
}

// Values outside a field are the caller's fault: each is logged, none is
// cast out of range (the sanitizer tree catches that), and the code written
// is either the clamped one or one too long to pass its own check.
TEST(ChallengeCodes, AValueOutsideItsFieldIsLoggedAndNeverCastOutOfRange) {
    struct Case {
        const char* field;
        double value;
        const char* written;  // the plain code, or empty when it must fail its check
        const char* error;
    };
    const Case cases[] = {
        {"level_idx", -3, "320011fff0000000f00f0000", "acid field level_idx: -3 is below 0, written as 0"},
        {"tower_count", std::nan(""), "320211f000000000f00f0000", "acid field tower_count: "},
        {"gems", -1, "320211fff0000000f00f0000R0001100", "acid field gems: -1 is below 0, written as 0"},
        {"level_idx", 1e12, "", "does not fit 2 hex digits"},
        {"gems", 1e300, "", "does not fit 3 hex digits"},
        {"difficulty", std::numeric_limits<double>::infinity(), "", "acid field difficulty: "},
    };
    // Each case builds its own Codes, so a log line from an earlier case cannot satisfy a later
    // check.
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.field) + "=" + std::to_string(k.value));
        Codes c(2);
        // The gems field exists only in the layout with rewards, so that case starts from the
        // longer default.
        TablePtr d = c.codes.get_default_data(std::string_view(k.field) == "gems");
        d->set(k.field, k.value);
        const std::string code = c.codes.serialize(*d);
        // A clamped value still yields a valid code, with only the log telling of the change:
        // level_idx -3 is written as 00. An oversized value is not cut to fit, so the code must
        // fail validation instead of naming another stage.
        if (*k.written) {
            EXPECT_EQ(code, k.written);
            EXPECT_TRUE(c.codes.validate(code));
        } else {
            EXPECT_FALSE(c.codes.validate(code)) << code;
            EXPECT_TRUE(c.logged(LogLevel::error, "acid did not validate:"));
        }
        EXPECT_TRUE(c.logged(LogLevel::error, k.error));
    }
}

// A decoded code pays only within what the game can pay: a stage it does
// not have or rewards above its limits refuse the code; without limits the
// rewards are dropped, so nothing unchecked ever reaches a stage run.
TEST(ChallengeCodes, DecodedStagesAndRewardsAreHeldToTheGamesLimits) {
    // The accepted row sits exactly on each bound: stage 10 hex is 16, gems 064 hex is 100 and the
    // first two items are 3. It guards the limits as inclusive, while the refused rows go past one
    // or name stage 0.
    const ChallengeLimits limits{.last_stage = 16, .most_gems = 100, .most_item_count = 3};
    struct Case {
        const char* code;
        std::optional<ChallengeLimits> limits;
        bool refused;
        Value gems;  // the record's reward, nil: no rewards
        const char* line;
    };
    const Case cases[] = {
        {"32ff11fff3000000f00f0000Rfffff00", limits, true, Value(), "acid names stage 255, which this game does not have"},
        {"32ff11fff3000000f00f0000R00a1100", std::nullopt, false, Value(), "rewards are dropped"},
        {"321011fff3000000f00f0000Rfff1100", limits, true, Value(), "acid reward gems=4095 is above this game's 100"},
        {"320211fff3000000f00f0000R064f100", limits, true, Value(), "acid reward dynamite=15 is above this game's 3"},
        {"320011fff3000000f00f0000R00a1100", limits, true, Value(), "acid names stage 0"},
        {"321011fff3000000f00f0000R0643300", limits, false, Value(100), ""},
        {"320211fff3000000f00f0000R00a1100", std::nullopt, false, Value(), "rewards are dropped"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.code);
        LogHub hub{LogOptions{.level = LogLevel::paranoid, .to_stderr = false}};
        auto capture = std::make_shared<CaptureSink>();
        hub.add_sink(capture);
        const ChallengeCodes codes(2, "k3y-0f-16-chars!", Logger(hub, "challenges"), k.limits);
        // All codes here are well formed, so a refusal can only come from the stage or reward
        // checks and not from the code's form.
        ASSERT_TRUE(codes.validate(k.code)) << "fixture";
        const TablePtr g = codes.decode_acid_for_game(k.code);
        EXPECT_EQ(g == nullptr, k.refused);
        if (g) {
            // A record without a rewards table counts as nil gems, which is how the rows without
            // limits show that their rewards were dropped and not zeroed.
            const Table* rewards = g->get("rewards").if_table();
            EXPECT_EQ(rewards ? rewards->get("gems") : Value(), k.gems);
        }
        if (*k.line) {
            std::string all;
            // Dropping rewards and refusing a code need not be logged at the same level, so info
            // and error lines are searched together.
            for (LogLevel l : {LogLevel::info, LogLevel::error})
                for (const std::string& t : capture->texts(l)) all += t + "\n";
            EXPECT_NE(all.find(k.line), std::string::npos) << all;
        }
    }
}

TEST(ChallengeCodes, TheChallengeRecordFollowsTheLockTables) {
    struct Case {
        const char* name;
        const char* code;
        std::vector<std::string> locked_towers;
        bool locked_hero;
        // False, not nil, means that no hero is forced. Hero 255 gives this with locked_hero off,
        // and hero 0 gives it with locked_hero on.
        Value forced_hero;
        Value hero_level;   // nil: absent
        // Among these rows only held level 10 has a skills entry, 3; levels 0 and 12 set the
        // hero's level and leave the skills out.
        Value skills;       // nil: absent
        bool items_absent;
    };
    // Tower values 9 to 14 lock nothing; heroes 255 and 0; held levels 0, 10 and 12; items 7 to 10 and 15.
    const Case cases[] = {
        {"rowless values", "320211fff9abcdfff00f1117", {}, false, Value(false), Value(), Value(), true},
        {"level 0 held", "320211fffefff001000f1119", {}, false, Value("hero_alric"), Value(0), Value(), true},
        {"level 10 held", "320211fffffff001a00f111a", {}, false, Value("hero_alric"), Value(10), Value(3), false},
        {"level 12 held", "320211fffffff001c00f111f", {}, false, Value("hero_alric"), Value(12), Value(), true},
        {"no hero", "320211fffffff000f00f1118", {}, true, Value(false), Value(), Value(), true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Codes c(2);
        ASSERT_TRUE(c.codes.validate(k.code)) << "fixture";
        const TablePtr g = c.codes.decode_acid_for_game(k.code);
        ASSERT_TRUE(g);
        const Table& r = *g->get("restrictions").if_table();
        EXPECT_EQ(texts(r.get("locked_towers")), k.locked_towers);
        EXPECT_EQ(r.get("locked_hero").truthy(), k.locked_hero);
        EXPECT_EQ(r.get("forced_hero"), k.forced_hero);
        // Comparing with nil matters here: level 0 is a real held level and must not be mistaken
        // for an absent one.
        EXPECT_EQ(r.get("forced_hero_level"), k.hero_level);
        EXPECT_EQ(r.get("forced_hero_skills_level"), k.skills);
        // Only the row whose last digit is a (item value 10) gets a locked_items list; with 7, 8,
        // 9 or f the key itself has to be missing.
        EXPECT_EQ(r.get("locked_items").is_nil(), k.items_absent);
        EXPECT_FALSE(r.has("tower_count"));
        EXPECT_FALSE(g->has("rewards"));
    }
}

TEST(ChallengeCodes, RefusalsAreLoggedAndGiveNothing) {
    struct Case {
        int game;
        const char* code;
        const char* error;
    };
    // The second character of a code is its game id. Game 6 refuses a code marked 2 outright, but
    // one marked 6 passes that check and fails later for want of lock tables, so the two messages
    // tell different stages of decoding apart.
    const Case cases[] = {
        {2, "320211fff0000011f00f0000", "could not find hero_codes for hero index:17"},
        {6, "320211fff0000000f00f0000", "game_id 2 is not compatible with wirrent ZQ_GAME:6"},
        {6, "360211fff0000000f00f0000", "could not find item_locks for game_id:6"},
        {1, "310211fff0000000f00f0000", "could not find tower_locks for tower:1"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.code);
        Codes c(k.game);
        EXPECT_FALSE(c.codes.decode_acid_for_game(k.code));
        EXPECT_TRUE(c.logged(LogLevel::error, k.error));
    }
    Codes six(6);
    EXPECT_FALSE(six.codes.run_tests()) << "the samples are game 2's";
}

TEST(ChallengeCodes, StrippingRemovesEveryRewardInAnyGame) {
    // The field names are checked in both games, although a game need not use all of them; the
    // length of 24 then shows that the R marker went with the values.
    for (int game : {2, 6}) {
        Codes c(game);
        TablePtr d = c.codes.get_default_data(true);
        c.codes.strip_rewards(*d);
        for (const char* f : {"gems", "dynamite", "freeze", "hearts", "coins"}) EXPECT_FALSE(d->has(f)) << f;
        EXPECT_EQ(c.codes.serialize(*d).size(), 24u);
    }
}

TEST(ChallengeCodes, TheKeyIsTheGamesSettingAndABadOneMakesNoCodes) {
    LogHub hub{LogOptions{.level = LogLevel::info, .to_stderr = false}};
    auto capture = std::make_shared<CaptureSink>();
    hub.add_sink(capture);
    // The path is relative, so the test must run from a directory that holds the data folder.
    const SizedRead text = read_file_by_size("data/game_settings.tbl", 1 << 20);
    ASSERT_TRUE(text.text) << text.error;
    const ReadResult settings = read_notation(*text.text, NotationMode::data);
    ASSERT_TRUE(settings.ok());
    std::optional<ChallengeCodes> codes = make_challenge_codes("zq6", settings.value, Logger(hub, "challenges"));
    ASSERT_TRUE(codes);
    EXPECT_EQ(codes->game_id(), 6);
    const std::string o = codes->get_default_acid(false);
    // The second digit is 6 because the id is read from the third character of the name zq6.
    EXPECT_EQ(codes->deofuscate(o), "360211fff0000000f00f0000");
    for (const char* key : {"short", "seventeen chars!!", "tab\tin sixteen!"}) {
        SCOPED_TRACE(key);
        // The variable ZQ_CHALLENGES_KEY comes before the table, so these rows reach the table's
        // key only when it is unset.
        const Value bad = Value(Table::make_record({{"challenges_key", std::string(key)}}));
        EXPECT_FALSE(make_challenge_codes("zq6", bad, Logger(hub, "challenges")));
    }
    // Exactly one error for each refused key, which also shows that loading the game's own setting
    // logged none.
    EXPECT_EQ(capture->texts(LogLevel::error).size(), 3u);
}

}  // namespace
}  // namespace zq
