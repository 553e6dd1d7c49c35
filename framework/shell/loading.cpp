/*
 * Turns a list of group names into load requests and records how to take each one back. For a
 * texture group the locale goes into the name first, then the folder search runs, and the art set
 * it settles on decides the scale. The release row keeps the final name and scale, so the caller
 * has to hold on to the rows and hand them to `release` later.
 */
#include "framework/shell/loading.hpp"

#include "framework/core/constants.hpp"

namespace zq {

namespace {

// "ipadhd_low" gives "ipadhd". Without an underscore `find` returns npos and `substr` keeps the
// whole name. The result is a view into the argument and must not outlive it.
std::string_view size_name(std::string_view texture_size) {
    return texture_size.substr(0, texture_size.find('_'));
}

}  // namespace

double texture_scale(std::string_view texture_size, std::string_view item_name, double ref_res,
                     const std::optional<std::string>& forced, const Logger& log) {
    // A forced set replaces the requested one for both the height and the item factor below.
    const std::string_view name = size_name(forced ? std::string_view(*forced) : texture_size);
    double scale = 1;
    if (auto height = find_texture_size_alias(name)) {
        // With a set height of 960 and a factor of 0.95, a reference of 768 gives 768 / 960 /
        // 0.95, about 0.842.
        scale = ref_res / *height;
        if (auto factor = find_texture_size_factor(name, item_name)) scale /= *factor;
    } else {
        log.error("unknown texture size %s for item %s", std::string(name), std::string(item_name));
    }
    log.debug("item:%s ref_res:%s texture_size:%s forced_texture_size:%s-> scale:%s", std::string(item_name), ref_res,
              std::string(texture_size), forced ? Value(*forced) : Value(), scale);
    return scale;
}

std::string with_locale(std::string name, std::string_view locale) {
    static constexpr std::string_view k_mark = "LOCALE";
    // The search resumes behind the inserted text, so a locale that itself contains the mark
    // cannot make the loop run forever.
    for (std::size_t at = name.find(k_mark); at != std::string::npos; at = name.find(k_mark, at + locale.size())) {
        name.replace(at, k_mark.size(), locale);
    }
    return name;
}

GroupLoader::GroupLoader(LogHub& logs, TextureGroups& textures, SoundGroups& sounds, ArtFolders folders)
    : m_log(logs, "director"), m_textures(textures), m_sounds(sounds), m_folders(std::move(folders)) {}

// If no override has the group, the folder comes back as given, without a check that it holds the
// group.
std::string GroupLoader::with_overrides(std::string folder, const std::string& group) const {
    // Each later name is looked for below the folder chosen so far, so
    // overrides nest.
    for (const std::string& ov : m_folders.overrides) {
        std::string candidate = folder + "/_ov/" + ov;
        if (m_textures.has_group(candidate, group)) {
            m_log.debug("  +++ texture group %s overriden by %s", group, ov);
            folder = std::move(candidate);
        }
    }
    return folder;
}

std::pair<std::string, std::optional<std::string>> GroupLoader::find_folder(const std::string& group,
                                                                            std::string_view texture_size) const {
    std::string folder = with_overrides(m_folders.assets_game_target + "/images/" + std::string(texture_size), group);
    // With no fallbacks there is nothing to choose between, so the folder is returned without
    // being checked.
    if (m_folders.fallback.empty() || m_textures.has_group(folder, group)) return {folder, std::nullopt};
    for (const AssetFallback& fb : m_folders.fallback) {
        // `folder` is overwritten on each turn, so after a search without a hit it names the last
        // fallback. No art set is forced then, and the scale follows the requested size.
        folder = with_overrides(fb.path + "/images/" + fb.texture_size, group);
        if (m_textures.has_group(folder, group)) {
            m_log.debug("  +++ texture group %s fallback to %s (size:%s)", group, folder, fb.texture_size);
            return {folder, fb.texture_size};
        }
    }
    // Missing everywhere: asked of the last folder tried, which logs it.
    return {folder, std::nullopt};
}

std::vector<ReleaseRow> GroupLoader::load_textures(const std::vector<std::string>& groups, std::string_view texture_size,
                                                   std::optional<double> ref_height, bool queue,
                                                   std::string_view item_name, std::string_view locale,
                                                   bool when_drawn) {
    std::vector<ReleaseRow> rows;
    for (const std::string& listed : groups) {
        const std::string group = locale.empty() ? listed : with_locale(listed, locale);
        auto [folder, forced] = find_folder(group, texture_size);
        const double scale = ref_height ? texture_scale(texture_size, item_name, *ref_height, forced, m_log) : 1;
        // `when_drawn` only has an effect on queued loads; an immediate load ignores it.
        if (queue && when_drawn) m_textures.queue_when_drawn(scale, folder, group);
        else if (queue) m_textures.queue(scale, folder, group);
        else m_textures.load_now(scale, folder, group);
        // The row takes the name after the locale was put in, because that is the name the texture
        // was requested under.
        rows.push_back({ReleaseRow::Kind::texture, group, scale});
    }
    return rows;
}

std::vector<ReleaseRow> GroupLoader::load_sounds(const std::vector<std::string>& groups,
                                                 const std::optional<std::string>& audio_mode) {
    std::vector<ReleaseRow> rows;
    // The mode has to be set before the first group is queued, so that it covers the whole list.
    m_sounds.set_source_mode(audio_mode);
    for (const std::string& group : groups) {
        m_sounds.queue(group);
        rows.push_back({ReleaseRow::Kind::sound, group, 1});
    }
    return rows;
}

// A group listed twice produced two rows and is therefore released twice. The scale matters to
// textures only; sounds go by name.
void GroupLoader::release(const std::vector<ReleaseRow>& rows) {
    for (const ReleaseRow& row : rows) {
        if (row.kind == ReleaseRow::Kind::texture) m_textures.release(row.name, row.scale);
        else m_sounds.release(row.name);
    }
}

}  // namespace zq
