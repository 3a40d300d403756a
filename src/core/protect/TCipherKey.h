#pragma once
// A 16-byte AES key.

#include <array>
#include <cstdint>

using TCipherKey = std::array<std::uint8_t, 16>;
