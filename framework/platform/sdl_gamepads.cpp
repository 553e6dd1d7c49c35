/*
 * Keeps the open controllers in a map keyed by SDL's instance id and gives each a number of its
 * own. Mapping texts go to SDL line by line and are best added before devices arrive, since a
 * device counts as a game controller only when SDL has a mapping for it. The caller passes on
 * SDL's added and removed events, and SDL's controller part must run for as long as the object
 * lives.
 */
#include "framework/platform/sdl_gamepads.hpp"

#include <SDL.h>

#include <fstream>
#include <sstream>

namespace zq {

Gamepads::Gamepads(LogHub& logs) : m_log(logs, "gamepads") {}

Gamepads::~Gamepads() {
    for (auto& [id, pad] : m_open) SDL_GameControllerClose(static_cast<SDL_GameController*>(pad.controller));
}

int Gamepads::add_mappings(std::string_view text) {
    int added = 0, line_no = 0;
    std::size_t from = 0;
    while (from < text.size()) {
        const std::size_t nl = text.find('\n', from);
        // The last line may lack its newline; it then runs to the end of the text, and `from`
        // moves there to end the loop.
        std::string line(text.substr(from, nl == text.npos ? text.npos : nl - from));
        from = nl == text.npos ? text.size() : nl + 1;
        // Counted before blanks and comments are skipped, so a logged number matches the line in
        // the file.
        ++line_no;
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
        if (line.empty() || line.front() == '#') continue;
        // SDL returns 1 for a new mapping and 0 for one that replaces an older one; both count as
        // added, and only -1 is a refusal.
        if (SDL_GameControllerAddMapping(line.c_str()) < 0) {
            m_log.warning("controller mapping line %s refused: %s", line_no, SDL_GetError());
            continue;
        }
        ++added;
    }
    return added;
}

int Gamepads::add_mappings_file(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        m_log.error("controller mappings %s cannot be read", file.string());
        return -1;
    }
    std::stringstream ss;
    ss << in.rdbuf();
    return add_mappings(ss.str());
}

std::optional<std::string> Gamepads::mapping_for(std::string_view guid) {
    const std::string g(guid);
    char* m = SDL_GameControllerMappingForGUID(SDL_JoystickGetGUIDFromString(g.c_str()));
    if (!m) return std::nullopt;
    std::string out = m;
    // SDL allocated the text, so it is copied first and then released with SDL's own free.
    SDL_free(m);
    return out;
}

std::optional<int> Gamepads::device_added(int device_index) {
    if (!SDL_IsGameController(device_index)) return std::nullopt;
    // A device index shifts as devices come and go, while the instance id stays with a device
    // until it is unplugged. Removal events carry the instance id too.
    const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(device_index);
    if (m_open.contains(id)) return std::nullopt;
    SDL_GameController* c = SDL_GameControllerOpen(device_index);
    if (!c) {
        m_log.error("controller %s could not be opened: %s", device_index, SDL_GetError());
        return std::nullopt;
    }
    // Taken only after a successful open and not given out again: if controller 1 leaves and
    // returns, it comes back as 2 or higher.
    const int number = m_next++;
    m_open.emplace(id, Pad{c, number});
    m_log.info("controller %s connected: %s", number, SDL_GameControllerName(c) ? SDL_GameControllerName(c) : "");
    return number;
}

std::optional<int> Gamepads::device_removed(std::int32_t instance_id) {
    auto it = m_open.find(instance_id);
    // Removal of a device that was never opened here, such as a plain joystick, ends without a log
    // line.
    if (it == m_open.end()) return std::nullopt;
    const int number = it->second.number;
    SDL_GameControllerClose(static_cast<SDL_GameController*>(it->second.controller));
    m_open.erase(it);
    m_log.info("controller %s disconnected", number);
    return number;
}

std::optional<int> Gamepads::number_of(std::int32_t instance_id) const {
    auto it = m_open.find(instance_id);
    if (it == m_open.end()) return std::nullopt;
    return it->second.number;
}

std::string Gamepads::button_name(int b) {
    const char* s = SDL_GameControllerGetStringForButton(static_cast<SDL_GameControllerButton>(b));
    // SDL gives null for a value outside its enum, and a std::string must not be built from that.
    return s ? s : "unknown";
}

std::string Gamepads::axis_name(int a) {
    const char* s = SDL_GameControllerGetStringForAxis(static_cast<SDL_GameControllerAxis>(a));
    return s ? s : "unknown";
}

}  // namespace zq
