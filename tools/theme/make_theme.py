#!/usr/bin/env python3
"""Draws the pictures of Gleanfield's default theme and packs Themes/default.zip.

Every picture is drawn here from geometric shapes (signed distance fields with
one-pixel anti-aliasing), with the Python standard library only, so the
archive is the same byte for byte on every machine: no fonts, no third-party
artwork, fixed entry order and time stamps.

    make_theme.py --zip OUT.zip [--dir FOLDER]

--dir also leaves the PNG files in FOLDER (handy for looking at them).
"""
import argparse
import math
import os
import struct
import zipfile
import zlib

# ---------------------------------------------------------------- palette
ACCENT = (43, 144, 104)          # the result page's frame colour
ACCENT_HOVER = (52, 162, 119)
ACCENT_PRESSED = (31, 112, 80)
ACCENT_TINT = (230, 244, 237)
ACCENT_TINT_STRONG = (208, 234, 222)
PAGE = (243, 246, 244)
CARD = (255, 255, 255)
CARD_TICKED = (241, 249, 245)
LINE = (217, 226, 221)
LINE_SOFT = (226, 233, 229)
INK = (36, 48, 43)
INK_SOFT = (110, 126, 119)
SLATE = (78, 94, 88)
SLATE_LIGHT = (118, 134, 127)
AMBER = (234, 178, 72)
AMBER_DARK = (205, 148, 48)
WHITE = (255, 255, 255)
BLACK = (0, 0, 0)


# ---------------------------------------------------------------- canvas
class Canvas:
    """RGBA picture with premultiplied float samples; (0, 0) is top left and
    pixel (x, y) covers the square [x, x+1) x [y, y+1)."""

    def __init__(self, width, height, fill=None):
        self.w, self.h = width, height
        r, g, b, a = (0, 0, 0, 0.0) if fill is None else (*fill, 1.0)
        self.px = [[r * a, g * a, b * a, a] for _ in range(width * height)]

    def blend(self, x, y, rgb, alpha):
        if alpha <= 0.0:
            return
        p = self.px[y * self.w + x]
        keep = 1.0 - alpha
        p[0] = rgb[0] * alpha + p[0] * keep
        p[1] = rgb[1] * alpha + p[1] * keep
        p[2] = rgb[2] * alpha + p[2] * keep
        p[3] = alpha + p[3] * keep

    def rect(self, x0, y0, x1, y1, rgb, alpha=1.0):
        """Fills whole pixels x0 <= x < x1, y0 <= y < y1."""
        for y in range(max(0, y0), min(self.h, y1)):
            for x in range(max(0, x0), min(self.w, x1)):
                self.blend(x, y, rgb, alpha)

    def shape(self, sdf, rgb, alpha=1.0, bbox=None, soft=0.0):
        """Paints where sdf < 0 with an anti-aliased edge; soft > 0 widens
        the edge into a blur of that many pixels (shadows)."""
        x0, y0, x1, y1 = bbox if bbox else (0, 0, self.w, self.h)
        x0, y0 = max(0, int(math.floor(x0)) - 2), max(0, int(math.floor(y0)) - 2)
        x1, y1 = min(self.w, int(math.ceil(x1)) + 2), min(self.h, int(math.ceil(y1)) + 2)
        for y in range(y0, y1):
            for x in range(x0, x1):
                d = sdf(x + 0.5, y + 0.5)
                if soft > 0.0:
                    cover = min(1.0, max(0.0, 0.5 - d / soft))
                else:
                    cover = min(1.0, max(0.0, 0.5 - d))
                if cover > 0.0:
                    self.blend(x, y, rgb, alpha * cover)

    def png(self):
        rows = bytearray()
        for y in range(self.h):
            rows.append(0)
            for x in range(self.w):
                r, g, b, a = self.px[y * self.w + x]
                if a <= 0.0:
                    rows += b"\0\0\0\0"
                    continue
                rows += bytes((_byte(r / a), _byte(g / a), _byte(b / a), _byte(a * 255.0)))
        return _png_bytes(self.w, self.h, 6, bytes(rows))

    def png_opaque(self):
        rows = bytearray()
        for y in range(self.h):
            rows.append(0)
            for x in range(self.w):
                r, g, b, a = self.px[y * self.w + x]
                rows += bytes((_byte(r), _byte(g), _byte(b)))
        return _png_bytes(self.w, self.h, 2, bytes(rows))


