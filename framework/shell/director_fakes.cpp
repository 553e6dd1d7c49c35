/*
 * Answers the director's calls from plain in-memory data, so a run can be steered by setting
 * public fields and checked afterwards through counters and lists. Texture and sound groups wait
 * in a vector until queue_done is polled, and only then raise the use count that release lowers.
 * Stages are built from plans looked up by level number. Objects given the same journal pointer
 * append to one list, which gives the order of calls across them; they don't own it, so it must
 * outlive them.
 */
#include "framework/shell/director_fakes.hpp"

#include "framework/core/format.hpp"

namespace zq {

namespace {

// A null journal drops the line, so callers need no check of their own.
void note(DirectorJournal* journal, std::string line) {
    if (journal) journal->push_back(std::move(line));
}

// A stage made by the fake maker: the plan's keys, as the director reads them.
class FakeStage final : public StageHandle {
public:
    FakeStage(StageRequest r, FakeStagePlan s) : m_request(std::move(r)), m_plan(std::move(s)) {}
    const StageRequest& request() const override { return m_request; }
    std::vector<std::string> required_textures() const override { return m_plan.textures; }
    std::vector<std::string> required_sounds() const override { return m_plan.sounds; }
    std::optional<std::vector<std::string>> available_towers() const override { return m_plan.available_towers; }
    std::optional<int> show_comic_idx() const override { return m_plan.comic; }
    std::optional<double> max_heroes() const override { return m_plan.max_heroes; }

private:
    StageRequest m_request;
    FakeStagePlan m_plan;
};

// Reads slot[a][b] as a list of names. A lone string gives one name, a table gives the strings of
// its array part and skips other values, and a null slot or missing key gives an empty list.
std::vector<std::string> names_in(const TablePtr& slot, std::string_view a, std::string_view b) {
    std::vector<std::string> out;
    const Table* inner = slot ? slot->get(a).if_table() : nullptr;
    const Value v = inner ? inner->get(b) : Value();
    if (const std::string* s = v.if_string()) out.push_back(*s);
    if (const Table* t = v.if_table()) {
        for (const Value& e : t->array()) {
            if (e.is_string()) out.push_back(e.as_string());
        }
    }
    return out;
}

}  // namespace

bool FakeTextureGroups::has_group(const std::string& folder, const std::string& group) const {
    return every_folder_has_all || present.contains({folder, group});
}

// The one place a texture's use count goes up, for queued and immediate loads alike. The preloaded
// names pile up until a caller clears them through last_preloaded_group_names().
void FakeTextureGroups::load(const Pending& p) {
    ++uses[p.group];
    loads.push_back(format("%s@%s from %s", p.group, p.scale, p.folder));
    m_last_preloaded.push_back(p.group);
    note(m_journal, "load texture " + p.group);
}

void FakeTextureGroups::queue(double scale, const std::string& folder, const std::string& group) {
    m_queue.push_back({scale, folder, group});
}

// Only marks the group; it still takes its turn in the queue, and its use is counted when that
// turn comes.
void FakeTextureGroups::queue_when_drawn(double scale, const std::string& folder, const std::string& group) {
    read_when_drawn.insert(group);
    queue(scale, folder, group);
}

void FakeTextureGroups::load_now(double scale, const std::string& folder, const std::string& group) {
    load({scale, folder, group});
}

void FakeTextureGroups::release(const std::string& group, double scale) {
    (void)scale;
    // Nothing stops the count at zero: a release without a load leaves -1, which shows up in a
    // check of the totals.
    --uses[group];
    note(m_journal, "release texture " + group);
}

bool FakeTextureGroups::queue_done() {
    if (m_queue.empty()) return true;
    // The load reads the front entry by reference, so the erase has to come after it. With three
    // groups queued, successive polls return false, false, true: the poll that loads the last
    // group already reports the queue done.
    load(m_queue.front());
    m_queue.erase(m_queue.begin());
    return m_queue.empty();
}

bool FakeSoundGroups::init(const std::string& folder, const std::vector<std::string>& overrides) {
    (void)overrides;
    initialised_with = folder;
    return true;
}

bool FakeSoundGroups::queue_done() {
    if (m_queue.empty()) return true;
    // Use count and journal line both read the front name, so it is erased last.
    ++uses[m_queue.front()];
    note(m_journal, "load sound " + m_queue.front());
    m_queue.erase(m_queue.begin());
    return m_queue.empty();
}

void FakeSoundGroups::release(const std::string& group) {
    --uses[group];
    note(m_journal, "release sound " + group);
}

void FakeSoundGroups::update(double dt) {
    (void)dt;
    ++updates;
}

void FakePlatformServices::init(bool only_essential) {
    inits.push_back(only_essential);
    note(m_journal, only_essential ? "services essential" : "services all");
}

void FakePlatformServices::update(double dt) {
    (void)dt;
    ++updates;
}

void FakeConsent::give_consent_with_age(double month, double year) {
    given.emplace_back(month, year);
    consent = true;
    ask = false;
}

bool MemoryPersistence::save_global(const TablePtr& data, bool should_sync) {
    (void)should_sync;
    // Keeps the caller's pointer, so load_global hands back this same table. A null table is
    // accepted and journalled with an empty Value as its count.
    global = data;
    ++global_saves;
    note(m_journal, format("save global launch_count=%s", data ? data->get("launch_count") : Value()));
    return true;
}

TablePtr MemoryPersistence::load_slot(std::optional<int> index) {
    // No index means the active slot; with neither, or with an unknown index, the result is null.
    if (!index) index = active_slot;
    if (!index) return nullptr;
    auto it = slots.find(*index);
    return it == slots.end() ? nullptr : it->second;
}

TablePtr MemoryPersistence::create_slot(int index) {
    created.push_back(index);
    // A deep copy, so changes to one slot reach neither the template nor other slots. An existing
    // slot of this index is replaced, and the active slot stays as it was.
    slots[index] = slot_template->deep_copy();
    note(m_journal, format("create slot %s", index));
    return slots[index];
}

bool MemoryPersistence::set_active_slot(int index) {
    // An unknown index leaves the earlier active slot in place.
    if (!slots.contains(index)) return false;
    active_slot = index;
    return true;
}

std::string FakeLocale::text(const std::string& key) const {
    auto it = texts.find(key);
    return it == texts.end() ? key : it->second;
}

StageMade FakeStageMaker::make_stage(const StageRequest& request) {
    requests.push_back(request);
    FakeStagePlan plan;
    // Works on a copy of the plan, so the move into the stage below leaves the configured one
    // intact for a second request of the same level.
    if (auto it = stages.find(request.level_idx); it != stages.end()) plan = it->second;
    if (plan.fails) {
        note(m_journal, "stage " + request.level_name + " failed");
        return {nullptr, *plan.fails};
    }
    note(m_journal, "stage " + request.level_name);
    return {std::make_shared<FakeStage>(request, std::move(plan)), {}};
}

StageDeal FakeStageMaker::deal(const TablePtr& slot, double mode, std::optional<double> max_heroes) {
    (void)mode;
    StageDeal deal;
    deal.heroes = names_in(slot, "heroes", "team");
    // The team list wins; the selected hero counts only when the team yields no names.
    if (deal.heroes.empty()) deal.heroes = names_in(slot, "heroes", "selected");
    // The cap is cut to a whole number and keeps the first names: three heroes with a cap of 2.5
    // leave the first two.
    if (max_heroes && deal.heroes.size() > static_cast<std::size_t>(*max_heroes)) {
        deal.heroes.resize(static_cast<std::size_t>(*max_heroes));
    }
    deal.towers = deal_towers;
    deal.powers = deal_powers;
    return deal;
}

void FakeSystem::sleep(double seconds) {
    sleeps.push_back(seconds);
    // Returns at once and moves the clock instead, so code that measures time sees the sleep as
    // having passed.
    now += seconds;
}

}  // namespace zq
