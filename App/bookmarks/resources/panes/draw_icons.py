#!/usr/bin/env python3
# Draws the icons the bookmark, history and download panes share as small PNGs (run once; the PNGs are kept beside it).
import math, struct, zlib, os
S = 48
def png(path, px):
    raw = b''.join(b'\0' + bytes(v for p in row for v in p) for row in px)
    def chunk(t, d): return struct.pack('>I', len(d)) + t + d + struct.pack('>I', zlib.crc32(t + d) & 0xffffffff)
    data = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', S, S, 8, 6, 0, 0, 0)) \
        + chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b'')
    os.makedirs(os.path.dirname(path) or '.', exist_ok=True)
    open(path, 'wb').write(data)
def seg_d(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay; l = dx * dx + dy * dy
    t = 0 if l == 0 else max(0, min(1, ((px - ax) * dx + (py - ay) * dy) / l))
    return math.hypot(px - ax - t * dx, py - ay - t * dy)
def inside(px, py, poly):
    c = False
    for i in range(len(poly)):
        (x1, y1), (x2, y2) = poly[i], poly[i - 1]
        if (y1 > py) != (y2 > py) and px < (x2 - x1) * (py - y1) / (y2 - y1) + x1: c = not c
    return c
def cover(shape, x, y):
    k = shape[0]
    if k == 'line': return seg_d(x, y, *shape[1:5]) <= shape[5]
    if k == 'poly': return inside(x, y, shape[1])
    if k == 'disc': return math.hypot(x - shape[1], y - shape[2]) <= shape[3]
    if k == 'ring': return abs(math.hypot(x - shape[1], y - shape[2]) - shape[3]) <= shape[4]
    if k == 'rect': return shape[1] <= x <= shape[3] and shape[2] <= y <= shape[4]
    return False
def draw(path, shapes, col):
    px = []
    for j in range(S):
        row = []
        for i in range(S):
            a = 0
            for sy in range(3):
                for sx in range(3):
                    x, y = (i + (sx + .5) / 3) / S, (j + (sy + .5) / 3) / S
                    if any(cover(s, x, y) for s in shapes): a += 1
            row.append((col[0], col[1], col[2], round(255 * a / 9)))
        px.append(row)
    png(path, px)
W = .045
G = {
 'search': [('ring', .43, .43, .22, W), ('line', .59, .59, .8, .8, W * 1.2)],
 'more': [('disc', .25, .5, .06), ('disc', .5, .5, .06), ('disc', .75, .5, .06)],
 'pin': [('line', .5, .58, .5, .88, W * .8), ('poly', [(.38, .15), (.62, .15), (.58, .42), (.72, .58), (.28, .58), (.42, .42)])],
 'remove': [('line', .22, .28, .78, .28, W), ('line', .4, .2, .6, .2, W), ('line', .3, .28, .34, .84, W), ('line', .7, .28, .66, .84, W),
            ('line', .34, .84, .66, .84, W), ('line', .44, .4, .44, .72, W * .7), ('line', .56, .4, .56, .72, W * .7)],
 'back': [('line', .25, .5, .75, .5, W), ('line', .25, .5, .48, .27, W), ('line', .25, .5, .48, .73, W)],
}
DARK = (0x44, 0x44, 0x44)
ICONS = [('others/normal_search', 'search'), ('others/normal_more', 'more'), ('others/normal_pin', 'pin'),
         ('others/normal_remove', 'remove'), ('back_100px', 'back')]
here = os.path.dirname(os.path.abspath(__file__))
with open(os.path.join(here, 'panes.qrc'), 'w') as q:
    q.write('<RCC>\n    <qresource prefix="/">\n')
    for name, glyph in ICONS:
        draw(os.path.join(here, 'imgs', name + '.png'), G[glyph], DARK)
        q.write('        <file alias="Resources/imgs/%s.png">imgs/%s.png</file>\n' % (name, name))
    q.write('    </qresource>\n</RCC>\n')
