#include "platform/video_sources/pipewire/pipewire_library.h"

#include <dlfcn.h>
#include <pipewire/pipewire.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr const char* kLibrary = "libpipewire-0.3.so.0";

// Every library function the cameras call, one line each:
// X(return type, name, (parameters), (arguments)). pw_properties_new, which
// takes a list of arguments, is forwarded by hand below. A function called but
// missing here is left undefined in the module, which then fails to import.
#define ORVEL_PIPEWIRE_FUNCTIONS(X)                                                                         \
  X(void, pw_init, (int* argc, char** argv[]), (argc, argv))                                                \
  X(pw_properties*, pw_properties_new_dict, (const spa_dict* dict), (dict))                                 \
  X(void, pw_properties_free, (pw_properties * p), (p))                                                     \
  X(const char*, pw_properties_get, (const pw_properties* p, const char* key), (p, key))                   \
  X(int, pw_properties_set, (pw_properties * p, const char* key, const char* value), (p, key, value))        \
  X(pw_context*, pw_context_new, (pw_loop * loop, pw_properties* props, size_t size), (loop, props, size))  \
  X(void, pw_context_destroy, (pw_context * context), (context))                                            \
  X(pw_core*, pw_context_connect, (pw_context * c, pw_properties* props, size_t size), (c, props, size))    \
  X(pw_data_loop*, pw_context_get_data_loop, (pw_context * context), (context))                            \
  X(pw_loop*, pw_data_loop_get_loop, (pw_data_loop * loop), (loop))                                         \
  X(int, pw_core_disconnect, (pw_core * core), (core))                                                      \
  X(void, pw_proxy_destroy, (pw_proxy * proxy), (proxy))                                                    \
  X(pw_stream*, pw_stream_new, (pw_core * core, const char* name, pw_properties* props), (core, name, props)) \
  X(void, pw_stream_destroy, (pw_stream * stream), (stream))                                                \
  X(void, pw_stream_add_listener,                                                                           \
    (pw_stream * s, spa_hook* hook, const pw_stream_events* events, void* data), (s, hook, events, data))   \
  X(int, pw_stream_connect,                                                                                 \
    (pw_stream * s, pw_direction dir, uint32_t target, pw_stream_flags flags, const spa_pod** params,       \
     uint32_t count),                                                                                       \
    (s, dir, target, flags, params, count))                                                                 \
  X(pw_buffer*, pw_stream_dequeue_buffer, (pw_stream * stream), (stream))                                   \
  X(int, pw_stream_queue_buffer, (pw_stream * stream, pw_buffer* buffer), (stream, buffer))                 \
  X(pw_thread_loop*, pw_thread_loop_new, (const char* name, const spa_dict* props), (name, props))          \
  X(void, pw_thread_loop_destroy, (pw_thread_loop * loop), (loop))                                          \
  X(int, pw_thread_loop_start, (pw_thread_loop * loop), (loop))                                             \
  X(pw_loop*, pw_thread_loop_get_loop, (pw_thread_loop * loop), (loop))                                     \
  X(void, pw_thread_loop_lock, (pw_thread_loop * loop), (loop))                                             \
  X(void, pw_thread_loop_unlock, (pw_thread_loop * loop), (loop))                                           \
  X(void, pw_thread_loop_signal, (pw_thread_loop * loop, bool wait_for_accept), (loop, wait_for_accept))    \
  X(int, pw_thread_loop_get_time, (pw_thread_loop * loop, timespec* abstime, int64_t ns), (loop, abstime, ns)) \
  X(int, pw_thread_loop_timed_wait_full, (pw_thread_loop * loop, timespec* abstime), (loop, abstime))

struct Table {
#define ORVEL_MEMBER(ret, name, params, args) decltype(&::name) name = nullptr;
  ORVEL_PIPEWIRE_FUNCTIONS(ORVEL_MEMBER)
#undef ORVEL_MEMBER
  bool loaded = false;
};

// Never unloaded: PipeWire's threads and its modules live until the process ends.
const Table& Library() {
  static const Table table = [] {
    Table t;
    void* handle = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
    if (!handle) return t;
    bool all = true;
#define ORVEL_LOOKUP(ret, name, params, args) \
  all = (t.name = reinterpret_cast<decltype(&::name)>(dlsym(handle, #name))) != nullptr && all;
    ORVEL_PIPEWIRE_FUNCTIONS(ORVEL_LOOKUP)
#undef ORVEL_LOOKUP
    t.loaded = all;
    return t;
  }();
  return table;
}

// Only reached past PipeWireLibraryLoaded(): a call without the library is a
// fault in the caller, not a state to carry on in.
const Table& Loaded() {
  const Table& table = Library();
  if (!table.loaded) {
    std::fprintf(stderr, "Orvel: a PipeWire call without %s loaded\n", kLibrary);
    std::abort();
  }
  return table;
}

}  // namespace

namespace standin {

bool PipeWireLibraryLoaded() { return Library().loaded; }

}  // namespace standin

// The forwarders, hidden: the module exports none of them, and the library's
// own calls among its functions never land here.
#define ORVEL_FORWARDER(ret, name, params, args) \
  extern "C" __attribute__((visibility("hidden"))) ret name params { return Loaded().name args; }
ORVEL_PIPEWIRE_FUNCTIONS(ORVEL_FORWARDER)
#undef ORVEL_FORWARDER

// The pairs go in one by one, as the library's own does with them.
extern "C" __attribute__((visibility("hidden"))) pw_properties* pw_properties_new(const char* key, ...) {
  const Table& library = Loaded();
  const spa_dict none = SPA_DICT_INIT(nullptr, 0);
  pw_properties* properties = library.pw_properties_new_dict(&none);
  if (!properties) return nullptr;
  va_list pairs;
  va_start(pairs, key);
  for (const char* name = key; name; name = va_arg(pairs, const char*)) {
    library.pw_properties_set(properties, name, va_arg(pairs, const char*));
  }
  va_end(pairs);
  return properties;
}
