/* The stand-in platform's scenario and fault-injection interface.
 *
 * Tests describe the machine (which capture devices exist, what each offers and
 * draws) and make any platform call fail, without a rebuild. It is plain C so that
 * C++ tests call it directly and Python tests reach it through ctypes. It is the
 * test library's (linked into the C++ tests, or liborvel_testing.so attached to
 * the module a script imported, through the seam the module exports,
 * platform/test_seam.h); the module holds none of it.
 * Under Windows the fake capture device exports, by the same names and
 * arguments, the part of it that Windows' own DirectShow lets it serve
 * (platform/windows/fake_device/fake_device.h).
 *
 * Threads: call it from the test's thread while no graph runs, except for the
 * read-only queries marked "any time". Changes to a device apply to engines that
 * open it afterwards, or to the next connection where noted.
 */
#ifndef ORVEL_PLATFORM_STANDIN_SCENARIO_H
#define ORVEL_PLATFORM_STANDIN_SCENARIO_H

#include <stdint.h>

#if defined(__GNUC__)
#define ORVEL_SCENARIO_API __attribute__((visibility("default")))
#else
#define ORVEL_SCENARIO_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Devices ------------------------------------------------------------ */

/* One virtual capture card with its default formats, crossbar and frame rate;
 * no faults; call counts at zero; and the machine's cameras not listed. */
ORVEL_SCENARIO_API void orvel_scenario_reset(void);

/* Removes every device: the video input category is empty. */
ORVEL_SCENARIO_API void orvel_scenario_clear_devices(void);

/* Whether the device enumerator lists the machine's cameras (found anew at each
 * enumeration: PipeWire's Video/Source nodes, from its registry, then the V4L2
 * device files no such camera stands for; a test may serve those through a fake
 * of its own, see cameras/v4l2/v4l2_calls.h) ahead of the devices above.
 * On as the machine boots; reset and clear_devices turn it off, so a test sees
 * only its own devices unless it asks. Device numbers in this interface count
 * the devices above only. */
ORVEL_SCENARIO_API void orvel_scenario_list_cameras(int list);

/* Appends a device with the virtual card's default behaviour (formats, crossbar,
 * pacing, picture) and returns its position in the device order. */
ORVEL_SCENARIO_API int orvel_scenario_add_device(const char* friendly_name);

/* Removes the device at `device`, as an unplug takes it away: those after it
 * move up one place. */
ORVEL_SCENARIO_API void orvel_scenario_remove_device(int device);

/* The device's path: its moniker's display name ("" when it has none). An
 * added device has a virtual card's path of its own until this changes it. */
ORVEL_SCENARIO_API void orvel_scenario_set_device_path(int device, const char* path);

/* What the device's property bag answers for "DevicePath", where a camera
 * keeps its identity ("" or NULL: nothing, as for a software device). */
ORVEL_SCENARIO_API void orvel_scenario_set_device_id(int device, const char* id);

/* Frames per second of the device's source. 0 means unthrottled: each sample as
 * soon as the previous one has been delivered. A negative value restores pacing
 * by each format's AvgTimePerFrame (the default). */
ORVEL_SCENARIO_API void orvel_scenario_set_frame_rate(int device, double frames_per_second);

/* What the source draws into each sample. */
enum {
  ORVEL_PICTURE_MOVING = 0, /* moving test pattern, per routed input, with a frame counter (default) */
  ORVEL_PICTURE_STATIC = 1  /* one picture drawn once per start, copied into each sample (one memcpy) */
};
ORVEL_SCENARIO_API void orvel_scenario_set_picture(int device, int picture);

/* The source delivers this many samples each time the graph starts running from
 * stopped or paused (a Run on a running graph starts nothing), then stops
 * delivering while the graph keeps running. -1 (the default) never stops; 0 never delivers. */
ORVEL_SCENARIO_API void orvel_scenario_set_frame_limit(int device, int64_t frames_per_run);

/* Trouble the device's source meets at its nth sample (counting from 1) after
 * each start of streaming (a graph leaving the stopped state): it cannot get
 * memory for that sample, and notifies the graph EC_ERRORABORT with
 * E_OUTOFMEMORY; or the device is lost, and it notifies EC_DEVICE_LOST with
 * param2 0; or it cannot allocate the sample object around that sample's memory
 * (std::bad_alloc on the streaming thread), which it notifies as EC_ERRORABORT
 * with E_OUTOFMEMORY. Either way it delivers nothing more until the graph stops. Applies to
 * engines that open the device afterwards. To make the streaming thread itself
 * fail to start, inject a fault into "StreamingThread::Start". */
enum {
  ORVEL_TROUBLE_NONE = 0,
  ORVEL_TROUBLE_NO_SAMPLE_MEMORY = 1,
  ORVEL_TROUBLE_DEVICE_LOST = 2,
  ORVEL_TROUBLE_NO_SAMPLE_OBJECT = 3
};
ORVEL_SCENARIO_API void orvel_scenario_set_source_trouble(int device, int trouble, int64_t nth_sample);

