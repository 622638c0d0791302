#include "platform/emulation/com/oleauto.h"

#include <cwchar>
#include <new>

// The length prefix a real BSTR carries is not kept: nothing here reads it.
BSTR WINAPI SysAllocString(const OLECHAR* text) {
  if (!text) return nullptr;
  size_t length = std::wcslen(text);
  BSTR copy = new (std::nothrow) OLECHAR[length + 1];
  if (copy) std::wmemcpy(copy, text, length + 1);
  return copy;
}

void WINAPI SysFreeString(BSTR text) { delete[] text; }

void WINAPI VariantInit(VARIANT* value) {
  if (!value) return;
  std::memset(value, 0, sizeof(*value));
  value->vt = VT_EMPTY;
}

HRESULT WINAPI VariantClear(VARIANT* value) {
  if (!value) return E_INVALIDARG;
  if (value->vt == VT_BSTR) SysFreeString(value->bstrVal);
  VariantInit(value);
  return S_OK;
}