def _byte(v):
    return max(0, min(255, int(round(v))))


def _png_bytes(width, height, colour_type, raw):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, colour_type, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


# ---------------------------------------------------------------- shapes
def round_box(cx, cy, hw, hh, r):
    def sdf(x, y):
        qx = abs(x - cx) - hw + r
        qy = abs(y - cy) - hh + r
        outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
        return outside + min(max(qx, qy), 0.0) - r
    return sdf


def box(x0, y0, x1, y1, r=0.0):
    return round_box((x0 + x1) / 2.0, (y0 + y1) / 2.0, (x1 - x0) / 2.0, (y1 - y0) / 2.0, r)


def circle(cx, cy, r):
    return lambda x, y: math.hypot(x - cx, y - cy) - r


def outline(sdf, width):
    return lambda x, y: abs(sdf(x, y)) - width / 2.0


def _segment_distance(x, y, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    length2 = dx * dx + dy * dy
    t = 0.0 if length2 == 0 else max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / length2))
    return math.hypot(x - ax - t * dx, y - ay - t * dy)


def polyline(points, width):
    def sdf(x, y):
        d = min(_segment_distance(x, y, *points[i], *points[i + 1]) for i in range(len(points) - 1))
        return d - width / 2.0
    return sdf


def polygon(points):
    def sdf(x, y):
        d = min(_segment_distance(x, y, *points[i], *points[(i + 1) % len(points)])
                for i in range(len(points)))
        inside = False
        j = len(points) - 1
        for i in range(len(points)):
            xi, yi = points[i]
            xj, yj = points[j]
            if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
                inside = not inside
            j = i
        return -d if inside else d
    return sdf


def arc(cx, cy, r, start_deg, end_deg, steps=24):
    pts = []
    for i in range(steps + 1):
        a = math.radians(start_deg + (end_deg - start_deg) * i / steps)
        pts.append((cx + r * math.cos(a), cy + r * math.sin(a)))
    return pts


def union(*sdfs):
    return lambda x, y: min(s(x, y) for s in sdfs)


def subtract(a, b):
    return lambda x, y: max(a(x, y), -b(x, y))


# ---------------------------------------------------------------- glyphs
def glyph_home(c, cx, cy, rgb, alpha=1.0, s=1.0):
    w = 2.2 * s
    c.shape(polyline([(cx - 10 * s, cy - 0.5 * s), (cx, cy - 9.5 * s), (cx + 10 * s, cy - 0.5 * s)], w), rgb, alpha)
    c.shape(polyline([(cx - 7 * s, cy - 3 * s), (cx - 7 * s, cy + 8.5 * s), (cx + 7 * s, cy + 8.5 * s),
                      (cx + 7 * s, cy - 3 * s)], w), rgb, alpha)
    c.shape(box(cx - 2.2 * s, cy + 2.5 * s, cx + 2.2 * s, cy + 8.5 * s, 0.8 * s), rgb, alpha)


def glyph_help(c, cx, cy, rgb, alpha=1.0, s=1.0):
    c.shape(outline(circle(cx, cy, 10 * s), 2.2 * s), rgb, alpha)
    hook = arc(cx, cy - 2.6 * s, 3.6 * s, 200, 400) + [(cx, cy + 2.8 * s)]
    c.shape(polyline(hook, 2.2 * s), rgb, alpha)
    c.shape(circle(cx, cy + 6.2 * s, 1.5 * s), rgb, alpha)


def glyph_all(c, cx, cy, rgb):
    for dx in (-11, 11):
        for dy in (-11, 11):
            c.shape(round_box(cx + dx, cy + dy, 8, 8, 3), rgb)


