// A frame's memory held past the next frame, without copying it.
#pragma once

struct ISampleMemory;  // the platform's reference-counted sample memory

// One reference to the memory of a frame the engine delivered: its bytes stay
// readable and unchanged for as long as the reference lives (the source never
// writes memory that is still referenced), whatever becomes of the engine.
// Copying adds a reference, never copies the bytes. Any thread.
class FrameMemory {
 public:
  FrameMemory() = default;
  // A new reference to `memory`; none for null. The engine's side.
  explicit FrameMemory(ISampleMemory* memory);
  FrameMemory(const FrameMemory& other);
  FrameMemory(FrameMemory&& other) noexcept : memory_(other.memory_) { other.memory_ = nullptr; }
  FrameMemory& operator=(FrameMemory other) noexcept {
    ISampleMemory* kept = memory_;
    memory_ = other.memory_;
    other.memory_ = kept;
    return *this;
  }
  ~FrameMemory();

  explicit operator bool() const { return memory_ != nullptr; }
  // The frame's bytes and their count; only while it holds a reference.
  const unsigned char* Data() const;
  long Length() const;

  // Whether both hold the same frame's memory.
  friend bool operator==(const FrameMemory& a, const FrameMemory& b) { return a.memory_ == b.memory_; }
  friend bool operator!=(const FrameMemory& a, const FrameMemory& b) { return a.memory_ != b.memory_; }

 private:
  ISampleMemory* memory_ = nullptr;
};
