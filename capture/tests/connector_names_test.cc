/*
 * Checks the exact text ConnectorTypeName returns for a table of connector codes, known and
 * unknown, in one loop that prints the code on a mismatch.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "capture/connector_names.h"

namespace {

struct Name {
  int32_t code;
  const char* name;
};

// The named codes form two runs, 1 to 13 and 4096 to 4105. The unknown ones sit right beside them
// (0, 14, 4095, 4106) and at the ends of the int32_t range, where a table lookup would go out of
// bounds.
const Name kNames[] = {
    {1, "Video Tuner"},          {2, "Video Composite"},
    {3, "S-Video"},              {4, "Video RGB"},
    {5, "Video YRYBY"},          {6, "Video Serial Digital"},
    {7, "Video Parallel Digital"}, {8, "Video SCSI"},
    {9, "Video AUX"},            {10, "Video 1394"},
    {11, "Video USB"},           {12, "Video Decoder"},
    {13, "Video Encoder"},       {4096, "Audio Tuner"},
    {4097, "Audio Line"},        {4098, "Audio Microphone"},
    {4099, "Audio AES/EBU Digital"}, {4100, "Audio S/PDIF"},
    {4101, "Audio SCSI"},        {4102, "Audio AUX"},
    {4103, "Audio 1394"},        {4104, "Audio USB"},
    {4105, "Audio Decoder"},
    // Codes without a name of their own, the platform's newer ones included.
    {0, "Unknown Type"},         {14, "Unknown Type"},
    {15, "Unknown Type"},        {4095, "Unknown Type"},
    {4106, "Unknown Type"},      {-1, "Unknown Type"},
    {INT32_MIN, "Unknown Type"}, {INT32_MAX, "Unknown Type"},
};

TEST(ConnectorTypeNameTest, EveryCode) {
  for (const Name& n : kNames) {
    const char* name = ConnectorTypeName(n.code);
    // Unknown codes must give a text as well, never null.
    ASSERT_NE(name, nullptr) << n.code;
    EXPECT_STREQ(name, n.name) << n.code;
  }
}

}  // namespace
