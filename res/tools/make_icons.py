#!/usr/bin/env python3
"""Writes the program's icons as PNG renditions under res/icons/<id>/:

  128  the window icon: a white envelope on a blue tile; 16 x 16 with 16
       colours, 32 x 32 with 256 colours, and 48, 64 and 128 for desktops
       that draw larger.
  133  the tray icon: an envelope; 16 x 16 with 16 colours, and 22, 24, 32
       and 48 for trays that draw at those sizes.
  139  the tray icon after new mail: the envelope with an orange badge; the
       same sizes as 133.
  140  the tray icon after a failed check: the envelope with a red mark
       bearing a white exclamation sign; the same sizes as 133.

and the application's icon for the desktop's icon theme under res/icons/app/:
the window icon's drawing in full colour at the theme's sizes (16 to 256),
and the same drawing as a scalable SVG (velmora.svg), written from the same
shapes and colours as the pictures.

Every picture is drawn from shapes in unit coordinates, sampled 4 x 4 times
per pixel. Python standard library only."""

import os
import struct
import zlib

SAMPLES = 4

NAVY = (32, 52, 96)
PAPER = (246, 248, 252)
PAPER_SHADE = (214, 222, 236)
TILE_TOP = (52, 120, 214)
TILE_BOTTOM = (24, 74, 160)
BADGE = (242, 120, 24)
BADGE_RIM = (150, 60, 0)
ALERT = (214, 30, 30)
ALERT_RIM = (120, 0, 0)
WHITE = (255, 255, 255)

# The window icon's shapes, in unit coordinates: the rounded tile with its
# vertical gradient, and the envelope on it. The pictures and the SVG are both
# made from these.
TILE = (0.02, 0.02, 0.98, 0.98, 0.18)           # left, top, right, bottom, radius
WINDOW_ENVELOPE = (0.16, 0.28, 0.84, 0.74)      # left, top, right, bottom
ENVELOPE_RADIUS = 0.04
ENVELOPE_INNER_RADIUS = 0.02
ENVELOPE_STROKE = 0.055                          # at least one pixel when drawn small
FLAP_TIP = 0.58                                  # the flap's tip, as a share of the height


def seg_distance(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)
    t = max(0.0, min(1.0, t))
    cx, cy = ax + t * dx, ay + t * dy
    return ((px - cx) ** 2 + (py - cy) ** 2) ** 0.5


