// Device interface notifications, as the configuration manager gives them on
// Windows: a callback for each video input device that arrives or is removed.
// The stand-in's sources are PipeWire's registry, V4L2 device files coming and
// going in /dev (watched through the V4L2 calls table, inotify for the
// kernel's), and the scenario interface's edits of the device list.
#pragma once

#include "platform/emulation/com/com.h"

typedef struct HCMNOTIFICATION__* HCMNOTIFICATION;
typedef DWORD CONFIGRET;
#define CR_SUCCESS 0u
#define CR_FAILURE 0x13u
#ifndef ERROR_SUCCESS
#define ERROR_SUCCESS 0u
#endif

typedef enum _CM_NOTIFY_ACTION {
  CM_NOTIFY_ACTION_DEVICEINTERFACEARRIVAL = 0,
  CM_NOTIFY_ACTION_DEVICEINTERFACEREMOVAL,
} CM_NOTIFY_ACTION;

// What a notification says of its device; the stand-in's callbacks get none.
typedef struct _CM_NOTIFY_EVENT_DATA CM_NOTIFY_EVENT_DATA, *PCM_NOTIFY_EVENT_DATA;

typedef DWORD(WINAPI* PCM_NOTIFY_CALLBACK)(HCMNOTIFICATION notification, void* context, CM_NOTIFY_ACTION action,
                                           PCM_NOTIFY_EVENT_DATA data, DWORD dataSize);

// Calls `callback` (on a thread of the platform's) for every device of the
// interface class that arrives or is removed, until unregistered. Unregistering
// waits for a callback under way; it must not be called from one.
CONFIGRET RegisterInterfaceNotification(REFGUID interfaceClass, void* context, PCM_NOTIFY_CALLBACK callback,
                                        HCMNOTIFICATION* notification);
CONFIGRET UnregisterInterfaceNotification(HCMNOTIFICATION notification);

namespace standin {

// A device of the machine's, or of the scenario's list, came or went (or may
// have: a listener looks again). Any thread; the callbacks run on it.
void NotifyDeviceChange(CM_NOTIFY_ACTION action);

}  // namespace standin
