// Display names of crossbar connector types.
#pragma once

#include <cstdint>

// The display name of a PhysicalConnectorType code, e.g. "S-Video"; "Unknown
// Type" for codes without a name of their own. Never null; constant data, safe
// from any thread.
const char* ConnectorTypeName(int32_t connectorType);
