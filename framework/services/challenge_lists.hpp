#pragma once
// The challenges a player meets: the weekly ones the remote schedule names
// (rows from a local noon for `days`, 7 by default), the share link of a
// code and the code read back from a pasted link (its rewards stripped: a
// link never pays), the slot's "created" and "received" lists and the
// record of completed challenges. Everything it stores goes to the active
// slot through the hooks it is given; time comes from an injectable clock.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/core/log.hpp"
#include "framework/core/value.hpp"
#include "framework/services/challenge_codes.hpp"

namespace zq {

struct ChallengeListsContext {
    std::function<TablePtr()> load_slot;                 ///< the active slot; none when no slot is active
    std::function<void(const TablePtr&)> save_slot;      ///< writes it back ("slot-saved")
    std::function<Value(std::string_view)> remote_value; ///< a remote configuration value (nil when none)
    std::function<double()> now;                         ///< seconds since the epoch
    /// Seconds since the epoch of 12:00 local time on a date; none when the
    /// date is not one. The local clock by default.
    std::function<std::optional<double>(int year, int month, int day)> local_noon;
};

/// A row of a list: the code, its time stamp (lists of the slot), stars
/// (completed), and its data record when asked for.
struct ChallengeRow {
    std::string acid;
    std::optional<double> ts;
    std::optional<double> stars;
    TablePtr data;
};

struct ChallengeList {
    std::vector<ChallengeRow> rows;
    std::optional<double> countdown_to;  ///< the weekly list's end of the counting row
};

struct ScheduleFilter {
    std::vector<std::string> acids;
    std::optional<double> countdown;
};

struct ChallengeCompletion {
    bool completed = false;
    std::optional<double> stars;
    std::optional<double> lives;
};

class ChallengeLists {
public:
    ChallengeLists(const ChallengeCodes& codes, ChallengeListsContext context, Logger log);

    ScheduleFilter filter_schedule(const Value& schedule) const;
    /// "weekly", "created" or "received"; any other name: empty.
    ChallengeList get_from_list(std::string_view list_name, bool decode) const;
    void add_to_list(std::string_view list_name, std::string_view acid);
    void remove_from_list(std::string_view list_name, std::string_view acid);
    std::vector<ChallengeRow> list_completed() const;
    ChallengeCompletion is_completed(std::string_view acid) const;
    void set_completed(std::string_view acid, double stars);
    std::string get_share_url(std::string_view acid) const;
    /// A clean scrambled code of the running game without rewards; none when the link holds none.
    std::optional<std::string> extract_acid_from_url(std::string_view url) const;
    static void sort_list(std::vector<ChallengeRow>& rows);

private:
    TablePtr slot() const;
    double now() const;

    const ChallengeCodes& m_codes;
    ChallengeListsContext m_ctx;
    Logger m_log;
};

}  // namespace zq
