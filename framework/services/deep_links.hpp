#pragma once
// The deep-link service (platform_services_deep_links): watches the native
// side for the link the app was opened with, announces each change, keeps
// it until a screen accepts it, and reports links of the "/open" kind to
// the link domain by a tracking request. And the dynamic-links service
// (platform_services_firebase_dl), which only reads the native side.

#include <optional>
#include <string>

#include "framework/services/client_setup.hpp"
#include "framework/services/platform_service.hpp"

namespace zq {

/// The tracked part of `link` under the three patterns (filter, extract,
/// address format), already encoded for the address; none when the link
/// is not tracked (no link, no filter or format, no match, a malformed
/// pattern, or a part holding a "." or ".." segment).
std::optional<std::string> tracked_part(const std::string& link, const Value& filter, const Value& extract,
                                        const Value& format, const Logger& log);

class DeepLinkService final : public PlatformService {
public:
    explicit DeepLinkService(ClientServiceSetup setup);

    bool init(const std::string& role, const Value& params) override;
    void shutdown(const std::optional<std::string>&) override { inited = false; }
    Value get_status() override { return inited; }
    /// The change watch and the tracking request.
    void late_update(double dt) override;

    /// Link and epoch as the native side answers now.
    std::pair<Value, double> get_deep_link();
    /// The last link while its change waits to be accepted; nil otherwise.
    Value get_link() const;
    /// The last epoch likewise.
    Value get_epoch() const;
    /// Marks the waiting change handled when `link` is the last link.
    void accept_link(const Value& link);

    const std::string& url() const { return m_url; }

private:
    void track(const std::string& link);

    ClientServiceSetup m_s;
    std::string m_url;
    Value m_last_link;
    std::optional<double> m_last_epoch;  // none before the first read
    bool m_changed = false;
};

class DynamicLinkService final : public PlatformService {
public:
    explicit DynamicLinkService(ClientServiceSetup setup);
    bool init(const std::string& role, const Value& params) override;
    void shutdown(const std::optional<std::string>&) override { inited = false; }
    Value get_status() override { return inited; }
    /// The dynamic link that opened the app; nil when none.
    Value get_deep_link();

private:
    ClientServiceSetup m_s;
};

}  // namespace zq
