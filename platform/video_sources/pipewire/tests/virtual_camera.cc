// A camera for the camera tests: publishes a Video/Source node through
// PipeWire's stream API with a fixed list of modes and drives it at the
// negotiated frame rate. Each frame's first eight bytes hold its sequence number
// (little endian, from 0 at each connection); the rest of the frame holds the
// low byte of it, lifted by the brightness control (modulo 256). An MJPG frame
// is a JPEG of colour bars (camera_picture.h) with the sequence number in a
// comment segment at byte 6.
//
// Its node offers controls as PipeWire cameras do, in PropInfo and Props:
// brightness (Int 0..64, default 0, lifts the bytes), contrast (Float 0..2,
// default 1), exposure (Int 1..1000, default 100), gain (Float 0..8, default 1)
// and a property of its own named "Focus, Absolute" (Int 0..250 step 5,
// default 0); only brightness shows in the frames. A Props set on the node is
// applied from the next frame on and published back in its Props.
//
//   virtual_camera NAME MODE[,MODE...] [OPTION...]
//       MODE: FORMAT:WIDTHxHEIGHT@FPS      FORMAT: YUY2 BGR BGRx RGB I420 NV12 MJPG
//       OPTION: stamp      bytes 8-15 of each frame hold CLOCK_MONOTONIC in ns
//                          as the frame is written (for frame-age figures)
//               oversize, short, offset, empty
//                          every odd-numbered frame's chunk lies: it claims
//                          more bytes than its buffer has, half a frame, a
//                          frame starting past the buffer's start, or nothing
//               packed, padded, narrow
//                          rows of the picture's bytes alone (RGB's 3-byte rows
//                          too), 64 bytes longer than the picture's, or 4 bytes
//                          shorter in a chunk as long as a frame of whole rows
//                          (the chroma planes' rows at the luma's stride for
//                          NV12, at half of it for I420), with the chunk's
//                          stride saying so; each row r, counting on
//                          through the planes, holds (sequence + r) lifted by
//                          brightness, each row's padding 0xEE, and the
//                          first eight bytes the sequence number
//               bars       raw frames hold the colour bars (past the
//                          sequence number), unlifted
//               wide-floats
//                          the node offers Float controls whose range no
//                          control in thousandths holds, or whose floats
//                          lie more than a thousandth apart: Saturation
//                          -1e30..1e30, Sharpness 0..1e5 and Hue 0.3..1e5
//
//   Before or after OPTION, any of:
//       buffers=N          the camera has exactly N buffers (1 to 16), not 2 to 16
//       written=PATH       PATH holds "WRITTEN DUE": the frames the camera has
//                          written, and the frames due at its rate (its timer's
//                          expirations) since it started streaming; rewritten at
//                          each (a frame due while the camera has no free buffer
//                          is not written: none is free when the one whose turn
//                          it is is still its consumer's)
//
// Prints "ready" once the node is in the graph; quits on SIGTERM or SIGINT.
#include <pipewire/pipewire.h>
#include <spa/param/video/format-utils.h>
#include <spa/param/props.h>
#include <spa/pod/builder.h>
#include <spa/pod/iter.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "platform/video_sources/pipewire/tests/camera_picture.h"

