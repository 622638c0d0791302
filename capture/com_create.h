// Creating the platform's COM objects, as the engine always does: no outer
// object, any in-process or local server.
#pragma once

#include "platform/com_ptr.h"
#include "platform/directshow.h"

template <class T>
HRESULT CreateComObject(REFCLSID clsid, REFIID iid, ComPtr<T>& out) {
  constexpr DWORD kClassContext = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER;
  return CoCreateInstance(clsid, nullptr, kClassContext, iid, out.ReceiveVoid());
}
