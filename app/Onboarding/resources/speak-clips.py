#!/usr/bin/env python3
"""Speaks one hotkey-test clip with espeak-ng: 24 kHz mono 32-bit float WAV.

    speak-clips.py <espeak-ng> <out.wav> <Localizable.json> <key> [<key> ...]

The lines are the string table's texts under the keys, spoken one after the
other. espeak-ng speaks at 22,050 Hz in 16 bits; the renderer takes speech at
24 kHz in floats, so the samples are resampled (windowed sinc) and scaled.
The same text gives the same bytes on every run.
"""

import json
import math
import struct
import subprocess
import sys

RATE = 24000
TAPS = 8  # each side of the kernel


def spoken(espeak, text):
    wav = subprocess.run([espeak, "-v", "en-us", "-s", "165", "--stdout", text], check=True,
                         stdout=subprocess.PIPE).stdout
    if wav[:4] != b"RIFF" or wav[8:12] != b"WAVE":
        raise SystemExit("espeak-ng gave no WAV")
    rate, bits, channels, data, at = 0, 0, 0, b"", 12
    while at + 8 <= len(wav):
        kind, size = wav[at:at + 4], struct.unpack("<I", wav[at + 4:at + 8])[0]
        body = wav[at + 8:at + 8 + size]
        if kind == b"fmt ":
            channels, rate = struct.unpack("<HI", body[2:8])
            bits = struct.unpack("<H", body[14:16])[0]
        elif kind == b"data":
            # Written to a pipe, the size may be unknown: the rest is data.
            data = wav[at + 8:] if size in (0, 0xFFFFFFFF) or at + 8 + size > len(wav) else body
            break
        at += 8 + size + (size & 1)
    if bits != 16 or channels != 1 or rate <= 0:
        raise SystemExit("espeak-ng gave %d-bit, %d-channel audio" % (bits, channels))
    count = len(data) // 2
    return rate, [s / 32768.0 for s in struct.unpack("<%dh" % count, data[:count * 2])]


def resampled(rate, samples):
    # Output sample n sits at input position n * rate / RATE; the fractional
    # part takes only RATE / gcd values, so each phase's kernel is made once.
    step = math.gcd(rate, RATE)
    phases = RATE // step
    cutoff = min(1.0, RATE / rate)
    kernels = []
    for phase in range(phases):
        fraction = (phase * rate % RATE) / RATE
        kernel = []
        for k in range(-TAPS + 1, TAPS + 1):
            x = fraction - k
            window = 0.5 + 0.5 * math.cos(math.pi * x / TAPS) if abs(x) < TAPS else 0.0
            sinc = 1.0 if x == 0 else math.sin(math.pi * cutoff * x) / (math.pi * cutoff * x)
            kernel.append(cutoff * sinc * window)
        kernels.append(kernel)
    padded = [0.0] * TAPS + samples + [0.0] * (TAPS + 1)
    out = []
    for n in range(len(samples) * RATE // rate):
        base = n * rate // RATE
        kernel = kernels[n % phases]
        window = padded[base + 1:base + 1 + 2 * TAPS]
        total = sum(a * b for a, b in zip(window, kernel))
        out.append(max(-1.0, min(1.0, total)))
    return out


def write_float_wav(path, samples):
    data = struct.pack("<%df" % len(samples), *samples)
    fmt = struct.pack("<HHIIHH", 3, 1, RATE, RATE * 4, 4, 32)
    body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", len(data)) + data
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", len(body)) + body)


def main():
    espeak, out, table, keys = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:]
    with open(table, encoding="utf-8") as f:
        strings = json.load(f)
    text = ". ".join(strings[key].replace("**", "") for key in keys)
    rate, samples = spoken(espeak, text)
    write_float_wav(out, resampled(rate, samples))


if __name__ == "__main__":
    main()
