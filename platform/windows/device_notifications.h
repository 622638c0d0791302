// Device interface notifications through the configuration manager, named as
// the stand-in names them. CM_Register_Notification is Windows 8's: it is
// looked up at run time, so that the module still loads where it is missing
// (registering then fails and the engine looks at the devices on its own).
#pragma once

#include <windows.h>
#include <cfgmgr32.h>

inline CONFIGRET RegisterInterfaceNotification(REFGUID interfaceClass, void* context, PCM_NOTIFY_CALLBACK callback,
                                               HCMNOTIFICATION* notification) {
  using Register = CONFIGRET(WINAPI*)(PCM_NOTIFY_FILTER, PVOID, PCM_NOTIFY_CALLBACK, PHCMNOTIFICATION);
  HMODULE library = LoadLibraryW(L"cfgmgr32.dll");
  auto registration = library ? reinterpret_cast<Register>(
                                    reinterpret_cast<void (*)()>(GetProcAddress(library, "CM_Register_Notification")))
                              : nullptr;
  if (!registration) return CR_CALL_NOT_IMPLEMENTED;
  CM_NOTIFY_FILTER filter{};
  filter.cbSize = sizeof filter;
  filter.FilterType = CM_NOTIFY_FILTER_TYPE_DEVICEINTERFACE;
  filter.u.DeviceInterface.ClassGuid = interfaceClass;
  return registration(&filter, context, callback, notification);
}

inline CONFIGRET UnregisterInterfaceNotification(HCMNOTIFICATION notification) {
  using Unregister = CONFIGRET(WINAPI*)(HCMNOTIFICATION);
  HMODULE library = GetModuleHandleW(L"cfgmgr32.dll");
  auto unregistration = library ? reinterpret_cast<Unregister>(reinterpret_cast<void (*)()>(
                                      GetProcAddress(library, "CM_Unregister_Notification")))
                                : nullptr;
  return unregistration ? unregistration(notification) : CR_CALL_NOT_IMPLEMENTED;
}
