// The part of OLE Automation that reading a device's properties needs: BSTR,
// VARIANT and IPropertyBag, with the Windows SDK's names and meanings.
#pragma once

#include "platform/com_interface_ids.h"
#include "platform/emulation/com/com.h"

typedef WCHAR OLECHAR;
typedef const OLECHAR* LPCOLESTR;
typedef OLECHAR* BSTR;
typedef uint16_t VARTYPE;

enum VARENUM : VARTYPE {
  VT_EMPTY = 0,
  VT_I4 = 3,
  VT_BSTR = 8,
};

struct VARIANT {
  VARTYPE vt;
  WORD wReserved1, wReserved2, wReserved3;
  union {
    LONG lVal;
    BSTR bstrVal;
    LONGLONG llVal;
  };
};

// A BSTR is freed only with SysFreeString; VariantClear frees what a VARIANT owns.
BSTR WINAPI SysAllocString(const OLECHAR* text);
void WINAPI SysFreeString(BSTR text);
void WINAPI VariantInit(VARIANT* value);
HRESULT WINAPI VariantClear(VARIANT* value);

struct IErrorLog;

struct IPropertyBag : IUnknown {
  // Fills `pVar`, which the caller initialised and later clears; E_INVALIDARG
  // when the bag has no such property.
  virtual HRESULT STDMETHODCALLTYPE Read(LPCOLESTR pszPropName, VARIANT* pVar, IErrorLog* pErrorLog) = 0;
  virtual HRESULT STDMETHODCALLTYPE Write(LPCOLESTR pszPropName, VARIANT* pVar) = 0;
};

extern "C" const IID IID_IPropertyBag;

ORVEL_INTERFACE_IDS(IPropertyBag, IID_IPropertyBag)
