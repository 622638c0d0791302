// The fake V4L2 device, after the kernel's V4L2 interface: one lock for
// everything (it is a test's device, not a fast one), an eventfd per open file
// so that the kernel's poll blocks on it, and a memfd per buffer allocation
// that both the device and the application map.
#include "platform/video_sources/v4l2/tests/fake_v4l2/fake_v4l2.h"

#include <errno.h>
#include <dirent.h>
#include <fcntl.h>
#include <linux/videodev2.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// One entry of the device's list: a format, a size and an interval, so a size with three rates
// takes three entries. For a range, width and height are its upper ends. The same type holds the
// device's current format, where only the first five fields count.
struct Mode {
  uint32_t pixelformat, width, height, numerator, denominator;
  // A range of sizes up to width x height (steps 0: that one size), and of
  // intervals from numerator / denominator (maxDenominator 0: that one).
  uint32_t minWidth = 0, stepWidth = 0, minHeight = 0, stepHeight = 0;
  // For a range, numerator / denominator is the shortest interval and these two give the longest.
  uint32_t maxNumerator = 0, maxDenominator = 0;
};

bool SizeRange(const Mode& m) { return m.stepWidth && m.stepHeight; }

// Counts the steps from min, not from 0: with min 100 and step 16, 116 is on the steps and 112 is
// not. The step must not be 0, which SizeRange makes sure of before Offers gets here.
bool OnSteps(uint32_t value, uint32_t min, uint32_t max, uint32_t step) {
  return value >= min && value <= max && (value - min) % step == 0;
}

// Whether `m` offers width x height of `pixelformat`.
bool Offers(const Mode& m, uint32_t pixelformat, uint32_t width, uint32_t height) {
  if (m.pixelformat != pixelformat) return false;
  if (!SizeRange(m)) return m.width == width && m.height == height;
  return OnSteps(width, m.minWidth, m.width, m.stepWidth) && OnSteps(height, m.minHeight, m.height, m.stepHeight);
}

// The value of the range nearest `value`.
uint32_t Stepped(uint32_t value, uint32_t min, uint32_t max, uint32_t step) {
  // Clamping first keeps value - min from wrapping below zero in unsigned arithmetic.
  value = std::min(std::max(value, min), max);
  uint32_t down = min + (value - min) / step * step;
  // A remainder of half a step or more goes up, unless that would pass max. With min 160 and step
  // 16, 1000 lies 8 above 992 and becomes 1008. The step % 2 raises the threshold for odd steps:
  // for 5 it is 3, so a remainder of 2 goes down.
  return value - down >= step / 2 + step % 2 && down + step <= max ? down + step : down;
}

struct Input {
  std::string name;
  uint32_t type;
};

// fake_v4l2_add_control fills this by position, so the order of the fields matters. value starts
// out equal to defaultValue.
struct Control {
  uint32_t id, type;
  int32_t minimum, maximum, step, defaultValue;
  uint32_t flags;
  int32_t value;
  std::vector<int32_t> hiddenItems;  // of a menu
};

// One REQBUFS allocation. Mappings keep it alive past the queue's release
// (orphaned buffers).
struct Memory {
  // -1 and null mark what has not been made yet, so an allocation that fails halfway releases just
  // the parts it has.
  int fd = -1;
  uint8_t* view = nullptr;  // the device's own mapping
  size_t size = 0;
  ~Memory() {
    if (view) ::munmap(view, size);
    if (fd >= 0) ::close(fd);
  }
};

// A buffer goes from App to Queued with VIDIOC_QBUF, to Done when the producer fills it and back
// to App with VIDIOC_DQBUF. StreamOff puts all of them back to App at once.
enum class BufferState { App, Queued, Done };

// offset is the place in the memfd and at the same time the offset that the application passes to
// mmap. length is the image size, which can be less than the distance to the next buffer.
struct Buffer {
  size_t offset = 0;
  uint32_t length = 0;
  BufferState state = BufferState::App;
  uint32_t bytesused = 0, sequence = 0;
  bool damaged = false;  // V4L2_BUF_FLAG_ERROR
  timeval timestamp{};
};

struct File;

// All of this is guarded by the fake's one lock. Open files, mappings and the producer thread hold
// shared pointers to the device, so it outlives its removal from the list of devices until they
// let go.
struct Device {
  std::string path, card;
  std::string busInfo, byId, serial;  // "": platform:<path>, no by-id link, no serial
  uint32_t caps = 0;
  std::vector<Mode> modes;
  std::vector<Input> inputs;
  uint32_t input = 0;
  std::vector<Control> controls;
  Mode format{};  // pixelformat 0 until the first mode is added
  uint32_t bytesperline = 0, sizeimage = 0;
  uint32_t rowAlignment = 0;  // 0: rows as tight as the format allows
  uint32_t intervalStepUs = 0;  // 0: intervals as listed
  bool unplugged = false, stalled = false, streaming = false;
  int trouble = FAKE_V4L2_FRAME_WHOLE;
  uint32_t troubleEvery = 0;

  // Plain pointers to files that Fake::files owns: FakeClose takes a file out of here before it
  // destroys it.
  std::vector<File*> files;
  File* owner = nullptr;  // the file that allocated the buffers
  std::shared_ptr<Memory> memory;
  std::vector<Buffer> buffers;
  // Indices into buffers, oldest first. An index is in queued while its buffer's state is Queued
  // and in done while it is Done.
  std::deque<uint32_t> queued, done;
  uint32_t sequence = 0;
  // Asks the producer to end. It is part of the condition the producer waits on, so setting it has
  // to be followed by a notify.
  bool stopProducer = false;
  std::thread producer;

  int64_t filled = 0, missed = 0, streamStarts = 0;
};

// The descriptor is a real one from the kernel, so its number can't collide with another file the
// process has open. signalled remembers whether the eventfd's counter is up, which lets Signal
// write or read just on a change.
struct File {
  int fd = -1;  // an eventfd: readable while poll has something to report
  bool nonblocking = false;
  bool signalled = false;
  std::shared_ptr<Device> device;
};

// Holds the memory as well as the device, because the device drops its own pointer to the memory
// when the buffers are freed while the application may still have them mapped.
struct Mapping {
  std::shared_ptr<Device> device;
  std::shared_ptr<Memory> memory;
  size_t length;
};

// The three maps are keyed by device path, by descriptor and by the start address of a mapping.
// One condition variable serves the producers and the blocked VIDIOC_DQBUF calls, so each waiter
// has to check its own condition again after waking.
struct Fake {
  std::mutex mutex;
  std::condition_variable changed;
  std::map<std::string, std::shared_ptr<Device>> devices;
  std::map<int, std::unique_ptr<File>> files;
  std::map<void*, Mapping> mappings;
  int64_t ioctls = 0;  // on the fake's files
  std::vector<int> watches;  // eventfds of watch_devices, written as devices come and go
};

// Never destroyed: files may be closed from anywhere until the process ends.
// Held across fork, so that a child's copy is whole and unlocked.
Fake& TheFake() {
  static Fake* fake = [] {
    auto* made = new Fake;
    pthread_atfork([] { TheFake().mutex.lock(); }, [] { TheFake().mutex.unlock(); },
                   [] { TheFake().mutex.unlock(); });
    return made;
  }();
  return *fake;
}

// The lock must be held. The shared pointer returned keeps the device usable even if the path is
// taken out of the list while the lock is let go.
std::shared_ptr<Device> Find(const char* path) {
  auto it = TheFake().devices.find(path ? path : "");
  return it == TheFake().devices.end() ? nullptr : it->second;
}

// The lock must be held. The pointer is good only while the file stays in the map: after a wait
// that let the lock go, look it up again.
File* FindFile(int fd) {
  auto it = TheFake().files.find(fd);
  return it == TheFake().files.end() ? nullptr : it->second.get();
}

// Doubled so that the 1.5 bytes a pixel of 4:2:0 stay whole: the callers multiply by 3 and halve
// the product at the end.
uint32_t BytesPerPixelTimes2(uint32_t pixelformat) {
  switch (pixelformat) {
    case V4L2_PIX_FMT_GREY: return 2;
    case V4L2_PIX_FMT_NV12: case V4L2_PIX_FMT_NV21: case V4L2_PIX_FMT_YUV420: case V4L2_PIX_FMT_YVU420: return 3;
    case V4L2_PIX_FMT_BGR24: case V4L2_PIX_FMT_RGB24: return 6;
    case V4L2_PIX_FMT_XBGR32: case V4L2_PIX_FMT_ABGR32: case V4L2_PIX_FMT_BGR32: return 8;
    default: return 4;  // packed 4:2:2, and the most a compressed frame may take
  }
}

