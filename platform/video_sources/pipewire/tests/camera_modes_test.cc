// A camera's EnumFormat params as the capabilities IAMStreamConfig lists.
#include "platform/video_sources/pipewire/camera_modes.h"

#include <gtest/gtest.h>
#include <spa/param/video/format-utils.h>

#include <string>

#include "platform/video_sources/frame_layout.h"
#include "platform/emulation/graph/media_type.h"

namespace {

using standin::CameraMode;
using standin::CapabilityDescription;

// FourCC codes carry their first character in the lowest byte: 0x32595559 lies in little-endian
// memory as 59 55 59 32, which reads "YUY2".
constexpr uint32_t kYUY2 = 0x32595559, kNV12 = 0x3231564E, kI420 = 0x30323449, kMJPG = 0x47504A4D;
constexpr uint32_t kRaw = SPA_MEDIA_SUBTYPE_raw, kJpeg = SPA_MEDIA_SUBTYPE_mjpg;

// The rate is the fraction n/d in frames per second, so whole rates leave d at 1 and 30000, 1001
// gives about 29.97.
CameraMode Raw(uint32_t format, int w, int h, int n, int d = 1) { return {kRaw, format, w, h, n, d}; }

// Params as cameras publish them: each built into its own storage.
class Param {
 public:
  // The object is opened before `build` runs and closed after it, so whatever `build` adds becomes
  // a property of that one Format object. The pod is written in place and must fit in storage_.
  template <class Build>
  explicit Param(Build build) {
    spa_pod_builder b = SPA_POD_BUILDER_INIT(storage_, sizeof storage_);
    spa_pod_frame frame;
    spa_pod_builder_push_object(&b, &frame, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat);
    build(&b);
    pod_ = static_cast<const spa_pod*>(spa_pod_builder_pop(&b, &frame));
  }
  // The pointer leads into this object's own storage_, so it is good only while the Param lives. A
  // copied Param would still point into the original's bytes, which is why the tests pass params
  // by address.
  const spa_pod* Get() const { return pod_; }

 private:
  uint8_t storage_[2048];
  const spa_pod* pod_;
};

// The closing 0 ends the builder's variable argument list; without it the call would read on past
// its arguments. Each build calls this first, then adds the video properties in a call of its own.
void Media(spa_pod_builder* b, uint32_t subtype) {
  spa_pod_builder_add(b, SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video), SPA_FORMAT_mediaSubtype,
                      SPA_POD_Id(subtype), 0);
}

// All params append to one vector, so the result shows both their order and whether a mode
// repeated by a later param is listed again.
std::vector<CameraMode> Modes(std::initializer_list<const Param*> params) {
  std::vector<CameraMode> modes;
  for (const Param* p : params) standin::AddModesOfFormat(p->Get(), &modes);
  return modes;
}

