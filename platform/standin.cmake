# The stand-in platform, one library: our emulation of COM and DirectShow
# (emulation/) and the machine's video sources under it (video_sources/: the
# virtual card, V4L2 cameras and, when PipeWire's development files are there,
# PipeWire's cameras). The scenario and fault interface tests drive it through
# (testing/) is a library of its own that only test builds make, attached to
# the stand-in through its seam (test_seam.h).
set(STANDIN_SOURCES
    # The fault hook a test library fills (the seam it attaches to is below)
    emulation/fault_points.cc
    # COM: apartments, class registry, memory, events, fork handling
    emulation/com/com.cc emulation/com/events.cc emulation/com/fork_abandonment.cc emulation/com/fork_safety.cc
    emulation/com/live_objects.cc emulation/com/oleauto.cc
    emulation/com/uuids.cc
    # The filter graph, the capture graph builder, the grabber and the renderer
    emulation/graph/base_filter.cc emulation/graph/base_pin.cc emulation/graph/capture_graph_builder.cc
    emulation/graph/filter_enumerator.cc
    emulation/graph/filter_graph.cc emulation/graph/graph_walk.cc emulation/graph/live_graphs.cc
    emulation/graph/media_type.cc emulation/graph/null_renderer.cc
    emulation/graph/sample_grabber.cc emulation/graph/sample_memory.cc
    # What every device shares, and the device registry
    video_sources/camera_filter.cc video_sources/camera_stream.cc video_sources/capture_device.cc
    video_sources/device_enumerator.cc
    video_sources/device_notifications.cc video_sources/frame_layout.cc video_sources/registry.cc
    # The virtual capture card
    video_sources/virtual_card/capture_pin.cc video_sources/virtual_card/card_controls.cc
    video_sources/virtual_card/crossbar.cc
    video_sources/virtual_card/frame_source.cc video_sources/virtual_card/picture.cc
    video_sources/virtual_card/picture_adjustment.cc video_sources/virtual_card/stream_config.cc
    video_sources/virtual_card/virtual_card.cc
    # V4L2 cameras
    video_sources/v4l2/v4l2_calls.cc video_sources/v4l2/v4l2_cameras.cc video_sources/v4l2/v4l2_controls.cc
    video_sources/v4l2/v4l2_device.cc video_sources/v4l2/v4l2_file.cc video_sources/v4l2/v4l2_filter.cc
    video_sources/v4l2/v4l2_identity.cc video_sources/v4l2/v4l2_mode_answer.cc video_sources/v4l2/v4l2_stream.cc
    ${ORVEL_TEST_DEVICE_SOURCES})
# Scenarios, fault injection and what tests observe: the test library.
set(TESTING_SOURCES testing/faults.cc testing/probes.cc testing/scenario.cc)
set(CAMERA_SOURCES
    video_sources/pipewire/camera_devices.cc video_sources/pipewire/camera_modes.cc
    video_sources/pipewire/pipewire_cameras.cc
    video_sources/pipewire/pipewire_controls.cc video_sources/pipewire/pipewire_filter.cc
    video_sources/pipewire/pipewire_library.cc video_sources/pipewire/pipewire_stream.cc
    # The desktop's Camera portal, over libdbus loaded at run time
    video_sources/pipewire/camera_portal.cc video_sources/pipewire/dbus_library.cc
    video_sources/pipewire/portal_connection.cc)
set(STANDIN_TESTS
    emulation/com/tests/com_object_test.cc emulation/com/tests/com_test.cc emulation/com/tests/events_test.cc
    emulation/com/tests/fork_safety_test.cc emulation/com/tests/wait_help_test.cc
    emulation/graph/tests/capture_graph_builder_test.cc emulation/graph/tests/filter_graph_test.cc
    emulation/graph/tests/graph_pipeline_test.cc
    emulation/graph/tests/sample_grabber_test.cc emulation/graph/tests/sample_memory_test.cc
    video_sources/tests/device_enumerator_test.cc video_sources/tests/frame_layout_test.cc
    video_sources/tests/registry_test.cc
    video_sources/tests/video_controls_test.cc
    video_sources/virtual_card/tests/crossbar_test.cc video_sources/virtual_card/tests/picture_adjustment_test.cc
    video_sources/virtual_card/tests/picture_test.cc video_sources/virtual_card/tests/stream_config_test.cc
    video_sources/virtual_card/tests/virtual_card_test.cc
    video_sources/v4l2/tests/v4l2_controls_test.cc video_sources/v4l2/tests/v4l2_device_test.cc
    testing/tests/closing_check_test.cc testing/tests/faults_test.cc
    ${ORVEL_PICTURE_TESTS})