bool Compressed(uint32_t pixelformat) {
  return pixelformat == V4L2_PIX_FMT_MJPEG || pixelformat == V4L2_PIX_FMT_JPEG;
}

bool SemiPlanar(uint32_t pixelformat) {
  return pixelformat == V4L2_PIX_FMT_NV12 || pixelformat == V4L2_PIX_FMT_NV21;
}

bool Planar(uint32_t pixelformat) {
  return pixelformat == V4L2_PIX_FMT_YUV420 || pixelformat == V4L2_PIX_FMT_YVU420;
}

// Makes `mode` the current format, its interval included, and derives the row length and the image
// size from it. The callers that change a real device see to it that no buffers are allocated,
// because their length was taken from sizeimage.
void SetFormat(Device& d, const Mode& mode) {
  d.format = mode;
  const bool planar = SemiPlanar(mode.pixelformat) || Planar(mode.pixelformat);
  if (Compressed(mode.pixelformat)) {
    d.bytesperline = 0;
  } else {
    // For the planar formats this is the luma row alone, one byte a pixel; the chroma is counted
    // in sizeimage.
    d.bytesperline = planar ? mode.width : mode.width * BytesPerPixelTimes2(mode.pixelformat) / 2;
    // Rounds up to the alignment: 320 pixels of a 2-byte format take 640 bytes, which an alignment
    // of 256 makes 768.
    if (d.rowAlignment > 1) d.bytesperline = (d.bytesperline + d.rowAlignment - 1) / d.rowAlignment * d.rowAlignment;
  }
  d.sizeimage = mode.width * mode.height * BytesPerPixelTimes2(mode.pixelformat) / 2;
  if (d.rowAlignment > 1 && !Compressed(mode.pixelformat)) {
    // With padded rows the size has to follow bytesperline instead of the width. NV12 at 320x240
    // aligned to 256 has rows of 512: 512 * 240 + 512 * 120 = 184320 bytes. The two I420 chroma
    // planes have rows of half that length each.
    const uint32_t halfHeight = (mode.height + 1) / 2;
    d.sizeimage = d.bytesperline * mode.height + (SemiPlanar(mode.pixelformat) ? d.bytesperline * halfHeight
                                                  : Planar(mode.pixelformat)    ? d.bytesperline / 2 * 2 * halfHeight
                                                                                : 0);
  }
}

// A raw frame's rows in the buffer: offset, count, the picture's bytes in
// each, and the bytes from one to the next.
struct Rows {
  uint32_t offset, count, bytes, stride;
};

std::vector<Rows> RowsOf(const Device& d) {
  const Mode& m = d.format;
  // Odd sizes round up, so that the last column and row of pixels have chroma too.
  const uint32_t halfWidth = (m.width + 1) / 2, halfHeight = (m.height + 1) / 2;
  const uint32_t bpl = d.bytesperline;
  // The interleaved chroma has a pair of bytes for every two pixels, so its rows are as long as
  // the luma's (one byte longer for an odd width) and keep the full stride.
  if (SemiPlanar(m.pixelformat)) return {{0, m.height, m.width, bpl}, {bpl * m.height, halfHeight, halfWidth * 2, bpl}};
  if (Planar(m.pixelformat)) {
    const uint32_t chroma = bpl * m.height;
    // The second chroma plane starts where the first ends, padding included: bpl / 2 * halfHeight
    // bytes after it.
    return {{0, m.height, m.width, bpl},
            {chroma, halfHeight, halfWidth, bpl / 2},
            {chroma + bpl / 2 * halfHeight, halfHeight, halfWidth, bpl / 2}};
  }
  return {{0, m.height, m.width * BytesPerPixelTimes2(m.pixelformat) / 2, bpl}};
}

// What poll reports for `file` now.
short Revents(const File& file) {
  const Device& d = *file.device;
  // The order of these checks matters: an unplugged device reports that before anything else, and
  // a frame that is ready counts before the error for an empty queue.
  if (d.unplugged) return POLLERR | POLLHUP | POLLPRI;
  if (d.owner != &file || !d.streaming) return POLLERR;
  if (!d.done.empty()) return POLLIN | POLLRDNORM;
  // Streaming with no buffer queued and none done: no frame could arrive, so poll reports an error
  // instead of blocking.
  if (d.queued.empty()) return POLLERR;
  return 0;
}

void Signal(File& file) {
  bool ready = Revents(file) != 0;
  if (ready == file.signalled) return;
  uint64_t value = 1;
  // Writing adds 1 to the counter and makes the eventfd readable; reading sets it back to 0. The
  // descriptor is nonblocking, so neither can stall while the lock is held. An error condition
  // counts as news too, since a real poll has to return for it.
  ssize_t n = ready ? ::write(file.fd, &value, sizeof value) : ::read(file.fd, &value, sizeof value);
  (void)n;
  file.signalled = ready;
}

// To be called after each change that Revents looks at. It goes through all files of the device,
// because the same change can mean a frame for the owner and nothing for the others. The notify
// wakes blocked VIDIOC_DQBUF calls.
void SignalAll(Device& d) {
  for (File* f : d.files) Signal(*f);
  TheFake().changed.notify_all();
}

Control* FindControl(Device& d, uint32_t id) {
  for (Control& c : d.controls)
    if (c.id == id) return &c;
  return nullptr;
}

// How far Brightness lifts every byte of the picture.
int32_t BrightnessLift(Device& d) {
  // The lift is relative to the default: a default of 128 set to 138 adds 10, and a device without
  // the control adds nothing.
  const Control* c = FindControl(d, V4L2_CID_BRIGHTNESS);
  return c ? c->value - c->defaultValue : 0;
}

// Writes a picture that a test can recognise: one byte value throughout, taken from the frame's
// sequence number, with the full number in the first 8 bytes and the selected input in byte 8.
void Fill(Device& d, Buffer& b) {
  uint8_t* bytes = d.memory->view + b.offset;
  // A compressed frame takes a quarter of the buffer, but at least 16 bytes, so that bytesused
  // differs from the buffer's length as it would for real JPEG data.
  uint32_t size = Compressed(d.format.pixelformat) ? std::max<uint32_t>(16, b.length / 4) : d.sizeimage;
  size = std::min(size, b.length);
  // The sum is unsigned and wraps within a byte: sequence 1 with a lift of -3 gives 254.
  const int value = static_cast<int>((d.sequence + static_cast<uint32_t>(BrightnessLift(d))) & 0xff);
  if (d.rowAlignment > 1 && !Compressed(d.format.pixelformat)) {
    // Padding holds a byte no picture byte has.
    std::memset(bytes, value ^ 0x80, size);
    for (const Rows& rows : RowsOf(d)) {
      for (uint32_t r = 0; r < rows.count; ++r) {
        // Rows that would end beyond the frame are left out, so the write stays inside the buffer.
        if (rows.offset + r * rows.stride + rows.bytes <= size) std::memset(bytes + rows.offset + r * rows.stride, value, rows.bytes);
      }
    }
  } else {
    std::memset(bytes, value, size);
  }
  uint64_t sequence = d.sequence;
  std::memcpy(bytes, &sequence, std::min<size_t>(8, size));
  if (size > 8) bytes[8] = static_cast<uint8_t>(d.input);
  b.bytesused = size;
  b.damaged = false;
  // An interval of 0 switches trouble off and also keeps the modulo from dividing by zero. With 3,
  // the frames with sequence numbers 0, 3, 6 and so on are hit, and numbers used up by missed
  // frames count as well.
  if (d.troubleEvery && d.sequence % d.troubleEvery == 0) {
    switch (d.trouble) {
      case FAKE_V4L2_FRAME_DAMAGED: b.damaged = true; break;
      case FAKE_V4L2_FRAME_EMPTY: b.bytesused = 0; break;
      case FAKE_V4L2_FRAME_SHORT: b.bytesused = size / 2; break;
      // Just the reported count goes past the buffer; nothing is written beyond its end.
      case FAKE_V4L2_FRAME_OVERLONG: b.bytesused = b.length + 4096; break;
    }
  }
  b.sequence = d.sequence;
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  b.timestamp.tv_sec = now.tv_sec;
  b.timestamp.tv_usec = now.tv_nsec / 1000;
}

