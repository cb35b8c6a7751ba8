#!/usr/bin/env python3
"""Draws the window's icons as 22x22 SVG files in common/icons: dark
1.5-pixel strokes, one accent colour, transparent background. Families
(repeat layouts, colour circles, corals, placement shapes, flags) are built
from their parameters. Existing files are left alone unless --force."""
import math
import os
import sys

DARK = "#2e3436"
ACCENT = "#3465a4"
LIGHT = "#babdb6"
OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common", "icons")


def svg(*parts):
    return ('<svg xmlns="http://www.w3.org/2000/svg" width="22" height="22" viewBox="0 0 22 22">\n' +
            "".join("  " + p + "\n" for p in parts) + "</svg>\n")


def path(d, fill="none", stroke=DARK, width=1.5, extra=""):
    s = f'<path d="{d}" fill="{fill}"'
    if stroke:
        s += f' stroke="{stroke}" stroke-width="{width}" stroke-linejoin="round" stroke-linecap="round"'
    return s + extra + "/>"


def rect(x, y, w, h, fill="none", stroke=DARK, width=1.5, rx=0):
    s = f'<rect x="{x}" y="{y}" width="{w}" height="{h}" fill="{fill}"'
    if rx:
        s += f' rx="{rx}"'
    if stroke:
        s += f' stroke="{stroke}" stroke-width="{width}"'
    return s + "/>"


def circle(cx, cy, r, fill="none", stroke=DARK, width=1.5):
    s = f'<circle cx="{cx}" cy="{cy}" r="{r}" fill="{fill}"'
    if stroke:
        s += f' stroke="{stroke}" stroke-width="{width}"'
    return s + "/>"


def poly(points, fill="none", stroke=DARK, width=1.5, closed=True):
    d = "M" + " L".join(f"{x:g} {y:g}" for x, y in points) + (" Z" if closed else "")
    return path(d, fill, stroke, width)


icons = {}

# ---- documents and files ------------------------------------------------------
PAGE = "M5.5 2.75 L13 2.75 L16.5 6.25 L16.5 19.25 L5.5 19.25 Z"
icons["document-new"] = svg(path(PAGE), path("M13 2.75 L13 6.25 L16.5 6.25"), path("M15 12 L15 18 M12 15 L18 15", stroke=ACCENT))
icons["document-open"] = svg(path("M2.75 6 L8 6 L9.5 7.5 L17 7.5 L17 17.25 L2.75 17.25 Z"),
                             path("M4.5 17.25 L7 10.5 L19.5 10.5 L17 17.25", fill=ACCENT))
icons["document-open-recent"] = svg(path(PAGE), circle(11, 12, 4, fill="white", stroke=ACCENT), path("M11 9.75 L11 12 L12.75 13", stroke=ACCENT))
icons["document-save"] = svg(rect(3.75, 3.75, 14.5, 14.5, rx=1), rect(7, 3.75, 8, 5, fill=ACCENT, width=1), rect(6.5, 12, 9, 6.25, fill="white", width=1))
icons["document-save-as"] = svg(rect(3.75, 3.75, 12.5, 12.5, rx=1), rect(6.5, 3.75, 7, 4.5, fill=ACCENT, width=1),
                                path("M12 19 L19 12 L20 13 L13 20 Z", fill=ACCENT))
icons["document-browse"] = svg(rect(2.75, 3.75, 7, 6, width=1.25), rect(12.25, 3.75, 7, 6, width=1.25),
                               rect(2.75, 12.25, 7, 6, fill=ACCENT, width=1.25), rect(12.25, 12.25, 7, 6, width=1.25))
icons["document-print"] = svg(rect(6, 2.75, 10, 5), rect(2.75, 7.75, 16.5, 7.5, rx=1), rect(6, 12.5, 10, 6.75, fill="white"),
                              circle(16, 10.5, 0.9, fill=ACCENT, stroke=None))
