#include "capture/com_apartment.h"

#include "capture/engine_failure.h"

MultithreadedApartmentUsage::MultithreadedApartmentUsage(const char* failure) {
  if (FAILED(CoIncrementMTAUsage(&cookie))) Fail(failure);
}

MultithreadedApartmentUsage::~MultithreadedApartmentUsage() { CoDecrementMTAUsage(cookie); }

ComCall::ComCall(const char* failure) {
  HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  // Any success, S_FALSE included, is one count of this thread's to give back.
  initialised = SUCCEEDED(hr);
  if (!initialised && hr != RPC_E_CHANGED_MODE && failure) Fail(failure);
}

ComCall::~ComCall() {
  if (initialised) CoUninitialize();
}