def in_round_rect(x, y, left, top, right, bottom, radius):
    if not (left <= x <= right and top <= y <= bottom):
        return False
    cx = min(max(x, left + radius), right - radius)
    cy = min(max(y, top + radius), bottom - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius * radius


def envelope(x, y, size, left, top, right, bottom):
    """Colour of the envelope at (x, y), or None outside it."""
    stroke = max(1.0 / size, ENVELOPE_STROKE)
    if not in_round_rect(x, y, left, top, right, bottom, ENVELOPE_RADIUS):
        return None
    inner = in_round_rect(x, y, left + stroke, top + stroke, right - stroke, bottom - stroke,
                          ENVELOPE_INNER_RADIUS)
    if not inner:
        return NAVY
    mid = (left + right) / 2
    tip = top + (bottom - top) * FLAP_TIP
    if (seg_distance(x, y, left, top, mid, tip) < stroke * 0.6
            or seg_distance(x, y, mid, tip, right, top) < stroke * 0.6):
        return NAVY
    # The lower half of the paper lies a little in shadow.
    return PAPER_SHADE if y > tip else PAPER


def tray(x, y, size, badge):
    colour = envelope(x, y, size, 0.04, 0.20, 0.96, 0.84)
    if badge:
        r = 0.25
        d = ((x - 0.74) ** 2 + (y - 0.28) ** 2) ** 0.5
        if d <= r:
            colour = BADGE_RIM if d > r - max(1.0 / size, 0.06) else BADGE
    return colour


def tray_error(x, y, size):
    """The envelope with a red disc in its upper right corner, larger than the
    new-mail badge so that it reads at 16 pixels, with a white "!" in it."""
    colour = envelope(x, y, size, 0.04, 0.20, 0.96, 0.84)
    cx, cy, r = 0.71875, 0.3125, 0.29
    d = ((x - cx) ** 2 + (y - cy) ** 2) ** 0.5
    if d > r:
        return colour
    rim = max(1.0 / size, 0.05)
    if d > r - rim:
        return ALERT_RIM
    bar = max(0.55 / size, 0.045)
    if abs(x - cx) <= bar and (cy - 0.19 <= y <= cy + 0.06 or cy + 0.125 <= y <= cy + 0.19):
        return WHITE
    return ALERT


def window_icon(x, y, size):
    colour = None
    if in_round_rect(x, y, *TILE):
        t = y
        colour = tuple(round(a + (b - a) * t) for a, b in zip(TILE_TOP, TILE_BOTTOM))
        env = envelope(x, y, size, *WINDOW_ENVELOPE)
        if env is not None:
            colour = WHITE if env == PAPER else env
    return colour


def hex_colour(c):
    return "#%02x%02x%02x" % c


def window_icon_svg(extent=256):
    """The window icon as SVG: the tile, the envelope's rim, its paper (white
    above the flap's tip, shaded below) and the flap, from the shapes above."""
    def v(u):
        return "%g" % round(u * extent, 3)
    left, top, right, bottom, radius = TILE
    e_left, e_top, e_right, e_bottom = WINDOW_ENVELOPE
    stroke = ENVELOPE_STROKE
    mid = (e_left + e_right) / 2
    tip = e_top + (e_bottom - e_top) * FLAP_TIP
    i_left, i_top, i_right, i_bottom = e_left + stroke, e_top + stroke, e_right - stroke, e_bottom - stroke
    lines = [
        '<?xml version="1.0" encoding="UTF-8"?>',
        '<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" viewBox="0 0 %d %d">'
        % (extent, extent, extent, extent),
        '  <defs>',
        '    <linearGradient id="tile" gradientUnits="userSpaceOnUse" x1="0" y1="0" x2="0" y2="%s">' % v(1),
        '      <stop offset="0" stop-color="%s"/>' % hex_colour(TILE_TOP),
        '      <stop offset="1" stop-color="%s"/>' % hex_colour(TILE_BOTTOM),
        '    </linearGradient>',
        '    <clipPath id="paper">',
        '      <rect x="%s" y="%s" width="%s" height="%s" rx="%s"/>'
        % (v(i_left), v(i_top), v(i_right - i_left), v(i_bottom - i_top), v(ENVELOPE_INNER_RADIUS)),
        '    </clipPath>',
        '  </defs>',
        '  <rect x="%s" y="%s" width="%s" height="%s" rx="%s" fill="url(#tile)"/>'
        % (v(left), v(top), v(right - left), v(bottom - top), v(radius)),
        '  <rect x="%s" y="%s" width="%s" height="%s" rx="%s" fill="%s"/>'
        % (v(e_left), v(e_top), v(e_right - e_left), v(e_bottom - e_top), v(ENVELOPE_RADIUS), hex_colour(NAVY)),
        '  <g clip-path="url(#paper)">',
        '    <rect x="%s" y="%s" width="%s" height="%s" fill="%s"/>'
        % (v(i_left), v(i_top), v(i_right - i_left), v(i_bottom - i_top), hex_colour(WHITE)),
        '    <rect x="%s" y="%s" width="%s" height="%s" fill="%s"/>'
        % (v(i_left), v(tip), v(i_right - i_left), v(i_bottom - tip), hex_colour(PAPER_SHADE)),
        '    <polyline points="%s,%s %s,%s %s,%s" fill="none" stroke="%s" stroke-width="%s"'
        ' stroke-linecap="round" stroke-linejoin="round"/>'
        % (v(e_left), v(e_top), v(mid), v(tip), v(e_right), v(e_top), hex_colour(NAVY), v(stroke * 1.2)),
        '  </g>',
        '</svg>',
        '',
    ]
    return "\n".join(lines)


def render(size, shape):
    """RGBA rows of the picture, antialiased by supersampling."""
    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            acc = [0, 0, 0, 0]
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    x = (px + (sx + 0.5) / SAMPLES) / size
                    y = (py + (sy + 0.5) / SAMPLES) / size
                    c = shape(x, y, size)
                    if c is not None:
                        acc[0] += c[0]
                        acc[1] += c[1]
                        acc[2] += c[2]
                        acc[3] += 1
            n = acc[3]
            if n == 0:
                row.append((0, 0, 0, 0))
            else:
                row.append((round(acc[0] / n), round(acc[1] / n), round(acc[2] / n),
                            round(255 * n / (SAMPLES * SAMPLES))))
        rows.append(row)
    return rows


def quantize(rows, colours):
    """Palette rows for at most `colours` entries: index 0 is transparent,
    alpha is on or off, the rest are the most frequent colours."""
    counts = {}
    for row in rows:
        for r, g, b, a in row:
            if a >= 128:
                counts[(r, g, b)] = counts.get((r, g, b), 0) + 1
    palette = [c for c, _ in sorted(counts.items(), key=lambda kv: -kv[1])][:colours - 1]

    def nearest(c):
        return min(range(len(palette)),
                   key=lambda i: sum((p - q) ** 2 for p, q in zip(palette[i], c))) + 1

    indexed = [[0 if a < 128 else nearest((r, g, b)) for r, g, b, a in row] for row in rows]
    return [(0, 0, 0)] + palette, indexed


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def png_rgba(rows):
    size = len(rows)
    raw = b"".join(b"\0" + bytes(v for px in row for v in px) for row in rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def png_indexed(rows, colours):
    palette, indexed = quantize(rows, colours)
    size = len(rows)
    raw = b"".join(b"\0" + bytes(row) for row in indexed)
    plte = b"".join(bytes(c) for c in palette)
    trns = b"\0"  # entry 0 is transparent, all others opaque
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 3, 0, 0, 0))
            + chunk(b"PLTE", plte) + chunk(b"tRNS", trns)
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