icons["window-new"] = svg(rect(2.75, 4.75, 14, 12.5, rx=1), path("M2.75 8 L16.75 8"), path("M17 14.5 L17 20 M14.25 17.25 L19.75 17.25", stroke=ACCENT))
icons["pdf"] = svg(path(PAGE), path("M8 16 C9 11 10 8 11 8 C12 8 12 10 8 14 C11 12.5 14 12.5 14.5 14 C14 15.5 11 13 10 10", stroke=ACCENT, width=1.25))
icons["exit"] = svg(path("M12 3.75 L4.75 3.75 L4.75 18.25 L12 18.25"), path("M9 11 L19 11 M15.5 7.5 L19 11 L15.5 14.5", stroke=ACCENT))
icons["reload"] = svg(path("M17.5 11 A6.5 6.5 0 1 1 15 5.8"), path("M15.5 2.5 L15.5 6.5 L11.5 6.5", stroke=ACCENT))
icons["lightning"] = svg(poly([(12.5, 2.5), (5.5, 12.5), (10.5, 12.5), (9, 19.5), (16.5, 9), (11.5, 9)], fill=ACCENT))

# ---- edit -------------------------------------------------------------------------
icons["edit-undo"] = svg(path("M6 9 L15 9 C18 9 19 11 19 13 C19 15.5 17 17.25 14.5 17.25 L9 17.25"), path("M9 5.5 L5.5 9 L9 12.5", stroke=ACCENT))
icons["edit-redo"] = svg(path("M16 9 L7 9 C4 9 3 11 3 13 C3 15.5 5 17.25 7.5 17.25 L13 17.25"), path("M13 5.5 L16.5 9 L13 12.5", stroke=ACCENT))
icons["edit-cut"] = svg(circle(6.5, 16, 2.75), circle(15.5, 16, 2.75), path("M8 13.8 L15 3 M14 13.8 L7 3", stroke=ACCENT))
icons["edit-copy"] = svg(rect(3.75, 3.75, 10, 11.5, rx=1), rect(8.25, 7.25, 10, 11.5, fill=ACCENT, rx=1))
icons["edit-paste"] = svg(rect(4.75, 4.25, 12.5, 15, rx=1), rect(8, 2.75, 6, 3, fill=ACCENT, width=1.25), path("M8 10 L14 10 M8 13 L14 13 M8 16 L12 16"))
icons["edit-duplicate"] = svg(rect(3.75, 3.75, 9, 9, rx=1), rect(9.25, 9.25, 9, 9, fill=ACCENT, rx=1), path("M13.75 11.5 L13.75 16 M11.5 13.75 L16 13.75", stroke="white"))
icons["edit-clear"] = svg(path("M10 4 L18 12 L12.5 17.5 L7 17.5 L4 14.5 Z", fill=ACCENT), path("M7 17.5 L19 17.5"))
icons["edit-delete"] = svg(path("M5 6.5 L17 6.5 M9 6.5 L9 4 L13 4 L13 6.5"), path("M6.5 6.5 L7.5 19 L14.5 19 L15.5 6.5", fill=ACCENT))
icons["crop"] = svg(path("M6.5 2.5 L6.5 15.5 L19.5 15.5 M2.5 6.5 L15.5 6.5 L15.5 19.5"), rect(6.5, 6.5, 9, 9, fill=ACCENT, stroke=None))
icons["select-by-color"] = svg(rect(6.5, 6.5, 9, 9, fill=ACCENT, stroke=None),
                               path("M3 3 L19 3 L19 19 L3 19 Z", width=1.25, extra=' stroke-dasharray="2 1.5"'))

# ---- view ---------------------------------------------------------------------------
LENS = [circle(9.5, 9.5, 5.75), path("M13.75 13.75 L19 19", width=2.25)]
icons["zoom-in"] = svg(*LENS, path("M9.5 7 L9.5 12 M7 9.5 L12 9.5", stroke=ACCENT))
icons["zoom-out"] = svg(*LENS, path("M7 9.5 L12 9.5", stroke=ACCENT))
icons["zoom-best-fit"] = svg(rect(3.75, 3.75, 14.5, 14.5), path("M6.5 9 L6.5 6.5 L9 6.5 M13 6.5 L15.5 6.5 L15.5 9 M15.5 13 L15.5 15.5 L13 15.5 M9 15.5 L6.5 15.5 L6.5 13", stroke=ACCENT))
icons["form-table-control"] = svg(rect(3.75, 3.75, 14.5, 14.5), path("M3.75 8.5 L18.25 8.5 M3.75 13.5 L18.25 13.5 M8.5 3.75 L8.5 18.25 M13.5 3.75 L13.5 18.25", stroke=ACCENT, width=1))
icons["repeat"] = svg(*[rect(3.75 + 7.5 * i, 3.75 + 7.5 * j, 7, 7, fill=ACCENT if (i + j) % 2 == 0 else "none", width=1) for i in range(2) for j in range(2)])
icons["find-repeat"] = svg(rect(2.75, 2.75, 6, 6, fill=ACCENT, width=1), rect(8.75, 2.75, 6, 6, width=1), rect(2.75, 8.75, 6, 6, width=1),
                           circle(13.5, 13.5, 4), path("M16.5 16.5 L19.5 19.5", width=2))

