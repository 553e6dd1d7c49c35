/*
 * Forwards play and stop requests, arguments unchanged, to the referenced database.
 */
#include "framework/engine/sound_service.hpp"

namespace zq {

void SoundDbService::queue(std::string_view id, const Value& options) { m_db.queue(id, options); }

void SoundDbService::stop(std::string_view id) { m_db.stop(id); }

}  // namespace zq
