// One owning holder per kind of GStreamer and GLib reference, so that no path
// out of a function leaks or double-releases one (the GLib g_autoptr idea,
// without the compiler extension).
#pragma once

// First, so that GLib keeps COM's TRUE and FALSE instead of redefining them.
#include "platform/standin/com.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include <utility>

namespace standin {

template <class T, void (*Free)(T*)>
class GstHolder {
 public:
  GstHolder() = default;
  // Adopts a reference the caller owns (a "transfer full" result).
  explicit GstHolder(T* p) : ptr_(p) {}
  GstHolder(const GstHolder&) = delete;
  GstHolder& operator=(const GstHolder&) = delete;
  GstHolder(GstHolder&& other) noexcept : ptr_(other.Release()) {}
  GstHolder& operator=(GstHolder&& other) noexcept {
    Reset(other.Release());
    return *this;
  }
  ~GstHolder() { Reset(); }

  void Reset(T* p = nullptr) {
    T* old = ptr_;
    ptr_ = p;
    if (old) Free(old);
  }
  T* Release() { return std::exchange(ptr_, nullptr); }
  T* Get() const { return ptr_; }
  explicit operator bool() const { return ptr_ != nullptr; }

 private:
  T* ptr_ = nullptr;
};

namespace gst_free {
template <class T>
void Object(T* p) { gst_object_unref(p); }
inline void Caps(GstCaps* p) { gst_caps_unref(p); }
inline void Sample(GstSample* p) { gst_sample_unref(p); }
inline void Message(GstMessage* p) { gst_message_unref(p); }
inline void Structure(GstStructure* p) { gst_structure_free(p); }
inline void Text(gchar* p) { g_free(p); }
inline void Error(GError* p) { g_error_free(p); }
inline void DeviceList(GList* p) { g_list_free_full(p, gst_object_unref); }
}  // namespace gst_free

template <class T>
using GstObjectRef = GstHolder<T, gst_free::Object<T>>;
using GstCapsRef = GstHolder<GstCaps, gst_free::Caps>;
using GstSampleRef = GstHolder<GstSample, gst_free::Sample>;
using GstMessageRef = GstHolder<GstMessage, gst_free::Message>;
using GstStructureRef = GstHolder<GstStructure, gst_free::Structure>;
using GText = GstHolder<gchar, gst_free::Text>;
using GErrorRef = GstHolder<GError, gst_free::Error>;
using GstDeviceListRef = GstHolder<GList, gst_free::DeviceList>;

// A new reference to `object` (for "transfer none" results one keeps).
template <class T>
GstObjectRef<T> KeepRef(T* object) {
  return GstObjectRef<T>(object ? static_cast<T*>(gst_object_ref(object)) : nullptr);
}

}  // namespace standin
