#!/usr/bin/env python3
"""Writes the hotkey test's two clips: 24 kHz mono 32-bit float WAV.

No speech synthesizer is a build package, so the clips are a voice-like
babble made from nothing but arithmetic: a glottal pulse train with a
falling pitch contour through three formant resonators, one vowel per
syllable, each syllable with its own swell. Run from this folder:

    python3 make-clips.py

It writes the same bytes on every run (no randomness).
"""

import math
import struct

RATE = 24000

# (F1, F2, F3) in Hz of a few vowels.
VOWELS = {
    "a": (730, 1090, 2440),
    "e": (530, 1840, 2480),
    "i": (270, 2290, 3010),
    "o": (570, 840, 2410),
    "u": (300, 870, 2240),
}


def resonator(freq, bandwidth):
    r = math.exp(-math.pi * bandwidth / RATE)
    c = -r * r
    b = 2 * r * math.cos(2 * math.pi * freq / RATE)
    a = 1 - b - c
    return a, b, c


def syllables_to_samples(syllables, pitch_start, pitch_end):
    total = sum(length for _, length in syllables)
    out = []
    phase = 0.0
    state = [[0.0, 0.0] for _ in range(3)]
    t_all = 0
    for vowel, length in syllables:
        count = int(length * RATE)
        coefficients = [resonator(f, bw) for f, bw in zip(VOWELS[vowel], (80, 100, 140))]
        for n in range(count):
            progress = t_all / (total * RATE)
            pitch = pitch_start + (pitch_end - pitch_start) * progress
            pitch *= 1 + 0.03 * math.sin(2 * math.pi * 5 * t_all / RATE)
            phase += pitch / RATE
            if phase >= 1:
                phase -= 1
            source = 1 - 2 * phase  # a falling saw per glottal period
            mixed = 0.0
            for index, (a, b, c) in enumerate(coefficients):
                y = a * source + b * state[index][0] + c * state[index][1]
                state[index][1] = state[index][0]
                state[index][0] = y
                mixed += y / (index + 1)
            x = n / count
            swell = math.sin(math.pi * x) ** 0.6
            out.append(mixed * swell)
            t_all += 1
        # A short breath between syllables.
        out.extend([0.0] * int(0.04 * RATE))
    peak = max(abs(v) for v in out) or 1
    return [0.5 * v / peak for v in out]


def write_float_wav(path, samples):
    data = b"".join(struct.pack("<f", v) for v in samples)
    fmt = struct.pack("<HHIIHHH", 3, 1, RATE, RATE * 4, 4, 32, 0)
    fact = struct.pack("<I", len(samples))
    body = (b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt
            + b"fact" + struct.pack("<I", 4) + fact
            + b"data" + struct.pack("<I", len(data)) + data)
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", len(body)) + body)


write_float_wav("hotkeys-step-intro.wav",
                syllables_to_samples([("a", 0.16), ("e", 0.14), ("i", 0.18), ("o", 0.26)], 210, 170))
write_float_wav("hotkeys-intro.wav",
                syllables_to_samples([("e", 0.14), ("o", 0.18), ("a", 0.15), ("i", 0.16), ("u", 0.14), ("a", 0.3)], 230, 175))
