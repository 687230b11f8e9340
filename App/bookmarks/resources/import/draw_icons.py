#!/usr/bin/env python3
"""Draws the import dialog's source and completion pictures (PNG, antialiased by supersampling).
Run in this folder."""
import math, struct, zlib


def seg_dist(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy or 1)))
    return math.hypot(px - (ax + t * dx), py - (ay + t * dy))


def png(size, layers, ss=4):
    """layers: (colour, test(px, py) in 0..1 coordinates); later layers paint over earlier ones."""
    rows = []
    for y in range(size):
        row = bytearray([0])
        for x in range(size):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(ss):
                for sx in range(ss):
                    px = (x + (sx + 0.5) / ss) / size
                    py = (y + (sy + 0.5) / ss) / size
                    hit = None
                    for colour, test in layers:
                        if test(px, py):
                            hit = colour
                    if hit:
                        for i in range(3):
                            acc[i] += hit[i]
                        acc[3] += 1
            n = ss * ss
            if acc[3]:
                row += bytes([int(acc[0] / acc[3]), int(acc[1] / acc[3]), int(acc[2] / acc[3]), int(255 * acc[3] / n)])
            else:
                row += bytes([0, 0, 0, 0])
        rows.append(bytes(row))

    def chunk(t, d):
        c = struct.pack('>I', len(d)) + t + d
        return c + struct.pack('>I', zlib.crc32(t + d) & 0xffffffff)
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', size, size, 8, 6, 0, 0, 0))
            + chunk(b'IDAT', zlib.compress(b''.join(rows), 9)) + chunk(b'IEND', b''))


def disc(cx, cy, r):
    return lambda x, y: math.hypot(x - cx, y - cy) <= r


def ring(cx, cy, r0, r1, a0=0.0, a1=360.0):
    def test(x, y):
        d = math.hypot(x - cx, y - cy)
        a = math.degrees(math.atan2(y - cy, x - cx)) % 360
        return r0 <= d <= r1 and a0 <= a < a1
    return test


def stroke(points, w):
    return lambda x, y: any(seg_dist(x, y, *points[i], *points[i + 1]) <= w for i in range(len(points) - 1))


def rect(x0, y0, x1, y1):
    return lambda x, y: x0 <= x <= x1 and y0 <= y <= y1


RED, YELLOW, GREEN, BLUE = (219, 68, 55), (244, 180, 0), (15, 157, 88), (66, 133, 244)
WHITE, DARK, GREY = (255, 255, 255), (60, 64, 67), (200, 204, 208)

chrome = [(RED, ring(.5, .5, .2, .46, 210, 330)), (YELLOW, ring(.5, .5, .2, .46, 330, 360)),
          (YELLOW, ring(.5, .5, .2, .46, 0, 90)), (GREEN, ring(.5, .5, .2, .46, 90, 210)),
          (WHITE, disc(.5, .5, .2)), (BLUE, disc(.5, .5, .15))]
ie = [((30, 136, 229), ring(.5, .52, .24, .40)), (WHITE, rect(.5, .4, .92, .5)),
      ((30, 136, 229), rect(.18, .48, .82, .58)), ((250, 190, 40), ring(.5, .5, .42, .47, 200, 340))]
html = [(GREY, rect(.2, .08, .8, .92)), (WHITE, rect(.24, .12, .76, .88)),
        ((227, 76, 38), stroke([(.45, .38), (.33, .5), (.45, .62)], .04)),
        ((227, 76, 38), stroke([(.55, .38), (.67, .5), (.55, .62)], .04))]
complete = [((52, 168, 83), disc(.5, .5, .45)), (WHITE, stroke([(.3, .52), (.44, .66), (.71, .37)], .05))]

for name, size, layers in [('Chrome_48px.png', 48, chrome), ('IE_48px.png', 48, ie),
                           ('HTML_64px.png', 64, html), ('complete_128px.png', 128, complete)]:
    with open('imgs/' + name, 'wb') as f:
        f.write(png(size, layers))
