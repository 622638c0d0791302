/*
 * Formats printf-style arguments into a string that Fail throws and FormatFailure returns.
 */
#include "capture/engine_failure.h"

#include <cstdarg>
#include <cstdio>

namespace {

std::string FormatArguments(const char* format, va_list arguments) {
  va_list measuring;
  va_copy(measuring, arguments);
  // This pass only measures, on a copy, since it uses up the list the second pass needs. A
  // negative length (an encoding error) gives an empty text.
  const int length = std::vsnprintf(nullptr, 0, format, measuring);
  va_end(measuring);
  std::string text(static_cast<size_t>(length > 0 ? length : 0), '\0');
  if (length > 0) std::vsnprintf(&text[0], text.size() + 1, format, arguments);
  return text;
}

}  // namespace

void Fail(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  std::string text = FormatArguments(format, arguments);
  va_end(arguments);
  throw IVideoCapture::Exception(text.c_str());
}

std::string FormatFailure(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  std::string text = FormatArguments(format, arguments);
  va_end(arguments);
  return text;
}
