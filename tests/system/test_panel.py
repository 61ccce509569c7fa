"""The program as it is built for the panel, under emulation."""

import shutil

import pytest
from morva import REPOSITORY, Client


@pytest.mark.panel
def test_the_arm64_program_answers_and_cools_the_simulated_room(service):
    shutil.copytree(REPOSITORY / "build/panel", service.dir, dirs_exist_ok=True)
    service.emulator = ["qemu-aarch64", "-L", REPOSITORY / "build/sysroot"]
    service.as_demo().start("-dev")
    browser = Client()
    assert browser.init()["state"]["version"] == browser.call("GetVersion")
    browser.wait_for_value("sys.eff_tset", 2)
    browser.wait_for_value("cur.T", lambda celsius: 4 < celsius < 8)