def glyph_photo(c, cx, cy, rgb, tint):
    frame = round_box(cx, cy, 23, 18, 5)
    c.shape(frame, rgb)
    c.shape(round_box(cx, cy, 19.5, 14.5, 2.5), tint)
    c.shape(polygon([(cx - 19.5, cy + 14.5), (cx - 6, cy - 2), (cx + 3, cy + 8),
                     (cx + 9, cy + 2), (cx + 19.5, cy + 14.5)]), rgb)
    c.shape(circle(cx + 10, cy - 7, 4), rgb)


def glyph_media(c, cx, cy, rgb, tint):
    c.shape(round_box(cx, cy, 23, 18, 5), rgb)
    c.shape(round_box(cx, cy, 19.5, 14.5, 2.5), tint)
    for dx in (-14.5, 14.5):
        for dy in (-9, 0, 9):
            c.shape(round_box(cx + dx, cy + dy, 2.2, 2.2, 0.8), rgb)
    c.shape(polygon([(cx - 5, cy - 8.5), (cx + 8, cy), (cx - 5, cy + 8.5)]), rgb)


def glyph_document(c, cx, cy, rgb, tint):
    page = polygon([(cx - 17, cy - 22), (cx + 7, cy - 22), (cx + 17, cy - 12),
                    (cx + 17, cy + 22), (cx - 17, cy + 22)])
    c.shape(page, rgb)
    c.shape(polygon([(cx - 13.5, cy - 18.5), (cx + 5, cy - 18.5), (cx + 13.5, cy - 10),
                     (cx + 13.5, cy + 18.5), (cx - 13.5, cy + 18.5)]), tint)
    c.shape(polygon([(cx + 4, cy - 22), (cx + 17, cy - 9), (cx + 4, cy - 9)]), rgb)
    for dy in (-1, 6, 13):
        c.shape(polyline([(cx - 9, cy + dy), (cx + 9 if dy < 13 else cx + 3, cy + dy)], 3), rgb)


def glyph_tick(c, cx, cy, rgb, s=1.0):
    c.shape(polyline([(cx - 4.2 * s, cy + 0.2 * s), (cx - 1.2 * s, cy + 3.2 * s),
                      (cx + 4.6 * s, cy - 3.2 * s)], 2.2 * s), rgb)


# ---------------------------------------------------------------- pictures
WINDOW_W, WINDOW_H = 800, 560
TOOLBAR_H = 80
FOOTER_Y = 498


def window_background():
    c = Canvas(WINDOW_W, WINDOW_H, PAGE)
    c.rect(0, 0, WINDOW_W, TOOLBAR_H, ACCENT)
    # Large, quiet circles give the band some depth without competing with
    # the buttons on it.
    c.shape(circle(560, -40, 150), WHITE, 0.05, bbox=(400, 0, 720, TOOLBAR_H))
    c.shape(circle(730, 120, 120), WHITE, 0.04, bbox=(600, 0, 800, TOOLBAR_H))
    c.rect(0, TOOLBAR_H - 1, WINDOW_W, TOOLBAR_H, ACCENT_PRESSED, 0.55)
    c.rect(0, FOOTER_Y, WINDOW_W, WINDOW_H, WHITE)
    c.rect(0, FOOTER_Y, WINDOW_W, FOOTER_Y + 1, LINE)
    return c.png_opaque()


def application_icon():
    size = 128
    c = Canvas(size, size)
    tile = round_box(64, 64, 60, 60, 26)
    # A deeper green than the toolbar band, with a light rim, so the logo
    # stands out on the band and on light backgrounds alike.
    c.shape(tile, ACCENT_PRESSED)
    c.shape(outline(round_box(64, 64, 58.5, 58.5, 24.5), 3), WHITE, 0.22)
    # A page with a folded corner, found under a magnifier.
    c.shape(polygon([(30, 24), (62, 24), (78, 40), (78, 96), (30, 96)]), WHITE, 0.96)
    c.shape(polygon([(61, 24), (78, 41), (61, 41)]), ACCENT_TINT_STRONG)
    for y in (54, 64, 74):
        c.shape(polyline([(40, y), (58 if y > 54 else 66, y)], 5), ACCENT, 0.6)
    c.shape(circle(78, 78, 20), ACCENT_PRESSED)
    c.shape(outline(circle(78, 78, 17), 7), WHITE)
    c.shape(polyline([(91, 91), (105, 105)], 10), WHITE)
    clip_to(c, tile)
    return c.png()


