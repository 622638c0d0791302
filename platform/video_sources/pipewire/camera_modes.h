// A camera's modes as PipeWire states them (EnumFormat params, SPA pods) and as
// DirectShow lists them (capabilities): one capability per format, size and
// frame rate.
#pragma once

#include <spa/pod/builder.h>
#include <spa/pod/pod.h>

#include <cstdint>
#include <vector>

#include "platform/video_sources/registry.h"

namespace standin {

struct CameraMode {
  uint32_t subtype = 0;  // SPA_MEDIA_SUBTYPE_*: raw, mjpg, h264
  uint32_t format = 0;   // SPA_VIDEO_FORMAT_* for raw; 0 otherwise
  int width = 0, height = 0;
  int rateNumerator = 0, rateDenominator = 1;

  bool operator==(const CameraMode& o) const {
    return subtype == o.subtype && format == o.format && width == o.width && height == o.height &&
           rateNumerator == o.rateNumerator && rateDenominator == o.rateDenominator;
  }
};

// Every fixed mode of one EnumFormat param, appended to `modes` unless already
// there, with enumerations expanded; a frame-rate range gives its fastest rate
// (its default when it reaches past any camera's), a size range its default
// size (a capability states one size). A param without a size or a rate adds
// nothing.
void AddModesOfFormat(const spa_pod* param, std::vector<CameraMode>* modes);

// The capability that lists `mode`: false for a format without a DirectShow
// meaning. Raw bytes keep their layout: YUY2 as YUY2, BGR as RGB24 and BGRx as
// RGB32 with a negative biHeight (rows top-down); other layouts and compressed
// frames under their FourCC.
bool CapabilityOfMode(const CameraMode& mode, CapabilityDescription* cap);

// A Format param that admits exactly `mode`, built in `builder`.
const spa_pod* FormatOfMode(const CameraMode& mode, spa_pod_builder* builder);

}  // namespace standin
