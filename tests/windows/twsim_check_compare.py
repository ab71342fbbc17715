#!/usr/bin/env python3
"""twsim.exe check (under wine) gives the same report as the Linux twsim
check, field by field, with the same exit code: on the sample folders and on
a table of configuration files. Paths are compared in one spelling (the
folder checked is written as <folder>, backslashes as the module writes
them). Who judged the formats is left out: natively always the format
table, on Windows the machine's DirectSound, which answers the same for
these files.

    twsim_check_compare.py NATIVE_TWSIM WINE_TEST WINE_DIR TWSIM_EXE EXAMPLES WORK_DIR
"""
import json
import os
import shutil
import subprocess
import sys

native, wine_test, wine_dir, exe, examples, work = sys.argv[1:7]


def wav(frames=2205, bits=16):
    """A PCM WAV file of silence, mono, 22050 Hz."""
    align = bits // 8
    data = bytes(frames * align)
    fmt = (1).to_bytes(2, "little") + (1).to_bytes(2, "little") + (22050).to_bytes(4, "little") + \
        (22050 * align).to_bytes(4, "little") + align.to_bytes(2, "little") + bits.to_bytes(2, "little")
    body = b"WAVE" + b"fmt " + len(fmt).to_bytes(4, "little") + fmt + b"data" + len(data).to_bytes(4, "little") + data
    return b"RIFF" + len(body).to_bytes(4, "little") + body


# Configuration files as builders write them, right and wrong: each with the
# WAV files it names that exist.
CASES = {
    "crlf": (b"[general]\r\nmastercontroller=Master\r\n[sounditems]\r\nHorn, horn.wav, -600\r\n", ["horn.wav"]),
    "ctrl-z ends the text": (b"[sounditems]\nHorn, horn.wav\n\x1aChime, chime.wav\n", ["horn.wav", "chime.wav"]),
    "bytes beyond ascii": (b"[sounditems]\nHorn\xe9, horn.wav, -3\xb000\n", ["horn.wav"]),
    "keys and blanks": (b"[general]\nmastercontroller =m\nbuffervolread= v\nBUFFERPANREAD=P\nbufferpanread=Q\nfoo=bar\n",
                        []),
    "sections": (b"x=1\n[ general ]\nmastercontroller=m\n[sounditems] x\nHorn, horn.wav\n[sounditems]\nHorn, horn.wav\n"
                 b"[general]\nbuffervolwrite=w\n", ["horn.wav"]),
    "item lines": (b"[sounditems]\nshort\nno comma here\n, nameless.wav\nHorn,,-100\nMissing, missing.wav\n"
                   b"Horn, horn.wav, loud\nHorn, horn.wav, 5, extra\nDeep\\Sub, sub\\deep.wav\n", ["horn.wav", "sub\\deep.wav"]),
    "a hundred and one items": (b"[sounditems]\n" + b"".join(b"item%d, horn.wav\n" % i for i in range(101)), ["horn.wav"]),
    "a long line": (b"[sounditems]\nHorn, horn.wav, " + b"0" * 300 + b"\n", ["horn.wav"]),
    "an empty file": (b"", []),
    "header on the last line": (b"mastercontroller=m\n[general]", []),
    "wav files that are not": (b"[sounditems]\nText, text.wav\nShort, short.wav\nTiny, tiny.wav\n",
                               ["text.wav", "short.wav", "tiny.wav"]),
}
SPECIAL_FILES = {"text.wav": b"not a sound", "short.wav": wav()[:100], "tiny.wav": wav(frames=1)}


def make_cases():
    shutil.rmtree(work, ignore_errors=True)
    folders = []
    for name, (config, files) in CASES.items():
        folder = os.path.join(work, name.replace(" ", "_"))
        os.makedirs(folder)
        with open(os.path.join(folder, "twsound.cfg"), "wb") as out:
            out.write(config)
        for file in files:
            path = os.path.join(folder, *file.split("\\"))
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as out:
                out.write(SPECIAL_FILES.get(file, wav()))
        folders.append(folder)
    return folders


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def spelled(value, prefixes):
    """Every string with the checked folder written as <folder>."""
    if isinstance(value, str):
        for prefix in prefixes:
            if value.startswith(prefix):
                return "<folder>" + value[len(prefix):]
        return value
    if isinstance(value, list):
        return [spelled(v, prefixes) for v in value]
    if isinstance(value, dict):
        return {k: spelled(v, prefixes) for k, v in value.items() if k != "formatsJudgedBy"}
    return value


def check(command, prefixes):
    done = subprocess.run(command, capture_output=True)
    try:
        report = json.loads(done.stdout.decode("utf-8"))
    except ValueError:
        sys.exit(f"not JSON from {command}:\n{done.stdout!r}\n{done.stderr!r}")
    return done.returncode, spelled(report, prefixes)


def differences(a, b, where=""):
    if type(a) is not type(b):
        return [f"{where}: {a!r} / {b!r}"]
    if isinstance(a, dict):
        found = []
        for key in sorted(set(a) | set(b)):
            found += differences(a.get(key), b.get(key), f"{where}.{key}")
        return found
    if isinstance(a, list):
        if len(a) != len(b):
            return [f"{where}: {len(a)} entries / {len(b)}"]
        return [d for i, (x, y) in enumerate(zip(a, b)) for d in differences(x, y, f"{where}[{i}]")]
    return [] if a == b else [f"{where}: {a!r} / {b!r}"]


failures = 0
folders = [os.path.join(examples, "sound-sample"), os.path.join(examples, "sound-faults")] + make_cases()
for folder in folders:
    native_code, native_report = check([native, "check", "--json", folder], [os.path.abspath(folder)])
    windows_code, windows_report = check([wine_test, "run", wine_dir, exe, "check", "--json", windows_path(folder)],
                                         [windows_path(folder)])
    found = differences(native_report, windows_report)
    if native_code != windows_code:
        found.insert(0, f"exit code {native_code} / {windows_code}")
    name = os.path.basename(folder)
    if found:
        failures += 1
        print(f"DIFFERENT {name} (Linux / Windows):")
        for line in found:
            print("   ", line)
    else:
        print(f"same      {name}: exit code {native_code}, {len(native_report['wavFiles'])} WAV files, "
              f"{len(native_report['ignoredLines'])} ignored lines")
sys.exit(1 if failures else 0)