# ---- colours ---------------------------------------------------------------------------
COLOURS = {"red": "#cc0000", "green": "#4e9a06", "blue": "#3465a4", "cyan": "#06989a", "yellow": "#edd400",
           "magenta": "#b300b3", "grey": "#888a85"}
for name, c in COLOURS.items():
    icons["circle-" + name] = svg(circle(11, 11, 7.25, fill=c))
icons["circle-RGB"] = svg(circle(8, 8.5, 5, fill="#cc0000", width=1), circle(14, 8.5, 5, fill="#4e9a06", width=1), circle(11, 13.5, 5, fill="#3465a4", width=1))
icons["color"] = svg(*[path(f"M11 11 L{11 + 8 * math.cos(a):.2f} {11 + 8 * math.sin(a):.2f} A8 8 0 0 1 {11 + 8 * math.cos(a + math.pi / 3):.2f} {11 + 8 * math.sin(a + math.pi / 3):.2f} Z",
                            fill=c, width=0.75) for a, c in zip([i * math.pi / 3 for i in range(6)],
                                                                 ["#cc0000", "#edd400", "#4e9a06", "#06989a", "#3465a4", "#b300b3"])])
icons["saturation"] = svg('<defs><linearGradient id="g" x1="0" x2="1"><stop offset="0" stop-color="#888a85"/><stop offset="1" stop-color="#cc0000"/></linearGradient></defs>',
                          rect(2.75, 6.75, 16.5, 8.5, fill="url(#g)"))
icons["gradient-linear"] = svg('<defs><linearGradient id="g" x1="0" x2="1"><stop offset="0" stop-color="#ffffff"/><stop offset="1" stop-color="#2e3436"/></linearGradient></defs>',
                               rect(2.75, 6.75, 16.5, 8.5, fill="url(#g)"))
icons["color-gradient"] = svg('<defs><linearGradient id="g" x1="0" x2="1"><stop offset="0" stop-color="#cc0000"/><stop offset="1" stop-color="#3465a4"/></linearGradient></defs>',
                              rect(2.75, 4.75, 16.5, 12.5, fill="url(#g)"))
icons["brightness-contrast"] = svg(circle(11, 11, 7.25), path("M11 3.75 A7.25 7.25 0 0 1 11 18.25 Z", fill=DARK, stroke=None))
icons["invert"] = svg(rect(3.75, 3.75, 14.5, 14.5), path("M3.75 18.25 L18.25 3.75 L18.25 18.25 Z", fill=ACCENT, stroke=None))
icons["transparency"] = svg(*[rect(3 + 4 * i, 3 + 4 * j, 4, 4, fill=LIGHT, stroke=None) for i in range(4) for j in range(4) if (i + j) % 2 == 0],
                            rect(3, 3, 16, 16, width=1.25), circle(11, 11, 4.5, fill=ACCENT, stroke=None))
icons["lock"] = svg(path("M7.5 10 L7.5 7 A3.5 3.5 0 0 1 14.5 7 L14.5 10"), rect(5, 10, 12, 8.5, fill=ACCENT, rx=1))
icons["exchange"] = svg(path("M4 8 L17 8 M14 5 L17 8 L14 11"), path("M18 14 L5 14 M8 11 L5 14 L8 17", stroke=ACCENT))
icons["dialog-information"] = svg(circle(11, 11, 7.75, fill=ACCENT), path("M11 10 L11 15.5", stroke="white", width=2), circle(11, 7, 1.1, fill="white", stroke=None))
icons["sort-popularity"] = svg(rect(3.5, 12, 3.5, 6.5, fill=ACCENT, width=1), rect(9.25, 7.5, 3.5, 11, fill=ACCENT, width=1), rect(15, 3.5, 3.5, 15, fill=ACCENT, width=1))
icons["view-sort-descending"] = svg(path("M3.5 5 L18.5 5 M3.5 9.5 L14.5 9.5 M3.5 14 L10.5 14 M3.5 18.5 L6.5 18.5"), path("M17 12 L17 19 M14.5 16.5 L17 19 L19.5 16.5", stroke=ACCENT))
icons["histogram"] = svg(path("M3 18.75 L19 18.75"), *[rect(3.75 + 3 * i, 18.75 - h, 2.25, h, fill=ACCENT, stroke=None) for i, h in enumerate([4, 9, 13, 7, 11])])
icons["object-colorize"] = svg(path("M4 18 L12 10", width=2.5), path("M12 10 L15 7 L17 9 L14 12 Z", fill=ACCENT), circle(17.5, 16.5, 2.25, fill=ACCENT, stroke=None))
icons["convert-indexed"] = svg(*[rect(3.5 + 5 * i, 3.5 + 5 * j, 4.5, 4.5, fill=[ACCENT, "#cc0000", "#4e9a06", "#edd400", DARK, LIGHT, "#06989a", "#b300b3", "white"][3 * j + i], width=0.75)
                                 for i in range(3) for j in range(3)])
