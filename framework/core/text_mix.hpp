#pragma once
// A cheap mix of a text, for memos in front of a hashed lookup: a full hash
// would cost about what the memo spares, so only the length and the end
// bytes are mixed, and the memo checks the text of whatever it finds.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace zq {

/// The text's first and last eight bytes (the first ones alone, big end
/// first, when shorter) and its length: for a text of at most 16 bytes they
/// tell it apart from every other.
struct TextEnds {
    std::uint64_t head = 0;
    std::uint64_t tail = 0;
    std::size_t size = 0;

    explicit TextEnds(std::string_view text) : size(text.size()) {
        if (size >= sizeof head) {
            std::memcpy(&head, text.data(), sizeof head);
            std::memcpy(&tail, text.data() + size - sizeof tail, sizeof tail);
        } else {
            for (std::size_t i = 0; i < size; ++i) head = head << 8 | static_cast<unsigned char>(text[i]);
        }
    }
    TextEnds() = default;

    /// A slot among 2^bits.
    std::size_t slot(int bits) const {
        return static_cast<std::size_t>(((head ^ (tail >> 3) ^ size) * 0x9E3779B97F4A7C15ull) >> (64 - bits));
    }
    friend bool operator==(const TextEnds&, const TextEnds&) = default;
};

}  // namespace zq
