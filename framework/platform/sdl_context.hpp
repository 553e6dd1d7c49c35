#pragma once
// Starting and stopping the SDL libraries. Several owners may hold one at a
// time; the libraries stop when the last goes.

#include <string>

namespace zq {

/// What to start.
enum class SdlParts : unsigned { images_and_fonts = 0, video = 1, controllers = 2, all = 3 };

/// Keeps the SDL libraries running while it lives. Throws std::runtime_error
/// with SDL's reason when a part cannot start.
class SdlContext {
public:
    /// Starts `parts` (and the image and font libraries).
    explicit SdlContext(SdlParts parts = SdlParts::images_and_fonts);
    /// Stops what it started.
    ~SdlContext();
    SdlContext(const SdlContext&) = delete;
    SdlContext& operator=(const SdlContext&) = delete;

private:
    unsigned m_subsystems = 0;
};

/// SDL's last error text.
std::string sdl_error();

}  // namespace zq
