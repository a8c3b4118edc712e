#!/usr/bin/env python3
"""Writes sweeps.txt: the expected results of the engine's 16-bit PCS
encoders and converters, from a model written here independently of the
engine's C++ code.

How the tables were made: `python3 gen_tables.py > sweeps.txt`, once, with
Python 3 and only its standard library. The test suite reads sweeps.txt and
never runs this script; run it again only when the formulas change on
purpose, and review the diff.

The model follows the engine's arithmetic step by step:
  - every operation is an IEEE double operation in the written order
    (Python floats are doubles and never fuse multiply-adds);
  - the Lab cube root rounds to single precision exactly where the engine
    does, emulated with struct.pack('f');
  - trunc is int() (toward zero), floor is math.floor;
  - the C remainder e % 3 (sign of e) is math.fmod, not Python's %;
  - the inverse curve's cube is u * u * u.

Each sweep runs all 65536 codes of one input channel with the other two held
at fixed codes. For every sweep the file holds a 64-bit FNV-1a hash of all
outputs (in code order; 16-bit outputs as two bytes little-endian, decoded
doubles as their eight IEEE bytes little-endian) and sampled rows: every
2048th code, the codes at the ends and around the midpoints and the encoded
L* limit 0xFF00, each code where the cube root switches branch, and each code
whose encoded L* is exactly 0xFFFF (passed through unclamped).
"""
import math
import struct

FNV_OFFSET = 0xCBF29CE484222325
FNV_PRIME = 0x100000001B3


def fnv1a(data, h=FNV_OFFSET):
    for byte in data:
        h ^= byte
        h = (h * FNV_PRIME) & 0xFFFFFFFFFFFFFFFF
    return h


def f32(x):
    return struct.unpack('<f', struct.pack('<f', x))[0]


LINEAR_LIMIT = 0.008856451679035631


def lab_curve(t):
    if t <= LINEAR_LIMIT:
        return 7.787037037037037 * t + 0.13793103448275862
    x = f32(t)
    m, e = math.frexp(x)
    m = f32(m)
    s = int(math.fmod(e, 3))
    if s > 0:
        s -= 3
    e_cube = (e - s) // 3
    mm = f32(math.ldexp(m, s))
    p = (((45.2548339756803 * mm + 192.2798368355061) * mm + 119.16548242855816) * mm
         + 13.432501390862399) * mm + 0.16361612265857542
    q = (((14.808840932191346 * mm + 151.97140510444356) * mm + 168.52544141015682) * mm
         + 33.99059413502156) * mm + 1.0
    root = f32(p / q)
    return f32(math.ldexp(root, e_cube))


def lab_curve_inverse(u):
    if u > 0.20689655172413793:
        return u * u * u
    v = (u - 0.13793103448275862) * 0.12841854934601665
    return v if v > 0 else 0.0


def clamp_encoded_l(v):
    if v == 0xFFFF:
        return 0xFFFF
    return 0xFF00 if v > 0xFF00 else v


def clamp_encoded_ab(v):
    if v == 0xFFFF:
        return 0xFFFF
    if v < 0:
        return 0
    return 0xFFFF if v > 0xFFFF else v


def lab16_from_xyz16(c):
    X, Y, Z = c
    if X == 0 and Y == 0 and Z == 0:
        return (0, 0x8000, 0x8000)
    fx = lab_curve(X / 32768.0 / 0.9642)
    fy = lab_curve(Y / 32768.0)
    fz = lab_curve(Z / 32768.0 / 0.8249)
    L = clamp_encoded_l(int((116.0 * fy - 16.0) * 652.8 + 0.5))
    a = clamp_encoded_ab(int((500.0 * (fx - fy) + 128.0) * 256.0 + 0.5))
    b = clamp_encoded_ab(int((200.0 * (fy - fz) + 128.0) * 256.0 + 0.5))
    return (L, a, b)


def xyz_code(v):
    r = math.floor(v * 32768.0 + 0.5)
    return 0 if r < 0 else (65535 if r > 65535 else r)


def xyz16_from_lab16(c):
    L = c[0] * 100.0 / 65280.0
    if L == 0.0:
        return (0, 0, 0)
    fy = (L + 16.0) / 116.0
    a = c[1] / 256.0 - 128.0
    b = c[2] / 256.0 - 128.0
    return (xyz_code(lab_curve_inverse(fy + 0.002 * a) * 0.9642),
            xyz_code(lab_curve_inverse(fy)),
            xyz_code(lab_curve_inverse(fy - 0.005 * b) * 0.8249))


def word(v):
    # Values reaching here are already clamped and never exceed 65535.5.
    return int(v)


def decode_lab_v2(c):
    return (c[0] / 652.8, c[1] / 256.0 - 128.0, c[2] / 256.0 - 128.0)


def encode_lab_v2(lab):
    L, a, b = lab
    L = 0.0 if L < 0 else (100.0 if L > 100 else L)
    a = -128.0 if a < -128 else (127.9961 if a > 127.9961 else a)
    b = -128.0 if b < -128 else (127.9961 if b > 127.9961 else b)
    return (word(L * 652.8 + 0.5), word((a + 128.0) * 256.0 + 0.5),
            word((b + 128.0) * 256.0 + 0.5))


def decode_lab_v4(c):
    return (c[0] / 655.35, c[1] / 257.0 - 128.0, c[2] / 257.0 - 128.0)