// The body of the producer thread. It holds the lock except while it waits, so filling a buffer
// and moving its index are one step to everyone else. It takes the device by shared pointer
// because the device may be replaced or unplugged while the thread runs.
void Produce(std::shared_ptr<Device> d) {
  Fake& fake = TheFake();
  std::unique_lock<std::mutex> lock(fake.mutex);
  // Worked out once, when the stream starts: an interval set by VIDIOC_S_PARM while streaming
  // changes the pace from the next start on.
  auto interval = std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double>(static_cast<double>(d->format.numerator) / d->format.denominator));
  Clock::time_point next = Clock::now() + interval;
  while (!d->stopProducer) {
    // The condition looks at stopProducer alone, so the notifies that SignalAll sends to other
    // waiters don't bring a frame forward.
    if (fake.changed.wait_until(lock, next, [&] { return d->stopProducer; })) break;
    // Adding to the planned time instead of to the present keeps the rate from drifting. A thread
    // that has fallen more than a whole interval behind starts over from now, so it doesn't send a
    // burst of late frames.
    next += interval;
    if (next < Clock::now()) next = Clock::now() + interval;
    // A stalled device uses up no sequence number, so a stall looks like silence and not like lost
    // frames.
    if (d->stalled) continue;
    // With no buffer to fill, the frame is lost but its number is used up: if frame 7 finds the
    // queue empty, the application gets 6 and then 8.
    if (d->queued.empty()) {
      ++d->missed;
      ++d->sequence;
      continue;
    }
    uint32_t index = d->queued.front();
    d->queued.pop_front();
    Fill(*d, d->buffers[index]);
    d->buffers[index].state = BufferState::Done;
    d->done.push_back(index);
    ++d->sequence;
    ++d->filled;
    SignalAll(*d);
  }
}

// Joins the producer with the lock let go meanwhile.
void StopProducer(Device& d, std::unique_lock<std::mutex>& lock) {
  // With no producer running this returns with the lock held throughout.
  if (!d.producer.joinable()) return;
  d.stopProducer = true;
  TheFake().changed.notify_all();
  // The thread is moved out of the device before the lock is let go, so a second caller in that
  // gap doesn't find it joinable and join it again. The join itself needs the lock free, because
  // the producer takes it again before it can see stopProducer and end.
  std::thread producer = std::move(d.producer);
  lock.unlock();
  producer.join();
  lock.lock();
  d.stopProducer = false;
}

// The producer has to be gone before the queues are emptied. The lock may be let go in here, so
// callers must not rely on what they read before the call.
void StreamOff(Device& d, std::unique_lock<std::mutex>& lock) {
  StopProducer(d, lock);
  d.streaming = false;
  d.queued.clear();
  d.done.clear();
  for (Buffer& b : d.buffers) b.state = BufferState::App;
  SignalAll(d);
}

// The queue lets go of its buffers; mapped ones live on as orphans.
void FreeBuffers(Device& d, std::unique_lock<std::mutex>& lock) {
  // Streaming stops first because the producer writes through d.memory and indexes d.buffers.
  StreamOff(d, lock);
  d.buffers.clear();
  d.memory.reset();
  // Without an owner, any open file may request buffers or change the format again.
  d.owner = nullptr;
  SignalAll(d);
}

int Fail(int error) {
  errno = error;
  return -1;
}

void FillBuffer(const Device& d, uint32_t index, v4l2_buffer* out) {
  const Buffer& b = d.buffers[index];
  // The type is saved because the memset below clears the caller's struct, which is both input and
  // output.
  uint32_t type = out->type;
  std::memset(out, 0, sizeof *out);
  out->index = index;
  out->type = type;
  out->memory = V4L2_MEMORY_MMAP;
  out->m.offset = static_cast<uint32_t>(b.offset);
  out->length = b.length;
  out->bytesused = b.state == BufferState::App ? b.bytesused : 0;
  out->flags = V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC | V4L2_BUF_FLAG_TSTAMP_SRC_SOE;
  if (b.state == BufferState::Queued) out->flags |= V4L2_BUF_FLAG_QUEUED;
  if (b.state == BufferState::Done) out->flags |= V4L2_BUF_FLAG_DONE;
  if (b.state == BufferState::App && b.damaged) out->flags |= V4L2_BUF_FLAG_ERROR;
  out->field = V4L2_FIELD_NONE;
  out->timestamp = b.timestamp;
  out->sequence = b.sequence;
}

// The listed mode of `pixelformat` nearest in size to width x height (any
// format's when it has none), at its first interval.
Mode Nearest(const Device& d, uint32_t pixelformat, uint32_t width, uint32_t height) {
  // The caller makes sure that the device has modes: front() is used for an unknown format and
  // must exist.
  bool known = false;
  for (const Mode& m : d.modes) known = known || m.pixelformat == pixelformat;
  if (!known) pixelformat = d.modes.front().pixelformat;
  const Mode* best = nullptr;
  Mode stepped{};
  long bestDistance = 0;
  for (const Mode& m : d.modes) {
    if (m.pixelformat != pixelformat) continue;
    Mode candidate = m;
    if (SizeRange(m)) {
      // A range is compared by the size it would give, not by its upper end, so a range that
      // contains the wanted size has distance 0.
      candidate.width = Stepped(width, m.minWidth, m.width, m.stepWidth);
      candidate.height = Stepped(height, m.minHeight, m.height, m.stepHeight);
    }
    long distance = std::labs(static_cast<long>(candidate.width) - width) +
                    std::labs(static_cast<long>(candidate.height) - height);
    // The distance is the difference in width plus that in height. For 800x600, 640x480 scores 160
    // + 120 = 280 and 1280x720 scores 480 + 120 = 600, so 640x480 wins. On a tie the earlier entry
    // of the list stays.
    if (!best || distance < bestDistance) {
      best = &m;
      stepped = candidate;
      bestDistance = distance;
    }
  }
  return stepped;
}

// A size or format the device lacks is not an error: it is replaced by the nearest one, and the
// caller reads from the struct what it got. VIDIOC_G_FMT and a successful VIDIOC_S_FMT share the
// answer at the end.
int FormatIoctl(Device& d, File& file, unsigned long request, v4l2_format* f) {
  if (f->type != V4L2_BUF_TYPE_VIDEO_CAPTURE || d.modes.empty()) return Fail(EINVAL);
  if (request == VIDIOC_S_FMT || request == VIDIOC_TRY_FMT) {
    Mode mode = Nearest(d, f->fmt.pix.pixelformat, f->fmt.pix.width, f->fmt.pix.height);
    if (request == VIDIOC_S_FMT) {
      if (d.owner && d.owner != &file) return Fail(EBUSY);
      // Buffers were sized for the current format, so it is fixed while there are any, even for
      // their owner. A request for 0 buffers frees it.
      if (!d.buffers.empty()) return Fail(EBUSY);
      // Setting the format already in use leaves everything as it is, above all the interval that
      // VIDIOC_S_PARM chose; SetFormat would put back the mode's first one.
      if (mode.pixelformat != d.format.pixelformat || mode.width != d.format.width ||
          mode.height != d.format.height) {
        SetFormat(d, mode);
      }
    } else {
      // VIDIOC_TRY_FMT must not touch the device, so the sizes are worked out on a scratch one.
      // The row alignment is the one setting besides the mode that SetFormat reads.
      Device copy;
      copy.rowAlignment = d.rowAlignment;
      SetFormat(copy, mode);
      std::memset(&f->fmt.pix, 0, sizeof f->fmt.pix);
      f->fmt.pix.pixelformat = mode.pixelformat;
      f->fmt.pix.width = mode.width;
      f->fmt.pix.height = mode.height;
      f->fmt.pix.bytesperline = copy.bytesperline;
      f->fmt.pix.sizeimage = copy.sizeimage;
      f->fmt.pix.field = V4L2_FIELD_NONE;
      f->fmt.pix.colorspace = V4L2_COLORSPACE_SRGB;
      return 0;
    }
  }
  std::memset(&f->fmt.pix, 0, sizeof f->fmt.pix);
  f->fmt.pix.pixelformat = d.format.pixelformat;
  f->fmt.pix.width = d.format.width;
  f->fmt.pix.height = d.format.height;
  f->fmt.pix.bytesperline = d.bytesperline;
  f->fmt.pix.sizeimage = d.sizeimage;
  f->fmt.pix.field = V4L2_FIELD_NONE;
  f->fmt.pix.colorspace = V4L2_COLORSPACE_SRGB;
  return 0;
}

