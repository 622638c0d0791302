// Counting the stand-in's live COM objects, so tests can check
// that nothing outlives the engine.
#pragma once

#include <cstdint>

namespace standin {

// Base (or member) of every stand-in COM object: counted while it exists.
class LiveObject {
 public:
  LiveObject();
  LiveObject(const LiveObject&);
  ~LiveObject();
};

// How many exist now.
int64_t LiveObjects();

}  // namespace standin
