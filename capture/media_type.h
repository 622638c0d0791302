// Freeing the media types that DirectShow hands out.
#pragma once

#include "platform/directshow.h"

// Frees what a filled-in AM_MEDIA_TYPE points to (its format block, and the
// rarely set pUnk); the structure itself stays the caller's.
inline void FreeMediaTypeContents(AM_MEDIA_TYPE& type) {
  if (type.pbFormat) CoTaskMemFree(type.pbFormat);
  type.pbFormat = nullptr;
  type.cbFormat = 0;
  if (type.pUnk) type.pUnk->Release();
  type.pUnk = nullptr;
}

// Frees a media type allocated by the platform: format block first, then the
// structure.
inline void DeleteMediaType(AM_MEDIA_TYPE* type) {
  if (!type) return;
  FreeMediaTypeContents(*type);
  CoTaskMemFree(type);
}

// Whether the type carries a whole VIDEOINFOHEADER that may be read or written.
inline bool HasVideoInfoHeader(const AM_MEDIA_TYPE& type) {
  return type.majortype == MEDIATYPE_Video && type.formattype == FORMAT_VideoInfo &&
         type.cbFormat >= sizeof(VIDEOINFOHEADER) && type.pbFormat != nullptr;
}
