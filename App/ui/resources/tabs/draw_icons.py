#!/usr/bin/env python3
"""Draws the tab bar's and caption's icons (PNG, antialiased by supersampling). Run in this folder."""
import math, struct, zlib

def seg_dist(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy or 1)))
    return math.hypot(px - (ax + t * dx), py - (ay + t * dy))

def render(size, shapes, colour, ss=4):
    r, g, b = colour
    rows = []
    for y in range(size):
        row = bytearray([0])
        for x in range(size):
            cov = 0
            for sy in range(ss):
                for sx in range(ss):
                    px = x + (sx + 0.5) / ss
                    py = y + (sy + 0.5) / ss
                    if any(s(px, py) for s in shapes):
                        cov += 1
            row += bytes([r, g, b, int(255 * cov / (ss * ss))])
        rows.append(bytes(row))
    raw = b''.join(rows)
    def chunk(t, d):
        c = struct.pack('>I', len(d)) + t + d
        return c + struct.pack('>I', zlib.crc32(t + d) & 0xffffffff)
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', size, size, 8, 6, 0, 0, 0))
            + chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b''))

def line(ax, ay, bx, by, w):
    return lambda x, y: seg_dist(x, y, ax, ay, bx, by) <= w / 2

def ring(cx, cy, rad, w, a0=0, a1=360):
    def f(x, y):
        d = math.hypot(x - cx, y - cy)
        if abs(d - rad) > w / 2:
            return False
        a = math.degrees(math.atan2(cy - y, x - cx)) % 360
        return a0 <= a <= a1 if a0 <= a1 else (a >= a0 or a <= a1)
    return f

def rect(x0, y0, x1, y1):
    return lambda x, y: x0 <= x <= x1 and y0 <= y <= y1

def cross(s, m, w):
    return [line(m, m, s - m, s - m, w), line(m, s - m, s - m, m, w)]

def plus(s, m, w):
    return [line(s / 2, m, s / 2, s - m, w), line(m, s / 2, s - m, s / 2, w)]

def reset(s):
    c = s / 2
    rad = s * 0.32
    w = s * 0.08
    # an open circle with an arrow head at its end
    tip_a = math.radians(60)
    tx, ty = c + rad * math.cos(tip_a), c - rad * math.sin(tip_a)
    return [ring(c, c, rad, w, 90, 40), line(tx, ty, tx - s * 0.16, ty - s * 0.02, w),
            line(tx, ty, tx + s * 0.02, ty + s * 0.16, w)]

def trash(s):
    w = s * 0.07
    return [line(s * 0.2, s * 0.24, s * 0.8, s * 0.24, w), line(s * 0.4, s * 0.16, s * 0.6, s * 0.16, w),
            line(s * 0.27, s * 0.3, s * 0.32, s * 0.84, w), line(s * 0.73, s * 0.3, s * 0.68, s * 0.84, w),
            line(s * 0.32, s * 0.84, s * 0.68, s * 0.84, w), line(s * 0.43, s * 0.38, s * 0.44, s * 0.74, w),
            line(s * 0.57, s * 0.38, s * 0.56, s * 0.74, w)]

icons = {
    'imgs/general_close.png': (16, cross(16, 4.5, 1.4), (90, 90, 90)),
    'imgs/others/reset_50px.png': (50, reset(50), (60, 60, 60)),
    'imgs/others/delete_50px.png': (50, trash(50), (60, 60, 60)),
    'imgs/addb_30px.png': (30, plus(30, 9, 1.8), (51, 51, 51)),
    'imgs/Add_30px.png': (30, plus(30, 9, 1.8), (235, 235, 235)),
}
import os
for name, (size, shapes, colour) in icons.items():
    os.makedirs(os.path.dirname(name), exist_ok=True)
    with open(name, 'wb') as f:
        f.write(render(size, shapes, colour))
