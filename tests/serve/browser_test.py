#!/usr/bin/env python3
"""twsim serve in headless Chromium, as a builder uses it.

Starts `twsim serve` on a free port with the sample sound folder and the
example panel folder, drives Debian's Chromium (at twice the pixels of a
CSS pixel, as on a high-resolution screen) through chromedriver (WebDriver
over plain HTTP, so only Python's standard library is needed) and checks:
  - the page lays the panel window out as its panel.cfg places the gauges;
  - each gauge's canvas, at a few needle values, shows what the host's
    renderer draws of the same state (twpreview), pixel by pixel within a
    small tolerance;
  - moving a slider moves a needle on its gauge's canvas, and only there;
  - a panel reload draws the gauges again;
  - a play command shows the item playing, the module's acknowledgement -1,
    and audio chunks with sound in them arrive;
  - a pause stops the sound;
  - a page of another origin cannot drive it, in the browser and by hand;
  - without a panel folder the gauges stand in rows of four.
Leaves a screenshot of the page, and prints what it measured: how far the
canvases are from the renderer, the delay from a click to the sound, and how
well the server kept its 18 updates a second.
"""
import argparse
import base64
import http.client
import http.server
import json
import math
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import urllib.error
import urllib.request

import pixels

ELEMENT = "element-6066-11e4-a52e-4f735466cecf"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def request(method, url, body=None, headers=None, timeout=30):
    data = None if body is None else json.dumps(body).encode()
    req = urllib.request.Request(url, data=data, method=method, headers=headers or {})
    if data is not None and "Content-Type" not in (headers or {}):
        req.add_header("Content-Type", "application/json")
    try:
        with urllib.request.urlopen(req, timeout=timeout) as response:
            return response.status, response.read()
    except urllib.error.HTTPError as error:
        return error.code, error.read()


class Failure(Exception):
    pass


def wait_for(what, check, timeout):
    """Calls check() until it gives something true; fails after timeout."""
    end = time.monotonic() + timeout
    last = None
    while time.monotonic() < end:
        last = check()
        if last:
            return last
        time.sleep(0.05)
    raise Failure(f"timed out waiting for {what} (last seen: {last!r})")


class Browser:
    """The few WebDriver calls the test needs."""

    def __init__(self, driver_url, chromium, profile, scale):
        self.base = driver_url
        args = ["--headless=new", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                "--disable-background-networking", "--disable-component-update", "--disable-sync",
                "--disable-dev-shm-usage", f"--user-data-dir={profile}", "--window-size=1500,1200",
                # A screen with two device pixels to a CSS pixel: the canvases must draw at it.
                f"--force-device-scale-factor={scale}",
                # The page's sound starts without a click, as after the builder's first one.
                "--autoplay-policy=no-user-gesture-required"]
        caps = {"capabilities": {"alwaysMatch": {"browserName": "chrome",
                                                 "goog:chromeOptions": {"binary": chromium, "args": args}}}}
        status, body = request("POST", f"{self.base}/session", caps, timeout=60)
        if status != 200:
            raise Failure(f"chromedriver could not start Chromium: {body.decode(errors='replace')}")
        self.session = json.loads(body)["value"]["sessionId"]
        self.url = f"{self.base}/session/{self.session}"

    def call(self, method, path, body=None):
        status, answer = request(method, self.url + path, body)
        value = json.loads(answer).get("value") if answer else None
        if status != 200:
            raise Failure(f"WebDriver {method} {path}: {status} {value}")
        return value

    def go(self, url):
        self.call("POST", "/url", {"url": url})

    def js(self, script, *args):
        return self.call("POST", "/execute/sync", {"script": script, "args": list(args)})

    def js_async(self, script, *args):
        return self.call("POST", "/execute/async", {"script": script, "args": list(args)})

    def find(self, css):
        found = self.call("POST", "/element", {"using": "css selector", "value": css})
        if not isinstance(found, dict) or ELEMENT not in found:
            raise Failure(f"no element {css}: {found}")
        return found[ELEMENT]

    def click(self, css):
        self.call("POST", f"/element/{self.find(css)}/click", {})

    def keys(self, css, text):
        self.call("POST", f"/element/{self.find(css)}/value", {"text": text})

    def screenshot(self, path):
        # The window as tall as the page, so that the picture holds all of it.
        height = self.js("return Math.ceil(document.documentElement.scrollHeight)")
        self.call("POST", "/window/rect", {"width": 1500, "height": min(max(height + 140, 900), 3000)})
        time.sleep(0.3)
        png = base64.b64decode(self.call("GET", "/screenshot"))
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as out:
            out.write(png)
        return len(png)

    def quit(self):
        try:
            request("DELETE", self.url, timeout=20)
        except OSError:
            pass


