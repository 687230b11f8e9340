# Draws icons from shapes in unit coordinates as S x S PNGs, each pixel sampled 3x3; the chrome's
# draw_icons.py scripts share it (run once; their PNGs are kept beside them).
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
