#!/usr/bin/env python3
"""Prints the data document of a selection report page as one JSON text, whether the
page holds it whole ("const D = {...};") or with the main table's rows in blocks after
the script ('<script type="application/json" class="rows">[...]</script>'), with the generation time blanked, so
that pages of both forms can be compared byte for byte. A page that carries the main table
column by column ('<script type="application/json" class="col">{...}</script>') gives its
head and then its column blocks as they are, comparable with pages of that form:
    report_data_text.py PAGE.html > DATA.json
"""
import re
import sys

TABLE_ROWS = b',"rows":[]},"analytics":'
BLOCK = b'<script type="application/json" class="rows">'
COLUMN = b'<script type="application/json" class="col">'


def main(path):
    head = None
    blocks = []
    columns = []
    with open(path, 'rb') as page:
        for line in page:
            if line.startswith(b'const D = '):
                head = line[len(b'const D = '):].rstrip(b'\n').rstrip(b';')
            elif line.startswith(COLUMN):
                columns.append(line)
            elif line.startswith(BLOCK):
                blocks.append(line[len(BLOCK) + 1:-len(b']</script>\n')])
    if head is None:
        sys.exit(path + ': no data document')
    head = re.sub(rb'"generated":"[^"]*"', b'"generated":""', head)
    out = sys.stdout.buffer
    if blocks:
        at = head.index(TABLE_ROWS) + len(b',"rows":[')
        out.write(head[:at])
        out.write(b','.join(b for b in blocks if b))
        out.write(head[at:])
    else:
        out.write(head)
    out.write(b'\n')
    for line in columns:
        out.write(line)


if __name__ == '__main__':
    main(sys.argv[1])
