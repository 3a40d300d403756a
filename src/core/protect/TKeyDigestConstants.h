#pragma once
// The three build constants of KeyDigest and MixCipher (values in
// TKeyDigestConstants.cpp). Every stored envelope depends on them.

#include <array>
#include <cstdint>

extern const std::array<std::uint8_t, 256> KeyDigestInitialTable;
extern const std::uint8_t KeyDigestInitialKeyFill;
extern const std::array<std::uint32_t, 4> MixCipherScheduleConstants;