icons["convert-rgb"] = svg(rect(3, 3, 5, 16, fill="#cc0000", width=1), rect(8.5, 3, 5, 16, fill="#4e9a06", width=1), rect(14, 3, 5, 16, fill="#3465a4", width=1))
icons["RGB2GBR"] = svg(circle(5, 7, 3, fill="#cc0000", width=1), circle(11, 7, 3, fill="#4e9a06", width=1), circle(17, 7, 3, fill="#3465a4", width=1),
                       circle(5, 16, 3, fill="#4e9a06", width=1), circle(11, 16, 3, fill="#3465a4", width=1), circle(17, 16, 3, fill="#cc0000", width=1))
icons["RGB2BRG"] = svg(circle(5, 7, 3, fill="#cc0000", width=1), circle(11, 7, 3, fill="#4e9a06", width=1), circle(17, 7, 3, fill="#3465a4", width=1),
                       circle(5, 16, 3, fill="#3465a4", width=1), circle(11, 16, 3, fill="#cc0000", width=1), circle(17, 16, 3, fill="#4e9a06", width=1))
icons["contour"] = svg(path("M4 16 C4 8 9 4 12 6 C15 8 19 7 18 13 C17 18 10 19 4 16 Z"), path("M8 14 C8 10 11 8 12.5 9.5 C14 11 15 11 14.5 13.5 C14 15.5 10 16 8 14 Z", stroke=ACCENT))

# ---- image geometry -------------------------------------------------------------------------
icons["cutX"] = svg(rect(3.75, 3.75, 14.5, 14.5), path("M3.75 11 L18.25 11", stroke=ACCENT, extra=' stroke-dasharray="2 1.5"'))
icons["cutY"] = svg(rect(3.75, 3.75, 14.5, 14.5), path("M11 3.75 L11 18.25", stroke=ACCENT, extra=' stroke-dasharray="2 1.5"'))
icons["shrink-horizontal"] = svg(path("M3 5 L3 17 M19 5 L19 17"), path("M6 11 L16 11 M13 8 L16 11 L13 14 M9 8 L6 11 L9 14", stroke=ACCENT))
icons["shrink-vertical"] = svg(path("M5 3 L17 3 M5 19 L17 19"), path("M11 6 L11 16 M8 13 L11 16 L14 13 M8 9 L11 6 L14 9", stroke=ACCENT))
icons["transform-scale"] = svg(rect(3.75, 9.75, 8.5, 8.5), path("M10 12 L18 4 M13 4 L18 4 L18 9", stroke=ACCENT))
icons["transform-reduce"] = svg(rect(3.75, 3.75, 14.5, 14.5), path("M17 5 L10 12 M10 7.5 L10 12 L14.5 12", stroke=ACCENT))
icons["transform-move"] = svg(path("M11 2.5 L11 19.5 M2.5 11 L19.5 11 M8.5 5 L11 2.5 L13.5 5 M8.5 17 L11 19.5 L13.5 17 M5 8.5 L2.5 11 L5 13.5 M17 8.5 L19.5 11 L17 13.5", stroke=ACCENT))
icons["object-rotate-right"] = svg(path("M5 15 A7 7 0 1 1 16.5 16"), path("M17 11.5 L16.5 16 L12 15.5", stroke=ACCENT))
icons["object-flip-horizontal"] = svg(path("M11 2.5 L11 19.5", extra=' stroke-dasharray="2 1.5"'), poly([(9, 5), (3, 16), (9, 16)], fill=ACCENT), poly([(13, 5), (19, 16), (13, 16)]))
icons["object-flip-vertical"] = svg(path("M2.5 11 L19.5 11", extra=' stroke-dasharray="2 1.5"'), poly([(5, 9), (16, 3), (16, 9)], fill=ACCENT), poly([(5, 13), (16, 19), (16, 13)]))
for name, (a, b) in {"mirrorUpLeft": ((3, 3), (19, 19)), "mirrorDownRight": ((19, 19), (3, 3)),
                     "mirrorUpRight": ((19, 3), (3, 19)), "mirrorDownLeft": ((3, 19), (19, 3))}.items():
    ax, ay = a
    bx, by = b
    tri = [(ax, ay), (ax + (bx - ax) * 0.55, ay), (ax, ay + (by - ay) * 0.55)]
    icons[name] = svg(path(f"M{3 if ax == ay else 19} {3} L{19 if ax == ay else 3} 19", extra=' stroke-dasharray="2 1.5"'),
                      poly(tri, fill=ACCENT), poly([(bx, by), (bx + (ax - bx) * 0.55, by), (bx, by + (ay - by) * 0.55)]))


