#pragma once
// Mapping of records of earlier editions (their preferences read into
// nested tables) onto this framework's slot and global records: tables of
// rows, each a source path, a destination path and an optional transform.

#include <string>
#include <string_view>
#include <vector>

#include "framework/core/log.hpp"
#include "framework/core/value.hpp"

namespace zq {

/// One mapping row: source path ("a.b", or a bracketed quoted step
/// `["x.y"]`), destination path ("a.b[81][1].c"), transform name and argument.
struct MappingRow {
    std::string src;
    std::string dst;
    std::string transform;
    Value arg;
};

/// The platform whose legacy endless tables apply.
enum class LegacyPlatform { android, ios_phone, ios_tablet, other };

/// Applies mapping rows; logs under "storage_mappings". Values are never
/// logged, since the consent token and identifiers pass through here.
class StorageMappings {
public:
    /// Rows for the game `game` ("zq6" gets the common rows only) on a platform.
    StorageMappings(LogHub& hub, TablePtr game_settings, std::string game, LegacyPlatform platform);

    /// Applies one row from `src` onto `dst`.
    void do_row(const MappingRow& row, const Table& src, Table& dst) const;
    /// The common rows, then the edition's, then its endless rows.
    void append_slot(const Table& legacy, Table& slot) const;
    /// The consent token rows into the global record.
    void append_pp_token(const Table& legacy, Table& global) const;

    /// Rows of the consent token.
    const std::vector<MappingRow>& pp_token() const { return m_pp_token; }
    /// Rows every edition's slot goes through.
    const std::vector<MappingRow>& slot_common() const { return m_common; }
    /// The edition's own rows (achievement counters), for the running game.
    const std::vector<MappingRow>& slot_edition() const { return m_edition; }
    /// The edition's endless-score rows on this platform.
    const std::vector<MappingRow>& slot_endless() const { return m_endless; }

    /// The transform of a row applied to (source, current destination, argument).
    Value transform(std::string_view name, const Value& src, const Value& current, const Value& arg) const;

private:
    Logger m_log;
    TablePtr m_settings;
    std::vector<MappingRow> m_pp_token;
    std::vector<MappingRow> m_common;
    std::vector<MappingRow> m_edition;
    std::vector<MappingRow> m_endless;
};

/// Hero name of a legacy hero code; empty for an unknown code.
std::string_view hero_name_of_code(double code);

}  // namespace zq
