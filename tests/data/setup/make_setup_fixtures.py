#!/usr/bin/env python3
"""Writes the set-up file and battery model fixtures of the tests.

usage: make_setup_fixtures.py <folder> [--vst N]

<folder>/SETUP.CSV      a small site as a commissioning spreadsheet exports it:
                        site rows, string 1 with 24 jars, string 2 without
                        jars, columns for combined string A and B and for the
                        split of string 1, two configured temperature groups;
                        the virtual-string mode is N (2 combined, 3 split;
                        default 2).
<folder>/batterySpecs.csv  several battery models with their currents to
                        cut-off for the 17 discharge times.

Both are written with the csv module: CR LF rows, cells holding commas quoted.
"""
import csv
import os
import sys

# Column 0 keyword, 1-6 strings, 7-9 combined A-C, 10-15 split parents 1-6,
# 16 a label for the reader of the sheet.
WIDTH = 17


def row(keyword, cells=None, label=""):
    """A row of the full width: `cells` maps a column to its value. A keyword
    searched with its comma ("#SV,") is the cell before that comma."""
    out = [keyword.rstrip(",")] + [""] * (WIDTH - 1)
    for column, value in (cells or {}).items():
        out[column] = value
    if label:
        out[WIDTH - 1] = label
    return out


def limit_block(keyword, label, columns):
    """A heading and its six rows (HIHI, HI, LO, LOLO, deadband, enable);
    `columns` maps a column to its six values."""
    rows = [row(keyword, label=label)]
    for i, name in enumerate(["HIHI", "HI", "LO", "LOLO", "Deadband", "Enable"]):
        rows.append(row(name, {c: values[i] for c, values in columns.items()}))
    return rows


def setup_rows(vst):
    rows = [
        row("Vantrel GN5 site set-up", label="Initial Cell Admittance and String Voltage limits follow"),
        row("#sn,", {1: "Plant, North"}),
        row("#sl,", {1: "Building 4, Room 12"}),
        ["#si", "", "", "", "", "", "", "", "", "30"],
        ["#snmp", "", "", "", "", "", "", "", "", "1"],
        ["#web", "", "", "", "", "", "", "", "", "1"],
        ["#vst", "", "", "", "", "", "", "", "", str(vst)],
        ["#csdis", "", "", "", "", "", "", "", "", "2"],
        ["#csmaj", "", "", "", "", "", "", "", "", "3"],
        ["#csmin", "", "", "", "", "", "", "", "", "1"],
        row("#n1,", {1: "Main Bank, String 1"}),
        row("#n2,", {1: "Float Only"}),
        row("#na,", {1: "Combined A"}),
        row("#nb,", {1: "Combined B"}),
        row("#ivs,", {1: "A", 2: "B"}, label="strings in A to C"),
        row("#jars", {1: "24"}),
        row("#type", {1: "2"}),
        row("#volt", {1: "2"}),
        row("#add", {1: "49.5", 7: "48.2", 8: "47.0", 10: "24.6"}),
        row("#eq", {1: "1"}),
        row("#csa", {7: "1"}),
        row("#jss", {1: "12"}),
        row("#sss", {1: "2"}),
    ]
    rows += limit_block("#SV,", "String Voltage", {
        1: ["56.4", "55.2", "50.4", "48.0", "0.5", "15"],
        7: ["57.0", "56.0", "51.0", "49.0", "0.4", "15"],
        10: ["28.2", "27.6", "25.2", "24.0", "0.3", "15"]})
    rows += limit_block("#SDE,", "Jar Voltage Delta", {1: ["0.5", "0.25", "", "", "0.01", "12"]})
    rows += limit_block("#SF,", "Float Current", {
        1: ["500", "300", "-100", "-200", "10", "15"],
        2: ["800", "600", "-150", "-300", "20", "15"]})
    rows += limit_block("#SDC,", "Discharge Current", {1: ["300", "200", "", "", "5", "12"]})
    rows += limit_block("#SR,", "Ripple Current", {
        1: ["5.5", "4.5", "", "", "0.2", "12"],
        2: ["6.5", "5.0", "", "", "0.3", "12"]})
    rows += [
        row("#SDA", {1: "3", 7: "2", 10: "3"}),
        row("#SSC", {1: "2", 7: "3", 10: "2"}),
        row("#SAAA", {1: "2", 7: "2", 10: "3"}),
        row("#SAABA", {1: "3", 7: "4", 10: "2"}),
        row("#SAAC", {1: "-30", 7: "-25", 10: "-35"}),
        row("#SCC", {1: "2", 2: "3", 7: "3", 10: "2"}),
        row("#init", {1: "1500", 7: "1400"}),
    ]
    rows += limit_block("#JV,", "Jar Voltage", {
        1: ["2.45", "2.35", "2.05", "1.95", "0.02", "15"],
        7: ["2.50", "2.40", "2.00", "1.90", "0.03", "15"]})
    rows += limit_block("#JT,", "Jar Temperature", {1: ["45", "40", "10", "5", "1", "15"]})
    rows += limit_block("#JA,", "Admittance Change", {1: ["50", "30", "-30", "-50", "2", "15"]})
    rows += [
        row("#JEW", {1: "3"}),
        row("#JEL", {1: "2"}),
        row("#qvge", {1: "1", 2: "2"}),
        row("#qvgar", {1: "1", 2: "1"}),
        row("#qvgai", {1: "1", 2: "2"}),
        row("#qvgjtr", {1: "1", 2: "1"}),
        row("#qvgjt1", {1: "3", 2: "5"}),
        row("#qvgjt2", {1: "4", 2: "6"}),
        row("#qvgjt3", {1: "7"}),
        row("#qvgcbr", {1: "1", 2: "1"}),
        row("#qvgcbo", {1: "2", 2: "5"}),
        row("#qvbs", {1: "1", 2: "2"}),
        row("#QVSSA", {1: "3", 2: "2", 3: "1", 4: "9"}),
        row("#QVRIC", {1: "3"}),
        row("#QVTSC", {1: "2"}),
        row("#QVROC", {1: "3"}),
        row("#QVCMC", {1: "2"}),
        row("#QVCTC", {1: "3"}),
    ]
    rows += limit_block("#QVT,", "Temperatures", {
        1: ["40.0", "35.0", "5.0", "0.0", "0.5", "15"],
        2: ["50.0", "45.0", "10.0", "5.0", "0.5", "15"],
        3: ["8.0", "5.0", "", "", "0.5", "12"]})
    rows += [
        row("#cemdt", {1: "35.5"}),
        row("#cefcl", {1: "5.5"}),
        row("#ceal", {1: "2"}),
        row("#trtsd", {1: "72"}),
        row("#trmdt", {1: "20.0"}),
        row("#trfcl", {1: "6.0"}),
        row("#tral", {1: "3"}),
        row("#batsd", {1: "36"}),
        row("#bamdt", {1: "15.0"}),
        row("#bafcc", {1: "650"}),
        row("#bafcb", {1: "45"}),
        row("#baal", {1: "2"}),
        row("#QVAA", {1: "2"}),
        row("#QVEN", {1: "1"}),
        ["$"],
    ]
    return rows