def tile_mark(x, y, s, mirror):
    """A small "L" in a tile, mirrored in x and/or y."""
    sx = -1 if "X" in mirror else 1
    sy = -1 if "Y" in mirror else 1
    cx, cy = x + s / 2, y + s / 2
    pts = [(-0.25, -0.3), (-0.25, 0.3), (0.25, 0.3)]
    return poly([(cx + sx * px * s, cy + sy * py * s) for px, py in pts], stroke=ACCENT, width=1.25, closed=False)


for axis in ("horizontal", "vertical"):
    for layout in ("", "-halfdrop"):
        for mirror in ("", "-mirrorX", "-mirrorY", "-mirrorXY"):
            name = f"duplicate-{axis}{layout}{mirror}"
            s = 8.5
            if axis == "horizontal":
                a = (2.5, 6.75 if not layout else 3.5)
                b = (11, 6.75 if not layout else 10)
            else:
                a = (6.75 if not layout else 3.5, 2.5)
                b = (6.75 if not layout else 10, 11)
            m = mirror.replace("-mirror", "")
            icons[name] = svg(rect(a[0], a[1], s, s, width=1.25), rect(b[0], b[1], s, s, width=1.25),
                              tile_mark(a[0], a[1], s, ""), tile_mark(b[0], b[1], s, m))
    icons[f"duplicate-{axis}-diamond"] = svg(poly([(6.5, 2.5), (11, 7), (6.5, 11.5), (2, 7)], width=1.25) if axis == "horizontal" else poly([(7, 2), (11.5, 6.5), (7, 11), (2.5, 6.5)], width=1.25),
                                             poly([(15.5, 10.5), (20, 15), (15.5, 19.5), (11, 15)], fill=ACCENT, width=1.25) if axis == "horizontal" else poly([(15, 11), (19.5, 15.5), (15, 20), (10.5, 15.5)], fill=ACCENT, width=1.25))

# ---- layers, brushes ----------------------------------------------------------------------------
icons["1leftarrow"] = svg(path("M14 4.5 L7.5 11 L14 17.5", stroke=ACCENT, width=2))
icons["1rightarrow"] = svg(path("M8 4.5 L14.5 11 L8 17.5", stroke=ACCENT, width=2))
icons["draw-airbrush"] = svg(path("M4 18 L10 12"), rect(9, 5, 6, 8, fill=ACCENT, rx=1), *[circle(x, y, 0.8, fill=DARK, stroke=None) for x, y in [(17, 4), (19, 7), (18, 10), (16, 2.5)]])

