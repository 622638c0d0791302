"""Devices by a stable path: Orvel.listDeviceInfo() and Capture(device=path)."""
import unittest

import Orvel
import scenario

NOT_FOUND = "DShowVideoCapture::CreateCaptureDevice - Failed to find capture device"
CARD_PATH = scenario.CARD_PATH


def add_card(name, width, height, bits, fourcc):
    """Appends a card with one format, so a capture shows which it opened."""
    device = scenario.lib.orvel_scenario_add_device(name.encode("utf-8"))
    scenario.lib.orvel_scenario_clear_caps(device)
    scenario.lib.orvel_scenario_add_cap(device, 0, width, height, bits, fourcc, 333333)
    scenario.lib.orvel_scenario_set_frame_rate(device, 500)
    return device


class DeviceInfoTest(scenario.TestCase):
    def test_the_booted_card(self):
        # A software device has no identity but its path.
        self.assertEqual(Orvel.listDeviceInfo(), [{"name": "Virtual Capture Card", "path": CARD_PATH,
                                                   "id": CARD_PATH, "virtual": True}])
        self.assertIs(Orvel.listDeviceInfo()[0]["virtual"], True)

    def test_info_is_in_list_devices_order(self):
        add_card("Second Card", 320, 240, 16, scenario.YUY2)
        add_card("Second Card", 640, 480, 32, 0)  # the same name again
        infos = Orvel.listDeviceInfo()
        self.assertEqual([info["name"] for info in infos], Orvel.listDevices())
        paths = [info["path"] for info in infos]
        self.assertEqual(len(set(paths)), 3, paths)
        self.assertEqual(paths[0], CARD_PATH)

    def test_a_device_of_the_machine_is_not_virtual(self):
        device = add_card("Camera", 320, 240, 16, scenario.YUY2)
        scenario.lib.orvel_scenario_set_device_path(device, b"/dev/video3")
        self.assertEqual(Orvel.listDeviceInfo()[device], {"name": "Camera", "path": "/dev/video3", "id": "/dev/video3",
                                                          "virtual": False})
        self.assertEqual(Orvel.Capture(device="/dev/video3").getFormat(), ((320, 240), 16, scenario.YUY2))

    def test_no_devices(self):
        scenario.lib.orvel_scenario_clear_devices()
        self.assertEqual(Orvel.listDeviceInfo(), [])
        self.assertEqual(scenario.lib.orvel_com_depth(), 0)

    def test_enumeration_failures_raise_as_list_devices_does(self):
        for call in ["CoCreateInstance(CLSID_SystemDeviceEnum)", "ICreateDevEnum::CreateClassEnumerator"]:
            with self.case(call=call):
                scenario.fault(call)
                with self.assertRaises(Orvel.error) as listed:
                    Orvel.listDevices()
                scenario.fault(call)
                with self.assertRaises(Orvel.error) as informed:
                    Orvel.listDeviceInfo()
                self.assertEqual(informed.exception.args, listed.exception.args)

    def test_a_new_device_comes_after_the_old(self):
        add_card("Old Card", 320, 240, 16, scenario.YUY2)
        before = Orvel.listDeviceInfo()
        add_card("New Card", 640, 480, 32, 0)
        after = Orvel.listDeviceInfo()
        self.assertEqual(after[:len(before)], before)
        self.assertEqual(after[-1]["name"], "New Card")
        self.assertNotIn(after[-1]["path"], [info["path"] for info in before])
        # Position 0, and every old path, still open the same devices.
        self.assertEqual(Orvel.Capture().getFormat(), ((320, 240), 24, 0))
        self.assertEqual(Orvel.Capture(device=before[1]["path"]).getFormat(), ((320, 240), 16, scenario.YUY2))


class OpenByPathTest(scenario.TestCase):
    def test_a_path_opens_the_device_its_name_opens(self):
        add_card("Second Card", 320, 240, 16, scenario.YUY2)
        for info in Orvel.listDeviceInfo():
            with self.case(name=info["name"]):
                by_path = Orvel.Capture(device=info["path"])
                by_name = Orvel.Capture(device=info["name"])
                self.assertEqual(repr(by_path), repr(by_name))
                self.assertEqual(by_path.getFormat(), by_name.getFormat())
                by_path.startCapture()
                by_name.startCapture()
                self.assertEqual(len(by_path.getFrameAsString()), len(by_name.getFrameAsString()))

    def test_a_path_wins_over_a_friendly_name(self):
        # The second device's friendly name is the first one's path.
        add_card(CARD_PATH, 320, 240, 16, scenario.YUY2)
        self.assertEqual(Orvel.Capture(device=CARD_PATH).getFormat(), ((320, 240), 24, 0))
        self.assertEqual(Orvel.Capture(device=1).getFormat(), ((320, 240), 16, scenario.YUY2))

    def test_a_friendly_name_still_opens_its_first_device(self):
        add_card("Twin", 320, 240, 16, scenario.YUY2)
        add_card("Twin", 640, 480, 32, 0)
        self.assertEqual(Orvel.Capture(device="Twin").getFormat(), ((320, 240), 16, scenario.YUY2))
        twins = [info for info in Orvel.listDeviceInfo() if info["name"] == "Twin"]
        self.assertEqual(Orvel.Capture(device=twins[1]["path"]).getFormat(), ((640, 480), 32, 0))

    def test_what_no_device_has(self):
        for device in ["@device:sw:nothing", CARD_PATH + " ", CARD_PATH[:-1], ""]:
            with self.case(device=device):
                with self.assertRaises(Orvel.error) as caught:
                    Orvel.Capture(device=device)
                self.assertEqual(caught.exception.args, (NOT_FOUND,))
        self.assertEqual(scenario.lib.orvel_live_objects(), 0)


if __name__ == "__main__":
    unittest.main()
