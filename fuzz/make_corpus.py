#!/usr/bin/env python3
"""Writes the small seed files of the firmware file fuzzer into corpus/FwrExtractionFuzzer/."""
import os
import zlib

here = os.path.dirname(os.path.abspath(__file__))
out = os.path.join(here, "corpus", "FwrExtractionFuzzer")
os.makedirs(out, exist_ok=True)

image = b"KX-2250 boot\x00\x00\x00\x00" + bytes(range(64)) * 3 + b"ready\n" * 10
stream = zlib.compress(image)
trailer = b"$PSN KX-2250 05.02.00"


def fwr(packed, tail=trailer):
    return b"$FWR\x00\x00" + packed[2:] + tail


def bad_check(packed):
    return packed[:-1] + bytes([packed[-1] ^ 1])


seeds = {
    "valid.fwr": fwr(stream),
    "empty-trailer-body.fwr": fwr(stream, b"$PSN"),
    "empty-image.fwr": fwr(zlib.compress(b"")),
    "junk-after-stream.fwr": fwr(stream + b"junk"),
    "no-trailer.fwr": fwr(stream, b""),
    "header-kept.fwr": b"$FWR" + stream + trailer,
    "trailer-at-4.fwr": b"$FWR" + trailer,
    "cut-short.fwr": fwr(stream[:-20]),
    "bad-adler.fwr": fwr(bad_check(stream)),
    "stored-blocks.fwr": fwr(zlib.compress(image, 0)),
    "raw-stream.bin": stream,
}
for name, data in seeds.items():
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)
