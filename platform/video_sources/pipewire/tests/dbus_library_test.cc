// Our own declarations of libdbus-1 against the library's: the structs the
// caller allocates hold at least the library's, with the public fields where
// the library has them, and the type codes are the wire format's. (The
// library's header is read here only, by this test.)
#include "platform/video_sources/pipewire/dbus_library.h"

#include <dbus/dbus.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstddef>

namespace {

TEST(DBusLibrary, StructsHoldTheLibrarysOwn) {
  EXPECT_GE(sizeof(standin::DBusMessageIter), sizeof(::DBusMessageIter));
  EXPECT_GE(alignof(standin::DBusMessageIter), alignof(::DBusMessageIter));
  EXPECT_GE(sizeof(standin::DBusError), sizeof(::DBusError));
  EXPECT_GE(alignof(standin::DBusError), alignof(::DBusError));
  EXPECT_EQ(offsetof(standin::DBusError, name), offsetof(::DBusError, name));
  EXPECT_EQ(offsetof(standin::DBusError, message), offsetof(::DBusError, message));
  EXPECT_EQ(sizeof(standin::dbus_bool_t), sizeof(::dbus_bool_t));
}

TEST(DBusLibrary, TypeCodesAreTheWireFormats) {
  struct Case {
    int ours, library;
  };
  const Case cases[] = {
      {standin::kDBusTypeInvalid, DBUS_TYPE_INVALID},     {standin::kDBusTypeString, DBUS_TYPE_STRING},
      {standin::kDBusTypeObjectPath, DBUS_TYPE_OBJECT_PATH}, {standin::kDBusTypeUint32, DBUS_TYPE_UINT32},
      {standin::kDBusTypeArray, DBUS_TYPE_ARRAY},         {standin::kDBusTypeVariant, DBUS_TYPE_VARIANT},
      {standin::kDBusTypeDictEntry, DBUS_TYPE_DICT_ENTRY}, {standin::kDBusTypeUnixFd, DBUS_TYPE_UNIX_FD},
      {standin::kDBusMessageTypeSignal, DBUS_MESSAGE_TYPE_SIGNAL},
  };
  for (const Case& c : cases) EXPECT_EQ(c.ours, c.library);
}

TEST(DBusLibrary, LoadedExactlyWhereTheLibraryIs) {
  void* handle = dlopen("libdbus-1.so.3", RTLD_NOW | RTLD_LOCAL);
  EXPECT_EQ(standin::LoadedDBusLibrary() != nullptr, handle != nullptr);
  if (handle) dlclose(handle);
}

TEST(DBusLibrary, AnErrorStartsClearAndNamesNothing) {
  const standin::DBusLibrary* dbus = standin::LoadedDBusLibrary();
  if (!dbus) GTEST_SKIP() << "no libdbus-1.so.3 on this machine";
  standin::DBusError error;
  dbus->dbus_error_init(&error);
  EXPECT_FALSE(dbus->dbus_error_is_set(&error));
  EXPECT_EQ(error.name, nullptr);
  // No bus there: the library says why, in the fields we read.
  EXPECT_EQ(dbus->dbus_connection_open_private("unix:path=/nonexistent/orvel-bus", &error), nullptr);
  EXPECT_TRUE(dbus->dbus_error_is_set(&error));
  EXPECT_NE(error.name, nullptr);
  dbus->dbus_error_free(&error);
  EXPECT_FALSE(dbus->dbus_error_is_set(&error));
}

}  // namespace
