"""Builds the panel's icomoon icon font.

Our own icons are drawn from SVG sources (a 1024-unit square each); the
others are glyphs copied from Font Awesome 4.7 at their Font Awesome code
points. The font uses Font Awesome's 1792 units per em, so copied glyphs keep
their outlines and widths as they are.

    make_icomoon.py OUT.ttf FONTAWESOME.ttf ICON=CODEPOINT:FILE.svg ... FA=CODEPOINT ...
"""

import sys

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.cu2quPen import Cu2QuPen
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.svgLib.path import SVGPath
from fontTools.ttLib import TTFont

UNITS_PER_EM = 1792
ASCENT = 1536
DESCENT = -256
SVG_SIZE = 1024.0


def svg_glyph(path):
    pen = TTGlyphPen(None)
    # SVG runs downwards from the top of the box; the font upwards from the
    # baseline, the box spanning descent to ascent.
    scale = UNITS_PER_EM / SVG_SIZE
    SVGPath(path, transform=(scale, 0, 0, -scale, 0, ASCENT)).draw(
        Cu2QuPen(pen, max_err=1.0, reverse_direction=True))
    return pen.glyph(), UNITS_PER_EM


def main(argv):
    if len(argv) < 3:
        sys.exit(__doc__)
    out, fontawesome = argv[1], argv[2]
    fa = TTFont(fontawesome)
    if fa["head"].unitsPerEm != UNITS_PER_EM:
        sys.exit("make_icomoon: %s has %d units per em, not %d"
                 % (fontawesome, fa["head"].unitsPerEm, UNITS_PER_EM))
    fa_cmap = fa.getBestCmap()
    fa_glyphs = fa.getGlyphSet()

    glyphs = {".notdef": TTGlyphPen(None).glyph()}
    advances = {".notdef": UNITS_PER_EM}
    cmap = {}
    for arg in argv[3:]:
        kind, spec = arg.split("=", 1)
        if kind == "FA":
            codepoint = int(spec, 16)
            if codepoint not in fa_cmap:
                sys.exit("make_icomoon: Font Awesome has no U+%04X" % codepoint)
            name = "fa_%04x" % codepoint
            pen = TTGlyphPen(fa_glyphs)
            fa_glyphs[fa_cmap[codepoint]].draw(pen)
            glyphs[name] = pen.glyph()
            advances[name] = fa["hmtx"][fa_cmap[codepoint]][0]
        else:
            codepoint_text, svg = spec.split(":", 1)
            codepoint = int(codepoint_text, 16)
            name = kind
            glyphs[name], advances[name] = svg_glyph(svg)
        cmap[codepoint] = name

    builder = FontBuilder(UNITS_PER_EM, isTTF=True)
    order = list(glyphs)
    builder.setupGlyphOrder(order)
    builder.setupCharacterMap(cmap)
    builder.setupGlyf(glyphs)
    glyf = builder.font["glyf"]
    metrics = {}
    for name in order:
        glyph = glyf[name]
        glyph.recalcBounds(glyf)
        metrics[name] = (advances[name], getattr(glyph, "xMin", 0))
    builder.setupHorizontalMetrics(metrics)
    builder.setupHorizontalHeader(ascent=ASCENT, descent=DESCENT)
    builder.setupNameTable({"familyName": "icomoon", "styleName": "Regular"})
    builder.setupOS2(sTypoAscender=ASCENT, sTypoDescender=DESCENT, usWinAscent=ASCENT,
                     usWinDescent=-DESCENT)
    builder.setupPost()
    builder.save(out)


if __name__ == "__main__":
    main(sys.argv)