/* ---- Capabilities of the capture pin (IAMStreamConfig) ------------------- */

enum {
  ORVEL_CAP_VIDEOINFO = 0,  /* MEDIATYPE_Video, FORMAT_VideoInfo, a full VIDEOINFOHEADER */
  ORVEL_CAP_NOT_VIDEO = 1,  /* majortype MEDIATYPE_Audio, otherwise as VIDEOINFO */
  ORVEL_CAP_VIDEOINFO2 = 2, /* formattype FORMAT_VideoInfo2 with a block of that type */
  ORVEL_CAP_SHORT_BLOCK = 3, /* FORMAT_VideoInfo with cbFormat 40, a block shorter than VIDEOINFOHEADER */
  ORVEL_CAP_NO_BLOCK = 4,   /* FORMAT_VideoInfo with cbFormat 88 and pbFormat null */
  ORVEL_CAP_FAILS = 5       /* GetStreamCaps for this index fails with E_FAIL */
};

/* Removes every capability: GetNumberOfCapabilities reports 0. */
ORVEL_SCENARIO_API void orvel_scenario_clear_caps(int device);

/* Appends a capability and returns its index. bits and fourcc go to biBitCount
 * and biCompression; the subtype follows from them (RGB24, RGB32, YUY2, else
 * GUID_NULL). SetFormat accepts exactly this size unless a range is given. */
ORVEL_SCENARIO_API int orvel_scenario_add_cap(int device, int kind, int32_t width, int32_t height, int bits,
                                              uint32_t fourcc, int64_t avg_time_per_frame);

/* Sizes that SetFormat accepts for capability `index`, besides its own: from
 * min to max in steps of the granularity (also reported in its caps structure). */
ORVEL_SCENARIO_API void orvel_scenario_set_cap_range(int device, int index, int32_t min_width,
                                                     int32_t min_height, int32_t max_width, int32_t max_height,
                                                     int32_t granularity_x, int32_t granularity_y);

/* Frame intervals (100 ns units) that SetFormat accepts for capability `index`,
 * besides its own AvgTimePerFrame: from min to max (reported as its caps
 * structure's MinFrameInterval and MaxFrameInterval). 0, 0 removes the range. */
ORVEL_SCENARIO_API void orvel_scenario_set_cap_frame_intervals(int device, int index, int64_t min_interval,
                                                               int64_t max_interval);

/* The structure size that GetNumberOfCapabilities reports (128 by default). */
ORVEL_SCENARIO_API void orvel_scenario_set_caps_size(int device, int size);

/* The format connected before any SetFormat: a capability index (0 by default). */
ORVEL_SCENARIO_API void orvel_scenario_set_default_cap(int device, int index);

/* ---- Crossbar (IAMCrossbar) ---------------------------------------------- */

/* Whether the device has a crossbar that RenderStream brings into the graph
 * upstream of the capture filter (the default card has one). */
ORVEL_SCENARIO_API void orvel_scenario_set_crossbar(int device, int present);

/* Whether the device's capture filter offers IAMVideoProcAmp and
 * IAMCameraControl (the default card does); for filters opened afterwards. */
ORVEL_SCENARIO_API void orvel_scenario_set_controls(int device, int present);

/* The card's control `property` (of IAMCameraControl when camera_control,
 * else of IAMVideoProcAmp) takes [minimum, maximum] in steps of `step`, at
 * `default_value`; for filters opened afterwards. */
ORVEL_SCENARIO_API void orvel_scenario_set_control_range(int device, int camera_control, long property,
                                                         long long minimum, long long maximum, long long step,
                                                         long long default_value);

/* Removes every crossbar pin. */
ORVEL_SCENARIO_API void orvel_scenario_clear_crossbar_pins(int device);

/* Appends a pin of the given PhysicalConnectorType code; returns its index in
 * its direction. When info_fails, get_CrossbarPinInfo for it fails. */
ORVEL_SCENARIO_API int orvel_scenario_add_crossbar_input(int device, int32_t connector_type, int info_fails);
ORVEL_SCENARIO_API int orvel_scenario_add_crossbar_output(int device, int32_t connector_type, int info_fails);

/* Whether CanRoute and Route accept routing input pin `input` to output pin
 * `output` (every route is allowed by default). */
ORVEL_SCENARIO_API void orvel_scenario_set_route_allowed(int device, int output, int input, int allowed);

/* ---- Faults ------------------------------------------------------------- */

/* From now on, platform call `call` returns `result` on its nth call (counting
 * from 1, from this moment), or on every call when nth is 0. CreateEventA fails
 * by returning a null handle whatever the result; IGraphBuilder::RemoveFilter
 * keeps its filter whatever the result, S_OK included. Unknown names return -1. */
