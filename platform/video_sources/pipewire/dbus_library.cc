/*
 * Fills one static table through dlopen and dlsym. The work sits in a static's initialiser, so it
 * runs once even with several threads calling, and its result, null included, is kept.
 */
#include "platform/video_sources/pipewire/dbus_library.h"

#include <dlfcn.h>

namespace standin {

const DBusLibrary* LoadedDBusLibrary() {
  static const DBusLibrary* loaded = []() -> const DBusLibrary* {
    void* handle = dlopen("libdbus-1.so.3", RTLD_NOW | RTLD_LOCAL);
    if (!handle) return nullptr;
    static DBusLibrary library;
    bool all = true;
// A single missing name leaves all false for good.
#define ORVEL_DBUS_LOOKUP(ret, name, params) \
  all = (library.name = reinterpret_cast<ret(*) params>(dlsym(handle, #name))) != nullptr && all;
    ORVEL_DBUS_FUNCTIONS(ORVEL_DBUS_LOOKUP)
#undef ORVEL_DBUS_LOOKUP
    return all ? &library : nullptr;
  }();
  return loaded;
}

}  // namespace standin
