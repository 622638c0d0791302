/*
 * Drives DShowVideoCapture against the scenario's device 0 to pin down how formats are listed,
 * chosen and applied. A test describes the capabilities, calls Open(), changes the format, then
 * compares the engine's view (GetCurrentFormat, the frame size) with the device's view, read
 * through LastSetFormat and the orvel_ counters. The scenario is shared state: capabilities,
 * ranges and faults belong to it and not to the engine, so they are set before the call they
 * should affect. Positions passed to SetNativeFormat count the listed formats, which can differ
 * from the device's own capability indices. The table-driven suites cover the nearest-format
 * search, row padding, extreme sizes and the failure messages.
 */
#include <climits>
#include <string>
#include <vector>

#include "capture/tests/engine_fixture.h"

namespace {

// The code's first character is in the lowest byte: 0x59 is 'Y', and 0x32, the highest, is '2'.
constexpr int32_t kYUY2 = 0x32595559;

using FormatNegotiationTest = EngineTest;

struct SetFormatRecord {
  // The defaults are zeros, so a field the device did not fill cannot pass for one of the nonzero
  // sizes expected below.
  int32_t width = 0, height = 0;
  int bits = 0;
  // A media type states its size twice, once for the sample and once in the bitmap header; both
  // are kept so that tests can check that they agree.
  uint32_t fourcc = 0, sampleSize = 0, sizeImage = 0;
};

// Gives the type last handed to device 0 through SetFormat, which is what the engine asked for and
// not what the graph connected with. Returns false when the device has none to report, so callers
// assert on it before reading the record.
bool LastSetFormat(SetFormatRecord* r) {
  return orvel_device_last_set_format(0, &r->width, &r->height, &r->bits, &r->fourcc, &r->sampleSize,
                                      &r->sizeImage) != 0;
}

// Lists while the graph is running. The three formats must come back in device order with the
// negative height intact, and the capture must still deliver a frame afterwards.
TEST_F(FormatNegotiationTest, ListsCapabilitiesInOrderWithoutTouchingTheGraph) {
  UseCaps({Format(640, 480, 24), Format(1920, 1080, 16, kYUY2), Format(320, -240, 32)});
  orvel_scenario_set_frame_rate(0, 0);
  DShowVideoCapture& capture = Open();
  capture.StartCapture();
  // Taken after StartCapture, so that filter enumerations made by opening and starting are already
  // in the baseline and only those of the listing could change it.
  int64_t enumerations = orvel_call_count("IGraphBuilder::EnumFilters");
  EXPECT_EQ(capture.EnumerateNativeVideoFormats(),
            (std::vector<VideoFormat>{Format(640, 480, 24), Format(1920, 1080, 16, kYUY2), Format(320, -240, 32)}));
  EXPECT_EQ(orvel_call_count("IGraphBuilder::EnumFilters"), enumerations);
  EXPECT_TRUE(capture.IsCapturing());
  capture.WaitForNextFrame();
}

// A capability of each kind that is not video with a whole VIDEOINFOHEADER sits
// at index 1, between two good ones: it is not listed, and positions from it on
// name the capability they were listed from.
class LeftOutCapabilityTest : public EngineTest, public ::testing::WithParamInterface<int> {
 protected:
  // The base SetUp goes first because it resets the scenario; run last, it would undo the
  // capabilities added here. Device indices 0 and 2 hold the good formats, which therefore list as
  // positions 0 and 1.
  void SetUp() override {
    EngineTest::SetUp();
    orvel_scenario_clear_caps(0);
    orvel_scenario_add_cap(0, ORVEL_CAP_VIDEOINFO, 320, 240, 24, 0, 333333);
    orvel_scenario_add_cap(0, GetParam(), 640, 480, 24, 0, 333333);
    orvel_scenario_add_cap(0, ORVEL_CAP_VIDEOINFO, 352, 288, 32, 0, 333333);
  }
};

TEST_P(LeftOutCapabilityTest, IsNotListed) {
  EXPECT_EQ(Open().EnumerateNativeVideoFormats(),
            (std::vector<VideoFormat>{Format(320, 240, 24), Format(352, 288, 32)}));
}

// Position 1 has to reach device index 2. Used directly as a device index, it would fetch the
// capability that was left out of the list.
TEST_P(LeftOutCapabilityTest, SetNativeFormatAppliesTheListedCapability) {
  DShowVideoCapture& capture = Open();
  // Without a listing first, the position counts the same list.
  capture.SetNativeFormat(1);
  EXPECT_EQ(capture.GetCurrentFormat(), Format(352, 288, 32));
  // Moves away from 352x288 first, so that the second SetNativeFormat(1) has a change to make and
  // cannot pass on the format left by the first.
  capture.SetNativeFormat(0);
  capture.EnumerateNativeVideoFormats();
  capture.SetNativeFormat(1);
  SetFormatRecord set;
  ASSERT_TRUE(LastSetFormat(&set));
  EXPECT_EQ(set.width, 352);
  EXPECT_EQ(set.bits, 32);
  EXPECT_EQ(capture.GetCurrentFormat(), Format(352, 288, 32));
  // Device index 2 exists, but the list has only positions 0 and 1, so 2 is past the end.
  EXPECT_EQ(MessageOf([&] { capture.SetNativeFormat(2); }),
            "DShowVideoCapture::SetNativeFormat - Failed to get the stream capabilities for the specified index");
}

// Goes through the nearest-format search, whose answer is also a list position and must be mapped
// to device index 2 before the capability is fetched. The 32 bits and the sample size of 4 x 352 x
// 288 = 405504 bytes show that the right one was used.
TEST_P(LeftOutCapabilityTest, SetFormatOverridesTheListedCapability) {
  DShowVideoCapture& capture = Open();
  capture.SetFormat(352, 288, 32, 0);
  SetFormatRecord set;
  ASSERT_TRUE(LastSetFormat(&set));
  EXPECT_EQ(set.bits, 32);
  EXPECT_EQ(set.sampleSize, 4u * 352 * 288);
  EXPECT_EQ(capture.GetCurrentFormat(), Format(352, 288, 32));
}

INSTANTIATE_TEST_SUITE_P(EachKind, LeftOutCapabilityTest,
                         ::testing::Values(ORVEL_CAP_NOT_VIDEO, ORVEL_CAP_VIDEOINFO2, ORVEL_CAP_SHORT_BLOCK,
                                           ORVEL_CAP_NO_BLOCK, ORVEL_CAP_FAILS));

// A position names the same format whether or not this object listed the
// formats before: the list the device would give now.
TEST_F(FormatNegotiationTest, APositionMeansTheSameWithOrWithoutAListing) {
  // All three sizes differ, so the format read back tells which position was applied.
  UseCaps({Format(320, 240, 24), Format(640, 480, 24), Format(352, 288, 32)});
  DShowVideoCapture& capture = Open();
  capture.SetNativeFormat(2);
  EXPECT_EQ(capture.GetCurrentFormat(), Format(352, 288, 32));
  ASSERT_EQ(capture.EnumerateNativeVideoFormats().size(), 3u);
  capture.SetNativeFormat(1);
  EXPECT_EQ(capture.GetCurrentFormat(), Format(640, 480, 24));
  capture.SetNativeFormat(2);
  EXPECT_EQ(capture.GetCurrentFormat(), Format(352, 288, 32));
}

// A capability that fails now is left out of the list as a listing now would
// leave it out, and the positions after it follow; the chosen capability
// failing when it is fetched applies nothing.
TEST_F(FormatNegotiationTest, PositionsFollowTheListAsItIsNow) {
  UseCaps({Format(320, 240, 24), Format(640, 480, 24), Format(352, 288, 32)});
  DShowVideoCapture& capture = Open();
  ASSERT_EQ(capture.EnumerateNativeVideoFormats().size(), 3u);
  // Fails the first fetch only. The listing made inside SetNativeFormat drops 320x240, leaving
  // 640x480 at position 0 and 352x288 at position 1, although the earlier listing had three
  // entries.
  orvel_fault_set("IAMStreamConfig::GetStreamCaps", E_FAIL, 1);
  capture.SetNativeFormat(0);
  EXPECT_EQ(capture.GetCurrentFormat(), Format(640, 480, 24));
  orvel_faults_clear();

  orvel_fault_set("IAMStreamConfig::GetStreamCaps", E_FAIL, 4);  // the chosen one, after the listing
  EXPECT_EQ(MessageOf([&] { capture.SetNativeFormat(1); }),
            "DShowVideoCapture::SetNativeFormat - Failed to get the stream capabilities for the specified index");
  orvel_faults_clear();
  // With the fault cleared the full list is back, so position 0 names 320x240 again and position 3
  // is one past the end.
  capture.SetNativeFormat(0);
  EXPECT_EQ(capture.GetCurrentFormat(), Format(320, 240, 24));
  EXPECT_EQ(MessageOf([&] { capture.SetNativeFormat(3); }),
            "DShowVideoCapture::SetNativeFormat - Failed to get the stream capabilities for the specified index");
}

// When the device reports another size for its capability structure, the listing is empty and does
// not throw. SetFormat then has nothing to search and fails with the search's message, by which
// time it has already taken the connection down.
TEST_F(FormatNegotiationTest, OtherCapsStructureSizeGivesAnEmptyList) {
  UseCaps({Format(320, 240, 24)});
  orvel_scenario_set_caps_size(0, 64);
  DShowVideoCapture& capture = Open();
  EXPECT_TRUE(capture.EnumerateNativeVideoFormats().empty());
  EXPECT_EQ(MessageOf([&] { capture.SetFormat(320, 240, 24, 0); }),
            "DShowVideoCapture::FindClosestNativeFormat - bitsPerPixel and fourCC are not supported in any native "
            "formats by this device");
  EXPECT_EQ(orvel_graph_filter_count(), 3);
  EXPECT_EQ(orvel_graph_is_connected(), 0);
}

// One search: the capabilities, the request and the position expected. Every capability here is a
// plain one and gets listed, so positions equal indices into caps.
struct NearestCase {
  const char* name;
  std::vector<VideoFormat> caps;  // the first is the connected one
  int32_t width, height, bits, fourCC;
  int32_t expected;
};

class NearestFormatTest : public EngineTest, public ::testing::WithParamInterface<NearestCase> {};

// Adds the capabilities by hand because UseCaps takes an initializer list and the case holds a
// vector.
TEST_P(NearestFormatTest, PicksThePosition) {
  const NearestCase& c = GetParam();
  orvel_scenario_clear_caps(0);
  for (const VideoFormat& f : c.caps)
    orvel_scenario_add_cap(0, ORVEL_CAP_VIDEOINFO, f.width, f.height, f.bitsPerPixel, static_cast<uint32_t>(f.fourCC),
                           333333);
  EXPECT_EQ(Open().FindClosestNativeFormat(c.width, c.height, c.bits, c.fourCC), c.expected);
}

// Stands first in the cases with extreme sizes, so that the engine has an ordinary format to
// connect with when it opens. In the 32-bit cases its 24 bits also keep it out of the search.
const VideoFormat kNormal = {320, 240, 24, 0};

// Distance is the sum of the squared differences in width and height. In NearestOfThree, 330x250
// is 149000 from 640x480, 200 from 320x240 and 1928 from 352x288, so position 1 wins.
// WidthPairsWithWidth gives 13000 against 200; with the axes swapped the first would win instead.
// In SumsBeyond64Bits each difference is close to 2^32, so two squares add up to nearly 2^65, and
// the last entry is nearer by a single pixel of width.
const NearestCase kNearestCases[] = {
    {"NearestOfThree", {{640, 480, 24, 0}, {320, 240, 24, 0}, {352, 288, 24, 0}}, 330, 250, 24, 0, 1},
    {"TieKeepsTheEarlier", {{320, 240, 24, 0}, {340, 260, 24, 0}}, 330, 250, 24, 0, 0},
    {"TieKeepsTheEarlierWhenSecondIsNearerInOneAxis", {{330, 240, 24, 0}, {320, 250, 24, 0}}, 330, 250, 24, 0, 0},
    {"ExactSizeFirstOne", {{640, 480, 24, 0}, {320, 240, 24, 0}, {320, 240, 24, 0}}, 320, 240, 24, 0, 1},
    {"OnlyMatchingBitsAndFourCC",
     {{320, 240, 24, 0}, {320, 240, 16, kYUY2}, {640, 480, 24, kYUY2}, {1920, 1080, 16, kYUY2}}, 320, 240, 16, kYUY2, 1},
    {"OnlyQualifierHoweverFar", {{320, 240, 32, 0}, {1920, 1080, 24, 0}}, 320, 240, 24, 0, 1},
    {"WidthPairsWithWidth", {{320, 240, 24, 0}, {240, 320, 24, 0}}, 250, 330, 24, 0, 1},
    // 46341 squared passes 2^31: wrapped to 32 bits it would look nearest.
    {"SumsBeyond32Bits", {kNormal, {46341, 1, 32, 0}, {1000, 1, 32, 0}}, 0, 1, 32, 0, 2},
    {"LargeSums", {kNormal, {640, 480, 24, 0}}, 100000, 100000, 24, 0, 1},
    {"SumsBeyond64Bits",
     {kNormal, {INT32_MIN + 1, INT32_MIN + 1, 32, 0}, {INT32_MIN + 2, INT32_MIN + 1, 32, 0}}, INT32_MAX, INT32_MAX,
     32, 0, 2},
    {"FarNegativeRequest", {kNormal, {100, 100, 24, 0}, {1, 1, 24, 0}}, INT32_MIN, INT32_MIN, 24, 0, 2},
};

INSTANTIATE_TEST_SUITE_P(Cases, NearestFormatTest, ::testing::ValuesIn(kNearestCases),
                         [](const ::testing::TestParamInfo<NearestCase>& info) { return std::string(info.param.name); });

// Each bit count and each code requested does occur in the list, but never together. Both must
// match within one format.
TEST_F(FormatNegotiationTest, NoQualifyingFormatThrows) {
  UseCaps({Format(320, 240, 24), Format(640, 480, 16, kYUY2)});
  DShowVideoCapture& capture = Open();
  const char* message =
      "DShowVideoCapture::FindClosestNativeFormat - bitsPerPixel and fourCC are not supported in any native formats "
      "by this device";
  EXPECT_EQ(MessageOf([&] { capture.FindClosestNativeFormat(320, 240, 24, kYUY2); }), message);
  EXPECT_EQ(MessageOf([&] { capture.FindClosestNativeFormat(320, 240, 16, 0); }), message);
  EXPECT_EQ(orvel_graph_is_connected(), 1);  // the search alone leaves the graph be
}

// SetFormat asks for the requested size at the nearest format's bit count, with
// the sample size of DWORD-aligned rows: ((width x bits + 31) / 32) x 4 bytes.
struct OverrideCase {
  // Bit count and code select the capability; the sample size expected is for the 336x248 request
  // made in the test.
  int bits;
  uint32_t fourcc;
  uint32_t expectedSampleSize;
};

class SampleSizeOverrideTest : public EngineTest, public ::testing::WithParamInterface<OverrideCase> {};

TEST_P(SampleSizeOverrideTest, WritesSizeAndSampleSize) {
  const OverrideCase& c = GetParam();
  orvel_scenario_clear_caps(0);
  orvel_scenario_add_cap(0, ORVEL_CAP_VIDEOINFO, 320, 240, 24, 0, 333333);
  // In the 24-bit case this duplicates index 0, and a tie goes to the earlier one, so the chosen
  // capability is then the one without the range set below. The expectations hold either way, as
  // they look only at the type passed to the device.
  int index = orvel_scenario_add_cap(0, ORVEL_CAP_VIDEOINFO, 320, 240, c.bits, c.fourcc, 333333);
  // The smallest size, the largest size and the steps. The request fits: 336 is 160 + 22 x 8 and
  // 248 is 120 + 16 x 8.
  orvel_scenario_set_cap_range(0, index, 160, 120, 640, 480, 8, 8);
  DShowVideoCapture& capture = Open();
  // Rejected or not at connection, the type handed to SetFormat is what counts.
  MessageOf([&] { capture.SetFormat(336, 248, c.bits, static_cast<int32_t>(c.fourcc)); });
  SetFormatRecord set;
  ASSERT_TRUE(LastSetFormat(&set));
  EXPECT_EQ(set.width, 336);
  EXPECT_EQ(set.height, 248);
  EXPECT_EQ(set.bits, c.bits);
  EXPECT_EQ(set.fourcc, c.fourcc);
  EXPECT_EQ(set.sampleSize, c.expectedSampleSize);
  EXPECT_EQ(set.sizeImage, c.expectedSampleSize);
}

// For 12 bits a row is 336 x 12 = 4032 bits, or 126 DWORDs, which is 504 bytes. For 0 bits the
// integer division (0 + 31) / 32 gives 0, so a compressed format states no size.
INSTANTIATE_TEST_SUITE_P(BitCounts, SampleSizeOverrideTest,
                         ::testing::Values(OverrideCase{12, 0x3231564E /* NV12 */, 504u * 248},
                                           OverrideCase{16, static_cast<uint32_t>(kYUY2), 672u * 248},
                                           OverrideCase{24, 0, 1008u * 248}, OverrideCase{32, 0, 1344u * 248},
                                           OverrideCase{0, 0x47504A4D /* MJPG */, 0u}),
                         [](const ::testing::TestParamInfo<OverrideCase>& info) {
                           // Test names must be unique within a suite, so a second case with the
                           // same bit count would need more than the bits in its name.
                           return "Bits" + std::to_string(info.param.bits);
                         });

// The sizes sent are those of the frames that arrive, padding and the sign of
// the height included.
struct DeliveredSizeCase {
  int32_t width, height;
  int bits;
  // Bytes in one whole frame, row padding included.
  uint32_t size;
};

class DeliveredSizeTest : public EngineTest, public ::testing::WithParamInterface<DeliveredSizeCase> {};

// Compares three figures for one frame: the two sizes sent in the media type and the size the
// engine reports once capture has started. A mismatch between them would mean that buffers are
// sized for something other than what arrives.
TEST_P(DeliveredSizeTest, SetFormatStatesTheSizeOfEachFrame) {
  const DeliveredSizeCase& c = GetParam();
  orvel_scenario_clear_caps(0);
  int index = orvel_scenario_add_cap(0, ORVEL_CAP_VIDEOINFO, 320, 240, c.bits, 0, 333333);
  // Steps of 1 admit the odd widths 321 and 323, which are needed to get rows that do not end on a
  // DWORD.
  orvel_scenario_set_cap_range(0, index, 160, 120, 640, 480, 1, 1);
  orvel_scenario_set_frame_rate(0, 0);
  DShowVideoCapture& capture = Open();
  capture.SetFormat(c.width, c.height, c.bits, 0);
  SetFormatRecord set;
  ASSERT_TRUE(LastSetFormat(&set));
  EXPECT_EQ(set.sampleSize, c.size);
  EXPECT_EQ(set.sizeImage, c.size);
  capture.StartCapture();
  EXPECT_EQ(static_cast<uint32_t>(capture.GetCurrentFrameSize()), c.size);
}

// A row of 322 pixels at 24 bits is 966 bytes, padded to 968, and 968 x 240 = 232320. A height of
// -240 counts as 240 rows, giving 960 x 240 = 230400. At 8 bits, 323 bytes pad to 324.
INSTANTIATE_TEST_SUITE_P(Sizes, DeliveredSizeTest,
                         ::testing::Values(DeliveredSizeCase{322, 240, 24, 232320},  // 966 bytes a row, padded
                                           DeliveredSizeCase{320, -240, 24, 230400},  // top-down
                                           DeliveredSizeCase{321, 241, 32, 1284u * 241},
                                           DeliveredSizeCase{323, 240, 8, 324u * 240}),
                         [](const ::testing::TestParamInfo<DeliveredSizeCase>& info) {
                           // A test name may not contain '-', so a negative height is spelled with
                           // "minus".
                           return std::to_string(info.param.width) + "x" +
                                  (info.param.height < 0 ? "minus" + std::to_string(-info.param.height)
                                                         : std::to_string(info.param.height)) +
                                  "x" + std::to_string(info.param.bits);
                         });

TEST_F(FormatNegotiationTest, ASizeBeyondADwordFailsBeforeTheDeviceSeesIt) {
  orvel_scenario_clear_caps(0);
  int index = orvel_scenario_add_cap(0, ORVEL_CAP_VIDEOINFO, 320, 240, 32, 0, 333333);
  // The range reaches 70000 in steps of 8, so 65536x65544 is a size the capability allows and only
  // its byte count can be the reason for refusal. Cut to 32 bits that count would be 2097152,
  // which looks plausible.
  orvel_scenario_set_cap_range(0, index, 160, 120, 70000, 70000, 8, 8);
  DShowVideoCapture& capture = Open();
  int64_t sets = orvel_call_count("IAMStreamConfig::SetFormat");
  // 4 x 65536 x 65544 = 2^34 + 2^21 bytes.
  EXPECT_EQ(MessageOf([&] { capture.SetFormat(65536, 65544, 32, 0); }),
            "DShowVideoCapture::SetFormat - Failed to set video format");
  // An unchanged count shows that the engine refused by itself, before calling the device.
  EXPECT_EQ(orvel_call_count("IAMStreamConfig::SetFormat"), sets);
  EXPECT_EQ(capture.GetCurrentFormat(), Format(320, 240, 32));
  // A size that fits must still be accepted after the refusal.
  capture.SetFormat(328, 248, 32, 0);
  EXPECT_EQ(capture.GetCurrentFormat(), Format(328, 248, 32));
}

// Sizes at the ends of the int32 range: refused by the device, never an
// arithmetic overflow on the way (the sanitized build aborts on one).
TEST_F(FormatNegotiationTest, ExtremeSizesAreRefusedWithoutOverflow) {
  const struct {
    int32_t width, height;
  } sizes[] = {{320, INT32_MIN}, {INT32_MIN, 240},      {INT32_MIN, INT32_MIN}, {INT32_MAX, INT32_MAX},
               {INT32_MAX, INT32_MIN}, {320, INT32_MAX}, {-1, -1},              {0, 0}};
  // 65535 is the largest value a 16-bit bit count can hold, so together with the extreme widths it
  // makes the row computation as large as it can get.
  UseCaps({Format(320, 240, 24), Format(320, 240, 65535, 0x47504A4D)});
  orvel_scenario_set_cap_range(0, 0, 160, 120, 640, 480, 8, 8);
  DShowVideoCapture& capture = Open();
  for (const auto& size : sizes) {
    SCOPED_TRACE(::testing::Message() << size.width << "x" << size.height);
    EXPECT_EQ(MessageOf([&] { capture.SetFormat(size.width, size.height, 24, 0); }),
              "DShowVideoCapture::SetFormat - Failed to set video format");
    // Only the second capability has this bit count and code, so this call takes the path with the
    // huge bit count, while the one above takes the 24-bit path.
    EXPECT_EQ(MessageOf([&] { capture.SetFormat(size.width, size.height, 65535, 0x47504A4D); }),
              "DShowVideoCapture::SetFormat - Failed to set video format");
    // The search itself accepts such sizes and still names a position, so the refusals above come
    // from the later steps of SetFormat.
    EXPECT_GE(capture.FindClosestNativeFormat(size.width, size.height, 24, 0), 0);
  }
  // Sixteen refusals, two for each of the eight sizes, must leave the engine able to connect at an
  // ordinary size.
  capture.SetFormat(336, 248, 24, 0);
  EXPECT_EQ(capture.GetCurrentFormat(), Format(336, 248, 24));
}

// 600x400 is nearest to 640x480 (squared distance 8000 against 104000), so the range of index 1
// applies, and both numbers lie on its steps of 8. A row is 1800 bytes, already a multiple of 4,
// so the frame is exactly 600 x 400 x 3.
TEST_F(FormatNegotiationTest, SetFormatConnectsAtTheRequestedSize) {
  UseCaps({Format(320, 240, 24), Format(640, 480, 24)});
  orvel_scenario_set_cap_range(0, 1, 160, 120, 800, 600, 8, 8);
  orvel_scenario_set_frame_rate(0, 0);
  DShowVideoCapture& capture = Open();
  capture.SetFormat(600, 400, 24, 0);
  EXPECT_EQ(capture.GetCurrentFormat(), Format(600, 400, 24));
  EXPECT_EQ(orvel_graph_is_connected(), 1);
  capture.StartCapture();
  EXPECT_EQ(capture.GetCurrentFrameSize(), 600 * 400 * 3);
}

// Each failure of the format operations: its exact message, the graph it
// leaves, the cached format it keeps, and a good reconfiguration afterwards.
struct FormatFault {
  const char* name;
  const char* call;  // null: the operation fails without a fault
  // Which call of that name fails, counted from the moment the fault is set; not used when call is
  // null.
  int nth;
  int operation;  // 0 enumerate, 1 SetNativeFormat(index), 2 SetFormat(320x240x24)
  int32_t index;
  const char* message;
  // Whether the operation has already taken the connection down when it fails. The listing alone
  // does not; SetNativeFormat and SetFormat do, even when the failure occurs in the listing they
  // make themselves.
  bool disconnects;
};

class FormatFaultTest : public EngineTest, public ::testing::WithParamInterface<FormatFault> {};

TEST_P(FormatFaultTest, ThrowsAndLeavesTheGraph) {
  const FormatFault& f = GetParam();
  UseCaps({Format(320, 240, 24), Format(640, 480, 24), Format(352, 288, 24)});
  orvel_scenario_set_frame_rate(0, 0);
  DShowVideoCapture& capture = Open();
  // Counted while the graph is still whole, for comparison in the cases that must leave it
  // untouched.
  int filters = orvel_graph_filter_count();
  if (f.call) {
    ASSERT_EQ(orvel_fault_set(f.call, E_FAIL, f.nth), 0) << f.call;
  }

  std::string message = MessageOf([&] {
    if (f.operation == 0) capture.EnumerateNativeVideoFormats();
    if (f.operation == 1) capture.SetNativeFormat(f.index);
    if (f.operation == 2) capture.SetFormat(320, 240, 24, 0);
  });
  // Cleared before the checks, because the reconfiguration at the end goes through the same calls
  // and has to succeed.
  orvel_faults_clear();
  EXPECT_EQ(message, f.message);
  // The cached format stays at the last one that worked, even in the cases where the graph is no
  // longer connected, so it does not prove that there is a connection.
  EXPECT_EQ(capture.GetCurrentFormat(), Format(320, 240, 24));
  if (f.disconnects) {
    EXPECT_EQ(orvel_graph_filter_count(), 3);
    EXPECT_EQ(orvel_graph_is_connected(), 0);
    EXPECT_NE(MessageOf([&] { capture.StartCapture(); }), "<no exception>");
  } else {
    EXPECT_EQ(orvel_graph_filter_count(), filters);
    EXPECT_EQ(orvel_graph_is_connected(), 1);
  }

  // Recovers without reopening the engine: a successful SetNativeFormat connects the graph again,
  // and StartCapture, which throws on a disconnected one, then works.
  capture.SetNativeFormat(2);
  EXPECT_EQ(capture.GetCurrentFormat(), Format(352, 288, 24));
  capture.StartCapture();
  EXPECT_EQ(capture.GetCurrentFrameSize(), 352 * 288 * 3);
}

// The counts follow the order of calls. With three capabilities, the listing makes GetStreamCaps
// calls 1 to 3 and the chosen one is fetched by call 4. SetFormat asks for IAMStreamConfig twice,
// first for the listing and then for itself, so failing request 1 gives the listing's message and
// failing request 2 its own. SetNativeFormat reports a failure of request 1 under its own name.
const FormatFault kFormatFaults[] = {
    {"EnumerateNoStreamConfig", "FindInterface(IID_IAMStreamConfig)", 1, 0, 0,
     "DShowVideoCapture::EnumerateNativeVideoFormats - Could not get stream config interface for capture pin", false},
    {"EnumerateNoCount", "IAMStreamConfig::GetNumberOfCapabilities", 1, 0, 0,
     "DShowVideoCapture::EnumerateNativeVideoFormats - Could not get the number of available formats", false},
    {"SetNativeNoStreamConfig", "FindInterface(IID_IAMStreamConfig)", 1, 1, 1,
     "DShowVideoCapture::SetNativeFormat - Could not get IAMStreamConfig interface for capture pin", true},
    {"SetNativeNoCaps", "IAMStreamConfig::GetStreamCaps", 4, 1, 1,
     "DShowVideoCapture::SetNativeFormat - Failed to get the stream capabilities for the specified index", true},
    {"SetNativePastTheEnd", nullptr, 0, 1, 3,
     "DShowVideoCapture::SetNativeFormat - Failed to get the stream capabilities for the specified index", true},
    {"SetNativeNegative", nullptr, 0, 1, -1,
     "DShowVideoCapture::SetNativeFormat - Failed to get the stream capabilities for the specified index", true},
    {"SetNativeRejected", "IAMStreamConfig::SetFormat", 1, 1, 1,
     "DShowVideoCapture::SetNativeFormat - Failed to set video format", true},
    {"SetFormatEnumerationFails", "FindInterface(IID_IAMStreamConfig)", 1, 2, 0,
     "DShowVideoCapture::EnumerateNativeVideoFormats - Could not get stream config interface for capture pin", true},
    {"SetFormatNoCount", "IAMStreamConfig::GetNumberOfCapabilities", 1, 2, 0,
     "DShowVideoCapture::EnumerateNativeVideoFormats - Could not get the number of available formats", true},
    {"SetFormatNoStreamConfig", "FindInterface(IID_IAMStreamConfig)", 2, 2, 0,
     "DShowVideoCapture::SetFormat - Could not get IAMStreamConfig interface for capture pin", true},
    {"SetFormatNoCaps", "IAMStreamConfig::GetStreamCaps", 4, 2, 0,
     "DShowVideoCapture::SetFormat - Could not obtain stream capabilities for requested mode", true},
    {"SetFormatRejected", "IAMStreamConfig::SetFormat", 1, 2, 0,
     "DShowVideoCapture::SetFormat - Failed to set video format", true},
};

INSTANTIATE_TEST_SUITE_P(EveryMessage, FormatFaultTest, ::testing::ValuesIn(kFormatFaults),
                         [](const ::testing::TestParamInfo<FormatFault>& info) { return std::string(info.param.name); });

}  // namespace

namespace {

class OfferedBitsTest : public EngineTest {};

// No bit count is given here, so the code alone decides which formats qualify, and the nearest of
// them supplies the answer. For 1200x700 the squared distance to 1280x720 is 6800 against 362000
// to 640x480, hence 32. A code that no format has fails with the search's message.
TEST_F(OfferedBitsTest, TheNearestFormatOfTheCodeGivesItsBitCount) {
  UseCaps({Format(640, 480, 24), Format(640, 480, 32), Format(1280, 720, 32), Format(640, 480, 16, 0x32595559)});
  DShowVideoCapture& capture = Open();
  EXPECT_EQ(capture.OfferedBitsPerPixel(640, 480, 0), 24) << "the earliest among equals";
  EXPECT_EQ(capture.OfferedBitsPerPixel(1200, 700, 0), 32);
  EXPECT_EQ(capture.OfferedBitsPerPixel(320, 240, 0x32595559), 16);
  EXPECT_EQ(MessageOf([&] { capture.OfferedBitsPerPixel(640, 480, 0x47504A4D); }),
            "DShowVideoCapture::FindClosestNativeFormat - bitsPerPixel and fourCC are not supported in any native "
            "formats by this device");
}

}  // namespace
