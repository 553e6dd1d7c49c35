#pragma once
// Challenge codes: a stage, mode and difficulty with its restrictions (and
// optional rewards) as a short text of fixed-width hex fields, scrambled
// with RC4 for links ("O" + hex). The codec is shared by the games of the
// family, told apart by a game id; only game 2 has the tables that turn a
// code into the challenge record a stage run is given, so in this game
// making one always ends in a logged refusal. Rewards are never trusted
// from a code: a pasted link's code loses its reward part (challenge_lists),
// and a record carries rewards only within the game's limits.

#include <optional>
#include <string>
#include <string_view>

#include "framework/core/log.hpp"
#include "framework/core/value.hpp"

namespace zq {

/// What the running game can pay, from its own tables: a decoded code is
/// held to them before its record reaches a stage run.
struct ChallengeLimits {
    int last_stage = 0;         ///< the game's last stage; 0: not known, any stage from 1
    double most_gems = 0;       ///< the most gems one challenge may grant
    double most_item_count = 0; ///< the most of one item it may grant
};

class ChallengeCodes {
public:
    /// The layout version codes are written in.
    static constexpr int spec_version = 3;
    /// The stage to complete before challenges are offered, the first stage a challenge may name.
    static constexpr int enable_when_level_completed = 4;
    static constexpr int first_level_enabled = 2;

    /// `game_id`: the running game's (the third character of its name,
    /// "zq6" gives 6); `key`: the 16-character code key every copy shares.
    /// `limits`: what the game can pay; without them a code's rewards are dropped.
    ChallengeCodes(int game_id, std::string key, Logger log, std::optional<ChallengeLimits> limits = std::nullopt);

    int game_id() const { return m_game_id; }

    /// The plain length of a layout, the reward part counted with its marker; 0 for an unknown version.
    static int get_format_length(int version, bool with_optionals);
    static bool is_ofuscated(std::string_view acid) { return !acid.empty() && acid[0] == 'O'; }
    std::string ofuscate(std::string_view acid) const;
    std::string deofuscate(std::string_view oacid) const;
    /// Whether a scrambled or plain code is well formed (its form only).
    bool validate(std::string_view oacid) const;
    /// The data record of a plain code of version 1 to 3 (older versions
    /// gain the current version's fields from the default data).
    TablePtr parse(std::string_view acid) const;
    /// The plain code of the current version; fills the absent fields the
    /// layout of older games allows in `data` itself.
    std::string serialize(Table& data) const;
    std::string encode(Table& data, bool ofuscate_it) const;
    TablePtr get_default_data(bool with_rewards) const;
    std::string get_default_acid(bool with_rewards) const;
    /// Removes the running game's reward fields from a data record.
    void strip_rewards(Table& data) const;
    /// The data record with `id` and `acid` (the code as given); none when invalid.
    TablePtr decode_acid(std::string_view oacid) const;
    /// The challenge record a stage run is given; none when refused, also for
    /// a stage past the game's last or rewards above its limits.
    TablePtr decode_acid_for_game(std::string_view acid) const;

    /// The built-in samples (game 2): true when every one passes.
    bool run_tests() const;
    bool compare_test_g(const Table& actual, const Table& expected, std::string_view label) const;

private:
    std::string plain_after_o(std::string_view oacid, bool* hex_ok) const;
    bool validate_plain(std::string_view plain) const;

    int m_game_id;
    std::string m_key;
    Logger m_log;
    std::optional<ChallengeLimits> m_limits;
};

/// The codes of the game named `game_name` ("zq6" is game 6) with the key of
/// the setting "challenges_key" (the variable ZQ_CHALLENGES_KEY, else the
/// settings table); none, with an error line, when the key is not 16
/// printable ASCII characters.
std::optional<ChallengeCodes> make_challenge_codes(std::string_view game_name, const Value& settings, Logger log,
                                                  std::optional<ChallengeLimits> limits = std::nullopt);

/// RC4 of `data` under `key` (its own inverse).
std::string rc4(std::string_view key, std::string_view data);

}  // namespace zq
