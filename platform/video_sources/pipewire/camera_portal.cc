/*
 * Asks the portal for camera access in a fixed order: connect and greet the bus, subscribe to the
 * answer, request access, wait for the answer's signal, then fetch the PipeWire descriptor.
 * AskCameraPortal drives a Bus through these steps and leaves at the first that does not return
 * kGranted, so inside Bus that value means only that a step succeeded. The blocking calls and
 * waits draw on one deadline. Two atomics, written by UseCameraPortal, hold the script's choice
 * and the time limit for later requests.
 */
#include "platform/video_sources/pipewire/camera_portal.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "platform/camera_portal.h"
#include "platform/video_sources/device_notifications.h"
#include "platform/video_sources/pipewire/dbus_library.h"

namespace standin {
namespace {

constexpr const char* kPortalService = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kCameraInterface = "org.freedesktop.portal.Camera";
constexpr const char* kRequestInterface = "org.freedesktop.portal.Request";
// Also the name of the bus's own interface, so Hello and AddMatch pass it as both destination and
// interface.
constexpr const char* kBusService = "org.freedesktop.DBus";
constexpr const char* kBusPath = "/org/freedesktop/DBus";

// -1 follows the sandbox; 0 and 1 are the script's choice.
std::atomic<int> portalChoice{-1};
// One minute until UseCameraPortal stores another limit.
std::atomic<int64_t> portalLimitMs{60000};

using Clock = std::chrono::steady_clock;

// One client's connection to the session bus. Open must succeed before the other calls, which use
// connection_ without a check of their own. The DBusLibrary table is held by reference and must
// outlive the Bus.
class Bus {
 public:
  class Message;
  struct Error;

  Bus(const DBusLibrary& dbus, Clock::time_point deadline) : dbus_(dbus), deadline_(deadline) {}
  ~Bus() {
    // Null when Open found no address or could not connect. libdbus wants a private connection
    // closed by its owner before the last reference goes.
    if (!connection_) return;
    dbus_.dbus_connection_close(connection_);
    dbus_.dbus_connection_unref(connection_);
  }
  Bus(const Bus&) = delete;
  Bus& operator=(const Bus&) = delete;

  // Connects to the session bus and says hello, as every client must first.
  PortalAnswer Open() {
    std::string address = SessionBusAddress();
    if (address.empty()) return PortalAnswer::kUnreachable;
    Error error(dbus_);
    // A private connection is shared with no other libdbus user in the process, so closing it
    // disturbs nobody. It is not registered with the bus on opening, hence the explicit Hello
    // below.
    connection_ = dbus_.dbus_connection_open_private(address.c_str(), &error.error);
    if (!connection_) return PortalAnswer::kUnreachable;
    Message hello(dbus_, dbus_.dbus_message_new_method_call(kBusService, kBusPath, kBusService, "Hello"));
    Message reply(dbus_, nullptr);
    PortalAnswer answer = Call(hello, &reply);
    if (answer != PortalAnswer::kGranted) return answer;
    const char* name = nullptr;
    if (!dbus_.dbus_message_get_args(reply.get(), &error.error, kDBusTypeString, &name, kDBusTypeInvalid) || !name)
      return PortalAnswer::kUnreachable;
    // The text belongs to the reply, which is released on return, so it is copied here.
    // RequestPath needs it later.
    uniqueName_ = name;
    // The PipeWire connection comes as a file descriptor: known once the
    // first call authenticated the connection.
    if (!dbus_.dbus_connection_can_send_type(connection_, kDBusTypeUnixFd)) return PortalAnswer::kUnreachable;
    return PortalAnswer::kGranted;
  }

  const std::string& UniqueName() const { return uniqueName_; }

  PortalAnswer AddMatch(const std::string& rule) {
    Message call(dbus_, dbus_.dbus_message_new_method_call(kBusService, kBusPath, kBusService, "AddMatch"));
    const char* text = rule.c_str();
    if (!call.get() || !dbus_.dbus_message_append_args(call.get(), kDBusTypeString, &text, kDBusTypeInvalid))
      return PortalAnswer::kUnreachable;
    Message reply(dbus_, nullptr);
    // Waiting for the bus's reply means the rule is in force once this returns kGranted.
    return Call(call, &reply);
  }

