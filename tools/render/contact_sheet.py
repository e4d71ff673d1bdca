#!/usr/bin/python3
"""Developer aid: lays every rendered built-in picture out on one sheet for a visual check.

    /usr/bin/python3 tools/render/contact_sheet.py <build>/resources/pic resources/paths.txt out.png

Each picture is shown at twice its size (small ones larger) over a light and a dark tile, so
white-on-transparent drawings and transparent edges are visible.
"""
import sys
from PIL import Image, ImageDraw

pic_root, paths_file, out_file = sys.argv[1:4]
only = sys.argv[4] if len(sys.argv) > 4 else ""
entries = []
for line in open(paths_file, encoding="utf-8"):
    line = line.strip()
    if line and not line.startswith("#"):
        path = line.split()[0]
        if only in path:
            entries.append(path)

cell_w, cell_h, cols = 230, 190, 8
rows = (len(entries) + cols - 1) // cols
sheet = Image.new("RGB", (cols * cell_w, max(rows, 1) * cell_h), "white")
draw = ImageDraw.Draw(sheet)
for i, path in enumerate(entries):
    x0, y0 = (i % cols) * cell_w, (i // cols) * cell_h
    img = Image.open(pic_root + path).convert("RGBA")
    scale = 2.0 if max(img.size) <= 100 else 1.0
    if max(img.size) <= 24:
        scale = 3.0
    w, h = int(img.width * scale), int(img.height * scale)
    fit = min(1.0, (cell_w / 2 - 6) / w, (cell_h - 30) / h)
    w, h = max(1, int(w * fit)), max(1, int(h * fit))
    shown = img.resize((w, h), Image.NEAREST if scale > 1 and fit == 1.0 else Image.LANCZOS)
    for k, bg in enumerate(((246, 247, 251), (76, 77, 79))):
        tile = Image.new("RGBA", (cell_w // 2 - 4, cell_h - 26), bg + (255,))
        tile.alpha_composite(shown, ((tile.width - w) // 2, (tile.height - h) // 2))
        sheet.paste(tile.convert("RGB"), (x0 + 2 + k * (cell_w // 2), y0 + 2))
    draw.text((x0 + 4, y0 + cell_h - 22), "%s %dx%d" % (path.split("/")[-1], img.width, img.height),
              fill=(0, 0, 0))
    draw.text((x0 + 4, y0 + cell_h - 11), path.rsplit("/", 1)[0], fill=(120, 120, 120))
sheet.save(out_file)
