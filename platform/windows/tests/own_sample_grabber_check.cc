// The engine built with our own sample-grabber declarations (as for an SDK
// without qedit.h) links beside the SDK library that defines the same names,
// and the identifiers agree with mingw-w64's qedit.h and strmiids. Exits 1 on
// a mismatch.
#include <windows.h>
#include <dshow.h>
#include <qedit.h>

#include <cstdio>

extern "C" {
extern const CLSID CLSID_SampleGrabber;
extern const CLSID CLSID_NullRenderer;
void OwnSampleGrabberIds(GUID ids[4]);
}

int main() {
  GUID own[4];
  OwnSampleGrabberIds(own);
  const GUID sdk[4] = {IID_ISampleGrabber, IID_ISampleGrabberCB, CLSID_SampleGrabber, CLSID_NullRenderer};
  bool same = true;
  for (int i = 0; i < 4; ++i) same = same && own[i] == sdk[i];
  std::printf("own sample grabber identifiers %s\n", same ? "match the SDK's" : "DIFFER from the SDK's");
  return same ? 0 : 1;
}
