// Which IIDs a COM interface answers to, for the QueryInterface that
// platform/com_object.h writes. An interface answers to its own IID and to
// those of the interfaces it extends (IBaseFilter to IPersist and IMediaFilter
// too); IUnknown is the object's, not an interface's, and is left out.
#pragma once

#ifdef _WIN32
#include <windows.h>
#else
#include "platform/emulation/com/com.h"
#endif

namespace orvel {

// Windows: the SDK's __uuidof, unless specialised below or beside an interface
// of our own. The stand-in declares every interface's IIDs beside it, so that
// one left out fails to compile instead of answering to nothing.
template <class I>
struct InterfaceIds
#ifdef _WIN32
{
  static bool Match(REFIID riid) { return riid == __uuidof(I); }
}
#endif
;

template <class... Ids>
bool AnyOf(REFIID riid, const Ids&... ids) {
  return ((riid == ids) || ...);
}

}  // namespace orvel

// At global scope: interface I answers to the IIDs listed (IID constants).
#define ORVEL_INTERFACE_IDS(I, ...)                                          \
  namespace orvel {                                                         \
  template <>                                                               \
  struct InterfaceIds<I> {                                                  \
    static bool Match(REFIID riid) { return AnyOf(riid, __VA_ARGS__); }     \
  };                                                                        \
  }
