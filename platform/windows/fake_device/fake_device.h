/* A fake video capture device for tests under Windows (or Wine): a DirectShow
 * live source filter in a DLL, registered in the video input category by its
 * DllRegisterServer (regsvr32).
 *
 * Tests configure it without a rebuild through the functions below, which the
 * DLL exports: load it (LoadLibrary on the registered file, so that COM and the
 * test share one instance) and look them up by name. Changes apply to filters
 * created afterwards, except where noted. Devices are 0 and 1, each a class of
 * its own; device 1 is registered only while the device count is 2.
 *
 * Where the fake device does what the stand-in's scenario interface does
 * (platform/testing/scenario.h), its function has the same name,
 * arguments and meaning; what only the stand-in can do is left out, and the
 * orvel_fake_ functions are the fake device's own.
 *
 * Each filter has controls of its own, at their defaults when it is created:
 * every property of IAMVideoProcAmp and IAMCameraControl, with the virtual
 * card's ranges, stored as set. Brightness is added (mod 256) to every frame
 * byte after the first eight. */
#ifndef ORVEL_FAKE_DEVICE_H
#define ORVEL_FAKE_DEVICE_H

#include <stdint.h>

#ifdef ORVEL_FAKE_DEVICE_BUILD
#define ORVEL_FAKE_API __declspec(dllexport)
#else
#define ORVEL_FAKE_API __declspec(dllimport)
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- As the stand-in's scenario interface ------------------------------- */

/* One device registered, the virtual card: its name, modes, crossbar and
 * pacing, no trouble, counters at zero. */
ORVEL_FAKE_API void orvel_scenario_reset(void);
/* Unregisters every device. */
ORVEL_FAKE_API void orvel_scenario_clear_devices(void);
/* Registers the next device as a virtual card named `friendly_name` (UTF-8)
 * and returns its number; -1 when both are registered. */
ORVEL_FAKE_API int orvel_scenario_add_device(const char* friendly_name);

/* Frames per second; 0 delivers each frame as soon as the last one was taken,
 * a negative value paces by the connected format's AvgTimePerFrame (default).
 * Applies at the next run. */
ORVEL_FAKE_API void orvel_scenario_set_frame_rate(int device, double frames_per_second);
/* Frames delivered per run before the source falls silent while the graph keeps
 * running; -1 (default) never stops. Applies at the next run. */
ORVEL_FAKE_API void orvel_scenario_set_frame_limit(int device, int64_t frames_per_run);

/* Trouble the device meets at its nth sample of each run: it notifies the graph
 * (EC_ERRORABORT with E_OUTOFMEMORY, or EC_DEVICE_LOST) and delivers nothing
 * more until stopped. Applies at the next run. */
enum {
  ORVEL_TROUBLE_NONE = 0,
  ORVEL_TROUBLE_NO_SAMPLE_MEMORY = 1,
  ORVEL_TROUBLE_DEVICE_LOST = 2,
  ORVEL_TROUBLE_NO_SAMPLE_OBJECT = 3 /* notified as NO_SAMPLE_MEMORY is */
};
ORVEL_FAKE_API void orvel_scenario_set_source_trouble(int device, int trouble, int64_t nth_sample);

/* Whether the device has a crossbar (the default): a filter that joins each
 * graph the device's filter joins, connected upstream of it, with Video Tuner,
 * Video Composite (routed) and S-Video inputs and a Video Decoder output. The
 * routed input shows in the frames' bytes. */
ORVEL_FAKE_API void orvel_scenario_set_crossbar(int device, int present);
/* Whether the device's filter offers IAMVideoProcAmp and IAMCameraControl (the
 * default). */
ORVEL_FAKE_API void orvel_scenario_set_controls(int device, int present);

/* Capabilities of the capture pin. Removes every one. */
ORVEL_FAKE_API void orvel_scenario_clear_caps(int device);
/* Appends a VIDEOINFOHEADER capability (kind 0 only; bits 24 or 32 with fourcc
 * 0 are RGB24 and RGB32; fourcc YUY2 with 16 bits is YUY2) and returns its
 * index, or -1 for another kind. SetFormat accepts its own size only until
 * orvel_scenario_set_cap_range gives more. */
ORVEL_FAKE_API int orvel_scenario_add_cap(int device, int kind, int32_t width, int32_t height, int bits,
                                          uint32_t fourcc, int64_t avg_time_per_frame);
/* The sizes SetFormat accepts for capability `index`: from min to max in steps
 * of the granularity. */
ORVEL_FAKE_API void orvel_scenario_set_cap_range(int device, int index, int32_t min_width, int32_t min_height,
                                                 int32_t max_width, int32_t max_height, int32_t granularity_x,
                                                 int32_t granularity_y);
