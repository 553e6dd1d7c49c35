// The partner's SDK adapter over a scripted native side and the game's own
// slot rules: the two-step sign-in, which now always ends with its
// finished signal (a cloud step not made, a time-out or a cancel report a
// failure, and the native request is deleted); the account watch; cloud
// slots taken only when ahead, without being pushed back; the content
// flags copied into the feature table.
#include "framework/services/partner_adapter.hpp"

#include "framework/persist/memory_file_system.hpp"
#include "framework/persist/storage_io.hpp"
#include "framework/services/client_test_kit.hpp"

namespace zq {
namespace {

struct Partner : ::testing::Test, client_kit::ClientFixture {
    MemoryFileSystem fs;
    GenericStorageIo io{fs, "/save", hub};
    TablePtr game_settings = read_table_file("data/game_settings.tbl").table;
    std::string why;
    TablePtr slot_template = load_slot_template("data/slot_template.tbl", &why);
    std::unique_ptr<Storage> storage;
    TablePtr features = Table::make_record({{"gray_blood", false}, {"pops_hidden", true}});
    std::shared_ptr<PartnerAdapterService> partner;
    std::map<std::string, int> status;  // native request status by kind, through the ids below
    std::map<std::string, int> ids{{"createRequestDoAuth", 41}, {"createRequestDoSignIn", 42},
                                   {"createRequestSyncSlots", 43}, {"createRequestPushSlot", 44}};
    std::map<int, int> statuses;
    bool signed_in = false;
    std::map<int, std::string> cloud_slots;
    std::vector<std::string> auth_signals;
    int pushes = 0, logouts = 0;
    Subscription a = bus.subscribe(std::string(SGN_PS_AUTH_FINISHED), [this](std::span<const Value> v) {
        auth_signals.push_back(std::string(v[1].truthy() ? "ok:" : "failed:") + std::to_string(static_cast<int>(v[2].as_number())));
    });
    Subscription l = bus.subscribe(std::string(SGN_PS_CHANNEL_LOGOUT), [this](std::span<const Value>) { ++logouts; });

