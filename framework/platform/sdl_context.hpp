#pragma once
// Starting and stopping the SDL libraries. Several owners may hold one at a
// time; the libraries stop when the last goes.

#include <cstddef>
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

/// Until the matching unwant_ready_surface_memory (or the libraries stop),
/// ready_surface_memory keeps memory ready; software renderers, whose
/// textures are surfaces, ask for it while they live. Only while an
/// SdlContext runs do surfaces take that memory, so only then is any readied.
void want_ready_surface_memory();
/// Ends one want; when none is left, the memory ready and untaken is freed.
void unwant_ready_surface_memory();
/// Any thread: readies memory, already mapped, for a texture surface of
/// `pixel_bytes` that SDL will make soon, so the thread making it does not
/// wait for fresh pages. Does nothing unless wanted, for small surfaces, or
/// when enough is ready already.
void ready_surface_memory(std::size_t pixel_bytes);

}  // namespace zq
