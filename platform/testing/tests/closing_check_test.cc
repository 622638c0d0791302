// After every test of the binary: nothing the stand-in made is still alive.
#include <gtest/gtest.h>

#include "platform/testing/scenario.h"

namespace {

class ClosingCheck : public ::testing::Environment {
 public:
  void TearDown() override {
    EXPECT_EQ(orvel_live_objects(), 0) << "COM objects still alive after the last test";
    EXPECT_EQ(orvel_live_sample_memory(), 0) << "sample memory still allocated after the last test";
    EXPECT_EQ(orvel_live_task_allocations(), 0) << "task memory not freed after the last test";
    EXPECT_EQ(orvel_com_depth(), 0) << "COM still initialised on the main thread";
  }
};

const ::testing::Environment* const kClosingCheck = ::testing::AddGlobalTestEnvironment(new ClosingCheck);

}  // namespace
