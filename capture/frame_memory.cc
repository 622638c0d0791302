/*
 * Counts references by hand: construction from a non-null pointer or a copy adds one, and
 * destruction releases one, so an empty or moved-from holder releases nothing.
 */
#include "capture/frame_memory.h"

#include "platform/directshow.h"

FrameMemory::FrameMemory(ISampleMemory* memory) : memory_(memory) {
  if (memory_) memory_->AddRef();
}

FrameMemory::FrameMemory(const FrameMemory& other) : FrameMemory(other.memory_) {}

FrameMemory::~FrameMemory() {
  if (memory_) memory_->Release();
}

const unsigned char* FrameMemory::Data() const { return memory_->Data(); }

long FrameMemory::Length() const { return memory_->Length(); }
