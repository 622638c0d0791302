// A camera's modes as GStreamer states them (caps) and as DirectShow lists them
// (capabilities): one capability per format, size and frame rate.
#pragma once

#include <string>
#include <vector>

#include "platform/standin/cameras/gst_holders.h"
#include "platform/standin/registry.h"

namespace standin {

struct CameraMode {
  std::string media;   // caps name: "video/x-raw", "image/jpeg"
  std::string format;  // video/x-raw's format; empty otherwise
  int width = 0, height = 0;
  int rateNumerator = 0, rateDenominator = 1;

  bool operator==(const CameraMode& o) const {
    return media == o.media && format == o.format && width == o.width && height == o.height &&
           rateNumerator == o.rateNumerator && rateDenominator == o.rateDenominator;
  }
};

// Every fixed mode in `caps`, in the caps' order with lists expanded; a frame
// rate range gives its fastest rate. Structures without a fixed size are left
// out: a capability states one size.
std::vector<CameraMode> ModesOfCaps(const GstCaps* caps);

// The capability that lists `mode`: false for a format without a DirectShow
// meaning. Raw bytes keep their layout: YUY2 as YUY2, BGR as RGB24 and BGRx as
// RGB32 with a negative biHeight (rows top-down); other layouts and compressed
// frames under their FourCC.
bool CapabilityOfMode(const CameraMode& mode, CapabilityDescription* cap);

// Caps that admit exactly `mode`.
GstCapsRef CapsOfMode(const CameraMode& mode);

}  // namespace standin
