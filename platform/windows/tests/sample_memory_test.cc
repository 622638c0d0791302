// Windows sample memory: each frame copied once into a block of the streaming
// thread's pool, which never writes a block someone still holds.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "platform/com_ptr.h"
#include "platform/windows/sample_pool.h"

namespace {

// Every case on a thread of its own, as a streaming thread: a fresh pool, which
// goes when the thread does.
template <class F>
void OnStreamingThread(F&& f) {
  // Joining here lets f capture the caller's locals by reference, and ends the thread's pool
  // before TearDown counts blocks.
  std::thread(std::forward<F>(f)).join();
}

// The reference that AcquireSampleMemory hands over goes to the ComPtr. A failed call leaves
// memory null, and the result is then empty.
ComPtr<ISampleMemory> Acquire(const std::vector<BYTE>& bytes) {
  ISampleMemory* memory = nullptr;
  EXPECT_EQ(AcquireSampleMemory(bytes.data(), static_cast<long>(bytes.size()), &memory), S_OK);
  return ComPtr<ISampleMemory>::Attach(memory);
}

std::vector<BYTE> Frame(size_t size, BYTE fill) { return std::vector<BYTE>(size, fill); }

// Compares the live block count with the one at the start of the test, so blocks that already
// existed don't matter. The test body's own holders are gone by the time TearDown runs.
class WindowsSampleMemoryTest : public ::testing::Test {
 protected:
  void SetUp() override { blocks_ = orvel::SampleBlock::Live(); }
  void TearDown() override {
    EXPECT_EQ(orvel::SampleBlock::Live(), blocks_) << "blocks outlived their pool and holders";
  }

 private:
  int64_t blocks_ = 0;
};

TEST_F(WindowsSampleMemoryTest, CopiesTheBytesSoTheLenderMayReuseItsBuffer) {
  OnStreamingThread([] {
    std::vector<BYTE> lent = Frame(1000, 7);
    ComPtr<ISampleMemory> frame = Acquire(lent);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->Length(), 1000);
    EXPECT_NE(frame->Data(), lent.data());
    // Overwriting the lent buffer plays the part of a lender reusing it; the frame must still read
    // 7.
    std::memset(lent.data(), 9, lent.size());
    EXPECT_EQ(std::vector<BYTE>(frame->Data(), frame->Data() + 1000), Frame(1000, 7));
  });
}

TEST_F(WindowsSampleMemoryTest, AHeldFrameIsNeverWrittenAgain) {
  OnStreamingThread([] {
    ComPtr<ISampleMemory> held = Acquire(Frame(64, 1));
    std::vector<ComPtr<ISampleMemory>> later;
    // All 18 later frames stay held too, so the pool can't satisfy any of these calls by recycling
    // one of them.
    for (BYTE i = 2; i < 20; ++i) later.push_back(Acquire(Frame(64, i)));
    for (const auto& frame : later) EXPECT_NE(frame->Data(), held->Data());
    EXPECT_EQ(std::vector<BYTE>(held->Data(), held->Data() + 64), Frame(64, 1));
  });
}

TEST_F(WindowsSampleMemoryTest, AWarmPoolReusesTheMostRecentIdleBlockWithoutAllocating) {
  OnStreamingThread([] {
    // The declarators run left to right, so c is the last block handed out.
    ComPtr<ISampleMemory> a = Acquire(Frame(256, 1)), b = Acquire(Frame(256, 2)), c = Acquire(Frame(256, 3));
    const BYTE* newest = c->Data();
    c.Reset();
    a.Reset();
    b.Reset();
    const int64_t warm = orvel::SampleBlock::Live();
    // b was released last, but c was handed out last: the cache favours c.
    ComPtr<ISampleMemory> next = Acquire(Frame(256, 4));
    EXPECT_EQ(next->Data(), newest);
    next.Reset();
    // Each result is a temporary released at the end of its statement, so its block is idle again
    // before the next round.
    for (int i = 0; i < 100; ++i) Acquire(Frame(256, 5));
    EXPECT_EQ(orvel::SampleBlock::Live(), warm);
  });
}

TEST_F(WindowsSampleMemoryTest, ALargerFrameReplacesAnIdleBlockThatIsTooSmall) {
  OnStreamingThread([] {
    // Dropped at once, which leaves one idle block too small for the 5000 bytes asked for next.
    Acquire(Frame(100, 1));
    const int64_t warm = orvel::SampleBlock::Live();
    ComPtr<ISampleMemory> bigger = Acquire(Frame(5000, 2));
    EXPECT_EQ(bigger->Length(), 5000);
    EXPECT_EQ(bigger->Data()[4999], 2);
    // An unchanged count means the small block went when the larger one came, rather than staying
    // beside it.
    EXPECT_EQ(orvel::SampleBlock::Live(), warm);
    // And a smaller one fits in it, reporting its own length.
    bigger.Reset();
    EXPECT_EQ(Acquire(Frame(10, 3))->Length(), 10);
  });
}

TEST_F(WindowsSampleMemoryTest, HeldFramesOutliveTheStreamingThread) {
  // Declared outside the thread, so the frame is read after the thread and its pool have ended.
  ComPtr<ISampleMemory> held;
  OnStreamingThread([&] { held = Acquire(Frame(128, 42)); });
  ASSERT_TRUE(held);
  EXPECT_EQ(std::vector<BYTE>(held->Data(), held->Data() + 128), Frame(128, 42));
}

TEST_F(WindowsSampleMemoryTest, AnEmptyFrameStillHasAnAddress) {
  OnStreamingThread([] {
    // A null buffer is refused even at length 0, so the call needs a real address to reach the
    // empty case.
    BYTE none = 0;
    ISampleMemory* memory = nullptr;
    ASSERT_EQ(AcquireSampleMemory(&none, 0, &memory), S_OK);
    EXPECT_NE(memory->Data(), nullptr);
    EXPECT_EQ(memory->Length(), 0);
    // No ComPtr holds this one; without the release TearDown would count its block as live.
    memory->Release();
  });
}

// These calls are refused before the pool is reached, so no streaming thread is needed.
TEST_F(WindowsSampleMemoryTest, RefusesWhatCannotBeKept) {
  BYTE byte = 0;
  // Starts as a non-null junk pointer, to show that a refused call still clears it.
  ISampleMemory* memory = reinterpret_cast<ISampleMemory*>(&byte);
  EXPECT_EQ(AcquireSampleMemory(&byte, 1, nullptr), E_POINTER);
  EXPECT_EQ(AcquireSampleMemory(nullptr, 1, &memory), E_INVALIDARG);
  EXPECT_EQ(memory, nullptr);
  EXPECT_EQ(AcquireSampleMemory(&byte, -1, &memory), E_INVALIDARG);
}

TEST_F(WindowsSampleMemoryTest, ABlockAnswersForItsInterfaces) {
  OnStreamingThread([] {
    ComPtr<ISampleMemory> frame = Acquire(Frame(8, 1));
    ComPtr<IUnknown> unknown;
    EXPECT_EQ(frame.Query(IID_IUnknown, unknown), S_OK);
    ComPtr<ISampleMemory> again;
    EXPECT_EQ(frame.Query(IID_ISampleMemory, again), S_OK);
    EXPECT_EQ(again.Get(), frame.Get());
    ComPtr<IPin> pin;
    // IPin stands for an interface that a block doesn't have.
    EXPECT_EQ(frame.Query(IID_IPin, pin), E_NOINTERFACE);
  });
}

}  // namespace
