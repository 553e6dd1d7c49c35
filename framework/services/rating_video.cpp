/*
 * Runs two native libraries behind service objects: init gets one from the injected loader and
 * holds it in m_lib, and the other methods forward to it or do nothing while m_lib is null. The
 * rating service counts as started once skw_initialize answers true, the video service as soon as
 * its library is loaded. The name check comes before the loader is called.
 */
#include "framework/services/rating_video.hpp"

#include <algorithm>
#include <cctype>

namespace zq {

bool plain_library_name(const std::string& name) {
    return !name.empty() && name.size() <= 64 &&
           std::all_of(name.begin(), name.end(), [](unsigned char c) { return std::isalnum(c) || c == '_'; });
}

namespace {

template <class Lib, class Loader>
std::unique_ptr<Lib> load_named(const Loader& load, const std::string& name, const Logger& log) {
    if (!plain_library_name(name)) {
        log.error("library name refused: %s", name);
        return nullptr;
    }
    // Calling an empty std::function throws, so a service built without a loader gets null and
    // init reports a load error.
    return load ? load(name) : nullptr;
}

}  // namespace

RatingService::RatingService(Loader load, Logger log) : m_load(std::move(load)), m_log(std::move(log)) {
    can_be_paused = true;
    update_interval = 5;
    offers.status = true;
}

bool RatingService::init(const std::string& role, const Value&) {
    if (!inited) {
        m_lib = load_named<StoreKitLibrary>(m_load, k_library, m_log);
        if (!m_lib) {
            m_log.error("Error loading zstore library");
            return false;
        }
        inited = m_lib->skw_initialize();
        if (!inited) {
            m_log.error("Error initializing zstorekit");
            // Leaves m_lib null, so the next init loads the library afresh.
            m_lib.reset();
            return false;
        }
    }
    note_role(role);
    return true;
}

void RatingService::shutdown(const std::optional<std::string>&) {
    // The native shutdown needs the object alive, so it comes before the reset.
    if (inited && m_lib) m_lib->skw_shutdown();
    names.clear();
    m_lib.reset();
    inited = false;
}

void RatingService::request_review() {
    if (inited && m_lib) m_lib->skw_request_review();
}

VideoService::VideoService(Loader load, Logger log) : m_load(std::move(load)), m_log(std::move(log)) {
    update_interval = 1;
    offers.status = true;
}

bool VideoService::init(const std::string& role, const Value&) {
    // Tests m_lib, not inited: shutdown keeps the library, so a restart neither loads nor
    // initializes it again.
    if (!m_lib) {
        m_lib = load_named<VideoLibrary>(m_load, k_library, m_log);
        if (!m_lib) {
            m_log.error("Error loading zvideo library");
            return false;
        }
        if (m_lib->zvideo_initialize()) m_log.info("zvideo initialized");
    }
    // Started once loaded, whatever the native start answered.
    return mark_started(role);
}

void VideoService::set_video_name(const std::string& video, bool absolute) {
    if (m_lib) m_lib->zvideo_set_video(video, absolute);
}
void VideoService::play() {
    if (m_lib) m_lib->zvideo_play();
}
void VideoService::stop() {
    if (m_lib) m_lib->zvideo_stop();
}
// Without a library the answer is true, so waiting for the end does not hang.
bool VideoService::is_finished() { return !m_lib || m_lib->zvideo_is_finished(); }

}  // namespace zq
