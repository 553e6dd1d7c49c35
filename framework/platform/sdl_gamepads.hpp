#pragma once
// Game controllers through SDL's game controller API: mapping texts
// registered at start, controllers opened and closed as they come and go,
// their buttons and axes by name.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "framework/core/log.hpp"

namespace zq {

/// Open controllers, numbered from 1 in order of arrival.
class Gamepads {
public:
    /// Lines go to the logger "gamepads". Needs SDL's controller part (SdlContext).
    explicit Gamepads(LogHub& logs);
    /// Closes the open controllers.
    ~Gamepads();
    Gamepads(const Gamepads&) = delete;
    Gamepads& operator=(const Gamepads&) = delete;

    /// Registers every mapping line of `text` (SDL's mapping format: GUID,
    /// name, bindings; '#' lines are comments). Returns how many were
    /// taken; bad lines are logged with their number.
    int add_mappings(std::string_view text);
    /// The same from a file; -1 when it cannot be read.
    int add_mappings_file(const std::filesystem::path& file);
    /// The mapping SDL holds for a GUID (32 hex digits); none when none.
    static std::optional<std::string> mapping_for(std::string_view guid);

    /// A device was plugged in (SDL device index); opens it. Returns its
    /// number, or none when it is not a game controller or is already open.
    std::optional<int> device_added(int device_index);
    /// A controller left (SDL instance id); closes it. Returns its number.
    std::optional<int> device_removed(std::int32_t instance_id);
    /// The number of the controller with this SDL instance id.
    std::optional<int> number_of(std::int32_t instance_id) const;
    /// Controllers open.
    std::size_t open_count() const { return m_open.size(); }

    /// SDL's name of a button or axis ("a", "dpup", "leftx" ...).
    static std::string button_name(int sdl_button);
    static std::string axis_name(int sdl_axis);

private:
    struct Pad {
        void* controller;  // SDL_GameController
        int number;
    };
    Logger m_log;
    std::map<std::int32_t, Pad> m_open;
    int m_next = 1;
};

}  // namespace zq
