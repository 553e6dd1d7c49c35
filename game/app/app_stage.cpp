/*
 * Turns a stage request into a running session and plays it in the director's game screen. The
 * maker checks the level's files, builds the session and wraps it in a SessionStage, which answers
 * the director's questions from the loaded level. The screen host takes that handle in set_stage
 * and lends its session to the game screen; this has to happen before init, which reads the store
 * to add the automatic player.
 */
#include "game/app/app_stage.hpp"

#include "framework/stage/player_commands.hpp"
#include "framework/tools/stage_runner.hpp"
#include "framework/world/level_entities.hpp"

namespace zq {
namespace {

// Collects the strings of a list in order and skips other entries: {"a", 3, "b"} gives "a" and
// "b". A value that is not a table gives an empty list.
std::vector<std::string> names_of(const Value& list) {
    std::vector<std::string> out;
    if (const Table* t = list.if_table()) {
        for (const Value& v : t->array()) {
            if (const std::string* s = v.if_string()) out.push_back(*s);
        }
    }
    return out;
}

// A level without a script of its own: the holders and defend points of its
// locations file, as the headless runner plays it. The level system empties
// the locations after the first start, so a restart reads the copy kept here.
void plain_stage_init(StageScript& level, Store& store) {
    constexpr std::string_view kept = "plain_stage_locations";
    // The copy is deep because the locations are emptied later, and a shared table would lose its
    // contents too. On a restart they are already empty, so the check keeps the first copy from
    // being overwritten.
    if (level.locations && !level.locations->empty()) level.extra.set(kept, Value(level.locations->deep_copy()));
    const Value copy = level.extra.get(kept);
    // The pointer may lead into `copy`, which therefore has to live until both inserts are done.
    // If the level never had locations, the inserts receive nil.
    const Table* loc = copy.if_table() ? copy.if_table() : level.locations.get();
    insert_holders(store, loc ? loc->get("holders") : Value());
    insert_defend_points(store, loc ? loc->get("exits") : Value(), 0);
}

}  // namespace

std::vector<std::string> SessionStage::required_textures() const {
    const auto& level = m_session.store->level;
    return level ? names_of(level->required_textures) : std::vector<std::string>{};
}

std::vector<std::string> SessionStage::required_sounds() const {
    const auto& level = m_session.store->level;
    return level ? names_of(level->required_sounds) : std::vector<std::string>{};
}

// Nullopt means the level sets no tower list; an empty table is a list too and gives an empty
// vector.
std::optional<std::vector<std::string>> SessionStage::available_towers() const {
    const auto& level = m_session.store->level;
    if (!level || !level->available_towers.is_table()) return std::nullopt;
    return names_of(level->available_towers);
}

std::optional<int> SessionStage::show_comic_idx() const {
    const auto& level = m_session.store->level;
    if (!level || !level->show_comic_idx) return std::nullopt;
    return static_cast<int>(*level->show_comic_idx);
}

std::optional<double> SessionStage::max_heroes() const {
    const auto& level = m_session.store->level;
    return level ? level->max_heroes : std::nullopt;
}

SessionStageMaker::SessionStageMaker(StageMakerSetup setup) : m_setup(std::move(setup)) {}

// On failure the stage is null and the message tells why; on success the message is empty.
StageMade SessionStageMaker::make_stage(const StageRequest& request) {
    namespace fs = std::filesystem;
    const fs::path levels = m_setup.data_dir / "levels";
    const fs::path data_file = levels / (request.level_name + "_data.tbl");
    std::error_code ec;
    if (!is_level_name(request.level_name, levels) || !fs::is_regular_file(data_file, ec))
        return {nullptr, "no level files: " + data_file.string() + " does not exist"};
    // A copy for this request, so the plain script added below never enters the maker's own table.
    StageScriptTable scripts = m_setup.scripts;
    if (!scripts.contains(request.level_name)) {
        StageScript plain;
        plain.init = &plain_stage_init;
        scripts.emplace(request.level_name, plain);
    }
    StageFolders folders{m_setup.data_dir, levels, {m_setup.data_dir / "waves", levels}, m_setup.developer_build};
    StageSession session = make_stage_session(*m_setup.logs, std::move(folders), std::move(scripts), m_setup.shared,
                                              StageIdentity{request.level_name, static_cast<double>(request.level_idx),
                                                            request.level_mode, request.level_difficulty});
    // The lines below use the level without checking it, so a failed load has to return here.
    if (!session.store->level) return {nullptr, "the level does not load: " + data_file.string()};
    session.store->level_challenge = request.level_challenge;
    // Only truthy parameters are passed on; one set to false leaves its key unset in the level.
    for (const char* key : {"skip_cutscenes", "skip_to_boss", "adv_hide_buy_av"})
        if (m_setup.params && m_setup.params->get(key).truthy()) session.store->level->extra.set(key, Value(true));
    // The test stage's test case, by name.
    if (m_setup.params && m_setup.params->get("custom").is_string())
        session.store->level->extra.set("custom", m_setup.params->get("custom"));
    return {std::make_shared<SessionStage>(request, std::move(session)), {}};
}

// The deck is built with the same shared settings that the sessions receive, then its three parts
// are moved into the director's form.
StageDeal SessionStageMaker::deal(const TablePtr& slot, double mode, std::optional<double> max_heroes) {
    Deck deck = deck_for_mode(slot, mode, max_heroes, m_setup.shared.settings);
    return StageDeal{std::move(deck.heroes), std::move(deck.towers), std::move(deck.powers)};
}

// These values pass from the game screen to the host once, at construction; init passes others the
// opposite way.
GameScreenHost::GameScreenHost(GameScreenSetup setup) : m_game(std::move(setup)) {
    item_name = "game";
    required_textures = m_game.required_textures;
    required_sounds = m_game.required_sounds;
    ref_res = m_game.ref_res;
    max_fps = m_game.max_fps;
}

void GameScreenHost::set_stage(std::shared_ptr<StageHandle> stage) {
    m_stage = std::move(stage);
    // The game screen gets a bare pointer into the handle, which m_stage keeps alive. A null
    // handle, or one of another type, leaves it without a session.
    auto* made = dynamic_cast<SessionStage*>(m_stage.get());
    m_game.stage = made ? &made->session() : nullptr;
}

void GameScreenHost::init(int width, int height, DoneCallback done) {
    // Copied just before the game screen starts, so changes made to the host since construction
    // still reach it.
    m_game.item_name = item_name;
    m_game.args = args;
    m_game.screen_scale = screen_scale;
    m_game.locale_at_requirement = locale_at_requirement;
    m_game.init(width, height, std::move(done));
    Store* s = m_game.store();
    // The store may be null, and its database and simulation are both needed to create and queue
    // the player, so without them no wave is called either.
    if (s && m_stage && m_stage->request().auto_player && s->services.db && s->services.simulation) {
        // The automatic player builds and casts; the waves it leaves to their timers.
        call_next_wave(*s);
        if (EntityPtr player = s->services.db->create_entity(AUTO_PLAYER_TEMPLATE))
            s->services.simulation->queue_insert_entity(player);
    }
}

}  // namespace zq
