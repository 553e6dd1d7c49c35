/*
 * Runs the program's items (screens, stages, comics and the loading cover) one after another. A
 * wanted item is held as a name with arguments until the next update, which loads its art and
 * sounds into the queued slot. Once the queues are empty the item is initialised, drawn once under
 * the cover if there is one, and then swapped into the active slot. An item ends by calling its
 * done callback, whose outcome or the flow table names the next item. Slots keep the loaded rows
 * beside the item, so what was loaded for it can be released with it. Input goes to the active
 * item.
 */
#include "framework/shell/director.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "framework/core/format.hpp"
#include "framework/core/notation.hpp"
#include "framework/core/text_case.hpp"
#include "framework/engine/renderer.hpp"
#include "framework/ui/zui_db.hpp"

namespace zq {

namespace {

// Anything that is not a table gives an empty list, and elements that are not strings are dropped
// without a message.
std::vector<std::string> string_list(const Value& v) {
    std::vector<std::string> out;
    if (const Table* t = v.if_table()) {
        for (const Value& e : t->array()) {
            if (e.is_string()) out.push_back(e.as_string());
        }
    }
    return out;
}

// The pointer is borrowed from the table t holds, so it may be used only while t is alive and the
// inner table stays in place. Null means that either level is missing or is no table.
const Table* field_table(const TablePtr& t, std::string_view a, std::string_view b) {
    const Table* inner = t ? t->get(a).if_table() : nullptr;
    return inner ? inner->get(b).if_table() : nullptr;
}

// Start parameters may be numbers or text. Text counts only when all of it is read: "3" gives 3,
// but "3x" stops after one of two characters and gives none. stod throws on text without a number
// and on overflow, which also ends as none.
std::optional<double> number_arg(const Value& v) {
    if (const double* d = v.if_number()) return *d;
    if (const std::string* s = v.if_string()) {
        try {
            std::size_t used = 0;
            double d = std::stod(*s, &used);
            if (used == s->size()) return d;
        } catch (const std::exception&) {
        }
    }
    return std::nullopt;
}

// Moves the rows, so the argument is used up. A slot must collect the rows of everything loaded
// for it, because unload_item releases exactly those.
void append(std::vector<ReleaseRow>& to, std::vector<ReleaseRow> rows) {
    to.insert(to.end(), std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
}

// Comic data is a small text file; a missing one reads as empty, which the
// comic screen shows as an empty comic.
std::string read_text_file_whole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

// The loader takes its art settings from m_setup, because the setup argument has been moved from
// by then. The empty table lets tick_length and the other parameter readers work before init has
// run.
Director::Director(DirectorDeps deps, DirectorSetup setup)
    : m_deps(deps),
      m_setup(std::move(setup)),
      m_log(deps.logs, "director"),
      m_loader(deps.logs, deps.textures, deps.sounds, m_setup.art),
      m_params(Table::make()) {
    install_skip_checks();
}

Director::~Director() = default;

// A missing feature table or key counts as off.
bool Director::feature(std::string_view key) const {
    return m_setup.features && m_setup.features->get(key).truthy();
}

// Each check answers true when its item is to be skipped. The flow's successor lookup calls them
// by these names. They capture this, so they are tied to this one object.
void Director::install_skip_checks() {
    m_skip_checks["check_skip_splash_custom"] = [this] { return !feature("show_splash_custom"); };
    m_skip_checks["check_skip_splash_message"] = [this] { return !feature("show_splash_message"); };
    m_skip_checks["check_skip_consent"] = [this] { return !m_deps.consent.should_ask(); };
    m_skip_checks["check_skip_consent_simple"] = [this] {
        if (!feature("show_consent_simple")) return true;
        // With the feature off the save is not read. With no global save yet, the question has not
        // been answered and the item is shown.
        TablePtr global = m_deps.persistence.load_global();
        return global && global->get("simple_privacy_policy_accepted").truthy();
    };
}

// Reads the parameter on each call, and a missing, unreadable, zero or negative fps gives 1/60, so
// the result is never a division by zero.
double Director::tick_length() const {
    const double fps = number_arg(m_params->get("fps")).value_or(60);
    return fps > 0 ? 1 / fps : 1.0 / 60;
}

std::string Director::texture_size() const {
    return std::string(m_params->get("texture_size").string_or("ipadhd"));
}

std::optional<std::string> Director::audio_mode() const {
    if (const std::string* s = m_params->get("audio_mode").if_string()) return *s;
    return std::nullopt;
}

// ---------------------------------------------------------------------------
// Start-up

void Director::init(TablePtr params) {
    // The table is shared with the caller, not copied, so the width and height set later show up
    // there too.
    m_params = params ? std::move(params) : Table::make();

    TablePtr global = m_deps.persistence.load_global();
    if (!global) global = Table::make();
    // A missing save or counter reads as 0, so the first start stores 1. It is saved right away,
    // so the start counts even if something later fails.
    global->set("launch_count", global->get("launch_count").number_or(0) + 1);
    m_log.debug("Launch count: %s", global->get("launch_count"));
    m_deps.persistence.save_global(global, false);

    if (m_deps.zui) {
        // Joins four template folders with semicolons, from the most specific (game and target) to
        // the most general (all).
        std::string folders;
        for (const std::string* f : {&m_setup.path_game_target, &m_setup.path_game, &m_setup.path_all_target,
                                     &m_setup.path_all}) {
            if (!folders.empty()) folders += ';';
            folders += *f + "/data/zui_templates";
        }
        m_deps.zui->init(folders, m_setup.debug);
    }

    // The sound data of the first asset folder that has any.
    std::vector<std::string> sound_folders;
    for (const AssetFallback& fb : m_setup.art.fallback) sound_folders.push_back(fb.path);
    // With no fallback folders listed, the game's own asset folder is the one candidate.
    if (sound_folders.empty()) sound_folders.push_back(m_setup.art.assets_game_target);
    for (const std::string& folder : sound_folders) {
        if (m_deps.sounds.has_sound_data(folder + "/sounds")) {
            m_deps.sounds.init(folder + "/sounds", m_setup.art.overrides);
            // Later folders are not added even if they have sound data too, so the order of the
            // fallback list decides.
            break;
        }
    }

    m_deps.textures.load_default_atlas();
    m_deps.remote.init();
    m_deps.achievements.init();
    const BuildTarget& t = m_setup.target;
    const bool phone_or_tablet = t.target == OV_PHONE || t.target == OV_TABLET;
    if (phone_or_tablet && t.platform == "ios") m_deps.persistence.import_plist("NSUserDefaults");
    // Services are initialised in two steps: this call comes before consent has been read, the one
    // with false needs consent. If consent is still open or delay_services_init is set,
    // item_done_callback makes the second call later.
    m_deps.services.init(true);
    m_deps.consent.init();
    if (m_deps.consent.has_consent() && !feature("delay_services_init")) m_deps.services.init(false);

    // Must come before set_up_cursors, which chooses the large pointer by the height stored here.
    reset_screen_params();

    if (const std::string* locale = m_params->get("locale").if_string()) {
        // The locale is set before the title is looked up, so the title comes out in the new
        // language. For the game id "zq6" the key is "GAME_TITLE_ZQ6".
        m_deps.locale.set_locale(*locale);
        if (m_deps.window) m_deps.window->set_title(m_deps.locale.text("GAME_TITLE_" + ascii_upper(m_setup.game_id)));
    }
    if (t.target == OV_PHONE && t.platform == "android" && !m_setup.bundle_id.empty()) {
        m_deps.persistence.import_plist("/data/data/" + m_setup.bundle_id + "/files/.Defaults.plist");
    }

    // Runs after the remote configuration and the imports, because a challenge is looked up in the
    // remote values and a direct start may create a save slot.
    choose_first_item();
    set_up_cursors();
}

// Desktop only: phones have no pointer, and that one platform draws its own.
void Director::set_up_cursors() {
    const BuildTarget& t = m_setup.target;
    if (t.target != OV_DESKTOP || t.platform == "uwp" || !m_deps.window || !m_deps.load_image) return;
    // A missing image, or one with no pixels, costs a warning and leaves that cursor unset;
    // start-up goes on.
    const auto load = [this](const std::string& path, int hot_x, int hot_y) -> std::optional<Cursor> {
        std::optional<RgbaImage> image = m_deps.load_image(path);
        if (!image || image->w <= 0 || image->h <= 0) {
            m_log.warning("cursor image %s not loaded", path);
            return std::nullopt;
        }
        return Cursor{std::move(*image), hot_x, hot_y};
    };
    // The editor's crosshair is set once and m_cursor_up and m_cursor_down stay empty. The mouse
    // handlers test those two, so a click does not replace the crosshair.
    if (m_params->get("screen").string_or("") == "game_editor") {
        if (const auto c = load(m_setup.assets_all_target + "/cursors/crosshair.png", 16, 16))
            m_deps.window->set_cursor(c->image, c->hot_x, c->hot_y);
        return;
    }
    // The normal pointer is hand_32. With large_pointer a height of 720 gives hand_48, and 1080 or
    // more gives hand_64.
    std::string name = "hand_32";
    if (m_params->get("large_pointer").truthy())
        name = m_params->get("height").number_or(0) < 1080 ? "hand_48" : "hand_64";
    const std::string base = m_setup.art.assets_game_target + "/cursors/pointer_" + name;
    m_cursor_up = load(base + "_0001.png", 3, 2);
    m_cursor_down = load(base + "_0002.png", 3, 2);
    if (m_cursor_up) m_deps.window->set_cursor(m_cursor_up->image, m_cursor_up->hot_x, m_cursor_up->hot_y);
}

// Picks the first item from the parameters, with screen before level and level before challenge.
// Without any of them the flow's start item runs and no save slot is touched.
void Director::choose_first_item() {
    m_next_item_name = m_setup.flow.start_item;
    m_next_item_args = Value(Table::make());
    const Table& p = *m_params;
    const Value& screen = p.get("screen");
    const Value& level = p.get("level");
    const Value& challenge = p.get("challenge");
    if (screen.is_nil() && level.is_nil() && challenge.is_nil()) return;

    const int slot = static_cast<int>(number_arg(p.get("slot")).value_or(1));
    // A direct start passes by the menu where a slot would be picked, so the slot (1 by default)
    // is created if missing and made active here.
    if (!m_deps.persistence.load_slot(slot)) m_deps.persistence.create_slot(slot);
    m_deps.persistence.set_active_slot(slot);

    if (const std::string* name = screen.if_string()) {
        const FlowRow* row = m_setup.flow.row(*name);
        // Returning here leaves the start item chosen above in place, so a release build starts
        // normally.
        if (row && row->developer && !m_setup.debug) {
            m_log.error("screen %s is a developer tool, opened only in debug builds", *name);
            return;
        }
        TablePtr args = Table::make();
        for (const char* key : {"custom", "custom2", "texture_size"}) args->set(key, p.get(key));
        m_next_item_name = *name;
        m_next_item_args = Value(args);
        return;
    }
    if (!level.is_nil()) {
        TablePtr args = Table::make();
        // A level that is not a number is stored as nil. queue_game then finds no level_idx, logs
        // it and goes back to the start item.
        args->set("level_idx", number_arg(level) ? Value(*number_arg(level)) : Value());
        args->set("level_mode", number_arg(p.get("mode")).value_or(GAME_MODE_CAMPAIGN));
        args->set("level_difficulty", number_arg(p.get("diff")).value_or(DIFFICULTY_NORMAL));
        if (p.get("auto_player").truthy()) args->set("auto_player", true);
        m_next_item_name = "game";
        m_next_item_args = Value(args);
        return;
    }
    Value challenges = m_deps.remote.value("challenges");
    if (!challenges.is_table()) {
        m_log.error("challenges are not defined");
        challenges = Value(Table::make());
    }
    for (const Value& record : challenges.as_table()->array()) {
        const Table* c = record.if_table();
        // Records that are no tables are passed over, and the first record with the wanted id is
        // used.
        if (!c || !(c->get("id") == challenge)) continue;
        TablePtr args = Table::make();
        args->set("level_idx", c->get("level_idx"));
        args->set("level_mode", c->get("game_mode"));
        args->set("level_difficulty", c->get("difficulty"));
        // The whole record goes along, since queue_game later reads its restrictions for a forced
        // hero.
        args->set("level_challenge", record);
        m_next_item_name = "game";
        m_next_item_args = Value(args);
        return;
    }
    m_log.error("could not find challenge definition for %s", challenge);
    // The start item is cleared so that nothing is loaded while the program quits.
    m_next_item_name.reset();
    m_deps.system.quit();
}

bool Director::on_quit() {
    m_log.debug("quitting...");
    // Listeners get the signal while the services are still up.
    m_deps.signals.emit("quit");
    m_deps.services.shutdown();
    return false;
}

// ---------------------------------------------------------------------------
// Outcomes

ItemWindow* Director::root_window(DirectorItem& item) const { return item.window(); }

// Decides what follows an item. The order is: the guard, a quit, the side effects, a next item
// named by the outcome, the stage parked behind a comic, and last the flow table. It only records
// the choice; loading starts in the next update. caller is null when the item is already gone, and
// the outcome is still handled then.
void Director::item_done_callback(DirectorItem* caller, const std::string& item_name, const Value& outcome) {
    // The guard is the calling item's own: an item that ends while another
    // is active neither blocks nor is blocked by it.
    if (caller && caller->done_callback_called) {
        m_log.error("  Done callback already called... Ignoring!");
        return;
    }
    if (caller) {
        caller->done_callback_called = true;
        if (ItemWindow* w = root_window(*caller)) {
            m_log.debug("disabling events for item:%s window:%s", item_name, w->window_name());
            // Input is switched off at once because the window stays on screen until the next item
            // is loaded, and further clicks there must have no effect.
            w->set_input_enabled(false);
            if (m_deps.ism) m_deps.ism->forget(w->window_name());
        }
    }
    m_log.debug("DONE CALLBACK FROM %s with outcome %s", item_name,
                outcome.is_table() ? Value(write_notation(outcome)) : outcome);

    if (const Table* o = outcome.if_table()) {
        // Quitting comes first, so an outcome that also carries consent or a next item has no
        // other effect.
        if (o->get("quit").truthy()) {
            m_deps.system.quit();
            return;
        }
        // Acceptance and the other side effects hold also when the outcome
        // names the next item.
        if (o->get("prevent_loading").truthy()) m_next_item_prevent_loading = true;
        if (o->get("privacy_policy_accepted").truthy()) {
            m_deps.consent.give_consent_with_age(o->get("birth_month").number_or(0), o->get("birth_year").number_or(0));
            // This is the second step of the services' start, which init left out because consent
            // was missing.
            m_deps.services.init(false);
        }
        if (o->get("simple_privacy_policy_accepted").truthy()) {
            TablePtr global = m_deps.persistence.load_global();
            if (!global) global = Table::make();
            global->set("simple_privacy_policy_accepted", true);
            m_deps.persistence.save_global(global, false);
        }
        // Starts the delayed services after the splash. Where a privacy policy is required they
        // wait for its acceptance above instead.
        if (o->get("splash_done").truthy() && feature("delay_services_init") && !feature("requires_privacy_policy")) {
            m_deps.services.init(false);
        }
        if (const std::string* next = o->get("next_item_name").if_string()) {
            m_next_item_name = *next;
            // The whole outcome becomes the next item's arguments, so an item can pass level_idx
            // or force_reload along with the name.
            m_next_item_args = outcome;
            return;
        }
    }

    if (item_name == "comics") {
        auto* comic = dynamic_cast<ComicItem*>(caller);
        // The comic was put in front of a stage by queue_game, and the stage already sits loaded
        // in m_comic_game. It is moved to the queued slot, and the cleared flags make update
        // initialise it like any other item. The pointer comparison makes sure that the parked
        // stage is the one this comic belongs to.
        if (comic && comic->game_item && m_comic_game.item == comic->game_item) {
            m_queued = std::move(m_comic_game);
            m_comic_game = {};
            m_queued_item_init = false;
            m_queued_item_first_draw = false;
            return;
        }
    }

    // The flow passes over items whose skip check answers true. Without a successor nothing is
    // queued and the current item stays active.
    if (auto next = m_setup.flow.successor(item_name, m_skip_checks, m_log)) {
        m_next_item_name = *next;
        // The next item is queued with the outcome it follows (a stage's
        // result for the map), as one the outcome names is.
        m_next_item_args = outcome.is_table() ? outcome : Value(Table::make());
    }
}

void Director::request_item(std::string name, Value args) {
    m_next_item_name = std::move(name);
    m_next_item_args = std::move(args);
}

// Gives back a name that has a row, or none. An unknown name is replaced by the active item's
// successor, then by the fallback item, or by the start item when nothing is active yet. A
// transition is not asked for its successor because the cover has no place of its own in the flow.
std::optional<std::string> Director::resolve_item_name(const std::string& name) const {
    if (m_setup.flow.row(name)) return name;
    // A name without a row goes where the flow would have gone.
    std::optional<std::string> instead;
    if (m_active.item && !m_active.item->is_transition()) {
        instead = m_setup.flow.successor(m_active.item->item_name, m_skip_checks, m_log);
    }
    if (!instead) instead = m_active.item ? m_setup.flow.fallback_item : m_setup.flow.start_item;
    if (!m_setup.flow.row(*instead)) {
        m_log.error("unknown item %s, and its default %s has no row either", name, *instead);
        return std::nullopt;
    }
    m_log.error("unknown item %s: going to %s", name, *instead);
    return instead;
}

// ---------------------------------------------------------------------------
// Screen objects

void Director::stamp(DirectorItem& item) const { item.locale_at_requirement = m_deps.locale.current(); }

// Screens are cached by their module, not by item name, so two rows with the same src share one
// object. A fresh request replaces the object and drops the modules in its reload_list from the
// cache, so they are rebuilt when next needed. If the new object cannot be made, the cached one is
// left alone.
std::shared_ptr<DirectorItem> Director::obtain_screen(const std::string& src, bool fresh) {
    auto it = m_screens.find(src);
    if (it == m_screens.end() || fresh) {
        auto make = m_setup.screens.screens.find(src);
        if (make == m_setup.screens.screens.end() || !make->second) return nullptr;
        std::shared_ptr<DirectorItem> item = make->second();
        if (!item) return nullptr;
        if (fresh) {
            for (const std::string& other : item->reload_list) m_screens.erase(other);
        }
        it = m_screens.insert_or_assign(src, std::move(item)).first;
    }
    stamp(*it->second);
    return it->second;
}

// Replacing m_game does not destroy a game screen still on display, because its slot holds its own
// reference. Without a factory the existing object, or null, is returned even when a fresh one was
// asked for.
std::shared_ptr<GameScreenItem> Director::obtain_game(bool fresh) {
    if ((!m_game || fresh) && m_setup.screens.game) m_game = m_setup.screens.game();
    if (m_game) stamp(*m_game);
    return m_game;
}

std::shared_ptr<ComicItem> Director::obtain_comics(bool fresh) {
    if ((!m_comics || fresh) && m_setup.screens.comics) m_comics = m_setup.screens.comics();
    if (m_comics) stamp(*m_comics);
    return m_comics;
}

std::shared_ptr<LoadingItem> Director::obtain_loading(bool fresh) {
    if ((!m_loading || fresh) && m_setup.screens.loading) m_loading = m_setup.screens.loading();
    if (m_loading) stamp(*m_loading);
    return m_loading;
}

// ---------------------------------------------------------------------------
// Loading and swapping

double Director::get_texture_scale(std::string_view item_name, double ref_res,
                                   const std::optional<std::string>& forced) const {
    return texture_scale(texture_size(), item_name, ref_res, forced, m_log);
}

// Comic 3 is "03.csv". The target's own file wins if it exists; otherwise the game's path is
// returned unchecked, and a missing file then reads as empty.
std::string Director::get_comic_data_file(int comic_idx) const {
    const std::string suffix = format("/data/comics/%02i.csv", comic_idx);
    const std::string target = m_setup.path_game_target + suffix;
    std::error_code ec;
    if (!m_setup.path_game_target.empty() && std::filesystem::exists(target, ec)) return target;
    return m_setup.path_game + suffix;
}

// Fills m_queued for the named item, and may first put the loading cover in front of the active
// one. The order is: letterbox, stage setup, cover, then the art of a screen or comic. The texture
// scale and the cover's init read values that reset_screen_params has just set.
void Director::queue_load_item_named(const std::string& name, bool force_reload) {
    const FlowRow* row = m_setup.flow.row(name);
    if (!row) return;
    const Table empty;
    // args points into m_next_item_args, so it must not be read after request_item has replaced
    // that value. This is why a failed queue_game is followed by an immediate return.
    const Table& args = m_next_item_args.if_table() ? *m_next_item_args.if_table() : empty;
    const bool fresh = force_reload || args.get("force_reload").truthy();

    m_load_ctx = name;
    if (row->type == FlowItemType::game && args.has("level_idx")) {
        // Level 3 in mode 1 gives "game/level03/1", the name under which the load timer is logged.
        m_load_ctx = format("game/level%02i/%i", args.get("level_idx"), args.get("level_mode").number_or(0));
    }
    reset_screen_params(row->scissor);
    m_deps.textures.last_preloaded_group_names().clear();

    // A stage whose script does not load goes back before any cover is
    // put up, so nothing is left half-swapped.
    if (row->type == FlowItemType::game && !queue_game(args, fresh)) return;

    bool wanted = row->show_loading;
    if (m_next_item_prevent_loading) {
        wanted = false;
        // Holds for one item only. It is cleared after queue_game has succeeded, so a failed stage
        // leaves it for the item gone back to.
        m_next_item_prevent_loading = false;
    }
    // A cover that is already up stays as it is; a second one is not put over it.
    if (wanted && m_active.item && !m_active.item->is_transition()) {
        if (std::shared_ptr<LoadingItem> cover = obtain_loading(false)) {
            // The image is chosen for the stage being queued; leaving a stage
            // for a screen keeps that stage's image.
            std::optional<int> stage;
            if (auto n = number_arg(args.get("level_idx"))) stage = static_cast<int>(*n);
            else if (auto* running = dynamic_cast<GameScreenItem*>(m_active.item.get()); running && running->stage()) {
                stage = running->stage()->request().level_idx;
            }
            cover->item_name = "loading";
            cover->update_required_textures(name, stage);
            DirectorSlot slot{cover, m_loader.load_textures(cover->required_textures, texture_size(), cover->ref_res,
                                                            false, "", "")};
            append(slot.rows, m_loader.load_sounds(cover->required_sounds, audio_mode()));
            cover->init(static_cast<int>(m_params->get("width").number_or(0)),
                        static_cast<int>(m_params->get("height").number_or(0)), nullptr);
            // Starts the closing movement. The old item moves to m_under_cover, where draw keeps
            // showing it until the cover is shut and update then unloads it.
            cover->close();
            m_under_cover = std::move(m_active);
            m_active = std::move(slot);
        }
    }

    if (row->type == FlowItemType::screen) {
        std::shared_ptr<DirectorItem> item = obtain_screen(row->src, fresh);
        if (!item) {
            m_log.error("no screen module %s for item %s", row->src, name);
            return;
        }
        item->item_name = name;
        item->args = m_next_item_args;
        // A screen shows a few of its groups' frames at a time: the rest of
        // its art is read only if it is drawn.
        DirectorSlot slot{item, m_loader.load_textures(item->required_textures, texture_size(), item->ref_res, true,
                                                       name, m_deps.locale.current(), true)};
        // Needs the item's own reference height, so a screen without one keeps the scale it has.
        if (item->ref_res) item->screen_scale = get_texture_scale(name, *item->ref_res);
        append(slot.rows, m_loader.load_sounds(item->required_sounds, audio_mode()));
        m_queued = std::move(slot);
    } else if (row->type == FlowItemType::comic) {
        queue_comic(args, fresh);
    }
    if (m_queued.item) m_log.debug("queued item: %s", m_queued.item->item_name);
    // Taken after everything has been queued. report_load_progress measures what is left against
    // this number.
    m_load_total = m_deps.textures.queued() + m_deps.sounds.queued();
}

// Builds the stage and gathers all art and sounds it needs, then queues it, directly or behind a
// comic. False means that nothing was queued and another item has been requested instead; the
// caller must stop there.
bool Director::queue_game(const Table& args, bool fresh) {
    // A stage queued from a stage gets its own screen object: the one
    // leaving is released (its stage dropped) after the new one is set up.
    const bool from_stage = m_game && (m_active.item == m_game || m_under_cover.item == m_game);
    std::shared_ptr<GameScreenItem> game = obtain_game(fresh || from_stage);
    auto go_back = [&](const std::string& why) {
        m_log.error("stage could not be set up: %s", why);
        TablePtr outcome = Table::make_record({{"error", why}});
        // Goes back to the active screen, reloaded, or to the start item if none is active or a
        // cover is up. If a stage is running, the fallback item is used, since a stage cannot be
        // reopened without its level data.
        std::string back = m_active.item && !m_active.item->is_transition() ? m_active.item->item_name
                                                                            : m_setup.flow.start_item;
        if (dynamic_cast<GameScreenItem*>(m_active.item.get())) back = m_setup.flow.fallback_item;
        outcome->set("force_reload", true);
        request_item(back, Value(outcome));
        return false;
    };
    if (!game) return go_back("no game screen");
    const auto level_idx = number_arg(args.get("level_idx"));
    if (!level_idx) return go_back("no level_idx");
    game->item_name = "game";
    // The stage may draw at most at the tick rate: a tick of 1/60 gives 60.
    game->max_fps = 1 / tick_length();

    StageRequest request;
    request.level_idx = static_cast<int>(*level_idx);
    // Level 3 becomes "level03".
    request.level_name = format("level%02i", request.level_idx);
    request.level_mode = args.get("level_mode").number_or(GAME_MODE_CAMPAIGN);
    request.level_challenge = args.get("level_challenge");
    request.level_difficulty = args.get("level_difficulty").number_or(DIFFICULTY_NORMAL);
    // The -auto switch plays every stage of the run, also those the menus start.
    request.auto_player = args.get("auto_player").truthy() || (m_params && m_params->get("auto_player").truthy());
    request.screen_scale = get_texture_scale("game", REF_H);
    request.texture_size = texture_size();
    StageMade made = m_deps.stages.make_stage(request);
    if (!made.stage) return go_back(format("%s: %s", request.level_name, made.error));
    StageHandle& stage = *made.stage;

    const std::string size = texture_size();
    const std::string locale = m_deps.locale.current();
    DirectorSlot slot{game, {}};
    std::vector<std::string> textures = game->required_textures;
    for (std::string& g : stage.required_textures()) textures.push_back(std::move(g));
    // Three loads on purpose: the game's and the stage's groups, the interface's groups with their
    // own reference size, and the groups that are read only when they are drawn.
    append(slot.rows, m_loader.load_textures(textures, size, game->ref_res, true, "game", locale));
    append(slot.rows, m_loader.load_textures(game->gui_required_textures, size, game->gui_ref_res, true, "game_gui",
                                             locale));
    append(slot.rows, m_loader.load_textures(game->textures_when_drawn, size, game->ref_res, true, "game", locale, true));
    std::vector<std::string> sounds = game->required_sounds;
    for (std::string& g : stage.required_sounds()) sounds.push_back(std::move(g));

    TablePtr player_slot = m_deps.persistence.load_slot();
    StageDeal deal = m_deps.stages.deal(player_slot, request.level_mode, stage.max_heroes());
    const Table* heroes = player_slot ? player_slot->get("heroes").if_table() : nullptr;
    const Table* challenge = request.level_challenge.if_table();
    const Table* restrictions = challenge ? challenge->get("restrictions").if_table() : nullptr;
    // A challenge's forced hero replaces the dealt heroes only for saves that have a selected hero
    // but no team.
    if (heroes && heroes->has("selected") && !heroes->has("team") && restrictions &&
        restrictions->get("forced_hero").is_string()) {
        deal.heroes = {restrictions->get("forced_hero").as_string()};
    }
    std::vector<std::string> art;
    for (const std::string& hero : deal.heroes) {
        // A hero's art group has the prefix "go_" while its sound group is the bare name. Towers,
        // items and powers below have their own prefixes for both.
        art.push_back("go_" + hero);
        sounds.push_back(hero);
    }

    std::vector<std::string> towers;
    // The deal's list has priority. Otherwise the stage's available towers are used, and failing
    // that the player's selection. Without a selection in the save the list stays empty, even if
    // the stage names towers.
    if (deal.towers) {
        towers = *deal.towers;
    } else if (const Table* selected = field_table(player_slot, "towers", "selected")) {
        if (auto available = stage.available_towers()) {
            static constexpr std::string_view k_prefix = "tower_build_";
            for (std::string name : *available) {
                // "tower_build_archer" becomes "archer", the form the art and sound group names
                // are built from.
                if (name.starts_with(k_prefix)) name.erase(0, k_prefix.size());
                towers.push_back(std::move(name));
            }
        } else {
            towers = string_list(Value(std::make_shared<Table>(*selected)));
        }
    }
    std::vector<std::string> items;
    if (const Table* selected = field_table(player_slot, "items", "selected")) {
        items = string_list(Value(std::make_shared<Table>(*selected)));
    }
    // The stage is told what was loaded for it before the lists are used to build group names.
    stage.loaded_towers = towers;
    stage.loaded_items = items;
    for (const std::string& tower : towers) {
        art.push_back("go_towers_" + tower);
        sounds.push_back("tower_" + tower);
    }
    for (const std::string& item : items) {
        art.push_back("go_items_" + item);
        sounds.push_back("item_" + item);
    }
    std::vector<std::string> powers;
    if (deal.powers) powers = *deal.powers;
    else if (const Table* selected = field_table(player_slot, "powers", "selected")) {
        powers = string_list(Value(std::make_shared<Table>(*selected)));
    }
    for (const std::string& power : powers) {
        art.push_back("go_power_" + power);
        sounds.push_back("powers_" + power);
    }
    append(slot.rows, m_loader.load_textures(art, size, game->ref_res, true, "game", locale));
    append(slot.rows, m_loader.load_sounds(sounds, audio_mode()));
    game->set_stage(made.stage);

    const auto comic_idx = stage.show_comic_idx();
    // A comic is shown before a campaign stage only, not before another mode or a challenge.
    if (comic_idx && request.level_mode == GAME_MODE_CAMPAIGN && request.level_challenge.is_nil()) {
        if (std::shared_ptr<ComicItem> comic = obtain_comics(fresh)) {
            comic->item_name = "comics";
            comic->comic_idx = *comic_idx;
            comic->required_textures = {format("comic_%s", *comic_idx)};
            comic->level_idx = request.level_idx;
            comic->comic_data = read_text_file_whole(get_comic_data_file(*comic_idx));
            // Ties the comic to this stage; item_done_callback compares it with the parked slot to
            // know where the comic leads.
            comic->game_item = game;
            DirectorSlot comic_slot{comic, m_loader.load_textures(comic->required_textures, size, comic->ref_res, true,
                                                                  "comic", locale)};
            // The stage waits here complete with its rows. Its art is already in the loading
            // queues, so no second load is needed when the comic ends.
            m_comic_game = std::move(slot);
            m_queued = std::move(comic_slot);
            return true;
        }
    }
    m_queued = std::move(slot);
    return true;
}

// A comic opened by itself, with its number in "custom"; a missing or unreadable number means
// comic 0.
void Director::queue_comic(const Table& args, bool fresh) {
    std::shared_ptr<ComicItem> comic = obtain_comics(fresh);
    if (!comic) {
        m_log.error("no comic screen");
        return;
    }
    const int idx = static_cast<int>(number_arg(args.get("custom")).value_or(0));
    comic->item_name = "comics";
    comic->args = m_next_item_args;
    comic->comic_idx = idx;
    // The comic object is reused, so the level and the stage of an earlier use are cleared. A
    // leftover game_item would make show_queued_item take this for a comic in front of a stage.
    comic->level_idx.reset();
    comic->game_item = nullptr;
    comic->required_textures = {"loading_common", format("comic_%s", idx)};
    comic->comic_data = read_text_file_whole(get_comic_data_file(idx));
    m_queued = {comic, m_loader.load_textures(comic->required_textures, texture_size(), comic->ref_res, true, "",
                                              m_deps.locale.current())};
}

bool Director::queued_item_ready() {
    // The sounds are asked only once the images are done.
    return m_deps.textures.queue_done() && m_deps.sounds.queue_done();
}

// Takes the slot by value, so the caller's slot is given up by the move. Rows put off by an
// earlier call are released first, even if this slot is empty; postponed art thus lives for one
// more swap.
void Director::unload_item(DirectorSlot slot, bool postponed) {
    if (!m_pending_unloads.empty()) {
        m_loader.release(m_pending_unloads);
        m_pending_unloads.clear();
    }
    if (!slot.item) {
        m_log.debug("item nil");
        return;
    }
    DirectorItem& item = *slot.item;
    auto* game = dynamic_cast<GameScreenItem*>(&item);
    // Such a screen is neither destroyed nor are its rows released, so it can come back without
    // loading. A game screen ignores the flag, since its stage has to be dropped.
    if (item.keep_loaded && !game) return;
    if (postponed) append(m_pending_unloads, std::move(slot.rows));
    else m_loader.release(slot.rows);
    item.destroy();
    if (game) game->set_stage(nullptr);
}

// Holds the item weakly, because an item that stored a callback owning itself would never be
// freed. The name is copied so that an outcome can still be followed up after the item is gone.
// The callback also keeps a plain pointer to this director and must not be called after it is
// destroyed.
DoneCallback Director::done_callback_for(const std::shared_ptr<DirectorItem>& item) {
    std::weak_ptr<DirectorItem> weak = item;
    std::string name = item->item_name;
    return [this, weak, name](const Value& outcome) {
        std::shared_ptr<DirectorItem> caller = weak.lock();
        item_done_callback(caller.get(), name, outcome);
    };
}

const IsmState* Director::ism_state() const {
    return m_active.item ? m_active.item->get_ism_state() : nullptr;
}

void Director::show_queued_item() {
    const Value& args = m_queued.item->args;
    // Read from the incoming item, before the move below empties m_queued. It asks for the
    // outgoing item's art to be kept until the next unload.
    const bool postponed = args.is_table() && args.if_table()->get("postpone_unload").truthy();
    unload_item(std::move(m_active), postponed);
    m_active = std::move(m_queued);
    m_queued = {};
    m_queued_item_init = false;
    DirectorItem& shown = *m_active.item;
    // Sent after the swap, so a listener that asks for the active item's state gets the new one.
    m_deps.signals.emit(SGN_DIRECTOR_ITEM_SHOWN, shown.item_name);
    // The load name is kept while a comic stands in front of a stage, so the end of the timer is
    // logged when the stage itself appears.
    if (auto* comic = dynamic_cast<ComicItem*>(&shown); comic && comic->game_item) {
        m_log.debug("timer start %s/comic/%02i", m_load_ctx, comic->comic_idx);
    } else if (!m_load_ctx.empty()) {
        m_log.debug("timer end %s", m_load_ctx);
        m_load_ctx.clear();
    }
    shown.limit_fps = frame_cap_for(shown, *m_params);
}

// One step of the whole machine. A request is taken up first, then the active item is updated,
// then at most one step of the swap is made. With a cover the steps are: closed, old item
// unloaded, new item initialised, drawn once, cover opened, swapped. Without a cover the item is
// initialised in one update and shown in a later one.
void Director::update(double dt) {
    m_deps.sounds.update(dt);

    if (m_next_item_name) {
        std::string name = *m_next_item_name;
        // Cleared before loading, because a failed stage requests another item from within the
        // call below, and that request has to survive for the next update.
        m_next_item_name.reset();
        if (auto resolved = resolve_item_name(name)) {
            // The arguments were meant for the unknown name and are not passed to the item that
            // replaces it.
            if (*resolved != name) m_next_item_args = Value(Table::make());
            // Kept for reload_keys, which requests the same item again with the same arguments.
            m_last_item_name = *resolved;
            m_last_item_args = m_next_item_args;
            queue_load_item_named(*resolved, m_force_reload);
        }
        m_queued_item_init = false;
        m_queued_item_first_draw = false;
        m_force_reload = false;
    }

    if (m_active.item) m_active.item->update(dt);

    std::string state;
    if (m_active.item && m_active.item->is_transition()) state = m_active.item->transition_state();
    // While the cover moves, nothing is unloaded or swapped, so the picture under it does not
    // change in sight of the player.
    const bool moving = state == "closing" || state == "opening";
    if (!moving) {
        // An empty state means that the active item is no transition. Otherwise the old item may
        // go only when the cover is fully closed.
        if (m_under_cover.item && (state.empty() || state == "closed")) {
            unload_item(std::move(m_under_cover), false);
            m_under_cover = {};
        }
        if (m_queued.item && queued_item_ready()) {
            if (m_active.item && m_active.item->hold_enabled()) {
                // the cover holds the swap back
            } else if (!m_queued_item_init) {
                std::shared_ptr<DirectorItem> item = m_queued.item;
                item->init(static_cast<int>(m_params->get("width").number_or(0)),
                           static_cast<int>(m_params->get("height").number_or(0)), done_callback_for(item));
                // Objects are reused, so the guard still set from the last showing has to be
                // cleared, or the item's next outcome would be ignored.
                item->done_callback_called = false;
                m_queued_item_init = true;
                m_queued_item_first_draw = false;
                // Two ticks ahead of the first draw, so the item is not drawn in its bare initial
                // state.
                item->update(2 * tick_length());
            } else if (state == "closed" && m_queued_item_first_draw) {
                // The cover opens only after draw has shown the new item beneath it once. While it
                // opens the state counts as moving; when that is over, the last branch swaps the
                // slots.
                m_active.item->open();
            } else {
                show_queued_item();
            }
        }
    }

    report_load_progress();
    if (m_deps.ism) m_deps.ism->update(dt, ism_state());
    m_deps.services.update(dt);
}

void Director::report_load_progress() {
    auto* cover = dynamic_cast<LoadingItem*>(m_active.item.get());
    if (!cover || !m_queued.item) return;
    // Every group counts the same: a measure of the queue, not of bytes.
    const std::size_t left = m_deps.textures.queued() + m_deps.sounds.queued();
    double p = 1;
    if (!m_queued_item_init && m_load_total > 0) {
        // With 10 groups at the start and 4 left this gives 0.6. The min keeps it from going below
        // 0 if more is queued later, and an empty load or an initialised item shows 1.
        p = 1 - static_cast<double>(std::min(left, m_load_total)) / static_cast<double>(m_load_total);
    }
    cover->set_load_progress(p);
}

// Draws at most two items: the one under the cover, then the active one on top. A closing cover
// has the old item beneath it; after that the new one is drawn as soon as it is initialised.
void Director::draw(Renderer& renderer) {
    if (!m_active.item) return;
    const bool scissor = m_letterbox.computed && m_letterbox.enabled && !m_active.item->no_scissor;
    if (scissor) {
        renderer.set_scissor(PixelRect{m_letterbox.x, m_letterbox.y, m_letterbox.w, m_letterbox.h});
    }
    const bool closing = m_active.item->is_transition() && m_active.item->transition_state() == "closing";
    if (closing && m_under_cover.item) {
        m_under_cover.item->draw(renderer);
    } else if (m_queued.item && m_queued_item_init) {
        m_queued.item->draw(renderer);
        // Tells update that the new item has been on screen once, which allows the cover to open.
        m_queued_item_first_draw = true;
    }
    m_active.item->draw(renderer);
    // The clip area is lifted again so that it does not cut off what is drawn after the director.
    if (scissor) renderer.set_scissor(std::nullopt);
}

// ---------------------------------------------------------------------------
// Screen parameters and frame pacing

void Director::reset_screen_params(std::optional<bool> force_scissor) {
    if (m_deps.window) {
        const PixelSize size = m_deps.window->drawable_size();
        m_params->set("width", size.w);
        m_params->set("height", size.h);
    }
    const double w = m_params->get("width").number_or(0);
    const double h = m_params->get("height").number_or(0);
    m_letterbox = fit_letterbox(w, h, MIN_SCREEN_ASPECT(m_setup.target), MAX_SCREEN_ASPECT(m_setup.target), m_letterbox);
    if (force_scissor) {
        m_log.info("forcing scissor value to %s", *force_scissor);
        m_letterbox.enabled = *force_scissor;
    }
    m_log.info("resetting screen params. w,h:%s,%s scissor:%s %s,%s,%s,%s", w, h, m_letterbox.enabled, m_letterbox.x,
               m_letterbox.y, m_letterbox.w, m_letterbox.h);
}

void Director::limit_fps(double start_ts, double sleep_delay) {
    if (m_active.item) limit_frame(m_deps.system, m_active.item->limit_fps, start_ts, sleep_delay);
}

// ---------------------------------------------------------------------------
// Input

void Director::reload_keys() {
    m_deps.remote.reload();
    if (auto* running = dynamic_cast<GameScreenItem*>(m_active.item.get()); running && running->stage()) {
        if (m_keys_down.contains("lctrl")) {
            const StageRequest& r = running->stage()->request();
            m_force_reload = true;
            request_item("game", Value(Table::make_record({{"level_idx", r.level_idx},
                                                          {"level_mode", r.level_mode},
                                                          {"level_difficulty", r.level_difficulty},
                                                          {"force_reload", true}})));
        } else {
            m_log.error("FORCING RELOAD OF GUI ONLY");
            running->rebuild_gui();
        }
        return;
    }
    m_log.error("FORCING RELOAD OF %s", m_last_item_name);
    m_force_reload = true;
    request_item(m_last_item_name, m_last_item_args);
}

void Director::keypressed(std::string_view key, bool repeat) {
    // Recorded before the shortcuts are tested, so that they see all keys held at this moment.
    m_keys_down.emplace(key);
    if (m_deps.ism) m_deps.ism->set_last_input(InputKind::keyboard, ism_state());
    if (key == "tab" && m_deps.window && m_deps.window->fullscreen() != FullscreenMode::windowed &&
        m_setup.target.os == "OS X" && (m_keys_down.contains("lgui") || m_keys_down.contains("rgui"))) {
        m_deps.window->minimize();
        return;
    }
    // Debug builds only: left shift and r, once per press, since a held key must not queue reload
    // after reload.
    if (m_setup.debug && key == "r" && m_keys_down.contains("lshift") && !repeat) {
        reload_keys();
        return;
    }
    // The item sees the key first; only a key it does not consume reaches the input state machine.
    if (m_active.item && m_active.item->keypressed_consumed(key, repeat)) return;
    if (m_deps.ism) m_deps.ism->key_pressed(ism_state(), key, repeat);
}

void Director::keyreleased(std::string_view key) {
    // Looked up first and erased by iterator, since the lookup accepts a string_view. A release
    // without a recorded press is ignored here but still passed on.
    if (auto it = m_keys_down.find(key); it != m_keys_down.end()) m_keys_down.erase(it);
    if (m_active.item) m_active.item->keyreleased(key);
    if (m_deps.ism) m_deps.ism->key_released(key);
}

void Director::textinput(std::string_view text) {
    if (m_active.item) m_active.item->textinput(text);
}

void Director::mousepressed(double x, double y, int button, bool touch) {
    // A press that comes from a touch does not count as mouse input, so the last input kind is not
    // switched to the mouse.
    if (!touch && m_deps.ism) m_deps.ism->set_last_input(InputKind::mouse, ism_state());
    if (m_cursor_down && m_deps.window)
        m_deps.window->set_cursor(m_cursor_down->image, m_cursor_down->hot_x, m_cursor_down->hot_y);
    if (m_active.item) m_active.item->mousepressed(x, y, button, touch);
}

void Director::mousereleased(double x, double y, int button, bool touch) {
    // Puts the raised pointer back after mousepressed has shown the lowered one; each is skipped
    // if its image did not load.
    if (m_cursor_up && m_deps.window)
        m_deps.window->set_cursor(m_cursor_up->image, m_cursor_up->hot_x, m_cursor_up->hot_y);
    if (m_active.item) m_active.item->mousereleased(x, y, button, touch);
}

void Director::mousemoved(double x, double y, double dx, double dy, bool touch) {
    if (m_active.item) m_active.item->mousemoved(x, y, dx, dy, touch);
}

void Director::wheelmoved(double dx, double dy) {
    if (m_deps.ism) m_deps.ism->set_last_input(InputKind::mouse, ism_state());
    if (m_active.item) m_active.item->wheelmoved(dx, dy);
}

void Director::touchpressed(std::int64_t id, double x, double y, double dx, double dy, double pressure) {
    if (m_deps.ism) m_deps.ism->set_last_input(InputKind::touch, ism_state());
    if (m_active.item) m_active.item->touchpressed(id, x, y, dx, dy, pressure);
}

void Director::touchreleased(std::int64_t id, double x, double y, double dx, double dy, double pressure) {
    if (m_active.item) m_active.item->touchreleased(id, x, y, dx, dy, pressure);
}

void Director::touchmoved(std::int64_t id, double x, double y, double dx, double dy, double pressure) {
    if (m_deps.ism) m_deps.ism->set_last_input(InputKind::touch, ism_state());
    if (m_active.item) m_active.item->touchmoved(id, x, y, dx, dy, pressure);
}

void Director::gamepadpressed(int joystick, std::string_view button) {
    if (m_deps.ism) m_deps.ism->set_last_input(InputKind::gamepad, ism_state());
    if (!m_active.item) return;
    // The item handles the button before the state machine does, and ism_state is asked again
    // afterwards so that it reflects what the item changed.
    m_active.item->gamepadpressed(joystick, button);
    if (m_deps.ism) m_deps.ism->button_pressed(ism_state(), joystick, button);
}

void Director::gamepadreleased(int joystick, std::string_view button) {
    if (m_active.item) m_active.item->gamepadreleased(joystick, button);
}

void Director::gamepadaxis(int joystick, std::string_view axis, double value) {
    if (m_active.item) m_active.item->gamepadaxis(joystick, axis, value);
}

void Director::joystickadded(int joystick) {
    // The state machine learns of the device before the item does, and the signal goes out last,
    // when both know it. Removal follows the same order.
    if (m_deps.ism) m_deps.ism->joystick_added(joystick);
    if (m_active.item) m_active.item->joystickadded(joystick);
    m_deps.signals.emit("joystick-added", joystick);
}

void Director::joystickremoved(int joystick) {
    if (m_deps.ism) m_deps.ism->joystick_removed(joystick);
    if (m_active.item) m_active.item->joystickremoved(joystick);
    m_deps.signals.emit("joystick-removed", joystick);
}

void Director::resize(int w, int h) {
    m_log.debug(">>>>>>>>> screen size changed to %s,%s", w, h);
    // With a window, reset_screen_params asks it for the drawable size, so the numbers given here
    // matter only without one. The item is told after the letterbox has been computed anew.
    if (!m_deps.window) {
        m_params->set("width", w);
        m_params->set("height", h);
    }
    reset_screen_params();
    if (m_active.item) m_active.item->resize(w, h);
}

void Director::focus(bool has_focus) {
    m_log.paranoid("++++++++++ focus changed to :%s ++++++++++", has_focus);
    if (m_active.item) m_active.item->focus(has_focus);
    m_deps.signals.emit("focus-changed", has_focus);
}

void Director::filedropped(std::string_view path) {
    if (m_active.item) m_active.item->filedropped(path);
}

}  // namespace zq
