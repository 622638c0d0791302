// Reading the graph's event queue: how trouble in the source (no memory for a
// frame, a streaming error, a lost device) reaches a waiting script.
#include "capture/dshow_video_capture.h"

void DShowVideoCapture::RaiseGraphEvents() {}
