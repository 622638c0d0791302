// The fault table: which platform call fails, when, and how often each was made.
#include "platform/testing/faults.h"

#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/emulation/com/fork_safety.h"
#include "platform/testing/scenario.h"
#include "platform/testing/seam.h"

namespace standin {
namespace {

// Indexed by the value of FaultPoint and compared whole by FindFault, so callers must spell a name
// exactly as it stands here.
constexpr const char* kFaultNames[] = {
    "CoInitialize",
    "CoCreateInstance(CLSID_SystemDeviceEnum)",
    "CoCreateInstance(CLSID_SampleGrabber)",
    "CoCreateInstance(CLSID_NullRenderer)",
    "CoCreateInstance(CLSID_FilterGraph)",
    "CoCreateInstance(CLSID_CaptureGraphBuilder2)",
    "CreateEventA",
    "ICreateDevEnum::CreateClassEnumerator",
    "IEnumMoniker::Next",
    "IMoniker::BindToObject",
    "QueryInterface(IID_ISampleGrabber)",
    "QueryInterface(IID_IMediaControl)",
    "QueryInterface(IID_IMediaEvent)",
    "ISampleGrabber::SetMediaType",
    "ISampleGrabber::SetBufferSamples",
    "ISampleGrabber::SetCallback",
    "ISampleGrabber::GetConnectedMediaType",
    "ICaptureGraphBuilder2::SetFiltergraph",
    "ICaptureGraphBuilder2::RenderStream",
    "FindInterface(IID_IAMCrossbar)",
    "FindInterface(IID_IAMStreamConfig)",
    "IGraphBuilder::EnumFilters",
    "IEnumFilters::Next",
    "IGraphBuilder::RemoveFilter",
    "IGraphBuilder::AddFilter",
    "IMediaControl::Run",
    "IMediaControl::Stop",
    "IAMStreamConfig::GetNumberOfCapabilities",
    "IAMStreamConfig::GetStreamCaps",
    "IAMStreamConfig::SetFormat",
    "IAMCrossbar::get_PinCounts",
    "IAMCrossbar::get_CrossbarPinInfo",
    "IAMCrossbar::Route",
    "StreamingThread::Start",
};
constexpr int kFaultCount = static_cast<int>(FaultPoint::Count);
// The array takes its size from its initializers, so a missing or extra name stops the build. Two
// names in the wrong order would still compile.
static_assert(sizeof(kFaultNames) / sizeof(kFaultNames[0]) == kFaultCount,
              "one name per fault point, in enum order");

// The state of one fault point. The count and the delay work whether or not it is armed.
struct Fault {
  int64_t calls = 0;
  bool armed = false;
  int nth = 0;              // 0: every call
  int64_t armedAtCall = 0;  // `calls` when the fault was set
  HRESULT result = S_OK;
  int delayMs = 0;  // each call takes this long first
};

// The lock belongs to the module and guards every field of `faults`.
struct FaultTable {
  // The platform's, held across fork: a child must be able to make platform calls.
  ProcessLock& mutex;
  Fault faults[kFaultCount];
};

// Never destroyed, as its lock is not.
FaultTable& Table() {
  // The first call asks the seam for its lock, so a seam must be in place before anything here
  // touches the table.
  static FaultTable* table = new FaultTable{Seam().faultTableLock(), {}};
  return *table;
}

// Returns the index into the fault table, or -1 for a null or unknown name.
int FindFault(const char* name) {
  if (!name) return -1;
  for (int i = 0; i < kFaultCount; ++i) {
    if (std::strcmp(kFaultNames[i], name) == 0) return i;
  }
  return -1;
}

}  // namespace

// Counts the call before deciding, so the call in hand is number 1 after arming. With nth 2 set
// after 5 calls, armedAtCall is 5: call 6 gives 1 and passes, call 7 gives 2 and fails, call 8
// gives 3 and passes again. The fault stays armed but has had its one hit.
bool TestFaultCheck(FaultPoint point, HRESULT* injected) {
  FaultTable& table = Table();
  int delayMs = 0;
  bool fires = false;
  {
    std::lock_guard<ProcessLock> lock(table.mutex);
    Fault& fault = table.faults[static_cast<int>(point)];
    ++fault.calls;
    fires = fault.armed && (fault.nth == 0 || fault.calls - fault.armedAtCall == fault.nth);
    // The return value alone says whether the fault fires; the injected result may itself be a
    // success code.
    if (injected) *injected = fires ? fault.result : S_OK;
    delayMs = fault.delayMs;
  }
  // Slow, not stuck: without the table's lock, so other calls go on.
  if (delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
  return fires;
}

// Null for a value outside the table, FaultPoint::Count included.
const char* FaultName(FaultPoint point) {
  int i = static_cast<int>(point);
  return i >= 0 && i < kFaultCount ? kFaultNames[i] : nullptr;
}

// Goes further than orvel_faults_clear, which keeps the call counts.
void ResetFaults() {
  FaultTable& table = Table();
  std::lock_guard<ProcessLock> lock(table.mutex);
  for (Fault& fault : table.faults) fault = Fault();
}

}  // namespace standin

extern "C" {

// Setting a fault again replaces the old one and restarts its counting from the present call; a
// delay already set stays. On -1 nothing has changed.
int orvel_fault_set(const char* call, int32_t result, int nth) {
  int i = standin::FindFault(call);
  if (i < 0 || nth < 0) return -1;
  auto& table = standin::Table();
  std::lock_guard<standin::ProcessLock> lock(table.mutex);
  standin::Fault& fault = table.faults[i];
  fault.armed = true;
  fault.nth = nth;
  fault.armedAtCall = fault.calls;
  fault.result = result;
  return 0;
}

// Leaves `calls` alone, so orvel_call_count goes on from where it was.
void orvel_faults_clear(void) {
  auto& table = standin::Table();
  std::lock_guard<standin::ProcessLock> lock(table.mutex);
  for (standin::Fault& fault : table.faults) {
    fault.armed = false;
    fault.delayMs = 0;
  }
}

// Slows each later call, armed or not, until set to 0 or cleared.
int orvel_fault_set_delay(const char* call, int milliseconds) {
  int i = standin::FindFault(call);
  if (i < 0 || milliseconds < 0) return -1;
  auto& table = standin::Table();
  std::lock_guard<standin::ProcessLock> lock(table.mutex);
  table.faults[i].delayMs = milliseconds;
  return 0;
}

// Calls since the last ResetFaults; 0 means none were made, -1 that the name is unknown.
int64_t orvel_call_count(const char* call) {
  int i = standin::FindFault(call);
  if (i < 0) return -1;
  auto& table = standin::Table();
  std::lock_guard<standin::ProcessLock> lock(table.mutex);
  return table.faults[i].calls;
}

// Null past the end, so a caller can list the names by counting up from 0.
const char* orvel_fault_name(int index) {
  return index >= 0 && index < standin::kFaultCount ? standin::kFaultNames[index] : nullptr;
}

}  // extern "C"
