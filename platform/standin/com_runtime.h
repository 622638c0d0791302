// What the scenario interface needs of the COM runtime beyond COM's own calls.
#pragma once

namespace standin {

// Forgets the calling thread's CoUninitialize calls that had nothing to balance.
void ResetUnbalancedUninitializations();

}  // namespace standin
