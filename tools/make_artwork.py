#!/usr/bin/env python3
"""Draws Velmora's own artwork and writes it into the source tree.

Everything is drawn here from simple shapes (anti-aliased with signed distance functions) and encoded
with the standard library only, so the output is the same on every machine:

  image/face/0.gif .. 49.gif     animated emoticons (24x24)
  image/face/0.bmp .. 49.bmp     the picker's emoticons (24x24, 24-bit, blue 0,0,255 as transparent key)
  image/face/emotions.xml        the picker's list: 50 top-level "emotion" elements, no enclosing root
  res/num/1.png .. 9.png         number badges of the skinned button
  res/*.bmp, res/*.png, res/*.ico  window skins loaded from disk
  controls/resources/...         bitmaps, icons and cursors compiled in, named by resource id
  res/velmora.qrc                the resource file listing them

Run:  python3 tools/make_artwork.py     (the generated files are committed; the build does not run it)
"""

import math
import os
import struct
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# ----------------------------------------------------------------------------------------------------
# Raster core
# ----------------------------------------------------------------------------------------------------


def clamp(v, lo=0.0, hi=1.0):
    return lo if v < lo else hi if v > hi else v


def lerp(a, b, t):
    return a + (b - a) * t


def mix(c1, c2, t):
    """Mixes two colours (3 or 4 components)."""
    return tuple(lerp(a, b, t) for a, b in zip(c1, c2))


def rgba(c, a=1.0):
    return (c[0], c[1], c[2], c[3] * a if len(c) > 3 else a)


class Image:
    """RGBA picture; colour channels 0..255 (floats), alpha 0..1, straight (not premultiplied)."""

    def __init__(self, w, h, bg=(0, 0, 0, 0)):
        self.w, self.h = w, h
        bg = rgba(bg)
        self.px = [list(bg) for _ in range(w * h)]

    def copy(self):
        other = Image(self.w, self.h)
        other.px = [list(p) for p in self.px]
        return other

    def blend(self, x, y, color, cov):
        a = color[3] * cov
        if a <= 0.0:
            return
        p = self.px[y * self.w + x]
        if a >= 1.0:
            p[0], p[1], p[2], p[3] = color[0], color[1], color[2], 1.0
            return
        pa = p[3] * (1.0 - a)
        out = a + pa
        p[0] = (color[0] * a + p[0] * pa) / out
        p[1] = (color[1] * a + p[1] * pa) / out
        p[2] = (color[2] * a + p[2] * pa) / out
        p[3] = out

    def shape(self, sdf, color, bbox=None, soft=1.0):
        """Fills where sdf(x, y) < 0; `color` is a colour or a function (x, y) -> colour."""
        x0, y0, x1, y1 = bbox if bbox else (0, 0, self.w, self.h)
        x0, y0 = max(0, int(math.floor(x0)) - 1), max(0, int(math.floor(y0)) - 1)
        x1, y1 = min(self.w, int(math.ceil(x1)) + 2), min(self.h, int(math.ceil(y1)) + 2)
        fn = color if callable(color) else None
        col = None if fn else rgba(color)
        for y in range(y0, y1):
            fy = y + 0.5
            for x in range(x0, x1):
                d = sdf(x + 0.5, fy)
                cov = clamp(0.5 - d / soft)
                if cov > 0.0:
                    self.blend(x, y, rgba(fn(x, y)) if fn else col, cov)

    def fill(self, color, rect=None):
        x0, y0, x1, y1 = rect if rect else (0, 0, self.w, self.h)
        fn = color if callable(color) else None
        for y in range(max(0, y0), min(self.h, y1)):
            for x in range(max(0, x0), min(self.w, x1)):
                self.blend(x, y, rgba(fn(x, y)) if fn else rgba(color), 1.0)

    def paste(self, other, ox, oy):
        for y in range(other.h):
            for x in range(other.w):
                tx, ty = ox + x, oy + y
                if 0 <= tx < self.w and 0 <= ty < self.h:
                    p = other.px[y * other.w + x]
                    self.blend(tx, ty, p, 1.0)

    def mirrored(self):
        other = Image(self.w, self.h)
        for y in range(self.h):
            for x in range(self.w):
                other.px[y * self.w + x] = list(self.px[y * self.w + (self.w - 1 - x)])
        return other

    def flattened(self, matte):
        """The picture composed over an opaque colour."""
        other = Image(self.w, self.h, rgba(matte))
        other.paste(self, 0, 0)
        return other

    def rgb_bytes(self, x, y):
        p = self.px[y * self.w + x]
        return tuple(int(round(clamp(c, 0, 255))) for c in p[:3])


# Signed distance functions (negative inside), coordinates in pixels, y downwards.


def sd_circle(cx, cy, r):
    return lambda x, y: math.hypot(x - cx, y - cy) - r


def sd_ellipse(cx, cy, rx, ry):
    m = min(rx, ry)
    return lambda x, y: (math.hypot((x - cx) / rx, (y - cy) / ry) - 1.0) * m


def sd_rrect(x0, y0, x1, y1, r):
    cx, cy = (x0 + x1) / 2.0, (y0 + y1) / 2.0
    hx, hy = (x1 - x0) / 2.0 - r, (y1 - y0) / 2.0 - r

    def f(x, y):
        qx, qy = abs(x - cx) - hx, abs(y - cy) - hy
        return math.hypot(max(qx, 0.0), max(qy, 0.0)) + min(max(qx, qy), 0.0) - r

    return f


def _seg_dist(x, y, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    ll = dx * dx + dy * dy
    t = 0.0 if ll == 0 else clamp(((x - ax) * dx + (y - ay) * dy) / ll)
    return math.hypot(x - (ax + t * dx), y - (ay + t * dy))


def sd_line(ax, ay, bx, by, w):
    return lambda x, y: _seg_dist(x, y, ax, ay, bx, by) - w / 2.0


def sd_polyline(points, w):
    segs = list(zip(points, points[1:]))
    return lambda x, y: min(_seg_dist(x, y, a[0], a[1], b[0], b[1]) for a, b in segs) - w / 2.0


def sd_arc(cx, cy, r, a0, a1, w):
    """Stroke along a circle from angle a0 to a1 (degrees, clockwise on screen), round caps."""
    s0, s1 = math.radians(a0), math.radians(a1)
    e0 = (cx + r * math.cos(s0), cy + r * math.sin(s0))
    e1 = (cx + r * math.cos(s1), cy + r * math.sin(s1))
    span = (a1 - a0) % 360.0 or 360.0

    def f(x, y):
        ang = math.degrees(math.atan2(y - cy, x - cx))
        if (ang - a0) % 360.0 <= span:
            return abs(math.hypot(x - cx, y - cy) - r) - w / 2.0
        return min(math.hypot(x - e0[0], y - e0[1]), math.hypot(x - e1[0], y - e1[1])) - w / 2.0

    return f


def sd_polygon(points):
    n = len(points)

    def f(x, y):
        d = min(_seg_dist(x, y, *points[i], *points[(i + 1) % n]) for i in range(n))
        inside = False
        j = n - 1
        for i in range(n):
            xi, yi = points[i]
            xj, yj = points[j]
            if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
                inside = not inside
            j = i
        return -d if inside else d

    return f


def sd_union(*fs):
    return lambda x, y: min(f(x, y) for f in fs)


def sd_cut(a, b):
    """a without b."""
    return lambda x, y: max(a(x, y), -b(x, y))


def sd_intersect(a, b):
    return lambda x, y: max(a(x, y), b(x, y))


def vgrad(c0, c1, y0, y1):
    return lambda x, y: mix(c0, c1, clamp((y + 0.5 - y0) / float(max(1, y1 - y0))))


# ----------------------------------------------------------------------------------------------------
# Encoders
# ----------------------------------------------------------------------------------------------------


def ensure_dir(path):
    os.makedirs(os.path.dirname(path), exist_ok=True)


def write_bytes(path, data):
    ensure_dir(path)
    with open(path, 'wb') as f:
        f.write(data)


def png_bytes(img):
    raw = bytearray()
    for y in range(img.h):
        raw.append(0)
        for x in range(img.w):
            p = img.px[y * img.w + x]
            raw.extend(int(round(clamp(c, 0, 255))) for c in p[:3])
            raw.append(int(round(clamp(p[3]) * 255)))

    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))

    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', img.w, img.h, 8, 6, 0, 0, 0)) +
            chunk(b'IDAT', zlib.compress(bytes(raw), 9)) + chunk(b'IEND', b''))


