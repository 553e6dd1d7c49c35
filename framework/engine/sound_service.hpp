#pragma once
// The simulation's sound interface served by the sound database.

#include "framework/engine/media.hpp"
#include "framework/engine/sound_db.hpp"

namespace zq {

/// Hands the simulation's play and stop requests to a SoundDatabase, which
/// applies them at its next update.
class SoundDbService final : public SoundDb {
public:
    /// The database must outlive the service.
    explicit SoundDbService(SoundDatabase& db) : m_db(db) {}
    void queue(std::string_view id, const Value& options = {}) override;
    void stop(std::string_view id) override;

private:
    SoundDatabase& m_db;
};

}  // namespace zq