/* Frame intervals (100 ns units) SetFormat accepts for capability `index`
 * besides its own AvgTimePerFrame, from min to max, as its caps report them;
 * 0, 0 removes the range. */
ORVEL_FAKE_API void orvel_scenario_set_cap_frame_intervals(int device, int index, int64_t min_interval,
                                                           int64_t max_interval);
/* The structure size GetNumberOfCapabilities reports (that of
 * VIDEO_STREAM_CONFIG_CAPS after a reset). */
ORVEL_FAKE_API void orvel_scenario_set_caps_size(int device, int size);
/* The capability connected before any SetFormat (0 after a reset). */
ORVEL_FAKE_API void orvel_scenario_set_default_cap(int device, int index);

/* The crossbar's pins, by PhysicalConnectorType code: clearing them and adding
 * some replaces the default set; each add returns the pin's index in its
 * direction, or -1 when asked for a pin whose info fails (the fake's always
 * describe themselves). Output 0 feeds the capture filter and starts on the
 * first Composite input, else on the first input, as the card's does; every
 * route is allowed, and CanRoute, Route, get_IsRoutedTo and get_CrossbarPinInfo
 * answer as the card's crossbar does (platform/card/crossbar_routes.h). */
ORVEL_FAKE_API void orvel_scenario_clear_crossbar_pins(int device);
ORVEL_FAKE_API int orvel_scenario_add_crossbar_input(int device, int32_t connector_type, int info_fails);
ORVEL_FAKE_API int orvel_scenario_add_crossbar_output(int device, int32_t connector_type, int info_fails);

/* COM objects of the DLL alive now: filters, pins, enumerators, factories. */
ORVEL_FAKE_API int64_t orvel_live_objects(void);
/* How many times `call` was made since the last reset: the fake counts
 * "IAMCrossbar::Route" (on every crossbar of the DLL) only, and answers -1 for
 * any other name, as the stand-in does for a name it does not know. */
ORVEL_FAKE_API int64_t orvel_call_count(const char* call);
/* Whether the graph of device 0's newest live filter runs: 1 when that filter
 * runs, 0 when it is paused or stopped, -1 when no filter of the device lives. */
ORVEL_FAKE_API int orvel_graph_is_running(void);
/* Calls into the device's filters, pins and controls since the last reset
 * from a thread that had not initialised COM (one only in the implicit
 * multithreaded apartment included). */
ORVEL_FAKE_API int64_t orvel_com_calls_outside_apartment(void);
/* Queues an event in the graph of device 0's newest live filter, as the filter
 * would (IMediaEventSink::Notify); -1 when that filter is in no graph. */
ORVEL_FAKE_API int orvel_graph_notify(int32_t code, int64_t param1, int64_t param2);
/* Frames the device delivered since the last reset. */
ORVEL_FAKE_API int64_t orvel_device_frames_delivered(int device);
/* The crossbar input routed to output 0 on the device's newest live filter, or
 * -1 (no filter, no crossbar, another output). */
ORVEL_FAKE_API int orvel_device_routed_input(int device, int output);
/* The media type SetFormat accepted last on the device (since the reset): its
 * VIDEOINFOHEADER size fields and lSampleSize; returns 0 when none was. */
ORVEL_FAKE_API int orvel_device_last_set_format(int device, int32_t* width, int32_t* height, int* bits,
                                                uint32_t* fourcc, uint32_t* sample_size, uint32_t* size_image);

/* ---- The fake device's own ---------------------------------------------- */

/* Both devices as the DLL loads them: the fake device's own formats and
 * pacing, delivery without end, counters at zero. Leaves the registrations as
 * they are. */
ORVEL_FAKE_API void orvel_fake_reset(void);
/* Registers devices 0 .. count-1 in the video input category and unregisters
 * the rest (count 0 to 2). Returns an HRESULT. */
ORVEL_FAKE_API int32_t orvel_fake_set_device_count(int count);
/* The friendly name the device is registered with at the next registration
 * ("Orvel Fake Capture <device>" after orvel_fake_reset). */
ORVEL_FAKE_API void orvel_fake_set_device_name(int device, const char* utf8_name);

/* Filters of the device alive now. */
ORVEL_FAKE_API int64_t orvel_fake_live_filters(int device);
/* The filters in the graph that the device's newest live filter has joined, one
 * line each: its name in the graph (UTF-8), a tab, its class ID in braces, and
 * '\n'; into buf (truncated to size). Returns the count, or -1 when that filter
 * is in no graph. Call it while no graph runs. */
ORVEL_FAKE_API int orvel_fake_graph_filters(int device, char* buf, int size);

#ifdef __cplusplus
}
#endif

#endif