def encode_lab_v4(lab):
    L, a, b = lab
    if L < 0:
        l16 = 0
    elif L > 100:
        l16 = 0xFFFF
    else:
        l16 = word(L * 655.35 + 0.5)
    a = -128.0 if a < -128 else (127.0 if a > 127 else a)
    b = -128.0 if b < -128 else (127.0 if b > 127 else b)
    return (l16, word((a + 128.0) * 257.0 + 0.5), word((b + 128.0) * 257.0 + 0.5))


def decode_xyz(c):
    return (c[0] / 32768.0, c[1] / 32768.0, c[2] / 32768.0)


def encode_xyz(xyz):
    X, Y, Z = xyz
    if Y <= 0:
        return (0, 0, 0)
    X = 0.0 if X < 0 else (1.99996 if X > 1.99996 else X)
    Y = 1.99996 if Y > 1.99996 else Y
    Z = 0.0 if Z < 0 else (1.99996 if Z > 1.99996 else Z)
    return (word(math.floor(X * 32768.0 + 0.5)), word(math.floor(Y * 32768.0 + 0.5)),
            word(math.floor(Z * 32768.0 + 0.5)))


# name: (function, output kind, the cube root's input for each channel or None)
SWEEP_KINDS = {
    'lab16_from_xyz16': (lab16_from_xyz16, 'u16',
                         (lambda v: v / 32768.0 / 0.9642, lambda v: v / 32768.0,
                          lambda v: v / 32768.0 / 0.8249)),
    'xyz16_from_lab16': (xyz16_from_lab16, 'u16', None),
    'lab_v2_roundtrip': (lambda c: encode_lab_v2(decode_lab_v2(c)), 'u16', None),
    'lab_v4_roundtrip': (lambda c: encode_lab_v4(decode_lab_v4(c)), 'u16', None),
    'xyz_roundtrip': (lambda c: encode_xyz(decode_xyz(c)), 'u16', None),
    'lab_v2_decode': (decode_lab_v2, 'f64', None),
    'lab_v4_decode': (decode_lab_v4, 'f64', None),
    'xyz_decode': (decode_xyz, 'f64', None),
}

# (name, held codes): the swept channel's held value is ignored.
SWEEPS = [
    ('lab16_from_xyz16', (0x7B6B, 0x8000, 0x6996)),  # D50 white
    ('lab16_from_xyz16', (0x0040, 0x0100, 0x0020)),  # near black: linear segment
    ('xyz16_from_lab16', (0x8000, 0x8000, 0x8000)),  # mid grey
    ('xyz16_from_lab16', (0xC000, 0x2000, 0xE000)),  # light, strong a*, b*
    ('lab_v2_roundtrip', (0x8000, 0x8000, 0x8000)),
    ('lab_v4_roundtrip', (0x8000, 0x8080, 0x8080)),
    ('xyz_roundtrip', (0x7B6B, 0x8000, 0x6996)),
    ('lab_v2_decode', (0x8000, 0x8000, 0x8000)),
    ('lab_v4_decode', (0x8000, 0x8080, 0x8080)),
    ('xyz_decode', (0x7B6B, 0x8000, 0x6996)),
]

FIXED_CODES = [0, 1, 2, 0x7FFF, 0x8000, 0x8001, 0x8080, 0xFEFF, 0xFF00, 0xFF01, 0xFFFE, 0xFFFF]


def run_sweep(name, held, channel):
    fn, kind, curve_inputs = SWEEP_KINDS[name]
    h = FNV_OFFSET
    samples = set(range(0, 65536, 2048)) | set(FIXED_CODES)
    outputs = {}
    above = None
    for code in range(65536):
        c = list(held)
        c[channel] = code
        out = fn(tuple(c))
        if kind == 'u16':
            data = struct.pack('<3H', *out)
            if name == 'lab16_from_xyz16' and out[0] == 0xFFFF:
                samples.add(code)
        else:
            data = struct.pack('<3d', *out)
        h = fnv1a(data, h)
        outputs[code] = out
        if curve_inputs is not None:
            now_above = curve_inputs[channel](code) > LINEAR_LIMIT
            if above is not None and now_above != above:
                samples.update((code - 1, code))
            above = now_above
    return h, [(code, outputs[code]) for code in sorted(samples)]


def fmt(v, kind):
    return str(v) if kind == 'u16' else repr(float(v))


def main():
    print('# Expected results of the 16-bit PCS encoders and converters, read by')
    print('# tests/engine/pcs_convert_test.cpp. Guards the bit-exact single-precision')
    print('# Lab cube root, the encoding scales and roundings, and the clamps of the')
    print('# converters (the 0xFFFF pass-through of encoded L* included).')
    print('# Written by gen_tables.py (see its notes); do not edit by hand.')
    print('# sweep <name> <channel> <held0> <held1> <held2> <fnv1a64 of all outputs>')
    print('# row <name> <channel> <held0> <held1> <held2> <code> <out0> <out1> <out2>')
    for name, held in SWEEPS:
        kind = SWEEP_KINDS[name][1]
        for channel in range(3):
            h, rows = run_sweep(name, held, channel)
            held_text = ' '.join('0x%04X' % v for v in held)
            print('sweep %s %d %s 0x%016X' % (name, channel, held_text, h))
            for code, out in rows:
                print('row %s %d %s 0x%04X %s' % (name, channel, held_text, code,
                                                  ' '.join(fmt(v, kind) for v in out)))


if __name__ == '__main__':
    main()