# Model, cells per jar, Ah, life in years, admittance, then the currents to
# cut-off for 1, 3, 5, 10, 15, 30, 45, 60, 120, 180, 240, 300, 360, 420, 480,
# 600 and 1200 minutes.
SPECS = [
    ["Model", "Cells", "Ah", "Life", "Admittance"] + [f"{t} min" for t in
        [1, 3, 5, 10, 15, 30, 45, 60, 120, 180, 240, 300, 360, 420, 480, 600, 1200]],
    ["TEST-400", "6", "100", "10", "1500",
     "400", "250", "200", "150", "120", "80", "60", "50", "30", "22", "18", "15", "13", "11", "10", "8", "4"],
    ["HX-12-200", "6", "200", "12", "1800",
     "900", "600", "480", "300", "240", "160", "120", "100", "60", "44", "36", "30", "28", "27", "25", "16", "8"],
    # Whole amperes are read; the fraction is cut off. Three times have no point.
    ["OPZ-2V", "1", "600", "20", "4000",
     "1500.7", "", "abc", "900", "", "500", "400", "320", "200", "150", "120", "100", "90", "80", "70", "60", "35"],
    # 20 currents: only the first 17 are read.
    ["LONG-20", "6", "50", "8", "900",
     "100", "90", "80", "70", "60", "50", "40", "30", "20", "19", "18", "17", "16", "15", "14", "13", "12",
     "11", "10", "9"],
    ["Note, these are test models", "", "", "", ""],
]


def write_rows(path, rows):
    with open(path, "w", newline="", encoding="latin-1") as f:
        csv.writer(f, lineterminator="\r\n").writerows(rows)


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    folder = sys.argv[1]
    vst = 2
    if len(sys.argv) >= 4 and sys.argv[2] == "--vst":
        vst = int(sys.argv[3])
    os.makedirs(folder, exist_ok=True)
    write_rows(os.path.join(folder, "SETUP.CSV"), setup_rows(vst))
    write_rows(os.path.join(folder, "batterySpecs.csv"), SPECS)


if __name__ == "__main__":
    main()
