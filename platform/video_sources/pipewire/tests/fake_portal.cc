// A Camera portal of our own for the tests, on whatever session bus
// DBUS_SESSION_BUS_ADDRESS names:
//
//   fake_portal grant|refuse|cancel|silent PIPEWIRE_SOCKET
//
// It owns org.freedesktop.portal.Desktop and answers AccessCamera as the real
// one does, on the request path made of the caller's unique name and its
// handle_token: "grant" answers 0 and then hands OpenPipeWireRemote a socket
// connected to PIPEWIRE_SOCKET; "refuse" answers 2 (the desktop said no), "cancel" 1 (the user did);
// "silent" never answers. The Response signal goes out before the call's
// reply, so a caller that subscribes only after the reply misses it. Prints
// "ready" once the name is its own, then one line per event: "access PATH",
// "close PATH", "remote".
#include <dbus/dbus.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr const char* kCamera = "org.freedesktop.portal.Camera";
constexpr const char* kRequest = "org.freedesktop.portal.Request";
constexpr const char* kPath = "/org/freedesktop/portal/desktop";

std::string mode;
std::string socketPath;

void Say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

// The handle_token of a{sv} options, "" without one.
std::string HandleToken(DBusMessage* call) {
  DBusMessageIter args, options;
  if (!dbus_message_iter_init(call, &args) || dbus_message_iter_get_arg_type(&args) != DBUS_TYPE_ARRAY) return "";
  dbus_message_iter_recurse(&args, &options);
  while (dbus_message_iter_get_arg_type(&options) == DBUS_TYPE_DICT_ENTRY) {
    DBusMessageIter entry, value;
    dbus_message_iter_recurse(&options, &entry);
    const char* key = nullptr;
    dbus_message_iter_get_basic(&entry, &key);
    dbus_message_iter_next(&entry);
    dbus_message_iter_recurse(&entry, &value);
    if (std::strcmp(key, "handle_token") == 0 && dbus_message_iter_get_arg_type(&value) == DBUS_TYPE_STRING) {
      const char* token = nullptr;
      dbus_message_iter_get_basic(&value, &token);
      return token;
    }
    dbus_message_iter_next(&options);
  }
  return "";
}

std::string RequestPath(const char* sender, const std::string& token) {
  std::string name = sender[0] == ':' ? sender + 1 : sender;
  for (char& c : name) {
    if (c == '.') c = '_';
  }
  return std::string(kPath) + "/request/" + name + "/" + token;
}

void AccessCamera(DBusConnection* bus, DBusMessage* call) {
  std::string token = HandleToken(call);
  if (token.empty()) token = "t" + std::to_string(dbus_message_get_serial(call));
  const std::string path = RequestPath(dbus_message_get_sender(call), token);
  Say("access " + path);
  if (mode != "silent") {
    DBusMessage* signal = dbus_message_new_signal(path.c_str(), kRequest, "Response");
    dbus_uint32_t code = mode == "grant" ? 0 : mode == "cancel" ? 1 : 2;
    DBusMessageIter args, results;
    dbus_message_iter_init_append(signal, &args);
    dbus_message_iter_append_basic(&args, DBUS_TYPE_UINT32, &code);
    dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, "{sv}", &results);
    dbus_message_iter_close_container(&args, &results);
    dbus_connection_send(bus, signal, nullptr);
    dbus_message_unref(signal);
  }
  DBusMessage* reply = dbus_message_new_method_return(call);
  const char* handle = path.c_str();
  dbus_message_append_args(reply, DBUS_TYPE_OBJECT_PATH, &handle, DBUS_TYPE_INVALID);
  dbus_connection_send(bus, reply, nullptr);
  dbus_message_unref(reply);
}

void OpenPipeWireRemote(DBusConnection* bus, DBusMessage* call) {
  Say("remote");
  DBusMessage* reply = nullptr;
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
  if (mode != "grant") {
    reply = dbus_message_new_error(call, "org.freedesktop.portal.Error.NotAllowed", "no camera for you");
  } else if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) < 0) {
    reply = dbus_message_new_error(call, "org.freedesktop.portal.Error.Failed", "no PipeWire");
  } else {
    reply = dbus_message_new_method_return(call);
    dbus_message_append_args(reply, DBUS_TYPE_UNIX_FD, &fd, DBUS_TYPE_INVALID);  // sends a copy
  }
  if (fd >= 0) close(fd);
  dbus_connection_send(bus, reply, nullptr);
  dbus_message_unref(reply);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: fake_portal grant|refuse|cancel|silent PIPEWIRE_SOCKET\n");
    return 2;
  }
  mode = argv[1];
  socketPath = argv[2];
  DBusError error;
  dbus_error_init(&error);
  DBusConnection* bus = dbus_bus_get_private(DBUS_BUS_SESSION, &error);
  if (!bus) {
    std::fprintf(stderr, "fake_portal: no session bus: %s\n", error.message);
    return 1;
  }
  dbus_connection_set_exit_on_disconnect(bus, TRUE);
  if (dbus_bus_request_name(bus, "org.freedesktop.portal.Desktop", DBUS_NAME_FLAG_DO_NOT_QUEUE, &error) !=
      DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER) {
    std::fprintf(stderr, "fake_portal: the portal's name is taken\n");
    return 1;
  }
  Say("ready");
  while (dbus_connection_read_write(bus, -1)) {
    while (DBusMessage* message = dbus_connection_pop_message(bus)) {
      if (dbus_message_is_method_call(message, kCamera, "AccessCamera")) {
        AccessCamera(bus, message);
      } else if (dbus_message_is_method_call(message, kCamera, "OpenPipeWireRemote")) {
        OpenPipeWireRemote(bus, message);
      } else if (dbus_message_is_method_call(message, kRequest, "Close")) {
        Say(std::string("close ") + dbus_message_get_path(message));
        DBusMessage* reply = dbus_message_new_method_return(message);
        dbus_connection_send(bus, reply, nullptr);
        dbus_message_unref(reply);
      } else if (dbus_message_get_type(message) == DBUS_MESSAGE_TYPE_METHOD_CALL) {
        DBusMessage* reply = dbus_message_new_error(message, DBUS_ERROR_UNKNOWN_METHOD, "not here");
        dbus_connection_send(bus, reply, nullptr);
        dbus_message_unref(reply);
      }
      dbus_message_unref(message);
    }
  }
  return 0;
}
