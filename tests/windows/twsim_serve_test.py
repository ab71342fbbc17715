#!/usr/bin/env python3
"""twsim.exe serve under wine, on the .gau files that ship and wine's real
DirectSound, as a builder uses it on Windows: twsim.exe in a folder of its
own with the SimConnect assembly, the aircraft's panel folder (panel.cfg and
the two .gau files) given with --panel, the sound folder found below the
simulator's folder given with --simulator.

Over HTTP:
  - the page's folder document names the module files loaded: the panel
    folder's own .gau files;
  - a play command is acknowledged with -1, the item shows as looping, and
    its tone comes out of the sound device (the ALSA file sink of the test
    home, cmake/wine-test) at its frequency and level;
  - a pause notice stops it and the device falls silent;
  - after a panel reload and after a sound-module reload the sounds play
    again;
  - the oil quantity test switch goes back to 1 about a second after it was
    set to 2: the engine instruments' real timer on the host's main window;
  - a request with another page's Origin is refused.
In headless Chromium, the page from the Windows server: the panel window's
gauges drawn on their canvases, and a command button heard from the device.

    twsim_serve_test.py WINE_TEST WINE_DIR TWSIM_EXE HX8_GAU SOUND_GAU EXAMPLES WORK_DIR

twsim.exe is run from a folder of its own, with the SimConnect assembly
that lies beside it in the build, as the release archive's tools/ holds it.
"""
import array
import json
import math
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "serve"))
from browser_test import Browser, Failure, _reachable, free_port, request, row_text, wait_for  # noqa: E402

wine_test, wine_dir, exe, hx8, sound, examples, work = sys.argv[1:8]
CAPTURE_RATE = 48000  # the sink: 32-bit float stereo at 48 kHz
failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
        print("FAILED:", message)
    return condition


