/*
 * Checks the capture pin's IAMStreamConfig: what it reports about the described capabilities,
 * which formats it takes, and what the next connection and its frames make of a format that was
 * set. Tests describe the device first and call Open afterwards, since the filter works on its own
 * copy of the description. Results come back three ways: from the interface itself, from the
 * device's observations, which record the format handed to the device, and from the grabber and
 * its callback once the pin is connected and running. Helpers build capabilities with and without
 * a size range.
 */
#include <tuple>

#include "platform/video_sources/virtual_card/tests/card_fixture.h"

namespace filters_test {
namespace {

using standin::CapabilityDescription;

// Sets neither a size range nor an interval range, so the capability stands for one native size.
// The interval counts units of 100 ns: 400000 is 40 ms, or 25 frames a second.
CapabilityDescription Cap(int kind, int32_t width, int32_t height, int bits, uint32_t fourcc) {
  CapabilityDescription cap;
  cap.kind = kind;
  cap.width = width;
  cap.height = height;
  cap.bits = bits;
  cap.fourcc = fourcc;
  cap.avgTimePerFrame = 400000;
  return cap;
}

// Works on its own copy of the capability and leaves the native size alone, so a test can tell the
// native size from the range around it.
CapabilityDescription Ranged(CapabilityDescription cap, int32_t minW, int32_t minH, int32_t maxW, int32_t maxH,
                             int32_t gx, int32_t gy) {
  cap.minWidth = minW, cap.minHeight = minH, cap.maxWidth = maxW, cap.maxHeight = maxH;
  cap.granularityX = gx, cap.granularityY = gy;
  return cap;
}

// Frees a type from GetStreamCaps the way the engine does: block, then structure.
void FreeCaps(AM_MEDIA_TYPE* mt) {
  // The block goes first because the pointer to it is in the structure. It is null for a type
  // without a block, which CoTaskMemFree ignores.
  CoTaskMemFree(mt->pbFormat);
  CoTaskMemFree(mt);
}

using StreamConfigTest = CardTest;

TEST_F(StreamConfigTest, ReportsCountAndStructureSize) {
  device.caps = {Cap(ORVEL_CAP_VIDEOINFO, 320, 240, 24, BI_RGB), Cap(ORVEL_CAP_FAILS, 320, 240, 24, BI_RGB)};
  // Not the real size of VIDEO_STREAM_CONFIG_CAPS, so the check on 100 passes only if the pin
  // hands on the description's figure. The failing capability still counts towards the 2.
  device.capsSize = 100;
  Open();
  int count = -1, size = -1;
  ASSERT_EQ(config->GetNumberOfCapabilities(&count, &size), S_OK);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(size, 100);
}

// The outcome expected for one kind of capability. The stated length and the presence of a block
// are separate fields because a type can claim a full cbFormat while its pbFormat is null.
struct CapsCase {
  int kind;
  HRESULT result;
  GUID majortype;
  GUID formattype;
  ULONG cbFormat;
  bool block;
};

TEST_F(StreamConfigTest, GetStreamCapsBuildsEachKind) {
  const CapsCase cases[] = {
      {ORVEL_CAP_VIDEOINFO, S_OK, MEDIATYPE_Video, FORMAT_VideoInfo, sizeof(VIDEOINFOHEADER), true},
      {ORVEL_CAP_NOT_VIDEO, S_OK, MEDIATYPE_Audio, FORMAT_VideoInfo, sizeof(VIDEOINFOHEADER), true},
      {ORVEL_CAP_VIDEOINFO2, S_OK, MEDIATYPE_Video, FORMAT_VideoInfo2, sizeof(VIDEOINFOHEADER2), true},
      {ORVEL_CAP_SHORT_BLOCK, S_OK, MEDIATYPE_Video, FORMAT_VideoInfo, 40, true},
      {ORVEL_CAP_NO_BLOCK, S_OK, MEDIATYPE_Video, FORMAT_VideoInfo, sizeof(VIDEOINFOHEADER), false},
      {ORVEL_CAP_FAILS, E_FAIL, GUID_NULL, GUID_NULL, 0, false},
  };
  device.caps.clear();
  // One capability per case in the same order, so index i in GetStreamCaps asks for cases[i].
  for (const CapsCase& c : cases) device.caps.push_back(Cap(c.kind, 352, 288, 24, BI_RGB));
  Open();
  for (size_t i = 0; i < std::size(cases); ++i) {
    const CapsCase& c = cases[i];
    SCOPED_TRACE(c.kind);
    AM_MEDIA_TYPE* mt = nullptr;
    VIDEO_STREAM_CONFIG_CAPS caps;
    HRESULT hr = config->GetStreamCaps(static_cast<int>(i), &mt, reinterpret_cast<BYTE*>(&caps));
    ASSERT_EQ(hr, c.result);
    if (FAILED(hr)) {
      // A failed call must leave no type behind, so there is nothing to free before going on.
      EXPECT_EQ(mt, nullptr);
      continue;
    }
    EXPECT_EQ(mt->majortype, c.majortype);
    EXPECT_EQ(mt->subtype, MEDIASUBTYPE_RGB24);
    EXPECT_EQ(mt->formattype, c.formattype);
    EXPECT_EQ(mt->cbFormat, c.cbFormat);
    EXPECT_EQ(mt->pbFormat != nullptr, c.block);
    EXPECT_EQ(caps.InputSize.cx, 352);
    EXPECT_EQ(caps.MinFrameInterval, 400000);
    // Reads the header only where a whole one is present. The short block has 40 bytes, while
    // bmiHeader starts at offset 48 of the 88-byte VIDEOINFOHEADER.
    if (c.formattype == FORMAT_VideoInfo && c.cbFormat >= sizeof(VIDEOINFOHEADER) && c.block) {
      auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(mt->pbFormat);
      EXPECT_EQ(vih->bmiHeader.biWidth, 352);
      EXPECT_EQ(vih->bmiHeader.biHeight, 288);
      EXPECT_EQ(vih->bmiHeader.biBitCount, 24);
      // A row is 352 * 3 = 1056 bytes, already a multiple of 4, so no padding enters the size.
      EXPECT_EQ(vih->bmiHeader.biSizeImage, 352u * 288 * 3);
      EXPECT_EQ(vih->AvgTimePerFrame, 400000);
    }
    if (c.formattype == FORMAT_VideoInfo2) {
      EXPECT_EQ(reinterpret_cast<VIDEOINFOHEADER2*>(mt->pbFormat)->bmiHeader.biWidth, 352);
    }
    FreeCaps(mt);
  }
  AM_MEDIA_TYPE* mt = nullptr;
  BYTE caps[128];
  EXPECT_EQ(config->GetStreamCaps(-1, &mt, caps), E_INVALIDARG);
  // Past the last index: a success code and no type, which only a caller that
  // looks at the type can tell from a capability.
  mt = reinterpret_cast<AM_MEDIA_TYPE*>(caps);
  // The six cases have indices 0 to 5, so 6 is the first one past the end. mt points at the local
  // buffer beforehand, which makes the null check prove that the call itself cleared it.
  EXPECT_EQ(config->GetStreamCaps(static_cast<int>(std::size(cases)), &mt, caps), S_FALSE);
  EXPECT_EQ(mt, nullptr);
}

TEST_F(StreamConfigTest, CapsStructureGivesTheSizeRange) {
  // Native 640x480, with widths from 160 to 1280 in steps of 16 and heights from 120 to 960 in
  // steps of 8. Distinct numbers show up any two fields that get swapped.
  device.caps = {Ranged(Cap(ORVEL_CAP_VIDEOINFO, 640, 480, 16, standin::kFourccYUY2), 160, 120, 1280, 960, 16, 8)};
  Open();
  AM_MEDIA_TYPE* mt = nullptr;
  VIDEO_STREAM_CONFIG_CAPS caps;
  ASSERT_EQ(config->GetStreamCaps(0, &mt, reinterpret_cast<BYTE*>(&caps)), S_OK);
  EXPECT_EQ(mt->subtype, MEDIASUBTYPE_YUY2);
  EXPECT_EQ(caps.guid, FORMAT_VideoInfo);
  EXPECT_EQ(caps.MinOutputSize.cx, 160);
  EXPECT_EQ(caps.MinOutputSize.cy, 120);
  EXPECT_EQ(caps.MaxOutputSize.cx, 1280);
  EXPECT_EQ(caps.MaxOutputSize.cy, 960);
  EXPECT_EQ(caps.OutputGranularityX, 16);
  EXPECT_EQ(caps.OutputGranularityY, 8);
  FreeCaps(mt);
}

// A range of frame intervals shows in the caps structure and bounds what
// SetFormat takes; without one, any interval goes, as before ranges.
TEST_F(StreamConfigTest, FrameIntervalRangeIsReportedAndEnforced) {
  CapabilityDescription ranged = Cap(ORVEL_CAP_VIDEOINFO, 320, 240, 24, BI_RGB);
  // In units of 100 ns: from about 60 frames a second down to 5, with the capability's own 400000
  // in between.
  ranged.minFrameInterval = 166667;
  ranged.maxFrameInterval = 2000000;
  device.caps = {ranged, Cap(ORVEL_CAP_VIDEOINFO, 640, 480, 24, BI_RGB)};
  Open();
  AM_MEDIA_TYPE* mt = nullptr;
  VIDEO_STREAM_CONFIG_CAPS caps;
  ASSERT_EQ(config->GetStreamCaps(0, &mt, reinterpret_cast<BYTE*>(&caps)), S_OK);
  EXPECT_EQ(caps.MinFrameInterval, 166667);
  EXPECT_EQ(caps.MaxFrameInterval, 2000000);
  EXPECT_EQ(reinterpret_cast<VIDEOINFOHEADER*>(mt->pbFormat)->AvgTimePerFrame, 400000);
  FreeCaps(mt);
  ASSERT_EQ(config->GetStreamCaps(1, &mt, reinterpret_cast<BYTE*>(&caps)), S_OK);
  // Without a range both ends are the capability's own interval. That is a report and no limit:
  // 640x480 with 666667 is accepted below.
  EXPECT_EQ(caps.MinFrameInterval, 400000);
  EXPECT_EQ(caps.MaxFrameInterval, 400000);
  FreeCaps(mt);

  // (width, height, interval, accepted)
  const std::tuple<int32_t, int32_t, REFERENCE_TIME, bool> cases[] = {
      {320, 240, 400000, true},   {320, 240, 166667, true},   {320, 240, 2000000, true},
      {320, 240, 416667, true},   {320, 240, 166666, false},  {320, 240, 2000001, false},
      {640, 480, 400000, true},   {640, 480, 666667, true},
  };
  // Both ends belong to the range: 166667 and 2000000 pass, and one unit beyond either end is
  // refused. An interval inside it, such as 416667, need not be the native one.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::get<2>(c));
    MediaType type = standin::VideoMediaType(std::get<0>(c), std::get<1>(c), 24, BI_RGB, std::get<2>(c));
    EXPECT_EQ(config->SetFormat(const_cast<AM_MEDIA_TYPE*>(&type.Get())), std::get<3>(c) ? S_OK : VFW_E_INVALIDMEDIATYPE);
  }
}

// One format offered to SetFormat. The name labels a failure, and accepted chooses between S_OK
// and VFW_E_INVALIDMEDIATYPE.
struct SetFormatCase {
  const char* name;
  int32_t width, height;
  int bits;
  uint32_t fourcc;
  bool accepted;
};

TEST_F(StreamConfigTest, SetFormatAcceptsNativeSizesAndSizesInsideARange) {
  // Bit count and compression decide which capability a case can match: 24-bit RGB has one fixed
  // size, YUY2 a range, 32-bit RGB only an entry that is not video, and 8-bit RGB a range over all
  // int32 values.
  device.caps = {
      Cap(ORVEL_CAP_VIDEOINFO, 320, 240, 24, BI_RGB),
      Ranged(Cap(ORVEL_CAP_VIDEOINFO, 640, 480, 16, standin::kFourccYUY2), 160, 120, 1280, 960, 16, 8),
      Cap(ORVEL_CAP_NOT_VIDEO, 800, 600, 32, BI_RGB),
      Ranged(Cap(ORVEL_CAP_VIDEOINFO, 64, 64, 8, BI_RGB), INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, 1, 1),
  };
  // 336x248 is on the grid: 11 steps of 16 above 160 and 16 steps of 8 above 120. 330 and 250 fall
  // between steps, while 144 and 968 are on the grid but one step outside the range. A negative
  // height means top-down rows and is judged by its magnitude, so -248 passes as 248. INT32_MIN
  // has no positive counterpart in 32 bits and is refused even where the range spans every int.
  const SetFormatCase cases[] = {
      {"native size", 320, 240, 24, BI_RGB, true},
      {"native size, other bit count", 320, 240, 32, BI_RGB, false},
      {"native size, other compression", 320, 240, 24, standin::kFourccYUY2, false},
      {"no range: other size", 352, 288, 24, BI_RGB, false},
      {"range: own size", 640, 480, 16, standin::kFourccYUY2, true},
      {"range: on the grid", 336, 248, 16, standin::kFourccYUY2, true},
      {"range: low corner", 160, 120, 16, standin::kFourccYUY2, true},
      {"range: high corner", 1280, 960, 16, standin::kFourccYUY2, true},
      {"range: top-down height", 336, -248, 16, standin::kFourccYUY2, true},
      {"range: off the width grid", 330, 248, 16, standin::kFourccYUY2, false},
      {"range: off the height grid", 336, 250, 16, standin::kFourccYUY2, false},
      {"range: too small", 144, 120, 16, standin::kFourccYUY2, false},
      {"range: too large", 1280, 968, 16, standin::kFourccYUY2, false},
      {"only a capability that is not video", 800, 600, 32, BI_RGB, false},
      {"range: most negative height", 336, INT32_MIN, 16, standin::kFourccYUY2, false},
      {"range: most negative width", INT32_MIN, 248, 16, standin::kFourccYUY2, false},
      {"range: largest sizes", INT32_MAX, INT32_MAX, 16, standin::kFourccYUY2, false},
      {"whole int range: inside", 1000, -1000, 8, BI_RGB, true},
      {"whole int range: most negative height", 1000, INT32_MIN, 8, BI_RGB, false},
  };
  Open();
  for (const SetFormatCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The interval differs from the capabilities' 400000, but none of them has an interval range,
    // so the outcome depends on size, bit count and compression.
    MediaType type = standin::VideoMediaType(c.width, c.height, c.bits, c.fourcc, 333333);
    EXPECT_EQ(config->SetFormat(const_cast<AM_MEDIA_TYPE*>(&type.Get())),
              c.accepted ? S_OK : VFW_E_INVALIDMEDIATYPE);
  }
}

TEST_F(StreamConfigTest, SetFormatRejectsMalformedTypes) {
  Open();
  // Each bad type starts as a copy of this one and departs from it in one respect, so a refusal
  // can be traced to that respect.
  MediaType good = Rgb24(640, 480);
  MediaType audio = good;
  audio.Edit().majortype = MEDIATYPE_Audio;
  MediaType shortBlock = good;
  // Keeps the first 40 bytes of the block, which end before bmiHeader begins.
  shortBlock.SetFormat(FORMAT_VideoInfo, good.Get().pbFormat, 40);
  MediaType noBlock = good;
  noBlock.SetFormat(FORMAT_VideoInfo, nullptr, 0);
  // Restores the full length of a VIDEOINFOHEADER, leaving the null pointer as the fault to
  // detect: a check of the length alone would let this type through.
  noBlock.Edit().cbFormat = 88;
  MediaType info2 = good;
  info2.Edit().formattype = FORMAT_VideoInfo2;
  for (MediaType* bad : {&audio, &shortBlock, &noBlock, &info2}) {
    EXPECT_EQ(config->SetFormat(const_cast<AM_MEDIA_TYPE*>(&bad->Get())), VFW_E_INVALIDMEDIATYPE);
  }
  // A refused type must not reach the device at all.
  EXPECT_FALSE(device.observations->formatSet.load());
}

TEST_F(StreamConfigTest, SetFormatTakesEffectAtTheNextConnectionAndKeepsNoCallerMemory) {
  Open();
  ASSERT_EQ(Connect(), S_OK);
  EXPECT_EQ(ConnectedVideoInfo(grabber.Get()).bmiHeader.biWidth, 640) << "the default capability";

  AM_MEDIA_TYPE* mt = nullptr;
  VIDEO_STREAM_CONFIG_CAPS caps;
  ASSERT_EQ(config->GetStreamCaps(1, &mt, reinterpret_cast<BYTE*>(&caps)), S_OK);  // 1920x1080 YUY2
  auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(mt->pbFormat);
  vih->bmiHeader.biWidth = 800;
  vih->bmiHeader.biHeight = 600;
  // The two sizes have to agree with each other and with the new dimensions: 800 * 2 = 1600 bytes
  // a row, 960000 for 600 rows.
  vih->bmiHeader.biSizeImage = mt->lSampleSize = 800 * 600 * 2;
  // Being connected is enough for the refusal; the graph has not been run yet. The same type is
  // accepted after Disconnect.
  EXPECT_EQ(config->SetFormat(mt), VFW_E_NOT_STOPPED) << "while connected";

  Disconnect();
  ASSERT_EQ(config->SetFormat(mt), S_OK);
  // Poison and free the caller's copy: the pin must not look at it again.
  std::memset(mt->pbFormat, 0xEE, mt->cbFormat);
  FreeCaps(mt);

  // Read after the caller's block was overwritten and freed, so right values here and in GetFormat
  // below must come from the pin's own copy.
  standin::DeviceObservations& seen = *device.observations;
  EXPECT_TRUE(seen.formatSet.load());
  EXPECT_EQ(seen.setWidth.load(), 800);
  EXPECT_EQ(seen.setHeight.load(), 600);
  EXPECT_EQ(seen.setBits.load(), 16);
  EXPECT_EQ(seen.setFourcc.load(), standin::kFourccYUY2);
  EXPECT_EQ(seen.setSampleSize.load(), 800u * 600 * 2);
  EXPECT_EQ(seen.setSizeImage.load(), 800u * 600 * 2);

  AM_MEDIA_TYPE* current = nullptr;
  ASSERT_EQ(config->GetFormat(&current), S_OK);
  EXPECT_EQ(reinterpret_cast<VIDEOINFOHEADER*>(current->pbFormat)->bmiHeader.biWidth, 800);
  // GetFormat gives the caller a type of its own to free, block included.
  standin::DeleteMediaType(current);

  ASSERT_EQ(Connect(), S_OK);
  VIDEOINFOHEADER connected = ConnectedVideoInfo(grabber.Get());
  EXPECT_EQ(connected.bmiHeader.biWidth, 800);
  EXPECT_EQ(connected.bmiHeader.biHeight, 600);
  Run();
  ASSERT_TRUE(callback->WaitForBuffers(1));
  // The delivered frames follow the set format too, not just the negotiated header.
  EXPECT_EQ(callback->LastLength(), 800 * 600 * 2);
  Stop();

  // Back to the default.
  Disconnect();
  // Null drops the format set earlier, so the next connection proposes the 640 wide default again.
  // Disconnecting comes first because SetFormat refuses while connected.
  ASSERT_EQ(config->SetFormat(nullptr), S_OK);
  ASSERT_EQ(Connect(), S_OK);
  EXPECT_EQ(ConnectedVideoInfo(grabber.Get()).bmiHeader.biWidth, 640);
}

// Like a strict driver, SetFormat checks the caller's sizes instead of
// recomputing them: rows padded to whole DWORDs, as in any DIB, stated alike in
// biSizeImage and lSampleSize, for a positive width.
TEST_F(StreamConfigTest, SetFormatTakesOnlyTheSizeThePinDelivers) {
  device.caps.clear();
  standin::CapabilityDescription cap = Cap(ORVEL_CAP_VIDEOINFO, 320, 240, 24, BI_RGB);
  cap.minWidth = 160;
  cap.minHeight = 120;
  cap.maxWidth = 640;
  cap.maxHeight = 480;
  // With steps of 2 from 160, the width 322 and the heights 240 and 242 used below are all
  // allowed, so those cases are refused for their stated sizes or the sign of the width.
  cap.granularityX = 2;
  cap.granularityY = 2;
  device.caps.push_back(cap);
  Open();

  AM_MEDIA_TYPE* mt = nullptr;
  VIDEO_STREAM_CONFIG_CAPS caps;
  ASSERT_EQ(config->GetStreamCaps(0, &mt, reinterpret_cast<BYTE*>(&caps)), S_OK);
  auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(mt->pbFormat);
  // A row of 322 pixels takes 966 bytes, padded to 968, so 240 rows need 968 * 240 = 232320 and
  // not 231840. The last case states that size for 242 rows, which need 234256.
  const struct {
    const char* name;
    LONG width, height;
    DWORD sizeImage;
    ULONG sampleSize;
  } refused[] = {
      {"unpadded rows", 322, 240, 3 * 322 * 240, 3 * 322 * 240},
      {"sample size unpadded", 322, 240, 968 * 240, 3 * 322 * 240},
      {"image size unpadded", 322, 240, 3 * 322 * 240, 968 * 240},
      {"zero width", 0, 240, 0, 0},
      {"negative width", -322, 240, 968 * 240, 968 * 240},
      {"size of the other height", 322, 242, 968 * 240, 968 * 240},
  };
  // The same type is reused, so each round writes all four fields and nothing carries over from
  // the round before.
  for (const auto& r : refused) {
    SCOPED_TRACE(r.name);
    vih->bmiHeader.biWidth = r.width;
    vih->bmiHeader.biHeight = r.height;
    vih->bmiHeader.biSizeImage = r.sizeImage;
    mt->lSampleSize = r.sampleSize;
    EXPECT_EQ(config->SetFormat(mt), VFW_E_INVALIDMEDIATYPE);
  }
  EXPECT_FALSE(device.observations->formatSet.load());

  vih->bmiHeader.biWidth = 322;  // 966 bytes a row, padded to 968
  // A top-down image is as large as a bottom-up one: the size uses 240, not the sign.
  vih->bmiHeader.biHeight = -240;
  vih->bmiHeader.biSizeImage = mt->lSampleSize = 968 * 240;
  ASSERT_EQ(config->SetFormat(mt), S_OK);
  FreeCaps(mt);
  EXPECT_EQ(device.observations->setSizeImage.load(), 968u * 240);

  ASSERT_EQ(Connect(), S_OK);
  EXPECT_EQ(ConnectedVideoInfo(grabber.Get()).bmiHeader.biSizeImage, 968u * 240);
  Run();
  ASSERT_TRUE(callback->WaitForBuffers(1));
  EXPECT_EQ(callback->LastLength(), 968 * 240);
  Stop();
}

TEST_F(StreamConfigTest, FrameLengthFollowsTheFormat) {
  struct Case {
    int32_t width, height;
    int bits;
    uint32_t fourcc;
    long length;
  } cases[] = {
      {322, 240, 24, BI_RGB, 968 * 240},  // rows padded to 4 bytes
      {320, -240, 32, BI_RGB, 320 * 4 * 240},
      {320, 240, 16, standin::kFourccYUY2, 320 * 2 * 240},
      {320, 240, 0, BI_RGB, 0},
  };
  // Each round describes a card with a single capability, which makes that the default format of
  // the connection.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width * 100 + c.bits);
    device.caps = {Cap(ORVEL_CAP_VIDEOINFO, c.width, c.height, c.bits, c.fourcc)};
    // The callback's count runs on across runs, so an old one would satisfy the wait below with
    // buffers of the previous case.
    callback = RecordingCallback::Create();
    Open();
    ASSERT_EQ(Connect(), S_OK);
    Run();
    ASSERT_TRUE(callback->WaitForBuffers(2));
    // With 0 bits a pixel a row has no bytes, yet samples still arrive, each with length 0.
    EXPECT_EQ(callback->LastLength(), c.length);
    Close();
  }
}

