// libdbus-1, loaded when the desktop's Camera portal is first asked rather than
// linked: a machine without it runs as ever, outside a sandbox. Our own
// declarations of the few types and functions the portal's client uses, called
// through one table, so no dbus_* name lands in the module.
#pragma once

#include <cstdint>

namespace standin {

struct DBusConnection;
struct DBusMessage;

using dbus_bool_t = uint32_t;

// The library's iterator is a struct the caller allocates; ours holds more
// than it needs, and only the library reads or writes it.
struct DBusMessageIter {
  void* storage[16];
};

// name and message are the library's documented fields; the rest is its own.
struct DBusError {
  const char* name;
  const char* message;
  void* rest[4];
};

// The argument type codes of the wire format.
constexpr int kDBusTypeInvalid = 0;
constexpr int kDBusTypeString = 's';
constexpr int kDBusTypeObjectPath = 'o';
constexpr int kDBusTypeUint32 = 'u';
constexpr int kDBusTypeArray = 'a';
constexpr int kDBusTypeVariant = 'v';
constexpr int kDBusTypeDictEntry = 'e';
constexpr int kDBusTypeUnixFd = 'h';
constexpr int kDBusMessageTypeSignal = 4;

#define ORVEL_DBUS_FUNCTIONS(X)                                                                          \
  X(void, dbus_error_init, (DBusError * error))                                                          \
  X(void, dbus_error_free, (DBusError * error))                                                          \
  X(dbus_bool_t, dbus_error_is_set, (const DBusError* error))                                            \
  X(DBusConnection*, dbus_connection_open_private, (const char* address, DBusError* error))              \
  X(void, dbus_connection_close, (DBusConnection * connection))                                          \
  X(void, dbus_connection_unref, (DBusConnection * connection))                                          \
  X(dbus_bool_t, dbus_connection_can_send_type, (DBusConnection * connection, int type))                 \
  X(dbus_bool_t, dbus_connection_read_write, (DBusConnection * connection, int timeoutMs))               \
  X(DBusMessage*, dbus_connection_pop_message, (DBusConnection * connection))                            \
  X(DBusMessage*, dbus_connection_send_with_reply_and_block,                                             \
    (DBusConnection * connection, DBusMessage * message, int timeoutMs, DBusError * error))             \
  X(dbus_bool_t, dbus_connection_send, (DBusConnection * connection, DBusMessage * message, uint32_t * serial)) \
  X(void, dbus_connection_flush, (DBusConnection * connection))                                          \
  X(DBusMessage*, dbus_message_new_method_call,                                                          \
    (const char* destination, const char* path, const char* interface, const char* method))             \
  X(void, dbus_message_unref, (DBusMessage * message))                                                   \
  X(int, dbus_message_get_type, (DBusMessage * message))                                                 \
  X(dbus_bool_t, dbus_message_is_signal, (DBusMessage * message, const char* interface, const char* name)) \
  X(const char*, dbus_message_get_path, (DBusMessage * message))                                         \
  X(dbus_bool_t, dbus_message_append_args, (DBusMessage * message, int firstType, ...))                 \
  X(dbus_bool_t, dbus_message_get_args, (DBusMessage * message, DBusError * error, int firstType, ...)) \
  X(void, dbus_message_iter_init_append, (DBusMessage * message, DBusMessageIter * iter))                \
  X(dbus_bool_t, dbus_message_iter_open_container,                                                       \
    (DBusMessageIter * iter, int type, const char* signature, DBusMessageIter* sub))                    \
  X(dbus_bool_t, dbus_message_iter_close_container, (DBusMessageIter * iter, DBusMessageIter * sub))     \
  X(dbus_bool_t, dbus_message_iter_append_basic, (DBusMessageIter * iter, int type, const void* value))

struct DBusLibrary {
#define ORVEL_DBUS_MEMBER(ret, name, params) ret(*name) params = nullptr;
  ORVEL_DBUS_FUNCTIONS(ORVEL_DBUS_MEMBER)
#undef ORVEL_DBUS_MEMBER
};

// Loads libdbus-1.so.3 and looks up every function above, once; null (for
// good) when the library or any of them is missing. Never unloaded.
const DBusLibrary* LoadedDBusLibrary();

}  // namespace standin