def toolbar_button(glyph, state):
    w, h = 44, 36
    c = Canvas(w, h)
    if state == "current":
        c.shape(round_box(w / 2, h / 2, w / 2 - 1, h / 2 - 1, 9), WHITE, 0.16)
    elif state == "pressed":
        c.shape(round_box(w / 2, h / 2, w / 2 - 1, h / 2 - 1, 9), BLACK, 0.16)
    glyph(c, w / 2, h / 2, WHITE)
    return c.png()


def big_button(rgb):
    # Left cap 24, middle 8, right cap 24: the middle columns are uniform, so
    # repeating them at any label width leaves no seam.
    c = Canvas(56, 40)
    c.shape(round_box(28, 20, 28, 20, 7), rgb)
    c.shape(box(0, 38, 56, 40, 0), BLACK, 0.10, bbox=(0, 36, 56, 40))
    c.shape(round_box(28, 20, 28, 20, 7), rgb, 0.0)
    clip_to(c, round_box(28, 20, 28, 20, 7))
    return c.png()


def clip_to(c, sdf):
    for y in range(c.h):
        for x in range(c.w):
            cover = min(1.0, max(0.0, 0.5 - sdf(x + 0.5, y + 0.5)))
            if cover < 1.0:
                p = c.px[y * c.w + x]
                for i in range(4):
                    p[i] *= cover


KIND_W, KIND_H = 166, 196


def kind_card(glyph, ticked):
    c = Canvas(KIND_W, KIND_H)
    body = round_box(KIND_W / 2, (KIND_H - 3) / 2, KIND_W / 2 - 1, (KIND_H - 3) / 2 - 1, 12)
    c.shape(round_box(KIND_W / 2, (KIND_H - 3) / 2 + 2, KIND_W / 2 - 1, (KIND_H - 3) / 2 - 1, 12),
            BLACK, 0.07, soft=3.0)
    c.shape(body, CARD_TICKED if ticked else CARD)
    c.shape(outline(body, 2.0 if ticked else 1.0), ACCENT if ticked else LINE)
    tint = ACCENT_TINT_STRONG if ticked else ACCENT_TINT
    c.shape(circle(KIND_W / 2, 80, 46), tint)
    glyph(c, KIND_W / 2, 80, ACCENT, tint)
    # The tick in the corner says what a click does.
    if ticked:
        c.shape(circle(KIND_W - 24, 24, 10), ACCENT)
        glyph_tick(c, KIND_W - 24, 24, WHITE)
    else:
        c.shape(outline(circle(KIND_W - 24, 24, 9.25), 1.5), (184, 198, 191))
    # Labels are drawn from y 164 by the page; keep that band quiet.
    c.shape(polyline([(24, 152), (KIND_W - 24, 152)], 1.0), LINE_SOFT)
    return c.png()


def glyph_all_wrapped(c, cx, cy, rgb, tint):
    glyph_all(c, cx, cy, rgb)


def disk_picture():
    c = Canvas(64, 64)
    c.shape(round_box(32, 34, 27, 17, 6), BLACK, 0.10, soft=2.5)
    c.shape(round_box(32, 32, 27, 17, 6), SLATE)
    c.shape(round_box(32, 26, 23, 8.5, 3.5), SLATE_LIGHT)
    c.shape(polyline([(11, 41.5), (35, 41.5)], 2), WHITE, 0.35)
    c.shape(circle(48, 41.5, 2.6), (120, 226, 178))
    return c.png()


def folder_20():
    c = Canvas(20, 20)
    c.shape(polygon([(2, 5), (7.5, 5), (9.5, 7), (18, 7), (18, 16.5), (2, 16.5)]), AMBER_DARK)
    c.shape(box(2, 8.5, 18, 16.5, 1.2), AMBER)
    return c.png()


def file_20():
    c = Canvas(20, 20)
    c.shape(polygon([(4, 2), (12, 2), (16.5, 6.5), (16.5, 18), (4, 18)]), INK_SOFT)
    c.shape(polygon([(5.2, 3.2), (11.5, 3.2), (15.3, 7), (15.3, 16.8), (5.2, 16.8)]), WHITE)
    c.shape(polygon([(11.3, 2), (16.5, 7.2), (11.3, 7.2)]), INK_SOFT)
    return c.png()


