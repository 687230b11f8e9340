#!/usr/bin/env python3
# Draws the lock screen's and the page dock's icons as small PNGs (run once; the PNGs are kept
# beside it). Shapes are in unit coordinates, sampled 4x4 per pixel.
import math, struct, zlib, os

def png(path, size, px):
    raw = b''.join(b'\0' + bytes(v for p in row for v in p) for row in px)
    def chunk(t, d): return struct.pack('>I', len(d)) + t + d + struct.pack('>I', zlib.crc32(t + d) & 0xffffffff)
    data = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', size, size, 8, 6, 0, 0, 0)) \
        + chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b'')
    open(path, 'wb').write(data)

def seg_d(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay; l = dx * dx + dy * dy
    t = 0 if l == 0 else max(0, min(1, ((px - ax) * dx + (py - ay) * dy) / l))
    return math.hypot(px - ax - t * dx, py - ay - t * dy)

def cover(s, x, y):
    k = s[0]
    if k == 'line': return seg_d(x, y, *s[1:5]) <= s[5]
    if k == 'disc': return math.hypot(x - s[1], y - s[2]) <= s[3]
    if k == 'ring': return abs(math.hypot(x - s[1], y - s[2]) - s[3]) <= s[4]
    if k == 'arc':  # centre, radius, half width, from and to angle (degrees, y down)
        a = math.degrees(math.atan2(y - s[2], x - s[1])) % 360
        lo, hi = s[5] % 360, s[6] % 360
        on = lo <= a <= hi if lo <= hi else (a >= lo or a <= hi)
        return on and abs(math.hypot(x - s[1], y - s[2]) - s[3]) <= s[4]
    if k == 'rect': return s[1] <= x <= s[3] and s[2] <= y <= s[4]
    if k == 'frame':
        inner = s[1] + s[5] <= x <= s[3] - s[5] and s[2] + s[5] <= y <= s[4] - s[5]
        return s[1] <= x <= s[3] and s[2] <= y <= s[4] and not inner
    return False

def draw(name, size, shapes, col=(80, 80, 80)):
    px = []
    for j in range(size):
        row = []
        for i in range(size):
            a = sum(1 for sy in range(4) for sx in range(4)
                    if any(cover(s, (i + (sx + .5) / 4) / size, (j + (sy + .5) / 4) / size) for s in shapes))
            row.append((col[0], col[1], col[2], round(255 * a / 16)))
        px.append(row)
    png(os.path.join(os.path.dirname(os.path.abspath(__file__)), 'imgs', name), size, px)

W = 0.045
draw('label_key.Image.png', 24, [('ring', .32, .5, .17, .06), ('line', .49, .5, .9, .5, .06),
                                 ('line', .78, .5, .78, .68, .05), ('line', .9, .5, .9, .68, .05)], (90, 90, 90))
draw('question_mark_16px.png', 16, [('ring', .5, .5, .44, .05), ('arc', .5, .38, .15, .065, 180, 90),
                                    ('line', .5, .53, .5, .62, .065), ('disc', .5, .76, .07)], (66, 133, 244))
draw('normal_more.png', 16, [('disc', .2, .5, .09), ('disc', .5, .5, .09), ('disc', .8, .5, .09)])
draw('window_close_light_1x.png', 20, [('line', .3, .3, .7, .7, .05), ('line', .7, .3, .3, .7, .05)])
dock = ('frame', .1, .18, .9, .82, W)
draw('left_docking_24px.png', 24, [dock, ('rect', .1, .18, .38, .82)])
draw('right_docking_24px.png', 24, [dock, ('rect', .62, .18, .9, .82)])
draw('bottom_docking_24px.png', 24, [dock, ('rect', .1, .56, .9, .82)])
draw('popup_window_24px.png', 24, [('frame', .08, .3, .66, .86, W), ('frame', .34, .1, .92, .62, W),
                                   ('rect', .34, .1, .92, .2)])
