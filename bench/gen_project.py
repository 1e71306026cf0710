#!/usr/bin/env python3
"""Write a deterministic documentation project for the publish benchmark.

Usage: gen_project.py DIR SLUG [--pages N] [--images N] [--image-kib K]

Pages are Markdown with a heading, pseudo-random prose, a few links to other
pages and a few image references; images are random bytes with .png names
whose sizes average K KiB (uniform between K/2 and 3K/2). The same seed gives
the same bytes on every run, so results compare across machines and commits.
"""

import argparse
import os
import random

WORDS = (
    "service request token upload page image platform client server cache "
    "hash folder project release build deploy config header body stream "
    "record lock publish markdown link asset version query answer error"
).split()
SECTIONS = 10


def page_path(i):
    return f"docs/section{i % SECTIONS:02d}/page{i:04d}.md"


def page_text(rng, i, pages, images):
    lines = [f"# Page {i} about {rng.choice(WORDS)} {rng.choice(WORDS)}", ""]
    for _ in range(rng.randint(6, 12)):
        lines.append(" ".join(rng.choice(WORDS) for _ in range(rng.randint(40, 80))) + ".")
        lines.append("")
    for _ in range(3):
        j = rng.randrange(pages)
        target = page_path(j)[len("docs/"):]
        lines.append(f"See [page {j}](../{target}) for more.")
    for _ in range(2):
        k = rng.randrange(images)
        lines.append(f"![figure {k}](../img/img{k:03d}.png)")
    lines.append("")
    return "\n".join(lines)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("dir")
    ap.add_argument("slug")
    ap.add_argument("--pages", type=int, default=1000)
    ap.add_argument("--images", type=int, default=200)
    ap.add_argument("--image-kib", type=int, default=200)
    ap.add_argument("--seed", type=int, default=20240601)
    a = ap.parse_args()

    text_rng = random.Random(a.seed)
    byte_rng = random.Random(a.seed + 1)
    os.makedirs(os.path.join(a.dir, "docs", "img"), exist_ok=True)
    for s in range(SECTIONS):
        os.makedirs(os.path.join(a.dir, "docs", f"section{s:02d}"), exist_ok=True)

    with open(os.path.join(a.dir, "velto.yaml"), "w") as f:
        f.write(f"service: Bench {a.slug}\nslug: {a.slug}\n"
                "description: Generated project for the publish benchmark\n"
                "config:\n    docsFolder: docs\n    readmePath: README.md\n")
    with open(os.path.join(a.dir, "README.md"), "w") as f:
        f.write("# Bench project\n\nStart at [the first page](docs/section00/page0000.md).\n")
    for i in range(a.pages):
        with open(os.path.join(a.dir, page_path(i)), "w") as f:
            f.write(page_text(text_rng, i, a.pages, a.images))
    low, high = a.image_kib * 512, a.image_kib * 1536
    for k in range(a.images):
        with open(os.path.join(a.dir, "docs", "img", f"img{k:03d}.png"), "wb") as f:
            f.write(byte_rng.randbytes(byte_rng.randint(low, high)))


if __name__ == "__main__":
    main()
