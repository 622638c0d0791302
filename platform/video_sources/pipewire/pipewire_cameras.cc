/*
 * Turns what the PipeWire daemon announces into a list of cameras, and tells streams when theirs
 * goes away. Callbacks on the loop thread fill nodes_ and devices_; callers on other threads take
 * the loop's lock, issue a Sync, and sleep until OnCoreDone or Fail signals them. The daemon
 * answers in order, so whatever was asked before a Sync has arrived once that Sync is answered;
 * node readiness and gathered params both rest on this. PipeWireCameras holds the loop and the
 * current connection, replaces a failed connection on the next use, and is itself replaced after a
 * fork.
 */
#include "platform/video_sources/pipewire/pipewire_cameras.h"

#include <spa/utils/keys.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "platform/emulation/com/fork_safety.h"
#include "platform/video_sources/device_notifications.h"
#include "platform/video_sources/pipewire/pipewire_library.h"

namespace standin {
namespace {

// How long a look at the cameras waits for the daemon's answer. It comes in
// well under a millisecond; a daemon that is stopped or stuck gives none.
constexpr int64_t kListLimitNs = 500 * SPA_NSEC_PER_MSEC;

// Forks since PipeWire was first used in this process or an ancestor: each
// child counts one more than its parent had.
std::atomic<unsigned> forks{0};
// Both counters belong to the process, not to a PipeWireCameras, so they carry on when a forked
// child makes its own instance.
std::atomic<int64_t> refusedFrames{0};
std::atomic<int64_t> copiedFrames{0};

// Relaxed order is enough: the count is compared for equality and publishes no other data.
void CountFork() { forks.fetch_add(1, std::memory_order_relaxed); }

// A null dictionary and a missing key both give "", so callers need one test for "unsaid".
std::string Text(const spa_dict* props, const char* key) {
  const char* value = props ? spa_dict_lookup(props, key) : nullptr;
  return value ? value : std::string();
}

// SPA_ID_INVALID stands for a missing property. Text that does not start with a number comes out
// of strtoul as 0, not as SPA_ID_INVALID.
uint32_t Number(const spa_dict* props, const char* key) {
  std::string text = Text(props, key);
  return text.empty() ? SPA_ID_INVALID : static_cast<uint32_t>(std::strtoul(text.c_str(), nullptr, 10));
}

// A V4L2 device file as PipeWire's own properties name it.
std::string V4l2PathOf(const spa_dict* props) {
  std::string path = Text(props, SPA_KEY_API_V4L2_PATH);
  // device.path does not say which API it belongs to, so it counts as a V4L2 path only when the
  // device API says v4l2.
  if (path.empty() && Text(props, PW_KEY_DEVICE_API) == "v4l2") path = Text(props, "device.path");
  return path;
}

}  // namespace

// ---- One connection ---------------------------------------------------------------

struct PipeWireConnection::Node {
  // Not owning: the connection holds its nodes in nodes_ and drops them before it goes.
  PipeWireConnection* owner = nullptr;
  PipeWireNode info;
  std::string v4l2Path;  // from the node's own properties
  uint32_t deviceId = SPA_ID_INVALID;
  pw_proxy* proxy = nullptr;
  // PipeWire links this hook into the proxy's listener list and hands back the Node's address, so
  // a Node must stay where it was allocated. That is why nodes_ holds pointers.
  spa_hook listener{};
  int readyAt = 0;  // the round trip after which its params are in
  bool ready = false;
};

namespace {

// The part of the table that needs no access to the class. The constructor adds OnCoreDone and
// OnCoreError, which are private to PipeWireConnection.
const pw_core_events kCoreEvents = [] {
  pw_core_events events{};
  events.version = PW_VERSION_CORE_EVENTS;
  return events;
}();

}  // namespace

// Returns without waiting for the daemon: nodes_ is still empty here and fills as the loop thread
// delivers the registry's globals. The caller holds the loop's lock, so no callback runs before
// the listeners are in place.
PipeWireConnection::PipeWireConnection(pw_thread_loop* loop, pw_context* context) : loop_(loop) {
  core_ = pw_context_connect(context, nullptr, 0);
  if (!core_) {
    // Set directly rather than through Fail: nothing can be watching or waiting yet, and
    // Connection drops an object that starts out failed.
    failed_ = true;
    return;
  }
  // Static because a listener keeps a pointer to its event table, which must outlive the hook.
  static const pw_core_events coreEvents = [] {
    pw_core_events events = kCoreEvents;
    events.done = OnCoreDone;
    events.error = OnCoreError;
    return events;
  }();
  static const pw_registry_events registryEvents = [] {
    pw_registry_events events{};
    events.version = PW_VERSION_REGISTRY_EVENTS;
    events.global = OnGlobal;
    events.global_remove = OnGlobalRemove;
    return events;
  }();
  pw_core_add_listener(core_, &coreListener_, &coreEvents, this);
  registry_ = pw_core_get_registry(core_, PW_VERSION_REGISTRY, 0);
  if (registry_) pw_registry_add_listener(registry_, &registryListener_, &registryEvents, this);
}

// Goes from the inside out: node proxies, then the registry, then the core, since disconnecting
// the core destroys the proxies still on it. Each hook is removed first, so no event reaches an
// object being torn down.
PipeWireConnection::~PipeWireConnection() {
  for (auto& node : nodes_) {
    spa_hook_remove(&node->listener);
    pw_proxy_destroy(node->proxy);
  }
  nodes_.clear();
  if (registry_) {
    spa_hook_remove(&registryListener_);
    pw_proxy_destroy(reinterpret_cast<pw_proxy*>(registry_));
  }
  if (core_) {
    spa_hook_remove(&coreListener_);
    pw_core_disconnect(core_);
  }
}

// Also finds nodes that are not ready, whose modes may be incomplete. The pointer lasts until the
// node is removed, so it must not be kept once the loop's lock is released.
const PipeWireNode* PipeWireConnection::FindNode(const std::string& serial) const {
  for (const auto& node : nodes_) {
    if (node->info.serial == serial) return &node->info;
  }
  return nullptr;
}

std::vector<PipeWireNode> PipeWireConnection::ReadyNodes() const {
  std::vector<PipeWireNode> ready;
  for (const auto& node : nodes_) {
    if (!node->ready) continue;
    ready.push_back(node->info);
    PipeWireNode& listed = ready.back();
    listed.v4l2Path = node->v4l2Path;
    // Looked up at listing time, so it does not matter whether the device was announced before or
    // after its node. The node's own values win; the device fills in the empty ones.
    auto device = devices_.find(node->deviceId);
    if (device != devices_.end()) {
      if (listed.v4l2Path.empty()) listed.v4l2Path = device->second.v4l2Path;
      if (listed.deviceSerial.empty()) listed.deviceSerial = device->second.serial;
      if (listed.busPath.empty()) listed.busPath = device->second.busPath;
    }
  }
  return ready;
}

// Returns our own rising count instead of the daemon's number, so that Synced can compare with >=.
// On a failed connection the count still rises but nothing is pending, so waiters must test Failed
// as well.
int PipeWireConnection::Sync() {
  if (failed_ || !core_) return ++syncsIssued_;  // never answered
  int seq = pw_core_sync(core_, PW_ID_CORE, 0);
  pendingSyncs_.emplace_back(seq, ++syncsIssued_);
  return syncsIssued_;
}

bool PipeWireConnection::NodesPending() const {
  for (const auto& node : nodes_) {
    if (!node->ready) return true;
  }
  return false;
}

// Handles start at 1, which leaves 0 free to mean that there was nothing to watch. The callback is
// not called in that case, so the caller must check.
int PipeWireConnection::WatchLoss(uint32_t nodeId, std::function<void()> lost) {
  bool present = false;
  for (const auto& node : nodes_) present = present || node->info.id == nodeId;
  if (failed_ || !present) return 0;
  watches_.push_back(Watch{nextWatch_, nodeId, std::move(lost)});
  return nextWatch_++;
}

// A handle of 0, or one whose callback has already run, matches nothing and changes nothing.
void PipeWireConnection::Unwatch(int handle) {
  watches_.remove_if([handle](const Watch& w) { return w.handle == handle; });
}

// Takes the matching watches out of watches_ before calling any, since a callback may add or
// remove watches. Each watch therefore fires at most once.
void PipeWireConnection::NotifyLoss(uint32_t nodeId, bool all) {
  std::list<Watch> lost;
  for (auto it = watches_.begin(); it != watches_.end();) {
    // Fetched before the splice, after which `it` belongs to the other list and would step through
    // that one.
    auto next = std::next(it);
    if (all || it->nodeId == nodeId) lost.splice(lost.end(), watches_, it);
    it = next;
  }
  for (Watch& watch : lost) watch.lost();
}

void PipeWireConnection::Fail() {
  if (failed_) return;
  // Set before the callbacks run, so that a WatchLoss made from one returns 0 and a second Fail
  // does nothing.
  failed_ = true;
  NotifyLoss(SPA_ID_INVALID, true);
  // Wakes the waits in List and AwaitSync, which test Failed again instead of sleeping until their
  // deadline.
  pw_thread_loop_signal(loop_, false);
  NotifyDeviceChange(CM_NOTIFY_ACTION_DEVICEINTERFACEREMOVAL);
}

void PipeWireConnection::OnCoreDone(void* data, uint32_t id, int seq) {
  auto* self = static_cast<PipeWireConnection*>(data);
  if (id != PW_ID_CORE) return;
  // With (5,1), (6,2), (7,3) pending, an answer to 6 sets syncsAnswered_ to 2 and leaves (7,3). A
  // number that Sync did not issue is ignored.
  auto answered = self->pendingSyncs_.begin();
  while (answered != self->pendingSyncs_.end() && answered->first != seq) ++answered;
  if (answered == self->pendingSyncs_.end()) return;
  // Round trips come back in order: this one answers every one before it.
  self->syncsAnswered_ = answered->second;
  self->pendingSyncs_.erase(self->pendingSyncs_.begin(), std::next(answered));
  for (auto& node : self->nodes_) {
    if (!node->ready && node->readyAt <= self->syncsAnswered_) node->ready = true;
  }
  pw_thread_loop_signal(self->loop_, false);
}

void PipeWireConnection::OnCoreError(void* data, uint32_t id, int, int res, const char*) {
  // The daemon's socket is gone; errors of single objects leave the rest working.
  if (id == PW_ID_CORE && res == -EPIPE) static_cast<PipeWireConnection*>(data)->Fail();
}

void PipeWireConnection::OnGlobal(void* data, uint32_t id, uint32_t, const char* type, uint32_t,
                                  const spa_dict* props) {
  auto* self = static_cast<PipeWireConnection*>(data);
  if (std::strcmp(type, PW_TYPE_INTERFACE_Device) == 0) {
    DeviceProperties device{V4l2PathOf(props), Text(props, "device.serial"), Text(props, "device.bus-path")};
    // Devices are not bound; these properties are kept for ReadyNodes to fall back on, so a device
    // that states none of them is not stored.
    if (!device.v4l2Path.empty() || !device.serial.empty() || !device.busPath.empty()) self->devices_[id] = device;
    return;
  }
  if (std::strcmp(type, PW_TYPE_INTERFACE_Node) != 0 || Text(props, PW_KEY_MEDIA_CLASS) != "Video/Source") return;

  static const pw_node_events nodeEvents = [] {
    pw_node_events events{};
    events.version = PW_VERSION_NODE_EVENTS;
    events.info = OnNodeInfo;
    events.param = OnNodeParam;
    return events;
  }();
  auto node = std::make_unique<Node>();
  node->owner = self;
  node->info.id = id;
  node->info.serial = Text(props, PW_KEY_OBJECT_SERIAL);
  std::string name = Text(props, PW_KEY_NODE_NAME);
  node->info.description = Text(props, PW_KEY_NODE_DESCRIPTION);
  if (node->info.description.empty()) node->info.description = name;
  node->info.path = Text(props, PW_KEY_OBJECT_PATH);
  if (node->info.path.empty()) node->info.path = name;
  node->v4l2Path = V4l2PathOf(props);
  node->info.deviceSerial = Text(props, "device.serial");
  node->info.busPath = Text(props, "device.bus-path");
  node->deviceId = Number(props, PW_KEY_DEVICE_ID);
  // Lookups go by serial, so a node without one is given its id to be found by.
  if (node->info.serial.empty()) node->info.serial = std::to_string(id);
  node->proxy = static_cast<pw_proxy*>(pw_registry_bind(self->registry_, id, PW_TYPE_INTERFACE_Node, PW_VERSION_NODE, 0));
  if (!node->proxy) return;
  // The listener gets the heap address, which stays the same when the pointer moves into nodes_
  // below.
  pw_node_add_listener(reinterpret_cast<pw_node*>(node->proxy), &node->listener, &nodeEvents, node.get());
  uint32_t ids[] = {SPA_PARAM_EnumFormat};
  // Enumerates the formats now, and again whenever they change.
  pw_node_subscribe_params(reinterpret_cast<pw_node*>(node->proxy), ids, 1);
  // Must follow the subscription: the answer to this Sync then comes after the first formats.
  // Issued earlier, it could mark the node ready with no modes.
  node->readyAt = self->Sync();
  self->nodes_.push_back(std::move(node));
  // Sent before the modes are in; a List made in response waits for them through NodesPending.
  NotifyDeviceChange(CM_NOTIFY_ACTION_DEVICEINTERFACEARRIVAL);
}

void PipeWireConnection::OnGlobalRemove(void* data, uint32_t id) {
  auto* self = static_cast<PipeWireConnection*>(data);
  // Devices and nodes share one id space and the event does not say which went, so both are tried.
  self->devices_.erase(id);
  for (auto it = self->nodes_.begin(); it != self->nodes_.end(); ++it) {
    if ((*it)->info.id != id) continue;
    std::unique_ptr<Node> node = std::move(*it);
    // Out of the list before the loss callbacks run, so FindNode no longer returns it to them.
    self->nodes_.erase(it);
    spa_hook_remove(&node->listener);
    pw_proxy_destroy(node->proxy);
    self->NotifyLoss(id, false);
    pw_thread_loop_signal(self->loop_, false);
    NotifyDeviceChange(CM_NOTIFY_ACTION_DEVICEINTERFACEREMOVAL);
    return;
  }
}

void PipeWireConnection::OnNodeInfo(void* data, const pw_node_info* info) {
  auto* node = static_cast<Node*>(data);
  if (!info || !info->props) return;
  std::string description = Text(info->props, PW_KEY_NODE_DESCRIPTION);
  // Empty values are skipped here and below, so an info that leaves a property out does not wipe
  // what the registry gave.
  if (!description.empty()) node->info.description = description;
  std::string path = V4l2PathOf(info->props);
  if (!path.empty()) node->v4l2Path = path;
  // The registry's globals carry only some of a node's properties; its info has them all.
  std::string serial = Text(info->props, "device.serial");
  if (!serial.empty()) node->info.deviceSerial = serial;
  std::string busPath = Text(info->props, "device.bus-path");
  if (!busPath.empty()) node->info.busPath = busPath;
  uint32_t device = Number(info->props, PW_KEY_DEVICE_ID);
  if (device != SPA_ID_INVALID) node->deviceId = device;
}

void PipeWireConnection::OnNodeParam(void* data, int seq, uint32_t id, uint32_t, uint32_t, const spa_pod* param) {
  auto* node = static_cast<Node*>(data);
  // Answers to EnumParams are told from subscribed updates by their number, and are kept apart
  // from the modes even when they are formats.
  auto query = node->owner->gathered_.find(seq);
  if (query != node->owner->gathered_.end()) {
    if (param) {
      // The param is valid only during the callback, so it is copied whole. SPA_POD_SIZE counts
      // the 8-byte header too: a 24-byte body gives 32 bytes, which parse as a pod again.
      const auto* bytes = static_cast<const uint8_t*>(static_cast<const void*>(param));
      query->second.emplace_back(bytes, bytes + SPA_POD_SIZE(param));
    }
    return;
  }
  if (id == SPA_PARAM_EnumFormat) AddModesOfFormat(param, &node->info.modes);
}

int PipeWireConnection::EnumParams(const std::string& serial, uint32_t id) {
  if (failed_) return -1;
  for (auto& node : nodes_) {
    if (node->info.serial != serial) continue;
    // The answers carry the number the call returns, not the one it is given;
    // they come on this thread, which waits for our lock.
    int query = pw_node_enum_params(reinterpret_cast<pw_node*>(node->proxy), 0, id, 0, UINT32_MAX, nullptr);
    if (query < 0) return -1;
    // Creates the empty entry that OnNodeParam looks for; without it the answers would not be
    // gathered.
    gathered_[query];
    return query;
  }
  return -1;
}

// Does not check that the answers are complete; that is what the caller's Sync is for. It must be
// called after a timeout too, or the entry stays in gathered_.
std::vector<std::vector<uint8_t>> PipeWireConnection::TakeParams(int query) {
  std::vector<std::vector<uint8_t>> params;
  auto found = gathered_.find(query);
  if (found == gathered_.end()) return params;
  params = std::move(found->second);
  gathered_.erase(found);
  return params;
}

bool PipeWireConnection::SetParam(const std::string& serial, uint32_t id, const spa_pod* param) {
  if (failed_) return false;
  for (auto& node : nodes_) {
    if (node->info.serial != serial) continue;
    pw_node_set_param(reinterpret_cast<pw_node*>(node->proxy), id, 0, param);
    // Means the request was issued, not that the node applied it; PipeWireControlBackend::Set
    // reads the Props back to learn that.
    return true;
  }
  return false;
}

// ---- The process's PipeWire ----------------------------------------------------------

PipeWireCameras* PipeWireCameras::Get() {
  // Held across fork, so a child never finds one half made. Never destroyed,
  // like what it guards.
  static ProcessLock* lock = [] {
    RunInChildAfterFork(CountFork);
    return new ProcessLock(ProcessLockRank::kPipeWire, "pipewire");
  }();
  std::lock_guard<ProcessLock> guard(*lock);
  static PipeWireCameras* current = nullptr;
  // Never destroyed: its loop thread runs until the process ends. An
  // ancestor's is left to the streams that still hold it.
  if (!current || current->Inherited()) current = new PipeWireCameras;
  // An instance without a loop is kept as well, so later calls return null without trying again
  // until a fork.
  return current->loop_ ? current : nullptr;
}

// An instance made at count 0 reads as inherited in a child, where the count is 1.
bool PipeWireCameras::Inherited() const { return forks_ != forks.load(std::memory_order_relaxed); }

PipeWireCameras::PipeWireCameras() : forks_(forks.load(std::memory_order_relaxed)) {
  // Without PipeWire's library there are no cameras through it: loop_ stays null.
  if (!PipeWireLibraryLoaded()) return;
  // Once for the process and its children: a child has the parent's.
  static const bool initialised = (pw_init(nullptr, nullptr), true);
  (void)initialised;
  loop_ = pw_thread_loop_new("orvel-pipewire", nullptr);
  if (!loop_) return;
  // Made before the loop thread starts, so the lock is not needed yet.
  context_ = pw_context_new(pw_thread_loop_get_loop(loop_), nullptr, 0);
  if (!context_ || pw_thread_loop_start(loop_) < 0) {
    // The context uses the loop, so it goes first.
    if (context_) pw_context_destroy(context_);
    pw_thread_loop_destroy(loop_);
    context_ = nullptr;
    loop_ = nullptr;
    return;
  }
  pw_data_loop* data = pw_context_get_data_loop(context_);
  dataLoop_ = data ? pw_data_loop_get_loop(data) : nullptr;
}

std::shared_ptr<PipeWireConnection> PipeWireCameras::Connection() {
  if (connection_ && !connection_->Failed()) return connection_;
  connection_.reset();  // streams on it keep it until they end
  auto fresh = std::make_shared<PipeWireConnection>(loop_, context_);
  // A failed attempt is not stored, so the next call tries the socket again.
  if (fresh->Failed()) return nullptr;
  connection_ = fresh;
  return connection_;
}

std::vector<PipeWireNode> PipeWireCameras::List() {
  std::vector<PipeWireNode> nodes;
  pw_thread_loop_lock(loop_);
  std::shared_ptr<PipeWireConnection> connection = Connection();
  if (connection) {
    int sync = connection->Sync();
    timespec deadline;
    // An absolute time, so being woken early by other signals does not lengthen the wait.
    pw_thread_loop_get_time(loop_, &deadline, kListLimitNs);
    // The Sync alone is not enough: a node announced while it was under way is ready only after a
    // later round trip of its own.
    while (!connection->Failed() && (!connection->Synced(sync) || connection->NodesPending())) {
      // Gives up the lock while it sleeps, which lets the loop thread run the callbacks being
      // waited for.
      if (pw_thread_loop_timed_wait_full(loop_, &deadline) == -ETIMEDOUT) break;
      timespec now;
      pw_thread_loop_get_time(loop_, &now, 0);
      if (now.tv_sec > deadline.tv_sec || (now.tv_sec == deadline.tv_sec && now.tv_nsec >= deadline.tv_nsec)) break;
    }
    // A daemon that does not answer has no camera to give.
    if (connection->Synced(sync) && !connection->Failed()) nodes = connection->ReadyNodes();
    // Makes Stalled true, so control calls fail at once until the daemon catches up. Nodes merely
    // pending at the deadline do not count; they are just left out.
    if (!connection->Synced(sync)) connection->MarkUnanswered(sync);
  }
  pw_thread_loop_unlock(loop_);
  // A separate mutex lets StandsFor answer without the loop's lock. The paths are replaced even
  // when the list is empty.
  std::lock_guard<std::mutex> lock(listedMutex_);
  listedV4l2Paths_.clear();
  for (const PipeWireNode& node : nodes) {
    if (!node.v4l2Path.empty()) listedV4l2Paths_.push_back(node.v4l2Path);
  }
  return nodes;
}

// Compares text exactly against the last List, so it is false for every path before the first one.
bool PipeWireCameras::StandsFor(const std::string& devicePath) {
  std::lock_guard<std::mutex> lock(listedMutex_);
  for (const std::string& path : listedV4l2Paths_) {
    if (path == devicePath) return true;
  }
  return false;
}

std::vector<std::string> PipeWireCameras::ListedV4l2Paths() {
  std::lock_guard<std::mutex> lock(listedMutex_);
  return listedV4l2Paths_;
}

int64_t PipeWireCameras::RefusedFrames() { return refusedFrames.load(); }
void PipeWireCameras::CountRefusedFrame() { refusedFrames.fetch_add(1); }
int64_t PipeWireCameras::CopiedFrames() { return copiedFrames.load(); }
void PipeWireCameras::CountCopiedFrame() { copiedFrames.fetch_add(1); }

}  // namespace standin