int ParmIoctl(Device& d, File& file, unsigned long request, v4l2_streamparm* p) {
  if (p->type != V4L2_BUF_TYPE_VIDEO_CAPTURE || d.modes.empty()) return Fail(EINVAL);
  if (request == VIDIOC_S_PARM) {
    if (d.owner && d.owner != &file) return Fail(EBUSY);
    const v4l2_fract wanted = p->parm.capture.timeperframe;
    // A zero denominator becomes 0 seconds, which the search below turns into the shortest
    // interval on offer.
    double seconds = wanted.denominator ? static_cast<double>(wanted.numerator) / wanted.denominator : 0;
    const Mode* best = nullptr;
    double bestDistance = 0;
    v4l2_fract set{};
    for (const Mode& m : d.modes) {
      // Only intervals offered for the current format and size are candidates, so the format has
      // to be set before the interval.
      if (!Offers(m, d.format.pixelformat, d.format.width, d.format.height)) continue;
      v4l2_fract candidate{m.numerator, m.denominator};
      if (m.maxDenominator) {
        // Any interval of the range: the one asked, else its nearer end.
        const double shortest = static_cast<double>(m.numerator) / m.denominator;
        const double longest = static_cast<double>(m.maxNumerator) / m.maxDenominator;
        if (seconds > longest) candidate = {m.maxNumerator, m.maxDenominator};
        else if (seconds > shortest) candidate = wanted;
      }
      // For an interval between two listed ones the nearer in seconds wins, and on a tie the
      // earlier one in the list.
      double distance = std::abs(static_cast<double>(candidate.numerator) / candidate.denominator - seconds);
      if (!best || distance < bestDistance) {
        best = &m;
        set = candidate;
        bestDistance = distance;
      }
    }
    if (best) {
      d.format.numerator = set.numerator;
      d.format.denominator = set.denominator;
    }
    if (d.intervalStepUs) {
      // Rounds the interval to whole device steps. With a step of 1000 us, 1/30 s is 33333.3 us,
      // which gives 33 steps or 33000/1000000, reduced to 33/1000. At least one step is kept, so
      // the interval never becomes 0.
      const double us = 1e6 * d.format.numerator / d.format.denominator;
      const uint32_t steps = std::max<uint32_t>(1, static_cast<uint32_t>(std::lround(us / d.intervalStepUs)));
      uint32_t numerator = steps * d.intervalStepUs, denominator = 1000000;
      const uint32_t common = std::gcd(numerator, denominator);
      d.format.numerator = numerator / common;
      d.format.denominator = denominator / common;
    }
  }
  std::memset(&p->parm.capture, 0, sizeof p->parm.capture);
  p->parm.capture.capability = V4L2_CAP_TIMEPERFRAME;
  p->parm.capture.timeperframe.numerator = d.format.numerator;
  p->parm.capture.timeperframe.denominator = d.format.denominator;
  return 0;
}

// Allocates the buffers and makes the file their owner. After that other files get EBUSY for
// setting the format or interval, for requesting buffers and for using or streaming them, until
// the owner frees them or closes.
int RequestBuffers(Device& d, File& file, v4l2_requestbuffers* r, std::unique_lock<std::mutex>& lock) {
  if (r->type != V4L2_BUF_TYPE_VIDEO_CAPTURE || r->memory != V4L2_MEMORY_MMAP) return Fail(EINVAL);
  if ((d.owner && d.owner != &file) || d.streaming) return Fail(EBUSY);
  r->capabilities = V4L2_BUF_CAP_SUPPORTS_MMAP | V4L2_BUF_CAP_SUPPORTS_ORPHANED_BUFS;
  std::memset(r->reserved, 0, sizeof r->reserved);
  // The old buffers go before the count is looked at, so a request for 0 is the way to free them,
  // and a new request replaces the former set.
  FreeBuffers(d, lock);
  if (r->count == 0) return 0;
  // The caller gets between 2 and 8 buffers and reads the real number from r->count: 1 becomes 2
  // and 32 becomes 8.
  uint32_t count = std::min<uint32_t>(std::max<uint32_t>(r->count, 2), 8);
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  // Buffers start on page boundaries because mmap takes only such offsets. With pages of 4096
  // bytes, an image of 460800 bytes fills 112.5 pages and takes 113, or 462848 bytes.
  const size_t stride = (d.sizeimage + page - 1) / page * page;
  auto memory = std::make_shared<Memory>();
  memory->size = stride * count;
  memory->fd = memfd_create("fake-v4l2", MFD_CLOEXEC);
  // On this and the next failure the shared pointer releases what was made, and the device is left
  // with no buffers and no owner.
  if (memory->fd < 0 || ftruncate(memory->fd, static_cast<off_t>(memory->size)) != 0) return Fail(ENOMEM);
  void* view = ::mmap(nullptr, memory->size, PROT_READ | PROT_WRITE, MAP_SHARED, memory->fd, 0);
  if (view == MAP_FAILED) return Fail(ENOMEM);
  memory->view = static_cast<uint8_t*>(view);
  d.memory = memory;
  d.buffers.resize(count);
  for (uint32_t i = 0; i < count; ++i) {
    d.buffers[i].offset = stride * i;
    d.buffers[i].length = d.sizeimage;
  }
  d.owner = &file;
  r->count = count;
  SignalAll(d);
  return 0;
}

int BufferIoctl(Device& d, File& file, unsigned long request, v4l2_buffer* b, std::unique_lock<std::mutex>& lock) {
  if (b->type != V4L2_BUF_TYPE_VIDEO_CAPTURE) return Fail(EINVAL);
  // Buffers owned by another file give EBUSY; no buffers at all give EINVAL.
  if (d.owner != &file) return d.owner ? Fail(EBUSY) : Fail(EINVAL);
  if (request == VIDIOC_DQBUF) {
    if (b->memory != V4L2_MEMORY_MMAP) return Fail(EINVAL);
    // Copied now because `file` may have been destroyed by the time the wait below returns.
    const int fd = file.fd;
    while (d.done.empty()) {
      if (!d.streaming) return Fail(EINVAL);
      if (file.nonblocking) return Fail(EAGAIN);
      TheFake().changed.wait(lock);
      // The wait lets the lock go, so everything has to be checked again. The file comes first, as
      // the later checks read it; the device itself is kept alive by FakeIoctl.
      if (FindFile(fd) != &file) return Fail(EBADF);  // closed meanwhile
      if (d.unplugged) return Fail(ENODEV);
      if (d.owner != &file) return Fail(EINVAL);
    }
    uint32_t index = d.done.front();
    d.done.pop_front();
    // The buffer belongs to the application before FillBuffer runs, because the byte count and the
    // error flag are reported in that state alone.
    d.buffers[index].state = BufferState::App;
    FillBuffer(d, index, b);
    b->bytesused = d.buffers[index].bytesused;
    SignalAll(d);
    return 0;
  }
  if (b->index >= d.buffers.size()) return Fail(EINVAL);
  if (request == VIDIOC_QUERYBUF) {
    FillBuffer(d, b->index, b);
    return 0;
  }
  // VIDIOC_QBUF
  if (b->memory != V4L2_MEMORY_MMAP || d.buffers[b->index].state != BufferState::App) return Fail(EINVAL);
  // The state and the queue have to change together. The state check above is what keeps an index
  // from being queued twice.
  d.buffers[b->index].state = BufferState::Queued;
  d.queued.push_back(b->index);
  FillBuffer(d, b->index, b);
  SignalAll(d);
  return 0;
}

// What a set of `value` becomes (an integer rounded to the step), or the errno
// that refuses it.
int CheckValue(const Control& c, int32_t* value) {
  // The order decides which error a caller sees: read-only comes before the range, and the range
  // before a hidden menu item.
  if (c.flags & V4L2_CTRL_FLAG_READ_ONLY) return EACCES;
  if (*value < c.minimum || *value > c.maximum) return ERANGE;
  if (c.type == V4L2_CTRL_TYPE_MENU &&
      std::find(c.hiddenItems.begin(), c.hiddenItems.end(), *value) != c.hiddenItems.end()) {
    return EINVAL;
  }
  if (c.type == V4L2_CTRL_TYPE_INTEGER && c.step > 1) {
    // Rounds to the nearest step counted from the minimum, in 64 bits so that the sum can't
    // overflow. With 0 to 255 in steps of 10, 255 gives 26 steps or 260, which is past the maximum
    // and becomes 250.
    int64_t steps = (static_cast<int64_t>(*value) - c.minimum + c.step / 2) / c.step;
    int64_t rounded = c.minimum + steps * c.step;
    if (rounded > c.maximum) rounded -= c.step;
    *value = static_cast<int32_t>(rounded);
  }
  return 0;
}

