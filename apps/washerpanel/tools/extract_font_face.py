"""Writes one face of a font collection as a font file of its own.

    extract_font_face.py COLLECTION.ttc "FAMILY NAME" OUT.otf
"""

import sys

from fontTools.ttLib import TTCollection


def main(argv):
    if len(argv) != 4:
        sys.exit(__doc__)
    collection, family, out = argv[1:]
    # Lazy: the face's tables are copied as they are, not decompiled.
    for face in TTCollection(collection, lazy=True).fonts:
        if face["name"].getDebugName(1) == family:
            face.save(out, reorderTables=False)
            return
    sys.exit("extract_font_face: %s has no face \"%s\"" % (collection, family))


if __name__ == "__main__":
    main(sys.argv)
