// The module's exception class, and engine failures turned into the
// interpreter's exceptions.
#pragma once

#include "module/compat.h"

// Makes Orvel.error, once for the life of the process (the first import);
// false with the interpreter's error set when it cannot.
bool OrvelMakeError();

// The module's exception class, Orvel.error (a borrowed reference; the module
// keeps its own for the life of the process).
PyObject* OrvelError();

// Sets the interpreter's error for the exception being handled: an
// IVideoCapture::Exception becomes Orvel.error with its message, std::bad_alloc
// becomes MemoryError, anything else Orvel.error with a text saying so. Call
// only from inside a catch handler.
void SetErrorFromEngineFailure();