ORVEL_SCENARIO_API int orvel_fault_set(const char* call, int32_t result, int nth);
ORVEL_SCENARIO_API void orvel_faults_clear(void);

/* From now on, every call of platform call `call` takes `milliseconds` before
 * it does its work, as a driver or daemon that is slow to answer would (0: no
 * delay). orvel_faults_clear ends it too. Unknown names return -1. */
ORVEL_SCENARIO_API int orvel_fault_set_delay(const char* call, int milliseconds);

/* How many times `call` has been made since the last reset (any time). */
ORVEL_SCENARIO_API int64_t orvel_call_count(const char* call);

/* The names of every fault point, for tables and for error messages; index past
 * the end gives NULL. */
ORVEL_SCENARIO_API const char* orvel_fault_name(int index);

/* ---- Observation ---------------------------------------------------------- */

/* COM objects of the stand-in alive now (filters, pins, enumerators, graphs,
 * events, samples), any time. A test that ends with the engine gone expects 0. */
ORVEL_SCENARIO_API int64_t orvel_live_objects(void);

/* Blocks of sample memory still allocated (any time); they outlive their filter
 * while a reference is held. */
ORVEL_SCENARIO_API int64_t orvel_live_sample_memory(void);

/* CoTaskMemAlloc blocks not yet given to CoTaskMemFree (any time). */
ORVEL_SCENARIO_API int64_t orvel_live_task_allocations(void);

/* CoInitialize depth of the calling thread: successful CoInitialize calls not
 * yet balanced by CoUninitialize, less the CoUninitialize calls that had none to
 * balance (which COM ignores), so a double uninitialisation shows as a depth
 * below the one before. orvel_scenario_reset forgets those on its thread. */
ORVEL_SCENARIO_API int orvel_com_depth(void);

/* Calls into the stand-in's filters (IBaseFilter, IAMStreamConfig) made since
 * the last reset from a thread that had not initialised COM itself. */
ORVEL_SCENARIO_API int64_t orvel_com_calls_outside_apartment(void);

/* Usages of the multithreaded apartment taken with CoIncrementMTAUsage and not
 * yet given back (any time). */
ORVEL_SCENARIO_API int orvel_com_mta_usages(void);

/* The most recently created filter graph that is still alive (any time):
 * -1 from each query when there is none. */
ORVEL_SCENARIO_API int orvel_graph_filter_count(void);
/* Name of the filter at position i in the order they were added, as narrow text
 * (valid until the graph changes), or NULL. */
ORVEL_SCENARIO_API const char* orvel_graph_filter_name(int i);
ORVEL_SCENARIO_API int orvel_graph_is_running(void);
/* 1 when the sample grabber's input is connected and its output feeds the null
 * renderer (the shape RenderStream builds from the capture pin). */
ORVEL_SCENARIO_API int orvel_graph_is_connected(void);

/* The friendly names the device enumerator lists now, in its order, each
 * followed by a newline (valid on the calling thread until its next call). Looks
 * for cameras when they are listed. */
ORVEL_SCENARIO_API const char* orvel_enumerated_devices(void);

/* Queues an event on the newest graph, as one of its filters would through
 * IMediaEventSink::Notify (any time); -1 when there is no graph. For
 * EC_DEVICE_LOST, param1 is an IUnknown pointer or 0. */
ORVEL_SCENARIO_API int orvel_graph_notify(int32_t code, int64_t param1, int64_t param2);

/* Samples the device's source has delivered since the last reset (any time). */
ORVEL_SCENARIO_API int64_t orvel_device_frames_delivered(int device);

/* CLOCK_MONOTONIC time in ns at which the device's source last handed a sample
 * downstream, 0 before the first (any time); for wake-latency benchmarks. */
ORVEL_SCENARIO_API int64_t orvel_device_last_delivery_ns(int device);

/* Camera frames refused since the process started because their buffer's
 * chunk did not hold a whole frame (empty, short, or past the buffer's end). */
ORVEL_SCENARIO_API int64_t orvel_camera_frames_refused(void);
/* Camera frames copied into Orvel's own memory since the process started,
 * because the script and the engine held as many of the camera's buffers as
 * they may; every other frame is delivered in the camera's own buffer. */
ORVEL_SCENARIO_API int64_t orvel_camera_frames_copied(void);

/* The input pin routed to output pin `output` of the device's crossbar, or -1. */
ORVEL_SCENARIO_API int orvel_device_routed_input(int device, int output);

/* The media type last accepted by the device's IAMStreamConfig::SetFormat
 * (0 when none was since the last reset): its VIDEOINFOHEADER size fields and
 * lSampleSize. */
ORVEL_SCENARIO_API int orvel_device_last_set_format(int device, int32_t* width, int32_t* height, int* bits,
                                                    uint32_t* fourcc, uint32_t* sample_size,
                                                    uint32_t* size_image);

#ifdef __cplusplus
}
#endif

#endif
