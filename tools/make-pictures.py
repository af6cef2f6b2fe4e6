#!/usr/bin/env python3
"""Writes data/icons/pictures.txt and copies the pictures it names into data/icons/tabler/.

The entry pictures come from the same icon set as the program's named icons (Tabler icons,
MIT licence, data/icons/LICENSE), grouped by theme from the set's own categories. Each group
takes as many pictures as its themes offer, up to its size. Picture numbers are what entries
store: the numbers books already give a group's pictures (and its representative picture) go
to that group's first pictures, the rest take the lowest free numbers.

Usage: tools/make-pictures.py PACKAGE   (PACKAGE: the unpacked @tabler/icons npm package)
"""
import os
import shutil
import sys

# name, size, representative, first numbers, the set's categories it draws from in order
GROUPS = [
    ("Accounting", 122, 611, [175, 176, 177, 178, 644], ["Currencies", "Charts", "Math"]),
    ("Office", 87, 281, [10, 11, 14, 39, 42], ["Document", "Text"]),
    ("Multimedia", 75, 30, [7, 15, 16, 17, 18], ["Media", "Photography"]),
    ("Industry", 164, 338, [65, 67, 68, 69, 70], ["Electrical", "Buildings", "Development"]),
    ("Transportation", 118, 1077, [472, 310, 471, 317, 304], ["Vehicles", "Map"]),
    ("Environment", 157, 209, [209, 210, 211, 1192, 1208], ["Nature", "Weather", "Animals", "Map"]),
    ("People", 113, 997, [356, 363, 364, 394, 396], ["Mood", "Gender", "Gestures", "Health"]),
    ("Food", 194, 1122, [419, 420, 421, 422, 725], ["Food"]),
    ("Objects", 216, 121, [1, 8, 9, 38, 58], ["Devices", "Computers", "Laundry"]),
    ("Symbols", 186, 294, [242, 243, 244, 245, 247], ["Symbols", "Zodiac", "Shapes", "Logic"]),
    ("Goods", 168, 1127, [520, 521, 525, 758, 795], ["E-commerce", "Sport", "Games"]),
]
LAST = 1600


def main(package):
    outline = os.path.join(package, "categories", "outline")
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    target = os.path.join(root, "data", "icons", "tabler")
    taken = set()
    files = []  # per group, in order
    for name, size, _, _, themes in GROUPS:
        chosen = []
        for theme in themes:
            for svg in sorted(os.listdir(os.path.join(outline, theme))):
                if len(chosen) < size and svg not in taken:
                    taken.add(svg)
                    chosen.append(os.path.join(theme, svg))
        files.append(chosen)
    reserved = set()
    for _, _, rep, first, _ in GROUPS:
        reserved.update(first + [rep])
    free = (n for n in range(1, LAST + 1) if n not in reserved)
    lines = []
    for (name, size, rep, first, _), chosen in zip(GROUPS, files):
        wanted = first + ([rep] if rep not in first else [])
        numbers = wanted[: len(chosen)] + [next(free) for _ in range(len(chosen) - len(wanted))]
        for number, path in zip(numbers, chosen):
            base = os.path.basename(path)
            shutil.copyfile(os.path.join(outline, path), os.path.join(target, base))
            lines.append(f"{name} {number} {base}")
    header = [
        "# The entry pictures: group, picture number (an entry's icon value), file under tabler/.",
        "# Lines of a group in its order; the representative picture of a group is named by the",
        "# picker. Tabler icons 3.56.0 (MIT licence, see LICENSE); written by",
        "# tools/make-pictures.py.",
    ]
    with open(os.path.join(root, "data", "icons", "pictures.txt"), "w") as out:
        out.write("\n".join(header + lines) + "\n")


if __name__ == "__main__":
    main(sys.argv[1])
