/*
 * Brings saves of earlier editions into the current slots and builds a new slot from restore data.
 * Both imports load the global record, leave early when it carries their mark, read a legacy
 * source, join each legacy slot with the player's own one, save it, and set the mark last, so that
 * a failed slot save leaves the import open for another try. Joining rests on
 * merge_keeping_progress, where the larger number wins, so repeating an import over slots already
 * filled lowers nothing. Restoring is separate: check_restore_data vets types and bounds first,
 * and restore_slot then reads the values without testing them again.
 */
#include "framework/persist/legacy_import.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "framework/core/constants.hpp"
#include "framework/persist/saved_text.hpp"
#include "framework/persist/slot_progress.hpp"

namespace zq {

// import_plist logs this reason and returns false without setting its mark, so asking for the user
// defaults again later repeats the attempt.
std::optional<std::string> UnavailableLegacySources::user_defaults(std::string* error) {
    if (error) *error = "unavailable";
    return std::nullopt;
}

// A null table makes import_dotnet log the reason and go on to the next slot file.
TablePtr UnavailableLegacySources::parse_desktop_slot(std::string_view, std::string* error) {
    if (error) *error = "unavailable";
    return nullptr;
}

// Recursion handles nested tables, so the rule for numbers holds at every depth: gems 100 in
// `into` and 500 in `from` give 500, while 500 against 100 stays. When the two kinds differ, say a
// table against a number, no branch matches and `into` keeps its value. Argument order matters,
// since texts and booleans present on both sides are taken from `into`.
void merge_keeping_progress(Table& into, const Table& from) {
    from.for_each([&](const Key& k, const Value& v) {
        const Value& have = into.get(k);
        if (have.is_nil()) {
            // The deep copy keeps `into` from sharing nested tables with `from`; a later write to
            // one would otherwise show up in the other.
            into.set(k, v.deep_copy());
        } else if (Table* ht = have.if_table(); ht && v.is_table()) {
            merge_keeping_progress(*ht, *v.if_table());
        } else if (have.is_number() && v.is_number() && v.as_number() > have.as_number()) {
            into.set(k, v);
        }
    });
}

// Storage, mappings, sources and file system are held by reference and must outlive this object.
// The plist reader may be empty; import_plist then reports a parse error.
LegacyImport::LegacyImport(Storage& storage, const StorageMappings& mappings, LegacySources& sources, PlistReader plist,
                           FileSystem& files, LogHub& hub, LegacyImportConfig config)
    : m_storage(storage),
      m_mappings(mappings),
      m_sources(sources),
      m_plist(std::move(plist)),
      m_files(files),
      m_log(hub, "storage"),
      m_config(std::move(config)) {}

// Reads at most the configured number of bytes. `missing` separates a file that is not there,
// which callers may treat as normal, from one that exists but could not be read.
std::optional<std::string> LegacyImport::read_plain_file(const std::filesystem::path& path, bool& missing) {
    missing = false;
    // Only an absolute path without ".." steps: the path comes from outside.
    const bool plain = path.is_absolute() &&
                       std::none_of(path.begin(), path.end(), [](const std::filesystem::path& p) { return p == ".."; });
    // A refused path is reported as missing, so import_plist logs it at debug level like an absent
    // file and the file system is never asked.
    if (!plain) {
        missing = true;
        return std::nullopt;
    }
    FileRead r = m_files.read_file(path, m_config.max_bytes);
    if (r.status != FileRead::Status::ok) {
        missing = r.status == FileRead::Status::missing;
        return std::nullopt;
    }
    return std::move(r.text);
}

// `force` concerns only the load; a slot is created when there is none to load, and the result is
// null when that fails as well.
TablePtr LegacyImport::slot_for_import(int index, bool force) {
    if (TablePtr s = m_storage.load_slot(index, force)) return s;
    return m_storage.create_slot(index);
}

// The steps depend on their order: repair of an older import, mark check, reading, parsing, slots,
// consent token, mark. Every return before the last step leaves the mark unset, which is what
// makes a later call try again.
bool LegacyImport::import_plist(std::string_view source) {
    TablePtr global = m_storage.load_global();
    const std::string& version = m_storage.config().version;
    // The repair has to come before the mark check below, because a listed build's mark would
    // otherwise count as already imported. Writing the running version over it ends the repair:
    // the next call finds a mark that is not on the lists and stops at the check.
    if (!source.empty() && patch_applied(global, source)) {
        global->set("plist_imported", version);
        return m_storage.save_global(global, false);
    }
    if (global->has("plist_imported")) {
        m_log.debug("plist was already imported. skipping");
        return false;
    }
    std::string text;
    if (source == "NSUserDefaults") {
        m_log.info("importing plist from nsuserdefaults");
        std::string why;
        auto got = m_sources.user_defaults(&why);
        if (!got) {
            m_log.error("error loading plist from ns_userdefaults: %s", why);
            return false;
        }
        text = std::move(*got);
    } else {
        m_log.info("importing plist from %s", source);
        bool missing = false;
        auto got = read_plain_file(std::filesystem::path(std::string(source)), missing);
        if (!got) {
            if (missing) {
                m_log.debug("plist file could not be found at %s", source);
            } else {
                m_log.error("error reading plist file %s", source);
            }
            return false;
        }
        text = std::move(*got);
    }
    // An empty reader and a text that does not parse end the same way, with an error and no mark.
    TablePtr prefs = m_plist ? m_plist(text) : nullptr;
    if (!prefs) {
        m_log.error("error parsing plist file %s", source);
        return false;
    }
    // If the key is configured but holds no table, the search for slots goes on at the top level.
    if (!m_config.android_edition_key.empty()) {
        if (const Value& sub = prefs->get(m_config.android_edition_key); sub.is_table()) prefs = sub.as_table();
    }
    bool all_saved = true;
    // Legacy slots count from 0 and storage slots from 1, so slot_0 becomes slot 1 and slot_2
    // becomes slot 3.
    for (int i = 1; i <= Storage::slot_count; ++i) {
        const std::string legacy_name = "slot_" + std::to_string(i - 1);
        const Table* legacy = prefs->get(legacy_name).if_table();
        // An absent legacy slot is logged but does not clear all_saved. A player who used one slot
        // of three still gets the mark, and no empty slot is created for the others.
        if (!legacy) {
            m_log.error("Slot %s could not be found", legacy_name);
            continue;
        }
        TablePtr current = m_storage.load_slot(i);
        TablePtr slot = current ? current : m_storage.create_slot(i);
        if (!slot) {
            all_saved = false;
            continue;
        }
        if (current) {
            // Onto a slot the player has now: apply the rows to a copy, give
            // back whatever they removed or lowered, then refill the same
            // table so every holder sees the result.
            TablePtr merged = current->deep_copy();
            m_mappings.append_slot(*legacy, *merged);
            // The player's record is the `from` side here, so it can only add to or raise what the
            // mapping wrote. With 500 gems now and 100 in the legacy slot, the mapping's 100 goes
            // back up to 500.
            merge_keeping_progress(*merged, *current);
            // Clearing is possible only now that `merged` holds its own deep copies. Holders of
            // the slot table see the new content, but its nested tables are new objects, so a
            // pointer taken earlier to an inner table no longer belongs to the slot.
            current->clear();
            merged->for_each([&](const Key& k, const Value& v) { current->set(k, v); });
        } else {
            m_mappings.append_slot(*legacy, *slot);
        }
        // A failed save does not end the loop; the remaining slots are still imported, and the
        // next try merges again onto those that were saved.
        if (!m_storage.save_slot(slot, i, false)) all_saved = false;
    }
    // A missing token is logged but does not hold back the mark.
    if (const Table* token = prefs->get("privacy_policy_token").if_table()) {
        m_mappings.append_pp_token(*token, *global);
    } else {
        m_log.error("Privacy Policy token data could not be found in plist file %s", source);
    }
    // Leaving here keeps the mark out of the global record and skips its save.
    if (!all_saved) {
        m_log.error("plist import incomplete. it will be tried again");
        return false;
    }
    global->set("plist_imported", version);
    const bool ok = m_storage.save_global(global, true);
    if (ok) m_log.info("plist import finished");
    return ok;
}

// Returns true as soon as the mark is on a list, even if no slot needed a change, since the caller
// uses the answer to renew the mark. A null global record or an empty mark gives false. The two
// lists share no entry, so one call makes only one of the two repairs.
bool LegacyImport::patch_applied(const TablePtr& global, std::string_view) {
    const std::string_view mark = global ? global->get("plist_imported").string_or("") : "";
    if (mark.empty()) return false;
    static constexpr std::array<std::string_view, 5> k_voodoo_builds = {
        "zq2-phone-3.0.19", "zq2-phone-3.0.20", "zq2-phone-3.0.21", "zq2-phone-3.0.22", "zq2-phone-3.0.23"};
    static constexpr std::array<std::string_view, 3> k_gyro_builds = {"zq3-phone-4.0.09", "zq3-phone-4.0.08",
                                                                      "zq3-phone-4.0.07"};
    const bool voodoo = std::find(k_voodoo_builds.begin(), k_voodoo_builds.end(), mark) != k_voodoo_builds.end();
    const bool gyro = std::find(k_gyro_builds.begin(), k_gyro_builds.end(), mark) != k_gyro_builds.end();
    if (!voodoo && !gyro) return false;
    for (int i = 1; i <= Storage::slot_count; ++i) {
        TablePtr slot = m_storage.load_slot(i);
        if (!slot) continue;
        Table* heroes = slot->get("heroes").if_table();
        if (voodoo && heroes) {
            Table* status = heroes->get("status").if_table();
            const std::array<std::pair<const char*, const char*>, 2> pairs = {
                {{"hero_voodoowitch", "hero_voodoo_witch"}, {"hero_vanhelsing", "hero_van_helsing"}}};
            for (const auto& [old_name, new_name] : pairs) {
                if (!status) break;
                Table* old_hero = status->get(old_name).if_table();
                Table* new_hero = status->get(new_name).if_table();
                // Both names must be present for a repair. A status table with the old name alone
                // keeps it unchanged.
                if (!old_hero || !new_hero) continue;
                m_log.info(std::string("patching ") + old_name + " xp");
                // The larger xp survives, with a missing one counted as 0: 900 under the old name
                // and 100 under the new one leave 900 under the new name.
                new_hero->set("xp", std::max(old_hero->get("xp").number_or(0), new_hero->get("xp").number_or(0)));
                // Setting nil removes the old key, so a second pass finds no pair to merge.
                status->set(old_name, Value());
            }
        }
        if (gyro && heroes && heroes->get("selected").string_or("") == "hero_gyro") {
            m_log.info("patching hero_gyro as hero_wilbur");
            heroes->set("selected", "hero_wilbur");
        }
        m_storage.save_slot(slot, i, false);
    }
    return true;
}

// File slotN.data goes to slot N, without the shift by one that the plist import needs. A file
// that cannot be read or parsed is passed over and does not count as a failed save. Legacy data is
// merged straight into the loaded slot, whose larger numbers and other existing values stay.
bool LegacyImport::import_dotnet(const std::filesystem::path& folder) {
    if (!m_config.first_edition_desktop) {
        m_log.debug("only for legacy zq1-desktop. skipping");
        return false;
    }
    TablePtr global = m_storage.load_global();
    if (global->has("dotnet_imported")) {
        m_log.debug("dotnet was already imported. skipping");
        return false;
    }
    m_log.info("importing dotnet from dir %s", folder.string());
    bool imported = false;
    bool all_saved = true;
    for (int i = 1; i <= Storage::slot_count; ++i) {
        const std::filesystem::path file = folder / ("slot" + std::to_string(i) + ".data");
        m_log.debug("importing %s", file.string());
        bool missing = false;
        auto bytes = read_plain_file(file, missing);
        if (!bytes) {
            m_log.debug("dotnet slot could not be found at %s", file.string());
            continue;
        }
        std::string why;
        TablePtr parsed = m_sources.parse_desktop_slot(*bytes, &why);
        if (!parsed) {
            m_log.error("error parsing dotnet slot file %s. %s", file.string(), why);
            continue;
        }
        TablePtr slot = slot_for_import(i, true);
        if (!slot) {
            all_saved = false;
            continue;
        }
        merge_keeping_progress(*slot, *parsed);
        if (m_storage.save_slot(slot, i, true)) {
            imported = true;
        } else {
            all_saved = false;
        }
    }
    // The mark needs at least one imported slot and no failed save. A folder without slot files
    // therefore leaves the import open for a later call.
    if (imported && all_saved) global->set("dotnet_imported", m_storage.config().version);
    // The global record is saved with or without the new mark, but the result is true only when
    // this save, the slot saves and at least one import succeeded.
    const bool ok = m_storage.save_global(global, true);
    m_log.info("dotnet import finished");
    return ok && imported && all_saved;
}

namespace {

// Both bounds are included. A nil, a text, an infinity or a NaN fails, and so does a fraction:
// floor(2.5) is 2, which differs from 2.5.
bool whole_in(const Value& v, double low, double high) {
    const double* d = v.if_number();
    return d && std::isfinite(*d) && std::floor(*d) == *d && *d >= low && *d <= high;
}

// Nil passes because the field is optional. The text returned is empty when the table is sound.
std::string check_levels_by_name(const Value& v, std::string_view key) {
    if (v.is_nil()) return {};
    const Table* t = v.if_table();
    if (!t) return std::string(key) + " is not a table";
    std::string why;
    t->for_each([&](const Key& k, const Value& level) {
        // The walk cannot be broken off from inside, so later entries are skipped once a reason is
        // known and the first one is reported.
        if (!why.empty()) return;
        if (!k.is_string() || k.string().size() > 64)
            why = std::string(key) + " has a key that is no unit name";
        else if (!whole_in(level, 0, 1000))
            why = std::string(key) + " has a level out of bounds";
    });
    return why;
}

// Thresholds entry for a level: 0 below 2, else entry clamp(L, 2, max) - 1.
double xp_for_level(double level, const Value& thresholds, double max_level) {
    // With max_level 10, level 12 is clamped to 10 and reads entry 9; level 2 reads entry 1, the
    // first. Level 1 has no entry and needs no xp.
    if (level < 2) return 0;
    const double l = std::clamp(level, 2.0, max_level);
    const Table* t = thresholds.if_table();
    return t ? t->at(static_cast<std::size_t>(l - 1)).number_or(0) : 0;
}

}  // namespace

// restore_slot dereferences and converts fields on the strength of these checks, so a field it
// reads without a fallback has to be checked here. Keys that are not known are not refused.
std::string check_restore_data(const Value& data) {
    const Table* d = data.if_table();
    if (!d) return "not a table";
    if (!d->get("game").is_string()) return "game is not a text";
    const Value& gems = d->get("restore_gems");
    if (!gems.is_nil() && !whole_in(gems, 0, 1e9)) return "restore_gems out of bounds";
    if (const Value& a = d->get("restore_achievements"); !a.is_nil()) {
        const Table* list = a.if_table();
        // size counts every entry and length only the list part, so named keys make them differ.
        // {FIRST = true} has size 1 and length 0 and is refused.
        if (!list || list->size() != list->length()) return "restore_achievements is not a list";
        for (const Value& id : list->array()) {
            if (!id.is_string() || id.as_string().size() > 128) return "restore_achievements holds a non-id";
        }
    }
    if (const Value& l = d->get("restore_levels"); !l.is_nil()) {
        const Table* t = l.if_table();
        if (!t) return "restore_levels is not a table";
        // More stages than the game has restores every stage (clamped below).
        if (!whole_in(t->get("last_unlocked_index"), 1, 1e9)) return "last_unlocked_index out of bounds";
        const Value& diff = t->get("difficulty");
        if (!diff.is_nil() && !whole_in(diff, DIFFICULTY_EASY, DIFFICULTY_IMPOSSIBLE))
            return "difficulty out of bounds";
        const Value& stars = t->get("stars");
        if (!stars.is_nil() && !whole_in(stars, 1, 3)) return "stars out of bounds";
    }
    if (auto why = check_levels_by_name(d->get("restore_hero_levels"), "restore_hero_levels"); !why.empty()) return why;
    if (auto why = check_levels_by_name(d->get("restore_power_levels"), "restore_power_levels"); !why.empty()) {
        return why;
    }
    return {};
}

// Builds the slot in memory and hands it to the caller without saving it. Order matters in one
// place: the star total near the end is computed from the levels written before it.
std::optional<RestoredSlot> LegacyImport::restore_slot(const Value& data) {
    const Table& gs = m_storage.game_settings();
    if (const std::string why = check_restore_data(data); !why.empty()) {
        m_log.error("restore data is invalid :%s", why);
        return std::nullopt;
    }
    const Table& d = *data.if_table();
    if (d.get("game").as_string() != m_storage.config().game) {
        m_log.error("restore data is not for this game");
        return std::nullopt;
    }
    RestoredSlot out;
    out.gems_only = true;
    d.for_each([&](const Key& k, const Value&) {
        // Any other key clears the flag, whether or not the restore knows it.
        if (!k.is_string() || (k.string() != "game" && k.string() != "restore_gems")) out.gems_only = false;
    });
    out.slot = m_storage.new_slot(0);
    Table& slot = *out.slot;
    if (const Table* ach = d.get("restore_achievements").if_table()) {
        if (!slot.get("achievements").is_table()) slot.set("achievements", Table::make());
        Table& won = *slot.get("achievements").if_table();
        const bool claimable = gs.get("claimable_achievements").truthy();
        if (claimable && !slot.get("achievements_claimed").is_table()) slot.set("achievements_claimed", Table::make());
        for (const Value& id : ach->array()) {
            // Achievements are stored as id to true, claimed ones as a plain list: "FIRST_BLOOD"
            // becomes FIRST_BLOOD = true in one and an appended entry in the other.
            won.set(id.as_string(), true);
            if (claimable) slot.get("achievements_claimed").if_table()->push(id);
        }
    }
    // Stays empty without restore_levels, and the star total below is then not written.
    std::optional<double> unlocked;
    if (const Table* rl = d.get("restore_levels").if_table()) {
        const double n = rl->get("last_unlocked_index").as_number();
        const double diff = rl->get("difficulty").number_or(DIFFICULTY_NORMAL);
        const double stars = rl->get("stars").number_or(3);
        const double last = gs.get("last_level").number_or(24);
        // The modes beside the campaign that get an entry for each won stage; heroic and iron are
        // used when the settings name none.
        std::vector<double> modes;
        if (const Table* m = gs.get("star_counting_modes").if_table()) {
            for (const Value& v : m->array()) modes.push_back(v.number_or(0));
        } else {
            modes = {GAME_MODE_HEROIC, GAME_MODE_IRON};
        }
        const Table* only = gs.get("campaign_only_levels").if_table();
        TablePtr levels = Table::make();
        // The smaller of the two bounds keeps the loop within the game's stages: with 24 stages
        // and an index of 1000, 24 entries are written.
        for (double i = 1; i <= std::min(n, last); ++i) {
            TablePtr e = Table::make();
            e->set(Key(GAME_MODE_CAMPAIGN), diff);
            e->set("stars", stars);
            // Stages on this list get no entries for the other modes. The fallback of -1 can never
            // match, as stages start at 1.
            const bool campaign_only = only && std::any_of(only->array().begin(), only->array().end(),
                                                           [&](const Value& v) { return v.number_or(-1) == i; });
            if (!campaign_only) {
                for (double m : modes) e->set(Key(m), diff);
            }
            levels->set(Key(i), e);
        }
        // The stage after the last won one gets an empty table, present but not won. With index 5
        // of 24, stages 1 to 5 are filled and 6 is empty; at or past the last stage nothing is
        // added.
        if (n < last) levels->set(Key(n + 1), Table::make());
        slot.set("levels", levels);
        slot.set("difficulty", diff);
        unlocked = n;
    }
    // Shared by heroes and powers, which differ in slot group, threshold table and highest level.
    // A name the slot does not have is logged and skipped, so the remaining units still get their
    // xp; without a status table that happens to every name.
    auto restore_levels_of = [&](std::string_view key, std::string_view group, std::string_view thresholds,
                                 double max_level, std::string_view missing) {
        const Table* levels = d.get(key).if_table();
        if (!levels) return;
        const Table* g = slot.get(group).if_table();
        Table* status = g ? g->get("status").if_table() : nullptr;
        levels->for_each([&](const Key& name, const Value& level) {
            Table* unit = status ? status->get(name).if_table() : nullptr;
            if (!unit) {
                m_log.error(missing, name.to_value());
                return;
            }
            unit->set("xp", xp_for_level(level.as_number(), gs.get(thresholds), max_level));
        });
    };
    if (!gs.get("hero_xp_ephemeral").truthy()) {
        restore_levels_of("restore_hero_levels", "heroes", "hero_xp_thresholds", 10, "could not find hero %s");
    }
    if (m_storage.config().game == "zq6") {
        restore_levels_of("restore_power_levels", "powers", "powers_xp_thresholds", 6, "could not find power %s");
        if (unlocked) {
            TablePtr progression = Table::make();
            // The levels must already be in the slot, because the total is counted from them. Five
            // stages with 3 stars and five further modes each give 5 x 8 = 40.
            progression->set("last_stars", get_slot_progress(&slot, gs).total);
            slot.set("progression", progression);
        }
    }
    // Without the field the new slot keeps the gems it started with.
    if (const Value& gems = d.get("restore_gems"); gems.is_number()) slot.set("gems", gems);
    return out;
}

// Fetches nothing itself: `url` is where `text` came from, and it is judged before the text is
// read.
TablePtr parse_restore_text(std::string_view url, std::string_view text, const std::vector<std::string>& allowed_hosts,
                            std::string* error) {
    // The reason is written only when the caller passed a place for it, and the null result lets
    // each refusal be a single return.
    auto fail = [&](std::string why) -> TablePtr {
        if (error) *error = std::move(why);
        return nullptr;
    };
    constexpr std::string_view scheme = "https://";
    if (!url.starts_with(scheme)) return fail("not an https address");
    std::string_view rest = url.substr(scheme.size());
    const std::string_view host = rest.substr(0, rest.find_first_of("/?#"));
    // Testing for these signs before the list gives such addresses a reason of their own.
    if (host.find_first_of("@:") != std::string_view::npos) return fail("address with user or port");
    const bool allowed = std::find(allowed_hosts.begin(), allowed_hosts.end(), host) != allowed_hosts.end();
    if (!allowed) return fail("host not allowed");
    SaveLimits limits;
    limits.max_bytes = 65536;
    limits.max_depth = 8;
    std::string why;
    auto t = read_saved_text(text, limits, &why);
    // The reader may fail without giving a reason, and the caller then gets "empty text".
    if (!t) return fail(why.empty() ? "empty text" : why);
    return *t;
}

}  // namespace zq
