#!/usr/bin/env python3
"""twsim.exe run under wine, on the .gau files in a folder of their own and
through wine's real DirectSound, against the native twsim run of the same
scenario (the engine start of examples/scenarios):

- the summaries' plays, commands and their acknowledgements, and the
  enable-state changes are the same;
- its sound.wav holds each sound over the time the summary gives for it,
  and silence where nothing plays (and is the native run's sound);
- the oil quantity test switch goes back to 1 about a second after it was
  set: the engine instruments' real timer;
- the sound came out of the sound device (the ALSA file sink of the test
  home, cmake/wine-test), and with --silent nothing did, while sound.wav
  still holds it.

    twsim_run_compare.py NATIVE_TWSIM WINE_TEST WINE_DIR TWSIM_EXE HX8_GAU SOUND_GAU EXAMPLES WORK_DIR
"""
import array
import json
import math
import os
import shutil
import subprocess
import sys
import wave

native, wine_test, wine_dir, exe, hx8, sound, examples, work = sys.argv[1:9]
failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
    return condition


def windows(path):
    """A path of this machine as wine sees it."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def run_windows(args, timeout=300):
    result = subprocess.run([wine_test, "run", wine_dir, exe, *args], capture_output=True, text=True, timeout=timeout)
    return result.returncode, result.stdout + result.stderr


def summary(folder):
    with open(os.path.join(folder, "summary.json"), encoding="utf-8") as f:
        return json.load(f)


def samples(path):
    with wave.open(path) as w:
        assert (w.getnchannels(), w.getsampwidth()) == (2, 2), path
        return w.getframerate(), array.array("h", w.readframes(w.getnframes()))


def rms(data, rate, start, end):
    """Root mean square of both channels from `start` to `end` seconds."""
    part = data[2 * int(start * rate):2 * int(end * rate)]
    return math.sqrt(sum(v * v for v in part) / len(part)) if part else 0.0


def sink():
    """What wine's DirectSound played into the ALSA file sink: 32-bit float stereo."""
    path = os.path.join(wine_dir, "out.raw")
    values = array.array("f")
    if os.path.exists(path):
        with open(path, "rb") as f:
            data = f.read()
        values.frombytes(data[:len(data) // 4 * 4])
    return values


shutil.rmtree(work, ignore_errors=True)
panel = os.path.join(work, "panel")
os.makedirs(panel)
shutil.copy(hx8, panel)
shutil.copy(sound, panel)
scenario = os.path.join(examples, "scenarios", "startup.toml")

# The native run, in simulated time.
native_out = os.path.join(work, "native")
native_run = subprocess.run([native, "run", scenario, "--json", "--fps", "0", "--out", native_out],
                            capture_output=True, text=True, timeout=120)
check(native_run.returncode == 0, f"the native run exits {native_run.returncode}: {native_run.stderr}")

# The Windows run, in real time, heard through the sound device.
windows_out = os.path.join(work, "windows")
code, output = run_windows(["run", windows(scenario), "--json", "--fps", "0", "--modules", windows(panel),
                            "--out", windows(windows_out)])
check(code == native_run.returncode, f"twsim.exe run exits {code}, the native run {native_run.returncode}: {output}")
heard = sink()
a, b = summary(native_out), summary(windows_out)

for key in ("plays", "commands", "enableChanges"):
    check(a[key] == b[key], f"{key} differ:\n native  {json.dumps(a[key])}\n windows {json.dumps(b[key])}")
check(a["suspicious"] == b["suspicious"], f"findings differ: {a['suspicious']} / {b['suspicious']}")
check(len(b["plays"]) >= 5 and all(c["outcome"] == "acknowledged" for c in b["commands"] if c["value"] in (1, 2, 7, 8)),
      f"the scenario's plays were not all heard: {json.dumps(b['plays'])}")

# The real timer: about a second, as the module's timer is 1000 ms.
oil = [t for t in b["tests"] if t["variable"].startswith("L:Eng Oil Qty Test")]
if check(len(oil) == 1 and oil[0]["returnedAt"] is not None, f"the oil quantity test never ended: {b['tests']}"):
    took = oil[0]["returnedAt"] - oil[0]["time"]
    check(0.9 <= took <= 1.5, f"the oil quantity test switch went back to 1 after {took} s")

# sound.wav: each sound over its time, silence where none plays, the native sound.
rate, mix = samples(os.path.join(windows_out, "sound.wav"))
plays = b["plays"]
for play in plays:
    start, end = play["start"], min(play["end"], play["start"] + 0.5)
    level = rms(mix, rate, start + 0.02, end - 0.02)
    check(level > 100, f"{play['sound']} from {start} s: sound.wav is silent there ({level:.1f})")
spans = sorted((p["start"], p["end"]) for p in plays)
quiet = []
t = 0.0
for start, end in spans:
    if start - t > 0.2:
        quiet.append((t, start))
    t = max(t, end)
for start, end in quiet:
    level = rms(mix, rate, start + 0.05, end - 0.05)
    check(level < 1, f"sound.wav is not silent from {start} to {end} s, where nothing plays ({level:.1f})")
native_rate, native_mix = samples(os.path.join(native_out, "sound.wav"))
check(rate == native_rate and len(mix) == len(native_mix), "sound.wav differs in rate or length from the native run's")
check(max((abs(x - y) for x, y in zip(mix, native_mix)), default=0) <= 2, "sound.wav differs from the native run's")

# The device: the sink keeps what was played since the last device was
# opened (the panel reload at 32 s); the gear horn and the APU played after it.
check(max((abs(v) for v in heard), default=0.0) > 0.01, "nothing came out of the sound device")

# --silent: the same sound in sound.wav, nothing out of the device.
short = os.path.join(work, "short.toml")
with open(short, "w", encoding="utf-8") as f:
    f.write(f'sound_folder = {json.dumps(windows(os.path.join(examples, "sound-sample")))}\n'
            'duration = 2\n[[event]]\nat = 0.2\ncommand = "ApuStart"\nvalue = "play_once"\n')
silent_out = os.path.join(work, "silent")
code, output = run_windows(["run", windows(short), "--silent", "--fps", "0", "--modules", windows(panel),
                            "--out", windows(silent_out)])
check(code == 0, f"twsim.exe run --silent exits {code}: {output}")
check("(silent)" in output, f"the summary does not say the run was silent: {output}")
heard = sink()
check(len(heard) > 0 and max(abs(v) for v in heard) == 0.0, "with --silent, sound came out of the sound device")
rate, mix = samples(os.path.join(silent_out, "sound.wav"))
check(rms(mix, rate, 0.3, 1.0) > 100, "with --silent, sound.wav lacks the sound")

for failure in failures:
    print("FAILED:", failure)
print(f"{len(failures)} failures")
sys.exit(1 if failures else 0)
