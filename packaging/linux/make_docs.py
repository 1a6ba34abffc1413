#!/usr/bin/env python3
"""Documents of the installation, made at build time from the sources:

  make_docs.py html OUT_DIR PAGE.md...        each page as OUT_DIR/PAGE.html (links between
                                              the pages follow them to .html)
  make_docs.py changelog CHANGES.md PACKAGE REVISION MAINTAINER OUT.gz
                                              the Debian changelog from the release notes
  make_docs.py manpage CHANGES.md PROGRAM DESCRIPTION OUT.gz
                                              a manual page from PROGRAM --help and --version

Compressed files carry no time stamp or name, so the same sources give the same bytes.
"""
import datetime
import email.utils
import gzip
import html
import os
import re
import subprocess
import sys

RELEASE = re.compile(r"^## (\d+(?:\.\d+)+) \S+ (\d{4}-\d{2}-\d{2})\s*$")


def write_gzip(path, data):
    tmp = path + ".tmp"
    with open(tmp, "wb") as raw:
        with gzip.GzipFile(filename="", mode="wb", fileobj=raw, compresslevel=9, mtime=0) as out:
            out.write(data)
    os.replace(tmp, path)


def releases(changes):
    """[(version, date, [item text])] in file order, newest first."""
    found = []
    with open(changes, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            m = RELEASE.match(line)
            if m:
                found.append((m.group(1), m.group(2), []))
            elif found and line.startswith("- "):
                found[-1][2].append(line[2:].strip())
            elif found and found[-1][2] and line.startswith("  ") and line.strip():
                found[-1][2][-1] += " " + line.strip()
    if not found:
        sys.exit(f"{changes}: no release heading of the form '## 2.0 — 2026-12-18'")
    return found


def release_time(date):
    return datetime.datetime.strptime(date, "%Y-%m-%d").replace(tzinfo=datetime.timezone.utc)


def wrap(text, first, rest, width=80):
    lines, line = [], first
    for word in text.split():
        if len(line) + len(word) + 1 > width and line.strip() not in ("", first.strip()):
            lines.append(line.rstrip())
            line = rest
        line += word + " "
    lines.append(line.rstrip())
    return "\n".join(lines)


def plain(text):
    """Markdown inline marks removed, for the changelog's plain text."""
    text = re.sub(r"\[([^\]]*)\]\([^)]*\)", r"\1", text)
    return text.replace("`", "").replace("**", "")


def changelog(changes, package, revision, maintainer, out):
    parts = []
    for version, date, items in releases(changes):
        when = email.utils.format_datetime(release_time(date).replace(hour=12))
        body = "\n".join(wrap(plain(item), "  * ", "    ") for item in items) or "  * Release."
        parts.append(f"{package} ({version}-{revision}) unstable; urgency=medium\n\n{body}\n\n"
                     f" -- {maintainer}  {when}\n")
    write_gzip(out, "\n".join(parts).encode("utf-8"))


def manpage(changes, program, description, out):
    _, date, _ = releases(changes)[0]
    env = dict(os.environ, SOURCE_DATE_EPOCH=str(int(release_time(date).timestamp())),
               QT_QPA_PLATFORM="offscreen", ASAN_OPTIONS="detect_leaks=0")
    page = subprocess.run(["help2man", "--no-info", "--section=1", "--name=" + description, program],
                          env=env, check=True, capture_output=True).stdout
    write_gzip(out, page)


STYLE = """body{max-width:60em;margin:2em auto;padding:0 1em;font-family:'DejaVu Sans',sans-serif;
line-height:1.45;color:#1f2328}code,pre{font-family:'DejaVu Sans Mono',monospace;background:#f3f4f6}
pre{padding:.6em;overflow-x:auto}table{border-collapse:collapse;margin:1em 0}
th,td{border:1px solid #d0d7de;padding:.3em .6em;vertical-align:top;text-align:left}
th{background:#f3f4f6}img{max-width:100%}nav{margin-bottom:1.5em;font-size:.9em}"""


def github_slug(text, separator="-"):
    """Heading anchors as the Markdown pages' own links spell them (GitHub's rule): lower
    case, punctuation dropped, each blank a hyphen."""
    text = re.sub(r"[^\w\- ]", "", text.strip().lower())
    return text.replace(" ", separator)


def html_pages(out_dir, pages):
    import markdown
    names = {os.path.splitext(os.path.basename(p))[0] for p in pages}
    link = re.compile(r'href="([A-Za-z0-9_.-]+)\.md(#[^"]*)?"')

    def to_html(m):
        name, anchor = m.group(1), m.group(2) or ""
        return f'href="{name}.html{anchor}"' if name in names else m.group(0)

    os.makedirs(out_dir, exist_ok=True)
    for page in pages:
        with open(page, encoding="utf-8") as f:
            text = f.read()
        title = next((l[2:].strip() for l in text.splitlines() if l.startswith("# ")), "Quellin")
        body = markdown.markdown(text, extensions=["tables", "fenced_code", "toc"],
                                 extension_configs={"toc": {"slugify": github_slug}}, output_format="html5")
        body = link.sub(to_html, body)
        nav = '<nav><a href="user-guide.html">User guide</a></nav>' if "user-guide" in names else ""
        doc = (f'<!DOCTYPE html>\n<html lang="en">\n<head>\n<meta charset="utf-8">\n'
               f"<title>{html.escape(title)}</title>\n<style>{STYLE}</style>\n</head>\n"
               f"<body>\n{nav}\n{body}\n</body>\n</html>\n")
        target = os.path.join(out_dir, os.path.splitext(os.path.basename(page))[0] + ".html")
        with open(target + ".tmp", "w", encoding="utf-8") as f:
            f.write(doc)
        os.replace(target + ".tmp", target)


def main(argv):
    if len(argv) >= 3 and argv[0] == "html":
        html_pages(argv[1], argv[2:])
    elif len(argv) == 6 and argv[0] == "changelog":
        changelog(*argv[1:])
    elif len(argv) == 5 and argv[0] == "manpage":
        manpage(*argv[1:])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv[1:])
