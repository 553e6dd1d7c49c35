// Feeds arbitrary bytes to the notation reader in both modes. Whatever reads
// must write, read back to an equal table and write again to the same bytes;
// anything else aborts so the fuzzer keeps the input.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "framework/core/notation.hpp"

namespace {

void check_round_trip(const zq::Value& v) {
    for (zq::WriteStyle style : {zq::WriteStyle::compact, zq::WriteStyle::multi_line}) {
        std::string text;
        try {
            text = zq::write_notation(v, style);
        } catch (const zq::NotationWriteError&) {
            std::abort();  // the reader let through something the writer refuses
        }
        const zq::ReadResult back = zq::read_notation("return " + text, zq::NotationMode::literal);
        if (!back.ok() || !(back.value == v)) std::abort();
        if (zq::write_notation(back.value, style) != text) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (zq::NotationMode mode : {zq::NotationMode::literal, zq::NotationMode::data}) {
        const zq::ReadResult r = zq::read_notation(text, mode);
        if (r.ok()) check_round_trip(r.value);
    }
    return 0;
}
