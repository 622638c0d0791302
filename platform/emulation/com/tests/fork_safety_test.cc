// fork() while another thread holds a process-wide lock of the stand-in: the
// child finds every lock free and can make platform calls.
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <set>
#include <string>
#include <thread>

#include "platform/emulation/com/fork_abandonment.h"
#include "platform/emulation/com/fork_safety.h"
#include "platform/video_sources/device_notifications.h"
#include "platform/video_sources/registry.h"
#include "platform/testing/faults.h"
#include "platform/testing/tests/standin_fixture.h"

namespace {

using ForkSafetyTest = StandinTest;

struct Owner {
  std::atomic<int> abandoned{0};
  void AbandonAfterFork() { ++abandoned; }
  standin::ForkAbandonment<Owner> forkAbandonment{this};
};

// What a child does with the stand-in: every lock, then the calls behind them.
int ChildWork(Owner& owner) {
  for (standin::ProcessLock* lock : standin::ProcessLocks()) {
    lock->lock();
    lock->unlock();
  }
  if (owner.abandoned.load() != 1) return 3;
  if (FAILED(CoInitialize(nullptr))) return 4;
  ComPtr<IGraphBuilder> graph;
  if (FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                              graph.ReceiveVoid())))
    return 5;
  if (standin::Devices().empty()) return 6;
  if (orvel_graph_is_connected() < 0 && orvel_graph_filter_count() < 0) return 7;
  graph.Reset();
  CoUninitialize();
  return 0;
}

// The child's exit status, or -1 when it hung (killed after 10 s).
int ForkAndRun(Owner& owner) {
  pid_t pid = fork();
  if (pid == 0) {
    alarm(10);
    _exit(ChildWork(owner));
  }
  if (pid < 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(ForkSafetyTest, AChildForkedWhileALockIsHeldFindsEveryLockFree) {
  Owner owner;
  // Each lock exists once its guard was first used.
  standin::CheckFault(standin::FaultPoint::CoInitialize);
  standin::Devices();
  orvel_graph_is_running();
  standin::NotifyDeviceChange(CM_NOTIFY_ACTION_DEVICEINTERFACEARRIVAL);
  std::set<std::string> names;
  for (standin::ProcessLock* lock : standin::ProcessLocks()) names.insert(lock->name());
  // (The cameras' own is there too once an earlier test looked at them.)
  for (const char* name : {"device registry", "live graphs", "fork owners", "fault table", "device notifications"}) {
    EXPECT_EQ(names.count(name), 1u) << name;
  }

  for (standin::ProcessLock* lock : standin::ProcessLocks()) {
    SCOPED_TRACE(lock->name());
    std::atomic<bool> holding{false};
    std::atomic<bool> forked{false};
    std::thread holder([&] {
      lock->lock();
      holding = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      lock->unlock();
      // Still running at the fork: a thread that had ended unjoined by then
      // is one the child can never join, which ThreadSanitizer reports.
      while (!forked.load()) std::this_thread::yield();
    });
    while (!holding.load()) std::this_thread::yield();
    EXPECT_EQ(ForkAndRun(owner), 0);
    forked = true;
    holder.join();
    EXPECT_EQ(owner.abandoned.load(), 0) << "the parent's owners are not abandoned";
  }
}

// Platform calls on another thread all along, as a real program makes them.
TEST_F(ForkSafetyTest, ChildrenForkedDuringPlatformCallsOnAnotherThreadGoOn) {
  Owner owner;
  std::atomic<bool> stop{false};
  std::thread caller([&] {
    while (!stop.load()) {
      standin::CheckFault(standin::FaultPoint::GetStreamCaps);
      standin::Devices();
      orvel_graph_is_running();
      Owner passing;
    }
  });
  int hung = 0, failed = 0;
  for (int i = 0; i < 50; ++i) {
    int status = ForkAndRun(owner);
    if (status < 0) ++hung;
    if (status > 0) ++failed;
  }
  stop = true;
  caller.join();
  EXPECT_EQ(hung, 0);
  EXPECT_EQ(failed, 0);
}

}  // namespace
