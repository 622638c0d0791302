// The one rule for engine failures: every call into the engine runs inside
// EngineCall, so no C++ exception ever reaches the interpreter.
#pragma once

#include "module/compat.h"

#include <exception>

#include "module/engine_errors.h"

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