# ---- placement shapes -------------------------------------------------------------------------------
icons["draw-square-filled"] = svg(rect(4.75, 4.75, 12.5, 12.5, fill=ACCENT))
icons["draw-diamond-filled"] = svg(poly([(11, 3), (19, 11), (11, 19), (3, 11)], fill=ACCENT))
icons["draw-circle-filled"] = svg(circle(11, 11, 7, fill=ACCENT))
icons["draw-triangle-equilateral"] = svg(poly([(11, 3.5), (19, 17.5), (3, 17.5)], fill=ACCENT))
icons["draw-triangle-square"] = svg(poly([(4, 4), (18, 18), (4, 18)], fill=ACCENT))
icons["draw-line"] = svg(path("M4 18 L18 4", stroke=ACCENT, width=2.5))
icons["draw-line-back"] = svg(path("M4 4 L18 18", stroke=ACCENT, width=2.5))
icons["draw-X"] = svg(path("M4.5 4.5 L17.5 17.5 M17.5 4.5 L4.5 17.5", stroke=ACCENT, width=2.5))
icons["draw-cross"] = svg(path("M11 3.5 L11 18.5 M3.5 11 L18.5 11", stroke=ACCENT, width=2.5))
icons["flipX"] = svg(poly([(3, 5), (10, 11), (3, 17)], fill=ACCENT), poly([(19, 5), (12, 11), (19, 17)]))
icons["flipY"] = svg(poly([(5, 3), (11, 10), (17, 3)], fill=ACCENT), poly([(5, 19), (11, 12), (17, 19)]))
icons["flipXY"] = svg(poly([(3, 3), (10, 3), (3, 10)], fill=ACCENT), poly([(19, 19), (12, 19), (19, 12)]))
icons["self-avoiding-placement"] = svg(*[rect(x, y, 4.5, 4.5, fill=ACCENT, width=1) for x, y in [(3, 3), (11, 4), (5, 11), (14, 13)]])
icons["random-placement"] = svg(*[circle(x, y, 2.25, fill=ACCENT, width=1) for x, y in [(5, 5), (15, 4.5), (9, 11), (17, 12), (5, 17), (13, 17.5)]])
icons["space-placement"] = svg(*[circle(5 + 6 * i, 5 + 6 * j, 2, fill=ACCENT, width=1) for i in range(3) for j in range(3)])

# ---- textile filters ------------------------------------------------------------------------------
def stripes(jitter, accent_every=2):
    parts = []
    for i in range(5):
        y = 3.5 + 3.75 * i
        off = jitter * (1 if i % 2 else -1)
        parts.append(path(f"M3 {y:g} L{8 + off:g} {y:g} L{9 + off:g} {y + 1.5:g} L19 {y + 1.5:g}",
                          stroke=ACCENT if i % accent_every == 0 else DARK, width=1.5))
    return parts


icons["ikat"] = svg(*stripes(2))
icons["ikat2"] = svg(*stripes(-2, 3))
icons["noise"] = svg(*[rect(3 + 2 * ((i * 7) % 8), 3 + 2 * ((i * 5) % 8), 1.75, 1.75, fill=ACCENT if i % 3 else DARK, stroke=None) for i in range(24)])
icons["noise2"] = svg(*[circle(4 + 2 * ((i * 3) % 8), 4 + 2 * ((i * 5) % 8), 0.9, fill=ACCENT if i % 2 else DARK, stroke=None) for i in range(28)])
icons["noise3"] = svg(*[rect(3 + 4 * ((i * 3) % 4), 3 + 4 * ((i * 5) % 4), 3.5, 3.5, fill=ACCENT if i % 2 else LIGHT, stroke=None) for i in range(12)])
icons["marble"] = svg(path("M3 6 C7 3 9 10 13 7 C16 5 17 8 19 7"), path("M3 12 C6 9 10 15 13 12 C16 9 17 14 19 12", stroke=ACCENT), path("M3 17 C7 14 9 19 13 16 C16 14 17 18 19 16"))
icons["marble2"] = svg(path("M6 3 C3 7 10 9 7 13 C5 16 8 17 7 19"), path("M12 3 C9 6 15 10 12 13 C9 16 14 17 12 19", stroke=ACCENT), path("M17 3 C14 7 19 9 16 13 C14 16 18 17 16 19"))
icons["zigzag"] = svg(path("M3 8 L6.5 4 L10 8 L13.5 4 L17 8 L19 5.5"), path("M3 15 L6.5 11 L10 15 L13.5 11 L17 15 L19 12.5", stroke=ACCENT))
icons["zigzag2"] = svg(path("M7 3 L4 6.5 L7 10 L4 13.5 L7 17 L4.5 19"), path("M15 3 L12 6.5 L15 10 L12 13.5 L15 17 L12.5 19", stroke=ACCENT))
icons["wave"] = svg(path("M3 8 C5 4 8 4 10 8 C12 12 15 12 17 8 L19 6"), path("M3 15 C5 11 8 11 10 15 C12 19 15 19 17 15 L19 13", stroke=ACCENT))
icons["wave2"] = svg(path("M8 3 C4 5 4 8 8 10 C12 12 12 15 8 17 L6 19"), path("M15 3 C11 5 11 8 15 10 C19 12 19 15 15 17 L13 19", stroke=ACCENT))
icons["mirror-segment"] = svg(path("M11 2.5 L11 19.5", extra=' stroke-dasharray="2 1.5"'), path("M3 6 L9 10 L3 16", stroke=ACCENT), path("M19 6 L13 10 L19 16"))
icons["mirror-segment2"] = svg(path("M2.5 11 L19.5 11", extra=' stroke-dasharray="2 1.5"'), path("M6 3 L10 9 L16 3", stroke=ACCENT), path("M6 19 L10 13 L16 19"))


