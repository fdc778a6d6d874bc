#pragma once

// How the framing targets read a fuzz input: its first four bytes (when it has four) are a
// seed for the choices a target makes, the rest are the bytes a client sends. The seed's
// lowest bit decides whether a head needs "Host", as on the REST servers, or not, as on
// the health check.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "framework/HttpFraming.h"

namespace zutest {

struct FramingInput {
    uint32_t Seed = 0;
    std::string_view Bytes;
    Tarvelo::HttpFraming::HeadRules Rules;
};

inline FramingInput ReadFramingInput(const uint8_t *Data, std::size_t Size) {
    FramingInput In;
    const std::size_t SeedBytes = Size < 4 ? 0 : 4;
    for (std::size_t I = 0; I < SeedBytes; ++I)
        In.Seed = (In.Seed << 8) | Data[I];
    In.Bytes = std::string_view(reinterpret_cast<const char *>(Data) + SeedBytes, Size - SeedBytes);
    In.Rules.HostRequired = (In.Seed & 1) == 0;
    return In;
}

} // namespace zutest
