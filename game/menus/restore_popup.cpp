/*
 * Runs the restore popup as a small state machine: check_link takes a token out of a waiting link,
 * open_for_token vets it and starts the fetch, fetched turns the answer into a slot or an amount
 * of gems, and slot_chosen writes that to the save. m_token, m_slot and m_gems carry the pending
 * restore between these steps. The answer comes later through a callback, and m_alive, m_request
 * and m_state together decide whether it still counts. A token is recorded as used only after the
 * save has succeeded.
 */
#include "game/menus/restore_popup.hpp"

#include <algorithm>
#include <cmath>

#include "framework/core/pattern.hpp"
#include "framework/persist/saved_text.hpp"
#include "framework/persist/slot_progress.hpp"
#include "framework/persist/storage.hpp"
#include "framework/services/client_setup.hpp"
#include "framework/services/deep_links.hpp"
#include "framework/services/http_codecs.hpp"
#include "framework/services/http_client.hpp"
#include "framework/services/service_settings.hpp"
#include "framework/shell/features.hpp"
#include "framework/ui/kit_views.hpp"
#include "game/menus/menu_screen.hpp"
#include "game/menus/popup_fit.hpp"
#include "game/menus/slots_window.hpp"

namespace zq {

namespace {

// The global save's list of the restore tokens already paid out, newest
// last: as digests, so that the save never holds a token that still works.
constexpr const char* k_used_key = "restore_used_tokens";
// Bounds the list in the save: with 64 digests stored, a new one pushes out the oldest.
constexpr std::size_t k_used_kept = 64;
// Caps the gems that come with a link, not the slot's total after they are added.
constexpr double k_max_gems = 1e6;
// The popup's width with its close button: narrower screens scale it down.
constexpr double k_design_width = 1100;

// Must name each node that nodes_of can return: show_state hides these before showing the new
// state's nodes, so one left out here would stay visible once its state is over.
constexpr const char* k_state_nodes[] = {"restore_in_progress",     "restore_error_label",     "restore_error_code_label",
                                         "restore_pick_slot_label", "restore_new_stats",       "restore_slots",
                                         "restore_pick_slot_add_gems_label", "restore_add_gems"};

std::vector<const char*> nodes_of(RestorePopup::State s) {
    switch (s) {
        case RestorePopup::State::fetching: return {"restore_in_progress"};
        case RestorePopup::State::failed: return {"restore_error_label", "restore_error_code_label"};
        case RestorePopup::State::full: return {"restore_pick_slot_label", "restore_new_stats", "restore_slots"};
        case RestorePopup::State::gems: return {"restore_pick_slot_add_gems_label", "restore_add_gems", "restore_slots"};
        case RestorePopup::State::closed: break;
    }
    return {};
}

// Rounds down first, then clamps: with a range of 1 to 3, 2.9 becomes 2 and 7 becomes 3. NaN and
// both infinities become `low`. A missing or non-number value is left as it is.
void clamp_number(Table& t, std::string_view key, double low, double high) {
    const double* d = t.get(key).if_number();
    if (!d) return;
    const double v = std::isfinite(*d) ? std::clamp(std::floor(*d), low, high) : low;
    t.set(key, v);
}

// Saved digests are compared with fresh ones, so changing the fixed text or the encoding would
// make the tokens already recorded look unused.
std::string token_digest(const std::string& token) { return base64_encode(hmac_sha1("zq6-restore", token)); }

// Shows whole numbers from 0 up: 12.7 gives "12" and -3 gives "0". With 0.0 as the first argument
// of std::max, NaN also ends as 0.
std::string label_text(double n) { return std::to_string(static_cast<long long>(std::max(0.0, std::floor(n)))); }

}  // namespace

// The click handlers set here capture `this`, so the object must live as long as the popup's
// buttons can be clicked.
RestorePopup::RestorePopup(MenuScreen& screen, ZView& popup) : m_screen(screen), m_popup(popup) {
    m_popup.hidden = true;
    fit_popup_contents(m_screen, m_popup, k_design_width);
    if (ZView* close_button = m_popup.ci("restore_view_close_button"))
        close_button->on_click_fn = [this](ZView&) { close(); };
    // Slots count from 1. Both plates of a slot get the same handler, since fill_slots shows one
    // or the other depending on whether the slot holds a save.
    for (int i = 1; i <= Storage::slot_count; ++i) {
        ZView* slot = m_popup.ci("restore_slot_" + std::to_string(i));
        if (!slot) continue;
        for (const char* plate : {"slot_empty", "slot_used"})
            if (ZView* p = slot->ci(plate)) p->on_click_fn = [this, i](ZView&) { slot_chosen(i); };
        // The restore replaces or adds to a slot; deleting stays on the slots window.
        if (ZView* del = slot->ci("slot_delete_request")) del->hidden = true;
    }
}

// The fetch callback holds its own share of this flag, so it can still read it after the popup
// object is gone.
RestorePopup::~RestorePopup() { *m_alive = false; }

// The length is checked first, so "short" fails on its 5 characters, and "..%2F..%2Fadmin00" fails
// on its dots and percent signs. The characters are taken as unsigned because std::isalnum is
// undefined for negative values.
bool RestorePopup::token_ok(const std::string& token) {
    if (token.size() < 8 || token.size() > 128) return false;
    return std::all_of(token.begin(), token.end(), [](unsigned char c) { return std::isalnum(c) || c == '-' || c == '_'; });
}

// Works on a deep copy, so the caller's table keeps its values. Data that is no table is returned
// unchanged.
Value RestorePopup::sanitized(const Value& data, const std::vector<std::string>& achievements, double last_level) {
    const Table* d = data.if_table();
    if (!d) return data;
    TablePtr out = d->deep_copy();
    clamp_number(*out, "restore_gems", 0, k_max_gems);
    if (Table* levels = out->get("restore_levels").if_table()) {
        // Beyond the last stage is every stage; below 1 stays for the check to refuse.
        if (const double* n = levels->get("last_unlocked_index").if_number(); n && *n > last_level)
            levels->set("last_unlocked_index", last_level);
        clamp_number(*levels, "difficulty", DIFFICULTY_EASY, DIFFICULTY_IMPOSSIBLE);
        clamp_number(*levels, "stars", 1, 3);
    }
    // Builds a new list from the array part: entries that are not strings, or not an exact match
    // for a known name, are left out. With an empty `achievements`, no name gets through.
    if (const Table* list = out->get("restore_achievements").if_table()) {
        TablePtr known = Table::make();
        for (const Value& v : list->array()) {
            if (const std::string* name = v.if_string();
                name && std::find(achievements.begin(), achievements.end(), *name) != achievements.end())
                known->push(*name);
        }
        out->set("restore_achievements", known);
    }
    for (const char* key : {"restore_hero_levels", "restore_power_levels"}) {
        if (Table* levels = out->get(key).if_table()) {
            // The keys are gathered first so that no value is set while for_each is still walking
            // the table.
            std::vector<Key> keys;
            levels->for_each([&](const Key& k, const Value&) { keys.push_back(k); });
            for (const Key& k : keys) {
                if (const double* n = levels->get(k).if_number())
                    levels->set(k, std::isfinite(*n) ? std::clamp(std::floor(*n), 0.0, 1000.0) : 0.0);
            }
        }
    }
    return Value(out);
}

// The link is only looked at until a token has been cut out of it; each earlier return leaves it
// unaccepted. True means the link was taken, even if open_for_token then shows an error for its
// token.
bool RestorePopup::check_link() {
    MenuServices& s = m_screen.services();
    if (!s.platform_service || !s.restore_slot) return false;
    if (s.features && !s.features->get("has_restore_savegame").truthy()) return false;
    auto* links = dynamic_cast<DeepLinkService*>(s.platform_service("deep_links"));
    if (!links) return false;
    const Value link = links->get_link();
    const std::string* text = link.if_string();
    const Value pattern = s.remote_value ? s.remote_value("restore_extract_token_regex") : Value();
    if (!text || !pattern.is_string()) return false;
    // The length cap comes before the pattern, so an overlong text never reaches the matcher.
    if (!link_within_cap(*text, m_screen.log(), "restore link")) return false;
    std::string token;
    try {
        const std::optional<PatternMatch> m = Pattern(pattern.as_string()).match(*text);
        if (!m || m->captures.empty()) return false;
        // A capture is a pair of start and end offsets, hence the subtraction: 10 and 21 give 11
        // characters.
        token = text->substr(m->captures[0].first, m->captures[0].second - m->captures[0].first);
    } catch (const PatternError& e) {
        m_screen.log().error("restore_extract_token_regex: %s", e.what());
        return false;
    }
    // Accepted before the popup opens, so that the next look at the service does not find the same
    // link again.
    links->accept_link(link);
    open_for_token(token);
    return true;
}

void RestorePopup::open_for_token(const std::string& token) {
    MenuServices& s = m_screen.services();
    // A link that arrives while the popup is open reuses it. The callback keeps m_state right when
    // the screen closes the popup without going through close().
    if (m_state == State::closed) m_screen.show_as_popup(m_popup, [this] { m_state = State::closed; });
    // Drops what an earlier link left behind, so that after a refusal there is no old slot or
    // token to save.
    m_token.clear();
    m_slot.reset();
    if (!token_ok(token)) {
        m_screen.log().warning("restore token refused: not 8 to 128 letters, digits, - or _");
        fail("token");
        return;
    }
    if (token_used(token)) {
        m_screen.log().warning("restore token already used");
        fail("used");
        return;
    }
    const Value format = s.remote_value ? s.remote_value("restore_url_fmt") : Value();
    std::string url = format.is_string() ? format.as_string() : std::string();
    // The token goes in by plain replacement of the first "%s"; the configured text is never used
    // as a format string.
    const std::size_t at = url.find("%s");
    if (at == std::string::npos) {
        m_screen.log().error("restore_url_fmt has no place for the token");
        fail("url");
        return;
    }
    url.replace(at, 2, percent_encode(token));
    // Checked on the finished address, with the token already in it, so what is tested is what
    // gets fetched.
    const UrlParts parts = url_parts(url);
    if (parts.scheme != "https" || parts.host.empty()) {
        m_screen.log().error("restore address refused: not an https address");
        fail("url");
        return;
    }
    auto* http = s.platform_service ? dynamic_cast<HttpClientService*>(s.platform_service("http")) : nullptr;
    if (!http || !http->inited) {
        m_screen.log().warning("no HTTP service: the restore data cannot be fetched");
        fail("http");
        return;
    }
    // Kept only once the checks have passed; slot_chosen later records this token as used.
    m_token = token;
    show_state(State::fetching);
    m_request = http->get(
        url, {{"accept", "text/plain"}},
        [this, alive = m_alive](int status, PendingRequest& r, const std::string& u, int code,
                                const std::optional<HttpHeaderMap>&, const std::optional<std::string>& body) {
            // A popup gone, or a fetch asked again since, ignores the answer.
            if (!*alive || r.id != m_request) return;
            fetched(status, code, u, body);
        });
    // A negative id means no request is under way, so the error is shown at once instead of
    // waiting for an answer.
    if (m_request < 0) fail("http");
}

// The transport status is judged before the HTTP code, and either number can become the error code
// shown. A 200 without a body fails as well, with "200" as its code.
void RestorePopup::fetched(int status, int code, const std::string& url, const std::optional<std::string>& body) {
    m_request = -1;
    // An answer can still match m_request when the screen closed the popup itself, or when a newer
    // link was refused before its own fetch; the state tells these cases apart.
    if (m_state != State::fetching) return;
    if (status != 0) {
        fail(std::to_string(status));
        return;
    }
    if (code != 200 || !body) {
        fail(std::to_string(code));
        return;
    }
    // The address was checked before the fetch (https, the configured host;
    // the transport follows no redirect); the text is read, never run.
    (void)url;
    // Bounds the work an answer can cause: at most 64 KiB of text, and tables nested nine deep are
    // already refused.
    SaveLimits limits;
    limits.max_bytes = 65536;
    limits.max_depth = 8;
    std::string why;
    const std::optional<TablePtr> read = read_saved_text(*body, limits, &why);
    const TablePtr data = read ? *read : nullptr;
    if (!data) {
        m_screen.log().error("restore data is invalid :%s", why);
        fail("data");
        return;
    }
    MenuServices& s = m_screen.services();
    const double last = s.game_settings ? s.game_settings->get("last_level").number_or(24) : 24;
    // Cleaned before restore_slot sees it, so the slot is built from values already in range: 99
    // as the last unlocked level becomes 24 when that is the last one.
    const Value clean = sanitized(Value(data), achievement_names(), last);
    bool gems_only = false;
    // restore_slot also sets gems_only, which picks the state below; a null result means the data
    // was refused, for instance for another game.
    TablePtr slot = s.restore_slot(clean, gems_only);
    if (!slot) {
        fail("data");
        return;
    }
    m_slot = slot;
    m_gems = clean.as_table()->get("restore_gems").number_or(0);
    // Must come before show_state, which reads which plate of the first slot is visible to place
    // the focus.
    fill_slots();
    if (gems_only) {
        if (auto* l = m_popup.ci_as<ZLabel>("l_gems")) l->text = label_text(m_gems);
        show_state(State::gems);
    } else {
        const Table empty;
        const SlotProgress p = get_slot_progress(slot.get(), s.game_settings ? *s.game_settings : empty);
        if (auto* l = m_popup.ci_as<ZLabel>("l_stars")) l->text = label_text(p.total);
        show_state(State::full);
    }
}

void RestorePopup::fill_slots() {
    Storage* storage = m_screen.services().storage;
    for (int i = 1; i <= Storage::slot_count; ++i) {
        ZView* view = m_popup.ci("restore_slot_" + std::to_string(i));
        if (!view || !storage) continue;
        const TablePtr slot = storage->load_slot(i);
        // The two plates are set as opposites, so a slot shows one of them at a time.
        if (ZView* e = view->ci("slot_empty")) e->hidden = slot != nullptr;
        if (ZView* u = view->ci("slot_used")) u->hidden = slot == nullptr;
        if (ZView* d = view->ci("slot_delete")) d->hidden = true;
        if (!slot) continue;
        const SlotProgress p = get_slot_progress(slot.get(), storage->game_settings());
        if (auto* l = view->ci_as<ZLabel>("label_stars")) l->text = label_text(p.total);
        if (auto* l = view->ci_as<ZLabel>("label_slot_name")) l->text = slot_name(m_screen, i);
    }
}

// Clicks count only while a restore is waiting for its slot, so a click in the failed or fetching
// state changes nothing.
void RestorePopup::slot_chosen(int index) {
    Storage* storage = m_screen.services().storage;
    if (!storage || !m_slot || (m_state != State::full && m_state != State::gems)) return;
    bool saved = false;
    if (m_state == State::full) {
        saved = storage->save_slot(m_slot, index);
    } else {
        // Gems go onto the slot; an empty one starts a new game with them.
        TablePtr slot = storage->load_slot(index);
        if (!slot) slot = storage->new_slot(index);
        // Gems that are missing or not a number count as 0; a slot with 10 that receives 250 ends
        // with 260.
        slot->set("gems", slot->get("gems").number_or(0) + m_gems);
        saved = slot && storage->save_slot(slot, index);
    }
    // A failed save returns before the token is recorded, so the same link can be opened again.
    if (!saved) {
        m_screen.log().error("restored slot %s could not be saved", index);
        fail("save");
        return;
    }
    remember_token(m_token);
    m_screen.log().info("restore saved into slot %s", index);
    close();
}

// Does nothing when already closed. Resetting m_request makes a late answer fail the id check in
// the callback.
void RestorePopup::close() {
    if (m_state == State::closed) return;
    m_request = -1;
    m_screen.close_popup(&m_popup);
    m_state = State::closed;
}

// The code stays in m_code after the popup closes, until the next failure replaces it.
void RestorePopup::fail(const std::string& code) {
    m_code = code;
    if (auto* l = m_popup.ci_as<ZLabel>("restore_error_code_label")) l->text = code;
    show_state(State::failed);
}

// Hides everything before showing the new nodes, because states share some of them: restore_slots
// belongs to both full and gems. Nodes the layout lacks are skipped.
void RestorePopup::show_state(State state) {
    m_state = state;
    for (const char* id : k_state_nodes)
        if (ZView* v = m_popup.ci(id)) v->hidden = true;
    for (const char* id : nodes_of(state))
        if (ZView* v = m_popup.ci(id)) v->hidden = false;
    // Puts the focus on the visible plate of the first slot, so that a slot can be chosen with the
    // keys alone.
    if (state == State::full || state == State::gems) {
        if (ZView* v = m_popup.ci("restore_slot_1"))
            if (m_screen.root()) m_screen.root()->focus_view(v->ci(v->ci("slot_used") && !v->ci("slot_used")->hidden ? "slot_used" : "slot_empty"));
    }
}

// Read anew for each restore. If the table cannot be read the list is empty, so the restore goes
// on but without its achievements; rows without a name are passed over.
std::vector<std::string> RestorePopup::achievement_names() const {
    std::vector<std::string> names;
    const ShellTableRead r = read_shell_table(m_screen.services().data / "achievements_data.tbl");
    if (!r.ok()) {
        m_screen.log().error("achievements table: %s", r.error);
        return names;
    }
    for (const Value& row : r.table->array())
        if (const Table* t = row.if_table())
            if (const std::string* n = t->get("name").if_string()) names.push_back(*n);
    return names;
}

// Compares digests, as the save holds nothing else. With no storage, global save or list, the
// token counts as unused.
bool RestorePopup::token_used(const std::string& token) const {
    Storage* storage = m_screen.services().storage;
    const TablePtr global = storage ? storage->load_global() : nullptr;
    const Table* used = global ? global->get(k_used_key).if_table() : nullptr;
    if (!used) return false;
    const Value digest(token_digest(token));
    return std::any_of(used->array().begin(), used->array().end(), [&](const Value& v) { return v == digest; });
}

void RestorePopup::remember_token(const std::string& token) {
    Storage* storage = m_screen.services().storage;
    TablePtr global = storage ? storage->load_global() : nullptr;
    if (!global || token.empty()) return;
    // Starts the list on first use, and replaces an entry that is not a table.
    if (!global->get(k_used_key).is_table()) global->set(k_used_key, Table::make());
    // Refers to the table inside `global`, so the changes below are part of what save_global
    // writes.
    Table& used = *global->get(k_used_key).if_table();
    used.push(token_digest(token));
    while (used.length() > k_used_kept) used.remove_at(1);
    storage->save_global(global, false);
}

}  // namespace zq
