#!/usr/bin/python3
"""The values the settings store keeps, read from the program's own table
(src/option/SettingsTable.h): one `name default` line each, in the store's order.

For the scripts and Python tests, which cannot include the header: they read the names and
first-run values from the one place that declares them. Imported, `stored_values()` gives
the same as a list of (name, default) pairs.

Usage: settings-table.py [HEADER]
"""

import pathlib
import re
import sys

HEADER = pathlib.Path(__file__).resolve().parent.parent / "src" / "option" / "SettingsTable.h"
# A row: Stored<&Record::Field, Record>("name", default[, "edit"])
ROW = re.compile(r'Stored<&\w+::\w+,\s*\w+>\("(\w+)",\s*(\d+)')
# The tables in the store's order.
TABLES = ("kProbeSettingValues", "kLogFontValues")


def stored_values(header=HEADER):
    text = pathlib.Path(header).read_text(encoding="utf-8")
    values = []
    for table in TABLES:
        start = text.index(table + "[]")
        body = text[start:text.index("};", start)]
        values += [(name, default) for name, default in ROW.findall(body)]
    if not values:
        raise ValueError(f"no stored values found in {header}")
    return values


def main(argv):
    for name, default in stored_values(argv[1] if len(argv) > 1 else HEADER):
        print(name, default)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
