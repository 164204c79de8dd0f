#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace orv::support {

// The SHA-256 digest of `data` (OpenSSL's libcrypto).
std::array<std::uint8_t, 32> Sha256(std::string_view data);

// The same digest as 64 lower-case hexadecimal digits.
std::string Sha256Hex(std::string_view data);

}  // namespace orv::support