# A gauge's canvas as it is drawn: its own pixels, as a PNG file.
CANVAS = "return document.getElementById(arguments[0]).toDataURL('image/png')"


def canvas(browser, index):
    return pixels.read_png(base64.b64decode(browser.js(CANVAS, f"gauge-{index}").split(",", 1)[1]))


def drawn_at_rest(browser, base):
    """Waits until the server's needles stand still and the page shows them there."""
    wait_for("the needles at rest", lambda: _needles_at_rest(base), 30)
    wait_for("the page's needles at rest", lambda: browser.js(
        "return window.twsim.gauges.atRest() && window.twsim.state.update > 0"), 30)
    time.sleep(0.1)


# The instruments in placing order, the variable that sets each one's needle
# and how a needle value comes from it (oil quantity in gallons, 3.75 to the
# full tank).
INSTRUMENTS = [("EngOilPress1", "A:Eng Oil Pressure:1,psi", lambda v: v),
               ("EngOilPress2", "A:Eng Oil Pressure:2,psi", lambda v: v),
               ("EngOilTemp1", "A:General Eng1 Oil Temperature,Celsius", lambda v: v),
               ("EngOilTemp2", "A:General Eng2 Oil Temperature,Celsius", lambda v: v),
               ("EngOilQty1", "A:Eng Oil Quantity:1,percent", lambda v: v / 3.75 * 100),
               ("EngOilQty2", "A:Eng Oil Quantity:2,percent", lambda v: v / 3.75 * 100),
               ("EngVib1", "A:Turb Eng Vibration:1,number", lambda v: v),
               ("EngVib2", "A:Turb Eng Vibration:2,number", lambda v: v)]
# The needle values twpreview draws: 5 %, 50 % and 95 % of each dial.
PREVIEW_VALUES = {"EngOilPress": [5, 50, 95], "EngOilTemp": [-38.5, 65, 168.5],
                  "EngOilQty": [0.25, 2.5, 4.75], "EngVib": [0.25, 2.5, 4.75]}
# How far a canvas may be from the renderer: the two filter and blend the
# same images at the same places, and differ only in rounding, mostly along
# the needles' edges.
MAX_MEAN_DIFFERENCE = 1.5
MAX_SHARE_FAR = 0.001


def compare_with_renderer(browser, base, twpreview, module, folder):
    """Each gauge's canvas at the three preview values against twpreview's
    picture at the same scale; the worst agreement."""
    worst = (0.0, 0.0, 0)
    sizes = {}
    for step in range(3):
        for name, variable, value_of in INSTRUMENTS:
            value = PREVIEW_VALUES[name.rstrip("12")][step]
            request("POST", base + "api/variable", {"name": variable, "value": value_of(value)})
        drawn_at_rest(browser, base)
        for index, (name, _, _) in enumerate(INSTRUMENTS):
            shown = canvas(browser, index)
            width = shown[0]
            if width not in sizes:  # the renderer at the canvas's own scale
                sizes[width] = os.path.join(folder, str(width))
                result = subprocess.run([twpreview, module, sizes[width], "--scale", repr(width / 104)],
                                        capture_output=True, text=True)
                if result.returncode != 0:
                    raise Failure(f"twpreview failed: {result.stderr}")
            value = PREVIEW_VALUES[name.rstrip("12")][step]
            with open(os.path.join(sizes[width], f"{name}-{value:g}.png"), "rb") as f:
                rendered = pixels.read_png(f.read())
            mean, far, largest = pixels.agreement(shown, rendered)
            if mean > MAX_MEAN_DIFFERENCE or far > MAX_SHARE_FAR:
                raise Failure(f"{name} at {value:g} on its {width}-pixel canvas: a mean difference of {mean:.2f} "
                              f"and {100 * far:.2f} % of the pixels more than 32 apart from the renderer's picture")
            worst = (max(worst[0], mean), max(worst[1], far), max(worst[2], largest))
    return worst, sorted(sizes)


