// The engine against a capture device, with nothing injected: the same tests
// run over the stand-in's virtual card and, under Windows (Wine), over the
// platform's own DirectShow with the fake capture filter DLL.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "capture/dshow_video_capture.h"
#include "capture/tests/device_fixture.h"
#include "capture/tests/engine_expectations.h"
#include "capture/tests/test_device.h"

namespace {

constexpr int32_t kYUY2 = 0x32595559;

// The size range and frame rate stay at TestFormat's defaults. SetFormatTest relies on such a
// format accepting no other size.
TestFormat Plain(int32_t width, int32_t height, int32_t bits, int32_t fourCC = 0) {
  TestFormat t;
  t.format = Format(width, height, bits, fourCC);
  return t;
}

// What a frame of this format holds: rows padded to whole DWORDs.
int32_t FrameBytes(const VideoFormat& f) {
  // Rounds the bits of a row up to 32: 322 pixels of 24 bits are 7728 bits or 966 bytes, and
  // become 242 DWORDs, 968 bytes.
  int32_t stride = ((f.width * f.bitsPerPixel + 31) / 32) * 4;
  // A negative height marks a top-down picture, which takes as many bytes as a bottom-up one.
  return stride * (f.height < 0 ? -f.height : f.height);
}

std::vector<unsigned char> Bytes(const FrameMemory& memory) {
  return std::vector<unsigned char>(memory.Data(), memory.Data() + memory.Length());
}

class DeviceEngineTest : public DeviceFixture {};

TEST_F(DeviceEngineTest, WithoutADeviceConstructionFails) {
  device->SetDeviceCount(0);
  EXPECT_EQ(MessageOf([&] { Open(); }), "DShowVideoCapture::CreateCaptureDevice - Failed to find capture device");
}

TEST_F(DeviceEngineTest, OpensTheFirstOfTwoDevicesAndCachesItsFormat) {
  // The two formats differ in size and depth, so the getters below reveal which device was opened.
  device->SetFormats(0, {Plain(352, 288, 24)});
  device->SetFormats(1, {Plain(640, 480, 32)});
  device->SetDeviceCount(2);
  DShowVideoCapture& capture = Open();
  EXPECT_EQ(capture.GetCurrentFormat(), Format(352, 288, 24));
  EXPECT_EQ(capture.GetWidth(), 352);
  EXPECT_EQ(capture.GetHeight(), 288);
  EXPECT_EQ(capture.GetBitsPerPixel(), 24);
  EXPECT_EQ(capture.GetFourCC(), 0);
  EXPECT_FALSE(capture.IsCapturing());
}

TEST_F(DeviceEngineTest, TheGraphHoldsTheEngineFiltersAndWhatThePlatformAdds) {
  Open();
  // A set compares names without regard to order; two filters of the same name would count as one.
  std::set<std::string> expected = {"Capture Filter", "Sample Grabber Filter", "Null Renderer Filter"};
  for (const std::string& name : device->PlatformFilters()) expected.insert(name);
  EXPECT_EQ(device->GraphFilters(), expected);
}

class FramesTest : public DeviceEngineTest, public ::testing::WithParamInterface<VideoFormat> {};

TEST_P(FramesTest, StartDeliversChangingFramesOfTheFormatsSizeUntilStop) {
  const VideoFormat format = GetParam();
  device->SetFormats(0, {Plain(format.width, format.height, format.bitsPerPixel, format.fourCC)});
  DShowVideoCapture& capture = Open();
  ASSERT_EQ(capture.GetCurrentFormat(), format);

  capture.StartCapture();
  EXPECT_TRUE(capture.IsCapturing());
  // Read before any wait: StartCapture must return with a first frame already current.
  EXPECT_EQ(capture.GetCurrentFrameSize(), FrameBytes(format));
  std::vector<unsigned char> first(capture.GetCurrentFrame(), capture.GetCurrentFrame() + capture.GetCurrentFrameSize());
  bool changed = false;
  for (int i = 0; i < 5; ++i) {
    capture.WaitForNextFrame();
    // The size is asserted before memcmp, which reads first.size() bytes from the new frame and
    // would run past a smaller one.
    ASSERT_EQ(capture.GetCurrentFrameSize(), FrameBytes(format));
    // One differing frame out of five is enough, so a repeated picture now and then does not fail
    // the test.
    changed = changed || std::memcmp(first.data(), capture.GetCurrentFrame(), first.size()) != 0;
  }
  EXPECT_TRUE(changed) << "frames do not move";

  capture.StopCapture();
  EXPECT_FALSE(capture.IsCapturing());
  EXPECT_EQ(MessageOf([&] { capture.GetCurrentFrame(); }),
            "DShowVideoCapture::GetCurrentFrame - You did not call StartCapture");
  // Stopped means stopped: the device sends nothing more.
  int64_t delivered = device->FramesDelivered(0);
  // Longer than a frame interval at the default 30 a second, about 33 ms, so a device still
  // running would add to the count.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(device->FramesDelivered(0), delivered);
}

// 322 is the width whose rows need padding; at 320 the rows of these depths end on a DWORD by
// themselves.
INSTANTIATE_TEST_SUITE_P(RGBAndYUV, FramesTest,
                         ::testing::Values(Format(320, 240, 24), Format(322, 240, 24), Format(320, 240, 32),
                                           Format(320, 240, 16, kYUY2)));

// A script may make the engine on one thread and use it from others: each
// call brings its own thread into COM, so that a reconfiguration can make
// filters there and no call reaches the device from outside an apartment.
TEST_F(DeviceEngineTest, CallsFromThreadsOtherThanTheMakersWork) {
  device->SetFormats(0, {Plain(320, 240, 24), Plain(160, 120, 32), Plain(320, 240, 16, kYUY2)});
  // Joined at once, here and below: the calls come from different threads, but one after the
  // other.
  std::thread([&] { Open(); }).join();
  // The engine opens with format 0, so this order makes each step a real change of format, made on
  // a thread that did not build the graph.
  for (int index : {1, 2, 0}) {
    std::thread([&, index] {
      engine->SetNativeFormat(index);
      engine->StartCapture();
      engine->WaitForNextFrame();
      EXPECT_EQ(engine->GetCurrentFrameSize(), FrameBytes(engine->GetCurrentFormat()));
      engine->StopCapture();
    }).join();
  }
  // Leaves the engine capturing on purpose, so that the next thread has to tear down a running
  // graph it neither made nor started.
  std::thread([&] {
    engine->StartCapture();
    engine->WaitForNextFrame();
  }).join();
  std::thread([&] { engine.reset(); }).join();
  EXPECT_EQ(device->CallsOutsideApartment(), 0);
}

TEST_F(DeviceEngineTest, ListsTheNativeFormatsInCapabilityOrder) {
  std::vector<VideoFormat> formats = {Format(640, 480, 24), Format(320, 240, 32), Format(640, 480, 16, kYUY2),
                                      Format(1920, 1080, 24)};
  std::vector<TestFormat> caps;
  for (const VideoFormat& f : formats) caps.push_back(Plain(f.width, f.height, f.bitsPerPixel, f.fourCC));
  device->SetFormats(0, caps);
  // Order matters as much as content, since SetNativeFormat takes a position in this list.
  EXPECT_EQ(Open().EnumerateNativeVideoFormats(), formats);
}

TEST_F(DeviceEngineTest, SetNativeFormatConnectsTheListedFormat) {
  device->SetFormats(0, {Plain(640, 480, 24), Plain(320, 240, 32), Plain(160, 120, 16, kYUY2)});
  DShowVideoCapture& capture = Open();
  // Going backwards makes the first step a change as well, because the engine opens with format 0.
  for (int32_t index : {2, 1, 0}) {
    capture.SetNativeFormat(index);
    // Listed again after the switch, so the test also notices a listing that changes with the
    // connected format.
    VideoFormat expected = capture.EnumerateNativeVideoFormats()[index];
    EXPECT_EQ(capture.GetCurrentFormat(), expected);
    capture.StartCapture();
    EXPECT_EQ(capture.GetCurrentFrameSize(), FrameBytes(expected));
    capture.StopCapture();
  }
}

struct SetFormatCase {
  const char* name;
  VideoFormat requested;
  bool accepted;
};

class SetFormatTest : public DeviceEngineTest, public ::testing::WithParamInterface<SetFormatCase> {};

TEST_P(SetFormatTest, ConnectsInsideTheRangeAndRefusesOutside) {
  // Sizes from 160x120 to 1280x960 in steps of 8, at index 0. The fixed YUY2 format at index 1 is
  // the way back after a refusal.
  TestFormat ranged = Plain(640, 480, 24);
  ranged.minWidth = 160;
  ranged.minHeight = 120;
  ranged.maxWidth = 1280;
  ranged.maxHeight = 960;
  ranged.granularityX = ranged.granularityY = 8;
  device->SetFormats(0, {ranged, Plain(320, 240, 16, kYUY2)});
  DShowVideoCapture& capture = Open();
  const VideoFormat& r = GetParam().requested;
  if (GetParam().accepted) {
    capture.SetFormat(r.width, r.height, r.bitsPerPixel, r.fourCC);
    EXPECT_EQ(capture.GetCurrentFormat(), r);
    capture.StartCapture();
    EXPECT_EQ(capture.GetCurrentFrameSize(), FrameBytes(r));
  } else {
    EXPECT_EQ(MessageOf([&] { capture.SetFormat(r.width, r.height, r.bitsPerPixel, r.fourCC); }),
              "DShowVideoCapture::SetFormat - Failed to set video format");
    // A refused format leaves the engine alive but unable to capture, and StartCapture says so
    // until a reconfiguration succeeds.
    EXPECT_EQ(MessageOf([&] { capture.StartCapture(); }),
              "DShowVideoCapture::StartCapture - The graph is not ready to capture: the last reconfiguration failed");
    // A format the device takes connects the graph again.
    capture.SetNativeFormat(1);
    EXPECT_EQ(capture.GetCurrentFormat(), Format(320, 240, 16, kYUY2));
  }
}

// 400 and 304 lie 240 and 184 above the minimum, both multiples of 8, while 401 does not fit. 1288
// and 152 are on the grid but one step outside the range. The last case has a size the RGB range
// would take, but its YUY2 capability is fixed at 320x240.
INSTANTIATE_TEST_SUITE_P(
    Sizes, SetFormatTest,
    ::testing::Values(SetFormatCase{"OwnSize", Format(640, 480, 24), true},
                      SetFormatCase{"InsideOnTheGrid", Format(400, 304, 24), true},
                      SetFormatCase{"Smallest", Format(160, 120, 24), true},
                      SetFormatCase{"Largest", Format(1280, 960, 24), true},
                      SetFormatCase{"OffTheGrid", Format(401, 304, 24), false},
                      SetFormatCase{"TooWide", Format(1288, 960, 24), false},
                      SetFormatCase{"TooSmall", Format(152, 120, 24), false},
                      SetFormatCase{"FixedSizeCapability", Format(640, 480, 16, kYUY2), false}),
    [](const ::testing::TestParamInfo<SetFormatCase>& info) { return std::string(info.param.name); });

TEST_F(DeviceEngineTest, HeldFramesSurviveTheNextFrameAReconfigurationAndTheEngine) {
  device->SetFormats(0, {Plain(320, 240, 24), Plain(160, 120, 32)});
  DShowVideoCapture& capture = Open();
  capture.StartCapture();
  FrameMemory held = capture.GetCurrentFrameMemory();
  // held refers to the sample's memory, so an independent copy is needed to tell whether that
  // memory is written to later.
  std::vector<unsigned char> copy = Bytes(held);

  // Eight more frames give the source many chances to write over the held memory.
  for (int i = 0; i < 8; ++i) capture.WaitForNextFrame();
  EXPECT_NE(Bytes(capture.GetCurrentFrameMemory()), copy) << "frames move";
  EXPECT_EQ(Bytes(held), copy);
  capture.SetNativeFormat(1);
  // Changing the format ends the capture, so it has to be started again before the next wait.
  capture.StartCapture();
  capture.WaitForNextFrame();
  EXPECT_EQ(capture.GetCurrentFrameSize(), 160 * 120 * 4);
  EXPECT_EQ(Bytes(held), copy);
  engine.reset();
  EXPECT_EQ(Bytes(held), copy);
  // With the engine gone, the sample memory still counted as live is what held keeps.
  EXPECT_GE(device->LiveSampleMemory(), 1);
}

TEST_F(DeviceEngineTest, AHeldFrameDoesNotStallTheDevice) {
  DShowVideoCapture& capture = Open();
  capture.StartCapture();
  std::vector<FrameMemory> held;
  // More frames held than any pool keeps: the source goes on regardless.
  for (int i = 0; i < 12; ++i) {
    // Taken before the wait, as StartCapture has already brought the first frame.
    held.push_back(capture.GetCurrentFrameMemory());
    capture.WaitForNextFrame();
  }
  std::set<const BYTE*> distinct;
  // Compares addresses, not contents: twelve frames held together must lie in twelve different
  // places.
  for (const auto& frame : held) distinct.insert(frame.Data());
  EXPECT_EQ(distinct.size(), held.size()) << "a held frame's memory was handed out again";
}

// The engine's waits have no time limit of their own; the interrupt check is
// how a caller gets out of one when the device falls silent.
TEST_F(DeviceEngineTest, ADeviceThatFallsSilentLeavesTheWaitToTheInterruptCheck) {
  device->SetFrameLimit(0, 3);
  DShowVideoCapture& capture = Open();
  // Passed to the check through its void pointer, since a lambda converted to a plain function
  // pointer cannot capture anything.
  struct Deadline {
    std::chrono::steady_clock::time_point at;
    int checks = 0;
  } deadline;
  capture.SetInterruptCheck(
      [](void* context) {
        auto* d = static_cast<Deadline*>(context);
        ++d->checks;
        // Returning true ends the wait that is asking.
        return std::chrono::steady_clock::now() >= d->at;
      },
      &deadline);
  // Generous, because StartCapture itself waits for the first frame; the shorter limit below
  // applies once frames are flowing.
  deadline.at = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  capture.StartCapture();
  // The rest of the three frames, whether or not they came before each wait.
  int frames = 1;
  deadline.at = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
  // Starts at 1 for the frame StartCapture brought. Stopping at 4 keeps the loop finite if the
  // device does not fall silent, and the check after it then fails.
  for (; frames < 4; ++frames) {
    capture.WaitForNextFrame();
    // An interrupted wait returns without throwing, and the missing frame shows when it is asked
    // for. The break comes before the increment, so that wait is not counted as a frame.
    if (MessageOf([&] { capture.GetCurrentFrame(); }) != "<no exception>") break;
  }
  // At most, not exactly, three: frames that arrive between two waits are passed over and lower
  // the count.
  EXPECT_LE(frames, 3) << "a frame came after the device fell silent";
  EXPECT_GT(deadline.checks, 0);
  EXPECT_EQ(MessageOf([&] { capture.GetCurrentFrame(); }),
            "DShowVideoCapture::GetCurrentFrame - There is no current frame: the wait for it was interrupted");
  EXPECT_EQ(device->FramesDelivered(0), 3);
}

TEST_F(DeviceEngineTest, RoutesTheCrossbarWhereTheDeviceHasOne) {
  if (!device->HasCrossbar()) GTEST_SKIP() << "this platform's RenderStream brings in no crossbar";
  DShowVideoCapture& capture = Open();
  std::vector<int32_t> inputs = capture.EnumerateCrossbarInputs();
  std::vector<int32_t> outputs = capture.EnumerateCrossbarOutputs();
  ASSERT_GE(inputs.size(), 2u);
  ASSERT_FALSE(outputs.empty());
  // Each input in turn, first and last included; the route holds through the
  // reconnection and frames flow after it.
  for (size_t pin : {inputs.size() - 1, size_t{0}}) {
    capture.RouteCrossBar(inputs[pin], outputs.front());
    EXPECT_EQ(device->RoutedInput(0), static_cast<int>(pin));
    capture.StartCapture();
    EXPECT_EQ(capture.GetCurrentFrameSize(), FrameBytes(capture.GetCurrentFormat()));
    capture.StopCapture();
  }
  EXPECT_EQ(device->GraphFilters().count("Crossbar"), 1u) << "the crossbar is back in the graph";
}

// Two modes that differ only by rate: the rate picks one, and the connection
// runs at it.
TEST_F(DeviceEngineTest, SetFrameRateChoosesBetweenModesThatDifferOnlyByRate) {
  TestFormat fast = Plain(320, 240, 16, kYUY2);
  TestFormat slow = fast;
  // In units of 100 ns this is about 15 frames a second, against the 333333, about 30, that the
  // fast mode keeps.
  slow.avgTimePerFrame = 666667;
  device->SetFormats(0, {fast, slow});
  DShowVideoCapture& capture = Open();
  const std::vector<DShowVideoCapture::VideoMode> modes = capture.EnumerateNativeModes();
  ASSERT_EQ(modes.size(), 2u);
  EXPECT_EQ(modes[0].format, modes[1].format);
  EXPECT_DOUBLE_EQ(modes[0].framesPerSecond, 1e7 / 333333);
  EXPECT_DOUBLE_EQ(modes[1].framesPerSecond, 1e7 / 666667);
  EXPECT_DOUBLE_EQ(capture.GetFrameRate(), 1e7 / 333333);
  // 20 lies 5 from the slow rate and 10 from the fast one; 1 is below both and still gets the slow
  // mode instead of an error.
  for (double asked : {15.0, 20.0, 1.0}) {
    capture.SetFrameRate(asked);
    EXPECT_DOUBLE_EQ(capture.GetFrameRate(), 1e7 / 666667) << asked;
  }
  // 25 is 5 away from the fast rate and 10 from the slow one. It also moves the engine off the
  // slow mode, so the next call has something to change.
  capture.SetFrameRate(25);
  EXPECT_DOUBLE_EQ(capture.GetFrameRate(), 1e7 / 333333);
  // The last argument is the rate: with size and format the same in both modes, 14 alone decides
  // for the slow one.
  capture.SetFormat(320, 240, 16, kYUY2, 14);
  EXPECT_DOUBLE_EQ(capture.GetFrameRate(), 1e7 / 666667);
  EXPECT_EQ(capture.GetCurrentFormat(), Format(320, 240, 16, kYUY2));
  capture.StartCapture();
  EXPECT_EQ(capture.GetCurrentFrameSize(), 320 * 240 * 2);
}

// Paths tell devices apart and open the same device their names open.
TEST_F(DeviceEngineTest, DevicesHavePathsThatOpenThem) {
  device->SetFormats(0, {Plain(352, 288, 24)});
  device->SetFormats(1, {Plain(640, 480, 32)});
  device->SetDeviceCount(2);
  const std::vector<DeviceInfo> infos = DShowVideoCapture::ListDeviceInfo();
  const std::vector<std::string> names = DShowVideoCapture::ListDevices();
  ASSERT_EQ(infos.size(), 2u);
  ASSERT_EQ(names.size(), 2u);
  EXPECT_NE(infos[0].path, infos[1].path);
  // In listing order and different from each other, so the connected format tells which device a
  // path opened.
  const VideoFormat formats[] = {Format(352, 288, 24), Format(640, 480, 32)};
  for (size_t i = 0; i < infos.size(); ++i) {
    EXPECT_EQ(infos[i].friendlyName, names[i]);
    EXPECT_FALSE(infos[i].path.empty());
    // Both are software filters, registered in the category (no driver).
    EXPECT_TRUE(infos[i].isVirtual) << infos[i].path;
    DeviceChoice choice;
    // Only the path is filled in, so a match by name or position cannot hide a path that does not
    // work.
    choice.path = infos[i].path;
    engine.reset(new DShowVideoCapture(choice));
    EXPECT_EQ(engine->GetCurrentFormat(), formats[i]) << infos[i].path;
    // Destroyed before the next round: reset(new ...) builds the new engine before deleting the
    // old one, and two would exist for a while.
    engine.reset();
  }
}

// One wait over two devices at different rates, and host stamps on one clock.
TEST_F(DeviceEngineTest, WaitForAnyFrameOverTwoDevices) {
  device->SetFormats(0, {Plain(160, 120, 24)});
  device->SetFormats(1, {Plain(160, 120, 32)});
  device->SetDeviceCount(2);
  device->SetFrameRate(0, 120);
  device->SetFrameRate(1, 30);
  DShowVideoCapture& first = Open();
  DeviceChoice choice;
  choice.position = 1;
  // The fixture's engine member holds the first one, so the test owns the second itself.
  std::unique_ptr<DShowVideoCapture> second(new DShowVideoCapture(choice));
  const double before = orvel::HostTimeSeconds();
  first.StartCapture();
  second->StartCapture();
  const std::vector<IVideoCapture*> both = {&first, second.get()};
  double stamps[2] = {first.GetCurrentFrameStamp().hostTime, second->GetCurrentFrameStamp().hostTime};
  for (double stamp : stamps) EXPECT_LE(before, stamp);
  int moved[2] = {0, 0};
  // Runs until the slow device has delivered three times; at 120 against 30 a second the fast one
  // should be well ahead by then.
  while (moved[1] < 3) {
    // Returns positions in both, and one wait may report the two devices together, hence the loop
    // over the result.
    const std::vector<size_t> got = DShowVideoCapture::WaitForAnyFrame(both, nullptr, nullptr, nullptr);
    ASSERT_FALSE(got.empty());
    for (size_t index : got) {
      const double stamp = both[index]->GetCurrentFrameStamp().hostTime;
      // Strictly later than the last stamp seen for this device, so a wait that reports an old
      // frame again fails here.
      EXPECT_GT(stamp, stamps[index]);
      EXPECT_LE(stamp, orvel::HostTimeSeconds());
      stamps[index] = stamp;
      ++moved[index];
    }
  }
  EXPECT_GT(moved[0], moved[1]);
  EXPECT_EQ(first.GetCurrentFrameSize(), 160 * 120 * 3);
  EXPECT_EQ(second->GetCurrentFrameSize(), 160 * 120 * 4);
  second.reset();
}

TEST_F(DeviceEngineTest, TenEnginesInTurnLeaveNothingReferenced) {
  // Objects that exist before the first engine are part of this count, so the test compares with
  // it and not with zero.
  const int64_t before = device->LiveObjects();
  for (int i = 0; i < 10; ++i) {
    // Local to the loop body and destroyed while still capturing, so the destructor alone has to
    // stop the graph and release it.
    DShowVideoCapture capture;
    capture.StartCapture();
    capture.WaitForNextFrame();
  }
  EXPECT_EQ(device->LiveObjects(), before);
}

}  // namespace
