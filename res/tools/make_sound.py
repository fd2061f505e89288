#!/usr/bin/env python3
"""Writes res/newemail.wav, the built-in "IDR_NEWEMAIL" sound: a two-note
chime, PCM, one channel, 22050 samples per second, 8 bits per sample,
exactly 46988 bytes of sample data, its loudest sample at PEAK_DBFS (the
level of the desktop's own event sounds, so that it does not startle next to
them). Python standard library only."""

import math
import os
import struct

RATE = 22050
DATA_BYTES = 46988
# The peak relative to full scale (128 steps either side of the midpoint).
PEAK_DBFS = -12.0
AMPLITUDE = round(128 * 10 ** (PEAK_DBFS / 20))

# Bell-like notes: start time in seconds, fundamental in Hz, loudness.
NOTES = [(0.00, 1046.50, 1.0), (0.28, 783.99, 0.9)]
# Partials of a small bell: frequency ratio, relative amplitude, decay time in s.
PARTIALS = [(1.0, 1.0, 0.55), (2.0, 0.35, 0.30), (3.01, 0.18, 0.18), (4.2, 0.08, 0.10)]


def sample(t):
    value = 0.0
    for start, freq, loud in NOTES:
        u = t - start
        if u < 0:
            continue
        attack = min(1.0, u / 0.004)  # 4 ms onset, no click
        for ratio, amp, decay in PARTIALS:
            value += loud * attack * amp * math.exp(-u / decay) * math.sin(2 * math.pi * freq * ratio * u)
    return value


def main():
    values = [sample(n / RATE) for n in range(DATA_BYTES)]
    peak = max(abs(v) for v in values)
    # Fade the last 0.2 s to silence so the sound ends on the midpoint.
    fade = int(0.2 * RATE)
    data = bytearray()
    for n, v in enumerate(values):
        gain = min(1.0, (DATA_BYTES - 1 - n) / fade)
        data.append(max(0, min(255, 128 + round(AMPLITUDE * gain * v / peak))))
    fmt = struct.pack("<HHIIHH", 1, 1, RATE, RATE, 1, 8)
    riff = (b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt
            + b"data" + struct.pack("<I", len(data)) + bytes(data))
    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(os.path.dirname(here), "newemail.wav"), "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", len(riff)) + riff)


if __name__ == "__main__":
    main()
