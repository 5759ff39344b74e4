#!/usr/bin/env python3
"""Draws the lasso and double-underline artwork as brush strokes and writes
them as SVG paths (lasso.svg, underline.svg) beside this script.

A stroke is a centre line with a width profile; its two edges are sampled,
joined at rounded caps and smoothed into cubic curves (Catmull-Rom). The few
fixed rows of each design (start points, first rows, the turn at the bottom,
the tail) are pinned afterwards, and every coordinate is kept inside the
design's box. Run it again only to redraw the artwork; convert.py turns the
SVGs into the C++ tables."""
import math, os

HERE = os.path.dirname(os.path.abspath(__file__))

def bez(p, t):
    a, b, c, d = p
    u = 1 - t
    return (u**3*a[0] + 3*t*u*u*b[0] + 3*t*t*u*c[0] + t**3*d[0],
            u**3*a[1] + 3*t*u*u*b[1] + 3*t*t*u*c[1] + t**3*d[1])

def polyline(segments, per=200):
    pts = [segments[0][0]]
    for s in segments:
        for j in range(1, per + 1):
            pts.append(bez(s, j / per))
    return pts

def lengths(pts):
    acc = [0.0]
    for a, b in zip(pts, pts[1:]):
        acc.append(acc[-1] + math.dist(a, b))
    return acc

def at(pts, acc, s):
    """Point and unit direction at arc length s."""
    s = min(max(s, 0), acc[-1])
    for i in range(1, len(acc)):
        if acc[i] >= s:
            f = (s - acc[i-1]) / max(acc[i] - acc[i-1], 1e-12)
            a, b = pts[i-1], pts[i]
            d = (b[0]-a[0], b[1]-a[1]); n = math.hypot(*d) or 1
            return (a[0] + f*d[0], a[1] + f*d[1]), (d[0]/n, d[1]/n)
    a, b = pts[-2], pts[-1]
    d = (b[0]-a[0], b[1]-a[1]); n = math.hypot(*d) or 1
    return b, (d[0]/n, d[1]/n)

def edge(pts, acc, width, count, side, s0=0.0, s1=None):
    """`count` + 1 points along one edge; side +1 is left of the direction
    (the outside of a clockwise loop on a y-down screen)."""
    s1 = acc[-1] if s1 is None else s1
    out = []
    for i in range(count + 1):
        s = s0 + (s1 - s0) * i / count
        (x, y), (dx, dy) = at(pts, acc, s)
        w = width(s / acc[-1])
        out.append((x + side * w * dy, y - side * w * dx))
    return out

def smooth(points, closed_prev=None, closed_next=None):
    """Cubic curves through the points with Catmull-Rom tangents."""
    curves = []
    n = len(points)
    for i in range(n - 1):
        p0 = points[i-1] if i > 0 else (closed_prev or points[i])
        p1, p2 = points[i], points[i+1]
        p3 = points[i+2] if i + 2 < n else (closed_next or points[i+1])
        c1 = (p1[0] + (p2[0]-p0[0])/6, p1[1] + (p2[1]-p0[1])/6)
        c2 = (p2[0] - (p3[0]-p1[0])/6, p2[1] - (p3[1]-p1[1])/6)
        curves.append((p2, c1, c2))
    return curves

def clamp_box(start, curves, box, fixed):
    x0, x1, y0, y1 = box
    def c(p):
        return (min(max(p[0], x0), x1), min(max(p[1], y0), y1))
    out = []
    for i, cv in enumerate(curves):
        out.append(cv if i in fixed else tuple(c(p) for p in cv))
    return start, out

def pin_extremes(start, curves, box, fixed):
    """Moves the free coordinate nearest each bound of the box onto it, so the
    design's ranges hold exactly."""
    x0, x1, y0, y1 = box
    curves = [list(map(list, cv)) for cv in curves]
    free = [(i, k) for i in range(len(curves)) if i not in fixed for k in range(3)]
    allc = [start] + [p for cv in curves for p in cv]
    for axis, bound, better in ((0, x0, min), (0, x1, max), (1, y0, min), (1, y1, max)):
        have = better(p[axis] for p in allc)
        if round(have, 2) == round(bound, 2):
            continue
        i, k = min(free, key=lambda ik: abs(curves[ik[0]][ik[1]][axis] - bound))
        curves[i][k][axis] = bound
    return start, [tuple(map(tuple, cv)) for cv in curves]

def svg_path(start, curves):
    s = "M %.4f %.4f" % start
    for end, c1, c2 in curves:
        s += " C %.4f %.4f %.4f %.4f %.4f %.4f" % (c1 + c2 + end)
    return s + " Z"

