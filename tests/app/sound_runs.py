#!/usr/bin/python3
"""Lists the sounds in a recording of the null sink's monitor.

   sound_runs.py RECORDING NAME:F0:F1 ...

RECORDING is raw signed 16-bit mono at 48 kHz. Each NAME:F0:F1 is a sound the
test plays: a tone that sweeps from F0 to F1 Hz over its length. The sweep is
what tells a new sound from a stretch of one heard again: a sound that starts
begins at its F0, while a replayed stretch begins somewhere in the middle of
its sweep.

Prints one line for each stretch of sound, in order:

    T_MS NAME start|piece F_FIRST F_LAST MS

"start" when the stretch begins near F0 (within a tenth of the sweep),
"piece" when it begins further along. A stretch whose frequency falls back
(a sound cut off by a new one) is split there. A moment of silence of at
most DROPOUT_S after which the same sweep goes on where it was (the server
missing a few milliseconds of playback on a busy machine) is no new stretch.
"""
import array
import sys

RATE = 48000
LEVEL = 0.05 * 32768  # amplitude below which a stretch counts as silence
DROPOUT_S = 0.02


def crossings(samples):
    """Times (in samples, interpolated) of upward zero crossings, with the
    peak amplitude of the period that ends there."""
    out = []
    last = None
    peak = 0
    prev = samples[0] if samples else 0
    for i in range(1, len(samples)):
        cur = samples[i]
        if abs(cur) > peak:
            peak = abs(cur)
        if prev < 0 <= cur:
            t = i - 1 + (-prev) / (cur - prev)
            if last is not None:
                out.append((t, t - last, peak))
            last = t
            peak = 0
        prev = cur
    return out


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    samples = array.array("h")
    with open(sys.argv[1], "rb") as f:
        samples.frombytes(f.read())
    sounds = []
    for spec in sys.argv[2:]:
        name, f0, f1 = spec.split(":")
        sounds.append((name, float(f0), float(f1)))

    def which(freq):
        for name, f0, f1 in sounds:
            lo, hi = min(f0, f1), max(f0, f1)
            margin = 0.1 * (hi - lo) + 20
            if lo - margin <= freq <= hi + margin:
                return name, f0, f1
        return None

    # Periods loud enough to be a sound, grouped into stretches: a stretch ends
    # at a gap of silence, at a change of sound, or where the sweep restarts.
    stretches = []
    current = None
    for t, period, peak in crossings(samples):
        freq = RATE / period if period > 0 else 0
        sound = which(freq) if peak >= LEVEL else None
        if sound is None:
            current = None
            continue
        name, f0, f1 = sound
        step = (f1 - f0) / abs(f1 - f0) if f1 != f0 else 0
        restart = current is not None and step != 0 and (freq - current["last"]) * step < -0.05 * abs(f1 - f0)
        if current is None or current["name"] != name or restart or t - current["end"] > RATE * 0.01:
            current = {"name": name, "f0": f0, "f1": f1, "begin": t - period, "end": t, "freqs": []}
            stretches.append(current)
        current["end"] = t
        current["last"] = freq
        current["freqs"].append(freq)

    # The first and last few periods, by their median, so that the onset
    # and a cut-off do not count.
    def head(s):
        return sorted(s["freqs"][1:6])[2]

    def tail(s):
        return sorted(s["freqs"][-6:-1])[2]

    sounded = []
    for s in stretches:
        if len(s["freqs"]) < 6:  # a few stray periods are no sound
            continue
        if sounded:
            last = sounded[-1]
            goes_on = abs(head(s) - tail(last)) <= 0.05 * abs(s["f1"] - s["f0"]) + 15
            if last["name"] == s["name"] and s["begin"] - last["end"] <= RATE * DROPOUT_S and goes_on:
                last["end"] = s["end"]
                last["freqs"] += s["freqs"]
                continue
        sounded.append(s)

    for s in sounded:
        sweep = abs(s["f1"] - s["f0"])
        kind = "start" if abs(head(s) - s["f0"]) <= 0.1 * sweep + 15 else "piece"
        print("%d %s %s %.0f %.0f %d" % (s["begin"] * 1000 / RATE, s["name"], kind, head(s), tail(s),
                                         (s["end"] - s["begin"]) * 1000 / RATE))


if __name__ == "__main__":
    main()
