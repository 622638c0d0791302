// How the engine fails: it throws IVideoCapture::Exception with its message.
#pragma once

#include <string>

#include "capture/video_capture.h"

// Throws the message that `format` makes of the arguments, printf-style; a
// message without arguments is thrown as it stands (none has a '%').
[[noreturn]] __attribute__((format(printf, 1, 2))) void Fail(const char* format, ...);

// The text Fail would throw, for a caller that reports it otherwise.
__attribute__((format(printf, 1, 2))) std::string FormatFailure(const char* format, ...);
