// What a script meets when Windows refuses the camera (privacy settings answer
// E_ACCESSDENIED) or another application holds it: the refusal can come at
// any of the three calls that first reach the driver, and each gives the
// message of the step it failed, whatever the HRESULT.
#include <gtest/gtest.h>

#include <string>

#include "capture/tests/engine_fixture.h"

namespace {

constexpr HRESULT kAccessDenied = static_cast<HRESULT>(0x80070005u);
// ERROR_BUSY as an HRESULT.
constexpr HRESULT kBusy = static_cast<HRESULT>(0x800700AAu);

// The script's call the refusal comes in.
enum class Step { kOpening, kReconfiguring, kStarting };

struct Refusal {
  const char* name;
  const char* call;
  Step step;
  HRESULT result;
  const char* message;
};

class RefusedCameraTest : public EngineTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(RefusedCameraTest, GivesTheMessageOfTheFailedStepAndWorksOnceFree) {
  const Refusal& refusal = GetParam();
  if (refusal.step == Step::kOpening) {
    ASSERT_EQ(orvel_fault_set(refusal.call, refusal.result, 1), 0);
    EXPECT_EQ(MessageOf([&] { Open(); }), refusal.message);
    orvel_faults_clear();
    Open().StartCapture();
    EXPECT_GT(engine->GetCurrentFrameSize(), 0);
    return;
  }
  DShowVideoCapture& capture = Open();
  ASSERT_EQ(orvel_fault_set(refusal.call, refusal.result, 1), 0);
  if (refusal.step == Step::kReconfiguring) {
    EXPECT_EQ(MessageOf([&] { capture.SetFormat(320, 240, 24, 0); }), refusal.message);
    orvel_faults_clear();
    capture.SetFormat(320, 240, 24, 0);
  } else {
    EXPECT_EQ(MessageOf([&] { capture.StartCapture(); }), refusal.message);
    EXPECT_FALSE(capture.IsCapturing());
    orvel_faults_clear();
  }
  capture.StartCapture();
  EXPECT_GT(capture.GetCurrentFrameSize(), 0);
}

const char kNotFound[] = "DShowVideoCapture::CreateCaptureDevice - Failed to find capture device";
const char kNotRendered[] = "DShowVideoCapture::ConnectAllFilters - Could not render stream";
const char kNotStarted[] = "DShowVideoCapture::StartCapture - Failed to start the filter graph";

INSTANTIATE_TEST_SUITE_P(
    AtEachStep, RefusedCameraTest,
    ::testing::Values(Refusal{"BindDenied", "IMoniker::BindToObject", Step::kOpening, kAccessDenied, kNotFound},
                      Refusal{"BindBusy", "IMoniker::BindToObject", Step::kOpening, kBusy, kNotFound},
                      Refusal{"RenderDenied", "ICaptureGraphBuilder2::RenderStream", Step::kOpening, kAccessDenied, kNotRendered},
                      Refusal{"RenderBusy", "ICaptureGraphBuilder2::RenderStream", Step::kOpening, kBusy, kNotRendered},
                      Refusal{"ReconfigurationDenied", "ICaptureGraphBuilder2::RenderStream", Step::kReconfiguring, kAccessDenied,
                              kNotRendered},
                      Refusal{"RunDenied", "IMediaControl::Run", Step::kStarting, kAccessDenied, kNotStarted},
                      Refusal{"RunBusy", "IMediaControl::Run", Step::kStarting, kBusy, kNotStarted}),
    [](const ::testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

}  // namespace