def coral(n):
    parts = [path("M11 19.5 L11 12")]
    for k in range(n):
        a = -math.pi / 2 + (k - (n - 1) / 2) * (1.9 / max(n - 1, 1)) if n > 1 else -math.pi / 2
        x, y = 11 + 7 * math.cos(a), 12 + 7 * math.sin(a)
        mx, my = 11 + 3.5 * math.cos(a) + 1.2 * math.sin(a), 12 + 3.5 * math.sin(a)
        parts.append(path(f"M11 12 Q{mx:.2f} {my:.2f} {x:.2f} {y:.2f}", stroke=ACCENT))
        parts.append(circle(round(x, 2), round(y, 2), 1.1, fill=ACCENT, stroke=None))
    return svg(*parts)


for n in range(1, 7):
    icons[f"coral{n}"] = coral(n)

# ---- help -----------------------------------------------------------------------------------------
icons["kicon"] = svg(rect(2.75, 2.75, 16.5, 16.5, rx=3), path("M8 6.5 L8 15.5 M8 11 L13.5 6.5 M9.5 10 L14 15.5", stroke=ACCENT))
icons["language"] = svg(circle(11, 11, 7.75), path("M3.25 11 L18.75 11 M11 3.25 C7 7 7 15 11 18.75 C15 15 15 7 11 3.25", stroke=ACCENT, width=1.25))
icons["preferences-system"] = svg(circle(11, 11, 3, fill=ACCENT), *[path(f"M{11 + 5 * math.cos(a):.2f} {11 + 5 * math.sin(a):.2f} L{11 + 8 * math.cos(a):.2f} {11 + 8 * math.sin(a):.2f}", width=2.5)
                                                                    for a in [i * math.pi / 4 for i in range(8)]], circle(11, 11, 5.5))
icons["manual"] = svg(path("M11 5.5 C8 3.5 5 3.5 2.75 4.5 L2.75 17.5 C5 16.5 8 16.5 11 18.5 C14 16.5 17 16.5 19.25 17.5 L19.25 4.5 C17 3.5 14 3.5 11 5.5 Z"), path("M11 5.5 L11 18.5", stroke=ACCENT))
icons["shortcuts"] = svg(rect(2.75, 6.75, 16.5, 9.5, rx=1.5), *[rect(4.75 + 3.25 * i, 8.75, 2, 2, fill=DARK, stroke=None) for i in range(4)], path("M7 13.75 L15 13.75", stroke=ACCENT))
icons["paragraph"] = svg(path("M15 3.75 L15 18.25 M11.5 3.75 L11.5 18.25 M17.5 3.75 L9.5 3.75 C6 3.75 5 6 5 7.75 C5 9.5 6 11.75 9.5 11.75 L11.5 11.75"), path("M9.5 3.75 C6 3.75 5 6 5 7.75 C5 9.5 6 11.75 9.5 11.75 Z", fill=ACCENT, stroke=None))
icons["emblem-web"] = svg(circle(11, 11, 7.75), path("M3.25 11 L18.75 11 M4.5 7 L17.5 7 M4.5 15 L17.5 15 M11 3.25 C8 6 8 16 11 18.75 C14 16 14 6 11 3.25", stroke=ACCENT, width=1))
icons["emblem-photos"] = svg(rect(2.75, 4.75, 16.5, 12.5, rx=1), path("M2.75 15 L8 10 L12 14 L14.5 11.5 L19.25 16", fill=ACCENT), circle(15, 8.5, 1.5, fill=ACCENT, stroke=None))