# ---------------------------------------------------------------- lasso
LASSO_CENTRE = [
    ((49.6, 0.9), (68, 1), (80, 8), (78, 18)),
    ((78, 18), (80, 29), (60, 33), (40, 32)),
    ((40, 32), (20, 33), (2, 29), (2, 22)),
    ((2, 22), (2, 17), (8, 13), (15, 12)),
    ((15, 12), (25, 8), (37, 9), (45.9, 10.4)),
]
LASSO_START = (49.4549, 0.5487)

def lasso_width(f):
    # Thin where the pen lands and lifts, fullest along the bottom and the left.
    lift = min(1.0, f / 0.05) ** 0.6
    land = min(1.0, (1 - f) / 0.12) ** 0.7
    body = 0.95 + 0.95 * math.sin(math.pi * min(1.0, f / 0.78)) ** 1.5
    return max(0.25, body * lift * land)

def lasso():
    pts = polyline(LASSO_CENTRE)
    acc = lengths(pts)
    total = acc[-1]
    OUTER, INNER = 59, 29  # with the opening row and the closing row: 91 curves
    # Outer edge from just after the pinned opening to the tail.
    s_open = 6.2
    outer = edge(pts, acc, lasso_width, OUTER, +1, s_open, total - 0.55)
    inner = edge(pts, acc, lasso_width, INNER, -1, total - 0.35, 0.9)
    inner = [(p[0], p[1]) for p in inner]
    outer[0] = (55.4132, 0.1938)
    # The turn at the bottom and the tail are fixed rows.
    bottom = min(range(len(outer)), key=lambda i: math.dist(outer[i], (39.1529, 33.7513)))
    outer[bottom] = (39.1529, 33.7513)
    outer[-1] = (45.1777, 9.0933)
    chain = [LASSO_START, (50.6033, 0.0252)] + outer + inner[1:] + [LASSO_START]
    curves = smooth(chain)
    curves[0] = ((50.6033, 0.0252), (49.7129, 0.0607), (50.1706, -0.0103))
    fixed = {0, 1, bottom + 1, len(outer)}
    curves[1] = ((55.4132, 0.1938), (52.2010, 0.1583), (53.8154, -0.2055))
    curves[bottom + 1] = ((39.1529, 33.7513), (41.6909, 33.6271), (40.4261, 33.6803))
    curves[len(outer)] = ((45.1777, 9.0933), (43.2637, 8.1883), (44.2373, 8.5876))
    curves[-1] = (LASSO_START, (49.7129, 1.2053), (49.4466, 0.9923))
    fixed.add(len(curves) - 1)
    assert len(curves) == 91, len(curves)
    box = (0.0, 80.29, -0.2055, 34.04)
    start, curves = clamp_box(LASSO_START, curves, box, fixed)
    return pin_extremes(start, curves, box, fixed), sorted(fixed)

# ------------------------------------------------------------ underline
def stroke_outline(centre, width, per_edge, start_cap_first):
    """A closed outline of a stroke: along the lower edge (side -1) from the
    start cap to the end, back along the upper edge."""
    pts = polyline(centre, 100)
    acc = lengths(pts)
    lower = edge(pts, acc, width, per_edge[0], -1)
    upper = edge(pts, acc, width, per_edge[1], +1)[::-1]
    return lower, upper

def underline_line(centre, width, counts, start, box, pinned):
    lower, upper = stroke_outline(centre, width, counts, True)
    chain = [start] + lower[1:] + upper[1:] + [start]
    curves = smooth(chain, closed_prev=chain[-2], closed_next=chain[1])
    for index, row in pinned.items():
        curves[index] = row
    fixed = set(pinned)
    start, curves = clamp_box(start, curves, box, fixed)
    curves[-1] = (start, curves[-1][1], curves[-1][2])
    fixed.add(len(curves) - 1)
    return pin_extremes(start, curves, box, fixed)

