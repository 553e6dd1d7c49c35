#pragma once
// The remote wave-sheet service (role "remote_balance", source
// platform_services_rbgs): a balancing aid of developer builds. It downloads
// the index sheet "waves_index" of one online spreadsheet, then the sheets it
// names, turns each into the tab-separated text the wave reader reads, and
// keeps them in memory. The texts are data for the wave reader only; nothing
// is written to disk. The api key and the host are settings, never part of
// the entry's parameters nor of any logged address.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "framework/core/log.hpp"
#include "framework/core/signal.hpp"
#include "framework/services/http_client.hpp"
#include "framework/services/platform_service.hpp"

namespace zq {

/// One entry of the index: the default sheet of a level and mode, and its
/// alternatives (none when the row had no alternatives cell).
struct WaveIndexEntry {
    std::string default_sheet;
    std::optional<std::vector<std::string>> alternatives;
};
/// level -> mode -> entry.
using WaveIndex = std::map<int, std::map<int, WaveIndexEntry>>;

/// What the service is made from.
struct RemoteWaveSheetsSetup {
    Logger log;
    SignalBus& bus;
    std::function<HttpClientService*()> http;
    std::string api_key;                          ///< a setting (ZQ_RBGS_API_KEY)
    std::string sheet_id{};                       ///< a setting (ZQ_RBGS_SHEET_ID); the entry's `sheet_id` wins
    std::string host = "https://sheets.invalid";  ///< a setting (ZQ_RBGS_HOST): scheme and host
};

/// The service.
class RemoteWaveSheetsService final : public PlatformService {
public:
    explicit RemoteWaveSheetsService(RemoteWaveSheetsSetup setup);

    bool init(const std::string& role, const Value& params) override;
    void shutdown(const std::optional<std::string>& role) override;
    Value get_status() override { return inited; }
    /// Ends the downloads the HTTP client dropped at its time-out.
    void update_requests(double dt) override;

    /// Downloads the index; with `deep`, every sheet it names too. Answers
    /// the index request's id (none when refused).
    std::vector<int> sync(bool deep);
    /// Whether sheet downloads of the last deep sync are outstanding.
    bool is_in_progress() const { return !m_in_progress.empty(); }
    /// The request address of a sheet (holds the key: never log it).
    std::string get_sheet_url(const std::string& name) const;
    /// The same address with the key left out, for logs and error texts.
    std::string loggable_sheet_url(const std::string& name) const;
    /// Downloads the named sheets, forgetting the sheets held before.
    void cache_wave_sheets(const std::vector<std::string>& names);
    /// Appends a text to `sync_errors` and logs it as an error.
    void log_sync_error(const std::string& text);

    /// Parses the index sheet's answer body; none when it is no index.
    std::optional<WaveIndex> parse_json_waves_index(const std::string& body);
    /// The rows of a sheet's answer body as wave-sheet text (without the
    /// first line); none when it is not JSON or has no "values".
    std::optional<std::string> json2tsv(const std::string& body);
    /// The description of a wave-sheet text; none when it has none.
    static std::optional<std::string> get_sheet_desc(const std::string& text);

    // --- what the panel reads
    const std::optional<WaveIndex>& waves_index() const { return m_index; }
    const std::map<std::string, std::string>& waves() const { return m_waves; }
    const std::map<std::string, std::string>& waves_desc() const { return m_desc; }
    const std::optional<std::vector<std::string>>& sync_errors() const { return m_errors; }
    /// {waves_index = {[level] = {[mode] = {default, alternatives}}}, waves,
    /// waves_desc, sync_errors}, the form the game screen and the panel read.
    Value data() const;

private:
    int request_sheet(const std::string& name,
                      std::function<void(int status, int rid, int code, const std::optional<std::string>& body)> done);
    void on_index(bool deep, int status, int rid, int code, const std::optional<std::string>& body);
    void on_sheet(int status, int rid, int code, const std::optional<std::string>& body);
    void end_sheet(int rid, bool ok);

    RemoteWaveSheetsSetup m_setup;
    std::string m_role = "remote_balance";
    std::string m_sheet_id;
    std::string m_settings_sheet_name = "settings";
    std::optional<WaveIndex> m_index;
    std::map<std::string, std::string> m_waves, m_desc;
    std::optional<std::vector<std::string>> m_errors;
    std::map<int, std::string> m_in_progress;  ///< request id -> sheet name
};

/// A text percent-encoded as one path segment (unreserved characters kept).
std::string percent_encode_segment(std::string_view text);

}  // namespace zq
