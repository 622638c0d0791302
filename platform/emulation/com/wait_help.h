// Work that a thread waiting on an event can do itself. A source that hands
// frames to a thread of its own, which delivers them and sets an event that
// another thread waits on, costs two wake-ups a frame; with a thread already
// waiting, that thread can deliver the frame itself and save one.
//
// An event learns its helper from the thread that sets it: a set inside a
// HelpingScope (the source's delivery) links the event to that scope's
// helper. A later wait on the event, while the helper lives and no other
// thread helps there, runs WaitHelper::Help instead of sleeping on the event.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

namespace standin {

class WaitHelper {
 public:
  using Clock = std::chrono::steady_clock;
  virtual ~WaitHelper() = default;

  // Read before Help, with the event's state: Help does not sleep once the
  // helper has been poked since.
  virtual uint32_t Ticket() const = 0;
  // On the waiting thread, which holds no lock: delivers what has come and,
  // when nothing has, sleeps until something comes, Poke, or `deadline`.
  // Returns after any of them (the caller looks at its event again); false at
  // once when it cannot help at all (the caller waits as it would without).
  virtual bool Help(uint32_t ticket, Clock::time_point deadline) = 0;
  // Any thread, never blocking: a Help in progress returns.
  virtual void Poke() = 0;
};

// While it lives, events set on this thread learn `helper` as theirs.
class HelpingScope {
 public:
  explicit HelpingScope(const std::weak_ptr<WaitHelper>& helper);
  ~HelpingScope();
  HelpingScope(const HelpingScope&) = delete;
  HelpingScope& operator=(const HelpingScope&) = delete;

 private:
  const std::weak_ptr<WaitHelper>* previous_;
};

}  // namespace standin
