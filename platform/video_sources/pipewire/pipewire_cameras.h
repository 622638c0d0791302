// The machine's PipeWire cameras: one thread loop for the process, started on
// first use, whose registry listener keeps the list of Video/Source nodes (with
// their modes, from each node's EnumFormat params) up to date as they come and
// go. Every call into PipeWire is made with the loop's lock held; every wait on
// the daemon is timed.
#pragma once

#include <pipewire/pipewire.h>

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/video_sources/pipewire/camera_modes.h"

namespace standin {

// A Video/Source node as the registry describes it.
struct PipeWireNode {
  uint32_t id = 0;
  std::string serial;       // object.serial: what a stream targets
  std::string description;  // node.description, else node.name
  std::string path;         // object.path, else node.name: stable across restarts
  std::string v4l2Path;     // the /dev/video* it stands for, if it says
  // What its device says of itself (the node's own properties, else its
  // device's): device.serial and device.bus-path, "" when unsaid.
  std::string deviceSerial, busPath;
  std::vector<CameraMode> modes;
};

// One connection to the daemon and what its registry has said. Owned by the
// session while current and by every stream on it, so that its core is
// disconnected only once nothing uses it. Everything here is used with the
// loop's lock held, callbacks included (they run on the loop thread).
class PipeWireConnection {
 public:
  PipeWireConnection(pw_thread_loop* loop, pw_context* context);
  ~PipeWireConnection();
  PipeWireConnection(const PipeWireConnection&) = delete;
  PipeWireConnection& operator=(const PipeWireConnection&) = delete;

  pw_core* Core() const { return core_; }
  // The daemon's connection failed (or never came up): nothing on it works.
  bool Failed() const { return failed_; }
  // A node by its serial; null when it is not (or no longer) there.
  const PipeWireNode* FindNode(const std::string& serial) const;
  // Nodes whose modes are known, oldest first.
  std::vector<PipeWireNode> ReadyNodes() const;
  // Asks the daemon for a round trip; Synced(seq) tells when it is back.
  int Sync();
  bool Synced(int seq) const { return syncsAnswered_ >= seq; }
  bool NodesPending() const;
  // A round trip that went unanswered within its caller's limit: until the
  // daemon answers it, a caller that would wait on it again gives up at once.
  void MarkUnanswered(int seq) { unanswered_ = seq; }
  bool Stalled() const { return unanswered_ != 0 && !Synced(unanswered_); }

  // Asks the node of `serial` for its params of `id`: copies of them gather
  // under the number returned, for TakeParams once a later Sync is answered.
  // -1 when the node is not there.
  int EnumParams(const std::string& serial, uint32_t id);
  std::vector<std::vector<uint8_t>> TakeParams(int query);
  // Sets a param on the node of `serial`; false when the node is not there.
  bool SetParam(const std::string& serial, uint32_t id, const spa_pod* param);

  // Calls `lost` (on the loop thread) once the node goes or the connection
  // fails. Returns a handle for Unwatch; 0 when already lost.
  int WatchLoss(uint32_t nodeId, std::function<void()> lost);
  void Unwatch(int handle);

 private:
  struct Node;
  static void OnCoreDone(void* data, uint32_t id, int seq);
  static void OnCoreError(void* data, uint32_t id, int seq, int res, const char* message);
  static void OnGlobal(void* data, uint32_t id, uint32_t permissions, const char* type, uint32_t version,
                       const spa_dict* props);
  static void OnGlobalRemove(void* data, uint32_t id);
  static void OnNodeInfo(void* data, const pw_node_info* info);
  static void OnNodeParam(void* data, int seq, uint32_t id, uint32_t index, uint32_t next, const spa_pod* param);
  void Fail();
  void NotifyLoss(uint32_t nodeId, bool all);

  pw_thread_loop* loop_;
  pw_core* core_ = nullptr;
  pw_registry* registry_ = nullptr;
  spa_hook coreListener_{};
  spa_hook registryListener_{};
  bool failed_ = false;
  // Round trips: the sequence numbers the daemon has answered, by count.
  int syncsIssued_ = 0, syncsAnswered_ = 0;
  std::list<std::pair<int, int>> pendingSyncs_;  // (daemon's seq, our count)
  int unanswered_ = 0;
  std::list<std::unique_ptr<Node>> nodes_;       // in the order they appeared
  struct DeviceProperties {
    std::string v4l2Path, serial, busPath;
  };
  std::map<uint32_t, DeviceProperties> devices_;  // by device id
  struct Watch {
    int handle;
    uint32_t nodeId;
    std::function<void()> lost;
  };
  std::list<Watch> watches_;
  int nextWatch_ = 1;
  // EnumParams's answers, by the call's sequence number.
  std::map<int, std::vector<std::vector<uint8_t>>> gathered_;
};

// The process's PipeWire, made on first use. A forked child makes its own on
// its first use: the parent's loop thread did not come along, so the parent's
// (and every stream on it) is left as it was. Null where no thread loop can be
// made.
class PipeWireCameras {
 public:
  static PipeWireCameras* Get();

  // Made by an ancestor of this process, before a fork: nothing of it, nor of
  // its streams, may be touched here.
  bool Inherited() const;

  pw_thread_loop* Loop() const { return loop_; }
  // The loop of PipeWire's real-time data thread, where streams process.
  pw_loop* DataLoop() const { return dataLoop_; }
  // Under the loop's lock: the current connection, made anew (without waiting)
  // when there is none or the last one failed. Null when no daemon answers the
  // socket.
  std::shared_ptr<PipeWireConnection> Connection();
  // The cameras there now, oldest first, once the daemon has answered a round
  // trip; none when it does not answer within a short limit.
  std::vector<PipeWireNode> List();
  // Whether a node listed last stands for the V4L2 device at `devicePath`.
  bool StandsFor(const std::string& devicePath);
  std::vector<std::string> ListedV4l2Paths();

  // Frames refused because their chunk did not fit their buffer (or was
  // empty or short), over the process's life.
  static int64_t RefusedFrames();
  static void CountRefusedFrame();
  // Frames copied into a pool because the stream's buffers were all held.
  static int64_t CopiedFrames();
  static void CountCopiedFrame();

 private:
  PipeWireCameras();

  unsigned forks_;  // the process's fork count when it was made
  pw_thread_loop* loop_ = nullptr;
  pw_context* context_ = nullptr;
  pw_loop* dataLoop_ = nullptr;
  std::shared_ptr<PipeWireConnection> connection_;
  std::mutex listedMutex_;
  std::vector<std::string> listedV4l2Paths_;
};

}  // namespace standin