  // A method of the portal with one a{sv} argument, holding handle_token when
  // one is given.
  PortalAnswer CallPortal(const char* method, const std::string& token, Message* reply);

  // Waits for the Response signal of the request at `path`; its code in *code.
  PortalAnswer WaitForResponse(const std::string& path, uint32_t* code) {
    for (;;) {
      // The queue is emptied before the socket is read: the signal may have come in while an
      // earlier call was blocking for its own reply, and then no further data need arrive to wake
      // a read.
      while (DBusMessage* popped = dbus_.dbus_connection_pop_message(connection_)) {
        // A popped message is ours to release; the wrapper does so on every way out, the continues
        // included.
        Message message(dbus_, popped);
        if (dbus_.dbus_message_get_type(popped) != kDBusMessageTypeSignal ||
            !dbus_.dbus_message_is_signal(popped, kRequestInterface, "Response"))
          continue;
        const char* from = dbus_.dbus_message_get_path(popped);
        if (!from || path != from) continue;
        Error error(dbus_);
        uint32_t value = 0;
        if (!dbus_.dbus_message_get_args(popped, &error.error, kDBusTypeUint32, &value, kDBusTypeInvalid))
          return PortalAnswer::kUnreachable;
        *code = value;
        // Says only that the signal came. The user's decision is in *code.
        return PortalAnswer::kGranted;
      }
      int remaining = RemainingMs();
      if (remaining <= 0) return PortalAnswer::kNoAnswer;
      // False means the connection is gone. A wait that merely runs out returns true, and the loop
      // then looks at the queue once more before it gives up with kNoAnswer.
      if (!dbus_.dbus_connection_read_write(connection_, remaining)) return PortalAnswer::kUnreachable;
    }
  }

  // Ends the user's interaction with a request we no longer wait for.
  void CloseRequest(const std::string& path) {
    Message call(dbus_, dbus_.dbus_message_new_method_call(kPortalService, path.c_str(), kRequestInterface, "Close"));
    if (!call.get()) return;
    dbus_.dbus_connection_send(connection_, call.get(), nullptr);
    // No reply is awaited, but the message must be written out now, since the Bus may be
    // destroyed, and its connection closed, right after.
    dbus_.dbus_connection_flush(connection_);
  }

  // Owns one reference to a message, or holds null.
  class Message {
   public:
    Message(const DBusLibrary& dbus, DBusMessage* message) : dbus_(dbus), message_(message) {}
    ~Message() { Reset(nullptr); }
    Message(const Message&) = delete;
    Message& operator=(const Message&) = delete;
    DBusMessage* get() const { return message_; }
    // Takes over the caller's reference without adding one, and releases the message held before.
    void Reset(DBusMessage* message) {
      if (message_) dbus_.dbus_message_unref(message_);
      message_ = message;
    }

   private:
    const DBusLibrary& dbus_;
    DBusMessage* message_;
  };

  // Pairs dbus_error_init with dbus_error_free. libdbus expects an unset error at each call, so
  // one object may serve several calls only as long as the earlier ones succeeded, as in Open.
  struct Error {
    explicit Error(const DBusLibrary& dbus) : dbus_(dbus) { dbus_.dbus_error_init(&error); }
    ~Error() { dbus_.dbus_error_free(&error); }
    Error(const Error&) = delete;
    Error& operator=(const Error&) = delete;
    // name is null while no error is set, so it is tested before the comparison.
    bool Named(const char* name) const { return error.name && std::strcmp(error.name, name) == 0; }
    const DBusLibrary& dbus_;
    DBusError error;
  };

  // One method call, its reply waited for until the deadline at most.
  PortalAnswer Call(const Message& call, Message* reply) {
    if (!call.get()) return PortalAnswer::kUnreachable;
    int remaining = RemainingMs();
    if (remaining <= 0) return PortalAnswer::kNoAnswer;
    Error error(dbus_);
    // Reset drops the previous reply, so strings read from it are invalid from here on. On failure
    // the reply is left null, and the error's name picks the answer below.
    reply->Reset(dbus_.dbus_connection_send_with_reply_and_block(connection_, call.get(), remaining, &error.error));
    if (reply->get()) return PortalAnswer::kGranted;
    if (error.Named("org.freedesktop.DBus.Error.NoReply") || error.Named("org.freedesktop.DBus.Error.Timeout"))
      return PortalAnswer::kNoAnswer;
    if (error.Named("org.freedesktop.DBus.Error.AccessDenied") ||
        error.Named("org.freedesktop.portal.Error.NotAllowed"))
      return PortalAnswer::kRefused;
    // Any other error ends here, for example a bus on which nobody owns the portal's name.
    return PortalAnswer::kUnreachable;
  }

