// PipeWire's client library, loaded when the cameras are first looked at rather
// than linked: a machine without it still has the V4L2 devices and the virtual
// card. The pw_* functions the cameras call are defined in pipewire_library.cc
// as forwarders into the loaded library, so call sites use PipeWire's own API.
#pragma once

namespace standin {

// Loads libpipewire-0.3.so.0 and looks up every function the cameras use, once;
// false (for good) when the library or any of those functions is missing.
bool PipeWireLibraryLoaded();

}  // namespace standin