# id: (shape, [(size, palette colours or None for full colour)])
ICONS = {
    128: (window_icon, [(16, 16), (32, 256), (48, None), (64, None), (128, None)]),
    133: (lambda x, y, s: tray(x, y, s, False), [(16, 16), (22, None), (24, None), (32, None), (48, None)]),
    139: (lambda x, y, s: tray(x, y, s, True), [(16, 16), (22, None), (24, None), (32, None), (48, None)]),
    140: (tray_error, [(16, 16), (22, None), (24, None), (32, None), (48, None)]),
}

# The desktop icon theme's sizes of the application's icon, all full colour.
APP_SIZES = [16, 22, 24, 32, 48, 64, 128, 256]


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    for icon_id, (shape, sizes) in ICONS.items():
        folder = os.path.join(os.path.dirname(here), "icons", str(icon_id))
        os.makedirs(folder, exist_ok=True)
        for size, colours in sizes:
            rows = render(size, shape)
            data = png_rgba(rows) if colours is None else png_indexed(rows, colours)
            with open(os.path.join(folder, "%03d.png" % size), "wb") as f:
                f.write(data)
    folder = os.path.join(os.path.dirname(here), "icons", "app")
    os.makedirs(folder, exist_ok=True)
    for size in APP_SIZES:
        with open(os.path.join(folder, "%03d.png" % size), "wb") as f:
            f.write(png_rgba(render(size, window_icon)))
    with open(os.path.join(folder, "velmora.svg"), "w", encoding="utf-8") as f:
        f.write(window_icon_svg())


if __name__ == "__main__":
    main()