int QueryControl(Device& d, v4l2_queryctrl* q) {
  const Control* found = nullptr;
  if (q->id & V4L2_CTRL_FLAG_NEXT_CTRL) {
    // With the "next" flag the id means "the smallest one above this", so a caller can start at 0
    // and walk all controls in rising order, whatever order they were added in. EINVAL ends the
    // walk.
    uint32_t after = q->id & ~(V4L2_CTRL_FLAG_NEXT_CTRL | V4L2_CTRL_FLAG_NEXT_COMPOUND);
    for (const Control& c : d.controls)
      if (c.id > after && (!found || c.id < found->id)) found = &c;
  } else {
    found = FindControl(d, q->id);
  }
  if (!found) return Fail(EINVAL);
  std::memset(q, 0, sizeof *q);
  q->id = found->id;
  q->type = found->type;
  std::snprintf(reinterpret_cast<char*>(q->name), sizeof q->name, "Control %08x", found->id);
  q->minimum = found->minimum;
  q->maximum = found->maximum;
  q->step = found->step;
  q->default_value = found->defaultValue;
  q->flags = found->flags;
  return 0;
}

int QueryMenu(Device& d, v4l2_querymenu* m) {
  const Control* c = FindControl(d, m->id);
  if (!c || c->type != V4L2_CTRL_TYPE_MENU) return Fail(EINVAL);
  // Menu entries run from minimum to maximum, and hidden ones in between answer EINVAL. A caller
  // therefore has to try each index and can't stop at the first failure.
  int32_t index = static_cast<int32_t>(m->index);
  if (index < c->minimum || index > c->maximum ||
      std::find(c->hiddenItems.begin(), c->hiddenItems.end(), index) != c->hiddenItems.end()) {
    return Fail(EINVAL);
  }
  std::memset(m->name, 0, sizeof m->name);
  std::snprintf(reinterpret_cast<char*>(m->name), sizeof m->name, "Item %d", index);
  return 0;
}

int SingleControl(Device& d, unsigned long request, v4l2_control* c) {
  Control* control = FindControl(d, c->id);
  if (!control) return Fail(EINVAL);
  if (request == VIDIOC_S_CTRL) {
    int32_t value = c->value;
    if (int error = CheckValue(*control, &value)) return Fail(error);
    control->value = value;
  }
  // A set returns the value in effect, which may have been rounded to the step.
  c->value = control->value;
  return 0;
}

// All or nothing: every control is checked before any is set.
int ExtendedControls(Device& d, unsigned long request, v4l2_ext_controls* e) {
  // Besides the current and default values, a control class is accepted here: its id has zeros in
  // the low 16 bits.
  if (e->which != V4L2_CTRL_WHICH_CUR_VAL && e->which != V4L2_CTRL_WHICH_DEF_VAL &&
      (e->which & 0xffff) != 0) {
    return Fail(EINVAL);
  }
  if (e->count == 0) return 0;
  if (e->count > 1024) return Fail(EINVAL);
  if (!e->controls) return Fail(EFAULT);
  // Holds the checked and rounded values until the whole list has passed, so an error in the last
  // entry leaves the first ones unset.
  std::vector<int32_t> values(e->count);
  for (uint32_t i = 0; i < e->count; ++i) {
    Control* control = FindControl(d, e->controls[i].id);
    int error = control ? 0 : EINVAL;
    if (control) {
      values[i] = e->which == V4L2_CTRL_WHICH_DEF_VAL ? control->defaultValue : control->value;
      if (request != VIDIOC_G_EXT_CTRLS) {
        if (e->which == V4L2_CTRL_WHICH_DEF_VAL) return Fail(EINVAL);
        values[i] = e->controls[i].value;
        error = CheckValue(*control, &values[i]);
      }
    }
    if (error) {
      // For a set, an index equal to the count says that nothing was applied; a get or a try names
      // the entry that failed.
      e->error_idx = request == VIDIOC_S_EXT_CTRLS ? e->count : i;
      return Fail(error);
    }
  }
  for (uint32_t i = 0; i < e->count; ++i) {
    // FindControl can't come back empty here, because the first pass returned on any unknown id.
    // The try request skips this line and just reports the values a set would give.
    if (request == VIDIOC_S_EXT_CTRLS) FindControl(d, e->controls[i].id)->value = values[i];
    e->controls[i].value = values[i];
  }
  return 0;
}

