/* A fake V4L2 capture device, served at the system-call boundary: the calls
 * table it hands out (fake_v4l2_calls) answers open, close, ioctl, mmap, munmap
 * and poll for the device paths a test made, as the kernel's V4L2 interface
 * describes them (capture, mmap streaming, inputs), and passes every other call
 * to the kernel. Frames come from a thread of the device's own at the chosen
 * frame interval: the first 8 bytes hold the frame's sequence number (little
 * endian), the 9th the current input's index, every other byte the sequence's
 * low byte plus the Brightness control's distance from its default (mod 256;
 * none without the control), as it is when the frame is filled. Controls
 * (VIDIOC_QUERYCTRL, QUERYMENU, G/S_CTRL, G/S/TRY_EXT_CTRLS) answer on any of
 * the device's files, streaming or not. Plain C, so that Python tests drive it
 * through ctypes. */
#ifndef ORVEL_FAKE_V4L2_H
#define ORVEL_FAKE_V4L2_H

#include <stdint.h>

#include "platform/video_sources/v4l2/v4l2_calls.h"

#ifdef __cplusplus
extern "C" {
#endif

#define FAKE_V4L2_API __attribute__((visibility("default")))

FAKE_V4L2_API const struct orvel_v4l2_calls* fake_v4l2_calls(void);

/* The calls table's watch_devices is an eventfd that add_device, unplug and
 * reset write to; the machine's own device files are not watched. */

/* Unplugs every device and forgets it. */
FAKE_V4L2_API void fake_v4l2_reset(void);

/* A device at `path` (replacing one there), with device_caps `caps` (0: video
 * capture and streaming) and no formats yet. Without inputs of its own it has
 * one, "Camera 1", as a webcam does. */
FAKE_V4L2_API void fake_v4l2_add_device(const char* path, const char* card, uint32_t caps);
/* What tells the device apart from others (each may be NULL): the bus
 * VIDIOC_QUERYCAP names (else "platform:<path>"), the name of its link in
 * /dev/v4l/by-id that udev would make, and the USB serial number its sysfs
 * node's device has. Through the calls table's list_directory, readlink and
 * read_text, /dev/v4l/by-id lists the plugged devices' links only, and
 * /sys/class/video4linux/<file name> is the fake's for its devices. -1
 * without the device. */
FAKE_V4L2_API int fake_v4l2_set_identity(const char* path, const char* bus_info, const char* by_id,
                                         const char* serial);
/* A format, size and frame interval (seconds = numerator / denominator) the
 * device offers; the first one added is its format as it starts. -1 when there
 * is no such device. */
FAKE_V4L2_API int fake_v4l2_add_format(const char* path, uint32_t pixelformat, uint32_t width, uint32_t height,
                                       uint32_t interval_numerator, uint32_t interval_denominator);
/* A format at any size of a range (VIDIOC_ENUM_FRAMESIZES answers it as
 * stepwise, or continuous when both steps are 1) and, when max_denominator is
 * not 0, any frame interval between the two (continuous), as a driver that
 * scales does; S_FMT and S_PARM pick the nearest of the range. */
FAKE_V4L2_API int fake_v4l2_add_format_range(const char* path, uint32_t pixelformat, uint32_t min_width,
                                             uint32_t max_width, uint32_t step_width, uint32_t min_height,
                                             uint32_t max_height, uint32_t step_height, uint32_t min_numerator,
                                             uint32_t min_denominator, uint32_t max_numerator,
                                             uint32_t max_denominator);
/* A video input (V4L2_INPUT_TYPE_*); returns its index. */
FAKE_V4L2_API int fake_v4l2_add_input(const char* path, const char* name, uint32_t type);
/* A control (V4L2_CID_*, V4L2_CTRL_TYPE_*, V4L2_CTRL_FLAG_*) at its default.
 * A set value outside [minimum, maximum] is ERANGE; an integer one off the
 * step is rounded to it; a read-only control's set is EACCES. Returns 0, or -1
 * when there is no such device. */
FAKE_V4L2_API int fake_v4l2_add_control(const char* path, uint32_t id, uint32_t type, int32_t minimum,
                                        int32_t maximum, int32_t step, int32_t default_value, uint32_t flags);
/* The menu control's item `index` is not offered (VIDIOC_QUERYMENU and a set
 * of it are EINVAL), as a driver leaves out the modes it lacks. */
FAKE_V4L2_API int fake_v4l2_hide_menu_item(const char* path, uint32_t id, int32_t index);
/* Every `every`th frame (by sequence number; 0: none) comes back from
 * VIDIOC_DQBUF marked V4L2_BUF_FLAG_ERROR, or claiming no bytes, half its
 * bytes, or more bytes than its buffer holds. */
enum {
  FAKE_V4L2_FRAME_WHOLE = 0,
  FAKE_V4L2_FRAME_DAMAGED = 1,
  FAKE_V4L2_FRAME_EMPTY = 2,
  FAKE_V4L2_FRAME_SHORT = 3,
  FAKE_V4L2_FRAME_OVERLONG = 4
};
FAKE_V4L2_API void fake_v4l2_set_frame_trouble(const char* path, int trouble, uint32_t every);
/* VIDIOC_S_PARM sets the interval it picks rounded to a multiple of
 * `microseconds` (0: as listed), and answers with that, as a driver whose
 * clock has steps of its own. */
FAKE_V4L2_API void fake_v4l2_set_interval_step(const char* path, uint32_t microseconds);
/* Rows of raw formats padded to a multiple of `alignment` bytes (0 or 1:
 * none), as a driver's bytesperline may have them; a planar format's chroma
 * rows are half its luma rows. Padding bytes hold the fill byte with its top
 * bit flipped. -1 without the device or while it has buffers. */
FAKE_V4L2_API int fake_v4l2_set_row_alignment(const char* path, uint32_t alignment);
/* While stalled, the device fills no buffer. */
FAKE_V4L2_API void fake_v4l2_set_stalled(const char* path, int stalled);
/* The device goes: open fails with ENOENT, calls on its open files with
 * ENODEV, poll reports POLLERR | POLLHUP; mappings stay valid until unmapped.
 * -1 when there is no such device. */
FAKE_V4L2_API int fake_v4l2_unplug(const char* path);

/* What the device at `path` has seen (-1 when there is none). */
FAKE_V4L2_API int fake_v4l2_open_files(const char* path);
FAKE_V4L2_API int fake_v4l2_mapped_buffers(const char* path);  /* this device's, orphaned ones included */
FAKE_V4L2_API int fake_v4l2_allocated_buffers(const char* path);
FAKE_V4L2_API int fake_v4l2_driver_buffers(const char* path);  /* queued or filled, not dequeued */
FAKE_V4L2_API int fake_v4l2_streaming(const char* path);
FAKE_V4L2_API int64_t fake_v4l2_frames_filled(const char* path);
FAKE_V4L2_API int64_t fake_v4l2_frames_missed(const char* path); /* due while no buffer was queued */
FAKE_V4L2_API int fake_v4l2_input(const char* path);
/* A control's value now; 0 on success, -1 without the device or control. */
FAKE_V4L2_API int fake_v4l2_control(const char* path, uint32_t id, int32_t* value);
/* How often the device has started streaming. */
FAKE_V4L2_API int64_t fake_v4l2_stream_starts(const char* path);
/* ioctl calls made on the fake's files, over the process's life. */
FAKE_V4L2_API int64_t fake_v4l2_ioctl_calls(void);
/* Whether `address` lies in a mapping of one of the fake's buffers. */
FAKE_V4L2_API int fake_v4l2_is_mapped(const void* address);
/* The format set now; 0 on success. */
FAKE_V4L2_API int fake_v4l2_format(const char* path, uint32_t* pixelformat, uint32_t* width, uint32_t* height,
                                   uint32_t* interval_numerator, uint32_t* interval_denominator);

#ifdef __cplusplus
}
#endif

#endif
