#!/usr/bin/env python3
# Draws the update wizard's watermark (the band beside its conclusion page), 164 x 314, with the
# shapes of the chrome's icon script (run once; the PNG is kept in images/).
import os, struct, sys, zlib
here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, '..', '..', '..', 'App', 'ui', 'resources'))
from icondraw import cover
W, H = 164, 314
# In units of the band's width (x 0..1 across, y 0..1.91 down): a white tick in a ring, and an
# upward arrow under it.
shapes = [('ring', .5, .62, .3, .035), ('line', .34, .64, .46, .76, .04), ('line', .46, .76, .68, .5, .04),
          ('line', .5, 1.38, .5, 1.08, .035), ('line', .5, 1.08, .38, 1.2, .035), ('line', .5, 1.08, .62, 1.2, .035)]
rows = []
for j in range(H):
    top, bottom = (0, 122, 244), (0, 70, 160)
    t = j / (H - 1)
    bg = tuple(round(a + (b - a) * t) for a, b in zip(top, bottom))
    row = bytearray([0])
    for i in range(W):
        a = 0
        for sy in range(3):
            for sx in range(3):
                x, y = (i + (sx + .5) / 3) / W, (j + (sy + .5) / 3) / W
                if any(cover(s, x, y) for s in shapes): a += 1
        f = a / 9
        row += bytes(round(c + (255 - c) * f) for c in bg) + b'\xff'
    rows.append(bytes(row))
def chunk(t, d): return struct.pack('>I', len(d)) + t + d + struct.pack('>I', zlib.crc32(t + d) & 0xffffffff)
data = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', W, H, 8, 6, 0, 0, 0)) \
    + chunk(b'IDAT', zlib.compress(b''.join(rows), 9)) + chunk(b'IEND', b'')
os.makedirs(os.path.join(here, 'images'), exist_ok=True)
open(os.path.join(here, 'images', 'watermark2.png'), 'wb').write(data)