def row_text(browser, item, cell):
    return browser.js("const r = document.querySelector(`tr[data-item='${arguments[0]}']`);"
                      "return r ? r.querySelector(arguments[1]).textContent : null;", item, cell)


def foreign_page_server(target):
    """A page of another origin that tries to play a sound on the panel the
    way any web page could: a simple POST that needs no preflight."""
    page = f"""<!doctype html><title>elsewhere</title><script>
window.attempts = [];
for (const [path, body] of [['api/command', {{item: 'GearHorn', value: 2}}], ['api/master', {{value: 1}}]]) {{
  fetch('{target}' + path, {{method: 'POST', mode: 'no-cors', headers: {{'Content-Type': 'text/plain'}},
                            body: JSON.stringify(body)}})
    .then(r => window.attempts.push(r.type), e => window.attempts.push('error'));
}}
fetch('{target}api/state').then(r => window.attempts.push('read ' + r.status), e => window.attempts.push('read refused'));
</script>"""

    class Handler(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            self.send_response(200)
            self.send_header("Content-Type", "text/html")
            self.end_headers()
            self.wfile.write(page.encode())

        def log_message(self, *args):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--twsim", required=True)
    parser.add_argument("--sound-folder", required=True)
    parser.add_argument("--panel", required=True, help="a panel folder whose panel.cfg holds the README's lines")
    parser.add_argument("--twpreview", required=True)
    parser.add_argument("--module", required=True, help="the engine instruments module, for twpreview")
    parser.add_argument("--screenshot", required=True)
    parser.add_argument("--chromium", default="/usr/bin/chromium")
    parser.add_argument("--chromedriver", default="/usr/bin/chromedriver")
    parser.add_argument("--timeout", type=float, default=20.0)
    parser.add_argument("--device-scale", type=float, default=2.0,
                        help="device pixels to a CSS pixel (the canvases are compared at it)")
    parser.add_argument("--measure", type=float, default=0.0,
                        help="seconds of a builder's session to measure before ending (not part of the test)")
    options = parser.parse_args()
    for program in (options.chromium, options.chromedriver):
        if not shutil.which(program):
            print(f"{program} is not installed: ./scripts/install-deps installs chromium and chromium-driver")
            return 1

    processes = []
    profile = tempfile.mkdtemp(prefix="twsim-serve-chromium-")
    browser = None
    foreign = None
    try:
        serve = subprocess.Popen([options.twsim, "serve", "--port", "0", "--sound-folder", options.sound_folder,
                                  "--panel", options.panel],
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        processes.append(serve)
        first = serve.stdout.readline()
        if not first.startswith("twsim serve: http://"):
            raise Failure(f"twsim serve did not start: {first}{serve.stderr.read()}")
        base = first.split()[2]
        print(f"twsim serve at {base}")

        driver_port = free_port()
        driver = subprocess.Popen([options.chromedriver, f"--port={driver_port}", "--allowed-ips=127.0.0.1"],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        processes.append(driver)
        driver_url = f"http://127.0.0.1:{driver_port}"
        wait_for("chromedriver", lambda: request("GET", f"{driver_url}/status", timeout=2)[0] == 200
                 if _reachable(driver_port) else False, options.timeout)
        started = time.monotonic()
        browser = Browser(driver_url, options.chromium, profile, options.device_scale)
        print(f"Chromium started in {time.monotonic() - started:.1f} s")
        t = options.timeout

        # The page: the panel window as panel.cfg places its gauges, each drawn.
        browser.go(base)
        wait_for("the first state", lambda: browser.js("return !!(window.twsim.state && window.twsim.folder)"), t)
        wait_for("the nine gauges drawn", lambda: browser.js(
            "const f = window.twsim.gauges.frames; return [...Array(9).keys()].every(i => f[i] > 0)"), t)
        layout = browser.js("""
            const area = document.querySelector('#gauges .window-area');
            const origin = area.getBoundingClientRect();
            const zoom = Number(area.dataset.zoom);
            return {zoom, caption: document.querySelector('#gauges figcaption').textContent,
                    area: [origin.width / zoom, origin.height / zoom],
                    spots: [...area.children].map(e => { const r = e.getBoundingClientRect();
                        return [e.id, (r.left - origin.left) / zoom, (r.top - origin.top) / zoom, r.width / zoom, r.height / zoom]; })};""")
        expected = [[f"gauge-{i}", 104 * (i % 4), 104 * (i // 4), 104, 104] for i in range(8)] + [["gauge-8", 0, 0, 1, 1]]
        if [[spot[0]] + [round(v, 1) for v in spot[1:]] for spot in layout["spots"]] != expected or \
                [round(v) for v in layout["area"]] != [416, 208] or "Main Panel" not in layout["caption"]:
            raise Failure(f"the panel window is not laid out as its panel.cfg says: {layout}")
        print(f"panel: {layout['caption']}, 416 x 208 at {layout['zoom']:.2f} CSS pixels a unit, "
              f"the eight instruments in two rows of four")

        # A slider moves its needle on its canvas, and on no other.
        drawn_at_rest(browser, base)
        before, other = canvas(browser, 0), canvas(browser, 1)
        browser.keys("#slider-0", "\ue010")  # End: oil pressure 1 to its maximum
        wait_for("the oil pressure needle at 100 psi", lambda: browser.js(
            "return window.twsim.state.gauges[0].needles[0].value") == 100, t)
        drawn_at_rest(browser, base)
        moved = sum(1 for d in pixels.differences(before, canvas(browser, 0)) if d > 32)
        if moved < 50:
            raise Failure(f"EngOilPress1's canvas changed in only {moved} pixels")
        if canvas(browser, 1) != other:
            raise Failure("EngOilPress2's canvas changed, though its variable did not")
        print(f"slider: EngOilPress1's canvas changed in {moved} pixels; EngOilPress2's stayed as it was")

        # The page's drawing against the host's renderer.
        worst, widths = compare_with_renderer(browser, base, options.twpreview, options.module, profile)
        print(f"canvas against the renderer: 8 gauges at 3 values each, on canvases of {widths} device pixels: "
              f"mean difference at most {worst[0]:.2f}, at most {100 * worst[1]:.2f} % of the pixels more than 32 "
              f"apart, the largest difference {worst[2]}")

        # A panel reload places the gauges anew: they are described and drawn again.
        version = browser.js("return window.twsim.gauges.shapes[0].version")
        frames = browser.js("return window.twsim.gauges.frames[0]")
        before = canvas(browser, 6)
        browser.click("#reload-panel")
        wait_for("the gauges described again", lambda: browser.js(
            "return window.twsim.gauges.shapes[0].version > arguments[0] && window.twsim.gauges.frames[0] > arguments[1]",
            version, frames), t)
        drawn_at_rest(browser, base)
        after = canvas(browser, 6)
        mean, far, _ = pixels.agreement(before, after)
        if mean > 0.01:
            raise Failure(f"after the panel reload EngVib1 looks otherwise (mean difference {mean:.2f})")
        print("panel reload: the gauges were described and drawn again, as they were")

        # A play command: playing, acknowledged with -1, and sound arrives.
        energetic = browser.js("return window.twsim.stats.energetic")
        browser.click("tr[data-item='ApuRun'] button[data-value='2']")
        wait_for("ApuRun looping", lambda: row_text(browser, "ApuRun", ".state") == "looping", t)
        wait_for("the acknowledgement -1", lambda: "→ -1 acknowledged: played" in (row_text(browser, "ApuRun", ".last") or "")
                 and row_text(browser, "ApuRun", ".value") == "-1", t)
        stats = wait_for("audio chunks with sound in them", lambda: (lambda s: s if s["energetic"] >= energetic + 5 else None)(
            browser.js("return window.twsim.stats")), t)
        context = browser.js("const c = window.twsim && document.querySelector('#mute'); return c.textContent")
        print(f"play: ApuRun looping, '{row_text(browser, 'ApuRun', '.last')}'; {stats['energetic']} of {stats['chunks']} "
              f"audio chunks with sound, loudest RMS {stats['maxRms']:.3f}; sound button '{context}'")
        print(f"measured: click to the first chunk with sound {stats['clickToArrivalMs']} ms; "
              f"click to its scheduled playing {stats['clickToSoundMs']} ms (queued {stats.get('queuedMs')} ms, "
              f"the audio output's own latency {stats.get('outputLatencyMs')} ms)")

        # Engines running, for the picture: every instrument's needle on its way.
        for variable, value in [("A:Eng Oil Pressure:2,psi", 64), ("A:General Eng1 Oil Temperature,Celsius", 85),
                                ("A:General Eng2 Oil Temperature,Celsius", 88), ("A:Eng Oil Quantity:1,percent", 80),
                                ("A:Eng Oil Quantity:2,percent", 76), ("A:Turb Eng Vibration:1,number", 1.2),
                                ("A:Turb Eng Vibration:2,number", 1.5)]:
            request("POST", base + "api/variable", {"name": variable, "value": value})
        request("POST", base + "api/variable", {"name": "A:Eng Oil Pressure:1,psi", "value": 62})
        drawn_at_rest(browser, base)
        size = browser.screenshot(options.screenshot)
        print(f"screenshot: {options.screenshot} ({size} bytes)")

        # A pause stops it: the item stops, and the sound falls silent.
        browser.click("#pause")
        wait_for("ApuRun stopped by the pause", lambda: row_text(browser, "ApuRun", ".state") == "stopped", t)
        wait_for("the pause shown", lambda: browser.js("return document.getElementById('pause').classList.contains('on')"), t)
        chunks = browser.js("return window.twsim.stats.chunks")
        wait_for("silence after the pause", lambda: browser.js(
            "const s = window.twsim.stats; return s.chunks >= arguments[0] + 4 && s.silentRun >= 4", chunks), t)
        print("pause: ApuRun stopped and the sound fell silent")

        # Another origin cannot drive it: by hand, and from a page in the browser.
        commands = json.loads(request("GET", base + "api/state")[1])["commands"]
        status, body = request("POST", base + "api/command", {"item": "GearHorn", "value": 1},
                               headers={"Content-Type": "application/json", "Origin": "http://elsewhere.example"})
        if status != 403 or b"other web pages" not in body:
            raise Failure(f"a foreign Origin got {status} {body!r}")
        foreign = foreign_page_server(base)
        browser.go(f"http://localhost:{foreign.server_address[1]}/")
        attempts = wait_for("the foreign page's attempts", lambda: browser.js(
            "return window.attempts && window.attempts.length === 3 ? window.attempts : null"), t)
        time.sleep(0.3)  # an update or more, had anything got through
        state = json.loads(request("GET", base + "api/state")[1])
        if state["commands"] != commands:
            raise Failure(f"a foreign page's request reached the simulation ({state['commands'] - commands} commands)")
        if "read 200" in attempts:
            raise Failure("a foreign page could read the panel's state")
        print(f"foreign origin: refused by hand (403) and from a page ({', '.join(sorted(attempts))}); no command written")

        # Without a panel folder: every gauge that shows, in rows of four.
        plain = subprocess.Popen([options.twsim, "serve", "--port", "0"], stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE, text=True)
        processes.append(plain)
        first = plain.stdout.readline()
        if not first.startswith("twsim serve: http://"):
            raise Failure(f"twsim serve without a panel did not start: {first}{plain.stderr.read()}")
        browser.go(first.split()[2])
        tops = wait_for("the eight gauges in rows", lambda: browser.js("""
            const frames = window.twsim.gauges.frames;
            const canvases = [...document.querySelectorAll('#gauges canvas')];
            if (canvases.length !== 8 || !canvases.every(c => frames[c.dataset.index] > 0)) return null;
            return canvases.map(c => Math.round(c.getBoundingClientRect().top));"""), t)
        if len(set(tops[:4])) != 1 or len(set(tops[4:])) != 1 or tops[4] <= tops[0]:
            raise Failure(f"without a panel folder the gauges are not in two rows of four: {tops}")
        plain.send_signal(signal.SIGINT)
        plain.communicate(timeout=20)
        print("without a panel folder: the eight gauges in two rows of four, the sound gauge not shown")

        if options.measure > 0:
            browser.go(base)
            wait_for("the page again", lambda: browser.js("return !!(window.twsim.state && window.twsim.folder)"), t)
            measure(browser, base, options.measure, profile, serve.pid)

        # Ctrl-C ends it cleanly, saying how well it kept time.
        browser.quit()
        browser = None
        serve.send_signal(signal.SIGINT)
        out, errors = serve.communicate(timeout=20)
        ended = [line for line in out.splitlines() if line.startswith("twsim serve: ended")]
        if serve.returncode != 0 or not ended:
            raise Failure(f"twsim serve did not end cleanly on Ctrl-C (exit {serve.returncode}): {out}{errors}")
        print(ended[0])
        return 0
    except Failure as failure:
        print(f"FAILED: {failure}")
        return 1
    finally:
        if browser is not None:
            browser.quit()
        if foreign is not None:
            foreign.shutdown()
        for process in reversed(processes):
            if process.poll() is None:
                process.send_signal(signal.SIGINT)
                try:
                    process.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
        shutil.rmtree(profile, ignore_errors=True)


def _needles_at_rest(base):
    angles = []
    for _ in range(2):
        state = json.loads(request("GET", base + "api/state")[1])
        angles.append([n["angle"] for g in state["gauges"] if g for n in g["needles"]])
        time.sleep(0.12)
    return angles[0] == angles[1]


def cpu_seconds(marker):
    """CPU time of the processes whose command line holds `marker`."""
    total = 0
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                if marker.encode() not in f.read():
                    continue
            with open(f"/proc/{pid}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            total += int(fields[11]) + int(fields[12])  # utime, stime
        except OSError:
            pass
    return total / os.sysconf("SC_CLK_TCK")


# The eight instruments' variables, each swept over its range while measuring.
SWEEPS = [("A:Eng Oil Pressure:1,psi", 50, 40), ("A:Eng Oil Pressure:2,psi", 50, 40),
          ("A:General Eng1 Oil Temperature,Celsius", 60, 100), ("A:General Eng2 Oil Temperature,Celsius", 60, 100),
          ("A:Eng Oil Quantity:1,percent", 50, 45), ("A:Eng Oil Quantity:2,percent", 50, 45),
          ("A:Turb Eng Vibration:1,number", 2.5, 2.4), ("A:Turb Eng Vibration:2,number", 2.5, 2.4)]


def process_cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


class EventCounter:
    """Reads the event stream beside the page and counts its bytes by event."""

    def __init__(self, base):
        self.reset()
        self.stop = False
        self.thread = threading.Thread(target=self.run, args=(base,), daemon=True)
        self.thread.start()

    def reset(self):
        self.bytes, self.counts = {}, {}

    def run(self, base):
        with urllib.request.urlopen(base + "events", timeout=30) as stream:
            name, size = None, 0
            for line in stream:
                if self.stop:
                    return
                size += len(line)
                if line.startswith(b"event: "):
                    name = line[7:].strip().decode()
                elif line in (b"\n", b"\r\n"):
                    if name:
                        self.bytes[name] = self.bytes.get(name, 0) + size
                        self.counts[name] = self.counts.get(name, 0) + 1
                    name, size = None, 0


class Sender:
    """Sets variables over one kept-alive connection, as a script would."""

    def __init__(self, base):
        host, port = base.split("//")[1].strip("/").rsplit(":", 1)
        self.connection = http.client.HTTPConnection(host, int(port), timeout=30)

    def set(self, variable, value):
        self.connection.request("POST", "/api/variable", json.dumps({"name": variable, "value": value}),
                                {"Content-Type": "application/json"})
        self.connection.getresponse().read()


def measure_phase(base, seconds, serve_pid, move, counter=None):
    """twsim serve's CPU over `seconds`, with each instrument's variable set on
    every update (one sender an instrument, each request answered after the
    update that took it): swept when `move`, else set to the same value
    again; no senders when `move` is None. Gives (CPU %, updates)."""
    end = time.monotonic() + seconds

    def sweep(i, variable, middle, swing):
        sender = Sender(base)
        step = 0
        while time.monotonic() < end:
            sender.set(variable, middle + (swing * math.sin(step * 0.15 + i) if move else 0))
            step += 1

    senders = [] if move is None else [threading.Thread(target=sweep, args=(i, *s), daemon=True)
                                       for i, s in enumerate(SWEEPS)]
    if counter is not None:
        counter.reset()
    updates = json.loads(request("GET", base + "api/state")[1])["update"]
    start = time.monotonic()
    cpu = process_cpu_seconds(serve_pid)
    for sender in senders:
        sender.start()
    for sender in senders:
        sender.join()
    time.sleep(max(0.0, end - time.monotonic()))
    elapsed = time.monotonic() - start
    cpu = process_cpu_seconds(serve_pid) - cpu
    state = json.loads(request("GET", base + "api/state")[1])
    # The simulation thread's share (updates and what they publish), and its
    # work an update, over the phase's last seconds.
    return 100 * cpu / elapsed, state["update"] - updates, state["perf"]


def measure(browser, base, seconds, profile, serve_pid):
    """A builder's session, for the numbers: a sound looping, every
    instrument's needle sweeping, and a sound started by a click now and
    then; then the same requests with the needles at rest, then no requests."""
    request("POST", base + "api/notice", {"notice": "unpause"})
    browser.click("tr[data-item='ApuRun'] button[data-value='2']")
    counter = EventCounter(base)
    time.sleep(1.0)  # past the first documents of the counter's stream

    # The clicks, beside the sweeping needles.
    delays, arrivals = [], []
    def clicks():
        end = time.monotonic() + seconds - 6
        while time.monotonic() < end:
            time.sleep(2.0)
            request("POST", base + "api/master", {"value": 1})
            time.sleep(0.4)
            browser.js("window.twsim.stats.clickToSoundMs = null")
            browser.click("tr[data-item='GearHorn'] button[data-value='1']")
            try:
                wait_for("the horn", lambda: browser.js("return window.twsim.stats.clickToSoundMs"), 5)
                stats = browser.js("return window.twsim.stats")
                delays.append(stats["clickToSoundMs"])
                arrivals.append(stats["clickToArrivalMs"])
            except Failure:
                pass
            browser.click("tr[data-item='ApuRun'] button[data-value='2']")
    clicker = threading.Thread(target=clicks, daemon=True)
    browser_cpu = cpu_seconds(profile)
    started = time.monotonic()
    clicker.start()
    moving, updates, moving_perf = measure_phase(base, seconds, serve_pid, True, counter)
    clicker.join()
    browser_cpu = 100 * (cpu_seconds(profile) - browser_cpu) / (time.monotonic() - started)
    sent = dict(counter.bytes), dict(counter.counts)
    resting, _, resting_perf = measure_phase(base, seconds / 2, serve_pid, False)
    idle, _, idle_perf = measure_phase(base, seconds / 2, serve_pid, None)
    counter.stop = True

    print(f"measured over {seconds:.0f} s ({updates} updates), every instrument's variable set on every update "
          f"(8 requests an update): twsim serve CPU {moving:.1f} % of one core with the needles moving "
          f"(the simulation thread {moving_perf['simCpu']:.1f} %), {resting:.1f} % with them at rest and the same "
          f"requests (the simulation thread {resting_perf['simCpu']:.1f} %), {idle:.1f} % with no requests (the "
          f"simulation thread {idle_perf['simCpu']:.1f} %); {moving_perf['rate']:.2f} updates a second, latest start "
          f"{moving_perf['lateMs']:.1f} ms late, {moving_perf['workMs']:.2f} ms of work an update on average")
    total = sum(sent[0].values())
    print(f"event stream with the needles moving: {total / max(updates, 1):.0f} bytes an update (" +
          ", ".join(f"{name} {sent[0][name] / max(updates, 1):.0f} in {sent[1][name]} events" for name in sorted(sent[0])) + ")")
    if delays:
        delays.sort()
        arrivals.sort()
        print(f"click to sound over {len(delays)} clicks: median {delays[len(delays) // 2]} ms "
              f"(from {delays[0]} to {delays[-1]}); click to the sound's arrival: median {arrivals[len(arrivals) // 2]} ms")
    audio = browser.js("return window.twsim.stats")
    print(f"audio: the browser's queue ran dry {audio.get('underruns', 0)} times and was cut back {audio.get('dropped', 0)} "
          f"times; Chromium with the page open and the needles moving: CPU {browser_cpu:.1f} % of one core")


def _reachable(port):
    with socket.socket() as s:
        s.settimeout(0.5)
        return s.connect_ex(("127.0.0.1", port)) == 0


if __name__ == "__main__":
    sys.exit(main())
