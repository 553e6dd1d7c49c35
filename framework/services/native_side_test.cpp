/*
 * Checks the bridge from both ends: what reaches the layer for given arguments, and what the
 * caller gets back for a given answer. Most cases run through a shared fixture whose fake layer
 * records calls and whose capture sink collects log lines, so a test can compare values and log
 * output together. The failure values are checked against a separate set of rules instead of the
 * operation table itself, so a wrong entry in the table shows up.
 */
#include "framework/services/native_side.hpp"

#include <gtest/gtest.h>

namespace zq {
namespace {

// Member order matters: the bridge is initialised from the hub and the fake, so both are declared
// before it. The hub lets the paranoid level through, or the tests that count trace lines would
// have nothing to see.
struct NativeBridgeTest : ::testing::Test {
    LogHub hub{LogOptions{.level = LogLevel::paranoid, .to_stderr = false}};
    std::shared_ptr<CaptureSink> capture = std::make_shared<CaptureSink>();
    FakeNativeLayer fake;
    NativeBridge bridge{fake, Logger(hub, "jni_android")};
    NativeBridgeTest() { hub.add_sink(capture); }
    // Needs at least one recorded call, since back() on an empty vector is undefined.
    const std::vector<Value>& sent() const { return fake.calls.back().args; }
};

// What the callers rely on when the native layer is absent, written from
// the callers' side: request makers -1, yes/no false, a few fixed values,
// everything else no value.
Value expected_failure(std::string_view name, std::string_view signature) {
    if (name.starts_with("create_request_")) return -1;
    if (name == "get_request_status" || name.starts_with("get_agerange_")) return -1;
    if (name == "get_deep_link_epoch") return 0;
    if (name == "get_consent_mode") return "";
    // init_service is left out because its callers expect no value, not false, when the layer is
    // absent.
    if (name != "init_service" && signature.ends_with(")Z")) return false;
    return {};
}

TEST_F(NativeBridgeTest, WithoutANativeLayerEveryOperationGivesItsFailureValue) {
    NullNativeLayer none;
    NativeBridge null_bridge(none, Logger(hub, "jni_android"));
    for (const NativeOp& op : native_ops()) {
        SCOPED_TRACE(op.name);
        // The counts below are per operation, so lines from the previous one must go first.
        capture->clear();
        // The pair list must not be empty: the multi-parameter event would otherwise return before
        // it reaches the layer, and no error line would be logged.
        const Value pairs = Table::make({Value(Table::make({"k", 1}))});
        EXPECT_EQ(null_bridge.call(op.name, {80, "a", pairs, "c", "d"}), expected_failure(op.name, op.signature));
        EXPECT_EQ(capture->texts(LogLevel::error).size(), 1u);  // one line per failed call
        EXPECT_EQ(capture->texts(LogLevel::paranoid).size(), 0u);
    }
    // Keeps the loop above from passing on an empty or badly shortened table.
    EXPECT_GE(native_ops().size(), 80u);
}

TEST_F(NativeBridgeTest, ArgumentsCrossInTheirWireForm) {
    struct Case {
        const char* op;
        std::vector<Value> args;
        const char* method;
        std::vector<Value> wire;
    } cases[] = {
        {"get_cached_slot", {20, 1}, "getCachedSlot", {20, 0}},
        {"create_request_delete_slot", {20, 3}, "createRequestDeleteSlot", {20, 2}},
        {"create_request_agerange_sync_bounds", {61, 16}, "createRequestAgeRangeSyncBounds", {61}},
        {"log_analytics_event", {30, "start"}, "logAnalyticsEvent", {30, "start", "", ""}},
        {"set_analytics_consent", {30, true}, "setAnalyticsConsent", {30, true, ""}},
        {"set_analytics_consent", {30}, "setAnalyticsConsent", {30, false, ""}},
        {"unlock_achievement", {20, std::string("ach\0tail", 8)}, "unlockAchievement", {20, "ach"}},
        {"get_rezavurad_id", {}, "getSystemProperty", {"REZAVURAD_ID"}},
        {"log_analytics_event_multiparam",
         {30, "lvl",
          Value(Table::make({Value(Table::make({"level_idx", 3})), Value(Table::make({"age", "overage"}))}))},
         "logAnalyticsEventMultiparam",
         {30, "lvl", "level_idx==3;;age==overage"}},
        {"log_analytics_event_multiparam",
         {30, "x", Value(Table::make({Value(Table::make({"f", 0.5}))}))},
         "logAnalyticsEventMultiparam",
         {30, "x", "f==0.5"}},
    };
    // The fake has no answers here, so each call ends as unreachable; only what was recorded is
    // compared.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.op);
        bridge.call(c.op, c.args);
        // Stops the test before back() is used on an empty list.
        ASSERT_FALSE(fake.calls.empty());
        EXPECT_EQ(fake.calls.back().method, c.method);
        EXPECT_EQ(sent(), c.wire);
    }
    // Only the two multi-parameter cases write at info level, in the order they ran.
    EXPECT_EQ(capture->texts(LogLevel::info), std::vector<std::string>({"level_idx==3;;age==overage", "f==0.5"}));
}

// An empty table and an absent argument take the same early return, so even the unreachable error
// is not logged.
TEST_F(NativeBridgeTest, AnEventWithoutPairsReachesNothing) {
    bridge.call("log_analytics_event_multiparam", {30, "empty", Value(Table::make())});
    bridge.call("log_analytics_event_multiparam", {30, "none"});
    EXPECT_TRUE(fake.calls.empty());
    EXPECT_TRUE(capture->records().empty());
}

TEST_F(NativeBridgeTest, ResultsConvertByKind) {
    struct Case {
        const char* op;
        Value answer;
        bool thrown;
        Value expect;
    } cases[] = {
        {"init_service", true, false, 1},
        {"init_service", false, false, 0},
        {"get_deep_link", "", false, Value()},
        {"get_deep_link", "zq://open/x", false, "zq://open/x"},
        {"get_cloud_identity", "", false, ""},
        {"get_https_response_data", "", false, ""},
        {"get_https_response_data", Value(), false, Value()},
        {"is_auth", 1, false, true},
        {"get_deep_link", "x", true, Value()},
        {"has_video_ad", true, true, false},
        {"create_request_show_video_ad", 7, true, 0},
        {"get_request_status", 1, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.op);
        const NativeOp* op = find_native_op(c.op);
        ASSERT_NE(op, nullptr);
        // The fake keeps its last answer, so without this a repeated operation would get the
        // answer of an earlier case first.
        fake.answers.clear();
        if (c.thrown) {
            fake.throws(op->method);
        } else {
            fake.answer(op->method, c.answer);
        }
        capture->clear();
        EXPECT_EQ(bridge.call(c.op, {80, 1}), c.expect);
        const auto debug = capture->texts(LogLevel::debug);
        // Holds in both directions: the cleanup line must be there after a throw and must be
        // absent otherwise.
        EXPECT_EQ(!debug.empty() && debug[0] == "cleaning up pending exceptions", c.thrown);
    }
}

// Covers the parser on its own, including an array of integers as one argument and a byte array as
// a result.
TEST(NativeShape, ReadsArgumentAndResultKinds) {
    struct Case {
        const char* signature;
        const char* args;
        char result;
    } cases[] = {
        {"()V", "", 'V'},
        {"(I[I)I", "IA", 'I'},
        {"(IILjava/lang/String;ILjava/lang/String;Z)I", "IISISZ", 'I'},
        {"(II)[B", "II", 'B'},
        {"(ILjava/lang/String;)Ljava/lang/String;", "IS", 'S'},
    };
    for (const Case& c : cases) {
        const NativeShape s = native_shape(c.signature);
        EXPECT_EQ(s.args, c.args) << c.signature;
        EXPECT_EQ(s.result, c.result) << c.signature;
    }
}

}  // namespace
}  // namespace zq