TEST_F(StreamConfigTest, FaultPointsFailTheirCalls) {
  Open();
  int count, size;
  AM_MEDIA_TYPE* mt = nullptr;
  BYTE caps[128];
  MediaType type = Rgb24(640, 480);
  // The last argument says which coming call fails: with 1 it is the very next.
  ASSERT_EQ(orvel_fault_set("IAMStreamConfig::GetNumberOfCapabilities", E_UNEXPECTED, 1), 0);
  EXPECT_EQ(config->GetNumberOfCapabilities(&count, &size), E_UNEXPECTED);
  // With 2 the first call goes through and yields a type to free; the second fails and must leave
  // mt null.
  ASSERT_EQ(orvel_fault_set("IAMStreamConfig::GetStreamCaps", E_UNEXPECTED, 2), 0);
  ASSERT_EQ(config->GetStreamCaps(0, &mt, caps), S_OK);
  FreeCaps(mt);
  mt = nullptr;
  EXPECT_EQ(config->GetStreamCaps(0, &mt, caps), E_UNEXPECTED);
  EXPECT_EQ(mt, nullptr);
  ASSERT_EQ(orvel_fault_set("IAMStreamConfig::SetFormat", E_UNEXPECTED, 1), 0);
  EXPECT_EQ(config->SetFormat(const_cast<AM_MEDIA_TYPE*>(&type.Get())), E_UNEXPECTED);
  EXPECT_FALSE(device.observations->formatSet.load());
  // Faults are set by the name of the call and not for one card, so they are cleared before other
  // tests make the same calls.
  orvel_faults_clear();
}

}  // namespace
}  // namespace filters_test