namespace {

struct Mode {
  spa_video_format format;  // SPA_VIDEO_FORMAT_ENCODED for MJPG
  uint32_t width, height, fps;
};

// One plane's rows as the camera writes them.
struct Plane {
  uint32_t rows, rowBytes, stride;
};

// A property of the node: Int values in `i`, Float ones in `f`.
struct Control {
  uint32_t id;
  const char* name;
  bool isFloat;
  int32_t min, max, step, def;  // Int
  float fmin, fmax, fdef;       // Float
  int32_t i;
  float f;
};

constexpr uint32_t kFocusProp = SPA_PROP_START_CUSTOM + 1;

// A range no control in thousandths holds, and two whose floats lie more
// than a thousandth apart at the top, one of them from a minimum off every
// power-of-two step.
std::vector<Control> WideFloatControls() {
  return {
      {SPA_PROP_saturation, "Saturation", true, 0, 0, 0, 0, -1e30f, 1e30f, 0.0f, 0, 0.0f},
      {SPA_PROP_sharpness, "Sharpness", true, 0, 0, 0, 0, 0.0f, 1e5f, 0.0f, 0, 0.0f},
      {SPA_PROP_hue, "Hue", true, 0, 0, 0, 0, 0.3f, 1e5f, 0.3f, 0, 0.3f},
  };
}

std::vector<Control> InitialControls() {
  return {
      {SPA_PROP_brightness, "Brightness", false, 0, 64, 1, 0, 0, 0, 0, 0, 0},
      {SPA_PROP_contrast, "Contrast", true, 0, 0, 0, 0, 0.0f, 2.0f, 1.0f, 0, 1.0f},
      {SPA_PROP_exposure, "Exposure", false, 1, 1000, 1, 100, 0, 0, 0, 100, 0},
      {SPA_PROP_gain, "Gain", true, 0, 0, 0, 0, 0.0f, 8.0f, 1.0f, 0, 1.0f},
      {kFocusProp, "Focus, Absolute", false, 0, 250, 5, 0, 0, 0, 0, 0, 0},
  };
}

struct Camera {
  std::vector<Control> controls = InitialControls();
  int32_t lift = 0;  // brightness, as the frames show it
  pw_main_loop* loop = nullptr;
  pw_stream* stream = nullptr;
  spa_source* timer = nullptr;
  std::vector<Mode> modes;
  uint64_t sequence = 0;
  uint32_t frameSize = 0;
  uint32_t stride = 0;
  uint64_t intervalNs = 0;  // of the negotiated format
  bool announced = false;
  bool stamp = false;
  bool bars = false;
  std::vector<uint8_t> jpeg;  // the MJPG frame, while one is negotiated
  std::string lie;   // the chunk fault of odd frames, or empty
  std::string rows;  // packed, padded, narrow; empty for the default rows
  std::vector<Plane> planes;  // of the negotiated format, with `rows`
  spa_video_format format = SPA_VIDEO_FORMAT_UNKNOWN;  // negotiated
  uint32_t width = 0, height = 0;
  int buffers = 0;          // a fixed count, or 0 for 2 to 16
  int writtenFd = -1;       // where the count of frames written goes, or -1
  uint64_t written = 0, due = 0;
};

// Takes buffers= and written= out of argv; false on a bad one.
bool TakeCountOptions(int* argc, char** argv, Camera* camera) {
  int kept = 1;
  for (int i = 1; i < *argc; ++i) {
    const std::string arg = argv[i];
    if (i >= 3 && arg.compare(0, 8, "buffers=") == 0) {
      camera->buffers = std::atoi(arg.c_str() + 8);
      if (camera->buffers < 1 || camera->buffers > 16) return false;
    } else if (i >= 3 && arg.compare(0, 8, "written=") == 0) {
      camera->writtenFd = open(arg.c_str() + 8, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      if (camera->writtenFd < 0) return false;
    } else {
      argv[kept++] = argv[i];
    }
  }
  *argc = kept;
  return true;
}

void PublishCounts(const Camera& camera) {
  if (camera.writtenFd < 0) return;
  char text[48];
  const int length = std::snprintf(text, sizeof text, "%20llu %20llu\n", static_cast<unsigned long long>(camera.written),
                                   static_cast<unsigned long long>(camera.due));
  if (pwrite(camera.writtenFd, text, static_cast<size_t>(length), 0) < 0) return;
}

bool ParseFormat(const std::string& name, spa_video_format* format) {
  static const struct {
    const char* name;
    spa_video_format format;
  } kFormats[] = {{"YUY2", SPA_VIDEO_FORMAT_YUY2}, {"BGR", SPA_VIDEO_FORMAT_BGR},
                  {"BGRx", SPA_VIDEO_FORMAT_BGRx}, {"RGB", SPA_VIDEO_FORMAT_RGB},
                  {"I420", SPA_VIDEO_FORMAT_I420}, {"NV12", SPA_VIDEO_FORMAT_NV12},
                  {"MJPG", SPA_VIDEO_FORMAT_ENCODED}};
  for (const auto& f : kFormats) {
    if (name == f.name) {
      *format = f.format;
      return true;
    }
  }
  return false;
}

bool ParseModes(const char* text, std::vector<Mode>* modes) {
  std::string all(text);
  size_t start = 0;
  while (start <= all.size()) {
    size_t end = all.find(',', start);
    std::string item = all.substr(start, end == std::string::npos ? std::string::npos : end - start);
    size_t colon = item.find(':');
    if (colon == std::string::npos) return false;
    Mode mode;
    if (!ParseFormat(item.substr(0, colon), &mode.format)) return false;
    if (std::sscanf(item.c_str() + colon + 1, "%ux%u@%u", &mode.width, &mode.height, &mode.fps) != 3 ||
        mode.fps == 0) {
      return false;
    }
    modes->push_back(mode);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return !modes->empty();
}

// Bytes of one row and of one frame.
void Layout(spa_video_format format, uint32_t width, uint32_t height, uint32_t* stride, uint32_t* size) {
  switch (format) {
    case SPA_VIDEO_FORMAT_YUY2:
      *stride = width * 2;
      *size = *stride * height;
      break;
    case SPA_VIDEO_FORMAT_BGR:
    case SPA_VIDEO_FORMAT_RGB:
      *stride = (width * 3 + 3) & ~3u;
      *size = *stride * height;
      break;
    case SPA_VIDEO_FORMAT_BGRx:
      *stride = width * 4;
      *size = *stride * height;
      break;
    default:  // the 4:2:0 planar kinds
      *stride = width;
      *size = width * height + 2 * (((width + 1) / 2) * ((height + 1) / 2));
      break;
  }
}

// The planes of `format` with rows `stride` apart (the first plane's; the
// chroma planes' follow from it), and the bytes of a whole frame.
std::vector<Plane> Planes(spa_video_format format, uint32_t width, uint32_t height, uint32_t stride, uint32_t* size) {
  const uint32_t halfW = (width + 1) / 2, halfH = (height + 1) / 2;
  std::vector<Plane> planes;
  switch (format) {
    case SPA_VIDEO_FORMAT_YUY2: planes.push_back({height, width * 2, stride}); break;
    case SPA_VIDEO_FORMAT_BGR:
    case SPA_VIDEO_FORMAT_RGB: planes.push_back({height, width * 3, stride}); break;
    case SPA_VIDEO_FORMAT_BGRx: planes.push_back({height, width * 4, stride}); break;
    case SPA_VIDEO_FORMAT_NV12:
      planes.push_back({height, width, stride});
      planes.push_back({halfH, halfW * 2, stride});
      break;
    default:  // I420
      planes.push_back({height, width, stride});
      planes.push_back({halfH, halfW, stride / 2});
      planes.push_back({halfH, halfW, stride / 2});
      break;
  }
  *size = 0;
  for (const Plane& p : planes) *size += p.rows * p.stride;
  return planes;
}

// Rows of the option's kind: each row's own pattern, its padding 0xEE.
void WriteRows(const Camera& camera, uint64_t sequence, uint8_t* bytes) {
  std::memset(bytes, 0xEE, camera.frameSize);
  uint32_t row = 0;
  for (const Plane& p : camera.planes) {
    for (uint32_t r = 0; r < p.rows; ++r, ++row, bytes += p.stride) {
      const int value = static_cast<int>((sequence + camera.lift + row) & 0xff);
      const uint32_t written = std::min(p.rowBytes, p.stride);
      std::memset(bytes, value, written);
      std::memset(bytes + written, 0xEE, p.stride - written);
    }
  }
}

void OnTimeout(void* data, uint64_t expirations) {
  auto* camera = static_cast<Camera*>(data);
  camera->due += expirations;
  PublishCounts(*camera);
  pw_stream_trigger_process(camera->stream);
}

void OnProcess(void* data) {
  auto* camera = static_cast<Camera*>(data);
  pw_buffer* buffer = pw_stream_dequeue_buffer(camera->stream);
  if (!buffer) return;
  spa_buffer* spa = buffer->buffer;
  auto* bytes = static_cast<uint8_t*>(spa->datas[0].data);
  if (bytes && !camera->jpeg.empty() && spa->datas[0].maxsize >= camera->jpeg.size()) {
    const uint64_t sequence = camera->sequence++;
    std::memcpy(bytes, camera->jpeg.data(), camera->jpeg.size());
    for (int i = 0; i < 8; ++i) bytes[camera_picture::kJpegSequenceAt + i] = static_cast<uint8_t>(sequence >> (8 * i));
    spa_chunk* chunk = spa->datas[0].chunk;
    chunk->offset = 0;
    chunk->size = static_cast<uint32_t>(camera->jpeg.size());
    chunk->stride = 0;
    ++camera->written;
    PublishCounts(*camera);
  } else if (bytes && camera->jpeg.empty() && spa->datas[0].maxsize >= camera->frameSize && camera->frameSize >= 8) {
    uint64_t sequence = camera->sequence++;
    if (camera->bars) {
      // Drawn into every buffer: each may have held another picture.
      camera_picture::DrawBars(camera->format, camera->width, camera->height, camera->stride, bytes);
    } else if (camera->rows.empty()) {
      std::memset(bytes + 8, static_cast<int>((sequence + camera->lift) & 0xff), camera->frameSize - 8);
    } else {
      WriteRows(*camera, sequence, bytes);
    }
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<uint8_t>(sequence >> (8 * i));
    if (camera->stamp && camera->frameSize >= 16) {
      timespec now;
      clock_gettime(CLOCK_MONOTONIC, &now);
      uint64_t ns = static_cast<uint64_t>(now.tv_sec) * 1000000000ull + static_cast<uint64_t>(now.tv_nsec);
      std::memcpy(bytes + 8, &ns, sizeof ns);
    }
    spa_chunk* chunk = spa->datas[0].chunk;
    chunk->offset = 0;
    chunk->size = camera->frameSize;
    chunk->stride = static_cast<int32_t>(camera->stride);
    if (!camera->lie.empty() && (sequence & 1)) {
      const uint32_t maxsize = spa->datas[0].maxsize;
      if (camera->lie == "oversize") chunk->size = maxsize + 65536;
      if (camera->lie == "short") chunk->size = camera->frameSize / 2;
      if (camera->lie == "offset") chunk->offset = maxsize - 8;
      if (camera->lie == "empty") chunk->size = 0;
    }
    ++camera->written;
    PublishCounts(*camera);
  }
  pw_stream_queue_buffer(camera->stream, buffer);
}

// Driving the graph ourselves, at the format's rate; a consumer that comes
// back with the same format negotiates nothing anew.
void Arm(Camera* camera) {
  if (camera->intervalNs == 0) return;
  timespec first{0, 1}, every{static_cast<time_t>(camera->intervalNs / 1000000000ull),
                              static_cast<long>(camera->intervalNs % 1000000000ull)};
  pw_loop_update_timer(pw_main_loop_get_loop(camera->loop), camera->timer, &first, &every, false);
}

void OnStateChanged(void* data, pw_stream_state, pw_stream_state state, const char* error) {
  auto* camera = static_cast<Camera*>(data);
  pw_loop* loop = pw_main_loop_get_loop(camera->loop);
  if (state == PW_STREAM_STATE_ERROR) {
    std::fprintf(stderr, "virtual_camera: stream error: %s\n", error ? error : "?");
    pw_main_loop_quit(camera->loop);
    return;
  }
  if (state >= PW_STREAM_STATE_PAUSED && !camera->announced) {
    camera->announced = true;
    std::printf("ready %u\n", pw_stream_get_node_id(camera->stream));
    std::fflush(stdout);
  }
  if (state == PW_STREAM_STATE_STREAMING) {
    camera->sequence = 0;
    Arm(camera);
  } else {
    timespec never{0, 0};
    pw_loop_update_timer(loop, camera->timer, &never, nullptr, false);
  }
}

// The node's PropInfo (one per control) and Props, into `params`.
void AddControlParams(const Camera& camera, spa_pod_builder* builder, std::vector<const spa_pod*>* params) {
  for (const Control& c : camera.controls) {
    spa_pod_frame frame;
    spa_pod_builder_push_object(builder, &frame, SPA_TYPE_OBJECT_PropInfo, SPA_PARAM_PropInfo);
    spa_pod_builder_add(builder, SPA_PROP_INFO_id, SPA_POD_Id(c.id), SPA_PROP_INFO_name, SPA_POD_String(c.name), 0);
    if (c.isFloat) {
      spa_pod_builder_add(builder, SPA_PROP_INFO_type, SPA_POD_CHOICE_RANGE_Float(c.fdef, c.fmin, c.fmax), 0);
    } else if (c.step > 1) {
      spa_pod_builder_add(builder, SPA_PROP_INFO_type, SPA_POD_CHOICE_STEP_Int(c.def, c.min, c.max, c.step), 0);
    } else {
      spa_pod_builder_add(builder, SPA_PROP_INFO_type, SPA_POD_CHOICE_RANGE_Int(c.def, c.min, c.max), 0);
    }
    params->push_back(static_cast<const spa_pod*>(spa_pod_builder_pop(builder, &frame)));
  }
  spa_pod_frame frame;
  spa_pod_builder_push_object(builder, &frame, SPA_TYPE_OBJECT_Props, SPA_PARAM_Props);
  for (const Control& c : camera.controls) {
    spa_pod_builder_prop(builder, c.id, 0);
    if (c.isFloat) {
      spa_pod_builder_float(builder, c.f);
    } else {
      spa_pod_builder_int(builder, c.i);
    }
  }
  params->push_back(static_cast<const spa_pod*>(spa_pod_builder_pop(builder, &frame)));
}

// A Props set on the node: each value it names, clamped to its range, then
// the whole set published back.
void ApplyProps(Camera* camera, const spa_pod* param) {
  if (!spa_pod_is_object_type(param, SPA_TYPE_OBJECT_Props)) return;
  const spa_pod_prop* prop;
  const auto* object = reinterpret_cast<const spa_pod_object*>(param);
  SPA_POD_OBJECT_FOREACH(object, prop) {
    for (Control& c : camera->controls) {
      if (c.id != prop->key) continue;
      int32_t i;
      float f;
      if (c.isFloat && spa_pod_get_float(&prop->value, &f) == 0) c.f = std::min(std::max(f, c.fmin), c.fmax);
      if (!c.isFloat && spa_pod_get_int(&prop->value, &i) == 0) c.i = std::min(std::max(i, c.min), c.max);
    }
  }
  for (const Control& c : camera->controls) {
    if (c.id == SPA_PROP_brightness) camera->lift = c.i;
  }
  std::vector<uint8_t> storage(4096);
  spa_pod_builder builder = SPA_POD_BUILDER_INIT(storage.data(), static_cast<uint32_t>(storage.size()));
  std::vector<const spa_pod*> params;
  AddControlParams(*camera, &builder, &params);
  params.erase(params.begin(), params.end() - 1);  // Props only
  pw_stream_update_params(camera->stream, params.data(), static_cast<uint32_t>(params.size()));
}

void OnParamChanged(void* data, uint32_t id, const spa_pod* param) {
  auto* camera = static_cast<Camera*>(data);
  if (id == SPA_PARAM_Props && param) {
    ApplyProps(camera, param);
    return;
  }
  if (id != SPA_PARAM_Format || !param) return;
  uint32_t mediaType = 0, mediaSubtype = 0;
  if (spa_format_parse(param, &mediaType, &mediaSubtype) < 0) return;
  spa_video_info_raw info;
  std::memset(&info, 0, sizeof info);
  camera->jpeg.clear();
  if (mediaSubtype == SPA_MEDIA_SUBTYPE_mjpg) {
    spa_video_info_mjpg mjpg;
    std::memset(&mjpg, 0, sizeof mjpg);
    if (spa_format_video_mjpg_parse(param, &mjpg) < 0 || mjpg.framerate.num == 0) return;
    info.format = SPA_VIDEO_FORMAT_ENCODED;
    info.size = mjpg.size;
    info.framerate = mjpg.framerate;
    camera->jpeg = camera_picture::BarsJpeg(info.size.width, info.size.height);
  } else if (spa_format_video_raw_parse(param, &info) < 0 || info.framerate.num == 0) {
    return;
  }
  camera->format = info.format;
  camera->width = info.size.width;
  camera->height = info.size.height;
  Layout(info.format, info.size.width, info.size.height, &camera->stride, &camera->frameSize);
  if (!camera->jpeg.empty()) {
    camera->stride = 0;
    camera->frameSize = static_cast<uint32_t>(camera->jpeg.size());
  }
  if (!camera->rows.empty()) {
    uint32_t whole = 0;  // a frame of rows with no padding
    const uint32_t picture = Planes(info.format, info.size.width, info.size.height, 0, &whole)[0].rowBytes;
    Planes(info.format, info.size.width, info.size.height, picture, &whole);
    camera->stride = camera->rows == "packed" ? picture : camera->rows == "padded" ? picture + 64 : picture - 4;
    camera->planes = Planes(info.format, info.size.width, info.size.height, camera->stride, &camera->frameSize);
    // Short rows in as many bytes as whole ones: only the stride is wrong.
    if (camera->rows == "narrow") camera->frameSize = whole;
  }

  uint8_t storage[1024];
  spa_pod_builder builder = SPA_POD_BUILDER_INIT(storage, sizeof storage);
  const spa_pod* params[1];
  params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
      &builder, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_buffers,
      SPA_POD_CHOICE_RANGE_Int(camera->buffers ? camera->buffers : 8, camera->buffers ? camera->buffers : 2,
                               camera->buffers ? camera->buffers : 16),
      SPA_PARAM_BUFFERS_blocks, SPA_POD_Int(1), SPA_PARAM_BUFFERS_size,
      SPA_POD_Int(camera->frameSize), SPA_PARAM_BUFFERS_stride, SPA_POD_Int(camera->stride)));
  pw_stream_update_params(camera->stream, params, 1);

  camera->intervalNs = 1000000000ull * info.framerate.denom / info.framerate.num;
  Arm(camera);
}

const pw_stream_events kStreamEvents = [] {
  pw_stream_events events;
  std::memset(&events, 0, sizeof events);
  events.version = PW_VERSION_STREAM_EVENTS;
  events.state_changed = OnStateChanged;
  events.param_changed = OnParamChanged;
  events.process = OnProcess;
  return events;
}();

void OnSignal(void* data, int) { pw_main_loop_quit(static_cast<Camera*>(data)->loop); }

}  // namespace

