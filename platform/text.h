// UTF-8 and the platform's wide strings (UTF-16 on Windows, UTF-32 elsewhere),
// for device names, which the platform gives as wide text and scripts use as
// UTF-8.
#pragma once

#include <string>

#include "platform/directshow.h"

namespace orvel {

// Does not check c: Utf8FromWide replaces surrogates and values past U+10FFFF before it calls
// this. The first byte carries the length and the top bits, the others six bits each: U+20AC gives
// E2 82 AC.
inline void AppendUtf8(std::string* out, char32_t c) {
  if (c < 0x80) {
    out->push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (c >> 6)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (c >> 12)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (c >> 18)));
    out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// Unpaired surrogates and values past U+10FFFF become U+FFFD.
inline std::string Utf8FromWide(const WCHAR* text) {
  std::string out;
  if (!text) return out;
  for (size_t i = 0; text[i]; ++i) {
    char32_t c = static_cast<char32_t>(text[i]);
    // Reading text[i + 1] stays within the string: text[i] is not zero, so the next unit is at
    // worst the terminator, which fails the range test. D83D DE00 becomes 0x10000 + (0x3D << 10) +
    // 0x200 = U+1F600.
    if (sizeof(WCHAR) == 2 && c >= 0xD800 && c <= 0xDBFF && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<char32_t>(text[i + 1]) - 0xDC00);
      ++i;
    } else if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) {
      c = 0xFFFD;
    }
    AppendUtf8(&out, c);
  }
  return out;
}

// Malformed sequences become U+FFFD, one per byte that cannot start a character.
inline std::basic_string<WCHAR> WideFromUtf8(const std::string& text) {
  std::basic_string<WCHAR> out;
  size_t i = 0;
  while (i < text.size()) {
    unsigned char lead = static_cast<unsigned char>(text[i]);
    // The number of bytes that must follow the lead, or -1 for a byte that cannot start a
    // character: E2 gives 2, a stray 82 gives -1.
    int extra = lead < 0x80 ? 0 : (lead >> 5) == 0x6 ? 1 : (lead >> 4) == 0xE ? 2 : (lead >> 3) == 0x1E ? 3 : -1;
    char32_t c = extra == 0 ? lead : extra == 1 ? (lead & 0x1F) : extra == 2 ? (lead & 0x0F) : (lead & 0x07);
    bool valid = extra >= 0 && i + static_cast<size_t>(extra) < text.size();
    for (int k = 1; valid && k <= extra; ++k) {
      unsigned char next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) valid = false;
      c = (c << 6) | (next & 0x3F);
    }
    static const char32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};
    // The test of valid comes first because extra may be -1, which must not index kSmallest.
    // Overlong forms fail here: C0 80 decodes to 0, below 0x80.
    if (valid && (c < kSmallest[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))) valid = false;
    if (!valid) {
      c = 0xFFFD;
      // Only the lead byte is skipped, so decoding resumes at the next one: E2 41 gives U+FFFD and
      // then A.
      extra = 0;
    }
    i += static_cast<size_t>(extra) + 1;
    if (sizeof(WCHAR) == 2 && c >= 0x10000) {
      out.push_back(static_cast<WCHAR>(0xD800 + ((c - 0x10000) >> 10)));
      out.push_back(static_cast<WCHAR>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<WCHAR>(c));
    }
  }
  return out;
}

}  // namespace orvel