def search_20():
    c = Canvas(20, 20)
    c.shape(outline(circle(8.5, 8.5, 5.2), 2.2), ACCENT)
    c.shape(polyline([(12.5, 12.5), (17, 17)], 2.8), ACCENT)
    return c.png()


def usb_20():
    c = Canvas(20, 20)
    c.shape(box(7, 1.5, 13, 7, 0.8), SLATE_LIGHT)
    c.shape(box(8.3, 3, 9.5, 4.5), WHITE)
    c.shape(box(10.5, 3, 11.7, 4.5), WHITE)
    c.shape(box(5, 6.5, 15, 18.5, 2.2), SLATE)
    c.shape(circle(10, 14.5, 1.4), (120, 226, 178))
    return c.png()


def radio_picture(selected):
    c = Canvas(18, 18)
    c.shape(circle(9, 9, 8), WHITE)
    c.shape(outline(circle(9, 9, 7.5), 1.5), ACCENT if selected else (168, 183, 176))
    if selected:
        c.shape(circle(9, 9, 4), ACCENT)
    return c.png()


def check_picture(selected):
    c = Canvas(18, 18)
    if selected:
        c.shape(round_box(9, 9, 8, 8, 3.5), ACCENT)
        glyph_tick(c, 9, 9.3, WHITE, 0.95)
    else:
        c.shape(round_box(9, 9, 8, 8, 3.5), WHITE)
        c.shape(outline(round_box(9, 9, 7.25, 7.25, 2.75), 1.5), (168, 183, 176))
    return c.png()


def pictures():
    kinds = (("all", glyph_all_wrapped), ("photo", glyph_photo),
             ("media", glyph_media), ("document", glyph_document))
    out = {
        "application/application.png": application_icon(),
        "image/base/bg.png": window_background(),
        "image/base/big-normal.png": big_button(ACCENT),
        "image/base/big-current.png": big_button(ACCENT_HOVER),
        "image/base/big-pressed.png": big_button(ACCENT_PRESSED),
        "image/base/disk.png": disk_picture(),
        "image/base/folder-20.png": folder_20(),
        "image/base/file-20.png": file_20(),
        "image/base/search.png": search_20(),
        "image/base/usb.png": usb_20(),
        "image/base/radio-normal.png": radio_picture(False),
        "image/base/radio-checked.png": radio_picture(True),
        "image/base/check-normal.png": check_picture(False),
        "image/base/check-checked.png": check_picture(True),
    }
    for name, glyph in (("home", glyph_home), ("help", glyph_help)):
        for state in ("normal", "current", "pressed"):
            out["image/toolbar/%s-%s.png" % (name, state)] = toolbar_button(glyph, state)
    for name, glyph in kinds:
        out["image/content/%s-normal.png" % name] = kind_card(glyph, False)
        out["image/content/%s-pressed.png" % name] = kind_card(glyph, True)
    return out


def write_zip(path, entries):
    tmp = path + ".tmp"
    with zipfile.ZipFile(tmp, "w", zipfile.ZIP_DEFLATED) as archive:
        for name in sorted(entries):
            info = zipfile.ZipInfo(name, date_time=(2020, 1, 1, 0, 0, 0))
            info.compress_type = zipfile.ZIP_DEFLATED
            info.create_system = 3
            info.external_attr = 0o644 << 16
            archive.writestr(info, entries[name], compresslevel=9)
    os.replace(tmp, path)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--zip", required=True, help="archive to write")
    parser.add_argument("--dir", help="also write the PNG files into this folder")
    args = parser.parse_args()
    entries = pictures()
    os.makedirs(os.path.dirname(os.path.abspath(args.zip)), exist_ok=True)
    write_zip(args.zip, entries)
    if args.dir:
        for name, data in entries.items():
            target = os.path.join(args.dir, name)
            os.makedirs(os.path.dirname(target), exist_ok=True)
            with open(target, "wb") as f:
                f.write(data)


if __name__ == "__main__":
    main()