# ---- flags (simplified) ------------------------------------------------------------------------------
def hstripes(colours):
    h = 14 / len(colours)
    return [rect(2, 4 + i * h, 18, h, fill=c, stroke=None) for i, c in enumerate(colours)]


def vstripes(colours):
    w = 18 / len(colours)
    return [rect(2 + i * w, 4, w, 14, fill=c, stroke=None) for i, c in enumerate(colours)]


def flag(*parts):
    return svg(*parts, rect(2, 4, 18, 14, stroke=DARK, width=1))


RED, WHITE, BLUE, GREEN = "#cc0000", "#ffffff", "#204a87", "#4e9a06"
icons["China"] = flag(rect(2, 4, 18, 14, fill=RED, stroke=None), poly([(6, 6), (6.9, 8.6), (9.6, 8.6), (7.4, 10.2), (8.2, 12.8), (6, 11.2), (3.8, 12.8), (4.6, 10.2), (2.4, 8.6), (5.1, 8.6)], fill="#fce94f", stroke=None))
icons["Taiwan"] = flag(rect(2, 4, 18, 14, fill=RED, stroke=None), rect(2, 4, 9, 7, fill=BLUE, stroke=None), circle(6.5, 7.5, 2, fill=WHITE, stroke=None))
icons["Netherlands"] = flag(*hstripes([RED, WHITE, BLUE]))
icons["English"] = flag(rect(2, 4, 18, 14, fill=WHITE, stroke=None), rect(9.5, 4, 3, 14, fill=RED, stroke=None), rect(2, 9.5, 18, 3, fill=RED, stroke=None))
icons["Finland"] = flag(rect(2, 4, 18, 14, fill=WHITE, stroke=None), rect(7, 4, 3, 14, fill=BLUE, stroke=None), rect(2, 9.5, 18, 3, fill=BLUE, stroke=None))
icons["France"] = flag(*vstripes([BLUE, WHITE, RED]))
icons["German"] = flag(*hstripes(["#000000", RED, "#edd400"]))
icons["Italy"] = flag(*vstripes([GREEN, WHITE, RED]))
icons["Iran"] = flag(*hstripes([GREEN, WHITE, RED]), circle(11, 11, 1.5, fill=RED, stroke=None))
icons["Poland"] = flag(*hstripes([WHITE, RED]))
icons["Portugal"] = flag(rect(2, 4, 7.2, 14, fill="#006600", stroke=None), rect(9.2, 4, 10.8, 14, fill=RED, stroke=None), circle(9.2, 11, 2.5, fill="#edd400", stroke=None))
icons["Russia"] = flag(*hstripes([WHITE, "#0039a6", "#d52b1e"]))
icons["Slovenia"] = flag(*hstripes([WHITE, "#0000cc", RED]), path("M5 6 L9 6 L9 9 C9 10.5 7 11 7 11 C7 11 5 10.5 5 9 Z", fill="#0000cc", stroke=RED, width=0.75))
icons["Spain"] = flag(rect(2, 4, 18, 14, fill="#c60b1e", stroke=None), rect(2, 7.5, 18, 7, fill="#ffc400", stroke=None))
icons["Thailand"] = flag(*[rect(2, y, 18, h, fill=c, stroke=None) for y, h, c in [(4, 2.33, RED), (6.33, 2.33, WHITE), (8.67, 4.67, "#2d2a4a"), (13.33, 2.33, WHITE), (15.67, 2.33, RED)]])
icons["Turkey"] = flag(rect(2, 4, 18, 14, fill="#e30a17", stroke=None), circle(9, 11, 4, fill=WHITE, stroke=None), circle(10, 11, 3.2, fill="#e30a17", stroke=None),
                       poly([(14, 9.5), (14.4, 10.6), (15.6, 10.6), (14.6, 11.3), (15, 12.5), (14, 11.8), (13, 12.5), (13.4, 11.3), (12.4, 10.6), (13.6, 10.6)], fill=WHITE, stroke=None))


def main():
    force = "--force" in sys.argv
    os.makedirs(OUT, exist_ok=True)
    written = 0
    for name, text in sorted(icons.items()):
        target = os.path.join(OUT, name + ".svg")
        if os.path.exists(target) and not force:
            continue
        with open(target, "w") as f:
            f.write(text)
        written += 1
    print(f"{written} icons written, {len(icons)} known")


if __name__ == "__main__":
    main()