def windows(path):
    """A path of this machine as wine sees it."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def sink_size():
    path = os.path.join(wine_dir, "out.raw")
    return os.path.getsize(path) if os.path.exists(path) else 0


def sink_since(mark):
    """The sink's samples after byte `mark` (from its start, when the device
    was opened again meanwhile and the file began anew)."""
    path = os.path.join(wine_dir, "out.raw")
    if not os.path.exists(path):
        return array.array("f")
    with open(path, "rb") as f:
        data = f.read()
    if len(data) < mark:
        mark = 0
    data = data[mark - mark % 8:]
    values = array.array("f")
    values.frombytes(data[:len(data) // 8 * 8])
    return values


def sounding_frames(values, count):
    """The first `count` frames of the left channel after the device began
    to sound: under emulation the sink fills faster than real time, with runs
    of zeros where wine's mixer had nothing ready, so only the frames with
    sound in them are looked at."""
    left = [values[i] for i in range(0, len(values), 2)]
    frames = [v for v in left if v != 0.0]
    return frames[:count]


def amplitude(frames, frequency, rate):
    """The amplitude of one frequency in the frames (a single-bin DFT)."""
    if not frames:
        return 0.0
    re = im = 0.0
    step = 2 * math.pi * frequency / rate
    for n, v in enumerate(frames):
        re += v * math.cos(step * n)
        im += v * math.sin(step * n)
    return 2 * math.hypot(re, im) / len(frames)


def wav_amplitude(path, frequency):
    import wave
    with wave.open(path) as w:
        rate = w.getframerate()
        data = array.array("h", w.readframes(min(w.getnframes(), rate // 5)))
    return amplitude([v / 32768.0 for v in data[::w.getnchannels()]], frequency, rate)


def api(base, path, body=None, headers=None):
    status, answer = request("GET" if body is None else "POST", base + path, body, headers)
    try:
        return status, json.loads(answer) if answer else None
    except ValueError:
        return status, answer


def item_state(base, name):
    folder = api(base, "api/folder")[1]
    index = [item["name"] for item in folder["items"]].index(name)
    return api(base, "api/state")[1]["items"][index]


def heard(mark, frequency, expected, what):
    """Waits for a second of sound from the device after `mark`, and checks
    the tone at `frequency` in it against `expected` (within 1.5 dB)."""
    frames = wait_for(f"{what}: sound from the device",
                      lambda: (lambda f: f if len(f) >= CAPTURE_RATE // 2 else None)(
                          sounding_frames(sink_since(mark), CAPTURE_RATE // 2)), 30)
    level = amplitude(frames, frequency, CAPTURE_RATE)
    db = 20 * math.log10(level / expected) if level > 0 else -99
    check(abs(db) <= 1.5, f"{what}: {frequency} Hz at {level:.4f} from the device, expected {expected:.4f} ({db:+.1f} dB)")
    print(f"{what}: {frequency} Hz from the device at {level:.4f} ({db:+.2f} dB from the WAV file at its volume)")


def play_and_hear(base, name, value, frequency, expected, what):
    mark = sink_size()
    status, answer = api(base, "api/command", {"item": name, "value": value})
    check(status == 200, f"{what}: the command was refused: {status} {answer}")
    wait_for(f"{what}: {name} looping, acknowledged with -1",
             lambda: (lambda s: s["status"] == "looping" and s["value"] == -1)(item_state(base, name)), 30)
    heard(mark, frequency, expected, what)


def main():
    shutil.rmtree(work, ignore_errors=True)
    panel = os.path.join(work, "panel")
    simulator = os.path.join(work, "simulator")
    tools = os.path.join(work, "tools")
    os.makedirs(panel)
    os.makedirs(tools)
    shutil.copy(exe, tools)
    assembly = "Microsoft.FlightSimulator.SimConnect"
    shutil.copytree(os.path.join(os.path.dirname(exe), assembly), os.path.join(tools, assembly))
    shutil.copy(os.path.join(examples, "panel", "panel.cfg"), panel)
    shutil.copy(hx8, panel)
    shutil.copy(sound, panel)
    shutil.copytree(os.path.join(examples, "sound-sample"), os.path.join(simulator, "Sound", "Tarnwick_HX8"))
    # ApuRun: its tone at 1100 Hz, at the item's volume of -800 (-8 dB), centred.
    expected = wav_amplitude(os.path.join(examples, "sound-sample", "apu_run.wav"), 1100) * 10 ** (-800 / 2000)

    port = free_port()
    serve = subprocess.Popen([wine_test, "run", wine_dir, os.path.join(tools, "twsim.exe"), "serve", "--port",
                              str(port), "--panel", windows(panel), "--simulator", windows(simulator)],
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    base = f"http://127.0.0.1:{port}/"
    profile = tempfile.mkdtemp(prefix="twsim-exe-serve-chromium-")
    driver = browser = None
    try:
        wait_for("twsim.exe serve answering", lambda: serve.poll() is not None or _reachable(port), 120)
        if serve.poll() is not None:
            raise Failure(f"twsim.exe serve ended at once ({serve.returncode}): {serve.stdout.read()}")
        folder = wait_for("the folder document", lambda: api(base, "api/folder")[1], 30)
        want = [windows(os.path.join(panel, m)).lower() for m in ("tw_hx8.gau", "tw_sound.gau")]
        check(sorted(m.lower() for m in folder["modules"]) == want, f"the modules loaded are {folder['modules']}, not {want}")
        check(folder["soundFolder"].lower() == windows(os.path.join(simulator, "Sound", "Tarnwick_HX8")).lower(),
              f"the sound folder is {folder['soundFolder']}")
        check(folder["soundOut"] == "device", "the page is not told that the machine's sound device plays the sound")
        check(len(folder["items"]) == 3 and folder["check"]["ok"], f"the sample folder's items: {folder['items']}")
        print(f"twsim.exe serve at {base}: modules {', '.join(folder['modules'])}")

        # Play, hear it at its level, pause: the device falls silent.
        play_and_hear(base, "ApuRun", 2, 1100, expected, "play")
        api(base, "api/notice", {"notice": "pause"})
        wait_for("ApuRun stopped by the pause", lambda: item_state(base, "ApuRun")["status"] == "stopped", 30)
        time.sleep(0.5)  # what wine's mixer had queued plays out
        mark = sink_size()
        wait_for("the device running on", lambda: len(sink_since(mark)) >= CAPTURE_RATE, 30)
        loudest = max(abs(v) for v in sink_since(mark))
        check(loudest < 1e-4, f"after the pause the device still sounds (peak {loudest:.4f})")
        print(f"pause: ApuRun stopped, the device silent (peak {loudest:.6f})")
        api(base, "api/notice", {"notice": "unpause"})

        # The panel closed and opened again, then the sound module alone: the sounds come back.
        for path, what in (("api/reload-panel", "after a panel reload"), ("api/reload-folder", "after a sound-module reload")):
            status, answer = api(base, path, {})
            check(status == 200, f"{path}: {status} {answer}")
            api(base, "api/command", {"item": "ApuRun", "value": 0})
            time.sleep(0.3)
            play_and_hear(base, "ApuRun", 2, 1100, expected, what)

        # The oil quantity test: the module's one-second timer, for real.
        tests = [t["test"] for t in folder["tests"]]
        index = tests.index("oil_quantity")
        status, answer = api(base, "api/test", {"test": "oil_quantity", "value": 2})
        check(status == 200, f"the oil quantity test: {status} {answer}")
        pressed = time.monotonic()
        wait_for("the oil quantity test switch at 2", lambda: api(base, "api/state")[1]["tests"][index] == 2, 10)
        wait_for("the oil quantity test switch back at 1", lambda: api(base, "api/state")[1]["tests"][index] == 1, 10)
        took = time.monotonic() - pressed
        check(0.8 <= took <= 2.5, f"the oil quantity test switch went back to 1 after {took:.2f} s")
        print(f"oil quantity test: back at 1 after {took:.2f} s (the module's timer: 1 s)")

        # Another page's Origin is refused, and the folder stays inside.
        status, body = request("POST", base + "api/command", {"item": "GearHorn", "value": 1},
                               headers={"Content-Type": "application/json", "Origin": "http://elsewhere.example"})
        check(status == 403, f"a foreign Origin got {status} {body!r}")
        status, _ = request("GET", base + "folder/..%2F..%2Fpanel%2Fpanel.cfg")
        check(status in (400, 403, 404), f"a path out of the sound folder got {status}")

        # The page in Chromium: the gauges drawn, a command button heard.
        driver_port = free_port()
        driver = subprocess.Popen(["/usr/bin/chromedriver", f"--port={driver_port}", "--allowed-ips=127.0.0.1"],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for("chromedriver", lambda: _reachable(driver_port), 30)
        browser = Browser(f"http://127.0.0.1:{driver_port}", "/usr/bin/chromium", profile, 1.0)
        browser.go(base)
        wait_for("the page's first state", lambda: browser.js("return !!(window.twsim.state && window.twsim.folder)"), 30)
        wait_for("the nine gauges drawn", lambda: browser.js(
            "const f = window.twsim.gauges.frames; return [...Array(9).keys()].every(i => f[i] > 0)"), 30)
        # Each instrument's canvas: its dial, scale and needles from the
        # module's bitmaps, not a blank or a flat box.
        colours = browser.js("""
            return [...document.querySelectorAll('#gauges canvas')].map(c => {
                const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
                const seen = new Set();
                for (let i = 0; i < d.length; i += 4) if (d[i + 3] > 0) seen.add((d[i] << 16) | (d[i + 1] << 8) | d[i + 2]);
                return seen.size; });""")
        check(len(colours) == 9 and all(n >= 20 for n in colours[:8]),
              f"the instruments' canvases are not drawn (colours on each: {colours})")
        button = browser.js("return document.getElementById('mute').textContent")
        check(button == "Sound: this machine", f"the page's sound button says {button!r}")
        api(base, "api/command", {"item": "ApuRun", "value": 0})
        time.sleep(0.3)
        mark = sink_size()
        browser.click("tr[data-item='ApuRun'] button[data-value='2']")
        wait_for("ApuRun looping from the page", lambda: row_text(browser, "ApuRun", ".state") == "looping", 30)
        heard(mark, 1100, expected, "the page's button")
        print(f"page: the nine gauges drawn (colours on each canvas: {colours}), the button heard")
    except Failure as failure:
        check(False, str(failure))
    finally:
        if browser is not None:
            browser.quit()
        if driver is not None:
            driver.kill()
            driver.wait()
        shutil.rmtree(profile, ignore_errors=True)
        # A console program under wine gets no Ctrl-C from here: it is ended.
        subprocess.run([wine_test, "run", wine_dir, "C:\\windows\\system32\\taskkill.exe", "/f", "/im", "twsim.exe"],
                       capture_output=True, timeout=120)
        try:
            serve.wait(timeout=60)
        except subprocess.TimeoutExpired:
            serve.kill()
            serve.wait()
    print(f"{len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
