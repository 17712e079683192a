"""Prints the cells of an .xlsx as JSON, as a spreadsheet program reads them back.

{"sheets": [names], "merged": ["A1:L1"], "columns": {"A": size or null},
 "title": workbook title or null,
 "cells": {"A1": {"value": ..., "type": "s"|"n", "size": 10.0, "bold": false, "align": "center"|null}}}
"""
import json
import sys

import openpyxl
from openpyxl.utils import get_column_letter

book = openpyxl.load_workbook(sys.argv[1])
sheet = book.worksheets[0]
cells = {}
for row in sheet.iter_rows():
    for cell in row:
        if cell.value is None:
            continue
        cells[cell.coordinate] = {
            "value": cell.value,
            "type": cell.data_type,
            "size": cell.font.sz if cell.font else None,
            "bold": bool(cell.font and cell.font.b),
            "align": cell.alignment.horizontal if cell.alignment else None,
        }
columns = {}
for i in range(1, 32):
    letter = get_column_letter(i)
    dim = sheet.column_dimensions.get(letter)
    columns[letter] = dim.font.sz if dim is not None and dim.font is not None else None
json.dump({"sheets": book.sheetnames, "merged": [str(r) for r in sheet.merged_cells.ranges],
           "columns": columns, "cells": cells, "title": book.properties.title}, sys.stdout, ensure_ascii=False)