set(CAMERA_TESTS video_sources/pipewire/tests/camera_modes_test.cc video_sources/pipewire/tests/pipewire_fork_test.cc
                 video_sources/pipewire/tests/pipewire_library_test.cc)

# The machine's cameras come through PipeWire when its development files are
# there; without them the stand-in has the virtual card only.
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
  pkg_check_modules(ORVEL_PIPEWIRE QUIET IMPORTED_TARGET GLOBAL libpipewire-0.3)
endif()
if(ORVEL_PIPEWIRE_FOUND)
  list(APPEND STANDIN_SOURCES ${CAMERA_SOURCES})
  list(APPEND STANDIN_TESTS ${CAMERA_TESTS})
  # libdbus-1's headers, for the tests only: the check of our own declarations
  # against them, and the fake Camera portal below.
  pkg_check_modules(ORVEL_DBUS QUIET IMPORTED_TARGET dbus-1)
  if(ORVEL_DBUS_FOUND)
    list(APPEND STANDIN_TESTS video_sources/pipewire/tests/dbus_library_test.cc)
  else()
    message(STATUS "libdbus-1's development files not found: no Camera portal tests")
  endif()
  message(STATUS "Cameras through PipeWire ${ORVEL_PIPEWIRE_VERSION}")
else()
  list(APPEND STANDIN_SOURCES video_sources/camera_none.cc)
  message(STATUS "PipeWire development files not found (libpipewire-0.3): "
                 "no cameras, the virtual card is the only device")
endif()
set(ORVEL_CAMERAS ${ORVEL_PIPEWIRE_FOUND} PARENT_SCOPE)

# The virtual card's NV12, I420 and MJPG frames are drawn in RGB, then
# converted with libyuv and encoded with libjpeg-turbo.
if(NOT ORVEL_CONVERSION)
  message(FATAL_ERROR "The stand-in needs libyuv and libjpeg-turbo (scripts/install-deps.sh installs "
                      "Debian's libyuv-dev and libturbojpeg0-dev)")
endif()

add_library(orvel_platform STATIC ${STANDIN_SOURCES})
# The seam a test library attaches to: in the library for the C++ tests, and
# linked into the module as an object (module/CMakeLists.txt).
add_library(orvel_test_seam OBJECT test_seam.cc)
target_sources(orvel_platform PRIVATE $<TARGET_OBJECTS:orvel_test_seam>)
target_link_libraries(orvel_platform PUBLIC Threads::Threads ${ORVEL_LIBYUV} ${ORVEL_TURBOJPEG})
target_include_directories(orvel_platform PRIVATE ${ORVEL_LIBYUV_INCLUDE} ${ORVEL_TURBOJPEG_INCLUDE})
if(ORVEL_PIPEWIRE_FOUND)
  # PipeWire's headers build their pods with partial initialisers.
  set_source_files_properties(${CAMERA_SOURCES} PROPERTIES COMPILE_OPTIONS "-Wno-missing-field-initializers")
  # Its headers only: the library is loaded at run time (pipewire_library.cc).
  target_include_directories(orvel_platform PUBLIC ${ORVEL_PIPEWIRE_INCLUDE_DIRS})
  target_compile_options(orvel_platform PUBLIC ${ORVEL_PIPEWIRE_CFLAGS_OTHER})
  target_link_libraries(orvel_platform PUBLIC ${CMAKE_DL_LIBS})
endif()

