#pragma once
// Test helpers of the services: a captured log, a fake clock, a signal bus
// and a scripted service that writes what is done to it into a journal.

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "framework/core/log.hpp"
#include "framework/core/notation.hpp"
#include "framework/core/signal.hpp"
#include "framework/services/service_registry.hpp"

namespace zq {

/// A table read from a literal text, failing the test when it does not read.
inline Value services_table(std::string_view text) {
    ReadResult r = read_notation(std::string("return ") + std::string(text), NotationMode::literal);
    EXPECT_TRUE(r.ok()) << (r.error ? r.error->message : "");
    return r.value;
}

/// The service's requests in flight. Every service under test keeps a queue;
/// one that has none fails the test here rather than reading through null.
inline PendingQueue& pending_of(PlatformService& s) {
    PendingQueue* q = s.get_pending_requests();
    if (!q) throw std::logic_error("the service keeps no queue of requests");
    return *q;
}

/// A service whose answers the test sets and whose calls it reads back.
class ScriptedService : public PlatformService {
public:
    ScriptedService(std::string tag, std::vector<std::string>& journal, ServiceClock clock)
        : queue(std::move(clock)), m_tag(std::move(tag)), m_journal(journal) {}

    bool init(const std::string& role, const Value&) override {
        m_journal.push_back(m_tag + ".init:" + role);
        if (!accept) return false;
        inited = true;
        note_role(role);
        return true;
    }
    void shutdown(const std::optional<std::string>& role) override {
        m_journal.push_back(m_tag + ".shutdown:" + role.value_or("-"));
        inited = false;
        names.clear();
    }
    Value get_status() override {
        m_journal.push_back(m_tag + ".status");
        return status;
    }
    void update(double) override { m_journal.push_back(m_tag + ".update"); }
    void update_requests(double) override { m_journal.push_back(m_tag + ".update_requests"); }
    PendingQueue* get_pending_requests() override { return &queue; }
    int get_request_status(int id) override {
        auto it = request_statuses.find(id);
        return it == request_statuses.end() ? request_status::pending : it->second;
    }
    void cancel_request(int id) override {
        m_journal.push_back(m_tag + ".cancel:" + std::to_string(id));
        queue.remove(id);
    }
    void late_update(double) override { m_journal.push_back(m_tag + ".late_update"); }

    bool accept = true;
    Value status = true;
    std::map<int, int> request_statuses;
    PendingQueue queue;

private:
    std::string m_tag;
    std::vector<std::string>& m_journal;
};

/// A registry over scripted services on a fake clock.
struct RegistryFixture {
    LogHub hub{LogOptions{.level = LogLevel::paranoid, .to_stderr = false}};
    std::shared_ptr<CaptureSink> capture = std::make_shared<CaptureSink>();
    SignalBus bus{Logger(hub, "signals")};
    double now = 0;
    std::optional<double> launches = 1;
    bool of_age = true;  ///< what the registry's may_track answers
    std::vector<std::string> journal;
    std::map<std::string, std::shared_ptr<ScriptedService>> made;  // by src
    std::vector<std::string> status_signals;                       // "role=status"
    Subscription status_sub;

    RegistryFixture() {
        hub.add_sink(capture);
        status_sub = bus.subscribe(std::string(SGN_PS_STATUS_CHANGED), [this](std::span<const Value> args) {
            status_signals.push_back(args[0].as_string() + "=" + (args[1].truthy() ? "on" : "off"));
        });
    }

    /// A module table where every src of `srcs` makes a scripted service.
    ServiceModules modules(std::initializer_list<const char*> srcs, ServiceOffers offers) {
        ServiceModules m;
        for (const char* src : srcs) {
            m[src] = [this, s = std::string(src), offers] {
                auto service = std::make_shared<ScriptedService>(s, journal, [this] { return now; });
                service->offers = offers;
                made[s] = service;
                return service;
            };
        }
        return m;
    }

    std::unique_ptr<ServiceRegistry> registry(ServiceModules m, std::string_view features) {
        return std::make_unique<ServiceRegistry>(
            ServiceRegistryContext{bus, Logger(hub, "platform_services"), [this] { return now; },
                                   [this] { return launches; }, false, [this] { return of_age; }},
            std::move(m), services_table(features));
    }

    /// Journal lines holding this text, then the journal is cleared.
    std::vector<std::string> take(std::string_view prefix = "") {
        std::vector<std::string> out;
        for (const auto& line : journal)
            if (line.find(prefix) != std::string::npos) out.push_back(line);
        journal.clear();
        return out;
    }
    bool logged(LogLevel level, std::string_view text) const {
        const auto lines = capture->texts(level);
        return std::find(lines.begin(), lines.end(), text) != lines.end();
    }
};

}  // namespace zq
