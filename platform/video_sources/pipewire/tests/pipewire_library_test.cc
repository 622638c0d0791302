// The PipeWire library as the cameras reach it: loaded at run time, through the
// forwarders, with the one that takes a list of arguments rebuilt by hand.
#include "platform/video_sources/pipewire/pipewire_library.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <pipewire/pipewire.h>

#include <string>

namespace {

// A skip in SetUp keeps the test's body from running, so the pw_ calls below are made only with
// the library loaded.
class PipeWireLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!standin::PipeWireLibraryLoaded()) GTEST_SKIP() << "no libpipewire-0.3.so.0 on this machine";
  }
};

// Not on the fixture, since it has to run without the library too: there both sides are false.
TEST(PipeWireLibrary, LoadedExactlyWhereTheLibraryIs) {
  void* handle = dlopen("libpipewire-0.3.so.0", RTLD_NOW | RTLD_LOCAL);
  EXPECT_EQ(standin::PipeWireLibraryLoaded(), handle != nullptr);
  if (handle) dlclose(handle);
}

TEST_F(PipeWireLibraryTest, PropertiesFromAListOfPairsHoldEachPair) {
  struct Case {
    const char* what;
    pw_properties* properties;
    std::string a, b;  // "-" for absent
  };
  // Only a null key ends the list. In the last case the null is a's value, and stopping there
  // would lose b.
  Case cases[] = {
      {"none", pw_properties_new(nullptr, nullptr), "-", "-"},
      {"one pair", pw_properties_new("a", "1", nullptr), "1", "-"},
      {"two pairs", pw_properties_new("a", "1", "b", "two words", nullptr), "1", "two words"},
      {"a later value wins", pw_properties_new("a", "1", "a", "2", nullptr), "2", "-"},
      {"a null value leaves the key out", pw_properties_new("a", nullptr, "b", "x", nullptr), "-", "x"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NE(c.properties, nullptr);
    // A missing key gives null, shown as "-". The string belongs to the properties, so it is
    // compared before they are freed.
    const char* a = pw_properties_get(c.properties, "a");
    const char* b = pw_properties_get(c.properties, "b");
    EXPECT_EQ(a ? a : "-", c.a);
    EXPECT_EQ(b ? b : "-", c.b);
    pw_properties_free(c.properties);
  }
}

}  // namespace
