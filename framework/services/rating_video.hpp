#pragma once
// The store's rating prompt (platform_services_appstore_rating, native
// component "zstore") and native video playback (platform_services_zvideo,
// component "zvideo"), both loaded by name at start. The names are the
// build's own constants, never taken from configuration, and the loader is
// handed nothing but a plain base name.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "framework/core/log.hpp"
#include "framework/services/platform_service.hpp"

namespace zq {

/// The C functions of "zstore".
class StoreKitLibrary {
public:
    virtual ~StoreKitLibrary() = default;
    virtual bool skw_initialize() = 0;
    virtual void skw_shutdown() = 0;
    virtual void skw_request_review() = 0;
};

/// The C functions of "zvideo".
class VideoLibrary {
public:
    virtual ~VideoLibrary() = default;
    virtual bool zvideo_initialize() = 0;
    virtual void zvideo_set_video(const std::string& name, bool absolute) = 0;
    virtual void zvideo_play() = 0;
    virtual void zvideo_stop() = 0;
    virtual bool zvideo_is_finished() = 0;
};

/// Whether a library name is a plain base name ("zstore"): letters, digits
/// and "_" only, so that no path or file can be named through it.
bool plain_library_name(const std::string& name);

class RatingService final : public PlatformService {
public:
    static constexpr const char* k_library = "zstore";
    using Loader = std::function<std::unique_ptr<StoreKitLibrary>(const std::string& name)>;

    RatingService(Loader load, Logger log);
    bool init(const std::string& role, const Value& params) override;
    void shutdown(const std::optional<std::string>& role) override;
    Value get_status() override { return inited; }
    /// Asks the store to show its prompt (it decides whether to).
    void request_review();

private:
    Loader m_load;
    Logger m_log;
    std::unique_ptr<StoreKitLibrary> m_lib;
};

class VideoService final : public PlatformService {
public:
    static constexpr const char* k_library = "zvideo";
    using Loader = std::function<std::unique_ptr<VideoLibrary>(const std::string& name)>;

    VideoService(Loader load, Logger log);
    bool init(const std::string& role, const Value& params) override;
    void shutdown(const std::optional<std::string>&) override { inited = false; }
    Value get_status() override { return inited; }
    void set_video_name(const std::string& video, bool absolute);
    void play();
    void stop();
    bool is_finished();

private:
    Loader m_load;
    Logger m_log;
    std::unique_ptr<VideoLibrary> m_lib;
};

}  // namespace zq
