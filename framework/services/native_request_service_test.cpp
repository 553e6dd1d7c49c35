// The two services that only ask the native side, started by the registry
// over a scripted native layer: the age range service's bound sync and the
// consent platform's status sync and forms, each ending in its signal with
// the values read when the request ended.
#include <gtest/gtest.h>

#include "framework/services/age_range_service.hpp"
#include "framework/services/consent_platform_service.hpp"
#include "framework/services/registry_fixture.hpp"

namespace zq {
namespace {

struct NativeRequestServiceTest : ::testing::Test, RegistryFixture {
    FakeNativeLayer fake;
    NativeBridge bridge{fake, Logger(hub, "jni_android")};
    std::shared_ptr<AgeRangeService> range;
    std::shared_ptr<ConsentPlatformService> cmp;
    std::unique_ptr<ServiceRegistry> reg;
    std::vector<std::string> signals;  // "name:args"
    std::vector<Subscription> subs;

    void start(std::string_view entries) {
        ServiceModules m;
        m["platform_services_age_range"] = [this] { return range; };
        m["platform_services_gump"] = [this] { return cmp; };
        reg = registry(std::move(m), std::string("{ platform_services = {") + std::string(entries) + "} }");
        reg->init();
    }
    void SetUp() override {
        range = std::make_shared<AgeRangeService>(bridge, bus, [this] { return now; }, Logger(hub, "agerange"));
        cmp = std::make_shared<ConsentPlatformService>(bridge, bus, [this] { return now; }, Logger(hub, "cmp"));
        for (std::string_view s : {SGN_PS_SYNC_AGE_RANGE_BOUNDS_STARTED, SGN_PS_SYNC_AGE_RANGE_BOUNDS_FINISHED,
                                   SGN_PS_SYNC_CONSENT_STATUS_FINISHED, SGN_PS_SHOW_CONSENT_FORM_FINISHED}) {
            subs.push_back(bus.subscribe(std::string(s), [this, s](std::span<const Value> args) {
                std::string line(s);
                for (const Value& a : args) {
                    line += ' ';
                    line += write_notation(a);
                }
                signals.push_back(line);
            }));
        }
        fake.answer("initService", true);
    }
    // A full pass of the registry after `seconds`.
    void pass(double seconds = 1) {
        now += seconds;
        reg->update(seconds);
    }
};

constexpr std::string_view k_range_entry =
    R"(agerange = { enabled = true, name = "agerange", src = "platform_services_age_range", params = { test = "minor" } })";

TEST_F(NativeRequestServiceTest, AgeRangeSyncReportsTheBoundsReadWhenItEnded) {
    EXPECT_EQ(range->get_sync_status(), 0);
    EXPECT_TRUE(fake.calls.empty()) << "asked the native side before init";
    start(k_range_entry);
    ASSERT_EQ(reg->find("agerange"), range.get());
    EXPECT_EQ(fake.calls.back().method, "setServiceParam");
    EXPECT_EQ(fake.calls.back().args, (std::vector<Value>{"agerange_test", "minor"}));

    fake.answer("createRequestAgeRangeSyncBounds", 5);
    fake.answer("getRequestStatus", 1);
    fake.answer("getAgeRangeLowerBound", 1);  // what a start-time read would see
    ASSERT_EQ(range->sync_bounds(), 5);
    pass();
    EXPECT_EQ(signals, (std::vector<std::string>{"sgn-ps-sync-age-range-bounds-started \"agerange\""}));

    fake.answers["getRequestStatus"] = {{NativeAnswer::Kind::value, 0}};
    fake.answers["getAgeRangeSyncStatus"] = {{NativeAnswer::Kind::value, 2}};
    fake.answers["isAgeRangeEligible"] = {{NativeAnswer::Kind::value, true}};
    fake.answers["getAgeRangeLowerBound"] = {{NativeAnswer::Kind::value, 9}};
    fake.answers["getAgeRangeUpperBound"] = {{NativeAnswer::Kind::value, 12}};
    pass();
    ASSERT_EQ(signals.size(), 2u);
    EXPECT_EQ(signals[1], "sgn-ps-sync-age-range-bounds-finished \"agerange\" true 2 true 9 12");
    EXPECT_TRUE(pending_of(*range).empty());
}

TEST_F(NativeRequestServiceTest, ARefusedSyncStillSaysItStartedAndQueuesNothing) {
    start(k_range_entry);
    fake.answer("createRequestAgeRangeSyncBounds", -1);
    EXPECT_FALSE(range->sync_bounds());
    EXPECT_TRUE(logged(LogLevel::error, "error creating sync_bounds request"));
    EXPECT_EQ(signals, (std::vector<std::string>{"sgn-ps-sync-age-range-bounds-started \"agerange\""}));
    EXPECT_TRUE(pending_of(*range).empty());
}

TEST_F(NativeRequestServiceTest, ConsentPlatformSyncsOnInitAndKeepsEachRoleOnce) {
    fake.answer("createRequestSyncConsentStatus", 3);
    fake.answer("getRequestStatus", 0);
    fake.answer("getConsentStatus", cmp_status::obtained);
    fake.answer("getConsentModeValues", "ad_storage");
    start(R"(cmp = { enabled = true, name = "gump", src = "platform_services_gump",
                     params = { test_device = "T1", test_geography = "EEA", sync_on_init = true } },
             cmp2 = { enabled = true, name = "gump", src = "platform_services_gump" })");
    EXPECT_EQ(cmp->names, (std::vector<std::string>{"cmp", "cmp2"}));
    const std::vector<std::string> methods = fake.methods();
    EXPECT_EQ(std::count(methods.begin(), methods.end(), "initService"), 1);
    EXPECT_NE(std::find(methods.begin(), methods.end(), "addConsentTestDevice"), methods.end());
    EXPECT_NE(std::find(methods.begin(), methods.end(), "addConsentTestGeography"), methods.end());
    ASSERT_TRUE(pending_of(*cmp).contains(3));
    pass();
    EXPECT_EQ(signals, (std::vector<std::string>{"sgn-ps-sync-consent-status-finished \"cmp\" true 3 \"ad_storage\""}));
}

TEST_F(NativeRequestServiceTest, FormsWaitFifteenMinutesAndACancelledOneSaysNothing) {
    start(R"(cmp = { enabled = true, name = "gump", src = "platform_services_gump" })");
    fake.answer("getRequestStatus", 1);
    fake.answers["createRequestShowConsentForm"] = {{NativeAnswer::Kind::value, 4}, {NativeAnswer::Kind::value, 6}};
    fake.answer("createRequestSyncConsentStatus", 5);
    ASSERT_EQ(cmp->show_consent_form(), 4);
    ASSERT_EQ(cmp->sync_consent_status(), 5);
    ASSERT_EQ(cmp->show_consent_form(), 6);
    cmp->cancel_request(6);
    pass(61);  // the sync has the registry's minute, the form fifteen
    EXPECT_FALSE(pending_of(*cmp).contains(5));
    EXPECT_TRUE(pending_of(*cmp).contains(4));
    pass(600);
    fake.answers["getRequestStatus"] = {{NativeAnswer::Kind::value, 0}};
    pass();
    EXPECT_EQ(signals, (std::vector<std::string>{"sgn-ps-show-consent-form-finished \"cmp\" true -1 \"\""}));
}

TEST_F(NativeRequestServiceTest, ARefusedNativeStartRegistersNothing) {
    fake.answers["initService"] = {{NativeAnswer::Kind::value, false}};
    start(k_range_entry);
    EXPECT_EQ(reg->find("agerange"), nullptr);
    EXPECT_TRUE(logged(LogLevel::error, "service agerange init failed"));
}

}  // namespace
}  // namespace zq