    Partner() {
        io.start();
        storage = std::make_unique<Storage>(io, &bus, hub,
                                            StorageConfig{game_settings, slot_template, nullptr, false, "zq6-test", "zq6"});
        fake.answer("initService", true);
        fake.script = [this](const NativeOp& op, std::span<const Value> args) -> std::optional<NativeAnswer> {
            auto value = [](Value v) { return NativeAnswer{NativeAnswer::Kind::value, std::move(v)}; };
            const std::string method(op.method);
            if (ids.count(method)) {
                if (method == "createRequestPushSlot") ++pushes;
                return value(ids[method]);
            }
            if (op.name == "get_request_status") {
                const int rid = static_cast<int>(args[0].as_number());
                return value(statuses.count(rid) ? statuses[rid] : request_status::pending);
            }
            if (op.name == "is_auth") return value(signed_in);
            if (op.name == "get_cached_slot") {
                const int i = static_cast<int>(args[1].as_number()) + 1;  // sent 0-based
                return cloud_slots.count(i) ? value(cloud_slots[i]) : value(Value());
            }
            if (op.name == "get_request_error_message") return value("");
            return std::nullopt;
        };
        ServiceModules m;
        m["platform_services_n4v_android"] = [this] {
            return partner = std::make_shared<PartnerAdapterService>(
                       bridge, [this] { return now; }, Logger(hub, "platform_services_n4v_android"),
                       PartnerSetup{bus, *storage, [this] { return static_cast<double>(wall); }, features,
                                    [this](std::string_view k) {
                                        const auto it = remote.find(k);
                                        return it == remote.end() ? Value() : it->second;
                                    }});
        };
        remote["censorship_flags"] = services_table("{ gray_blood = true, pops_hidden = false, other_flag = true }");
        start(std::move(m), R"(
            auth = { enabled = true, name = "n4v", src = "platform_services_n4v_android" },
            cloudsave = { enabled = true, name = "n4v", src = "platform_services_n4v_android" },
            remoteconfig = { enabled = true, name = "n4v", src = "platform_services_n4v_android" })");
    }
    void pass(double dt = 3.5) { step(dt); }
    bool deleted(int rid) const {
        for (const NativeCall& c : fake.calls)
            if (c.method == "deleteRequest" && c.args[0] == Value(rid)) return true;
        return false;
    }
};

TEST_F(Partner, SignInIsTwoStepsAndEveryEndIsReported) {
    ASSERT_TRUE(partner && partner->inited);
    EXPECT_EQ(partner->names, (std::vector<std::string>{"auth", "cloudsave", "remoteconfig"}));
    // Both steps succeed.
    ASSERT_EQ(partner->auth(), 41);
    statuses[41] = 0;
    pass();
    EXPECT_TRUE(auth_signals.empty());
    statuses[42] = 0;
    pass();
    EXPECT_EQ(auth_signals, std::vector<std::string>{"ok:0"});
    // The cloud step cannot be made: a failure, not silence.
    statuses.clear();
    ids["createRequestDoSignIn"] = -2;
    partner->auth();
    statuses[41] = 0;
    pass();
    EXPECT_EQ(auth_signals.back(), "failed:-2");
    // A sign-in that never ends: dropped at its time-out, reported, deleted natively.
    statuses.clear();
    ids["createRequestDoAuth"] = 51;
    partner->auth();
    for (int i = 0; i < 300; ++i) pass();  // past its 999 s
    EXPECT_EQ(auth_signals.back(), "failed:-1");
    EXPECT_TRUE(deleted(51));
    // A caller's cancel likewise.
    ids["createRequestDoAuth"] = 52;
    partner->auth();
    partner->cancel_request(52);
    EXPECT_EQ(auth_signals.back(), "failed:-1");
    EXPECT_TRUE(deleted(52));
    EXPECT_EQ(auth_signals.size(), 4u);
}

TEST_F(Partner, TheAccountWatchTellsASignOutFromOutside) {
    pass();
    EXPECT_EQ(logouts, 0);  // signed out from the start: nothing to tell
    signed_in = true;
    pass();
    signed_in = false;
    pass();
    pass();
    EXPECT_EQ(logouts, 1);
}

TEST_F(Partner, ACloudSlotReplacesALocalOneOnlyWhenAheadAndIsNotPushedBack) {
    ASSERT_TRUE(storage->create_slot(1));
    ASSERT_TRUE(storage->create_slot(2));
    TablePtr ahead = storage->load_slot(2)->deep_copy();
    TablePtr levels = Table::make();
    levels->set(Key(1), Table::make_record({{"stars", 3}, {"1", 2}}));
    levels->set(Key(2), Table::make());
    ahead->set("levels", levels);
    ahead->set("gems", 77);
    cloud_slots[1] = storage->serialize_table(storage->load_slot(1));  // equal progress
    cloud_slots[2] = storage->serialize_table(ahead);
    cloud_slots[3] = "return { not literal = }";  // does not read: skipped
    const int before = pushes;
    ASSERT_EQ(partner->sync_slots(), 43);
    statuses[43] = 0;
    pass();
    EXPECT_EQ(storage->load_slot(2)->get("gems"), Value(77));
    EXPECT_NE(storage->load_slot(1)->get("gems"), Value(77));
    EXPECT_FALSE(storage->load_slot(3));
    EXPECT_EQ(pushes, before);  // what the sync wrote does not go back up
    EXPECT_EQ(partner->get_sync_status().get("slots"), Value(static_cast<double>(wall)));
}

TEST_F(Partner, OnlyTheFiveContentFlagsReachTheFeatureTable) {
    EXPECT_EQ(features->get("gray_blood"), Value(true));
    EXPECT_EQ(features->get("pops_hidden"), Value(false));  // a false flag clears it
    EXPECT_TRUE(features->get("other_flag").is_nil());
}

}  // namespace
}  // namespace zq
