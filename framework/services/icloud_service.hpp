#pragma once
// The iCloud adapter ("platform_services_icloud"): the role "cloudsave"
// over the native cloud library's functions. A synced save is pushed, a
// deleted slot's file deleted; a sync takes a cloud slot only when it is
// better by the storage's slot order, keeping the local copy beside it,
// and imports an older edition's cloud slots once per install. No build of
// this program configures it; it is tested over a scripted library.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "framework/core/log.hpp"
#include "framework/persist/storage_mappings.hpp"
#include "framework/services/cloud_adapter.hpp"

namespace zq {

/// The native cloud library's functions.
class CloudFileLibrary {
public:
    virtual ~CloudFileLibrary() = default;
    virtual bool initialize() = 0;
    virtual void shutdown() = 0;
    virtual int get_status() = 0;
    /// The file as the last sync fetched it; none for null.
    virtual std::optional<std::string> get_cached_file(const std::string& name) = 0;
    virtual int create_request_delete_file(const std::string& name) = 0;
    virtual int create_request_push_slot(const std::string& name, int progress, const std::string& text,
                                         bool overwrite) = 0;
    virtual int create_request_sync_slots(const std::string& names, const std::string& legacy_names) = 0;
    virtual int get_request_status(int rid) = 0;
    virtual void delete_request(int rid) = 0;
    virtual double get_last_sync() = 0;
    /// The identity, Base64, at most `size` bytes.
    virtual std::string get_identity_b64(std::size_t size) = 0;
};

struct CloudLegacy {
    const StorageMappings* mappings = nullptr;  ///< the older edition's slot rows
    std::function<TablePtr(std::string_view)> read_plist;
    std::string version;  ///< the build's version text, written as `cloud_imported`
};

class IcloudService final : public LibraryCloudAdapter<CloudFileLibrary> {
public:
    IcloudService(std::function<std::unique_ptr<CloudFileLibrary>()> load_library, CloudServiceDeps deps,
                  CloudLegacy legacy, Logger log);

    bool init(const std::string& role, const Value& params) override;
    Value get_status() override;

    bool no_signin() const { return true; }
    /// `slots` false until a sync succeeds in this run, and again once the native side synced since.
    const Table& get_sync_status();
    std::optional<int> sync_slots();
    std::optional<int> push_slot(int idx, const Value& overwrite = Value());
    std::optional<int> delete_slot(int idx);
    std::string get_identity();

private:
    void on_slot_saved(int idx) override { push_slot(idx); }
    void on_slot_deleted(int idx) override { delete_slot(idx); }
    void merge_slots();

    std::function<std::unique_ptr<CloudFileLibrary>()> m_load;
    CloudLegacy m_legacy;
    std::optional<double> m_last_sync;
    bool m_sync_legacy = false;
};

}  // namespace zq
