// fork() while capturing (as multiprocessing does on Linux): the child inherits
// the parent's engine but none of its streaming threads. Its exit must not wait
// on them, a graph of its own must work, and the parent goes on capturing.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>

#include "capture/tests/engine_fixture.h"
#include "platform/testing/sanitizers.h"

namespace {

constexpr bool kLeakChecked = standin::kAddressSanitizer;
using standin::kThreadSanitizer;

class ForkTest : public EngineTest {
 protected:
  // Runs `child` in a forked child, which exits with its result through
  // exit() (static destructors and all); the child dies by SIGALRM if it
  // takes longer than 10 s. Returns the child's wait status, or -1 when the
  // parent gave up on it after 30 s. Under the leak checker the child skips
  // the exit handlers: what the parent's streaming threads held at the fork
  // can never be released, and the check would count it as the child's.
  static int InChild(const std::function<int()>& child) {
    pid_t pid = fork();
    if (pid == 0) {
      alarm(10);
      int result = child();
      if (kLeakChecked) _exit(result);
      std::exit(result);
    }
    if (pid < 0) return -1;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return status;
  }

  static void ExpectCleanExit(int status) {
    ASSERT_NE(status, -1) << "the child hung";
    EXPECT_TRUE(WIFEXITED(status)) << (WIFSIGNALED(status) ? "killed by signal " + std::to_string(WTERMSIG(status))
                                                           : std::string("?"));
    if (WIFEXITED(status)) {
      EXPECT_EQ(WEXITSTATUS(status), 0);
    }
  }

  DShowVideoCapture& OpenCapturing() {
    UseCaps({Format(320, 240, 24)});
    orvel_scenario_set_frame_rate(0, 1000);
    DShowVideoCapture& capture = Open();
    capture.StartCapture();
    return capture;
  }

  static void ExpectStillCapturing(DShowVideoCapture& capture) {
    for (int i = 0; i < 5; ++i) capture.WaitForNextFrame();
    EXPECT_EQ(capture.GetCurrentFrameSize(), 320 * 240 * 3);
  }
};

TEST_F(ForkTest, AChildThatJustExits) {
  DShowVideoCapture& capture = OpenCapturing();
  for (int round = 0; round < 5; ++round) ExpectCleanExit(InChild([] { return 0; }));
  ExpectStillCapturing(capture);
}

TEST_F(ForkTest, AChildCapturesFromAGraphOfItsOwn) {
  if (kThreadSanitizer) GTEST_SKIP() << "ThreadSanitizer cannot follow threads started after a multithreaded fork";
  DShowVideoCapture& capture = OpenCapturing();
  ExpectCleanExit(InChild([] {
    try {
      DShowVideoCapture own;
      own.StartCapture();
      for (int i = 0; i < 3; ++i) own.WaitForNextFrame();
      if (own.GetCurrentFrameSize() != 320 * 240 * 3) return 2;
      own.StopCapture();
      own.SetNativeFormat(0);
      own.StartCapture();
      own.WaitForNextFrame();
    } catch (...) {
      return 3;
    }
    return 0;
  }));
  ExpectStillCapturing(capture);
}

// The inherited engine itself can go too: its source was abandoned, so
// stopping it waits on no thread.
TEST_F(ForkTest, AChildDestroysTheEngineItInherited) {
  DShowVideoCapture& capture = OpenCapturing();
  ExpectCleanExit(InChild([this] {
    engine.reset();
    return 0;
  }));
  ExpectStillCapturing(capture);
}

}  // namespace
