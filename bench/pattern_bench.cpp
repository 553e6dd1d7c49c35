// Cost of the pattern matcher on long outside links, with the link patterns
// of the remote-config defaults: a text that fails (only slashes) and one
// that matches at its very end. Time should grow with the length, not with
// its square.

#include <benchmark/benchmark.h>

#include <string>

#include "framework/core/pattern.hpp"

namespace zq {
namespace {

constexpr const char* k_patterns[] = {".*/restore%?token=(.*)", ".+%?acid=(.*)$", ".*/open(.+)"};
constexpr const char* k_tails[] = {"/restore?token=abcdef12", "x?acid=O0a1", "/open/stage/3"};

void run(benchmark::State& state, bool matching) {
    const auto form = static_cast<std::size_t>(state.range(0));
    const auto length = static_cast<std::size_t>(state.range(1));
    const Pattern pattern(k_patterns[form]);
    std::string text(length, '/');
    if (matching) text.replace(length - std::char_traits<char>::length(k_tails[form]), std::string::npos, k_tails[form]);
    for (auto _ : state) {
        const auto m = pattern.match(text);
        if (m.has_value() != matching) state.SkipWithError("wrong answer");
        benchmark::DoNotOptimize(m);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * length));
    state.SetLabel(k_patterns[form]);
}

void BM_PatternLongLinkFails(benchmark::State& state) { run(state, false); }
void BM_PatternLongLinkMatches(benchmark::State& state) { run(state, true); }

// Forms by lengths of 1 KB, 100 KB and 1 MB.
void lengths(benchmark::internal::Benchmark* b) {
    for (int form = 0; form < 3; ++form) {
        for (int length : {1 << 10, 100 << 10, 1 << 20}) b->Args({form, length});
    }
    b->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_PatternLongLinkFails)->Apply(lengths);
BENCHMARK(BM_PatternLongLinkMatches)->Apply(lengths);

}  // namespace
}  // namespace zq