 private:
  // The variable is used as it stands; the fallback only if the socket exists. With
  // XDG_RUNTIME_DIR at /run/user/1000 that gives unix:path=/run/user/1000/bus. Empty when neither
  // is there.
  static std::string SessionBusAddress() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address && *address) return address;
    // Where the desktop's session bus lives when the variable is not passed on.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime) return std::string();
    std::string path = std::string(runtime) + "/bus";
    return access(path.c_str(), F_OK) == 0 ? "unix:path=" + path : std::string();
  }

  // Whole milliseconds, rounded down and held within 0 to 0x7fffffff: 1.9 ms left gives 1, 0.6 ms
  // gives 0, which callers take as time up. It must not go negative, because libdbus reads -1 as a
  // timeout of its own choosing.
  int RemainingMs() const {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now()).count();
    return left <= 0 ? 0 : left > 0x7fffffff ? 0x7fffffff : static_cast<int>(left);
  }

  const DBusLibrary& dbus_;
  // Fixed at construction and not renewed per call, so time spent in one step is lost to the next.
  Clock::time_point deadline_;
  DBusConnection* connection_ = nullptr;
  std::string uniqueName_;
};

PortalAnswer Bus::CallPortal(const char* method, const std::string& token, Message* reply) {
  Message call(dbus_, dbus_.dbus_message_new_method_call(kPortalService, kPortalPath, kCameraInterface, method));
  if (!call.get()) return PortalAnswer::kUnreachable;
  DBusMessageIter args, options, entry, value;
  dbus_.dbus_message_iter_init_append(call.get(), &args);
  // The signature names the array's element, which makes the argument a{sv}. Without a token the
  // array is still sent, empty.
  bool built = dbus_.dbus_message_iter_open_container(&args, kDBusTypeArray, "{sv}", &options);
  if (built && !token.empty()) {
    const char* key = "handle_token";
    const char* text = token.c_str();
    // The containers nest as array, entry, variant, and close in reverse. The first failure stops
    // the chain, and the half-built message is dropped unsent. append_basic takes the address of a
    // value, hence the variables key and text.
    built = dbus_.dbus_message_iter_open_container(&options, kDBusTypeDictEntry, nullptr, &entry) &&
            dbus_.dbus_message_iter_append_basic(&entry, kDBusTypeString, &key) &&
            dbus_.dbus_message_iter_open_container(&entry, kDBusTypeVariant, "s", &value) &&
            dbus_.dbus_message_iter_append_basic(&value, kDBusTypeString, &text) &&
            dbus_.dbus_message_iter_close_container(&entry, &value) &&
            dbus_.dbus_message_iter_close_container(&options, &entry);
  }
  built = built && dbus_.dbus_message_iter_close_container(&args, &options);
  if (!built) return PortalAnswer::kUnreachable;
  return Call(call, reply);
}

// Unique and not to be guessed, with our own prefix, as the portal asks.
std::string RequestToken() {
  // Five letters and twice eight hex digits make 21 characters, within the 40. Letters and digits
  // are all valid in an object path, where the token ends up.
  std::random_device random;
  char token[40];
  std::snprintf(token, sizeof token, "orvel%08x%08x", random(), random());
  return token;
}

// The path the portal gives the request: the caller's unique name without its
// ':' and with '_' for '.', then the token.
std::string RequestPath(const std::string& uniqueName, const std::string& token) {
  // ":1.42" becomes "1_42", so the path ends in /request/1_42/ and the token.
  std::string sender = uniqueName.substr(uniqueName.compare(0, 1, ":") == 0 ? 1 : 0);
  for (char& c : sender) {
    if (c == '.') c = '_';
  }
  return std::string(kPortalPath) + "/request/" + sender + "/" + token;
}

