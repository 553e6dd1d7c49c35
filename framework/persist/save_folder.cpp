/*
 * Works out where a game keeps its saves from a platform, a game name, an optional identity and an
 * environment lookup. save_folder checks the names first, then takes a base folder from the
 * platform's variables, then appends game and identity to it. Nothing here touches the disk, so a
 * returned folder may not exist yet. An empty optional means a name was refused or no usable base
 * was found.
 */
#include "framework/persist/save_folder.hpp"

#include <cstdlib>

namespace zq {

std::optional<std::string> process_env(std::string_view name) {
    // getenv needs a terminated string, which a string_view does not promise, hence the copy. A
    // variable set to nothing comes back as an empty string, not as none.
    const char* v = std::getenv(std::string(name).c_str());
    if (!v) return std::nullopt;
    return std::string(v);
}

bool is_plain_folder_name(std::string_view name) {
    // Refusing a leading dot also rules out "." and "..", so a name cannot climb out of its parent
    // folder.
    if (name.empty() || name.size() > 64 || name.front() == '.') return false;
    for (char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                        c == '-' || c == '.';
        if (!ok) return false;
    }
    return true;
}

namespace {

// An environment folder counts only when absolute: a relative one would put
// the saves wherever the program happened to start.
std::optional<std::filesystem::path> absolute_env(const EnvLookup& env, std::string_view name) {
    auto v = env(name);
    if (!v) return std::nullopt;
    const bool posix_absolute = !v->empty() && (*v)[0] == '/';
    // "C:\saves" passes, while "C:saves" fails on its third character, being relative to the
    // drive's current folder.
    const bool drive_absolute = v->size() >= 3 && (*v)[1] == ':' && ((*v)[2] == '\\' || (*v)[2] == '/');
    if (!posix_absolute && !drive_absolute) return std::nullopt;
    return std::filesystem::path(*v);
}

}  // namespace

std::optional<std::filesystem::path> save_folder(SavePlatform platform, std::string_view game,
                                                 std::string_view identity, const EnvLookup& env) {
    if (!is_plain_folder_name(game)) return std::nullopt;
    if (!identity.empty() && !is_plain_folder_name(identity)) return std::nullopt;
    std::optional<std::filesystem::path> base;
    switch (platform) {
        case SavePlatform::linux_desktop:
            base = absolute_env(env, "XDG_DATA_HOME");
            // A relative XDG_DATA_HOME is treated like an unset one and falls back to HOME.
            if (!base) {
                if (auto home = absolute_env(env, "HOME")) base = *home / ".local" / "share";
            }
            break;
        case SavePlatform::macos:
            if (auto home = absolute_env(env, "HOME")) base = *home / "Library" / "Application Support";
            break;
        case SavePlatform::windows:
            base = absolute_env(env, "APPDATA");
            break;
    }
    if (!base) return std::nullopt;
    std::filesystem::path dir = *base / std::string(game);
    if (!identity.empty()) dir /= std::string(identity);
    return dir;
}

}  // namespace zq