// Runs with the lock held, though stopping a stream or waiting for a frame lets it go for a time.
// An unplugged device refuses every request before its argument is looked at.
int DeviceIoctl(File& file, unsigned long request, void* argument, std::unique_lock<std::mutex>& lock) {
  Device& d = *file.device;
  if (d.unplugged) return Fail(ENODEV);
  if (!argument) return Fail(EFAULT);
  switch (request) {
    case VIDIOC_QUERYCAP: {
      auto* c = static_cast<v4l2_capability*>(argument);
      std::memset(c, 0, sizeof *c);
      // The struct was cleared and one byte is held back, so a name that is too long is cut and
      // still ends in a zero.
      std::strncpy(reinterpret_cast<char*>(c->driver), "orvel_fake", sizeof c->driver - 1);
      std::strncpy(reinterpret_cast<char*>(c->card), d.card.c_str(), sizeof c->card - 1);
      std::strncpy(reinterpret_cast<char*>(c->bus_info), (d.busInfo.empty() ? "platform:" + d.path : d.busInfo).c_str(),
                   sizeof c->bus_info - 1);
      c->version = (6u << 16) | (1u << 8);
      c->device_caps = d.caps;
      c->capabilities = d.caps | V4L2_CAP_DEVICE_CAPS;
      return 0;
    }
    case VIDIOC_ENUM_FMT: {
      auto* f = static_cast<v4l2_fmtdesc*>(argument);
      if (f->type != V4L2_BUF_TYPE_VIDEO_CAPTURE) return Fail(EINVAL);
      // Each format is listed once, at the place of its first mode, however many sizes and
      // intervals it has.
      std::vector<uint32_t> formats;
      for (const Mode& m : d.modes) {
        if (std::find(formats.begin(), formats.end(), m.pixelformat) == formats.end()) formats.push_back(m.pixelformat);
      }
      if (f->index >= formats.size()) return Fail(EINVAL);
      uint32_t index = f->index, type = f->type;
      std::memset(f, 0, sizeof *f);
      f->index = index;
      f->type = type;
      f->pixelformat = formats[index];
      f->flags = Compressed(formats[index]) ? V4L2_FMT_FLAG_COMPRESSED : 0;
      std::memcpy(f->description, &formats[index], 4);
      return 0;
    }
    case VIDIOC_ENUM_FRAMESIZES: {
      auto* s = static_cast<v4l2_frmsizeenum*>(argument);
      for (const Mode& m : d.modes) {
        if (m.pixelformat != s->pixel_format || !SizeRange(m)) continue;
        // A range describes all its sizes in one answer, so index 1 already ends the list.
        if (s->index != 0) return Fail(EINVAL);
        s->type = m.stepWidth == 1 && m.stepHeight == 1 ? V4L2_FRMSIZE_TYPE_CONTINUOUS : V4L2_FRMSIZE_TYPE_STEPWISE;
        s->stepwise = {m.minWidth, m.width, m.stepWidth, m.minHeight, m.height, m.stepHeight};
        return 0;
      }
      // Modes that differ only in their interval share a size, so duplicates are dropped to keep
      // the index counting sizes.
      std::vector<std::pair<uint32_t, uint32_t>> sizes;
      for (const Mode& m : d.modes) {
        auto size = std::make_pair(m.width, m.height);
        if (m.pixelformat == s->pixel_format && std::find(sizes.begin(), sizes.end(), size) == sizes.end())
          sizes.push_back(size);
      }
      if (s->index >= sizes.size()) return Fail(EINVAL);
      s->type = V4L2_FRMSIZE_TYPE_DISCRETE;
      s->discrete.width = sizes[s->index].first;
      s->discrete.height = sizes[s->index].second;
      return 0;
    }
    case VIDIOC_ENUM_FRAMEINTERVALS: {
      auto* i = static_cast<v4l2_frmivalenum*>(argument);
      std::vector<const Mode*> intervals;
      for (const Mode& m : d.modes) {
        if (Offers(m, i->pixel_format, i->width, i->height)) intervals.push_back(&m);
      }
      if (i->index >= intervals.size()) return Fail(EINVAL);
      if (intervals[i->index]->maxDenominator) {
        const Mode& m = *intervals[i->index];
        i->type = V4L2_FRMIVAL_TYPE_CONTINUOUS;
        i->stepwise.min = {m.numerator, m.denominator};
        i->stepwise.max = {m.maxNumerator, m.maxDenominator};
        i->stepwise.step = {1, 1};
        return 0;
      }
      i->type = V4L2_FRMIVAL_TYPE_DISCRETE;
      i->discrete.numerator = intervals[i->index]->numerator;
      i->discrete.denominator = intervals[i->index]->denominator;
      return 0;
    }
    case VIDIOC_G_FMT:
    case VIDIOC_S_FMT:
    case VIDIOC_TRY_FMT:
      return FormatIoctl(d, file, request, static_cast<v4l2_format*>(argument));
    case VIDIOC_G_PARM:
    case VIDIOC_S_PARM:
      return ParmIoctl(d, file, request, static_cast<v4l2_streamparm*>(argument));
    case VIDIOC_REQBUFS:
      return RequestBuffers(d, file, static_cast<v4l2_requestbuffers*>(argument), lock);
    case VIDIOC_QUERYBUF:
    case VIDIOC_QBUF:
    case VIDIOC_DQBUF:
      return BufferIoctl(d, file, request, static_cast<v4l2_buffer*>(argument), lock);
    case VIDIOC_STREAMON:
    case VIDIOC_STREAMOFF: {
      if (*static_cast<int*>(argument) != V4L2_BUF_TYPE_VIDEO_CAPTURE) return Fail(EINVAL);
      // Streaming belongs to the file that owns the buffers, so buffers have to be requested
      // first.
      if (d.owner != &file) return d.owner ? Fail(EBUSY) : Fail(EINVAL);
      if (request == VIDIOC_STREAMOFF) {
        StreamOff(d, lock);
        return 0;
      }
      if (d.streaming) return 0;
      d.streaming = true;
      ++d.streamStarts;
      // The new thread waits for the lock, which is held until this ioctl is done. d.producer
      // holds no running thread here: StreamOff clears streaming only after StopProducer has moved
      // the old one out, and assigning over a joinable thread would end the process.
      d.producer = std::thread(Produce, file.device);
      SignalAll(d);
      return 0;
    }
    case VIDIOC_ENUMINPUT: {
      auto* in = static_cast<v4l2_input*>(argument);
      if (in->index >= d.inputs.size()) return Fail(EINVAL);
      uint32_t index = in->index;
      std::memset(in, 0, sizeof *in);
      in->index = index;
      std::strncpy(reinterpret_cast<char*>(in->name), d.inputs[index].name.c_str(), sizeof in->name - 1);
      in->type = d.inputs[index].type;
      return 0;
    }
    case VIDIOC_G_INPUT:
      *static_cast<int*>(argument) = static_cast<int>(d.input);
      return 0;
    case VIDIOC_S_INPUT: {
      int index = *static_cast<int*>(argument);
      if (index < 0 || static_cast<size_t>(index) >= d.inputs.size()) return Fail(EINVAL);
      // The input can't change under a running stream, whose frames carry its number.
      if (d.streaming) return Fail(EBUSY);
      d.input = static_cast<uint32_t>(index);
      return 0;
    }
    case VIDIOC_QUERYCTRL:
      return QueryControl(d, static_cast<v4l2_queryctrl*>(argument));
    case VIDIOC_QUERYMENU:
      return QueryMenu(d, static_cast<v4l2_querymenu*>(argument));
    case VIDIOC_G_CTRL:
    case VIDIOC_S_CTRL:
      return SingleControl(d, request, static_cast<v4l2_control*>(argument));
    case VIDIOC_G_EXT_CTRLS:
    case VIDIOC_S_EXT_CTRLS:
    case VIDIOC_TRY_EXT_CTRLS:
      return ExtendedControls(d, request, static_cast<v4l2_ext_controls*>(argument));
    default:
      // ENOTTY is the kernel's answer to a request that a device doesn't know.
      return Fail(ENOTTY);
  }
}

int FakeOpen(const char* path, int flags) {
  Fake& fake = TheFake();
  std::lock_guard<std::mutex> lock(fake.mutex);
  std::shared_ptr<Device> device = Find(path);
  // Paths the fake doesn't know go to the real system call, and the other calls do the same with
  // descriptors that aren't its own.
  if (!device) return ::open(path, flags);
  // Can be met while fake_v4l2_add_device replaces a device: the old one is still listed when
  // stopping its producer lets the lock go.
  if (device->unplugged) return Fail(ENOENT);
  int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (fd < 0) return -1;
  auto file = std::make_unique<File>();
  file->fd = fd;
  file->nonblocking = (flags & O_NONBLOCK) != 0;
  file->device = device;
  device->files.push_back(file.get());
  // A new file owns no buffers, so poll has an error to report at once, and the eventfd has to say
  // so from the start.
  Signal(*file);
  fake.files[fd] = std::move(file);
  return fd;
}

int FakeClose(int fd) {
  Fake& fake = TheFake();
  std::unique_lock<std::mutex> lock(fake.mutex);
  // A watch descriptor is not a File, so it is taken off the list here and then closed by the
  // branch for foreign descriptors.
  auto watch = std::find(fake.watches.begin(), fake.watches.end(), fd);
  if (watch != fake.watches.end()) fake.watches.erase(watch);
  File* file = FindFile(fd);
  if (!file) {
    lock.unlock();
    return ::close(fd);
  }
  Device& d = *file->device;
  // An owner that closes without stopping gives up its stream and buffers as well. Mappings stay
  // valid, because they hold the memory themselves.
  if (d.owner == file) FreeBuffers(d, lock);
  d.files.erase(std::find(d.files.begin(), d.files.end(), file));
  fake.files.erase(fd);
  // Closed last and still under the lock: the kernel may reuse the number at once, and by then it
  // must be gone from the map.
  return ::close(fd);
}

int FakeIoctl(int fd, unsigned long request, void* argument) {
  Fake& fake = TheFake();
  std::unique_lock<std::mutex> lock(fake.mutex);
  File* file = FindFile(fd);
  if (!file) {
    // The lock is let go first, because a real ioctl may block for long.
    lock.unlock();
    return ::ioctl(fd, request, argument);
  }
  ++fake.ioctls;
  std::shared_ptr<Device> keep = file->device;  // the file may close while the lock is let go
  return DeviceIoctl(*file, request, argument, lock);
}

void* FakeMmap(void* address, size_t length, int protection, int flags, int fd, off_t offset) {
  Fake& fake = TheFake();
  std::lock_guard<std::mutex> lock(fake.mutex);
  File* file = FindFile(fd);
  if (!file) return ::mmap(address, length, protection, flags, fd, offset);
  Device& d = *file->device;
  if (d.unplugged) {
    errno = ENODEV;
    return MAP_FAILED;
  }
  // The offset picks the buffer, and it has to be exactly the one that VIDIOC_QUERYBUF reported.
  const Buffer* buffer = nullptr;
  for (const Buffer& b : d.buffers) {
    if (static_cast<off_t>(b.offset) == offset) buffer = &b;
  }
  // The length may go up to the image size rounded to 4096: an image of 5000 bytes can be mapped
  // with 5000 or with 8192.
  if (d.owner != file || !buffer || length == 0 || length > ((buffer->length + 4095) & ~size_t{4095}) ||
      !(flags & MAP_SHARED)) {
    errno = EINVAL;
    return MAP_FAILED;
  }
  void* mapped = ::mmap(address, length, protection, flags, d.memory->fd, offset);
  // The entry keeps the memory alive after the device frees its buffers, and it is what
  // fake_v4l2_mapped_buffers and fake_v4l2_is_mapped look at.
  if (mapped != MAP_FAILED) fake.mappings[mapped] = Mapping{file->device, d.memory, length};
  return mapped;
}

int FakeMunmap(void* address, size_t length) {
  Fake& fake = TheFake();
  std::lock_guard<std::mutex> lock(fake.mutex);
  fake.mappings.erase(address);  // its memory goes with the last mapping
  return ::munmap(address, length);
}

