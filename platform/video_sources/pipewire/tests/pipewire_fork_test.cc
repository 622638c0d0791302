// The process's PipeWire across fork(): a child, and a child of that child,
// each make their own on first use, and find the one they inherited marked as
// not theirs; the parent keeps its own. (No daemon needed: the loop thread and
// context are made without one.)
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "platform/video_sources/pipewire/pipewire_cameras.h"
#include "platform/video_sources/pipewire/pipewire_library.h"
#include "platform/testing/sanitizers.h"

namespace {

using standin::kThreadSanitizer;
using standin::PipeWireCameras;

// The child's exit status (its `body`'s result), or -1 when it did not exit
// within 30 s (a loaded machine, a sanitizer's start-up).
int InChild(const std::function<int()>& body) {
  pid_t pid = fork();
  if (pid == 0) {
    alarm(30);
    _exit(body());  // the parent's loop thread is not here to end
  }
  if (pid < 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// In a child: 0 when `inherited` is marked so and the child's own PipeWire is
// a new one, not inherited, with a loop of its own, and stays its own.
int MakesItsOwn(PipeWireCameras* inherited) {
  if (!inherited->Inherited()) return 2;
  PipeWireCameras* own = PipeWireCameras::Get();
  if (!own || own == inherited) return 3;
  if (own->Inherited() || !own->Loop() || own->Loop() == inherited->Loop()) return 4;
  if (PipeWireCameras::Get() != own) return 5;
  // No daemon answers here: an empty list, within its bound.
  own->List();
  return 0;
}

TEST(PipeWireFork, EachChildMakesItsOwnAndLeavesTheInheritedOneAlone) {
  if (!standin::PipeWireLibraryLoaded()) GTEST_SKIP() << "no libpipewire-0.3.so.0 on this machine";
  if (kThreadSanitizer) GTEST_SKIP() << "ThreadSanitizer cannot follow threads started after a multithreaded fork";
  PipeWireCameras* parent = PipeWireCameras::Get();
  ASSERT_NE(parent, nullptr);
  EXPECT_FALSE(parent->Inherited());

  EXPECT_EQ(InChild([parent] { return MakesItsOwn(parent); }), 0);
  EXPECT_EQ(InChild([parent] {
              if (int failed = MakesItsOwn(parent)) return failed;
              PipeWireCameras* child = PipeWireCameras::Get();
              // The grandchild finds both its ancestors' marked so.
              int grandchild = InChild([parent, child] {
                if (!parent->Inherited()) return 6;
                return MakesItsOwn(child);
              });
              return grandchild == 0 && !child->Inherited() ? 0 : 10 + grandchild;
            }),
            0);

  EXPECT_FALSE(parent->Inherited());
  EXPECT_EQ(PipeWireCameras::Get(), parent);
}

}  // namespace
