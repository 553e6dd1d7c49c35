#include "game/stages/stage_test_case.hpp"

#include <memory>
#include <stdexcept>
#include <string>

#include "framework/sim/store.hpp"
#include "game/stages/stages_03_05.hpp"

namespace zq::game {
namespace {

// The case of the running stage, made afresh at every start and restart so
// that a changed case runs its current version.
std::shared_ptr<StageTestCase>& current() {
    static std::shared_ptr<StageTestCase> c;
    return c;
}
// The name `current` was made for.
std::string& current_name() {
    static std::string n;
    return n;
}

std::string custom_of(const StageScript& level) {
    return std::string(level.extra.get("custom").string_or(""));
}

// The case `custom` names. Without the parameter the stage plays its waves
// as a stage without a script; a name no case has is an error of the stage.
std::shared_ptr<StageTestCase> made(const StageScript& level) {
    const std::string name = custom_of(level);
    current_name() = name;
    if (name.empty()) return std::make_shared<StageTestCase>();
    const auto& cases = stage_test_cases();
    const auto it = cases.find(name);
    if (it == cases.end()) throw std::runtime_error("test case " + name + " not found");
    return std::make_shared<StageTestCase>(it->second());
}

// The mark on the stage's script object of the case whose preprocess ran:
// the object lives for one load of the stage, across its restarts.
constexpr const char* k_preprocessed = "_test_case_preprocessed";

// The case's preprocess, once per load of the stage: it may set any field
// of the script object but its update.
void preprocess_once(StageScript& level, Store& store) {
    const std::string name = current_name();
    if (level.extra.get(k_preprocessed).string_or("\x01") == name) return;
    level.extra.set(k_preprocessed, Value(name));
    const StageRoutine own = level.update;
    if (current()->preprocess) current()->preprocess(level, store);
    level.update = own;
}

// The start parameters reach the script after it is loaded (the game sets
// `custom` once the stage is made) and may come after the run's start too
// (a headless run names it then): the case's preprocess runs when the case
// is first known, before its load; its load runs at the start or on the
// routine's first tick.
void test_preprocess(StageScript& level, Store& store) {
    current().reset();
    current() = made(level);
    if (!custom_of(level).empty()) preprocess_once(level, store);
}

void test_load(StageScript& level, Store& store) {
    current().reset();
    current() = made(level);
    preprocess_once(level, store);
    if (current()->load) current()->load(level, store);
}

Task<> test_update(std::shared_ptr<StageScript> level, Store& store) {
    if (!current() || current_name() != custom_of(*level)) {
        current().reset();
        current() = made(*level);
        preprocess_once(*level, store);
        if (current()->load) current()->load(*level, store);
    }
    const std::shared_ptr<StageTestCase> c = current();
    // A named case that did not load breaks the run rather than passing for it.
    if (!c) throw std::runtime_error("the test stage has no test case");
    if (c && c->update) co_await c->update(*level, store);
}

}  // namespace

std::map<std::string, std::function<StageTestCase()>, std::less<>>& stage_test_cases() {
    static std::map<std::string, std::function<StageTestCase()>, std::less<>> cases;
    return cases;
}

StageScript stage_test_case_script() {
    StageScript s;
    s.test_case = true;
    // Its build spots and exits come from its location file, as any stage's.
    s.init = &insert_stage_locations;
    s.preprocess = &test_preprocess;
    s.load = &test_load;
    s.update = &test_update;
    return s;
}

bool stage_test_case_keypressed(Store& store, std::string_view key, bool repeat) {
    (void)store;
    const std::shared_ptr<StageTestCase> c = current();
    return c && c->keypressed && c->keypressed(key, repeat);
}

}  // namespace zq::game
