/*
 * Holds the virtual card's mode list as one table, to which CardModes() gives every caller the
 * same const reference.
 */
#include "platform/card/card_modes.h"

namespace orvel {
namespace {

// With this code the layout rests on `bits` alone, so the 24 and 32 bit rows differ only there.
constexpr uint32_t kRgb = 0;
constexpr uint32_t kYuy2 = 0x32595559, kUyvy = 0x59565955, kNv12 = 0x3231564E, kI420 = 0x30323449,
                   kMjpg = 0x47504A4D;

}  // namespace

const std::vector<CardMode>& CardModes() {
  // Built once, on the first call, and kept until exit, so references to it stay valid.
  static const std::vector<CardMode> modes = {
      {640, 480, 24, kRgb},    {1920, 1080, 16, kYuy2}, {1280, 720, 24, kRgb},   {320, 240, 24, kRgb},
      {1920, 1080, 24, kRgb},  {640, 480, 32, kRgb},    {1280, 720, 32, kRgb},   {320, 240, 32, kRgb},
      {640, 480, 16, kYuy2},   {1280, 720, 16, kYuy2},  {320, 240, 16, kYuy2},   {640, 480, 24, kMjpg},
      {1280, 720, 24, kMjpg},  {1920, 1080, 24, kMjpg}, {640, 480, 12, kNv12},   {1280, 720, 12, kNv12},
      {640, 480, 12, kI420},   {320, 240, 12, kI420},   {640, 480, 16, kUyvy},   {1280, 720, 16, kUyvy},
  };
  return modes;
}

}  // namespace orvel