def fleck(n, start, box, tip_dir):
    """A small pointed dash of n curves whose tip is the start point."""
    x0, x1, y0, y1 = box
    # Lens from the tip round the far end and back, in a unit frame.
    pts = []
    for i in range(n + 1):
        a = 2 * math.pi * i / n
        r = 1.0
        pts.append((math.cos(a) * r, 0.35 * math.sin(a) * (0.6 + 0.4 * math.cos(a / 2) ** 2)))
    curves = smooth(pts, closed_prev=pts[-2], closed_next=pts[1])
    allp = [pts[0]] + [p for cv in curves for p in cv]
    # Tilt the lens along the box's diagonal in the tip's direction.
    ang = math.atan2(tip_dir[1], tip_dir[0])
    rot = lambda p: (p[0]*math.cos(ang) - p[1]*math.sin(ang), p[0]*math.sin(ang) + p[1]*math.cos(ang))
    allp = [rot(p) for p in allp]
    mnx, mxx = min(p[0] for p in allp), max(p[0] for p in allp)
    mny, mxy = min(p[1] for p in allp), max(p[1] for p in allp)
    tip = allp[0]
    def fx(v): return x0 + (v - mnx) * (x1 - x0) / (mxx - mnx)
    def fy(v):
        # Piecewise so that the tip lands on the start point's y.
        ty = (start[1] - y0) / (y1 - y0)
        t = (v - mny) / (mxy - mny); tt = (tip[1] - mny) / (mxy - mny)
        if tt <= 0 or tt >= 1:
            return y0 + t * (y1 - y0)
        return y0 + (t / tt * ty if t <= tt else ty + (t - tt) / (1 - tt) * (1 - ty)) * (y1 - y0)
    m = lambda p: (fx(rot(p)[0]), fy(rot(p)[1]))
    out = [(m(e), m(a), m(b)) for e, a, b in curves]
    out[-1] = (start, out[-1][1], out[-1][2])
    return start, out

def underline():
    outlines = []
    # Lower line: a hooked start at the bottom left, rising to the right.
    lower_centre = [((1.2, 15.8), (1.0, 13.6), (3.0, 12.6), (6.0, 12.45)),
                    ((6.0, 12.45), (30, 11.6), (60, 10.2), (86.8, 8.4))]
    w1 = lambda f: 0.35 + 1.05 * math.sin(math.pi * min(1, f / 0.9) ** 0.8) ** 0.6 if f < 0.999 else 0.3
    l1 = underline_line(lower_centre, w1, (20, 20), (0.4348, 16.3276), (-0.4249, 87.51, 7.33, 17.0349),
                        {0: ((2.4657, 12.2950), (-0.4249, 13.4862), (-0.1383, 12.9154)),
                         1: ((5.8919, 11.6994), (3.5870, 12.0220), (4.7457, 11.8855))})
    upper_centre = [((5.0, 7.5), (35, 6.2), (70, 3.3), (102.3, 1.1))]
    w2 = lambda f: 0.55 + 1.2 * math.sin(math.pi * min(1, f / 0.85)) ** 0.5
    l2 = underline_line(upper_centre, w2, (21, 20), (4.2224, 6.5625), (4.2224, 102.91, -0.0262, 10.57), {})
    outlines = [
        ("second", 41, l1),
        ("first", 42, l2),
        ("first", 5, fleck(5, (109.004, 2.7284), (103.91, 109.02, 2.37, 3.80), (1, -0.2))),
        ("first", 5, fleck(5, (114.0, 5.2721), (110.52, 114.0, 2.29, 5.2721), (1, 0.8))),
        ("second", 2, fleck(2, (91.2621, 10.8805), (88.22, 91.2621, 9.74, 11.09), (1, 0.3))),
        ("second", 3, fleck(3, (89.7794, 8.9697), (88.25, 89.7794, 8.36, 9.01), (1, 0.4))),
        ("second", 4, fleck(4, (93.9906, 10.2602), (93.02, 93.9906, 9.96, 10.64), (1, 0.5))),
    ]
    for stroke, count, (start, curves) in outlines:
        assert len(curves) == count, (count, len(curves))
    return outlines

def main():
    (start, curves), fixed = lasso()
    with open(os.path.join(HERE, "lasso.svg"), "w") as f:
        f.write('<svg xmlns="http://www.w3.org/2000/svg" viewBox="-1 -1 82 36" width="820" height="360">\n')
        f.write('  <!-- lasso: one outline, outer edge clockwise from the top middle, inner edge back -->\n')
        f.write('  <path fill="#000" d="%s"/>\n' % svg_path(start, curves))
        f.write('</svg>\n')
    with open(os.path.join(HERE, "underline.svg"), "w") as f:
        f.write('<svg xmlns="http://www.w3.org/2000/svg" viewBox="-1 -1 116 19" width="1160" height="190">\n')
        for i, (stroke, count, (s, c)) in enumerate(underline(), 1):
            f.write('  <path data-stroke="%s" fill="#000" d="%s"/>\n' % (stroke, svg_path(s, c)))
        f.write('</svg>\n')

if __name__ == "__main__":
    main()