// Lets the kernel do the waiting: for the fake's files it polls the eventfd for POLLIN, then
// replaces the result with what Revents says. Real descriptors in the same array keep their own
// events and results.
int FakePoll(struct pollfd* fds, nfds_t count, int timeout) {
  Fake& fake = TheFake();
  std::vector<short> events(count);
  {
    std::lock_guard<std::mutex> lock(fake.mutex);
    for (nfds_t i = 0; i < count; ++i) {
      events[i] = fds[i].events;
      if (FindFile(fds[i].fd)) fds[i].events = POLLIN;  // the eventfd: readable while there is news
    }
  }
  // Waits without the lock, as the producer needs it to fill a frame and wake this call.
  int ready = ::poll(fds, count, timeout);
  std::lock_guard<std::mutex> lock(fake.mutex);
  // The caller's array gets its events back before any return, errors included, so it can be used
  // for the next poll.
  for (nfds_t i = 0; i < count; ++i) fds[i].events = events[i];
  if (ready < 0) return ready;
  ready = 0;
  for (nfds_t i = 0; i < count; ++i) {
    if (File* file = FindFile(fds[i].fd)) {
      // As with the real poll, errors and hang-ups are reported whether asked for or not, the rest
      // only on request. The count is made anew because this state may differ from the one that
      // woke the poll.
      fds[i].revents = Revents(*file) & (fds[i].events | POLLERR | POLLHUP);
    }
    if (fds[i].revents) ++ready;
  }
  return ready;
}

// Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole path is returned.
std::string BaseName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

constexpr char kByIdDirectory[] = "/dev/v4l/by-id";
constexpr char kSysfsNodes[] = "/sys/class/video4linux/";

// udev's by-id directory holds the plugged devices' links, and nothing of the
// machine's own: the fake's world is its devices.
int FakeListDirectory(const char* path, void (*each)(const char* name, void* context), void* context) {
  if (std::strcmp(path, kByIdDirectory) != 0) {
    DIR* directory = ::opendir(path);
    if (!directory) return -1;
    while (const dirent* entry = ::readdir(directory)) {
      if (entry->d_name[0] != '.') each(entry->d_name, context);
    }
    ::closedir(directory);
    return 0;
  }
  // The names are copied so that the callback runs without the lock: it may call back into the
  // fake, whose mutex can't be locked twice by one thread.
  std::vector<std::string> names;
  {
    std::lock_guard<std::mutex> lock(TheFake().mutex);
    for (const auto& entry : TheFake().devices) {
      if (!entry.second->unplugged && !entry.second->byId.empty()) names.push_back(entry.second->byId);
    }
  }
  for (const std::string& name : names) each(name.c_str(), context);
  return 0;
}

// Answers like readlink and read: no zero at the end, and text that is too long is cut to the
// buffer's size.
ssize_t Answer(const std::string& text, char* buffer, size_t size) {
  const size_t length = std::min(text.size(), size);
  std::memcpy(buffer, text.data(), length);
  return static_cast<ssize_t>(length);
}

ssize_t FakeReadlink(const char* path, char* buffer, size_t size) {
  const std::string asked = path;
  // sizeof counts the array's closing zero, which makes it the length of the directory plus its
  // slash. The same number, used in substr below, therefore starts right after the slash.
  if (asked.compare(0, sizeof kByIdDirectory, std::string(kByIdDirectory) + "/") != 0) return ::readlink(path, buffer, size);
  std::lock_guard<std::mutex> lock(TheFake().mutex);
  for (const auto& entry : TheFake().devices) {
    const Device& d = *entry.second;
    if (!d.unplugged && !d.byId.empty() && asked.substr(sizeof kByIdDirectory) == d.byId) {
      // The link is relative to the by-id directory: two levels up from /dev/v4l/by-id is /dev,
      // where the node's name follows.
      return Answer("../../" + BaseName(d.path), buffer, size);
    }
  }
  return Fail(ENOENT);
}

// A device's sysfs node: its serial (when it has one) and its index on the device (0).
ssize_t FakeReadText(const char* path, char* buffer, size_t size) {
  const std::string asked = path;
  std::lock_guard<std::mutex> lock(TheFake().mutex);
  for (const auto& entry : TheFake().devices) {
    const Device& d = *entry.second;
    const std::string node = kSysfsNodes + BaseName(d.path) + "/";
    // No match moves on to the next device; if none matches, the path is read as a real file after
    // the loop.
    if (d.unplugged || asked.compare(0, node.size(), node) != 0) continue;
    const std::string attribute = asked.substr(node.size());
    if (attribute == "index") return Answer("0\n", buffer, size);
    if (attribute == "device/../serial" && !d.serial.empty()) return Answer(d.serial + "\n", buffer, size);
    return Fail(ENOENT);
  }
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  const ssize_t length = ::read(fd, buffer, size);
  ::close(fd);
  return length;
}

// Devices of the fake come and go as add_device and unplug say; the
// machine's own are not watched.
int FakeWatchDevices() {
  const int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (fd < 0) return -1;
  std::lock_guard<std::mutex> lock(TheFake().mutex);
  TheFake().watches.push_back(fd);
  return fd;
}

int FakeDevicesChanged(int fd) {
  uint64_t count = 0;
  // Reading sets the counter back to 0, so several changes since the last call are reported once.
  // With nothing new the nonblocking read fails and the answer is 0.
  return ::read(fd, &count, sizeof count) == sizeof count && count > 0 ? 1 : 0;
}

// With the fake's lock held.
void TellWatches() {
  const uint64_t one = 1;
  for (int fd : TheFake().watches) {
    const ssize_t written = ::write(fd, &one, sizeof one);
    (void)written;  // a counter that is full has news waiting anyway
  }
}

// Filled by position, so the order has to follow the fields of orvel_v4l2_calls.
constexpr orvel_v4l2_calls kCalls = {FakeOpen,   FakeClose,         FakeIoctl,    FakeMmap,         FakeMunmap,
                                     FakePoll,   FakeListDirectory, FakeReadlink, FakeReadText,     FakeWatchDevices,
                                     FakeDevicesChanged};

// The flag is set first because StopProducer lets the lock go: a call that gets in then, or a
// VIDIOC_DQBUF that wakes, already sees the device as gone. Buffers and files stay until their
// owners close them.
void Unplug(Device& d, std::unique_lock<std::mutex>& lock) {
  d.unplugged = true;
  TellWatches();
  StopProducer(d, lock);
  SignalAll(d);
}

// Shared by the queries below: takes the lock, finds the device and returns `none` when nothing is
// listed at the path, as is the case after an unplug.
template <class T, class Read>
T Observe(const char* path, T none, Read read) {
  std::lock_guard<std::mutex> lock(TheFake().mutex);
  std::shared_ptr<Device> d = Find(path);
  return d ? read(*d) : none;
}

}  // namespace

const orvel_v4l2_calls* fake_v4l2_calls(void) { return &kCalls; }

void fake_v4l2_reset(void) {
  Fake& fake = TheFake();
  std::unique_lock<std::mutex> lock(fake.mutex);
  // The list is emptied before any device is unplugged, so no path can be opened while stopping a
  // producer lets the lock go. Open files, mappings, watches and the ioctl count carry on.
  auto devices = std::move(fake.devices);
  fake.devices.clear();
  for (auto& entry : devices) Unplug(*entry.second, lock);
}

void fake_v4l2_add_device(const char* path, const char* card, uint32_t caps) {
  Fake& fake = TheFake();
  std::unique_lock<std::mutex> lock(fake.mutex);
  // A path that is in use gets a new device: the old one counts as unplugged, and files open on it
  // don't move over.
  if (std::shared_ptr<Device> old = Find(path)) Unplug(*old, lock);
  auto d = std::make_shared<Device>();
  d->path = path;
  d->card = card;
  // Caps of 0 ask for the usual streaming capture device.
  d->caps = caps ? caps : V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
  d->inputs.push_back({"Camera 1", V4L2_INPUT_TYPE_CAMERA});
  fake.devices[path] = d;
  TellWatches();
}

int fake_v4l2_set_identity(const char* path, const char* bus_info, const char* by_id, const char* serial) {
  std::lock_guard<std::mutex> lock(TheFake().mutex);
  std::shared_ptr<Device> d = Find(path);
  if (!d) return -1;
  d->busInfo = bus_info ? bus_info : "";
  d->byId = by_id ? by_id : "";
  d->serial = serial ? serial : "";
  return 0;
}

