// Counting the stand-in's live COM objects and sample memory, so tests can check
// that nothing outlives the engine.
#pragma once

namespace standin {

// Base (or member) of every stand-in COM object: counted while it exists.
class LiveObject {
 public:
  LiveObject();
  LiveObject(const LiveObject&);
  ~LiveObject();
};

// The same for each block of sample memory.
class LiveSampleMemory {
 public:
  LiveSampleMemory();
  LiveSampleMemory(const LiveSampleMemory&) = delete;
  ~LiveSampleMemory();
};

}  // namespace standin
