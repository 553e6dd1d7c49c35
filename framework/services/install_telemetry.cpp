/*
 * Queues install and other telemetry events and hands them to a buffered delivery that signs and
 * posts them. A successful init chooses the environment and credentials, builds the delivery,
 * restores its cached records and settles the install id; until then queue_event drops what it
 * gets. Afterwards late_update drives the sending, while bus signals queue a further install event
 * or save the buffer. The consent gate is asked when an event is queued and is also handed to the
 * delivery.
 */
#include "framework/services/install_telemetry.hpp"

#include <cmath>

#include "framework/services/report_kit.hpp"
#include "framework/services/service_settings.hpp"

namespace zq {

namespace {
// Names both the delivery's cache entry and the service's entry in global data; changing it would
// orphan stored records and the install id.
constexpr const char* k_global_key = "qf_wardenry";
// Doubles as the path of the post, since the delivery's address is the api url, a slash and the
// event name.
constexpr const char* k_install_event = "events/install";

// A null table gives an empty text, which init treats as a missing setting.
std::string param_text(const Table* t, const char* key) {
    return t ? std::string(t->get(key).string_or("")) : std::string();
}
}  // namespace

InstallTelemetryService::InstallTelemetryService(InstallTelemetrySetup setup) : m_setup(std::move(setup)) {
    SRV_DISPLAY_NAME = "Quillfeather Wardenry";
    update_interval = 5;
    can_be_paused = true;
    offers.status = true;
    offers.late_update = true;
}

// May run once per role: the setup block is skipped when the service is already up, while the role
// is noted each time. Every refusal returns before the subscriptions, so a service refused at its
// first init listens to nothing.
bool InstallTelemetryService::init(const std::string& role, const Value& params) {
    const std::string& display = SRV_DISPLAY_NAME;
    if (!already_inited(role, m_setup.log, false)) {
        if (!require_http(m_setup.http, m_setup.log, display)) return false;
        const Table* p = params.if_table();
        // FORCE_PRODUCTION beats both other switches: a debug build with it set still uses the
        // production table.
        const bool staging = (m_setup.debug_build || (p && p->get("FORCE_STAGING").truthy())) &&
                             !(p && p->get("FORCE_PRODUCTION").truthy());
        const Table* env = p ? p->get(staging ? "staging" : "production").if_table() : nullptr;
        // Each value is chosen on its own, so the url may come from the setup while the key comes
        // from the entry.
        const auto pick = [&](const std::string& setting, const char* key) {
            return !setting.empty() ? setting : param_text(env, key);
        };
        const std::string url = pick(m_setup.api_url, "api_url");
        const std::string key = pick(m_setup.api_key, "api_key");
        const std::string secret = pick(m_setup.shared_secret, "shared_secret");
        // An ordinary build sets none of them: the one line says the service
        // is off, as information, for a build without keys is no fault.
        if (url.empty() || key.empty() || secret.empty() || is_placeholder_address(url)) {
            m_setup.log.info("%s requires: api_url, api_key, shared_secret", display);
            return false;
        }
        // The key and the checksum go with every post: never in clear.
        if (!https_endpoint_or_refuse(url, m_setup.log, display)) return false;
        // Production is the ordinary case; staging is worth a look.
        if (staging)
            m_setup.log.warning("%s: setting to STAGING environment", display);
        else
            m_setup.log.info("%s: setting to PRODUCTION environment", display);
        m_api_url = url;
        m_appsflyer_disabled = p && p->get("appsflyer_disabled").truthy();
        // The two clocks are read together as the common starting point for get_ts.
        m_start_engine = m_setup.engine_clock();
        m_start_wall = m_setup.wall_clock();

        // The retry time is the base of the back-off: at 300 s the third failure in a row waits 4
        // times that, 1200 s. A debug build starts from 15 s.
        EventDeliveryConfig config{.display_name = display,
                                   .cache_key = k_global_key,
                                   .max_events_stored = 50,
                                   .timeout_error_retry =
                                       m_setup.debug_build ? k_debug_timeout_error_retry : k_timeout_error_retry,
                                   .backoff = true,
                                   .client_tag = "qf_warden_client",
                                   .other_tag = "qf_warden_other",
                                   .api_key = key,
                                   .shared_secret = secret};
        m_delivery = std::make_unique<EventDelivery>(
            std::move(config),
            EventDeliveryHooks{m_setup.bus, m_setup.log, m_setup.rng, [this] { return get_ts(); }, m_setup.http,
                               m_setup.load_cache, m_setup.save_cache, m_setup.may_send, m_setup.registry_paused},
            [this](const Table& record) { return m_api_url + "/" + std::string(record.get("event").string_or("")); });
        // Earlier records come back before the install event below can join them. The install id
        // must also be set by then, because queue_event copies it into the body.
        m_delivery->restore();
        m_install_id = get_install_id();
        inited = true;
        if (p && p->get("send_install_on_init").truthy()) queue_event_install();
    }
    note_role(role);
    // A second role finds the list filled and does not subscribe again; otherwise one attribution
    // signal would queue two install events.
    if (m_subs.empty()) {
        m_subs.push_back(m_setup.bus.subscribe(std::string(SGN_PS_APPSFLYER_INIT_FINISHED), [this](auto) {
            m_setup.log.debug("appsflyer init finished received. sending install event");
            queue_event_install();
        }));
        m_subs.push_back(m_setup.bus.subscribe("quit", [this](auto) {
            if (m_delivery) m_delivery->persist();
        }));
        // Only a false first argument, the loss of focus, saves the buffer; a signal without
        // arguments is ignored.
        m_subs.push_back(m_setup.bus.subscribe("focus-changed", [this](std::span<const Value> args) {
            if (m_delivery && !args.empty() && !args[0].truthy()) m_delivery->persist();
        }));
    }
    return true;
}

// The role is ignored, so one call stops the service for all roles. Dropping the subscriptions
// lets a later init make them anew, and with inited false late_update no longer runs the delivery.
void InstallTelemetryService::shutdown(const std::optional<std::string>&) {
    m_subs.clear();
    names.clear();
    inited = false;
}

void InstallTelemetryService::late_update(double) {
    if (inited && m_delivery) m_delivery->cycle();
}

// Adds the engine time elapsed since init to the wall time read then, so a change of the system
// clock during the run does not shift timestamps. Started at wall 1800000000 and engine 12.0,
// engine 17.9 gives 1800000005.
double InstallTelemetryService::get_ts() const {
    return std::floor(static_cast<double>(m_start_wall) + (m_setup.engine_clock() - m_start_engine));
}

void InstallTelemetryService::queue_event(const std::string& event, const TablePtr& payload) {
    if (!m_delivery) return;
    // Nothing about a player who has not consented or is under age is kept.
    if (!m_setup.may_send()) {
        m_setup.log.debug("%s: no consent, event %s not queued", SRV_DISPLAY_NAME, event);
        return;
    }
    // The timestamp is taken at queueing, so a record sent late or again still tells when the
    // event happened. Payload fields are set afterwards and replace a standard field of the same
    // name; they are deep copies, so the caller may go on changing its table.
    auto body = Table::make_record({{"installId", m_install_id},
                                    {"bundleId", m_setup.bundle_id},
                                    {"appVersion", m_setup.version},
                                    {"timestamp", get_ts()}});
    if (payload)
        for (const auto& [k, v] : payload->keyed()) body->set(k, v.deep_copy());
    m_delivery->queue(event, std::move(body));
}

// Three outcomes: with the adapter disabled or not yet started the event goes without an id; with
// it started and an id present the id is added; started but with a missing or empty id, nothing is
// queued.
void InstallTelemetryService::queue_event_install() {
    auto payload = Table::make();
    if (!m_appsflyer_disabled) {
        const AttributionId a = m_setup.attribution();
        if (a.inited) {
            if (!a.id || a.id->empty()) {
                m_setup.log.error("Could not get appsflyer uid. Event install not sent.");
                return;
            }
            payload->set("appsflyer", Table::make_record({{"id", *a.id}}));
        }
    }
    queue_event(k_install_event, payload);
}

Value InstallTelemetryService::get_global(const std::string& key) const {
    return global_field(m_setup.load_global, k_global_key, key);
}

void InstallTelemetryService::set_global(const std::string& key, const Value& value) {
    set_global_field(m_setup.load_global, m_setup.save_global, k_global_key, key, value);
}

// Anything but a non-empty string counts as no id. The new one is saved at once, so later runs
// find it and report the same install.
std::string InstallTelemetryService::get_install_id() {
    const Value stored = get_global("install_id");
    if (stored.is_string() && !stored.as_string().empty()) return stored.as_string();
    const std::string id = uuid_v4(m_setup.rng);
    set_global("install_id", id);
    return id;
}

}  // namespace zq
