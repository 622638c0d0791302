"""Run by clean_root_test.sh inside a bare Debian root, with that root's own
Python and the Orvel wheel installed there by pip:

    clean_root_check.py card      no PipeWire library: the virtual card, and a
                                  snapshot of its colour bars
    clean_root_check.py camera    PipeWire installed: a private session and a
                                  virtual camera in it, captured through the
                                  library Orvel loads at run time

Prints what it saw; exits non-zero (an assertion) when something is wrong."""
import ctypes
import os
import sys
import time

import Orvel

HERE = os.path.dirname(os.path.abspath(__file__))
CARD = "Virtual Capture Card"
CAMERA = "Orvel Test Camera"
# The card's test pattern: eight bars across, in RGB (limited range).
BARS = [(235, 235, 235), (235, 235, 16), (16, 235, 235), (16, 235, 16),
        (235, 16, 235), (235, 16, 16), (16, 16, 235), (16, 16, 16)]


def pipewire_library():
    try:
        ctypes.CDLL("libpipewire-0.3.so.0")
        return True
    except OSError:
        return False


def loaded_libraries():
    with open("/proc/self/maps") as maps:
        return set(line.split()[-1] for line in maps if "/" in line.split()[-1])


def write_ppm(path, width, height, rgb):
    with open(path, "wb") as out:
        out.write(b"P6\n%d %d\n255\n" % (width, height))
        out.write(rgb)


def read_ppm(path):
    with open(path, "rb") as f:
        data = f.read()
    magic, width, height, depth, pixels = data.split(None, 4)
    assert (magic, depth) == (b"P6", b"255"), (magic, depth)
    return int(width), int(height), pixels


def bar_colours(width, height, rgb, row):
    """The colour at the middle of each of the eight bars, on `row`."""
    colours = []
    for bar in range(8):
        at = (row * width + (2 * bar + 1) * width // 16) * 3
        colours.append(tuple(bytearray(rgb[at:at + 3])))
    return colours


def check_card():
    assert not pipewire_library(), "this root was to have no PipeWire library"
    names = Orvel.listDevices()
    print("devices: %r" % names)
    assert names and names[-1] == CARD, names
    with Orvel.Capture(device=CARD) as capture:
        assert capture.startCapture(10.0), "no frame from the card in 10 s"
        width, height = capture.width, abs(capture.height)
        rgb = capture.getFrameAsRGB()
    path = os.path.join(HERE, "card.ppm")
    write_ppm(path, width, height, rgb)
    width, height, pixels = read_ppm(path)
    for row in (height // 4, height // 2, height * 3 // 4):
        colours = bar_colours(width, height, pixels, row)
        assert colours == BARS, "row %d: %r" % (row, colours)
    print("snapshot %s: %dx%d, the eight bars" % (path, width, height))


def check_camera(program):
    import pipewire_session

    assert pipewire_library(), "this root was to have PipeWire's library"
    session = pipewire_session.Session()
    session.start()
    camera = None
    try:
        camera = pipewire_session.Camera(program, CAMERA, [("YUY2", 320, 240, 30)])
        deadline = time.time() + 10
        names = Orvel.listDevices()
        while names[:1] != [CAMERA] and time.time() < deadline:
            time.sleep(0.05)
            names = Orvel.listDevices()
        print("devices: %r" % names)
        assert names == [CAMERA, CARD], names
        assert any("libpipewire-0.3.so" in name for name in loaded_libraries()), "PipeWire not loaded"
        with Orvel.Capture() as capture:
            assert capture.getFormat() == ((320, 240), 16, Orvel.fourcc("YUY2")), capture.getFormat()
            assert capture.startCapture(10.0), "no frame from the camera in 10 s"
            numbers = []
            for _ in range(5):
                assert capture.nextFrame(5.0), "the camera stopped sending"
                frame = capture.getFrameAsString()
                assert len(frame) == 320 * 240 * 2, len(frame)
                number = int.from_bytes(frame[:8], "little")
                # Past the number, every byte is its low byte: a whole frame of the camera's.
                assert set(frame[8:]) == {number & 0xff}, "frame %d is not whole" % number
                numbers.append(number)
            capture.stopCapture()
        assert numbers == sorted(set(numbers)), numbers
        print("camera frames %r through %s" % (
            numbers, [name for name in loaded_libraries() if "/libpipewire-0.3.so" in name]))
    finally:
        if camera:
            camera.stop()
        session.stop()


if __name__ == "__main__":
    if sys.argv[1:] == ["card"]:
        check_card()
    elif sys.argv[1:2] == ["camera"] and len(sys.argv) == 3:
        check_camera(sys.argv[2])
    else:
        sys.exit("usage: clean_root_check.py card | camera VIRTUAL_CAMERA")