if(ORVEL_TESTS)
  # The test library, twice: linked into the C++ tests with the stand-in, and
  # as liborvel_testing.so, which the Python tests load beside the module
  # (whose stand-in it works on through the seam: it holds none of its own
  # beyond the graph walk and the GUIDs its queries use).
  add_library(orvel_testing STATIC ${TESTING_SOURCES} testing/linked_seam.cc)
  target_link_libraries(orvel_testing PUBLIC orvel_platform)
  add_library(orvel_testing_library SHARED ${TESTING_SOURCES} testing/loaded_seam.cc
              emulation/graph/graph_walk.cc emulation/com/uuids.cc)
  target_link_libraries(orvel_testing_library PRIVATE Threads::Threads)
  target_link_options(orvel_testing_library PRIVATE "LINKER:--no-undefined"
                      "LINKER:--version-script=${CMAKE_CURRENT_SOURCE_DIR}/testing/exports.map")
  set_property(TARGET orvel_testing_library APPEND PROPERTY LINK_DEPENDS
               ${CMAKE_CURRENT_SOURCE_DIR}/testing/exports.map)
  if(ORVEL_PIPEWIRE_FOUND)
    target_include_directories(orvel_testing_library PRIVATE ${ORVEL_PIPEWIRE_INCLUDE_DIRS})
  endif()
  # Beside the module folders (abi3/, python27/, ...), where the tests look first.
  set_target_properties(orvel_testing_library PROPERTIES OUTPUT_NAME orvel_testing
                        LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
  set(ORVEL_TESTING_LIBRARY $<TARGET_FILE:orvel_testing_library> PARENT_SCOPE)

  # A V4L2 device of our own behind the V4L2 calls table, for the C++ tests and,
  # loaded through ctypes, the Python ones.
  add_library(orvel_fake_v4l2 SHARED video_sources/v4l2/tests/fake_v4l2/fake_v4l2.cc)
  target_include_directories(orvel_fake_v4l2 PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(orvel_fake_v4l2 PRIVATE Threads::Threads)
  set(ORVEL_FAKE_V4L2 $<TARGET_FILE:orvel_fake_v4l2> PARENT_SCOPE)

  add_executable(standin_tests ${STANDIN_TESTS})
  set_source_files_properties(${STANDIN_TESTS} PROPERTIES COMPILE_OPTIONS "-Wno-missing-field-initializers")
  target_link_libraries(standin_tests orvel_testing orvel_fake_v4l2 GTest::gtest GTest::gtest_main)
  if(ORVEL_DBUS_FOUND)
    target_include_directories(standin_tests PRIVATE ${ORVEL_DBUS_INCLUDE_DIRS})
  endif()
  # PipeWire's fork test forks from a process whose only other thread is
  # PipeWire's idle loop: after the rest of the suite, a thread an earlier
  # test left ending may hold the sanitizer's allocator lock at the fork, and
  # the child would wait on it for good.
  add_test(NAME standin_tests COMMAND standin_tests --gtest_filter=-PipeWireFork.*)
  set_tests_properties(standin_tests PROPERTIES LABELS "cpp" TIMEOUT 300)
  if(ORVEL_PIPEWIRE_FOUND)
    add_test(NAME pipewire_fork COMMAND standin_tests --gtest_filter=PipeWireFork.*)
    set_tests_properties(pipewire_fork PROPERTIES LABELS "cpp" TIMEOUT 120)
  endif()
endif()

# A camera of our own for the camera tests: a PipeWire Video/Source node.
if(ORVEL_PIPEWIRE_FOUND AND ORVEL_TESTS)
  add_executable(virtual_camera video_sources/pipewire/tests/virtual_camera.cc
                 video_sources/pipewire/tests/camera_picture.cc)
  target_compile_options(virtual_camera PRIVATE -Wno-missing-field-initializers)
  # Its MJPG frames: libjpeg-turbo linked in, for the bare root below.
  find_library(ORVEL_CAMERA_TURBOJPEG NAMES libturbojpeg.a turbojpeg)
  target_include_directories(virtual_camera PRIVATE ${CMAKE_SOURCE_DIR} ${ORVEL_TURBOJPEG_INCLUDE})
  target_link_libraries(virtual_camera PRIVATE PkgConfig::ORVEL_PIPEWIRE ${ORVEL_CAMERA_TURBOJPEG})
  # It also runs in a bare Debian root that has PipeWire but no C++ runtime.
  target_link_options(virtual_camera PRIVATE -static-libstdc++ -static-libgcc)
  set(ORVEL_VIRTUAL_CAMERA $<TARGET_FILE:virtual_camera> PARENT_SCOPE)
endif()

# A Camera portal of our own for the portal tests; the module itself loads
# libdbus at run time, only this test program links it.
if(ORVEL_DBUS_FOUND AND ORVEL_TESTS)
  add_executable(fake_portal video_sources/pipewire/tests/fake_portal.cc)
  target_link_libraries(fake_portal PRIVATE PkgConfig::ORVEL_DBUS)
  set(ORVEL_FAKE_PORTAL $<TARGET_FILE:fake_portal> PARENT_SCOPE)
endif()
