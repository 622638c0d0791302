/*
 * Maps a connector type code to a fixed English name with one switch. Named video codes run from
 * 0x1 to 0xD and audio codes from 0x1000 to 0x1009; every other value, 0 and negative numbers
 * included, falls to the default. The names are string literals, so the caller has nothing to
 * free.
 */
#include "capture/connector_names.h"

const char* ConnectorTypeName(int32_t connectorType) {
  switch (connectorType) {
    case 0x1: return "Video Tuner";
    case 0x2: return "Video Composite";
    case 0x3: return "S-Video";
    case 0x4: return "Video RGB";
    case 0x5: return "Video YRYBY";
    case 0x6: return "Video Serial Digital";
    case 0x7: return "Video Parallel Digital";
    case 0x8: return "Video SCSI";
    case 0x9: return "Video AUX";
    case 0xA: return "Video 1394";
    case 0xB: return "Video USB";
    case 0xC: return "Video Decoder";
    case 0xD: return "Video Encoder";
    case 0x1000: return "Audio Tuner";
    case 0x1001: return "Audio Line";
    case 0x1002: return "Audio Microphone";
    case 0x1003: return "Audio AES/EBU Digital";
    case 0x1004: return "Audio S/PDIF";
    case 0x1005: return "Audio SCSI";
    case 0x1006: return "Audio AUX";
    case 0x1007: return "Audio 1394";
    case 0x1008: return "Audio USB";
    case 0x1009: return "Audio Decoder";
    default: return "Unknown Type";
  }
}