TEST(CameraModesTest, OneModePerFormatSizeAndRateInParamOrder) {
  spa_rectangle vga = SPA_RECTANGLE(640, 480), qvga = SPA_RECTANGLE(320, 240), hd = SPA_RECTANGLE(1280, 720);
  spa_rectangle tiny = SPA_RECTANGLE(1, 1), huge = SPA_RECTANGLE(4096, 4096);
  spa_fraction r30 = SPA_FRACTION(30, 1), r15 = SPA_FRACTION(15, 1), r60 = SPA_FRACTION(60, 1);
  spa_fraction ntsc = SPA_FRACTION(30000, 1001), r1 = SPA_FRACTION(1, 1), r25 = SPA_FRACTION(25, 1);
  // An enum choice starts with its default, and the count includes it: 3 values, 30, 30 and 15,
  // mean a default of 30 and the alternatives 30 and 15. Two modes are expected, not three.
  Param yuy2Vga([&](spa_pod_builder* b) {
    Media(b, kRaw);
    spa_pod_builder_add(b, SPA_FORMAT_VIDEO_format, SPA_POD_Id(SPA_VIDEO_FORMAT_YUY2), SPA_FORMAT_VIDEO_size,
                        SPA_POD_Rectangle(&vga), SPA_FORMAT_VIDEO_framerate,
                        SPA_POD_CHOICE_ENUM_Fraction(3, &r30, &r30, &r15), 0);
  });
  Param bgrQvga([&](spa_pod_builder* b) {
    Media(b, kRaw);
    spa_pod_builder_add(b, SPA_FORMAT_VIDEO_format, SPA_POD_Id(SPA_VIDEO_FORMAT_BGR), SPA_FORMAT_VIDEO_size,
                        SPA_POD_Rectangle(&qvga), SPA_FORMAT_VIDEO_framerate, SPA_POD_Fraction(&r60), 0);
  });
  // Here too the first NV12 is the default, so two formats at one size and rate give two modes.
  Param twoFormats([&](spa_pod_builder* b) {
    Media(b, kRaw);
    spa_pod_builder_add(b, SPA_FORMAT_VIDEO_format,
                        SPA_POD_CHOICE_ENUM_Id(3, SPA_VIDEO_FORMAT_NV12, SPA_VIDEO_FORMAT_NV12, SPA_VIDEO_FORMAT_I420),
                        SPA_FORMAT_VIDEO_size, SPA_POD_Rectangle(&qvga), SPA_FORMAT_VIDEO_framerate,
                        SPA_POD_Fraction(&ntsc), 0);
  });
  // Range arguments run default, minimum, maximum: 15, 1, 25. The mode expected is 25, the
  // maximum, not the default.
  Param rateRange([&](spa_pod_builder* b) {  // the camera's fastest
    Media(b, kRaw);
    spa_pod_builder_add(b, SPA_FORMAT_VIDEO_format, SPA_POD_Id(SPA_VIDEO_FORMAT_YUY2), SPA_FORMAT_VIDEO_size,
                        SPA_POD_Rectangle(&qvga), SPA_FORMAT_VIDEO_framerate,
                        SPA_POD_CHOICE_RANGE_Fraction(&r15, &r1, &r25), 0);
  });
  // No video format property is given, so the expected mode has format 0.
  Param jpeg([&](spa_pod_builder* b) {
    Media(b, kJpeg);
    spa_pod_builder_add(b, SPA_FORMAT_VIDEO_size, SPA_POD_Rectangle(&hd), SPA_FORMAT_VIDEO_framerate,
                        SPA_POD_Fraction(&r30), 0);
  });
  Param sizeRange([&](spa_pod_builder* b) {  // any size: the one it prefers
    Media(b, kRaw);
    spa_pod_builder_add(b, SPA_FORMAT_VIDEO_format, SPA_POD_Id(SPA_VIDEO_FORMAT_YUY2), SPA_FORMAT_VIDEO_size,
                        SPA_POD_CHOICE_RANGE_Rectangle(&qvga, &tiny, &huge), SPA_FORMAT_VIDEO_framerate,
                        SPA_POD_Fraction(&r30), 0);
  });
  // The maximum of INT32_MAX frames per second is no rate to list, so the default of 25 is
  // expected here, where the bounded range above yields its maximum.
  Param anything([&](spa_pod_builder* b) {  // a test source: the size and rate it prefers
    Media(b, kRaw);
    spa_fraction none = SPA_FRACTION(0, 1), unbounded = SPA_FRACTION(INT32_MAX, 1);
    spa_pod_builder_add(b, SPA_FORMAT_VIDEO_format, SPA_POD_Id(SPA_VIDEO_FORMAT_UYVY), SPA_FORMAT_VIDEO_size,
                        SPA_POD_CHOICE_RANGE_Rectangle(&qvga, &tiny, &huge), SPA_FORMAT_VIDEO_framerate,
                        SPA_POD_CHOICE_RANGE_Fraction(&r25, &none, &unbounded), 0);
  });
  // Without a rate no mode can be formed, so the expected list is empty.
  Param noRate([&](spa_pod_builder* b) {
    Media(b, kRaw);
    spa_pod_builder_add(b, SPA_FORMAT_VIDEO_format, SPA_POD_Id(SPA_VIDEO_FORMAT_YUY2), SPA_FORMAT_VIDEO_size,
                        SPA_POD_Rectangle(&qvga), 0);
  });

  struct Case {
    const char* what;
    // Aggregate initialization keeps each list's backing array alive as long as `cases`; the
    // Params pointed to are locals declared earlier, so they outlive it too.
    std::initializer_list<const Param*> params;
    std::vector<CameraMode> modes;
  } cases[] = {
      {"one param", {&bgrQvga}, {Raw(SPA_VIDEO_FORMAT_BGR, 320, 240, 60)}},
      {"rates listed, in order",
       {&yuy2Vga, &bgrQvga},
       {Raw(SPA_VIDEO_FORMAT_YUY2, 640, 480, 30), Raw(SPA_VIDEO_FORMAT_YUY2, 640, 480, 15),
        Raw(SPA_VIDEO_FORMAT_BGR, 320, 240, 60)}},
      {"formats listed",
       {&twoFormats},
       {Raw(SPA_VIDEO_FORMAT_NV12, 320, 240, 30000, 1001), Raw(SPA_VIDEO_FORMAT_I420, 320, 240, 30000, 1001)}},
      {"a rate range", {&rateRange}, {Raw(SPA_VIDEO_FORMAT_YUY2, 320, 240, 25)}},
      {"compressed", {&jpeg}, {{kJpeg, 0, 1280, 720, 30, 1}}},
      {"the same mode twice", {&bgrQvga, &bgrQvga}, {Raw(SPA_VIDEO_FORMAT_BGR, 320, 240, 60)}},
      {"a size range", {&sizeRange}, {Raw(SPA_VIDEO_FORMAT_YUY2, 320, 240, 30)}},
      {"any size at any rate", {&anything}, {Raw(SPA_VIDEO_FORMAT_UYVY, 320, 240, 25)}},
      {"no rate", {&noRate}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(Modes(c.params), c.modes) << c.what;
}

TEST(CameraModesTest, CapabilitiesKeepTheDevicesBytes) {
  struct Case {
    CameraMode mode;
    // False also for a known format whose rate is 0, as no frame time follows from it.
    bool listed;
    int32_t height;  // rows top-down show as a negative height
    int bits;
    uint32_t fourcc;
    // In units of 100 ns, rounded to nearest: 10,000,000 / 15 = 666,666.67 gives 666667, and
    // 10,000,000 * 1001 / 30000 gives 333667.
    REFERENCE_TIME timePerFrame;
    // RGB rows are padded to 4 bytes: 642 * 3 = 1926 becomes 1928. Odd I420 sizes round the chroma
    // planes up: 321x241 has two of 161x121.
    uint32_t frameBytes;
  } cases[] = {
      {Raw(SPA_VIDEO_FORMAT_YUY2, 640, 480, 30), true, 480, 16, kYUY2, 333333, 640 * 480 * 2},
      {Raw(SPA_VIDEO_FORMAT_BGR, 642, 480, 15), true, -480, 24, BI_RGB, 666667, 1928 * 480},
      {Raw(SPA_VIDEO_FORMAT_BGRx, 320, 240, 60), true, -240, 32, BI_RGB, 166667, 320 * 240 * 4},
      {Raw(SPA_VIDEO_FORMAT_NV12, 320, 240, 30000, 1001), true, 240, 12, kNV12, 333667, 320 * 240 * 3 / 2},
      {Raw(SPA_VIDEO_FORMAT_I420, 321, 241, 25), true, 241, 12, kI420, 400000, 321 * 241 + 2 * 161 * 121},
      {{kJpeg, 0, 1280, 720, 30, 1}, true, 720, 24, kMJPG, 333333, 0},
      // No DirectShow layout has these bytes.
      {Raw(SPA_VIDEO_FORMAT_RGB, 320, 240, 30), false, 0, 0, 0, 0, 0},
      {Raw(SPA_VIDEO_FORMAT_xRGB, 320, 240, 30), false, 0, 0, 0, 0, 0},
      {{SPA_MEDIA_SUBTYPE_bayer, 0, 320, 240, 30, 1}, false, 0, 0, 0, 0, 0},
      {Raw(SPA_VIDEO_FORMAT_YUY2, 320, 240, 0), false, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.mode.subtype) + " " + std::to_string(c.mode.format));
    CapabilityDescription cap;
    // An assertion that ends the test, since the checks below would otherwise read a description
    // that was not filled in.
    ASSERT_EQ(standin::CapabilityOfMode(c.mode, &cap), c.listed);
    if (!c.listed) continue;
    EXPECT_EQ(cap.width, c.mode.width);
    // Compared with the table rather than the mode, because the sign carries the row order; the
    // frame length below therefore takes the mode's positive height.
    EXPECT_EQ(cap.height, c.height);
    EXPECT_EQ(cap.bits, c.bits);
    EXPECT_EQ(cap.fourcc, c.fourcc);
    EXPECT_EQ(cap.avgTimePerFrame, c.timePerFrame);
    // A camera offers its sizes and nothing between them.
    EXPECT_EQ(cap.granularityX, 0);
    // A whole frame in the media type's rows; compressed frames have no fixed length.
    EXPECT_EQ(standin::MediaTypeFrameLayout(cap.fourcc, cap.bits, cap.width, c.mode.height).typeBytes, c.frameBytes);
  }
}

// A round trip: the format built for a mode is read back by the same parser the cameras' params go
// through. The three modes cover a whole rate, a fractional one and a compressed format without a
// video format.
TEST(CameraModesTest, TheFormatOfAModeAdmitsThatModeOnly) {
  for (const CameraMode& mode : {Raw(SPA_VIDEO_FORMAT_YUY2, 640, 480, 30),
                                 Raw(SPA_VIDEO_FORMAT_NV12, 320, 240, 30000, 1001),
                                 CameraMode{kJpeg, 0, 1280, 720, 30, 1}}) {
    uint8_t storage[1024];
    spa_pod_builder b = SPA_POD_BUILDER_INIT(storage, sizeof storage);
    // The pod is built in `storage`, which must stay in scope until it has been parsed.
    const spa_pod* format = standin::FormatOfMode(mode, &b);
    std::vector<CameraMode> modes;
    standin::AddModesOfFormat(format, &modes);
    // Comparing whole vectors also fails when the format lists a further size, rate or format,
    // which would add a second mode.
    EXPECT_EQ(modes, std::vector<CameraMode>{mode});
  }
}

}  // namespace
