// The one rule for engine failures: every call into the engine runs inside
// EngineCall, so no C++ exception ever reaches the interpreter.
#pragma once

#include "module/compat.h"

#include <exception>

// The module's exception class, Orvel.error (a borrowed reference; the module
// keeps its own for the life of the process).
PyObject* OrvelError();

// Sets the interpreter's error for the exception being handled: an
// IVideoCapture::Exception becomes Orvel.error with its message, std::bad_alloc
// becomes MemoryError, anything else Orvel.error with a text saying so. Call
// only from inside a catch handler.
void SetErrorFromEngineFailure();

// Runs `call`; returns false with the interpreter's error set if it threw.
template <class Call>
bool EngineCall(Call&& call) {
  try {
    call();
    return true;
  } catch (...) {
    SetErrorFromEngineFailure();
    return false;
  }
}

// The same with the interpreter lock released, for every call that may block
// on the platform (a daemon, a driver, a streaming thread's join). `call`
// touches no Python object.
template <class Call>
bool UnlockedEngineCall(Call&& call) {
  std::exception_ptr failure;
  Py_BEGIN_ALLOW_THREADS
  try {
    call();
  } catch (...) {
    failure = std::current_exception();
  }
  Py_END_ALLOW_THREADS
  if (failure) return EngineCall([&] { std::rethrow_exception(failure); });
  return true;
}
