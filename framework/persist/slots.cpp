// Save slots: loading with repair against the slot template, saving,
// creating, deleting with a backup, activating and equipping units.

#include <algorithm>
#include <cmath>

#include "framework/persist/storage.hpp"

namespace zq {

namespace {

// Null when the key is missing or holds no table. The pointer leads into the stored table itself,
// so writing through it changes the slot even though t is const.
Table* table_at(const Table& t, std::string_view key) {
    return t.get(key).if_table();
}

// A value that is no table gives a new empty one. The copy is deep so that a slot never shares its
// table with the settings.
TablePtr copy_of(const Value& v) {
    const Table* t = v.if_table();
    return t ? t->deep_copy() : Table::make();
}

// Whether a table holds a value as a key; values that are no key hold nothing.
bool holds_key(const Table& t, const Value& v) {
    if (!v.is_string() && !v.is_number()) return false;
    // A number can still be refused as a key; that refusal counts as not held instead of ending
    // the load.
    try {
        return t.has(Key::from(v));
    } catch (const ValueError&) {
        return false;
    }
}

double setting_number(const Table& gs, std::string_view key, double fallback) {
    return gs.get(key).number_or(fallback);
}

}  // namespace

// The debug template serves slot 1 alone, and only in a debug build that has one. The deep copy
// lets callers change the result without touching the template.
TablePtr Storage::new_slot(int index) const {
    const TablePtr& tpl = (m_config.debug_build && index == 1 && m_config.debug_slot_template)
                              ? m_config.debug_slot_template
                              : m_config.slot_template;
    return tpl->deep_copy();
}

// Renames the slot's file to a name such as slot_2_invalid_ followed by a time stamp. The move is
// recorded in m_set_aside, for the player to be told, only once both the rename and the commit
// succeed. On false the record list is unchanged.
bool Storage::set_slot_aside(int index, const std::string& key, std::string_view kind) {
    const std::string name = get_slot_name(index);
    const std::string aside = name + "_" + std::string(kind) + "_" + local_stamp(m_config.clock());
    if (m_io.rename_file(name, aside) && m_io.commit()) {
        if (kind == "unreadable") m_log.error("slot %s does not read. kept aside as %s.", index, aside);
        else m_log.error("loaded slot %s has invalid data for %s. kept aside as %s.", index, key, aside);
        m_set_aside.push_back({index, aside, key});
        return true;
    }
    m_log.error("loaded slot %s has invalid data for %s. left in place.", index, key);
    return false;
}

// Returns the slot checked and repaired, or null when there is no index, no readable file or a
// mandatory key is missing. Without an index the active slot is read. Loading can therefore rename
// a file on disk, but repairs stay in memory until the slot is saved.
TablePtr Storage::load_slot(std::optional<int> index, bool force) {
    if (!index) index = m_active;
    if (!index) {
        m_log.error("slot idx is nil");
        return nullptr;
    }
    TablePtr slot = load_table_file(get_slot_name(*index), force);
    if (!slot) {
        // A file that is there but does not read is moved aside now, so the
        // slot reads as empty and the player can be told what became of it.
        if (m_io.read_bytes(get_slot_name(*index)).status != FileRead::Status::missing) {
            set_slot_aside(*index, "unreadable", "unreadable");
        }
        return nullptr;
    }
    // The test is for truth, not presence, so a key holding false counts as missing too. The first
    // such key is the one reported.
    for (const std::string& key : m_mandatory) {
        if (!slot->get(key).truthy()) {
            // The player's file is kept whole under a dated name: removing it
            // would also make the cloud copy go.
            set_slot_aside(*index, key);
            return nullptr;
        }
    }
    // Repair has to follow the mandatory check: it would fill a missing heroes group from the
    // template and hide that the file was damaged.
    repair_slot(*slot, *index);
    return slot;
}

// Brings a slot in line with the template and the settings, in place. Counts and achievements come
// first, then the selectable groups, hero skills, the team, the remaining template keys and the
// stage stars. The skill and team checks rely on the groups having been filled before them.
// Nothing is written to disk here.
void Storage::repair_slot(Table& slot, int index) const {
    // A missing count becomes 0 silently; the warning below is for one that is present but wrong.
    if (!slot.get("gems").truthy()) slot.set("gems", 0);
    // Written as !(x >= 0) so that a NaN, for which each comparison is false, is patched as well.
    if (const double* gems = slot.get("gems").if_number(); !gems || !(*gems >= 0)) {
        // Spending into a negative or unreadable count would only dig deeper.
        m_log.warning("gems %s is not a count... patching it to 0.", slot.get("gems"));
        slot.set("gems", 0);
    }
    if (!slot.get("bag").truthy()) slot.set("bag", Table::make());
    if (Table* items = table_at(slot, "items"); items && items->get("status").is_table()) {
        Table& counts = *items->get("status").if_table();
        // Corrections are gathered during the walk and applied after it, so the table does not
        // change under for_each.
        std::vector<std::pair<Key, double>> patches;
        counts.for_each([&](const Key& item, const Value& v) {
            const double* n = v.if_number();
            // Rounds down and floors at 0: 1.5 becomes 1, -2 becomes 0 and a string becomes 0. An
            // entry already equal to its fixed value is left without a warning.
            const double fixed = n && *n > 0 ? std::floor(*n) : 0;
            if (n && fixed == *n) return;
            m_log.warning("items status %s count %s is not a whole count... patching it to %s.", item.to_value(), v,
                          fixed);
            patches.emplace_back(item, fixed);
        });
        for (const auto& [item, n] : patches) counts.set(item, n);
    }
    if (Table* earned = table_at(slot, "achievements")) {
        // Only a granted achievement (true) counts; anything else was never earned here.
        std::vector<Key> wrong;
        earned->for_each([&](const Key& id, const Value& v) {
            if (!v.is_bool()) wrong.push_back(id);
        });
        for (const Key& id : wrong) {
            m_log.warning("achievements %s holds %s, not true... dropping it.", id.to_value(), earned->get(id));
            // Setting an empty value removes the key.
            earned->set(id, Value());
        }
    }

    // Uses the same choice of template as creation, so slot 1 of a debug build is repaired against
    // the debug one. The pointers taken from tpl below stay valid because it lives to the end of
    // the function.
    const TablePtr tpl = new_slot(index);
    for (const char* group : {"heroes", "towers", "items", "powers"}) {
        const Table* tg = table_at(*tpl, group);
        // Only groups with a selection in the template are handled here.
        if (!tg || tg->get("selected").is_nil()) continue;
        if (!slot.get(group).is_table()) {
            // A group copied whole from the template already agrees with it, so the checks below
            // are skipped.
            slot.set(group, tg->deep_copy());
            continue;
        }
        Table& sg = *slot.get(group).if_table();
        const Table* tstatus = table_at(*tg, "status");
        if (!sg.get("status").is_table() && tstatus) sg.set("status", tstatus->deep_copy());
        if (Table* sstatus = sg.get("status").if_table(); sstatus && tstatus) {
            tstatus->for_each([&](const Key& k, const Value& v) {
                // Tests for nil, so a unit stored as false keeps that value; just units absent
                // from the slot are added.
                if (sstatus->get(k).is_nil()) {
                    m_log.warning("adding missing %s %s to slot", group, k.to_value());
                    sstatus->set(k, v.deep_copy());
                }
            });
        }
        const Value& sel = sg.get("selected");
        if (sel.is_nil()) {
            sg.set("selected", tg->get("selected").deep_copy());
            continue;
        }
        // A selection is one name or a list of names. They are copied out first because a reset
        // replaces the value that sel refers to.
        std::vector<Value> names;
        if (const Table* list = sel.if_table()) {
            list->for_each([&](const Key&, const Value& v) { names.push_back(v); });
        } else {
            names.push_back(sel);
        }
        for (const Value& n : names) {
            // One unknown name resets the whole selection: archers, wizard and an unknown tesla go
            // back to the template's list. An empty list has no name to fail on and is kept.
            const bool known = tstatus && holds_key(*tstatus, n);
            if (!known) {
                m_log.warning("selected %s %s is not part of slot_template... resetting", group, n);
                sg.set("selected", tg->get("selected").deep_copy());
                break;
            }
        }
    }

    const Table& gs = *m_config.game_settings;
    const double ult_low = setting_number(gs, "default_hero_ultimate_level", 0);
    const double ult_high = setting_number(gs, "max_hero_ultimate_level", 3);
    const Table* theroes = table_at(*tpl, "heroes");
    const Table* tstatus = theroes ? table_at(*theroes, "status") : nullptr;
    Table* sheroes = table_at(slot, "heroes");
    Table* sstatus = sheroes ? table_at(*sheroes, "status") : nullptr;
    if (sstatus && tstatus) {
        sstatus->for_each([&](const Key& hero, const Value& hv) {
            const Table* h = hv.if_table();
            Table* skills = h ? table_at(*h, "skills") : nullptr;
            const Table* th = tstatus->get(hero).if_table();
            // A hero the template lacks, or one without a skills table, is left as stored.
            if (!skills || !th) return;
            if (const Table* tskills = table_at(*th, "skills")) {
                // Missing skills are added before the range check, which then runs over old and
                // new ones alike. The ultimate starts at its own lowest level, the others at 0.
                tskills->for_each([&](const Key& skill, const Value&) {
                    if (skills->get(skill).is_nil()) {
                        m_log.warning("adding missing skill %s to hero %s in slot", skill.to_value(), hero.to_value());
                        const bool ult = skill.is_string() && skill.string() == "ultimate";
                        skills->set(skill, ult ? ult_low : 0.0);
                    }
                });
            }
            std::vector<std::pair<Key, Value>> patches;
            skills->for_each([&](const Key& skill, const Value& v) {
                const bool ult = skill.is_string() && skill.string() == "ultimate";
                const bool talent = skill.is_string() && skill.string() == "talent";
                if (const double* n = v.if_number()) {
                    const double low = ult ? ult_low : 0;
                    const double high = ult ? ult_high : 3;
                    // Out of range goes to the low end, not to the nearest limit: with an ultimate
                    // range of 1 to 3, a 4 becomes 1. The negated form catches NaN too.
                    if (!(*n >= low && *n <= high)) {
                        m_log.warning("hero %s skill %s outside valid range... patching it to %s.", hero.to_value(),
                                      skill.to_value(), low);
                        patches.emplace_back(skill, low);
                    }
                } else if (const Table* list = v.if_table()) {
                    // A skill kept as a list is measured by its length. Here talent shares the
                    // ultimate's limits, while as a plain number it is held to 0 to 3.
                    const double low = (ult || talent) ? ult_low : 0;
                    const double high = (ult || talent) ? ult_high : 3;
                    const auto len = static_cast<double>(list->size());
                    // Comparing size with length refuses a table that has other keys beside its
                    // list part. With limits of 1 to 3, {} is too short and {true, 2} fails on its
                    // second element.
                    bool ok = list->size() == list->length() && len >= low && len <= high;
                    for (const Value& e : list->array()) ok = ok && e.is_bool();
                    if (!ok) {
                        m_log.warning("hero %s skill %s outside valid range... patching it to {false}.",
                                      hero.to_value(), skill.to_value());
                        patches.emplace_back(skill, Value(Table::make({false})));
                    }
                }
            });
            for (auto& [k, v] : patches) skills->set(k, std::move(v));
        });
    }

    // Without a default team in the settings there is nothing to reset to, so the stored team is
    // not checked.
    if (sheroes && gs.get("default_team").is_table()) {
        const Value& team = sheroes->get("team");
        if (team.is_nil()) {
            sheroes->set("team", copy_of(gs.get("default_team")));
        } else {
            bool reset = !team.is_table();
            if (const Table* list = team.if_table()) {
                list->for_each([&](const Key&, const Value& h) {
                    // for_each runs on to the end, so this flag makes it pass over the rest after
                    // the first unknown hero, and one error is logged.
                    if (reset) return;
                    const bool known = tstatus && h.is_string() && tstatus->has(h.as_string());
                    if (!known) {
                        m_log.error("hero %s in team is not part of the slot_template... resetting.", h);
                        reset = true;
                    }
                });
            }
            if (reset) sheroes->set("team", copy_of(gs.get("default_team")));
        }
    }

    // Keys the general fill below must leave alone. Some are handled by their own steps in this
    // function; others, such as difficulty, stay absent when the slot lacks them.
    static constexpr std::array<std::string_view, 11> k_own_rules = {"achievements", "achievements_claimed",
                                                                     "difficulty",   "last_victory",
                                                                     "levels",       "upgrades",
                                                                     "seen",         "heroes",
                                                                     "towers",       "items",
                                                                     "powers"};
    tpl->for_each([&](const Key& k, const Value& tv) {
        if (k.is_string() && std::find(k_own_rules.begin(), k_own_rules.end(), k.string()) != k_own_rules.end()) {
            return;
        }
        const Value& sv = slot.get(k);
        // Here a stored false is replaced by the template's value, unlike in the status fill
        // above.
        if (!sv.truthy()) {
            slot.set(k, tv.deep_copy());
        } else if (Table* st = sv.if_table(); st && tv.is_table()) {
            // The fill goes one level into a table and no deeper: a nested table that exists is
            // kept as it is, even if the template's has more keys.
            tv.if_table()->for_each([&](const Key& k2, const Value& v2) {
                if (!st->get(k2).truthy()) st->set(k2, v2.deep_copy());
            });
        }
    });

    if (Table* levels = table_at(slot, "levels")) {
        levels->for_each([&](const Key& stage, const Value& ev) {
            Table* e = ev.if_table();
            if (!e) return;
            const double* stars = e->get("stars").if_number();
            // An entry without a number of stars is left alone, so a stage that was never won does
            // not gain one.
            if (!stars) return;
            // 0 becomes 1 and 4 becomes 3. The warning comes before the set because stars points
            // at the value being replaced.
            const double fixed = std::clamp(*stars, 1.0, 3.0);
            if (fixed != *stars) {
                m_log.warning("level %s stars %s outside 1..3... patching it to %s.", stage.to_value(), *stars, fixed);
                e->set("stars", fixed);
            }
        });
    }
}

// Writes the record under the given index, or the active one, and signals slot-saved only after
// the write succeeded. The version is stamped into the caller's own table, not into a copy.
bool Storage::save_slot(const TablePtr& record, std::optional<int> index, bool should_sync) {
    if (!index) index = m_active;
    if (!index) {
        m_log.error("slot idx is nil");
        return false;
    }
    if (!record) {
        m_log.error("error saving slot %s", *index);
        return false;
    }
    record->set("version_string", m_config.version);
    m_log.debug("saving slot:%s should sync:%s", *index, should_sync);
    const bool ok = write_table_file(get_slot_name(*index), record, should_sync);
    if (ok) {
        const std::array<Value, 2> args{Value(*index), Value(should_sync)};
        emit("slot-saved", args);
    } else {
        m_log.error("error saving slot %s", *index);
    }
    return ok;
}

TablePtr Storage::create_slot(int index) {
    TablePtr slot = new_slot(index);
    if (!save_slot(slot, index, true)) return nullptr;
    // Reading the slot back sends a new one through the same checks and repair as an old one.
    return load_slot(index);
}

// Unlike load and save, this does not fall back to the active slot: deleting needs an explicit
// index. With backup set, a copy must be on disk before the file goes.
bool Storage::delete_slot(std::optional<int> index, bool backup) {
    if (!index) {
        m_log.error("slot idx is nil");
        return false;
    }
    const std::string name = get_slot_name(*index);
    if (backup) {
        const std::string backup_name = name + "_deleted_" + local_stamp(m_config.clock());
        bool backed_up = false;
        bool nothing_to_keep = false;
        // Reads the file directly, not through load_slot, which could rename a damaged slot in the
        // middle of its deletion.
        if (TablePtr t = load_table_file(name)) {
            backed_up = write_table_file(backup_name, t->deep_copy(), true);
        } else {
            // Not a table (unreadable, not parsed): keep its bytes as they are.
            const FileRead raw = m_io.read_bytes(name);
            if (raw.status == FileRead::Status::ok) {
                backed_up = m_io.write_bytes(backup_name, raw.text) && m_io.commit();
            } else if (raw.status == FileRead::Status::missing) {
                m_log.error("slot %s has no data to back up", *index);
                nothing_to_keep = true;
            }
        }
        // A read error that is neither ok nor missing leaves both flags false and stops here with
        // the slot in place. A missing file does not stop the removal below.
        if (!backed_up && !nothing_to_keep) {
            m_log.error("error backing up slot %s to %s", *index, backup_name);
            return false;
        }
        if (backed_up) m_log.info("backed up slot %s to %s", *index, backup_name);
    }
    const bool ok = remove(name, true);
    if (ok) {
        const Value arg(*index);
        emit("slot-deleted", std::span<const Value>(&arg, 1));
    }
    return ok;
}

bool Storage::set_active_slot(std::optional<int> index) {
    if (!index) {
        m_log.error("slot idx is nil");
        return false;
    }
    // Loading is the test for existence, so it also repairs the slot or sets a damaged one aside.
    // On failure the former active slot stays.
    if (!load_slot(index)) {
        m_log.error("slot %s must exist before setting it as active", *index);
        return false;
    }
    // Set before the signal, so a listener that asks for the active slot gets the new one.
    m_active = index;
    const Value arg(*index);
    emit("slot-changed", std::span<const Value>(&arg, 1));
    return true;
}

// Puts a unit into the list that path leads to within the active slot, then saves. Position counts
// from 1. A path step that is missing or no table returns false before anything is changed.
bool Storage::equip_unit(std::string_view group, std::string_view unit, const std::vector<Key>& path,
                         std::size_t position, std::optional<double> starting_xp) {
    if (!m_active) return false;
    TablePtr slot = load_slot();
    if (!slot) return false;
    Table* at = slot.get();
    for (const Key& step : path) {
        at = at->get(step).if_table();
        if (!at) return false;
    }
    if (starting_xp) {
        const Table* g = table_at(*slot, group);
        const Table* status = g ? table_at(*g, "status") : nullptr;
        if (Table* u = status ? status->get(unit).if_table() : nullptr) {
            // Experience is only raised: 100 stays with a start of 50. A unit without a status
            // entry is still equipped, just without this step.
            if (u->get("xp").number_or(0) < *starting_xp) u->set("xp", *starting_xp);
        }
    }
    const std::size_t length = at->length();
    // In a list of two, position 5 becomes 3 and appends, while position 0 becomes 1 and replaces
    // the first.
    const std::size_t slot_at = std::clamp<std::size_t>(position, 1, length + 1);
    if (slot_at <= length) {
        at->set(Key(static_cast<double>(slot_at)), Value(unit));
    } else {
        at->push(Value(unit));
    }
    // With no index given, this saves to the active slot, the one load_slot read above.
    return save_slot(slot);
}

}  // namespace zq