std::string ResponseRule(const std::string& path) {
  return "type='signal',interface='" + std::string(kRequestInterface) + "',member='Response',path='" + path + "'";
}

}  // namespace

PortalGrant AskCameraPortal(std::chrono::milliseconds limit) {
  PortalGrant grant;
  const DBusLibrary* dbus = LoadedDBusLibrary();
  // The grant still holds its defaults here: kUnreachable and no descriptor.
  if (!dbus) return grant;
  Bus bus(*dbus, Clock::now() + limit);
  grant.answer = bus.Open();
  if (grant.answer != PortalAnswer::kGranted) return grant;

  // Subscribed before the call, so that an answer as quick as the reply is not missed.
  const std::string token = RequestToken();
  std::string path = RequestPath(bus.UniqueName(), token);
  grant.answer = bus.AddMatch(ResponseRule(path));
  if (grant.answer != PortalAnswer::kGranted) return grant;
  Bus::Message reply(*dbus, nullptr);
  // The reply brings only the request's handle; the decision follows in the Response signal.
  grant.answer = bus.CallPortal("AccessCamera", token, &reply);
  if (grant.answer != PortalAnswer::kGranted) return grant;
  Bus::Error error(*dbus);
  const char* handle = nullptr;
  if (!dbus->dbus_message_get_args(reply.get(), &error.error, kDBusTypeObjectPath, &handle, kDBusTypeInvalid) ||
      !handle) {
    grant.answer = PortalAnswer::kUnreachable;
    return grant;
  }
  // A portal older than the convention names the request otherwise.
  if (path != handle) {
    // Copied out of the reply, which the next CallPortal releases. The rule for the first path
    // stays in place, but WaitForResponse compares paths and skips its signals.
    path = handle;
    grant.answer = bus.AddMatch(ResponseRule(path));
    if (grant.answer != PortalAnswer::kGranted) return grant;
  }
  uint32_t code = 0;
  grant.answer = bus.WaitForResponse(path, &code);
  if (grant.answer == PortalAnswer::kNoAnswer) bus.CloseRequest(path);
  if (grant.answer != PortalAnswer::kGranted) return grant;
  // 0 is a grant; 1 the user's refusal, 2 an end of another kind.
  if (code != 0) {
    grant.answer = PortalAnswer::kRefused;
    return grant;
  }

  // This method answers in its reply directly, so it needs neither a token nor a wait for a
  // signal.
  grant.answer = bus.CallPortal("OpenPipeWireRemote", std::string(), &reply);
  if (grant.answer != PortalAnswer::kGranted) return grant;
  int fd = -1;
  Bus::Error fdError(*dbus);
  // libdbus hands out a duplicate of the descriptor, so it stays open after the reply is released
  // and has to be closed by whoever receives the grant.
  if (!dbus->dbus_message_get_args(reply.get(), &fdError.error, kDBusTypeUnixFd, &fd, kDBusTypeInvalid) || fd < 0) {
    grant.answer = PortalAnswer::kUnreachable;
    return grant;
  }
  grant.fd = fd;
  return grant;
}

bool CameraPortalInUse() {
  int choice = portalChoice.load();
  if (choice >= 0) return choice == 1;
  // Looked up once per process, whereas the script's choice is read anew on each call.
  static const bool sandboxed = access("/.flatpak-info", F_OK) == 0;
  return sandboxed;
}

std::chrono::milliseconds CameraPortalLimit() { return std::chrono::milliseconds(portalLimitMs.load()); }

}  // namespace standin

void orvel::UseCameraPortal(bool use, double answerLimitSeconds) {
  // Rounded to the nearest millisecond: 0.0126 s is 12.6, plus 0.5 is 13.1, stored as 13. Stored
  // before the notification, so whoever reacts to that finds the new limit.
  standin::portalLimitMs.store(static_cast<int64_t>(answerLimitSeconds * 1000.0 + 0.5));
  // exchange returns the former choice, so repeating a choice notifies nobody. The initial -1
  // differs from both values: the first call notifies even if it matches what the sandbox test
  // gave.
  if (standin::portalChoice.exchange(use ? 1 : 0) != (use ? 1 : 0)) {
    // Other cameras are the devices now.
    standin::NotifyDeviceChange(CM_NOTIFY_ACTION_DEVICEINTERFACEARRIVAL);
  }
}
