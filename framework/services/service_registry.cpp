/*
 * Carries platform services from the feature table to running objects and on to shutdown. init
 * filters and sorts the entries, then starts each one or leaves it to a signal, whose handler ends
 * in on_init_signal. Both routes load the object by `src`, call its init and register it only if
 * that returns true. m_loaded therefore also holds objects that declined, while m_services holds
 * the started ones, often under two keys, which is why update and shutdown first reduce it to
 * distinct objects.
 */
#include "framework/services/service_registry.hpp"

#include <algorithm>

#include "framework/core/clock.hpp"

namespace zq {

// full_pass emits one status signal per entry in names, so a duplicate here would signal the same
// role twice.
void PlatformService::note_role(const std::string& role) {
    if (std::find(names.begin(), names.end(), role) == names.end()) names.push_back(role);
}

// For an object asked to init again, perhaps for a second role. A true result can be returned from
// init as success; with note false the role is not added and gets no status signals.
bool PlatformService::already_inited(const std::string& role, const Logger& log, bool note) {
    if (!inited) return false;
    log.debug("service %s already inited", role);
    if (note) note_role(role);
    return true;
}

// Sets inited, without which update skips the default pass. The constant true lets an init end by
// returning this call.
bool PlatformService::mark_started(const std::string& role) {
    inited = true;
    note_role(role);
    return true;
}

namespace {

const Table* table_of(const Value& v) {
    return v.if_table();
}

// Anything that is not a table reads as nil, so lookups can be chained on an absent init_cond
// without checks. The nil is static because a reference to it is returned.
const Value& field(const Value& record, std::string_view key) {
    static const Value nil;
    const Table* t = record.if_table();
    return t ? t->get(key) : nil;
}

}  // namespace

ServiceRegistry::ServiceRegistry(ServiceRegistryContext context, ServiceModules modules, Value features)
    : m_ctx(std::move(context)), m_modules(std::move(modules)), m_features(std::move(features)) {}

ServiceRegistry::~ServiceRegistry() {
    // The handlers capture this, so none may stay on the bus after the registry is gone. The
    // services are not stopped here; that is the work of shutdown.
    for (auto& [signal, record] : m_signal_handlers) record.handler.reset();
}

double ServiceRegistry::rank_of(const Value& entry) {
    // An explicit order wins even for an essential entry: with order 60 it ranks 60, not 10. Lower
    // ranks start earlier.
    if (const double* order = field(entry, "order").if_number()) return *order;
    return field(entry, "essential").truthy() ? 10 : 50;
}

const Table* ServiceRegistry::entries() const {
    return table_of(field(m_features, "platform_services"));
}

const Value& ServiceRegistry::entry_of(std::string_view role) const {
    static const Value nil;
    const Table* t = entries();
    return t ? t->get(role) : nil;
}

PlatformService* ServiceRegistry::find(std::string_view key) const {
    auto it = m_services.find(key);
    return it == m_services.end() ? nullptr : it->second.get();
}

std::vector<std::string> ServiceRegistry::waiting_for(std::string_view signal) const {
    auto it = m_signal_handlers.find(signal);
    return it == m_signal_handlers.end() ? std::vector<std::string>{} : it->second.services;
}

// Like a module cache: one `src` gives one object, so a module serving
// several roles is one service.
std::shared_ptr<PlatformService> ServiceRegistry::load(const std::string&, const std::string& src) {
    // A hit may be an object whose init declined before, so a later attempt calls init on that
    // same object.
    if (auto it = m_loaded.find(src); it != m_loaded.end()) return it->second;
    auto factory = m_modules.find(src);
    if (factory == m_modules.end() || !factory->second) return nullptr;
    auto service = factory->second();
    // A null result is not stored, so the next attempt runs the factory again.
    if (service) m_loaded.emplace(src, service);
    return service;
}

void ServiceRegistry::start(const std::string& role, const Value& entry, std::shared_ptr<PlatformService> service) {
    const std::string name(field(entry, "name").string_or(role));
    service->name = name;
    // ts is zeroed only at an object's first registration. Zeroed again for a second role, with
    // last_ts at 30 and an interval of 5, the next pass would wait until ts reached 35.
    if (std::find(m_seen.begin(), m_seen.end(), service.get()) == m_seen.end()) {
        service->ts = 0;
        m_seen.push_back(service.get());
    }
    // Files the copy under the name first, because the next line moves the pointer away.
    if (name != role && !name.empty()) m_services[name] = service;
    m_services[role] = std::move(service);
}

// Running services are not skipped here: a full call after an essential-only one calls init on the
// same objects again, so a service's init has to accept that.
void ServiceRegistry::init(bool only_essential) {
    const Table* table = entries();
    if (!table) {
        m_ctx.log.debug("Platform services not defined. Skipping init");
        return;
    }
    std::vector<std::string> roles;
    for (const auto& [key, entry] : table->keyed())
        if (key.is_string()) roles.push_back(key.string());
    // Entries of equal rank keep the order in which the table yields them.
    std::stable_sort(roles.begin(), roles.end(), [&](const std::string& a, const std::string& b) {
        return rank_of(table->get(a)) < rank_of(table->get(b));
    });
    for (const std::string& role : roles) {
        const Value& entry = table->get(role);
        if (only_essential && !field(entry, "essential").truthy()) continue;
        if (!field(entry, "enabled").truthy()) {
            m_ctx.log.debug("Service %s disabled", role);
            continue;
        }
        const std::string* src = field(entry, "src").if_string();
        if (!src) {
            m_ctx.log.error("Service %s has no src param", role);
            continue;
        }
        const Value& cond = field(entry, "init_cond");
        if (field(cond, "only_for_debug").truthy() && !m_ctx.debug_build) continue;
        if (const double* min = field(cond, "min_launch_count").if_number()) {
            const std::optional<double> count = m_ctx.launch_count ? m_ctx.launch_count() : std::nullopt;
            // An unknown count fails the condition too. With a minimum of 3, a count of 2 is
            // turned away and 3 passes.
            if (!count || *count < *min) {
                m_ctx.log.info("service %s fails init condition min_launch_count < %s", role, *min);
                continue;
            }
        }
        // Asked before the deferral, so an entry refused here does not reach a signal's list;
        // another init call is what considers it again.
        if (!adult_consent_allows(role, cond)) continue;
        // Nothing is loaded yet for a deferred entry. When several signals are listed, the first
        // one to arrive can start it.
        if (const Value& signals = field(cond, "on_signals"); signals.is_table()) {
            defer(role, signals);
            continue;
        }
        auto service = load(role, *src);
        if (!service) {
            m_ctx.log.error("Error requiring service %s src %s", role, *src);
            continue;
        }
        // A declined init adds no message here; the service reports its own reason.
        if (service->init(role, field(entry, "params"))) {
            m_ctx.log.debug("Service %s (src=%s) initialized", role, *src);
            start(role, entry, std::move(service));
        }
    }
}

bool ServiceRegistry::adult_consent_allows(const std::string& role, const Value& cond) const {
    // An entry without the flag passes, and so does every entry when no may_track callback was
    // given. Otherwise the callback is asked on each call, since its answer can change.
    if (!field(cond, "needs_adult_consent").truthy() || !m_ctx.may_track || m_ctx.may_track()) return true;
    m_ctx.log.info("service %s waits for the consent of a player of age", role);
    return false;
}

void ServiceRegistry::defer(const std::string& role, const Value& signals) {
    for (const Value& s : signals.as_table()->array()) {
        const std::string* signal = s.if_string();
        if (!signal) continue;
        DeferredStart& record = m_signal_handlers[*signal];
        // One handler serves all roles waiting on a signal; later roles only join its list.
        if (!record.handler.active()) {
            record.handler = m_ctx.bus.subscribe(*signal, [this, name = *signal](std::span<const Value>) {
                // A copy: a start may register more roles on this signal.
                const std::vector<std::string> waiting = m_signal_handlers[name].services;
                for (const std::string& r : waiting) on_init_signal(r, entry_of(r), name);
            });
        }
        // Reached when an entry lists the same signal twice, or when init runs again over an entry
        // already deferred.
        if (std::find(record.services.begin(), record.services.end(), role) != record.services.end()) {
            m_ctx.log.error("service %s has already been registered for signal %s. skipping", role, *signal);
            continue;
        }
        m_ctx.log.info("service %s init delayed until signal %s", role, *signal);
        record.services.push_back(role);
        // Sorted again after each addition, so the handler starts roles by rank whatever order
        // they were added in.
        std::stable_sort(
            record.services.begin(), record.services.end(),
            [&](const std::string& a, const std::string& b) { return rank_of(entry_of(a)) < rank_of(entry_of(b)); });
    }
}

// Roles stay on the list after a signal. On a repeat, a running one is skipped here, while one
// that declined or lacked consent gets another try.
void ServiceRegistry::on_init_signal(const std::string& role, const Value& entry, const std::string& signal) {
    if (const PlatformService* running = find(role); running && running->inited) {
        m_ctx.log.debug("Service %s already inited, skipping delayed init on signal %s", role, signal);
        return;
    }
    if (!adult_consent_allows(role, field(entry, "init_cond"))) return;
    const std::string src(field(entry, "src").string_or(""));
    auto service = load(role, src);
    if (!service) {
        m_ctx.log.error("Error requiring service %s src %s", role, src);
        return;
    }
    m_ctx.log.debug("Initializing service %s (src=%s) on signal %s", role, src, signal);
    if (service->init(role, field(entry, "params"))) start(role, entry, std::move(service));
}

void ServiceRegistry::update(double dt) {
    // The objects registered now, each once; one registered during the pass
    // waits for the next frame.
    std::vector<std::shared_ptr<PlatformService>> objects;
    // An object filed under both role and name must be driven once per frame. The shared pointers
    // also keep it alive if a callback changes the map.
    for (const auto& [key, service] : m_services)
        if (std::find(objects.begin(), objects.end(), service) == objects.end()) objects.push_back(service);
    for (const auto& service : objects) {
        // Pausing holds back the service's own update and late_update; its status and requests are
        // still handled.
        const bool skip_own = service->can_be_paused && service->paused;
        if (service->offers.update) {
            if (!skip_own) service->update(dt);
            if (!service->call_default_update) continue;
        }
        if (!service->inited) continue;
        // The first pass runs at once because last_ts is unset. With an interval of 5 and frames
        // of 2 seconds, passes fall at ts 2 and ts 8, since 6 - 2 is still short of 5.
        if (service->update_interval) {
            service->ts += dt;
            if (service->last_ts && !time_reached(service->ts - *service->last_ts, *service->update_interval)) continue;
        }
        full_pass(*service, dt);
    }
}

void ServiceRegistry::full_pass(PlatformService& service, double dt) {
    if (service.offers.status) {
        Value status = service.get_status();
        // The first pass signals whatever the status is; later ones signal only a change.
        if (!service.last_ts || !(status == service.last_status)) {
            service.last_status = status;
            // A copy, because a handler may start another role on this object and so extend names
            // during the loop.
            const std::vector<std::string> roles = service.names;
            for (const std::string& role : roles) m_ctx.bus.emit(SGN_PS_STATUS_CHANGED, role, status);
        }
    }
    if (service.offers.update_requests) service.update_requests(dt);
    if (service.offers.requests) poll_requests(service);
    if (service.offers.late_update && !(service.can_be_paused && service.paused)) service.late_update(dt);
    // Also marks the first pass as done for services without an interval, whose ts stays 0.
    service.last_ts = service.ts;
}

void ServiceRegistry::poll_requests(PlatformService& service) {
    PendingQueue* queue = service.get_pending_requests();
    if (!queue || queue->empty()) return;
    std::vector<int> marked;
    for (const int id : queue->ids()) {
        PendingRequest* record = queue->find(id);
        if (!record) continue;  // an earlier callback took it
        const int status = service.get_request_status(id);
        if (status == request_status::pending) {
            // The record's own limit comes first, then 60 seconds; -1 means it never times out. A
            // record with ts 100 and no limit is still kept at 150 and dropped at 170.
            const double timeout = record->timeout.value_or(PLATFORM_SERVICE_TIMEOUT);
            if (timeout == -1) continue;
            const double now = m_ctx.clock ? m_ctx.clock() : 0;
            if (time_passed(now - record->ts, timeout)) {
                // A timed-out request is logged and cancelled, but its callback is not run from
                // here.
                m_ctx.log.error("request (%s)%s timed out (%s)", id, record->kind, timeout);
                marked.push_back(id);
            }
        } else if (status == request_status::no_request) {
            marked.push_back(id);
        } else {
            // The callback may add or remove records; it gets its own copy.
            PendingRequest copy = *record;
            if (copy.callback) copy.callback(status, copy);
            marked.push_back(id);
        }
    }
    // Cancelled after the loop, so this function does not alter the queue while walking its ids.
    // Finished requests pass through here as well as expired ones.
    for (const int id : marked) service.cancel_request(id);
}

void ServiceRegistry::shutdown() {
    std::vector<std::shared_ptr<PlatformService>> objects;
    for (const auto& [key, service] : m_services)
        if (std::find(objects.begin(), objects.end(), service) == objects.end()) objects.push_back(service);
    for (const auto& service : objects) service->shutdown(std::nullopt);
    // A signal that arrives after the shutdown must not start a waiting service.
    for (auto& [signal, record] : m_signal_handlers) record.handler.reset();
}

}  // namespace zq
