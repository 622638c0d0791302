// V4L2 devices against the fake device behind the V4L2 calls table: what
// discovery lists, the frames the capture filter delivers from the device's own
// buffers, frames the script holds, inputs as a crossbar, and a device that
// goes away while it streams.
#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <atomic>
#include <cstring>
#include <limits>
#include <mutex>
#include <thread>

#include "platform/video_sources/v4l2/tests/fake_v4l2/fake_v4l2.h"
#include "platform/video_sources/v4l2/v4l2_cameras.h"
#include "platform/video_sources/v4l2/v4l2_device.h"
#include "platform/video_sources/v4l2/v4l2_stream.h"
#include "platform/video_sources/virtual_card/tests/card_fixture.h"

namespace filters_test {
namespace {

// Stands in for the graph's event queue: records what the filter notifies.
class EventSinkGraph : public standin::ComObject<IFilterGraph, IMediaEventSink> {
 public:
  // The filter joins this object as its graph, but the tests use its event side alone, so the
  // graph methods just refuse.
  HRESULT STDMETHODCALLTYPE AddFilter(IBaseFilter*, LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE RemoveFilter(IBaseFilter*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EnumFilters(IEnumFilters**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE FindFilterByName(LPCWSTR, IBaseFilter**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ConnectDirect(IPin*, IPin*, const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Disconnect(IPin*) override { return E_NOTIMPL; }

  // Events arrive while the test's own thread waits or counts, hence the lock. The two vectors
  // grow together, so one index gives the code and first parameter of the same event. A pointer
  // passed as parameter is kept as a bare number without a reference, good for comparing with 0
  // but not for use.
  HRESULT STDMETHODCALLTYPE Notify(long code, LONG_PTR param1, LONG_PTR) override {
    std::lock_guard<std::mutex> lock(mutex_);
    codes_.push_back(code);
    params_.push_back(param1);
    changed_.notify_all();
    return S_OK;
  }

  // The first event's code, waiting at most `limit` for it; 0 when none came.
  long WaitForEvent(std::chrono::milliseconds limit, LONG_PTR* param1 = nullptr) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The condition is checked before waiting, so an event that came earlier returns at once.
    // Events are not taken out: a second call gives the same first event again.
    if (!changed_.wait_for(lock, limit, [&] { return !codes_.empty(); })) return 0;
    if (param1) *param1 = params_.front();
    return codes_.front();
  }
  size_t EventCount() {
    std::lock_guard<std::mutex> lock(mutex_);
    return codes_.size();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<long> codes_;
  std::vector<LONG_PTR> params_;
};

// The fixture's webcam, present in each test unless the test resets or unplugs it; the path below
// belongs to the crossbar test, which adds that device itself.
constexpr char kCamera[] = "/dev/video3";
constexpr char kCard[] = "/dev/video7";

uint64_t SequenceOf(const BYTE* frame) {
  uint64_t sequence;
  // Copied and not read through a cast pointer, since frame memory need not be aligned for a
  // 64-bit number. The frame must have at least 8 bytes.
  std::memcpy(&sequence, frame, sizeof sequence);
  return sequence;
}

// Whether the frame is whole as the device wrote it: every byte past the
// header holds the sequence's low byte.
bool Whole(const BYTE* frame, long length) {
  BYTE low = static_cast<BYTE>(SequenceOf(frame) & 0xff);
  // Bytes 0 to 7 are the sequence and byte 8 the number of the input, so the picture is checked
  // from byte 9. For sequence 300 (0x12C) each byte from there must be 0x2C. A frame of 9 bytes or
  // fewer passes unchecked.
  for (long i = 9; i < length; ++i) {
    if (frame[i] != low) return false;
  }
  return true;
}

class V4l2Test : public CardTest {
 protected:
  V4l2Test() {
    // The table is set first so that whatever opens a device from here on meets the fake, which is
    // then emptied of earlier tests' devices.
    orvel_scenario_set_v4l2_calls(fake_v4l2_calls());
    fake_v4l2_reset();
    // A webcam: two sizes of YUYV at two rates, BGR24, MJPEG, and a Bayer
    // format with no DirectShow name.
    fake_v4l2_add_device(kCamera, "Fake Webcam", 0);
    // The order fixes the capability numbers the tests use: 0 and 1 are 320x240 YUYV at 200 and 15
    // a second, 2 is 64x48 YUYV, 3 BGR24 and 4 MJPEG. The Bayer format gets no number.
    fake_v4l2_add_format(kCamera, V4L2_PIX_FMT_YUYV, 320, 240, 1, 200);
    fake_v4l2_add_format(kCamera, V4L2_PIX_FMT_YUYV, 320, 240, 1, 15);
    fake_v4l2_add_format(kCamera, V4L2_PIX_FMT_YUYV, 64, 48, 1, 200);
    fake_v4l2_add_format(kCamera, V4L2_PIX_FMT_SBGGR8, 64, 48, 1, 200);
    fake_v4l2_add_format(kCamera, V4L2_PIX_FMT_BGR24, 64, 48, 1, 200);
    fake_v4l2_add_format(kCamera, V4L2_PIX_FMT_MJPEG, 128, 96, 1, 200);
  }
  ~V4l2Test() override {
    Close();
    // Null when a test opened no filter. The filter is told to leave because, by DirectShow's
    // rule, it holds no counted reference to its graph, which is destroyed after this body.
    if (capture) capture->JoinFilterGraph(nullptr, nullptr);
    // The interfaces and the filter are let go before the fake is reset and its table removed, so
    // their release still finds the device calls.
    crossbar.Reset();
    crossbarFilter.Reset();
    analogIn.Reset();
    config.Reset();
    capturePin.Reset();
    card.Reset();
    capture.Reset();
    fake_v4l2_reset();
    orvel_scenario_set_v4l2_calls(nullptr);
  }

  // The device at `path` as discovery lists it, opened as a filter.
  void OpenDevice(const char* path) {
    bool found = false;
    for (const standin::DeviceDescription& d : standin::V4l2Cameras({})) {
      if (d.devicePath == path) {
        // Copied because the list found goes out of scope with the loop, while the description is
        // kept in the fixture.
        device = d;
        found = true;
      }
    }
    ASSERT_TRUE(found) << path;
    ASSERT_EQ(standin::CreateV4l2CaptureFilter(device, IID_IBaseFilter, capture.ReceiveVoid()), S_OK);
    OpenAround();
    // A failed ASSERT inside OpenAround returns from that function alone, so it has to be asked
    // for before going on.
    if (HasFatalFailure()) return;
    // Joining gives the filter the event sink, so it must happen before streaming starts or early
    // errors would go unheard.
    ASSERT_EQ(capture->JoinFilterGraph(graph.Get(), L"Capture Filter"), S_OK);
  }

  void UseCap(int index) {
    AM_MEDIA_TYPE* mt = nullptr;
    VIDEO_STREAM_CONFIG_CAPS caps;
    ASSERT_EQ(config->GetStreamCaps(index, &mt, reinterpret_cast<BYTE*>(&caps)), S_OK);
    // EXPECT and not ASSERT: a fatal failure would return past the line that frees the media type,
    // which GetStreamCaps hands to its caller.
    EXPECT_EQ(config->SetFormat(mt), S_OK);
    standin::DeleteMediaType(mt);
  }

  // The camera in its capability `cap`, connected through the grabber.
  void ConnectCamera(int cap) {
    ASSERT_NO_FATAL_FAILURE(OpenDevice(kCamera));
    // The capability is chosen before the pins connect, so the connection is made with it.
    UseCap(cap);
    ASSERT_EQ(Connect(), S_OK);
  }

  // Runs with every frame kept (as a script holds them) until `count` came;
  // it goes on keeping them until KeptFrames().
  void StreamKeepingFrames(int count) {
    // Set before anything runs, so the first frame is kept too. More than `count` frames may have
    // gathered when the wait ends.
    callback->keepFrames = true;
    StartRunning();
    ASSERT_TRUE(callback->WaitForBuffers(count));
  }

  std::vector<ComPtr<ISampleMemory>> KeptFrames() {
    // Keeping ends before the list is handed over, so later frames are not gathered in a list
    // nobody takes. The caller then owns the references and decides when the buffers go back.
    callback->keepFrames = false;
    return callback->TakeKept();
  }

  // After one case of a table: the device closed and let go, a fresh callback.
  void CloseForNextCase() {
    Close();
    // Same order as in the destructor: stopped, out of the graph, released. The new callback
    // starts with no frames and a count of 0, which the waits of the next case rely on.
    capture->JoinFilterGraph(nullptr, nullptr);
    capture.Reset();
    callback = RecordingCallback::Create();
  }

  void StartRunning() {
    // Started from the far end towards the source, with the capture filter last, so no frame
    // reaches a filter that is still stopped.
    ASSERT_EQ(renderer->Run(0), S_OK);
    ASSERT_EQ(grabberFilter->Run(0), S_OK);
    if (crossbarFilter) {
      ASSERT_EQ(crossbarFilter->Run(0), S_OK);
    }
    ASSERT_EQ(capture->Pause(), S_OK);
    // Tests also call this with a device that is gone or taken and still expect S_OK: a start that
    // fails in the device is told through the graph's events, not by this result.
    ASSERT_EQ(capture->Run(0), S_OK);
  }

  ComPtr<EventSinkGraph> graph = standin::MakeCom<EventSinkGraph>();
};

TEST_F(V4l2Test, ListsCaptureDevicesWithTheirModes) {
  // The explicit capabilities make this a node that streams metadata and no video, as a webcam's
  // driver may offer beside the camera.
  fake_v4l2_add_device("/dev/video4", "Fake Webcam Metadata", V4L2_CAP_META_CAPTURE | V4L2_CAP_STREAMING);
  std::vector<standin::DeviceDescription> found = standin::V4l2Cameras({});
  ASSERT_EQ(found.size(), 1u) << "a metadata node is no camera";
  const standin::DeviceDescription& d = found[0];
  EXPECT_EQ(d.friendlyName, "Fake Webcam");
  EXPECT_EQ(d.devicePath, kCamera);
  EXPECT_FALSE(d.hasCrossbar) << "a webcam's one input";
  ASSERT_TRUE(d.v4l2);
  struct {
    // A negative height marks rows from the top down in a DIB. It is expected for the RGB mode
    // alone; the YUYV and MJPEG modes keep it positive.
    int32_t width, height;
    int bits;
    uint32_t fourcc;
    // In units of 100 ns: 10,000,000 / 200 is 50000, and 10,000,000 / 15 rounds up to 666667.
    REFERENCE_TIME perFrame;
  } expected[] = {{320, 240, 16, 0x32595559, 50000},
                  {320, 240, 16, 0x32595559, 666667},
                  {64, 48, 16, 0x32595559, 50000},
                  {64, -48, 24, BI_RGB, 50000},
                  {128, 96, 24, 0x47504A4D, 50000}};
  ASSERT_EQ(d.caps.size(), sizeof expected / sizeof expected[0]) << "Bayer has no DirectShow name";
  // Modes and capabilities are parallel lists: one index must mean the same mode in both.
  ASSERT_EQ(d.v4l2->modes.size(), d.caps.size());
  for (size_t i = 0; i < d.caps.size(); ++i) {
    EXPECT_EQ(d.caps[i].width, expected[i].width) << i;
    EXPECT_EQ(d.caps[i].height, expected[i].height) << i;
    EXPECT_EQ(d.caps[i].bits, expected[i].bits) << i;
    EXPECT_EQ(d.caps[i].fourcc, expected[i].fourcc) << i;
    EXPECT_EQ(d.caps[i].avgTimePerFrame, expected[i].perFrame) << i;
  }
  EXPECT_EQ(fake_v4l2_open_files(kCamera), 0) << "discovery closes what it opens";
}

TEST_F(V4l2Test, DevicesComeAndGoAndPipeWireNodesAreNotListedTwice) {
  // A path passed in is left out although the device exists and would be listed otherwise.
  EXPECT_TRUE(standin::V4l2Cameras({kCamera}).empty()) << "a PipeWire node stands for it";
  ASSERT_EQ(fake_v4l2_unplug(kCamera), 0);
  EXPECT_TRUE(standin::V4l2Cameras({}).empty());
  fake_v4l2_add_device("/dev/video0", "Second", 0);
  fake_v4l2_add_format("/dev/video0", V4L2_PIX_FMT_YUYV, 64, 48, 1, 30);
  fake_v4l2_add_device("/dev/video9", "No Modes", 0);  // nothing the engine could connect
  std::vector<standin::DeviceDescription> found = standin::V4l2Cameras({});
  // One device and not two: the unplugged camera is gone, and the one without modes is skipped.
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].devicePath, "/dev/video0");
}

TEST_F(V4l2Test, TheDeviceEnumeratorListsThem) {
  orvel_scenario_clear_devices();
  orvel_scenario_list_cameras(1);
  std::string names = orvel_enumerated_devices();
  // The newline is part of the search, so a longer name that merely begins with these words would
  // not count.
  EXPECT_NE(names.find("Fake Webcam\n"), std::string::npos) << names;
}

TEST_F(V4l2Test, DeliversTheChosenModeFromTheDevicesBuffers) {
  ASSERT_NO_FATAL_FAILURE(ConnectCamera(3));  // 64x48 BGR24
  StartRunning();
  ASSERT_TRUE(callback->WaitForBuffers(5));
  uint32_t pixelformat, width, height, num, den;
  // Read from the fake, so it is the mode set on the device that is checked and not the filter's
  // media type.
  ASSERT_EQ(fake_v4l2_format(kCamera, &pixelformat, &width, &height, &num, &den), 0);
  EXPECT_EQ(pixelformat, static_cast<uint32_t>(V4L2_PIX_FMT_BGR24));
  EXPECT_EQ(width, 64u);
  EXPECT_EQ(height, 48u);
  EXPECT_EQ(den, 200u);
  // A row is 64 * 3 = 192 bytes, already a multiple of 4, so no padding adds to the 9216.
  EXPECT_EQ(callback->LastLength(), 64 * 48 * 3);
  EXPECT_EQ(callback->LastAcquire(), S_OK) << "the engine can keep the frame";
  // Stamped by the device, counted from the start of streaming.
  EXPECT_GT(callback->LastTime(), 0.0);
  // The time is in seconds. A monotonic stamp passed on as it is would count from boot and soon be
  // past 10.
  EXPECT_LT(callback->LastTime(), 10.0);
  Stop();
  // Stopping has to undo four separate things: the streaming state, the open file, the mappings
  // and the allocated buffers.
  EXPECT_EQ(fake_v4l2_streaming(kCamera), 0);
  EXPECT_EQ(fake_v4l2_open_files(kCamera), 0) << "stop lets the device go";
  EXPECT_EQ(fake_v4l2_mapped_buffers(kCamera), 0);
  EXPECT_EQ(fake_v4l2_allocated_buffers(kCamera), 0);
}

TEST_F(V4l2Test, PicksTheNearestRateOfTheSizeAsked) {
  OpenDevice(kCamera);
  // 600000 lies between the two rates of this size: 66667 from the slow one (666667) and 550000
  // from the fast one (50000), so 15 a second is chosen.
  MediaType slow = standin::VideoMediaType(320, 240, 16, 0x32595559, 600000);
  ASSERT_EQ(config->SetFormat(const_cast<AM_MEDIA_TYPE*>(&slow.Get())), S_OK);
  ASSERT_EQ(Connect(), S_OK);
  StartRunning();
  // The device fills at its slow rate; one frame shows the mode is set.
  ASSERT_TRUE(callback->WaitForBuffers(1));
  uint32_t pixelformat, width, height, num, den;
  ASSERT_EQ(fake_v4l2_format(kCamera, &pixelformat, &width, &height, &num, &den), 0);
  EXPECT_EQ(width, 320u);
  EXPECT_EQ(den, 15u);
  MediaType none = standin::VideoMediaType(100, 100, 16, 0x32595559, 0);
  Stop();
  // Disconnected first, so the refusal below is about the size that is not listed and not about a
  // format in use.
  DisconnectAll({capture.Get(), grabberFilter.Get(), renderer.Get()});
  EXPECT_EQ(config->SetFormat(const_cast<AM_MEDIA_TYPE*>(&none.Get())), VFW_E_INVALIDMEDIATYPE);
}

TEST_F(V4l2Test, TheFormatStatesTheRateTheDeviceSets) {
  fake_v4l2_set_interval_step(kCamera, 3000);  // 5 ms a frame becomes 6
  OpenDevice(kCamera);
  UseCap(2);  // 64x48 YUYV at 200 a second
  AM_MEDIA_TYPE* mt = nullptr;
  ASSERT_EQ(config->GetFormat(&mt), S_OK);
  // 60000 units of 100 ns are the 6 ms the device makes of it. The format states this before the
  // pins connect and before any streaming.
  EXPECT_EQ(reinterpret_cast<const VIDEOINFOHEADER*>(mt->pbFormat)->AvgTimePerFrame, 60000);
  standin::DeleteMediaType(mt);
  ASSERT_EQ(Connect(), S_OK);
  StartRunning();
  ASSERT_TRUE(callback->WaitForBuffers(2));
  uint32_t pixelformat, width, height, num, den;
  ASSERT_EQ(fake_v4l2_format(kCamera, &pixelformat, &width, &height, &num, &den), 0);
  // The two fractions are compared by cross-multiplying: 6 ms is 3/500 of a second, and this holds
  // however the device reduces num/den.
  EXPECT_EQ(num * 500u, den * 3u) << num << "/" << den;
  Stop();
  VIDEO_STREAM_CONFIG_CAPS caps;
  ASSERT_EQ(config->GetStreamCaps(2, &mt, reinterpret_cast<BYTE*>(&caps)), S_OK);
  // The capability list keeps the 5 ms the device listed; the rate it really sets shows in the
  // current format alone.
  EXPECT_EQ(reinterpret_cast<const VIDEOINFOHEADER*>(mt->pbFormat)->AvgTimePerFrame, 50000) << "listed as listed";
  standin::DeleteMediaType(mt);
}

TEST_F(V4l2Test, ARangeOfSizesAndIntervalsIsOneCapabilityThatSetFormatPicksInside) {
  constexpr char kScaler[] = "/dev/video12";
  fake_v4l2_add_device(kScaler, "Scaler", 0);
  // 16x16 to 640x480 in steps of 16 and 8, 5 to 200 frames a second.
  ASSERT_EQ(fake_v4l2_add_format_range(kScaler, V4L2_PIX_FMT_YUYV, 16, 640, 16, 16, 480, 8, 1, 200, 1, 5), 0);
  // Any size from 8x8 to 64x48, at 30 frames a second only.
  ASSERT_EQ(fake_v4l2_add_format_range(kScaler, V4L2_PIX_FMT_GREY, 8, 64, 1, 8, 48, 1, 1, 30, 0, 0), 0);
  OpenDevice(kScaler);
  int count = 0, size = 0;
  ASSERT_EQ(config->GetNumberOfCapabilities(&count, &size), S_OK);
  ASSERT_EQ(count, 2);
  struct {
    // The second row has one rate, so its shortest and longest interval are equal: 1/30 of a
    // second is 333333 units. The first runs from 1/200 (50000) to 1/5 (2000000).
    SIZE min, max;
    LONG granularityX, granularityY;
    REFERENCE_TIME minInterval, maxInterval;
  } expected[] = {{{16, 16}, {640, 480}, 16, 8, 50000, 2000000}, {{8, 8}, {64, 48}, 1, 1, 333333, 333333}};
  for (int i = 0; i < count; ++i) {
    SCOPED_TRACE(i);
    AM_MEDIA_TYPE* mt = nullptr;
    VIDEO_STREAM_CONFIG_CAPS caps;
    ASSERT_EQ(config->GetStreamCaps(i, &mt, reinterpret_cast<BYTE*>(&caps)), S_OK);
    // Freed at once, because only the capability structure is compared.
    standin::DeleteMediaType(mt);
    EXPECT_EQ(caps.MinOutputSize.cx, expected[i].min.cx);
    EXPECT_EQ(caps.MinOutputSize.cy, expected[i].min.cy);
    EXPECT_EQ(caps.MaxOutputSize.cx, expected[i].max.cx);
    EXPECT_EQ(caps.MaxOutputSize.cy, expected[i].max.cy);
    EXPECT_EQ(caps.OutputGranularityX, expected[i].granularityX);
    EXPECT_EQ(caps.OutputGranularityY, expected[i].granularityY);
    EXPECT_EQ(caps.MinFrameInterval, expected[i].minInterval);
    EXPECT_EQ(caps.MaxFrameInterval, expected[i].maxInterval);
  }
  // Steps count from the minimum: 168 - 16 = 152 is no multiple of 16, while 160 - 16 = 144 is,
  // and 120 - 16 = 104 is a multiple of 8. So the width alone is wrong here.
  MediaType offGrid = standin::VideoMediaType(168, 120, 16, 0x32595559, 100000);
  EXPECT_EQ(config->SetFormat(const_cast<AM_MEDIA_TYPE*>(&offGrid.Get())), VFW_E_INVALIDMEDIATYPE);
  MediaType inside = standin::VideoMediaType(160, 120, 16, 0x32595559, 100000);  // 100 a second
  ASSERT_EQ(config->SetFormat(const_cast<AM_MEDIA_TYPE*>(&inside.Get())), S_OK);
  AM_MEDIA_TYPE* mt = nullptr;
  ASSERT_EQ(config->GetFormat(&mt), S_OK);
  // Points into the media type's own block, so it is used up before that is deleted below.
  const VIDEOINFOHEADER* set = reinterpret_cast<const VIDEOINFOHEADER*>(mt->pbFormat);
  EXPECT_EQ(set->bmiHeader.biWidth, 160);
  EXPECT_EQ(set->bmiHeader.biHeight, 120);
  EXPECT_EQ(set->AvgTimePerFrame, 100000);
  EXPECT_EQ(mt->lSampleSize, 160u * 120 * 2);
  standin::DeleteMediaType(mt);
  ASSERT_EQ(Connect(), S_OK);
  StartRunning();
  ASSERT_TRUE(callback->WaitForBuffers(2));
  EXPECT_EQ(callback->LastLength(), 160 * 120 * 2);
  uint32_t pixelformat, width, height, num, den;
  ASSERT_EQ(fake_v4l2_format(kScaler, &pixelformat, &width, &height, &num, &den), 0);
  EXPECT_EQ(width, 160u);
  EXPECT_EQ(height, 120u);
  // 100000 units are 1/100 of a second, compared by cross-multiplying so that an unreduced
  // fraction passes too.
  EXPECT_EQ(num * 100u, den) << num << "/" << den;
}

TEST_F(V4l2Test, CompressedFramesHaveTheLengthTheDeviceFilled) {
  ASSERT_NO_FATAL_FAILURE(ConnectCamera(4));  // 128x96 MJPEG
  StartRunning();
  ASSERT_TRUE(callback->WaitForBuffers(3));
  long length = callback->LastLength();
  EXPECT_GT(length, 0);
  // The bound is 24576 bytes. Compressed frames vary in length, so the test gives a range where
  // the raw formats have an exact number.
  EXPECT_LT(length, 128 * 96 * 2) << "bytesused, not the buffer's size";
}

TEST_F(V4l2Test, BrokenFramesAreDroppedAndTheStreamGoesOn) {
  struct {
    const char* name;
    int trouble;
    int cap;
    // 0 means the length is not checked, since a compressed frame has no fixed one.
    long length;
  } cases[] = {
      {"damaged", FAKE_V4L2_FRAME_DAMAGED, 2, 64 * 48 * 2},
      {"empty", FAKE_V4L2_FRAME_EMPTY, 2, 64 * 48 * 2},
      {"short raw frame", FAKE_V4L2_FRAME_SHORT, 2, 64 * 48 * 2},
      {"more than its buffer", FAKE_V4L2_FRAME_OVERLONG, 2, 64 * 48 * 2},
      {"empty compressed frame", FAKE_V4L2_FRAME_EMPTY, 4, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The last argument is the period: the frames whose sequence is a multiple of 3 are spoilt. It
    // is set before the device is opened, so frame 0 is spoilt too.
    fake_v4l2_set_frame_trouble(kCamera, c.trouble, 3);
    ASSERT_NO_FATAL_FAILURE(ConnectCamera(c.cap));
    // Twelve delivered frames span several spoilt ones, so passing here already shows that the
    // stream went on after them.
    ASSERT_NO_FATAL_FAILURE(StreamKeepingFrames(12));
    callback->keepFrames = false;
    Stop();
    // Taken after Stop: kept frames must stay readable once the device is let go.
    for (const auto& frame : callback->TakeKept()) {
      EXPECT_NE(SequenceOf(frame->Data()) % 3, 0u) << "a broken frame was delivered";
      if (c.length) {
        EXPECT_EQ(frame->Length(), c.length);
      }
      EXPECT_TRUE(Whole(frame->Data(), frame->Length()));
    }
    EXPECT_EQ(graph->EventCount(), 0u) << "broken frames are no error of the stream";
    CloseForNextCase();
  }
}

TEST_F(V4l2Test, AModeWhoseFramesAreAllShortEndsTheStreamWithAnError) {
  // A period of 1 spoils each frame, so no usable one ever comes.
  fake_v4l2_set_frame_trouble(kCamera, FAKE_V4L2_FRAME_SHORT, 1);
  ASSERT_NO_FATAL_FAILURE(ConnectCamera(2));
  StartRunning();
  LONG_PTR param1 = 0;
  // Well before the 10 s limit on a first frame.
  EXPECT_EQ(graph->WaitForEvent(std::chrono::seconds(5), &param1), EC_ERRORABORT);
  // EC_ERRORABORT carries the reason as its first parameter, an HRESULT stored in a pointer-sized
  // number, hence the cast back.
  EXPECT_EQ(static_cast<HRESULT>(param1), VFW_E_INVALIDMEDIATYPE);
  EXPECT_EQ(callback->BufferCalls(), 0) << "a short frame was delivered";
  Stop();
  fake_v4l2_set_frame_trouble(kCamera, 0, 0);
}

// Frames come in the media type's rows whatever the driver's bytesperline:
// DIB rows for RGB (padded to 4 bytes), YUV planes with no padding.
TEST_F(V4l2Test, FramesHaveTheMediaTypesRowsWhateverTheDriversStride) {
  constexpr char kPadded[] = "/dev/video11";
  struct Plane {
    // `bytes` is the picture in a row and `stride` the distance to the next row; what lies between
    // the two is padding.
    long offset, rows, bytes, stride;  // in the delivered frame
  };
  struct {
    const char* name;
    // An alignment of 0 asks the fake for no extra row padding, and 64 or more gives rows longer
    // than the media type's.
    uint32_t pixelformat, width, height, alignment;
    // A 30-pixel BGR row is 90 bytes, padded to 92, and 4 rows make 368. NV12 at 64x48 is 3072
    // bytes of brightness and 1536 of colour, 4608 together; I420 splits the same 1536 into two
    // planes of 768.
    long length;
    std::vector<Plane> planes;
  } cases[] = {
      {"3-byte RGB at a width not a multiple of 4", V4L2_PIX_FMT_BGR24, 30, 4, 0, 368, {{0, 4, 90, 92}}},
      {"3-byte RGB in 64-byte rows", V4L2_PIX_FMT_BGR24, 30, 4, 64, 368, {{0, 4, 90, 92}}},
      {"32-bit RGB in 128-byte rows", V4L2_PIX_FMT_XBGR32, 10, 6, 128, 240, {{0, 6, 40, 40}}},
      {"YUYV in 256-byte rows", V4L2_PIX_FMT_YUYV, 64, 48, 256, 6144, {{0, 48, 128, 128}}},
      {"grey in 64-byte rows", V4L2_PIX_FMT_GREY, 30, 4, 64, 120, {{0, 4, 30, 30}}},
      {"NV12 in 128-byte rows", V4L2_PIX_FMT_NV12, 64, 48, 128, 4608, {{0, 48, 64, 64}, {3072, 24, 64, 64}}},
      {"I420 in 128-byte rows", V4L2_PIX_FMT_YUV420, 64, 48, 128, 4608,
       {{0, 48, 64, 64}, {3072, 24, 32, 32}, {3840, 24, 32, 32}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Also removes the fixture's webcam and the device of the case before, so each case starts
    // with just the padded one.
    fake_v4l2_reset();
    fake_v4l2_add_device(kPadded, "Padded Rows", 0);
    fake_v4l2_add_format(kPadded, c.pixelformat, c.width, c.height, 1, 200);
    ASSERT_EQ(fake_v4l2_set_row_alignment(kPadded, c.alignment), 0);
    OpenDevice(kPadded);
    ASSERT_EQ(Connect(), S_OK);
    ASSERT_NO_FATAL_FAILURE(StreamKeepingFrames(3));
    callback->keepFrames = false;
    Stop();
    std::vector<ComPtr<ISampleMemory>> frames = callback->TakeKept();
    ASSERT_FALSE(frames.empty());
    for (const auto& frame : frames) {
      ASSERT_EQ(frame->Length(), c.length);
      const BYTE* data = frame->Data();
      const BYTE low = static_cast<BYTE>(SequenceOf(data) & 0xff);
      // A map of the delivered frame: true where a plane has picture, false in the padding at a
      // row's end.
      std::vector<bool> picture(static_cast<size_t>(c.length), false);
      for (const Plane& p : c.planes) {
        for (long r = 0; r < p.rows; ++r) {
          for (long x = 0; x < p.bytes; ++x) picture[static_cast<size_t>(p.offset + r * p.stride + x)] = true;
        }
      }
      int wrong = 0;
      for (long i = 9; i < c.length; ++i) {
        // Picture bytes must hold the sequence's low byte and padding must be 0. The driver's
        // longer rows copied as they are would break both, as bytes would land at the wrong
        // offsets.
        if (picture[static_cast<size_t>(i)] ? data[i] != low : data[i] != 0) ++wrong;
      }
      EXPECT_EQ(wrong, 0) << "picture bytes out of place, or the driver's padding in the frame";
    }
    CloseForNextCase();
  }
}

TEST_F(V4l2Test, HeldFramesStayIntactAndNeverStallTheDevice) {
  ASSERT_NO_FATAL_FAILURE(ConnectCamera(2));  // 64x48 YUYV
  ASSERT_NO_FATAL_FAILURE(StreamKeepingFrames(3));
  std::vector<ComPtr<ISampleMemory>> held = KeptFrames();
  ASSERT_GE(held.size(), 3u);
  int inDeviceBuffers = 0;
  // The fake answers 1 for an address inside a mapped buffer, so the sum counts the frames
  // delivered without a copy.
  for (const auto& m : held) inDeviceBuffers += fake_v4l2_is_mapped(m->Data());
  EXPECT_EQ(inDeviceBuffers, standin::kMaxHeldBuffers) << "the first are the device's own, the rest copies";
  std::vector<uint64_t> sequences;
  // Noted now, because a buffer given back too early would be filled again and show a newer number
  // later.
  for (const auto& m : held) sequences.push_back(SequenceOf(m->Data()));
  // Frames keep coming while the script holds more than the device can spare.
  int before = callback->BufferCalls();
  // The wait is for a total since the callback was made, so the count so far is added to what
  // should still come.
  ASSERT_TRUE(callback->WaitForBuffers(before + 20));
  EXPECT_GE(fake_v4l2_driver_buffers(kCamera), 1) << "the device always has a buffer to fill";
  for (size_t i = 0; i < held.size(); ++i) {
    EXPECT_EQ(SequenceOf(held[i]->Data()), sequences[i]) << "a held frame changed under its holder";
    EXPECT_TRUE(Whole(held[i]->Data(), held[i]->Length()));
    EXPECT_EQ(held[i]->Length(), 64 * 48 * 2);
  }
  // Stopped with frames held: the device is free; what is held stays readable.
  Stop();
  // File and buffers are given up although frames are held; just the mappings of held buffers
  // remain, as mapped memory outlives the file it came from.
  EXPECT_EQ(fake_v4l2_open_files(kCamera), 0);
  EXPECT_EQ(fake_v4l2_allocated_buffers(kCamera), 0);
  EXPECT_GE(fake_v4l2_mapped_buffers(kCamera), 1) << "the first frames are the device's own buffers";
  EXPECT_EQ(SequenceOf(held[0]->Data()), sequences[0]);
  // And it starts again while they are held.
  int calls = callback->BufferCalls();
  // The new run allocates and maps buffers of its own while the old mappings are still there, so
  // the two sets must not be mixed up.
  StartRunning();
  ASSERT_TRUE(callback->WaitForBuffers(calls + 3));
  Stop();
  held.clear();
  // Two things are gone by now: the second run's buffers with Stop and the first run's with the
  // last reference.
  EXPECT_EQ(fake_v4l2_mapped_buffers(kCamera), 0) << "the last holder unmaps";
}

TEST_F(V4l2Test, ReleasedFramesGoBackToTheDevice) {
  ASSERT_NO_FATAL_FAILURE(ConnectCamera(2));
  ASSERT_NO_FATAL_FAILURE(StreamKeepingFrames(2));
  std::vector<ComPtr<ISampleMemory>> held = KeptFrames();
  // More than two may have been kept; the extra ones are released here, before the next line reads
  // the counter.
  held.resize(2);
  int filled = static_cast<int>(fake_v4l2_frames_filled(kCamera));
  held.clear();  // both buffers requeued
  ASSERT_TRUE(callback->WaitForBuffers(callback->BufferCalls() + 10));
  // The counter was read before the release, so this growth comes from buffers the device had to
  // fill afterwards.
  EXPECT_GT(fake_v4l2_frames_filled(kCamera), filled + 5);
  Stop();
  EXPECT_EQ(fake_v4l2_mapped_buffers(kCamera), 0);
}

TEST_F(V4l2Test, AForkedChildLetsGoOfHeldFramesWithoutTouchingTheDevice) {
  ASSERT_NO_FATAL_FAILURE(ConnectCamera(2));
  ASSERT_NO_FATAL_FAILURE(StreamKeepingFrames(3));
  std::vector<ComPtr<ISampleMemory>> held = KeptFrames();
  std::vector<uint64_t> sequences;
  for (const auto& m : held) sequences.push_back(SequenceOf(m->Data()));
  // The child gets a copy of the test's memory, references included, but no other thread: fork
  // copies just the calling one. The parent's stream goes on meanwhile.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child shares the parent's open file: a buffer it queued back would
    // be filled under the parent's reader.
    int64_t before = fake_v4l2_ioctl_calls();
    held.clear();
    // _exit leaves without destructors or the test framework's own ending, which would otherwise
    // work on the inherited device. The exit status carries the result to the parent; the call
    // counter is a copy too, so the child compares its own.
    _exit(fake_v4l2_ioctl_calls() == before ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child queued buffers of the parent's";
  ASSERT_TRUE(callback->WaitForBuffers(callback->BufferCalls() + 5));
  // Had the child given the buffers back, the device would have filled them during the wait above
  // and the parent's numbers would differ.
  for (size_t i = 0; i < held.size(); ++i) EXPECT_EQ(SequenceOf(held[i]->Data()), sequences[i]);
}

TEST_F(V4l2Test, AnalogInputsAreACrossbarThatSelectsTheDevicesInput) {
  fake_v4l2_add_device(kCard, "Fake Tuner Card", 0);
  fake_v4l2_add_format(kCard, V4L2_PIX_FMT_YUYV, 64, 48, 1, 200);
  // The order in which inputs are added is their number on the device and the number of the
  // crossbar's input pin.
  fake_v4l2_add_input(kCard, "Television", V4L2_INPUT_TYPE_TUNER);
  fake_v4l2_add_input(kCard, "Composite1", V4L2_INPUT_TYPE_CAMERA);
  fake_v4l2_add_input(kCard, "S-Video", V4L2_INPUT_TYPE_CAMERA);
  OpenDevice(kCard);
  ASSERT_TRUE(crossbar);
  long outputs = 0, inputs = 0;
  ASSERT_EQ(crossbar->get_PinCounts(&outputs, &inputs), S_OK);
  EXPECT_EQ(outputs, 1);
  ASSERT_EQ(inputs, 3);
  // The tuner is known by its type; the other two have the same type and differ in name alone.
  const long connectors[] = {PhysConn_Video_Tuner, PhysConn_Video_Composite, PhysConn_Video_SVideo};
  for (long i = 0; i < inputs; ++i) {
    long related = 0, type = 0;
    ASSERT_EQ(crossbar->get_CrossbarPinInfo(TRUE, i, &related, &type), S_OK);
    EXPECT_EQ(type, connectors[i]) << i;
  }
  long routed = -1;
  EXPECT_EQ(crossbar->get_IsRoutedTo(0, &routed), S_OK);
  EXPECT_EQ(routed, 0) << "the device's own selected input";
  // Output 0 takes input 2, and the device must have switched right away, before any streaming.
  ASSERT_EQ(crossbar->Route(0, 2), S_OK);
  EXPECT_EQ(fake_v4l2_input(kCard), 2);
  EXPECT_EQ(crossbar->get_IsRoutedTo(0, &routed), S_OK);
  EXPECT_EQ(routed, 2);
  // The inputs are 0 to 2, so 3 is the first number out of range.
  EXPECT_EQ(crossbar->Route(0, 3), E_INVALIDARG);
  ASSERT_EQ(Connect(), S_OK);
  StartRunning();
  ASSERT_TRUE(callback->WaitForBuffers(2));
  // The fake writes the selected input in byte 8, so the frame itself tells where it comes from.
  EXPECT_EQ(callback->LastBuffer()[8], 2) << "the frame comes from the routed input";
  EXPECT_EQ(crossbar->Route(0, 1), VFW_E_NOT_STOPPED) << "a streaming device keeps its input";
  EXPECT_EQ(fake_v4l2_input(kCard), 2);
}

TEST_F(V4l2Test, UnpluggedWhileStreamingTheGraphHearsDeviceLost) {
  ASSERT_NO_FATAL_FAILURE(ConnectCamera(2));
  ASSERT_NO_FATAL_FAILURE(StreamKeepingFrames(2));
  ASSERT_EQ(fake_v4l2_unplug(kCamera), 0);
  LONG_PTR param1 = 0;
  EXPECT_EQ(graph->WaitForEvent(std::chrono::seconds(5), &param1), EC_DEVICE_LOST);
  // Device-lost events carry the device's object as first parameter. It is only checked for being
  // there, as no reference is held to it.
  EXPECT_NE(param1, 0) << "names the filter";
  // Time for a second event, should the stream report each failed try; the count below must still
  // be 1.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(graph->EventCount(), 1u) << "once";
  std::vector<ComPtr<ISampleMemory>> held = KeptFrames();
  Stop();
  // Released after Stop and with the device gone, so there is no queue left to give the buffers
  // back to.
  held.clear();  // the buffers of a gone device are only unmapped
}

TEST_F(V4l2Test, BrightnessSetWhileStreamingLiftsTheFramesFilledAfterIt) {
  // Added before the filter is opened, since the filter offers the interface for controls it finds
  // then.
  ASSERT_EQ(fake_v4l2_add_control(kCamera, V4L2_CID_BRIGHTNESS, V4L2_CTRL_TYPE_INTEGER, -64, 64, 1, 0, 0), 0);
  OpenDevice(kCamera);
  ComPtr<IAMVideoProcAmp> procAmp;
  ASSERT_EQ(capture.Query(IID_IAMVideoProcAmp, procAmp), S_OK);
  UseCap(2);  // 64x48 YUYV
  ASSERT_EQ(Connect(), S_OK);
  ASSERT_NO_FATAL_FAILURE(StreamKeepingFrames(3));
  // The device's frame counter: frames below `before` were filled before the
  // set, frames from `after` on after it.
  const int64_t before = fake_v4l2_frames_filled(kCamera) + fake_v4l2_frames_missed(kCamera);
  ASSERT_EQ(procAmp->Set(VideoProcAmp_Brightness, 20, VideoProcAmp_Flags_Manual), S_OK);
  // Frames numbered from `before` up to here were filled around the set and may have either
  // brightness, so they are not checked for it. Missed frames count because they use up sequence
  // numbers too.
  const int64_t after = fake_v4l2_frames_filled(kCamera) + fake_v4l2_frames_missed(kCamera);
  const int seen = callback->BufferCalls();
  ASSERT_TRUE(callback->WaitForBuffers(seen + 8));
  std::vector<ComPtr<ISampleMemory>> frames = KeptFrames();
  EXPECT_EQ(fake_v4l2_streaming(kCamera), 1);
  // A restart would also bring the new brightness in; one start shows that the control was set on
  // the running stream.
  EXPECT_EQ(fake_v4l2_stream_starts(kCamera), 1) << "the stream never restarted";
  Stop();
  EXPECT_EQ(graph->EventCount(), 0u);
  uint64_t last = 0;
  int lifted = 0;
  for (const ComPtr<ISampleMemory>& frame : frames) {
    const BYTE* data = frame->Data();
    const uint64_t sequence = SequenceOf(data);
    // The test for 0 lets the first frame through, which has none before it.
    EXPECT_TRUE(last == 0 || sequence > last) << "one stream, in order";
    last = sequence;
    // The cast makes the difference wrap at 256 as the stored byte does: for a low byte of 0xF8,
    // 20 more is stored as 0x0C, and 0x0C - 0xF8 = -236 becomes 20 again.
    const int lift = static_cast<BYTE>(data[9] - (sequence & 0xff));
    EXPECT_EQ(data[frame->Length() - 1], data[9]) << "the whole picture";
    if (static_cast<int64_t>(sequence) < before) {
      EXPECT_EQ(lift, 0) << sequence;
    }
    if (static_cast<int64_t>(sequence) >= after) {
      EXPECT_EQ(lift, 20) << sequence;
    }
    lifted += lift == 20;
  }
  // Eight frames were awaited after the set, but the first of them may have been filled before it,
  // hence 6 and not 8.
  EXPECT_GE(lifted, 6) << "frames since the set";
}

TEST_F(V4l2Test, StartingAGoneDeviceReportsItLost) {
  OpenDevice(kCamera);
  ASSERT_EQ(Connect(), S_OK);
  ASSERT_EQ(fake_v4l2_unplug(kCamera), 0);
  // The pins were connected while the device existed, so the first to notice the loss is the start
  // of streaming.
  StartRunning();
  EXPECT_EQ(graph->WaitForEvent(std::chrono::seconds(5)), EC_DEVICE_LOST);
}

TEST_F(V4l2Test, ADeviceAnotherProgramStreamsDoesNotStartAndSaysBusy) {
  OpenDevice(kCamera);
  ASSERT_EQ(Connect(), S_OK);
  const orvel_v4l2_calls* calls = fake_v4l2_calls();
  // A second open of the same device stands for the other program. Opening alone is allowed in
  // V4L2; asking for buffers below is what makes this file their owner and keeps others out.
  int other = calls->open(kCamera, O_RDWR | O_NONBLOCK);
  ASSERT_GE(other, 0);
  v4l2_requestbuffers request{};
  request.count = 2;
  request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  request.memory = V4L2_MEMORY_MMAP;
  ASSERT_EQ(calls->ioctl(other, VIDIOC_REQBUFS, &request), 0);
  StartRunning();
  LONG_PTR param1 = 0;
  EXPECT_EQ(graph->WaitForEvent(std::chrono::seconds(5), &param1), EC_ERRORABORT);
  // The reason must be told apart from a lost device: the device exists and may be free later.
  EXPECT_EQ(static_cast<HRESULT>(param1), static_cast<HRESULT>(0x800700AA)) << "HRESULT_FROM_WIN32(ERROR_BUSY)";
  Stop();
  // The count below covers this file as well, so it is closed first.
  calls->close(other);
  EXPECT_EQ(fake_v4l2_open_files(kCamera), 0);
}

TEST_F(V4l2Test, AStalledDeviceStopsWithoutWaitingOnIt) {
  ASSERT_NO_FATAL_FAILURE(ConnectCamera(2));
  StartRunning();
  ASSERT_TRUE(callback->WaitForBuffers(2));
  fake_v4l2_set_stalled(kCamera, 1);
  // Frames come every 5 ms, so after 30 ms the stream has used up what was ready and is waiting
  // when Stop comes.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  Stop();
  // So short a stall is not reported: neither the missing frames nor the stop during the wait is
  // an error.
  EXPECT_EQ(graph->EventCount(), 0u);
  EXPECT_EQ(fake_v4l2_open_files(kCamera), 0);
}

// ---- A driver that misbehaves, in front of the fake device -------------------

// What the driver does wrong; the fake does the rest.
struct Misbehaviour {
  // The two kFirstEntry kinds give the first entry for any index and differ in the index they
  // write back: the one asked for, or 0. A caller that compares indexes catches just the second.
  enum Listing { kHonest, kFirstEntryEchoingIndex, kFirstEntryAsIndexZero, kCyclingIntervals, kEndless };
  // The switches are atomic because the test changes them while the stream calls the driver.
  std::atomic<int> listing{kHonest};
  std::atomic<bool> readableWithoutFrame{false};  // poll says POLLIN, DQBUF says EAGAIN
  std::atomic<bool> interrupted{false};           // poll fails with EINTR
  std::atomic<bool> hugeStamp{false};             // a monotonic stamp of tv_sec near its type's end
  // Counts over the whole process and is not reset, so a test compares two readings.
  std::atomic<int64_t> polls{0};
};
// Global because the calls table holds plain functions, which have no other way to reach a test's
// settings.
Misbehaviour misbehaviour;

bool Listing(unsigned long request) {
  return request == VIDIOC_ENUM_FMT || request == VIDIOC_ENUM_FRAMESIZES || request == VIDIOC_ENUM_FRAMEINTERVALS;
}

// The three requests have different structures with an index in each. What is not one of the first
// two is taken for an interval request, so callers ask Listing() first.
uint32_t* IndexOf(unsigned long request, void* argument) {
  if (request == VIDIOC_ENUM_FMT) return &static_cast<v4l2_fmtdesc*>(argument)->index;
  if (request == VIDIOC_ENUM_FRAMESIZES) return &static_cast<v4l2_frmsizeenum*>(argument)->index;
  return &static_cast<v4l2_frmivalenum*>(argument)->index;
}

int MisbehavingIoctl(int fd, unsigned long request, void* argument) {
  const orvel_v4l2_calls& fake = *fake_v4l2_calls();
  // Read once, so a single call follows one kind of listing from start to end.
  const int listing = misbehaviour.listing.load();
  if (Listing(request) && listing != Misbehaviour::kHonest) {
    uint32_t* index = IndexOf(request, argument);
    const uint32_t asked = *index;
    if (listing == Misbehaviour::kEndless && request != VIDIOC_ENUM_FMT) {
      // A new entry for every index, as far as one asks.
      if (request == VIDIOC_ENUM_FRAMESIZES) {
        auto* size = static_cast<v4l2_frmsizeenum*>(argument);
        size->type = V4L2_FRMSIZE_TYPE_DISCRETE;
        // Index 3 gives 22x16, and below it an interval of 1/4 of a second: a new valid answer for
        // each, with no error to mark the end.
        size->discrete = {16 + 2 * asked, 16};
      } else {
        auto* interval = static_cast<v4l2_frmivalenum*>(argument);
        interval->type = V4L2_FRMIVAL_TYPE_DISCRETE;
        interval->discrete = {1, 1 + asked};
      }
      return 0;
    }
    if (listing == Misbehaviour::kCyclingIntervals) {
      // Formats and sizes stay honest, so the repetition is confined to the intervals of real
      // sizes.
      if (request != VIDIOC_ENUM_FRAMEINTERVALS) return fake.ioctl(fd, request, argument);
      auto* interval = static_cast<v4l2_frmivalenum*>(argument);
      interval->type = V4L2_FRMIVAL_TYPE_DISCRETE;
      // Even indexes give 200 a second and odd ones 15, so an answer equals the one two before it
      // and not its neighbour.
      interval->discrete = {1, asked % 2 ? 15u : 200u};
      return 0;
    }
    *index = 0;
    // The fake is asked for entry 0 whatever the caller wanted, so it doesn't report the end of
    // the list. The format list of kEndless comes here as well and is answered as index 0.
    const int result = fake.ioctl(fd, request, argument);
    *index = listing == Misbehaviour::kFirstEntryEchoingIndex ? asked : 0;
    return result;
  }
  if (request == VIDIOC_DQBUF && misbehaviour.readableWithoutFrame.load()) {
    // The fake is not asked, so its filled buffer is not taken and the caller learns only that
    // nothing is there.
    errno = EAGAIN;
    return -1;
  }
  const int result = fake.ioctl(fd, request, argument);
  if (request == VIDIOC_DQBUF && result == 0 && misbehaviour.hugeStamp.load()) {
    auto* buffer = static_cast<v4l2_buffer*>(argument);
    // The kind of clock is a field of several bits, so it is cleared before the monotonic value is
    // put in; or-ing alone could mix two kinds.
    buffer->flags = (buffer->flags & ~V4L2_BUF_FLAG_TIMESTAMP_MASK) | V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC;
    // So many seconds overflow a 64-bit number once turned into a finer unit. The microseconds are
    // at their highest valid value, so rounding up meets the limit too.
    buffer->timestamp.tv_sec = std::numeric_limits<decltype(buffer->timestamp.tv_sec)>::max() - 1;
    buffer->timestamp.tv_usec = 999999;
  }
  return result;
}

int MisbehavingPoll(struct pollfd* fds, nfds_t count, int timeout) {
  // Counted before either way out, so interrupted calls are included.
  misbehaviour.polls.fetch_add(1);
  if (misbehaviour.interrupted.load()) {
    errno = EINTR;
    // Returns at once without waiting out the timeout, so any pause between tries has to come from
    // the stream itself.
    return -1;
  }
  const int ready = fake_v4l2_calls()->poll(fds, count, timeout);
  // The device's file comes first, beside the stream's wake descriptor.
  if (ready >= 0 && count == 2 && misbehaviour.readableWithoutFrame.load()) {
    fds[0].revents |= POLLIN;
    // poll returns how many entries have something to report. If the device's had nothing, it now
    // holds just POLLIN and is one more: a timeout's 0 becomes 1.
    return ready + (fds[0].revents == POLLIN);
  }
  return ready;
}

// The functions from here to the table hand their call on unchanged, looking the fake's table up
// at each call.
int PassOpen(const char* path, int flags) { return fake_v4l2_calls()->open(path, flags); }
int PassClose(int fd) { return fake_v4l2_calls()->close(fd); }
void* PassMmap(void* address, size_t length, int protection, int flags, int fd, off_t offset) {
  return fake_v4l2_calls()->mmap(address, length, protection, flags, fd, offset);
}
int PassMunmap(void* address, size_t length) { return fake_v4l2_calls()->munmap(address, length); }

int PassListDirectory(const char* path, void (*each)(const char* name, void* context), void* context) {
  return fake_v4l2_calls()->list_directory(path, each, context);
}
ssize_t PassReadlink(const char* path, char* buffer, size_t size) { return fake_v4l2_calls()->readlink(path, buffer, size); }
ssize_t PassReadText(const char* path, char* buffer, size_t size) { return fake_v4l2_calls()->read_text(path, buffer, size); }
int PassWatchDevices() { return fake_v4l2_calls()->watch_devices(); }
int PassDevicesChanged(int fd) { return fake_v4l2_calls()->devices_changed(fd); }

// The order is that of the structure's fields. Readlink and read-text have the same signature, so
// the compiler would not notice these two being swapped.
const orvel_v4l2_calls kMisbehaving = {PassOpen,          PassClose,    MisbehavingIoctl, PassMmap,
                                       PassMunmap,        MisbehavingPoll, PassListDirectory, PassReadlink,
                                       PassReadText,      PassWatchDevices, PassDevicesChanged};

class MisbehavingDriverTest : public V4l2Test {
 protected:
  // The base has already put the webcam into the fake. Only the table is replaced, and its
  // functions lead to the same fake, so the device stays.
  MisbehavingDriverTest() { orvel_scenario_set_v4l2_calls(&kMisbehaving); }
  ~MisbehavingDriverTest() override {
    // The stream is stopped before the switches go back, so the next test starts with an honest
    // driver. The base destructor runs after this one and closes again.
    Close();
    misbehaviour.listing = Misbehaviour::kHonest;
    misbehaviour.readableWithoutFrame = false;
    misbehaviour.interrupted = false;
    misbehaviour.hugeStamp = false;
  }
};

TEST_F(MisbehavingDriverTest, ListsEndAtARepeatedAnswerDuplicatesGoAndEachDeviceHasAFewModesAtMost) {
  struct {
    const char* name;
    Misbehaviour::Listing listing;
    size_t modesAtLeast, modesAtMost;
  } cases[] = {
      // Only the first format, size and interval are what the driver has.
      {"its first entry, echoing the index", Misbehaviour::kFirstEntryEchoingIndex, 1, 1},
      {"its first entry as index 0", Misbehaviour::kFirstEntryAsIndexZero, 1, 1},
      // Two intervals for each of the four sizes with a DirectShow name.
      {"two intervals over and over", Misbehaviour::kCyclingIntervals, 8, 8},
      {"a new size and interval for any index", Misbehaviour::kEndless, 1, 1024},
  };
  for (const auto& c : cases) {
    misbehaviour.listing = c.listing;
    const int64_t calls = fake_v4l2_ioctl_calls();
    std::vector<standin::DeviceDescription> found = standin::V4l2Cameras({});
    // Set back before the first ASSERT, which could otherwise leave the test with the driver still
    // misbehaving.
    misbehaviour.listing = Misbehaviour::kHonest;
    ASSERT_EQ(found.size(), 1u) << c.name;
    const standin::DeviceDescription& d = found[0];
    EXPECT_GE(d.caps.size(), c.modesAtLeast) << c.name;
    EXPECT_LE(d.caps.size(), c.modesAtMost) << c.name;
    for (size_t i = 0; i < d.caps.size(); ++i) {
      // Each mode is compared with those before it, so a repeat is found wherever it stands in the
      // list. The comparison is of the structures' bytes.
      for (size_t j = 0; j < i; ++j) {
        EXPECT_FALSE(std::memcmp(&d.caps[i], &d.caps[j], sizeof d.caps[i]) == 0) << c.name << ": " << i << " twice";
      }
    }
    // What the fake itself answered; the listing's own answers come on top.
    EXPECT_LT(fake_v4l2_ioctl_calls() - calls, 20000) << c.name;
    // When one mode is left it must be the first the device has: 320 wide at 200 a second.
    if (c.modesAtMost == 1 && !d.caps.empty()) {
      EXPECT_EQ(d.caps[0].width, 320) << c.name;
      EXPECT_EQ(d.caps[0].avgTimePerFrame, 50000) << c.name;
    }
  }
}

// Ways to get no frame, each run in a fixture of its own.
enum NoFrame { kReadableWithoutFrame, kInterrupted, kEveryFrameDamaged };

// Each value runs as a test with its own device and filter, since each has to sit out the whole
// limit on a first frame.
class NoFrameTest : public MisbehavingDriverTest, public ::testing::WithParamInterface<NoFrame> {};

TEST_P(NoFrameTest, TheStreamWaitsBetweenTriesAndGivesUpAfterTheFirstFrameLimit) {
  ASSERT_NO_FATAL_FAILURE(ConnectCamera(2));
  // Switched on after the filter is connected, so opening it meets an honest driver, and before
  // the start, so not one frame slips through.
  if (GetParam() == kReadableWithoutFrame) misbehaviour.readableWithoutFrame = true;
  if (GetParam() == kInterrupted) misbehaviour.interrupted = true;
  if (GetParam() == kEveryFrameDamaged) fake_v4l2_set_frame_trouble(kCamera, FAKE_V4L2_FRAME_DAMAGED, 1);
  const auto start = std::chrono::steady_clock::now();
  StartRunning();
  // The start itself may poll more often; the count begins once the stream has settled.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const int64_t polls = misbehaviour.polls.load();
  std::this_thread::sleep_for(std::chrono::seconds(1));
  // Spinning makes hundreds of thousands in a second; waiting between tries a few dozen.
  EXPECT_LT(misbehaviour.polls.load() - polls, 500);
  LONG_PTR param1 = 0;
  // Waits well past the 10 s limit, so a slow machine does not fail here; the check below covers
  // giving up too early.
  EXPECT_EQ(graph->WaitForEvent(std::chrono::seconds(30), &param1), EC_ERRORABORT);
  EXPECT_EQ(static_cast<HRESULT>(param1), static_cast<HRESULT>(0x800705B4)) << "HRESULT_FROM_WIN32(ERROR_TIMEOUT)";
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(9)) << "not before the limit";
  EXPECT_EQ(callback->BufferCalls(), 0);
  Stop();
  EXPECT_EQ(fake_v4l2_open_files(kCamera), 0);
}

// A new way to get no frame has to be added to this list as well, or it is never run.
INSTANTIATE_TEST_SUITE_P(V4l2, NoFrameTest,
                         ::testing::Values(kReadableWithoutFrame, kInterrupted, kEveryFrameDamaged));

TEST_F(MisbehavingDriverTest, AStampPastTheClocksRangeIsReplacedByTheHostsClock) {
  // Set before the start, so the first frame already has the unusable stamp.
  misbehaviour.hugeStamp = true;
  ASSERT_NO_FATAL_FAILURE(ConnectCamera(2));
  StartRunning();
  ASSERT_TRUE(callback->WaitForBuffers(3));
  // Counted from the start of streaming by the host's clock.
  EXPECT_GT(callback->LastTime(), 0.0);
  EXPECT_LT(callback->LastTime(), 10.0);
}

// Needs neither fake nor fixture, since the connector follows from an input's type and name alone.
TEST(V4l2Connectors, InputsByTypeAndName) {
  struct {
    const char* name;
    uint32_t type;
    // 0 is none of the PhysConn connectors: the name says nothing known, as with a webcam's one
    // input.
    int32_t connector;
  } cases[] = {
      {"Television", V4L2_INPUT_TYPE_TUNER, PhysConn_Video_Tuner},
      {"Composite1", V4L2_INPUT_TYPE_CAMERA, PhysConn_Video_Composite},
      {"S-Video", V4L2_INPUT_TYPE_CAMERA, PhysConn_Video_SVideo},
      {"SVideo 2", V4L2_INPUT_TYPE_CAMERA, PhysConn_Video_SVideo},
      {"Component", V4L2_INPUT_TYPE_CAMERA, PhysConn_Video_YRYBY},
      {"Camera 1", V4L2_INPUT_TYPE_CAMERA, 0},
      {"Touch", V4L2_INPUT_TYPE_TOUCH, 0},
  };
  for (const auto& c : cases) {
    // Made anew for each case, so no field is carried over from the one before.
    standin::V4l2Input input;
    input.name = c.name;
    input.type = c.type;
    EXPECT_EQ(standin::ConnectorOfV4l2Input(input), c.connector) << c.name;
  }
}

}  // namespace
}  // namespace filters_test