int main(int argc, char** argv) {
  Camera camera;
  if (!TakeCountOptions(&argc, argv, &camera)) {
    std::fprintf(stderr, "%s: bad buffers= or written= option\n", argv[0]);
    return 2;
  }
  if (argc < 3 || !ParseModes(argv[2], &camera.modes)) {
    std::fprintf(stderr,
                 "usage: %s NAME FORMAT:WxH@FPS[,...] [stamp|oversize|short|offset|empty|packed|padded|narrow|bars|"
                 "wide-floats]... [buffers=N] [written=PATH] [serial=SERIAL]\n",
                 argv[0]);
    return 2;
  }
  // The serial number its device would have: what tells twins apart.
  std::string serial;
  for (int arg = 3; arg < argc; ++arg) {
    std::string option = argv[arg];
    if (option.compare(0, 7, "serial=") == 0) {
      serial = option.substr(7);
    } else if (option == "stamp") {
      camera.stamp = true;
    } else if (option == "oversize" || option == "short" || option == "offset" || option == "empty") {
      camera.lie = option;
    } else if (option == "packed" || option == "padded" || option == "narrow") {
      camera.rows = option;
    } else if (option == "bars") {
      camera.bars = true;
    } else if (option == "wide-floats") {
      for (const Control& c : WideFloatControls()) camera.controls.push_back(c);
    } else {
      std::fprintf(stderr, "%s: unknown option %s\n", argv[0], argv[arg]);
      return 2;
    }
  }
  pw_init(&argc, &argv);
  camera.loop = pw_main_loop_new(nullptr);
  pw_loop* loop = pw_main_loop_get_loop(camera.loop);
  pw_loop_add_signal(loop, SIGINT, OnSignal, &camera);
  pw_loop_add_signal(loop, SIGTERM, OnSignal, &camera);
  camera.timer = pw_loop_add_timer(loop, OnTimeout, &camera);

  pw_properties* props = pw_properties_new(PW_KEY_MEDIA_CLASS, "Video/Source", PW_KEY_MEDIA_TYPE, "Video",
                                           PW_KEY_MEDIA_CATEGORY, "Capture", PW_KEY_MEDIA_ROLE, "Camera",
                                           PW_KEY_NODE_NAME, argv[1], PW_KEY_NODE_DESCRIPTION, argv[1], nullptr);
  if (!serial.empty()) pw_properties_set(props, "device.serial", serial.c_str());
  camera.stream = pw_stream_new_simple(loop, argv[1], props, &kStreamEvents, &camera);

  std::vector<uint8_t> storage(4096 * camera.modes.size() + 4096);
  spa_pod_builder builder = SPA_POD_BUILDER_INIT(storage.data(), static_cast<uint32_t>(storage.size()));
  std::vector<const spa_pod*> params;
  for (const Mode& mode : camera.modes) {
    spa_rectangle size = SPA_RECTANGLE(mode.width, mode.height);
    spa_fraction rate = SPA_FRACTION(mode.fps, 1);
    if (mode.format == SPA_VIDEO_FORMAT_ENCODED) {
      params.push_back(static_cast<const spa_pod*>(spa_pod_builder_add_object(
          &builder, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType,
          SPA_POD_Id(SPA_MEDIA_TYPE_video), SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_mjpg),
          SPA_FORMAT_VIDEO_size, SPA_POD_Rectangle(&size), SPA_FORMAT_VIDEO_framerate, SPA_POD_Fraction(&rate))));
      continue;
    }
    params.push_back(static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &builder, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType,
        SPA_POD_Id(SPA_MEDIA_TYPE_video), SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw),
        SPA_FORMAT_VIDEO_format, SPA_POD_Id(mode.format), SPA_FORMAT_VIDEO_size, SPA_POD_Rectangle(&size),
        SPA_FORMAT_VIDEO_framerate, SPA_POD_Fraction(&rate))));
  }
  AddControlParams(camera, &builder, &params);
  int rc = pw_stream_connect(camera.stream, PW_DIRECTION_OUTPUT, PW_ID_ANY,
                             static_cast<pw_stream_flags>(PW_STREAM_FLAG_DRIVER | PW_STREAM_FLAG_MAP_BUFFERS),
                             params.data(), static_cast<uint32_t>(params.size()));
  if (rc < 0) {
    std::fprintf(stderr, "virtual_camera: cannot connect: %s\n", std::strerror(-rc));
    return 1;
  }
  pw_main_loop_run(camera.loop);
  pw_stream_destroy(camera.stream);
  pw_main_loop_destroy(camera.loop);
  pw_deinit();
  return 0;
}
