// The engine's place in COM: it lives in the multithreaded apartment, so that a
// script may call it from any thread.
#pragma once

#include "platform/directshow.h"

// Keeps the multithreaded apartment in being for as long as an engine lives,
// whichever threads call it in between (the last thread leaving the apartment
// would otherwise take it down under the engine's objects).
class MultithreadedApartmentUsage {
 public:
  // Throws `failure` when the apartment cannot be held.
  explicit MultithreadedApartmentUsage(const char* failure);
  ~MultithreadedApartmentUsage();
  MultithreadedApartmentUsage(const MultithreadedApartmentUsage&) = delete;
  MultithreadedApartmentUsage& operator=(const MultithreadedApartmentUsage&) = delete;

 private:
  CO_MTA_USAGE_COOKIE cookie = nullptr;
};

// One engine call's COM initialisation of its calling thread, in the
// multithreaded apartment, undone when the call ends. A thread the script
// already put in a single-threaded apartment (RPC_E_CHANGED_MODE) keeps it:
// COM is usable there, and what the call did not initialise it leaves alone.
class ComCall {
 public:
  // Without a `failure`, a thread that cannot be initialised still makes the
  // call: while an engine holds the apartment, the thread is in it implicitly.
  explicit ComCall(const char* failure = nullptr);
  ~ComCall();
  ComCall(const ComCall&) = delete;
  ComCall& operator=(const ComCall&) = delete;

 private:
  bool initialised = false;
};
