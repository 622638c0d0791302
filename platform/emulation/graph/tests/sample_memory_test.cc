/*
 * Checks who may touch a frame's bytes and when, first on a bare pool and then through a running
 * capture graph. The pool tests watch data addresses and the live-block count to see when a block
 * is reused, replaced or freed. The card tests let the streaming thread deliver frames through the
 * callback, take the kept ones on the test thread, and compare or read them while more arrive.
 * Live counts are compared with a base taken at the start of the test, since the counter covers
 * the whole process.
 */
#include "platform/emulation/graph/sample_pool.h"

#include "platform/video_sources/virtual_card/tests/card_fixture.h"

namespace filters_test {
namespace {

using standin::SampleBlock;
using standin::SamplePool;

using SampleMemoryTest = FiltersTest;

TEST_F(SampleMemoryTest, PoolReusesABlockOnlyWhenNobodyElseHoldsIt) {
  SamplePool pool(2);
  ComPtr<SampleBlock> first = pool.Take(100);
  const BYTE* firstData = first->Data();
  ComPtr<SampleBlock> second = pool.Take(100);
  EXPECT_NE(second->Data(), firstData) << "handed out a block still in use";
  first.Reset();
  // The idle block was made for 100 bytes, so a request for 80 fits it: the address stays the same
  // while the length follows the request.
  ComPtr<SampleBlock> third = pool.Take(80);
  EXPECT_EQ(third->Data(), firstData) << "an idle block is reused";
  EXPECT_EQ(third->Length(), 80);
}

TEST_F(SampleMemoryTest, PoolStaysBoundedWhileEveryBlockIsHeld) {
  const int64_t base = orvel_live_sample_memory();
  SamplePool pool(2);
  std::vector<ComPtr<SampleBlock>> held;
  for (int i = 0; i < 6; ++i) held.push_back(pool.Take(10));
  EXPECT_EQ(pool.Size(), 2u);
  // Six blocks are alive though the pool lists two: the other four were displaced from it and live
  // on through the references in held.
  EXPECT_EQ(orvel_live_sample_memory() - base, 6);
  held.clear();
  EXPECT_EQ(orvel_live_sample_memory() - base, 2) << "only the pool's own blocks stay";
  pool.Clear();
  EXPECT_EQ(orvel_live_sample_memory() - base, 0);
}

TEST_F(SampleMemoryTest, BlockOutlivesThePoolThatMadeIt) {
  const int64_t base = orvel_live_sample_memory();
  ComPtr<SampleBlock> kept;
  {
    SamplePool pool;
    kept = pool.Take(4);
    std::memcpy(kept->MutableData(), "abcd", 4);
  }
  // The pool's destructor gave up its own reference, so the one left in kept is what holds this
  // block alive.
  EXPECT_EQ(orvel_live_sample_memory() - base, 1);
  EXPECT_EQ(std::memcmp(kept->Data(), "abcd", 4), 0);
  ComPtr<ISampleMemory> asInterface;
  ASSERT_EQ(kept->QueryInterface(IID_ISampleMemory, asInterface.ReceiveVoid()), S_OK);
  EXPECT_EQ(asInterface.Get(), static_cast<ISampleMemory*>(kept.Get()));
}

using CardMemoryTest = CardTest;

TEST_F(CardMemoryTest, HeldFramesAreNeverRewrittenAndOutliveTheFilters) {
  const int64_t base = orvel_live_sample_memory();
  device.caps = {device.caps[3]};  // 320x240 RGB24
  callback->keepFrames = true;
  OpenAndConnect();
  Run();
  ASSERT_TRUE(callback->WaitForBuffers(3));
  // Keep the first frames with a copy of their bytes, let many more through.
  std::vector<ComPtr<ISampleMemory>> held = callback->TakeKept();
  callback->keepFrames = false;
  std::vector<std::vector<BYTE>> copies;
  for (auto& m : held) copies.emplace_back(m->Data(), m->Data() + m->Length());
  int seen = callback->BufferCalls();
  // Twenty further deliveries give the source repeated chances to reuse memory, so a write into a
  // held frame would show up against its copy.
  ASSERT_TRUE(callback->WaitForBuffers(seen + 20));
  for (size_t i = 0; i < held.size(); ++i) {
    EXPECT_EQ(std::vector<BYTE>(held[i]->Data(), held[i]->Data() + held[i]->Length()), copies[i])
        << "frame " << i << " was written while referenced";
  }

  // Tear the whole card down; the held memory stays readable.
  Close();
  grabber.Reset(), grabberFilter.Reset(), renderer.Reset(), config.Reset(), capturePin.Reset(), card.Reset();
  crossbar.Reset(), crossbarFilter.Reset(), analogIn.Reset(), capture.Reset();
  // A pool still alive here would add its idle blocks to the count, so equality shows that only
  // the held frames remain.
  EXPECT_EQ(orvel_live_sample_memory() - base, static_cast<int64_t>(held.size()));
  EXPECT_EQ(std::vector<BYTE>(held[0]->Data(), held[0]->Data() + held[0]->Length()), copies[0]);
  held.clear();
  EXPECT_EQ(orvel_live_sample_memory() - base, 0);
}

TEST_F(CardMemoryTest, FrameTakenOnTheStreamingThreadIsReadSafelyOnAnother) {
  // The engine's pattern: BufferCB takes the memory, the script thread reads it
  // later while frames keep coming. ThreadSanitizer checks the hand-off.
  device.caps = {device.caps[3]};
  callback->keepFrames = true;
  OpenAndConnect();
  Run();
  uint64_t sum = 0;
  for (int round = 0; round < 5; ++round) {
    // The target is one past the current count, so every round waits for a fresh delivery.
    ASSERT_TRUE(callback->WaitForBuffers(callback->BufferCalls() + 1));
    for (auto& m : callback->TakeKept()) {
      for (long i = 0; i < m->Length(); i += 97) sum += m->Data()[i];
    }
  }
  Stop();
  EXPECT_GT(sum, 0u);
}

}  // namespace
}  // namespace filters_test