def bmp_bytes(img):
    """24-bit bottom-up BMP of an opaque picture."""
    stride = (img.w * 3 + 3) & ~3
    pixels = bytearray()
    for y in range(img.h - 1, -1, -1):
        row = bytearray()
        for x in range(img.w):
            r, g, b = img.rgb_bytes(x, y)
            row.extend((b, g, r))
        row.extend(b'\0' * (stride - len(row)))
        pixels.extend(row)
    header = struct.pack('<IiiHHIIiiII', 40, img.w, img.h, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    return b'BM' + struct.pack('<IHHI', 14 + len(header) + len(pixels), 0, 0, 14 + len(header)) + header + pixels


def bmp_rle8_bytes(img):
    """8-bit run-length encoded BMP; None when the picture has more than 256 colours."""
    colors = {}
    rows = []
    for y in range(img.h - 1, -1, -1):
        row = []
        for x in range(img.w):
            c = img.rgb_bytes(x, y)
            if c not in colors:
                if len(colors) == 256:
                    return None
                colors[c] = len(colors)
            row.append(colors[c])
        rows.append(row)
    pixels = bytearray()
    for row in rows:
        i = 0
        while i < len(row):
            n = 1
            while i + n < len(row) and n < 255 and row[i + n] == row[i]:
                n += 1
            pixels.extend((n, row[i]))
            i += n
        pixels.extend((0, 0))
    pixels[-2:] = bytes((0, 1))
    palette = bytearray()
    for (r, g, b), _ in sorted(colors.items(), key=lambda e: e[1]):
        palette.extend((b, g, r, 0))
    header = struct.pack('<IiiHHIIiiII', 40, img.w, img.h, 1, 8, 1, len(pixels), 2835, 2835, len(colors), 0)
    offset = 14 + len(header) + len(palette)
    return b'BM' + struct.pack('<IHHI', offset + len(pixels), 0, 0, offset) + header + palette + pixels


def ico_bytes(images):
    """ICO with 32-bit BGRA entries (plus the 1-bit AND mask) for each picture."""
    entries, blobs = [], []
    offset = 6 + 16 * len(images)
    for img in images:
        xor = bytearray()
        for y in range(img.h - 1, -1, -1):
            for x in range(img.w):
                p = img.px[y * img.w + x]
                r, g, b = img.rgb_bytes(x, y)
                xor.extend((b, g, r, int(round(clamp(p[3]) * 255))))
        mask_stride = ((img.w + 31) // 32) * 4
        mask = bytearray()
        for y in range(img.h - 1, -1, -1):
            row = bytearray(mask_stride)
            for x in range(img.w):
                if img.px[y * img.w + x][3] < 0.5:
                    row[x // 8] |= 0x80 >> (x % 8)
            mask.extend(row)
        header = struct.pack('<IiiHHIIiiII', 40, img.w, img.h * 2, 1, 32, 0, len(xor) + len(mask), 0, 0, 0, 0)
        blob = header + xor + mask
        entries.append(struct.pack('<BBBBHHII', img.w % 256, img.h % 256, 0, 0, 1, 32, len(blob), offset))
        blobs.append(blob)
        offset += len(blob)
    return struct.pack('<HHH', 0, 1, len(images)) + b''.join(entries) + b''.join(blobs)


def _median_cut(colors, count):
    """Palette of at most `count` colours for a {colour: frequency} table."""
    boxes = [list(colors.items())]
    while len(boxes) < count:
        best, best_range, best_axis = None, 0, 0
        for i, box in enumerate(boxes):
            if len(box) < 2:
                continue
            for axis in range(3):
                vals = [c[axis] for c, _ in box]
                rng = max(vals) - min(vals)
                if rng > best_range:
                    best, best_range, best_axis = i, rng, axis
        if best is None:
            break
        box = sorted(boxes.pop(best), key=lambda e: e[0][best_axis])
        total = sum(n for _, n in box)
        acc, cut = 0, 1
        for k, (_, n) in enumerate(box):
            acc += n
            if acc * 2 >= total:
                cut = max(1, min(len(box) - 1, k + 1))
                break
        boxes.extend([box[:cut], box[cut:]])
    palette = []
    for box in boxes:
        total = sum(n for _, n in box)
        palette.append(tuple(int(round(sum(c[i] * n for c, n in box) / total)) for i in range(3)))
    return palette


def _lzw(indices, min_code_size):
    clear, end = 1 << min_code_size, (1 << min_code_size) + 1
    out, bit_buf, bit_len = bytearray(), 0, 0

    def emit(code, size):
        nonlocal bit_buf, bit_len
        bit_buf |= code << bit_len
        bit_len += size
        while bit_len >= 8:
            out.append(bit_buf & 0xFF)
            bit_buf >>= 8
            bit_len -= 8

    size = min_code_size + 1
    table = {(i,): i for i in range(clear)}
    next_code = end + 1
    emit(clear, size)
    w = ()
    for k in indices:
        wk = w + (k,)
        if wk in table:
            w = wk
            continue
        emit(table[w], size)
        if next_code < 4096:
            table[wk] = next_code
            next_code += 1
            if next_code > (1 << size) and size < 12:
                size += 1
        else:
            emit(clear, size)
            table = {(i,): i for i in range(clear)}
            next_code, size = end + 1, min_code_size + 1
        w = (k,)
    if w:
        emit(table[w], size)
        # The decoder adds its entry for the last code before it reads the end code.
        if next_code == (1 << size) and size < 12:
            size += 1
    emit(end, size)
    if bit_len:
        out.append(bit_buf & 0xFF)
    return bytes(out)


def gif_bytes(frames, delays_cs, matte):
    """Animated GIF that loops; pixels under half coverage are transparent, edges are blended over `matte`."""
    w, h = frames[0].w, frames[0].h
    flat_frames, counts = [], {}
    for img in frames:
        flat = []
        for p in img.px:
            if p[3] < 0.45:
                flat.append(None)
                continue
            c = tuple(int(round(lerp(m, v, clamp(p[3])))) for v, m in zip(p[:3], matte))
            flat.append(c)
            counts[c] = counts.get(c, 0) + 1
        flat_frames.append(flat)
    palette = _median_cut(counts, 255) if counts else [(0, 0, 0)]
    transparent = len(palette)
    palette = palette + [matte] + [(0, 0, 0)] * (256 - len(palette) - 1)
    cache = {}

    def nearest(c):
        if c not in cache:
            cache[c] = min(range(transparent), key=lambda i: sum((a - b) ** 2 for a, b in zip(c, palette[i])))
        return cache[c]

    data = bytearray(b'GIF89a')
    data += struct.pack('<HHBBB', w, h, 0xF7, transparent, 0)
    for c in palette:
        data += bytes(c)
    data += b'\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00'
    for flat, delay in zip(flat_frames, delays_cs):
        indices = [transparent if c is None else nearest(c) for c in flat]
        data += b'\x21\xF9\x04' + struct.pack('<BHBB', (2 << 2) | 1, delay, transparent, 0)
        data += b'\x2C' + struct.pack('<HHHHB', 0, 0, w, h, 0)
        data += b'\x08'
        lzw = _lzw(indices, 8)
        for i in range(0, len(lzw), 255):
            block = lzw[i:i + 255]
            data += bytes([len(block)]) + block
        data += b'\x00'
    data += b'\x3B'
    return bytes(data)


# ----------------------------------------------------------------------------------------------------
# Emoticons
# ----------------------------------------------------------------------------------------------------

SKIN_TOP, SKIN_BOTTOM = (255, 224, 110), (253, 184, 51)
OUTLINE = (206, 130, 20)
INK = (88, 52, 24)
MOUTH = (160, 46, 46)
TONGUE = (244, 110, 120)
TEAR = (86, 168, 240)
WHITE = (255, 255, 255)
BLUSH = (255, 110, 110, 0.55)
MATTE = (244, 248, 251)  # the emoticons' edges are blended against this light colour

CX, CY, R = 12.0, 12.4, 10.5


def face_base(img, top=SKIN_TOP, bottom=SKIN_BOTTOM, outline=OUTLINE, dx=0.0, dy=0.0):
    img.shape(sd_circle(CX + dx, CY + dy, R), vgrad(top, bottom, 2 + dy, 23 + dy))
    img.shape(sd_arc(CX + dx, CY + dy, R - 0.1, 0, 360, 1.1), outline)
    img.shape(sd_ellipse(8.2 + dx, 6.6 + dy, 3.2, 1.7), (255, 255, 255, 0.35))


def eyes_dot(img, dx=0.0, dy=0.0, h=1.9, gap=3.5, color=INK):
    for s in (-1, 1):
        img.shape(sd_ellipse(CX + s * gap + dx, 10.2 + dy, 1.2, h), color)


def eyes_happy(img, dy=0.0, gap=3.6, color=INK):
    """Closed, smiling eyes (upward arcs)."""
    for s in (-1, 1):
        img.shape(sd_arc(CX + s * gap, 11.4 + dy, 1.9, 200, 340, 1.25), color)


def eyes_sad_closed(img, dy=0.0, gap=3.6):
    for s in (-1, 1):
        img.shape(sd_arc(CX + s * gap, 9.2 + dy, 1.9, 20, 160, 1.25), INK)


def eyes_line(img, dy=0.0, gap=3.6, tilt=0.0):
    for s in (-1, 1):
        x = CX + s * gap
        img.shape(sd_line(x - 1.8, 10.4 + dy - s * tilt, x + 1.8, 10.4 + dy + s * tilt, 1.25), INK)


def eyes_wide(img, px=0.0, py=0.0, r=2.5, pupil=1.1, gap=3.7):
    for s in (-1, 1):
        x = CX + s * gap
        img.shape(sd_circle(x, 9.8, r), WHITE)
        img.shape(sd_arc(x, 9.8, r, 0, 360, 0.9), INK)
        img.shape(sd_circle(x + px, 9.8 + py, pupil), INK)


def eyes_x(img, gap=3.6, size=1.5):
    for s in (-1, 1):
        x = CX + s * gap
        img.shape(sd_line(x - size, 8.7, x + size, 11.7, 1.2), INK)
        img.shape(sd_line(x - size, 11.7, x + size, 8.7, 1.2), INK)


def eyes_squeeze(img, gap=3.6):
    """> <"""
    for s in (-1, 1):
        x = CX + s * gap
        img.shape(sd_polyline([(x - s * 1.6, 8.6), (x + s * 1.2, 10.2), (x - s * 1.6, 11.8)], 1.2), INK)


def eyes_spiral(img, t):
    for s in (-1, 1):
        x = CX + s * 3.7
        a = t * 120 * s
        img.shape(sd_arc(x, 10.0, 2.3, a, a + 250, 0.9), INK)
        img.shape(sd_arc(x, 10.0, 1.1, a + 180, a + 420, 0.9), INK)


def eyes_half(img, dy=0.0, gap=3.6):
    """Heavy lids: a flat top over each eye."""
    for s in (-1, 1):
        x = CX + s * gap
        img.shape(sd_intersect(sd_ellipse(x, 10.6 + dy, 1.5, 1.7), lambda px, py: 10.4 + dy - py), INK)
        img.shape(sd_line(x - 2.0, 10.2 + dy, x + 2.0, 10.2 + dy, 1.1), INK)


def eyes_side(img, look=1.0, gap=3.7):
    """White eyes glancing sideways."""
    for s in (-1, 1):
        x = CX + s * gap
        img.shape(sd_ellipse(x, 10.0, 2.2, 1.7), WHITE)
        img.shape(sd_circle(x + look * 1.0, 10.2, 1.0), INK)
        img.shape(sd_line(x - 2.3, 8.4, x + 2.3, 8.4, 1.0), INK)


def heart(img, cx, cy, size, color=(235, 50, 80)):
    r = size * 0.3
    img.shape(sd_union(sd_circle(cx - r * 0.95, cy - r * 0.35, r), sd_circle(cx + r * 0.95, cy - r * 0.35, r),
                       sd_polygon([(cx - size * 0.57, cy - r * 0.1), (cx + size * 0.57, cy - r * 0.1),
                                   (cx, cy + size * 0.55)])), color)


def brows(img, kind, dy=0.0, gap=3.7):
    for s in (-1, 1):
        x = CX + s * gap
        # s * -1 points towards the middle of the face
        if kind == 'angry':
            img.shape(sd_line(x - s * 1.8, 7.6 + dy, x + s * 2.0, 6.2 + dy, 1.2), INK)
        elif kind == 'sad':
            img.shape(sd_line(x - s * 1.8, 6.1 + dy, x + s * 2.0, 7.5 + dy, 1.1), INK)
        elif kind == 'flat':
            img.shape(sd_line(x - 1.8, 6.6 + dy, x + 1.8, 6.6 + dy, 1.1), INK)


def mouth_smile(img, y=13.0, r=4.6, w=1.3, span=55, dx=0.0):
    img.shape(sd_arc(CX + dx, y, r, 90 - span, 90 + span, w), INK)


def mouth_frown(img, y=20.2, r=4.3, span=42, dx=0.0):
    img.shape(sd_arc(CX + dx, y, r, 270 - span, 270 + span, 1.3), INK)


def mouth_open(img, y=14.6, rx=2.0, ry=2.2, dx=0.0):
    img.shape(sd_ellipse(CX + dx, y + ry * 0.5, rx, ry), MOUTH)


def mouth_grin(img, y=14.0, w=5.4, h=4.6, tongue=True):
    """A wide open laugh: a half disc with a tongue."""
    half = sd_intersect(sd_ellipse(CX, y, w, h), lambda px, py: y - 0.2 - py)
    img.shape(half, MOUTH)
    if tongue:
        img.shape(sd_intersect(half, sd_circle(CX, y + h + 0.8, h * 0.7)), TONGUE)
    img.shape(sd_line(CX - w + 0.3, y, CX + w - 0.3, y, 1.1), INK)


def mouth_teeth(img, y=14.2, w=5.0, h=3.6):
    img.shape(sd_rrect(CX - w, y, CX + w, y + h, 1.6), WHITE)
    img.shape(sd_line(CX - w + 0.6, y + h / 2, CX + w - 0.6, y + h / 2, 0.7), (180, 180, 180))
    for k in (-2.5, 0.0, 2.5):
        img.shape(sd_line(CX + k, y + 0.4, CX + k, y + h - 0.4, 0.6), (190, 190, 190))
    img.shape(lambda px, py: abs(sd_rrect(CX - w, y, CX + w, y + h, 1.6)(px, py)) - 0.5, INK)


def mouth_flat(img, y=16.2, w=3.0, dx=0.0):
    img.shape(sd_line(CX - w + dx, y, CX + w + dx, y, 1.3), INK)


def mouth_wavy(img, y=16.0, amp=0.9, phase=0.0, w=4.2):
    pts = [(CX - w + i * w / 4.0, y + amp * math.sin(i * math.pi / 2 + phase)) for i in range(9)]
    img.shape(sd_polyline(pts, 1.2), INK)


def tongue_out(img, dx=0.0, length=3.0):
    img.shape(sd_rrect(CX - 1.8 + dx, 15.0, CX + 1.8 + dx, 15.0 + length, 1.8), TONGUE)
    img.shape(sd_line(CX + dx, 15.8, CX + dx, 14.0 + length, 0.6), (210, 70, 85))


def drop(img, cx, cy, size, color=TEAR):
    img.shape(sd_union(sd_circle(cx, cy, size), sd_polygon([(cx - size * 0.92, cy - size * 0.35),
                                                            (cx + size * 0.92, cy - size * 0.35),
                                                            (cx, cy - size * 2.3)])), color)
    img.shape(sd_circle(cx - size * 0.35, cy - size * 0.2, size * 0.3), (255, 255, 255, 0.7))


def blush(img, alpha=0.55, dy=0.0):
    for s in (-1, 1):
        img.shape(sd_ellipse(CX + s * 6.0, 13.6 + dy, 1.9, 1.1), (255, 110, 110, alpha))


HAND = (255, 228, 160)


def hand(img, cx, cy, w=3.2, h=2.6, color=HAND):
    img.shape(sd_rrect(cx - w, cy - h, cx + w, cy + h, min(w, h) * 0.8), color)
    img.shape(lambda px, py: abs(sd_rrect(cx - w, cy - h, cx + w, cy + h, min(w, h) * 0.8)(px, py)) - 0.45,
              OUTLINE)


def letter_z(img, x, y, s, color=(70, 120, 200)):
    img.shape(sd_polyline([(x, y), (x + s, y), (x, y + s), (x + s, y + s)], max(0.9, s * 0.3)), color)


def question(img, x, y, s, color=(40, 110, 220)):
    img.shape(sd_arc(x, y, s * 0.45, 180, 400, s * 0.28), color)
    img.shape(sd_line(x + s * 0.05, y + s * 0.45, x + s * 0.05, y + s * 0.75, s * 0.28), color)
    img.shape(sd_circle(x + s * 0.05, y + s * 1.05, s * 0.17), color)


def star(img, cx, cy, r, color=(255, 205, 40), rot=0.0):
    pts = []
    for k in range(10):
        a = math.radians(rot + k * 36 - 90)
        rr = r if k % 2 == 0 else r * 0.45
        pts.append((cx + rr * math.cos(a), cy + rr * math.sin(a)))
    img.shape(sd_polygon(pts), color)


def vein(img, cx, cy, s, color=(225, 40, 40)):
    for ang in (45, 135, 225, 315):
        a = math.radians(ang)
        ox, oy = cx + s * math.cos(a), cy + s * math.sin(a)
        img.shape(sd_arc(ox, oy, s * 0.75, ang + 135, ang + 225, 0.9), color)


def sparkle(img, cx, cy, s, color=(255, 255, 255)):
    img.shape(sd_polygon([(cx, cy - s), (cx + s * 0.25, cy - s * 0.25), (cx + s, cy), (cx + s * 0.25, cy + s * 0.25),
                          (cx, cy + s), (cx - s * 0.25, cy + s * 0.25), (cx - s, cy),
                          (cx - s * 0.25, cy - s * 0.25)]), color)


# Each emoticon: shortcut code, meaning (the name the conversation shows), pin yin, frame delays (1/100 s)
# and its drawing function draw(img, frame).


def e_smile(img, t):
    face_base(img)
    eyes_dot(img, h=0.35 if t == 2 else 1.9)
    mouth_smile(img)
    blush(img, 0.3)


def e_pout(img, t):
    face_base(img)
    eyes_dot(img)
    brows(img, 'sad')
    mouth_wavy(img, y=16.4, amp=0.8, phase=t * math.pi, w=3.4)


def e_lech(img, t):
    face_base(img)
    s = 5.0 if t % 2 == 0 else 6.0
    heart(img, CX - 3.8, 10.2, s)
    heart(img, CX + 3.8, 10.2, s)
    mouth_smile(img, y=12.6, r=5.0)
    tongue_out(img, dx=1.5, length=2.2 + 0.6 * (t % 2))


def e_daze(img, t):
    face_base(img)
    eyes_wide(img, px=[0.0, 0.8, 0.0, -0.8][t], py=0.3)
    img.shape(sd_ellipse(CX, 16.6, 1.2, 0.9), MOUTH)


def e_proud(img, t):
    dy = [0.0, -0.8][t]
    face_base(img, dy=dy)
    eyes_happy(img, dy=dy)
    img.shape(sd_arc(CX + 1.0, 13.0 + dy, 4.0, 20, 120, 1.3), INK)
    brows(img, 'flat', dy=dy - 0.4)


def e_tears(img, t):
    face_base(img)
    brows(img, 'sad')
    eyes_sad_closed(img)
    mouth_frown(img, y=19.6, r=3.2)
    for s in (-1, 1):
        drop(img, CX + s * 6.2, 13.0 + t * 2.2, 1.2)


def e_shy(img, t):
    face_base(img)
    eyes_happy(img, dy=0.4)
    blush(img, [0.45, 0.85][t])
    mouth_smile(img, y=14.0, r=2.6, span=50)


def e_zip(img, t):
    face_base(img)
    eyes_dot(img, h=0.35 if t == 1 else 1.9)
    img.shape(sd_line(CX - 4.4, 16.0, CX + 4.4, 16.0, 1.3), INK)
    for k in range(-3, 4):
        img.shape(sd_line(CX + k * 1.2, 15.0, CX + k * 1.2, 17.0, 0.6), INK)


def e_sleep(img, t):
    face_base(img)
    eyes_line(img, dy=0.6)
    img.shape(sd_ellipse(CX, 16.4, 1.2, 1.0 + 0.3 * (t % 2)), MOUTH)
    letter_z(img, 17.0 + t * 0.6, 4.0 - t * 1.2, 3.0)
    if t > 0:
        letter_z(img, 20.2, 2.6 - t * 0.4, 2.0)


def e_cry(img, t):
    face_base(img)
    brows(img, 'sad', dy=0.4)
    eyes_squeeze(img)
    mouth_grin(img, y=14.6, w=4.0, h=3.8 + 0.4 * t, tongue=False)
    for s in (-1, 1):
        img.shape(sd_rrect(CX + s * 3.6 - 1.1, 11.5, CX + s * 3.6 + 1.1, 16.5 + t * 3.0, 1.1), TEAR)


def e_angry(img, t):
    dx = [0.0, -0.6, 0.6][t]
    face_base(img, top=(255, 190, 110), bottom=(245, 120, 60), dx=dx)
    brows(img, 'angry', dy=0.6)
    eyes_dot(img, dx=dx, dy=0.8, h=1.6)
    mouth_frown(img, y=20.0, r=4.0, dx=dx)


def e_rage(img, t):
    face_base(img, top=(255, 140, 110), bottom=(226, 58, 48), outline=(170, 40, 30))
    brows(img, 'angry', dy=0.8)
    eyes_dot(img, dy=1.0, h=1.5)
    mouth_teeth(img, y=14.8, w=4.4, h=3.0)
    vein(img, 18.2, 5.4, [1.4, 1.9][t], color=(255, 240, 200))


def e_naughty(img, t):
    face_base(img)
    img.shape(sd_ellipse(CX - 3.6, 10.2, 1.2, 1.9), INK)
    img.shape(sd_arc(CX + 3.6, 11.4, 1.9, 200, 340, 1.25), INK)
    mouth_smile(img, y=12.8, r=4.6)
    tongue_out(img, dx=[-1.0, 1.0][t], length=3.4)


def e_grin(img, t):
    face_base(img)
    eyes_dot(img, h=0.35 if t == 1 else 1.9)
    mouth_teeth(img)


def e_surprised(img, t):
    face_base(img)
    eyes_wide(img, r=2.3, pupil=1.0)
    brows(img, 'flat', dy=-1.4)
    img.shape(sd_ellipse(CX, 17.0, 1.8 + 0.4 * t, 2.0 + 0.5 * t), MOUTH)


def e_sad(img, t):
    face_base(img)
    brows(img, 'sad')
    eyes_dot(img, dy=0.6 + 0.4 * t, h=1.6)
    mouth_frown(img, y=20.6 + 0.3 * t, r=4.0)


def e_cool(img, t):
    face_base(img)
    glass = (38, 44, 58)
    for s in (-1, 1):
        img.shape(sd_rrect(CX + s * 3.9 - 3.1, 7.9, CX + s * 3.9 + 3.1, 12.0, 1.5), glass)
    img.shape(sd_line(CX - 1.4, 8.8, CX + 1.4, 8.8, 1.0), glass)
    img.shape(sd_line(2.0, 8.4, 4.0, 9.0, 1.0), glass)
    img.shape(sd_line(20.0, 9.0, 22.0, 8.4, 1.0), glass)
    gx = [5.6, 8.0, 16.0, 18.4][t]
    img.shape(sd_line(gx, 11.0, gx + 1.3, 8.8, 0.8), (255, 255, 255, 0.8))
    img.shape(sd_arc(CX + 1.0, 13.0, 4.0, 25, 115, 1.3), INK)


def e_cold_sweat(img, t):
    face_base(img, top=(220, 236, 255), bottom=(253, 200, 80))
    brows(img, 'sad')
    eyes_dot(img, h=1.6)
    mouth_wavy(img, y=16.4, amp=0.6, w=3.4)
    drop(img, 19.0, 6.0 + t * 1.6, 1.5)


def e_crazy(img, t):
    dx = [-0.7, 0.7][t]
    face_base(img, dx=dx)
    eyes_spiral(img, t)
    mouth_grin(img, y=15.0, w=3.6, h=3.4, tongue=False)
    for k, (x, y) in enumerate([(4.0, 3.0), (8.0, 1.2), (16.0, 1.2), (20.0, 3.0)]):
        img.shape(sd_line(x + dx, y + 2.4, x + dx + (1.0 if k < 2 else -1.0) * (t * 0.8 - 0.4), y, 1.1), INK)


def e_vomit(img, t):
    face_base(img, top=(200, 235, 140), bottom=(130, 190, 70), outline=(80, 140, 40))
    eyes_squeeze(img)
    img.shape(sd_ellipse(CX, 16.2, 2.2, 1.8), MOUTH)
    img.shape(sd_union(sd_rrect(CX - 1.6, 16.0, CX + 1.6, 20.0 + t * 2.0, 1.6),
                       sd_circle(CX, 21.0 + t * 1.5, 1.9 + t * 0.4)), (120, 200, 60))


def e_snicker(img, t):
    face_base(img)
    eyes_happy(img, dy=-0.2)
    blush(img, 0.4)
    hy = [16.4, 15.6][t]
    hand(img, CX + 1.0, hy, w=4.2, h=2.4)
    img.shape(sd_line(CX - 1.0, hy - 2.0, CX - 1.0, hy + 2.0, 0.5), OUTLINE)
    img.shape(sd_line(CX + 1.4, hy - 2.0, CX + 1.4, hy + 2.0, 0.5), OUTLINE)


def e_cute(img, t):
    face_base(img)
    for s in (-1, 1):
        x = CX + s * 3.7
        img.shape(sd_ellipse(x, 10.2, 1.9, 2.4), INK)
        img.shape(sd_circle(x + 0.6, 9.3, 0.7), WHITE)
    blush(img, 0.6)
    img.shape(sd_arc(CX, 14.6, 1.4, 20, 160, 1.1), INK)
    sparkle(img, [19.5, 20.5][t], [4.0, 3.0][t], [1.6, 2.4][t], (255, 250, 210))


def e_bored(img, t):
    face_base(img)
    eyes_half(img, dy=0.2 * t)
    mouth_flat(img, y=16.6, w=2.6, dx=0.8)


def e_arrogant(img, t):
    face_base(img)
    eyes_side(img, look=[0.6, 1.2][t])
    img.shape(sd_arc(CX + 1.6, 13.8, 3.0, 30, 100, 1.2), INK)


def e_hungry(img, t):
    face_base(img)
    eyes_dot(img, h=1.7)
    brows(img, 'sad', dy=0.4)
    img.shape(sd_ellipse(CX, 16.2, 2.6, 2.0), MOUTH)
    img.shape(sd_union(sd_line(CX + 1.6, 17.4, CX + 1.8, 18.4 + t * 1.8, 1.2),
                       sd_circle(CX + 1.8, 18.8 + t * 1.8, 0.9)), TEAR)


def e_sleepy(img, t):
    dy = [0.0, 0.8][t]
    face_base(img)
    eyes_half(img, dy=dy)
    img.shape(sd_ellipse(CX, 16.8, 1.4, 1.4), MOUTH)
    drop(img, 18.8, 10.8 + dy, 0.9)


def e_terrified(img, t):
    dx = [-0.5, 0.5][t]
    face_base(img, top=(150, 170, 230), bottom=(253, 200, 80), dx=dx)
    eyes_wide(img, r=2.4, pupil=0.8)
    brows(img, 'sad', dy=-0.8)
    img.shape(sd_ellipse(CX + dx, 17.0, 2.0, 2.6), MOUTH)
    for s in (-1, 1):
        hand(img, CX + s * 9.0, 18.0 - t * 0.6, w=2.0, h=2.6)


def e_sweat(img, t):
    face_base(img)
    eyes_line(img, tilt=0.4)
    mouth_smile(img, y=13.6, r=3.6, span=45)
    drop(img, 18.6, 5.6 + 1.8 * t, 2.0)


def e_silly(img, t):
    dy = [0.0, -0.8][t]
    face_base(img, dy=dy)
    img.shape(sd_arc(CX - 3.6, 10.6 + dy, 1.9, 200, 340, 1.25), INK)
    img.shape(sd_arc(CX + 3.6, 10.6 + dy, 1.9, 200, 340, 1.25), INK)
    mouth_grin(img, y=13.4 + dy, w=5.2, h=4.8)
    blush(img, 0.35, dy=dy)


def e_soldier(img, t):
    face_base(img)
    green, dark = (96, 140, 70), (60, 96, 44)
    img.shape(sd_intersect(sd_circle(CX, 9.6, 10.6), lambda px, py: py - 8.4), green)
    img.shape(sd_rrect(1.2, 7.4, 22.8, 9.4, 1.0), dark)
    img.shape(sd_circle(CX, 4.6, 1.1), (240, 210, 80))
    eyes_dot(img, dy=1.6, h=1.5 - 1.2 * t)
    mouth_flat(img, y=17.2, w=2.4)


def e_strive(img, t):
    face_base(img)
    img.shape(sd_rrect(1.6, 5.2, 22.4, 7.6, 1.0), (230, 50, 50))
    img.shape(sd_polygon([(19.0, 6.0), (23.5, 3.6 + t), (22.6, 8.6)]), (230, 50, 50))
    brows(img, 'angry', dy=2.0)
    eyes_dot(img, dy=1.2, h=1.5)
    mouth_teeth(img, y=14.6, w=3.8, h=3.0)
    hand(img, 19.2, 19.0 - t * 1.2, w=2.6, h=2.6)


def e_curse(img, t):
    face_base(img, top=(255, 190, 110), bottom=(245, 120, 60))
    brows(img, 'angry', dy=0.8)
    eyes_dot(img, dy=1.0, h=1.5)
    mouth_open(img, y=14.4, rx=2.6, ry=1.8 + 0.5 * t)
    bubble = (60, 60, 70)
    img.shape(sd_rrect(13.4, 0.4, 23.6, 6.2, 2.0), WHITE)
    img.shape(lambda px, py: abs(sd_rrect(13.4, 0.4, 23.6, 6.2, 2.0)(px, py)) - 0.4, bubble)
    marks = [sd_line(15.2, 2.0, 15.2, 4.0, 0.9), sd_line(18.0, 1.6, 16.9, 4.6, 0.8),
             sd_line(19.3, 1.6, 18.2, 4.6, 0.8), sd_line(16.3, 2.5, 19.8, 2.5, 0.7),
             sd_line(16.0, 3.7, 19.5, 3.7, 0.7), sd_line(21.6, 1.8, 21.6, 3.4, 0.9), sd_circle(21.6, 4.6, 0.5)]
    img.shape(sd_union(*marks[: 4 + 3 * t]), (220, 40, 40))


def e_question(img, t):
    face_base(img)
    eyes_dot(img, dx=-0.4, h=1.7)
    brows(img, 'flat', dy=-0.6)
    img.shape(sd_arc(CX - 0.4, 18.6, 2.4, 220, 320, 1.2), INK)
    question(img, 19.6, 3.6 - t * 0.8, 4.0)


def e_shh(img, t):
    face_base(img)
    eyes_dot(img, h=0.35 if t == 1 else 1.9)
    img.shape(sd_ellipse(CX, 16.2, 1.6, 1.0), MOUTH)
    img.shape(sd_rrect(CX - 0.9, 12.4, CX + 0.9, 21.0, 0.9), HAND)
    img.shape(lambda px, py: abs(sd_rrect(CX - 0.9, 12.4, CX + 0.9, 21.0, 0.9)(px, py)) - 0.4, OUTLINE)
    hand(img, CX, 21.8, w=2.8, h=1.8)


def e_dizzy(img, t):
    face_base(img)
    eyes_spiral(img, t)
    mouth_wavy(img, y=16.6, amp=0.7, phase=t * 1.5, w=3.0)
    for k in range(3):
        a = math.radians(t * 40 + k * 120)
        star(img, CX + 8.0 * math.cos(a), 3.6 + 1.6 * math.sin(a), 2.0, rot=t * 20)


def e_torment(img, t):
    face_base(img)
    eyes_squeeze(img)
    brows(img, 'sad', dy=0.2)
    mouth_wavy(img, y=16.6, amp=1.0, phase=t * math.pi, w=4.0)
    img.shape(sd_line(4.0, 4.6 + t, 6.0, 6.0 + t, 0.9), INK)
    img.shape(sd_line(20.0, 4.6 + t, 18.0, 6.0 + t, 0.9), INK)


def e_unlucky(img, t):
    face_base(img, top=(200, 200, 190), bottom=(160, 160, 150), outline=(110, 110, 100))
    for k in range(3):
        img.shape(sd_line(7.0 + k * 3.2, 3.0, 7.0 + k * 3.2, 6.4, 1.0), (90, 90, 110))
    eyes_dot(img, dy=1.2, h=1.3)
    mouth_frown(img, y=20.6, r=3.4)
    cloud = (120, 130, 150)
    cx = 5.0 + t * 1.0
    img.shape(sd_union(sd_circle(cx, 2.4, 2.0), sd_circle(cx + 2.2, 1.8, 2.2), sd_circle(cx + 4.4, 2.6, 1.8)), cloud)


def e_skull(img, t):
    bone, line = (246, 244, 236), (120, 116, 108)
    img.shape(sd_union(sd_circle(CX, 10.2, 9.2), sd_rrect(CX - 5.2, 12.0, CX + 5.2, 18.0 + t * 0.8, 2.2)), bone)
    img.shape(sd_arc(CX, 10.2, 9.1, 165, 375, 0.9), line)
    for s in (-1, 1):
        img.shape(sd_ellipse(CX + s * 3.7, 10.4, 2.2, 2.4), (50, 48, 52))
    img.shape(sd_polygon([(CX, 13.0), (CX - 1.1, 15.0), (CX + 1.1, 15.0)]), (50, 48, 52))
    jaw = 19.0 + t * 1.4
    img.shape(sd_rrect(CX - 4.4, jaw, CX + 4.4, jaw + 2.8, 1.2), bone)
    for k in (-2.2, 0.0, 2.2):
        img.shape(sd_line(CX + k, 16.6, CX + k, 18.4 + t * 0.8, 0.6), line)
        img.shape(sd_line(CX + k, jaw + 0.2, CX + k, jaw + 1.6, 0.6), line)


def e_knock(img, t):
    face_base(img, dy=1.2)
    eyes_squeeze(img) if t == 1 else eyes_dot(img, dy=1.2, h=1.6)
    mouth_open(img, y=15.8, rx=1.6, ry=1.4)
    # The hammer swings from up right down onto the top of the head.
    pivot = (23.0, 17.0)
    a = math.radians([-92.0, -121.0][t])
    hx, hy = pivot[0] + 13.0 * math.cos(a), pivot[1] + 13.0 * math.sin(a)
    img.shape(sd_line(pivot[0], pivot[1], hx, hy, 1.4), (160, 105, 60))
    ca, sa = math.cos(a + math.pi / 2), math.sin(a + math.pi / 2)
    img.shape(sd_line(hx - 3.2 * ca, hy - 3.2 * sa, hx + 3.2 * ca, hy + 3.2 * sa, 3.4), (104, 116, 140))
    img.shape(sd_line(hx - 3.2 * ca, hy - 3.2 * sa, hx + 3.2 * ca, hy + 3.2 * sa, 1.0), (150, 162, 186))
    if t == 1:
        star(img, 4.6, 3.2, 2.2)
        star(img, 19.6, 3.0, 1.6)


def e_bye(img, t):
    face_base(img, dx=-2.0)
    img.shape(sd_arc(CX - 2.0 - 3.6, 11.4, 1.9, 200, 340, 1.25), INK)
    img.shape(sd_arc(CX - 2.0 + 3.6, 11.4, 1.9, 200, 340, 1.25), INK)
    mouth_smile(img, y=13.4, r=3.8, dx=-2.0)
    a = math.radians([-22.0, 18.0][t])
    hx, hy = 19.8, 14.6
    fingers = []
    for k in range(4):
        fa = a + math.radians(-33 + k * 22)
        fingers.append(sd_line(hx, hy, hx + 6.0 * math.sin(fa), hy - 6.0 * math.cos(fa), 1.9))
    palm = sd_union(sd_circle(hx, hy + 0.6, 2.8), *fingers)
    img.shape(lambda px, py: palm(px, py) - 0.5, OUTLINE)
    img.shape(palm, HAND)


def e_wipe(img, t):
    face_base(img)
    eyes_line(img, dy=0.4)
    mouth_smile(img, y=13.8, r=3.4, span=45)
    drop(img, 6.2, 6.4, 1.3)
    tx = [16.0, 13.0][t]
    img.shape(sd_rrect(tx - 3.6, 2.4, tx + 3.6, 6.6, 1.4), (120, 190, 240))
    img.shape(sd_line(tx - 2.6, 4.5, tx + 2.6, 4.5, 0.5), WHITE)
    hand(img, tx + 4.8, 6.0, w=1.8, h=2.2)


def e_pick_nose(img, t):
    face_base(img)
    eyes_half(img)
    img.shape(sd_arc(CX - 0.6, 15.8, 2.0, 20, 120, 1.1), INK)
    fy = [13.0, 12.0][t]
    img.shape(sd_line(CX + 0.8, fy, CX + 1.4, fy + 6.0, 1.8), HAND)
    hand(img, CX + 2.2, fy + 8.0, w=2.6, h=2.2)


def e_applause(img, t):
    face_base(img)
    eyes_happy(img)
    mouth_grin(img, y=13.4, w=3.6, h=3.0, tongue=False)
    gap = [2.4, 0.6][t]
    hand(img, CX - gap - 2.0, 20.0, w=2.0, h=3.0)
    hand(img, CX + gap + 2.0, 20.0, w=2.0, h=3.0)
    if t == 1:
        for k in (-1, 1):
            img.shape(sd_line(CX + k * 5.6, 15.0, CX + k * 7.0, 13.8, 0.8), (240, 160, 40))


def e_embarrassed(img, t):
    face_base(img, top=(255, 190, 160), bottom=(250, 140, 110))
    eyes_squeeze(img)
    blush(img, 0.8)
    mouth_wavy(img, y=16.4, amp=0.7, phase=t * math.pi, w=3.0)
    drop(img, 18.8, 4.8 + t * 1.2, 1.5)
    img.shape(sd_line(4.0, 2.0, 5.0, 4.6, 0.9), INK)
    img.shape(sd_line(7.0, 1.0, 7.4, 3.6, 0.9), INK)


def e_evil(img, t):
    face_base(img)
    for s in (-1, 1):
        x = CX + s * 3.7
        img.shape(sd_polygon([(x - 2.2, 9.0 - s * 0.8), (x + 2.2, 9.0 + s * 0.8), (x, 11.6)]), INK)
    img.shape(sd_arc(CX + 0.8, 12.0, 5.0, 20 + t * 6, 120, 1.3), INK)
    img.shape(sd_polygon([(CX + 3.2, 16.0), (CX + 4.4, 16.2), (CX + 3.9, 17.6)]), WHITE)


def e_humph_left(img, t):
    face_base(img)
    eyes_happy(img, dy=-0.4, gap=3.4)
    brows(img, 'angry', dy=0.2)
    img.shape(sd_ellipse(CX - 3.0, 16.4, 1.2, 1.0), MOUTH)
    puff = (170, 200, 230)
    s = [1.2, 1.9][t]
    img.shape(sd_union(sd_circle(3.2 - t * 0.6, 17.0, s), sd_circle(1.6 - t * 0.8, 14.6, s * 0.7)), puff)


def e_humph_right(img, t):
    other = Image(img.w, img.h)
    e_humph_left(other, t)
    img.paste(other.mirrored(), 0, 0)


def e_yawn(img, t):
    face_base(img)
    eyes_squeeze(img) if t == 1 else eyes_line(img, dy=0.4)
    img.shape(sd_ellipse(CX, 16.6, 2.2 + t * 0.6, 2.6 + t * 0.8), MOUTH)
    drop(img, 19.2, 11.0, 0.9)


def e_contempt(img, t):
    face_base(img)
    eyes_side(img, look=-1.2)
    img.shape(sd_line(CX - 5.6, 6.4 - t * 0.8, CX - 1.8, 7.0 - t * 0.8, 1.1), INK)
    img.shape(sd_arc(CX - 1.6, 15.6, 2.6, 270, 350, 1.2), INK)
    img.shape(sd_line(CX - 4.0, 16.6, CX - 1.6, 16.6, 1.2), INK)


def e_wronged(img, t):
    face_base(img)
    brows(img, 'sad')
    for s in (-1, 1):
        x = CX + s * 3.7
        img.shape(sd_circle(x, 10.4, 1.9), INK)
        img.shape(sd_circle(x + 0.6, 9.8, 0.7), WHITE)
        img.shape(sd_circle(x - 0.5, 11.2, 0.4), WHITE)
    mouth_wavy(img, y=16.6, amp=0.8, phase=t * math.pi, w=2.8)
    img.shape(sd_arc(CX - 3.7, 12.6, 1.6, 30, 150, 0.8), (TEAR[0], TEAR[1], TEAR[2], 0.6 + 0.3 * t))


EMOTICONS = [
    ('/wx', '微笑', 'weixiao', [150, 150, 20, 100], e_smile),
    ('/pz', '拌嘴', 'banzui', [30, 30], e_pout),
    ('/se', '色狼', 'selang', [35, 35], e_lech),
    ('/fd', '发呆', 'fadai', [60, 60, 60, 60], e_daze),
    ('/dy', '得意', 'deyi', [45, 45], e_proud),
    ('/ll', '流泪', 'liulei', [40, 40, 40], e_tears),
    ('/hx', '害羞', 'haixiu', [60, 60], e_shy),
    ('/bz', '闭嘴', 'bizui', [200, 20], e_zip),
    ('/shui', '睡', 'shui', [60, 60, 60], e_sleep),
    ('/dk', '大哭', 'daku', [25, 25], e_cry),
    ('/gg', '发怒', 'fanu', [30, 8, 8], e_angry),
    ('/fn', '怒火', 'nuhuo', [25, 25], e_rage),
    ('/tp', '调皮', 'tiaopi', [35, 35], e_naughty),
    ('/cy', '呲牙', 'ciya', [180, 20], e_grin),
    ('/jy', '惊讶', 'jingya', [50, 50], e_surprised),
    ('/ng', '难过', 'nanguo', [70, 70], e_sad),
    ('/kuk', '酷', 'ku', [40, 12, 12, 40], e_cool),
    ('/lh', '冷汗', 'lenghan', [50, 50, 50], e_cold_sweat),
    ('/zk', '抓狂', 'zhuakuang', [12, 12], e_crazy),
    ('/tu', '吐', 'tu', [40, 40], e_vomit),
    ('/tx', '偷笑', 'touxiao', [25, 25], e_snicker),
    ('/ka', '可爱', 'keai', [60, 60], e_cute),
    ('/by', '无聊', 'wuliao', [120, 120], e_bored),
    ('/am', '傲慢', 'aoman', [80, 80], e_arrogant),
    ('/je', '饥饿', 'jie', [50, 50], e_hungry),
    ('/ku', '困', 'kun', [80, 80], e_sleepy),
    ('/jk', '惊恐', 'jingkong', [10, 10], e_terrified),
    ('/lh', '流汗', 'liuhan', [50, 50], e_sweat),
    ('/hh', '憨笑', 'hanxiao', [25, 25], e_silly),
    ('/db', '大兵', 'dabing', [150, 20], e_soldier),
    ('/ff', '奋斗', 'fendou', [30, 30], e_strive),
    ('/ma', '咒骂', 'zhouma', [50, 70], e_curse),
    ('/yw', '疑问', 'yiwen', [50, 50], e_question),
    ('/xu', '嘘...', 'xu', [150, 20], e_shh),
    ('/yun', '晕', 'yun', [15, 15, 15], e_dizzy),
    ('/zm', '折磨', 'zhemo', [25, 25], e_torment),
    ('/suai', '衰', 'shuai', [60, 60], e_unlucky),
    ('/gl', '骷髅', 'kulou', [40, 40], e_skull),
    ('/qd', '敲打', 'qiaoda', [40, 25], e_knock),
    ('/zj', '再见', 'zaijian', [30, 30], e_bye),
    ('/ch', '擦汗', 'cahan', [40, 40], e_wipe),
    ('/kb', '抠鼻', 'koubi', [40, 40], e_pick_nose),
    ('/gz', '鼓掌', 'guzhang', [15, 15], e_applause),
    ('/cdl', '糗大了', 'qiudale', [40, 40], e_embarrassed),
    ('/yhx', '坏笑', 'huaixiao', [60, 60], e_evil),
    ('/yhh', '左哼哼', 'zuohengheng', [40, 40], e_humph_left),
    ('/zhh', '右哼哼', 'youhengheng', [40, 40], e_humph_right),
    ('/hq', '哈欠', 'haqian', [60, 80], e_yawn),
    ('/bs', '鄙视', 'bishi', [80, 80], e_contempt),
    ('/wq', '委屈', 'weiqu', [40, 40], e_wronged),
]

FACE_SIZE = 24


def emoticon_frames(index):
    code, meaning, pinyin, delays, draw = EMOTICONS[index]
    frames = []
    for t in range(len(delays)):
        img = Image(FACE_SIZE, FACE_SIZE)
        draw(img, t)
        frames.append(img)
    return frames, delays


def key_bmp(img, key=(0, 0, 255), matte=(255, 255, 255)):
    """Opaque picture for the picker: uncovered pixels become the key colour, edges blend over white."""
    out = Image(img.w, img.h, rgba(key))
    for i, p in enumerate(img.px):
        if p[3] >= 0.45:
            out.px[i] = [lerp(m, v, clamp(p[3])) for v, m in zip(p[:3], matte)] + [1.0]
    return out


def emotions_xml():
    lines = ['<?xml version="1.0" encoding="utf-8"?>']
    for i, (code, meaning, pinyin, _, _) in enumerate(EMOTICONS):
        lines.append('<emotion ShortCut="%s" PinYin="%s" Meaning="%s" File="%d.gif" FixedFile="%d.bmp"/>' %
                     (code, pinyin, meaning, i, i))
    return ('\n'.join(lines) + '\n').encode('utf-8')


def make_emoticons():
    sheet = []
    for i in range(len(EMOTICONS)):
        frames, delays = emoticon_frames(i)
        write_bytes(os.path.join(ROOT, 'image', 'face', '%d.gif' % i), gif_bytes(frames, delays, MATTE))
        write_bytes(os.path.join(ROOT, 'image', 'face', '%d.bmp' % i), bmp_bytes(key_bmp(frames[0])))
        sheet.append(frames)
    write_bytes(os.path.join(ROOT, 'image', 'face', 'emotions.xml'), emotions_xml())
    return sheet


# ----------------------------------------------------------------------------------------------------
# Theme, glyphs and skins
# ----------------------------------------------------------------------------------------------------

HEAD_TOP, HEAD_BOTTOM = (58, 156, 224), (28, 104, 176)  # the title bands of every window
APP_BG = (227, 244, 252)  # 0x00FCF4E3, the windows' background
PAGE_BG = (242, 250, 253)  # 0x00FDFAF2, pages and conversation views
ACCENT = (27, 123, 177)  # 0x00B17B1B, links and accents
ACCENT_DARK = (20, 92, 140)
LINE = (182, 208, 224)  # 0x00E0D0B6, separators
BUTTON_BORDER = (132, 176, 212)
CLOSE_RED = (226, 60, 56)


def head(y):
    """Colour of the title band at height y; every title band shares it so the caption buttons blend in."""
    return mix(HEAD_TOP, HEAD_BOTTOM, clamp(y / 100.0))


def head_fill(x, y, oy=0):
    return head(y + oy)


def stroke_rrect(img, x0, y0, x1, y1, r, w, color):
    f = sd_rrect(x0, y0, x1, y1, r)
    img.shape(lambda px, py: abs(f(px, py)) - w / 2.0, color, bbox=(x0 - w, y0 - w, x1 + w, y1 + w))


# Line glyphs, drawn in a box of `s` pixels centred on (cx, cy).


def glyph_chat(img, cx, cy, s, color, w=None):
    w = w or max(1.2, s * 0.08)
    bx0, by0, bx1, by1 = cx - s * 0.46, cy - s * 0.40, cx + s * 0.46, cy + s * 0.22
    f = sd_union(sd_rrect(bx0, by0, bx1, by1, s * 0.14),
                 sd_polygon([(cx - s * 0.22, by1 - 1), (cx - s * 0.28, cy + s * 0.46), (cx + s * 0.02, by1 - 1)]))
    img.shape(lambda px, py: abs(f(px, py)) - w / 2.0, color)
    for k in (-1, 0, 1):
        img.shape(sd_circle(cx + k * s * 0.2, cy - s * 0.09, w * 0.75), color)


def glyph_records(img, cx, cy, s, color, w=None):
    w = w or max(1.2, s * 0.08)
    stroke_rrect(img, cx - s * 0.34, cy - s * 0.44, cx + s * 0.34, cy + s * 0.44, s * 0.08, w, color)
    for k in range(3):
        y = cy - s * 0.2 + k * s * 0.18
        img.shape(sd_line(cx - s * 0.18, y, cx + s * 0.18, y, w), color)


def glyph_person(img, cx, cy, s, color, w=None, filled=False):
    w = w or max(1.2, s * 0.08)
    headf = sd_circle(cx, cy - s * 0.18, s * 0.2)
    body = sd_intersect(sd_ellipse(cx, cy + s * 0.42, s * 0.38, s * 0.4), lambda px, py: py - (cy + s * 0.42))
    if filled:
        img.shape(sd_union(headf, body), color)
    else:
        img.shape(lambda px, py: abs(headf(px, py)) - w / 2.0, color)
        img.shape(lambda px, py: abs(body(px, py)) - w / 2.0, color)


def glyph_card(img, cx, cy, s, color, w=None):
    w = w or max(1.2, s * 0.08)
    stroke_rrect(img, cx - s * 0.46, cy - s * 0.34, cx + s * 0.46, cy + s * 0.34, s * 0.08, w, color)
    img.shape(sd_circle(cx - s * 0.2, cy - s * 0.06, s * 0.1), color)
    img.shape(sd_intersect(sd_ellipse(cx - s * 0.2, cy + s * 0.22, s * 0.18, s * 0.16),
                           lambda px, py: (cy + s * 0.22) - py), color)
    for k in range(3):
        y = cy - s * 0.12 + k * s * 0.14
        img.shape(sd_line(cx + s * 0.06, y, cx + s * 0.3, y, w * 0.9), color)


def glyph_gear(img, cx, cy, s, color, w=None):
    w = w or max(1.2, s * 0.08)
    teeth = []
    for k in range(8):
        a = math.radians(k * 45)
        teeth.append(sd_line(cx + s * 0.26 * math.cos(a), cy + s * 0.26 * math.sin(a), cx + s * 0.42 * math.cos(a),
                             cy + s * 0.42 * math.sin(a), s * 0.14))
    ring = sd_union(sd_circle(cx, cy, s * 0.32), *teeth)
    img.shape(sd_cut(ring, sd_circle(cx, cy, s * 0.13)), color)


def glyph_mail(img, cx, cy, s, color, w=None):
    w = w or max(1.2, s * 0.08)
    x0, y0, x1, y1 = cx - s * 0.46, cy - s * 0.3, cx + s * 0.46, cy + s * 0.3
    stroke_rrect(img, x0, y0, x1, y1, s * 0.06, w, color)
    img.shape(sd_polyline([(x0 + w, y0 + w), (cx, cy + s * 0.04), (x1 - w, y0 + w)], w), color)


def glyph_export(img, cx, cy, s, color, w=None):
    w = w or max(1.2, s * 0.09)
    img.shape(sd_polyline([(cx - s * 0.4, cy), (cx - s * 0.4, cy + s * 0.4), (cx + s * 0.4, cy + s * 0.4),
                           (cx + s * 0.4, cy)], w), color)
    img.shape(sd_line(cx, cy + s * 0.15, cx, cy - s * 0.42, w), color)
    img.shape(sd_polyline([(cx - s * 0.22, cy - s * 0.2), (cx, cy - s * 0.42), (cx + s * 0.22, cy - s * 0.2)], w),
              color)


def glyph_trash(img, cx, cy, s, color, w=None):
    w = w or max(1.2, s * 0.09)
    img.shape(sd_polyline([(cx - s * 0.3, cy - s * 0.22), (cx - s * 0.24, cy + s * 0.44),
                           (cx + s * 0.24, cy + s * 0.44), (cx + s * 0.3, cy - s * 0.22)], w), color)
    img.shape(sd_line(cx - s * 0.42, cy - s * 0.28, cx + s * 0.42, cy - s * 0.28, w), color)
    img.shape(sd_polyline([(cx - s * 0.12, cy - s * 0.3), (cx - s * 0.1, cy - s * 0.44),
                           (cx + s * 0.1, cy - s * 0.44), (cx + s * 0.12, cy - s * 0.3)], w * 0.9), color)
    for k in (-1, 1):
        img.shape(sd_line(cx + k * s * 0.1, cy - s * 0.08, cx + k * s * 0.1, cy + s * 0.28, w * 0.8), color)


def glyph_refresh(img, cx, cy, s, color, w=None):
    w = w or max(1.2, s * 0.09)
    r = s * 0.34
    img.shape(sd_arc(cx, cy, r, 320, 600, w), color)
    a = math.radians(320)
    ex, ey = cx + r * math.cos(a), cy + r * math.sin(a)
    img.shape(sd_polygon([(ex - s * 0.2, ey - s * 0.04), (ex + s * 0.12, ey - s * 0.16), (ex + s * 0.06, ey + s * 0.2)]),
              color)


def glyph_smiley(img, cx, cy, s, color, w=None):
    w = w or max(1.1, s * 0.08)
    img.shape(sd_arc(cx, cy, s * 0.42, 0, 360, w), color)
    for k in (-1, 1):
        img.shape(sd_circle(cx + k * s * 0.15, cy - s * 0.1, w * 0.8), color)
    img.shape(sd_arc(cx, cy + s * 0.02, s * 0.22, 30, 150, w), color)


def glyph_info(img, cx, cy, s, color, w=None):
    img.shape(sd_circle(cx, cy, s * 0.46), color)
    img.shape(sd_circle(cx, cy - s * 0.24, s * 0.08), WHITE)
    img.shape(sd_line(cx, cy - s * 0.06, cx, cy + s * 0.26, s * 0.14), WHITE)


def glyph_building(img, cx, cy, s, color, w=None):
    img.shape(sd_rrect(cx - s * 0.36, cy - s * 0.44, cx + s * 0.12, cy + s * 0.44, s * 0.04), color)
    img.shape(sd_rrect(cx + s * 0.12, cy - s * 0.12, cx + s * 0.42, cy + s * 0.44, s * 0.04), mix(color, WHITE, 0.3))
    for row in range(4):
        for col in range(2):
            x = cx - s * 0.22 + col * s * 0.2
            y = cy - s * 0.3 + row * s * 0.18
            img.shape(sd_rrect(x - s * 0.05, y - s * 0.05, x + s * 0.05, y + s * 0.05, 0.3), WHITE)


def glyph_folder(img, cx, cy, s, color, open_=False):
    tab = sd_rrect(cx - s * 0.46, cy - s * 0.36, cx - s * 0.02, cy - s * 0.12, s * 0.06)
    img.shape(tab, mix(color, (0, 0, 0), 0.15))
    img.shape(sd_rrect(cx - s * 0.46, cy - s * 0.22, cx + s * 0.46, cy + s * 0.38, s * 0.06), mix(color, (0, 0, 0), 0.15))
    if open_:
        img.shape(sd_polygon([(cx - s * 0.34, cy - s * 0.04), (cx + s * 0.5, cy - s * 0.04), (cx + s * 0.38, cy + s * 0.38),
                              (cx - s * 0.46, cy + s * 0.38)]), color)
    else:
        img.shape(sd_rrect(cx - s * 0.46, cy - s * 0.12, cx + s * 0.46, cy + s * 0.38, s * 0.06), color)


def glyph_note(img, cx, cy, s, color):
    img.shape(sd_rrect(cx - s * 0.38, cy - s * 0.44, cx + s * 0.38, cy + s * 0.44, s * 0.08), WHITE)
    stroke_rrect(img, cx - s * 0.38, cy - s * 0.44, cx + s * 0.38, cy + s * 0.44, s * 0.08, 1.0, color)
    for k in range(3):
        y = cy - s * 0.2 + k * s * 0.2
        img.shape(sd_line(cx - s * 0.2, y, cx + s * (0.2 if k < 2 else 0.05), y, 1.0), color)


def glyph_bell(img, cx, cy, s, color):
    body = sd_union(sd_intersect(sd_circle(cx, cy - s * 0.06, s * 0.3), lambda px, py: py - (cy + s * 0.1)),
                    sd_polygon([(cx - s * 0.3, cy - s * 0.06), (cx + s * 0.3, cy - s * 0.06), (cx + s * 0.42, cy + s * 0.28),
                                (cx - s * 0.42, cy + s * 0.28)]))
    img.shape(body, color)
    img.shape(sd_circle(cx, cy + s * 0.36, s * 0.1), color)
    img.shape(sd_circle(cx, cy - s * 0.4, s * 0.07), color)


# Digits as strokes in a box of width 0.6 and height 1 (y downwards).
DIGITS = {
    '1': [('l', [(0.12, 0.22), (0.36, 0.0), (0.36, 1.0)])],
    '2': [('a', (0.3, 0.28, 0.28, 190, 380)), ('l', [(0.56, 0.36), (0.0, 1.0), (0.62, 1.0)])],
    '3': [('a', (0.3, 0.26, 0.26, 190, 450)), ('a', (0.3, 0.74, 0.26, 270, 530))],
    '4': [('l', [(0.46, 1.0), (0.46, 0.0), (0.0, 0.7), (0.62, 0.7)])],
    '5': [('l', [(0.56, 0.0), (0.08, 0.0), (0.04, 0.44)]), ('a', (0.3, 0.68, 0.3, 215, 505))],
    '6': [('a', (0.3, 0.7, 0.28, 0, 360)), ('a', (0.62, 0.62, 0.6, 195, 262))],
    '7': [('l', [(0.0, 0.0), (0.6, 0.0), (0.2, 1.0)])],
    '8': [('a', (0.3, 0.25, 0.24, 0, 360)), ('a', (0.3, 0.73, 0.27, 0, 360))],
    '9': [('a', (0.3, 0.3, 0.28, 0, 360)), ('a', (-0.02, 0.38, 0.6, 15, 82))],
    '0': [('e', (0.3, 0.5, 0.28, 0.48))],
}


def glyph_digit(img, ch, x, y, h, color, w):
    for kind, p in DIGITS[ch]:
        if kind == 'l':
            img.shape(sd_polyline([(x + px * h, y + py * h) for px, py in p], w), color)
        elif kind == 'a':
            cx, cy, r, a0, a1 = p
            img.shape(sd_arc(x + cx * h, y + cy * h, r * h, a0, a1, w), color)
        elif kind == 'e':
            cx, cy, rx, ry = p
            f = sd_ellipse(x + cx * h, y + cy * h, rx * h, ry * h)
            img.shape(lambda px, py: abs(f(px, py)) - w / 2.0, color)


def badge(n):
    img = Image(18, 18)
    img.shape(sd_circle(9, 9, 8.6), WHITE)
    img.shape(sd_circle(9, 9, 7.5), vgrad((246, 92, 76), (214, 40, 36), 1, 17))
    h = 8.6
    glyph_digit(img, str(n), 9 - 0.3 * h, 9 - h / 2, h, WHITE, 1.7)
    return img


# Buttons


def plain_button(w, h, face_top, face_bottom, border, outside=APP_BG, radius=4.0):
    """A rounded button; the corners outside it are the background it usually sits on."""
    img = Image(w, h, rgba(outside))
    img.shape(sd_rrect(0, 0, w, h, radius), vgrad(face_top, face_bottom, 0, h))
    stroke_rrect(img, 0.5, 0.5, w - 0.5, h - 0.5, radius - 0.5, 1.0, border)
    img.shape(sd_line(radius, 1.5, w - radius, 1.5, 1.0), (255, 255, 255, 0.6))
    return img


def mask_rrect(w, h, radius, inset=0.0):
    """Black inside, white outside: the window shape of a skinned button."""
    img = Image(w, h, rgba(WHITE))
    f = sd_rrect(inset, inset, w - inset, h - inset, radius)
    for y in range(h):
        for x in range(w):
            if f(x + 0.5, y + 0.5) <= 0.0:
                img.px[y * w + x] = [0, 0, 0, 1.0]
    return img


def mask_circle(size):
    img = Image(size, size, rgba(WHITE))
    c = size / 2.0
    for y in range(size):
        for x in range(size):
            if math.hypot(x + 0.5 - c, y + 0.5 - c) <= c:
                img.px[y * size + x] = [0, 0, 0, 1.0]
    return img


def caption_button(kind, hot, top=1):
    """32x24 caption button drawn on the title band it sits on (placed `top` pixels below the top)."""
    img = Image(32, 24)
    img.fill(lambda x, y: head(y + top))
    if hot:
        img.fill((CLOSE_RED if kind == 'close' else (255, 255, 255, 0.22)))
    c = WHITE
    if kind == 'close':
        img.shape(sd_line(12, 8, 20, 16, 1.4), c)
        img.shape(sd_line(12, 16, 20, 8, 1.4), c)
    elif kind == 'min':
        img.shape(sd_line(11.5, 15.5, 20.5, 15.5, 1.4), c)
    elif kind == 'max':
        stroke_rrect(img, 11.5, 7.5, 20.5, 16.5, 1.0, 1.3, c)
        img.shape(sd_line(11.5, 8.3, 20.5, 8.3, 2.0), c)
    return img


def side_button(glyph, hot):
    """66x66 page button of the main window's title band (placed at y = 32)."""
    img = Image(66, 66)
    img.fill(lambda x, y: head(y + 32))
    if hot:
        img.shape(sd_rrect(0, 0, 66, 66, 9), (255, 255, 255, 0.24))
        stroke_rrect(img, 0.5, 0.5, 65.5, 65.5, 8.5, 1.0, (255, 255, 255, 0.5))
    glyph(img, 33, 33, 34, WHITE, 2.4)
    return img


def icon_button(w, h, glyph, hot, outside=APP_BG):
    if hot:
        img = plain_button(w, h, (236, 246, 253), (206, 229, 246), (80, 150, 205), outside)
    else:
        img = plain_button(w, h, (255, 255, 255), (231, 241, 249), BUTTON_BORDER, outside)
    glyph(img, w / 2.0, h / 2.0, min(w, h) * 0.7, ACCENT_DARK if hot else ACCENT)
    return img


def pager_button(direction, hot):
    img = Image(24, 24, rgba(WHITE))
    if hot:
        img.shape(sd_rrect(0, 0, 23, 23, 5), vgrad((70, 160, 220), ACCENT, 0, 23))
        c = WHITE
    else:
        img.shape(sd_rrect(0, 0, 23, 23, 5), vgrad((255, 255, 255), (228, 239, 248), 0, 23))
        stroke_rrect(img, 0.5, 0.5, 22.5, 22.5, 4.5, 1.0, BUTTON_BORDER)
        c = ACCENT
    cx, cy = 11.5, 11.5
    s = -1 if direction in ('first', 'prev') else 1
    img.shape(sd_polyline([(cx - s * 2.0, cy - 4.5), (cx + s * 2.5, cy), (cx - s * 2.0, cy + 4.5)], 1.8), c)
    if direction in ('first', 'last'):
        img.shape(sd_line(cx + s * 4.8, cy - 4.8, cx + s * 4.8, cy + 4.8, 1.8), c)
    return img


def tab_picture(selected):
    """Tab of the chat board's strip; magenta is the transparent key around its rounded top."""
    key = (255, 0, 255)
    img = Image(87, 28, rgba(key))
    body = sd_rrect(0, 0, 87, 34, 6)
    for y in range(28):
        for x in range(87):
            d = body(x + 0.5, y + 0.5)
            if d > 0.0:
                continue
            if selected:
                col = mix((255, 255, 255), APP_BG, y / 27.0)
            else:
                col = mix((96, 176, 232), (56, 134, 204), y / 27.0)
            edge = d > -1.0
            if edge:
                col = mix(col, (255, 255, 255) if not selected else (150, 190, 220), 0.5)
            img.px[y * 87 + x] = [col[0], col[1], col[2], 1.0]
    return img


def title_band(w, h):
    img = Image(w, h)
    img.fill(lambda x, y: head(y))
    return img


def dialog_skin(w, h, band=30, body=APP_BG, frame=True, logo=False):
    img = Image(w, h, rgba(body))
    img.fill(lambda x, y: head(y), (0, 0, w, band))
    img.fill(mix(body, (255, 255, 255), 0.45), (0, band, w, band + 1))
    if logo:
        glyph_chat(img, 44, band / 2.0 + 1, 44, WHITE, 3.0)
        for k, (x, y, r) in enumerate([(w - 70, -30, 90), (w - 10, band + 10, 50)]):
            img.shape(sd_circle(x, y, r), (255, 255, 255, 0.07 + 0.03 * k), bbox=(x - r, y - r, x + r, min(band, y + r)))
    if frame:
        stroke_rrect(img, 0.5, 0.5, w - 0.5, h - 0.5, 5, 1.0, (97, 116, 123, 0.6))
    return img


def sub_band(y):
    """The 31-pixel header band of the pages."""
    return mix(HEAD_TOP, HEAD_BOTTOM, clamp(y / 60.0))


def app_icon(size, color, mark=None):
    img = Image(size, size)
    r = size * 0.22
    img.shape(sd_rrect(0.5, 0.5, size - 0.5, size - 0.5, r), vgrad(mix(color, WHITE, 0.25), color, 0, size))
    glyph_chat(img, size / 2.0, size / 2.0 + size * 0.02, size * 0.66, WHITE, max(1.1, size * 0.075))
    if mark:
        mr = size * 0.22
        mx, my = size - mr - 0.5, size - mr - 0.5
        img.shape(sd_circle(mx, my, mr + max(1.0, size * 0.04)), WHITE)
        img.shape(sd_circle(mx, my, mr), mark)
    return img


def row_icon(size, color, dot=False):
    img = Image(size, size)
    s = size
    bubble = sd_union(sd_rrect(0.5, 1.5, s - 0.5, s * 0.78, s * 0.22),
                      sd_polygon([(s * 0.2, s * 0.7), (s * 0.18, s - 0.5), (s * 0.5, s * 0.72)]))
    img.shape(bubble, vgrad(mix(color, WHITE, 0.2), color, 0, s))
    for k in (-1, 0, 1):
        img.shape(sd_circle(s / 2.0 + k * s * 0.22, s * 0.42, max(0.8, s * 0.07)), WHITE)
    if dot:
        img.shape(sd_circle(s * 0.8, s * 0.2, s * 0.2), (230, 50, 40))
        img.shape(sd_arc(s * 0.8, s * 0.2, s * 0.2, 0, 360, max(0.8, s * 0.06)), WHITE)
    return img


def person_icon(size, color):
    img = Image(size, size)
    img.shape(sd_circle(size / 2.0, size / 2.0, size / 2.0 - 0.5), mix(color, WHITE, 0.8))
    glyph_person(img, size / 2.0, size / 2.0 + size * 0.04, size * 0.82, color, filled=True)
    return img


def bell_icon(size):
    img = Image(size, size)
    img.shape(sd_circle(size / 2.0, size / 2.0, size / 2.0 - 0.5), vgrad((255, 180, 60), (240, 130, 30), 0, size))
    glyph_bell(img, size / 2.0, size / 2.0, size * 0.62, WHITE)
    return img


def tab_tip_icon(size):
    img = Image(size, size)
    img.shape(sd_circle(size / 2.0, size / 2.0, size / 2.0 - 0.5), vgrad((255, 110, 80), (222, 48, 40), 0, size))
    glyph_mail(img, size / 2.0, size / 2.0, size * 0.6, WHITE, max(1.0, size * 0.07))
    return img


def hand_cursor():
    """32x32 pointing hand, the tip of the index finger at (6, 0)."""
    img = Image(32, 32)
    shape = sd_union(sd_line(6.5, 2.2, 6.5, 13.0, 4.4),  # index finger
                     sd_line(10.8, 10.0, 10.8, 14.0, 4.0), sd_line(14.9, 10.8, 14.9, 14.6, 4.0),
                     sd_line(18.8, 12.0, 18.8, 15.0, 3.8),
                     sd_line(2.2, 15.4, 5.4, 20.0, 3.8),  # thumb
                     sd_rrect(4.4, 12.0, 20.7, 25.0, 4.0), sd_rrect(6.4, 22.0, 18.6, 27.5, 1.5))
    img.shape(lambda x, y: shape(x, y) - 1.0, (0, 0, 0))
    img.shape(shape, WHITE)
    for x in (8.7, 12.9, 16.9):
        img.shape(sd_line(x, 17.0, x, 20.0, 0.8), (120, 120, 120))
    return img


# A disabled skinned button draws its caption in white, 1 pixel up and left: pictures shown behind
# that text must be dark enough for it. 246 is the disabled (current-page) picture of the settings
# page's page buttons. Pictures drawn behind black disabled text stay light (217, the visitor page's
# mode buttons, whose owner sets a black disabled text colour); the side buttons' disabled pictures
# carry no caption.
WHITE_DISABLED_TEXT = (246,)
MIN_TEXT_CONTRAST = 4.5


def relative_luminance(c):
    def channel(v):
        v /= 255.0
        return v / 12.92 if v <= 0.03928 else ((v + 0.055) / 1.055) ** 2.4
    r, g, b = c[:3]
    return 0.2126 * channel(r) + 0.7152 * channel(g) + 0.0722 * channel(b)


def text_contrast(img, text_color):
    """The lowest contrast of `text_color` over the picture's middle band, where a caption sits."""
    text = relative_luminance(text_color)
    worst = None
    for y in range(img.h // 4, img.h - img.h // 4):
        for x in range(img.w // 8, img.w - img.w // 8):
            back = relative_luminance(img.rgb_bytes(x, y))
            hi, lo = max(text, back), min(text, back)
            ratio = (hi + 0.05) / (lo + 0.05)
            worst = ratio if worst is None else min(worst, ratio)
    return worst


def bitmap_resources():
    """Bitmaps compiled in, by resource id."""
    out = {}
    primary = lambda hot: plain_button(72, 26, (70, 160, 222) if not hot else (52, 138, 204),
                                       ACCENT if not hot else ACCENT_DARK, ACCENT_DARK, outside=(240, 248, 253))
    out[131], out[132] = primary(False), primary(True)
    out[134] = mask_rrect(72, 26, 4)
    out[135] = plain_button(82, 26, (255, 255, 255), (231, 241, 249), BUTTON_BORDER, outside=(240, 248, 253))
    out[136] = plain_button(82, 26, (236, 246, 253), (206, 229, 246), (80, 150, 205), outside=(240, 248, 253))
    out[236] = mask_rrect(82, 26, 4)
    out[138] = mask_rrect(32, 24, 0)
    out[141], out[140] = caption_button('close', False), caption_button('close', True)
    out[238], out[239] = caption_button('close', False), caption_button('close', True)
    out[139], out[142] = caption_button('min', False), caption_button('min', True)
    out[242], out[243] = caption_button('min', False), caption_button('min', True)
    out[240], out[241] = caption_button('max', False), caption_button('max', True)
    out[144] = plain_button(72, 26, (255, 255, 255), (231, 241, 249), BUTTON_BORDER)
    out[145] = plain_button(72, 26, (236, 246, 253), (206, 229, 246), (80, 150, 205))
    # The agent's picture in the title band.
    avatar = Image(52, 52)
    avatar.fill(lambda x, y: head(y + 35))
    avatar.shape(sd_circle(26, 26, 25.5), WHITE)
    avatar.shape(sd_circle(26, 26, 23.5), vgrad((214, 236, 250), (170, 208, 236), 2, 50))
    avatar.shape(sd_intersect(sd_circle(26, 26, 23.5), sd_union(sd_circle(26, 20, 8.5),
                                                                 sd_ellipse(26, 46, 16, 14))), (86, 150, 205))
    out[151] = avatar
    out[148] = mask_circle(52)
    out[153] = mask_rrect(66, 66, 9)
    for normal, hot, glyph in ((177, 184, glyph_chat), (179, 178, glyph_records), (181, 180, glyph_card),
                               (183, 182, glyph_gear), (245, 244, glyph_mail)):
        out[normal], out[hot] = side_button(glyph, False), side_button(glyph, True)
    out[155] = mask_rrect(52, 22, 4)
    for normal, hot, glyph in ((187, 188, glyph_export), (185, 186, glyph_trash), (202, 203, glyph_refresh)):
        out[normal] = icon_button(52, 22, glyph, False, outside=sub_band(10))
        out[hot] = icon_button(52, 22, glyph, True, outside=sub_band(10))
    for i, open_ in ((158, False), (159, True)):
        img = Image(17, 17, rgba(WHITE))
        glyph_folder(img, 8.5, 8.5, 15, (250, 196, 80), open_)
        out[i] = img
    note = Image(17, 17, rgba(WHITE))
    glyph_note(note, 8.5, 8.5, 15, ACCENT)
    out[160] = note
    out[207] = mask_rrect(107, 22, 4)
    for normal, hot, glyph in ((189, 190, glyph_card), (191, 192, glyph_chat)):
        for rid, is_hot in ((normal, False), (hot, True)):
            img = plain_button(107, 22, (255, 255, 255) if not is_hot else (236, 246, 253),
                               (231, 241, 249) if not is_hot else (206, 229, 246),
                               BUTTON_BORDER if not is_hot else (80, 150, 205), outside=sub_band(10))
            glyph(img, 14, 11, 14, ACCENT, 1.2)
            out[rid] = img
    phrase = Image(208, 53, rgba(APP_BG))
    phrase.shape(sd_rrect(0, 0, 208, 53, 6), vgrad((255, 255, 255), (226, 240, 250), 0, 53))
    stroke_rrect(phrase, 0.5, 0.5, 207.5, 52.5, 5.5, 1.0, BUTTON_BORDER)
    glyph_chat(phrase, 28, 27, 26, ACCENT, 2.0)
    out[197] = phrase
    out[198] = plain_button(51, 27, (255, 255, 255), (231, 241, 249), BUTTON_BORDER, outside=PAGE_BG)
    out[199] = plain_button(51, 27, (236, 246, 253), (206, 229, 246), (80, 150, 205), outside=PAGE_BG)
    out[208] = mask_rrect(51, 27, 4)
    visitor_bg = (219, 238, 248)
    out[216] = plain_button(87, 28, (70, 160, 222), ACCENT, ACCENT_DARK, outside=visitor_bg)
    out[217] = plain_button(87, 28, (255, 255, 255), (240, 247, 252), BUTTON_BORDER, outside=visitor_bg)
    for rid, direction in ((231, 'first'), (230, 'prev'), (233, 'next'), (232, 'last')):
        out[rid] = pager_button(direction, False)
    out[234] = mask_rrect(23, 23, 5)
    info = Image(16, 16, rgba(APP_BG))
    glyph_info(info, 8, 8, 15, ACCENT)
    out[235] = info
    light_row = (236, 245, 251)
    for rid, current in ((247, False), (248, False), (246, True)):
        img = Image(223, 40, rgba(light_row))
        if current:
            img.fill(vgrad((36, 112, 168), ACCENT_DARK, 0, 40))
        else:
            img.fill(vgrad((250, 253, 255), (232, 242, 250), 0, 40))
        img.fill(LINE, (0, 39, 223, 40))
        if rid == 247:
            img.fill(LINE, (0, 0, 223, 1))
        out[rid] = img
    building = Image(24, 24, rgba(PAGE_BG))
    glyph_building(building, 12, 12, 22, ACCENT)
    out[250] = building
    person = Image(24, 24, rgba(PAGE_BG))
    person.paste(person_icon(24, ACCENT), 0, 0)
    out[251] = person
    pattern = Image(60, 30)
    pattern.fill(vgrad((252, 254, 255), (222, 235, 245), 0, 30))
    pattern.fill((255, 255, 255), (0, 0, 60, 1))
    out[253] = pattern
    for rid, hot in ((264, False), (265, True)):
        img = Image(24, 24, rgba(APP_BG))
        if hot:
            img.shape(sd_rrect(0, 0, 24, 24, 5), (255, 255, 255))
            stroke_rrect(img, 0.5, 0.5, 23.5, 23.5, 4.5, 1.0, BUTTON_BORDER)
        glyph_smiley(img, 12, 12, 19, ACCENT_DARK if hot else ACCENT, 1.5)
        out[rid] = img
    for rid in WHITE_DISABLED_TEXT:
        contrast = text_contrast(out[rid], WHITE)
        assert contrast >= MIN_TEXT_CONTRAST, 'white disabled text on %d: contrast %.2f' % (rid, contrast)
    return out


def icon_resources():
    """Icons compiled in, by resource id: each at 16, 32 and 64 pixels."""
    return {
        128: lambda s: app_icon(s, (36, 130, 205)),
        143: lambda s: app_icon(s, (36, 130, 205), mark=(250, 176, 40)),
        144: lambda s: app_icon(s, (150, 160, 170)),
        218: bell_icon,
        254: lambda s: row_icon(s, (245, 150, 40), dot=True),
        255: lambda s: person_icon(s, (90, 120, 160)),
        256: lambda s: row_icon(s, (160, 166, 172)),
        257: lambda s: row_icon(s, (60, 172, 90)),
    }


def disk_skins():
    """Pictures the windows load from res/ in the program folder."""
    out = {}
    login = dialog_skin(377, 271, band=88, body=(240, 248, 253), logo=True)
    login.fill((222, 236, 247), (0, 231, 377, 271))
    login.fill(LINE, (0, 231, 377, 232))
    out['Login_bk.png'] = login
    left = title_band(280, 101)
    for x, y, r, a in ((40, -20, 70, 0.06), (150, 110, 60, 0.05), (250, -10, 40, 0.05)):
        left.shape(sd_circle(x, y, r), (255, 255, 255, a))
    out['main_top_left.bmp'] = left
    out['main_top_mid.bmp'] = title_band(10, 101)
    right = title_band(399, 101)
    right.shape(sd_circle(380, -40, 110), (255, 255, 255, 0.05))
    out['main_top_right.bmp'] = right
    bottom = Image(40, 33)
    bottom.fill(vgrad((232, 243, 251), (212, 230, 243), 0, 33))
    bottom.fill(LINE, (0, 0, 40, 1))
    out['main_top_button.bmp'] = bottom
    out['message1.bmp'] = tab_picture(False)
    out['message2.bmp'] = tab_picture(True)
    out['tip_bk.bmp'] = dialog_skin(284, 149, body=(250, 253, 255))
    out['info_tip_bk.bmp'] = dialog_skin(344, 419, body=(246, 251, 254))
    out['msg_manage_bk.bmp'] = dialog_skin(634, 479, body=(246, 251, 254))
    for name, w in (('sub_top_left.bmp', 280), ('sub_top_mid.bmp', 30), ('sub_top_right.bmp', 400)):
        band = Image(w, 31)
        band.fill(lambda x, y: sub_band(y))
        band.fill((255, 255, 255, 0.18), (0, 0, w, 1))
        out[name] = band
    info = Image(224, 16)
    info.fill((236, 245, 251))
    out['info_bk.bmp'] = info
    return out


QRC_DIR = os.path.join('controls', 'resources')


def write_image(path, img):
    if path.endswith('.bmp'):
        flat = img.flattened((255, 255, 255))
        write_bytes(path, bmp_rle8_bytes(flat) or bmp_bytes(flat))
    else:
        write_bytes(path, png_bytes(img))


def make_resources():
    files = []
    for rid, img in sorted(bitmap_resources().items()):
        rel = 'bitmap/%d.png' % rid
        write_image(os.path.join(ROOT, QRC_DIR, rel), img.flattened((255, 255, 255)))
        files.append(rel)
    for rid, draw in sorted(icon_resources().items()):
        for size in (16, 32, 64):
            rel = 'icon/%d_%d.png' % (rid, size)
            write_image(os.path.join(ROOT, QRC_DIR, rel), draw(size))
            files.append(rel)
    write_image(os.path.join(ROOT, QRC_DIR, 'cursor/175.png'), hand_cursor())
    files.append('cursor/175.png')
    lines = ['<!DOCTYPE RCC>', '<!-- Written by tools/make_artwork.py: bitmaps, icons and cursors by resource id. -->',
             '<RCC version="1.0">', '<qresource prefix="/">']
    for rel in files:
        lines.append('    <file alias="%s">../%s/%s</file>' % (rel, QRC_DIR, rel))
    lines += ['</qresource>', '</RCC>']
    write_bytes(os.path.join(ROOT, 'res', 'velmora.qrc'), ('\n'.join(lines) + '\n').encode('utf-8'))

    for name, img in disk_skins().items():
        write_image(os.path.join(ROOT, 'res', name), img)
    write_bytes(os.path.join(ROOT, 'res', 'tab_tip.ico'), ico_bytes([tab_tip_icon(s) for s in (16, 32, 64)]))
    for n in range(1, 10):
        write_image(os.path.join(ROOT, 'res', 'num', '%d.png' % n), badge(n))


def main():
    make_emoticons()
    make_resources()


if __name__ == '__main__':
    main()
