# Reads the table rows of an HTML file with Python's html.parser, for the
# report e-mail tests:
#
#   python3 read_table.py FILE
#
# Prints a JSON array of the rows, each an array of its cell texts (entities
# decoded); markup inside a cell would show up as an element, not as text.
import json
import sys
from html.parser import HTMLParser


class Table(HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.rows, self.cell, self.elements = [], None, 0

    def handle_starttag(self, tag, attrs):
        if tag == 'tr':
            self.rows.append([])
        elif tag in ('td', 'th'):
            self.cell = ''
        elif self.cell is not None:
            self.elements += 1

    def handle_endtag(self, tag):
        if tag in ('td', 'th') and self.cell is not None:
            self.rows[-1].append(self.cell)
            self.cell = None

    def handle_data(self, data):
        if self.cell is not None:
            self.cell += data


table = Table()
table.feed(open(sys.argv[1], encoding='utf-8').read())
table.close()
print(json.dumps({'rows': table.rows, 'elements_in_cells': table.elements}))
