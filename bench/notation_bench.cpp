// Read and write throughput of the nested-table notation on a large record
// list, the size of a big level data file or save, and, as the reference,
// nlohmann-json reading the same records written as JSON.

#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "framework/core/notation.hpp"

namespace zq {
namespace {

constexpr int k_records = 20000;

// Mixed fields: whole and real numbers, strings with escapes, nested lists
// and records, booleans and keys that need brackets.
Value make_records() {
    auto list = Table::make();
    for (int i = 0; i < k_records; ++i) {
        auto r = Table::make();
        r->set("id", i);
        r->set("template", "enemy_" + std::to_string(i % 97));
        // Appended, not `literal + string`: g++ 12's link-time pass warns
        // wrongly about the insert that form makes.
        std::string label = "say \"hi\"\n\tto unit ";
        label += std::to_string(i);
        label += " \\ done";
        r->set("label", label);
        r->set("hp", 120.5 * i);
        r->set("ratio", i / 7.0);
        r->set("flying", i % 3 == 0);
        r->set("pos", Table::make_record({{"x", i * 0.25 - 300}, {"y", 768 - i % 768}}));
        r->set("path", Table::make({i % 5 + 1, 2, 3, i, -i}));
        r->set("render.sprites[1].name", "sprite_" + std::to_string(i % 13));
        r->set(Key(0.5), "half");
        list->push(r);
    }
    return Value(list);
}

void set_bytes(benchmark::State& state, std::size_t bytes) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes));
}

void BM_WriteCompact(benchmark::State& state) {
    const Value records = make_records();
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string text = write_notation(records);
        bytes = text.size();
        benchmark::DoNotOptimize(text);
    }
    set_bytes(state, bytes);
}
BENCHMARK(BM_WriteCompact)->Unit(benchmark::kMillisecond);

void BM_WriteMultiLine(benchmark::State& state) {
    const Value records = make_records();
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string text = write_notation(records, WriteStyle::multi_line);
        bytes = text.size();
        benchmark::DoNotOptimize(text);
    }
    set_bytes(state, bytes);
}
BENCHMARK(BM_WriteMultiLine)->Unit(benchmark::kMillisecond);

void read_text_benchmark(benchmark::State& state, const std::string& text, NotationMode mode) {
    for (auto _ : state) {
        ReadResult r = read_notation(text, mode);
        if (!r.ok()) state.SkipWithError(r.error->message.c_str());
        benchmark::DoNotOptimize(r);
        // Freeing the table is not reading; it costs about as much again.
        state.PauseTiming();
        r = ReadResult{};
        state.ResumeTiming();
    }
    set_bytes(state, text.size());
}

void read_benchmark(benchmark::State& state, WriteStyle style, NotationMode mode) {
    read_text_benchmark(state, "return " + write_notation(make_records(), style), mode);
}

void BM_ReadLiteralCompact(benchmark::State& state) { read_benchmark(state, WriteStyle::compact, NotationMode::literal); }
BENCHMARK(BM_ReadLiteralCompact)->Unit(benchmark::kMillisecond);

void BM_ReadLiteralMultiLine(benchmark::State& state) {
    read_benchmark(state, WriteStyle::multi_line, NotationMode::literal);
}
BENCHMARK(BM_ReadLiteralMultiLine)->Unit(benchmark::kMillisecond);

void BM_ReadDataMultiLine(benchmark::State& state) { read_benchmark(state, WriteStyle::multi_line, NotationMode::data); }
BENCHMARK(BM_ReadDataMultiLine)->Unit(benchmark::kMillisecond);

// Keys written against their order (hand-edited files may be): the reader
// must stay near its in-order speed.
void BM_ReadReversedKeys(benchmark::State& state) {
    std::string text = "return {";
    // Appended piece by piece: g++ 12 warns falsely about the joined form.
    for (int i = k_records; i-- > 0;) {
        text += 'k';
        text += std::to_string(100000 + i);
        text += " = ";
        text += std::to_string(i);
        text += ',';
    }
    for (int i = k_records; i-- > 0;) {
        text += '[';
        text += std::to_string(i + 2);
        text += "] = ";
        text += std::to_string(i);
        text += ',';
    }
    text += "}";
    read_text_benchmark(state, text, NotationMode::literal);
}
BENCHMARK(BM_ReadReversedKeys)->Unit(benchmark::kMillisecond);

// Every field of a table read by name in turn, `step` names apart.
void get_by_name_benchmark(benchmark::State& state, const std::vector<std::string>& names, std::size_t step) {
    auto t = Table::make();
    for (const std::string& n : names) t->set(n, 1.5);
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(t->get(names[i]));
        i = (i + step) % names.size();
    }
}

// A record's field read by name, as behaviours read balance and settings tables.
void BM_TableGetByName(benchmark::State& state) {
    std::vector<std::string> names;
    for (int i = 0; i < 24; ++i) names.push_back("field_" + std::to_string(i * 7 % 24));
    get_by_name_benchmark(state, names, 5);
}
BENCHMARK(BM_TableGetByName);

// The same in a handful of fields sharing long beginnings, as an attack's or
// a template's extra fields do.
void BM_TableGetByNameFew(benchmark::State& state) {
    get_by_name_benchmark(state, {"_original_damage_max", "_original_damage_min", "animation_hit", "sound_hit", "mod"}, 3);
}
BENCHMARK(BM_TableGetByNameFew);

}  // namespace
}  // namespace zq

namespace zq {
namespace {

// The records as JSON: a table with only an array part is an array, any
// other an object with its keys as text.
nlohmann::json to_json(const Value& v) {
    if (const Table* t = v.if_table()) {
        if (t->keyed().empty()) {
            nlohmann::json a = nlohmann::json::array();
            for (const Value& e : t->array()) a.push_back(to_json(e));
            return a;
        }
        nlohmann::json o = nlohmann::json::object();
        t->for_each([&](const Key& k, const Value& e) {
            o[k.is_string() ? k.string() : write_notation(k.to_value())] = to_json(e);
        });
        return o;
    }
    if (const bool* b = v.if_bool()) return *b;
    if (const double* d = v.if_number()) return *d;
    return v.as_string();
}

// One run reads the same records in both forms: the pair of figures is the comparison.
void json_benchmark(benchmark::State& state, int indent) {
    const std::string text = to_json(make_records()).dump(indent);
    for (auto _ : state) {
        nlohmann::json j = nlohmann::json::parse(text);
        benchmark::DoNotOptimize(j);
        state.PauseTiming();
        j = nlohmann::json();
        state.ResumeTiming();
    }
    set_bytes(state, text.size());
}

void BM_VersusJsonCompact(benchmark::State& state) { json_benchmark(state, -1); }
BENCHMARK(BM_VersusJsonCompact)->Unit(benchmark::kMillisecond);

void BM_VersusJsonMultiLine(benchmark::State& state) { json_benchmark(state, 4); }
BENCHMARK(BM_VersusJsonMultiLine)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zq