int fake_v4l2_add_format(const char* path, uint32_t pixelformat, uint32_t width, uint32_t height,
                         uint32_t interval_numerator, uint32_t interval_denominator) {
  std::lock_guard<std::mutex> lock(TheFake().mutex);
  std::shared_ptr<Device> d = Find(path);
  if (!d) return -1;
  d->modes.push_back({pixelformat, width, height, interval_numerator, interval_denominator});
  // The first mode becomes the current format, so that a get has an answer before any set. Later
  // ones only lengthen the list.
  if (d->modes.size() == 1) SetFormat(*d, d->modes.front());
  return 0;
}

int fake_v4l2_add_format_range(const char* path, uint32_t pixelformat, uint32_t min_width, uint32_t max_width,
                               uint32_t step_width, uint32_t min_height, uint32_t max_height, uint32_t step_height,
                               uint32_t min_numerator, uint32_t min_denominator, uint32_t max_numerator,
                               uint32_t max_denominator) {
  std::lock_guard<std::mutex> lock(TheFake().mutex);
  std::shared_ptr<Device> d = Find(path);
  // A step of 0 would mark the mode as a single size and, with one step set, still reach no range,
  // so it is refused.
  if (!d || !step_width || !step_height) return -1;
  Mode m{pixelformat, max_width, max_height, min_numerator, min_denominator};
  m.minWidth = min_width;
  m.stepWidth = step_width;
  m.minHeight = min_height;
  m.stepHeight = step_height;
  m.maxNumerator = max_numerator;
  m.maxDenominator = max_denominator;
  d->modes.push_back(m);
  if (d->modes.size() == 1) SetFormat(*d, d->modes.front());
  return 0;
}

int fake_v4l2_add_input(const char* path, const char* name, uint32_t type) {
  std::lock_guard<std::mutex> lock(TheFake().mutex);
  std::shared_ptr<Device> d = Find(path);
  if (!d) return -1;
  // The first input of its own replaces the webcam's.
  static const std::string kDefault = "Camera 1";
  if (d->inputs.size() == 1 && d->inputs[0].name == kDefault && d->inputs[0].type == V4L2_INPUT_TYPE_CAMERA &&
      std::string(name) != kDefault) {
    d->inputs.clear();
  }
  d->inputs.push_back({name, type});
  // The index of the new input, as VIDIOC_S_INPUT takes it.
  return static_cast<int>(d->inputs.size()) - 1;
}

int fake_v4l2_add_control(const char* path, uint32_t id, uint32_t type, int32_t minimum, int32_t maximum,
                          int32_t step, int32_t default_value, uint32_t flags) {
  std::lock_guard<std::mutex> lock(TheFake().mutex);
  std::shared_ptr<Device> d = Find(path);
  if (!d) return -1;
  Control control{id, type, minimum, maximum, step, default_value, flags, default_value, {}};
  // An id that exists already is replaced whole: its value goes back to the default and its hidden
  // menu items are forgotten.
  if (Control* old = FindControl(*d, id)) {
    *old = control;
  } else {
    d->controls.push_back(control);
  }
  return 0;
}

int fake_v4l2_hide_menu_item(const char* path, uint32_t id, int32_t index) {
  std::lock_guard<std::mutex> lock(TheFake().mutex);
  std::shared_ptr<Device> d = Find(path);
  Control* control = d ? FindControl(*d, id) : nullptr;
  if (!control) return -1;
  control->hiddenItems.push_back(index);
  return 0;
}

// Reads the value in effect without an ioctl, so it adds nothing to the count and works whichever
// file set it.
int fake_v4l2_control(const char* path, uint32_t id, int32_t* value) {
  std::lock_guard<std::mutex> lock(TheFake().mutex);
  std::shared_ptr<Device> d = Find(path);
  Control* control = d ? FindControl(*d, id) : nullptr;
  if (!control) return -1;
  *value = control->value;
  return 0;
}

int64_t fake_v4l2_stream_starts(const char* path) {
  return Observe(path, int64_t{-1}, [](const Device& d) { return d.streamStarts; });
}

void fake_v4l2_set_frame_trouble(const char* path, int trouble, uint32_t every) {
  std::lock_guard<std::mutex> lock(TheFake().mutex);
  if (std::shared_ptr<Device> d = Find(path)) {
    d->trouble = trouble;
    d->troubleEvery = every;
  }
}

void fake_v4l2_set_interval_step(const char* path, uint32_t microseconds) {
  std::lock_guard<std::mutex> lock(TheFake().mutex);
  if (std::shared_ptr<Device> d = Find(path)) d->intervalStepUs = microseconds;
}

int fake_v4l2_set_row_alignment(const char* path, uint32_t alignment) {
  std::lock_guard<std::mutex> lock(TheFake().mutex);
  std::shared_ptr<Device> d = Find(path);
  // Refused while buffers exist, because a new alignment changes the image size they were
  // allocated for.
  if (!d || !d->buffers.empty()) return -1;
  d->rowAlignment = alignment;
  // Works the sizes out again for the current format and keeps its interval. Before the first mode
  // there is no format to work with.
  if (d->format.pixelformat) SetFormat(*d, d->format);
  return 0;
}

void fake_v4l2_set_stalled(const char* path, int stalled) {
  std::lock_guard<std::mutex> lock(TheFake().mutex);
  if (std::shared_ptr<Device> d = Find(path)) d->stalled = stalled != 0;
}

int fake_v4l2_unplug(const char* path) {
  Fake& fake = TheFake();
  std::unique_lock<std::mutex> lock(fake.mutex);
  std::shared_ptr<Device> d = Find(path);
  if (!d) return -1;
  // Taken off the list first, so the path can't be opened again while Unplug waits for the
  // producer; the shared pointer above keeps the device alive meanwhile.
  fake.devices.erase(path);
  Unplug(*d, lock);
  return 0;
}

int fake_v4l2_open_files(const char* path) {
  return Observe(path, -1, [](const Device& d) { return static_cast<int>(d.files.size()); });
}

int fake_v4l2_mapped_buffers(const char* path) {
  return Observe(path, -1, [](const Device& d) {
    int n = 0;
    // Compares the device itself and not its path, so mappings left over from a former device at
    // this path are not counted.
    for (const auto& m : TheFake().mappings) n += m.second.device.get() == &d;
    return n;
  });
}

int fake_v4l2_allocated_buffers(const char* path) {
  return Observe(path, -1, [](const Device& d) { return static_cast<int>(d.buffers.size()); });
}

int fake_v4l2_driver_buffers(const char* path) {
  // The buffers the application doesn't hold: those waiting to be filled and those filled but not
  // yet taken.
  return Observe(path, -1, [](const Device& d) { return static_cast<int>(d.queued.size() + d.done.size()); });
}

int fake_v4l2_streaming(const char* path) {
  return Observe(path, -1, [](const Device& d) { return d.streaming ? 1 : 0; });
}

int64_t fake_v4l2_frames_filled(const char* path) {
  return Observe(path, int64_t{-1}, [](const Device& d) { return d.filled; });
}

int64_t fake_v4l2_frames_missed(const char* path) {
  return Observe(path, int64_t{-1}, [](const Device& d) { return d.missed; });
}

int fake_v4l2_input(const char* path) {
  return Observe(path, -1, [](const Device& d) { return static_cast<int>(d.input); });
}

int fake_v4l2_format(const char* path, uint32_t* pixelformat, uint32_t* width, uint32_t* height,
                     uint32_t* interval_numerator, uint32_t* interval_denominator) {
  return Observe(path, -1, [&](const Device& d) {
    *pixelformat = d.format.pixelformat;
    *width = d.format.width;
    *height = d.format.height;
    *interval_numerator = d.format.numerator;
    *interval_denominator = d.format.denominator;
    return 0;
  });
}

int64_t fake_v4l2_ioctl_calls(void) {
  std::lock_guard<std::mutex> lock(TheFake().mutex);
  return TheFake().ioctls;
}

int fake_v4l2_is_mapped(const void* address) {
  std::lock_guard<std::mutex> lock(TheFake().mutex);
  for (const auto& m : TheFake().mappings) {
    const uint8_t* start = static_cast<const uint8_t*>(m.first);
    // The end is exclusive: the byte right after a mapping doesn't belong to it.
    if (address >= start && address < start + m.second.length) return 1;
  }
  return 0;
}
