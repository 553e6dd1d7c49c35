#pragma once
// What the delivery tests' servers check with: OpenSSL's own HMAC-SHA1 and
// Base64, so that a fault of our codecs cannot hide itself; and what a
// delivery's buffer holds, field by field.

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <string>
#include <string_view>
#include <vector>

#include "framework/core/value.hpp"

namespace zq {

/// The checksum header a post of `body` under `secret` must carry.
inline std::string openssl_checksum(const std::string& secret, const std::string& body) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha1(), secret.data(), static_cast<int>(secret.size()),
         reinterpret_cast<const unsigned char*>(body.data()), body.size(), digest, &length);
    unsigned char text[64] = {};
    EVP_EncodeBlock(text, digest, static_cast<int>(length));
    return reinterpret_cast<const char*>(text);
}

/// The field `key` of each record of a delivery's buffer, in order ("?" where
/// a record has none).
inline std::vector<std::string> buffered_field(const Table& buffer, std::string_view key) {
    std::vector<std::string> out;
    for (const Value& r : buffer.array()) out.emplace_back(r.as_table()->get(key).string_or("?"));
    return out;
}

}  // namespace zq
