// A FourCC as VideoFormat holds it, from its four letters: Fourcc("YUY2").
#pragma once

#include <cstdint>

constexpr int32_t Fourcc(const char (&c)[5]) {
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<unsigned char>(c[0])) |
                              static_cast<uint32_t>(static_cast<unsigned char>(c[1])) << 8 |
                              static_cast<uint32_t>(static_cast<unsigned char>(c[2])) << 16 |
                              static_cast<uint32_t>(static_cast<unsigned char>(c[3])) << 24);
}
