#!/usr/bin/env python3
"""Independent checker of the controller's CSV log files.

Written from the log formats alone, not from the controller's code:
  - every line ends in CR LF, and nothing else ends a line;
  - fields are plain (no quoting): read with csv.QUOTE_NONE;
  - a data line starts "V11" (string and virtual-string logs: "V11 NNN"),
    then an apostrophe and four digits that equal the line's byte length
    (CR LF included), then the date MM/DD/YYYY and the time HH:MM:SS;
  - a header line starts "H11" (string logs: "H11 NNN Jars") and carries
    the column titles; the last header above a data line describes it:
    same number of fields (the "+J" titles of combined virtual strings
    describe other files and have no field), and each field matches the
    pattern of its column;
  - the lines that mark a discharge or recharge carry exactly one text.

Usage: check_gn5_logs.py PATH...  (files, or folders searched for *.csv
and *.arcNN).  Exit status 0 when every file passes, 1 otherwise.
"""
import csv
import os
import re
import sys

DATE = re.compile(r"^(0[1-9]|1[0-2])/(0[1-9]|[12][0-9]|3[01])/[0-9]{4}$")
TIME = re.compile(r"^([01][0-9]|2[0-3]):[0-5][0-9]:[0-5][0-9]$")
LENGTH = re.compile(r"^'[0-9]{4}$")
DATA_FIRST = re.compile(r"^V11( [0-9]{3})?$")
HEADER_FIRST = re.compile(r"^H11( [0-9]{3} Jars)?$")
MARKS = {"Discharge Start", "Discharge End", "Recharge Start", "Recharge End"}

ONE_DECIMAL = r"[0-9]+\.[0-9]"
THREE_DECIMALS = r"[0-9]+\.[0-9]{3}"
COLUMN_PATTERNS = [
    (r"^Length$", r"'[0-9]{4}"),
    (r"^Date$", DATE.pattern[1:-1]),
    (r"^Time$", TIME.pattern[1:-1]),
    (r"^A/M$", r"Auto|Man"),
    (r"^String$", r"[0-9]+|[A-C]|[0-9]+\.[0-9]+|"),
    (r"^String Name$", r"[^,\r\n]*"),
    (r"^String V$", r"NA|0|" + ONE_DECIMAL),
    (r"^Discharge Stat$",
     r"Normal|Discharge|Discharge \((Current Sensor|String Voltage|Simulated|Virtual String|RIM Discharge Sensor)\)"
     r"|Recharge \(Post Discharge Time\)|"),
    (r"^Float [IA]$", r"na|0|-?" + THREE_DECIMALS),
    (r"^Discharge I$", r"na|-?[0-9]+"),
    (r"^Ripple [IA]$", r"na|NA|0|" + ONE_DECIMAL),
    (r"^Jar Delta V$", r"0|" + THREE_DECIMALS),
    (r"^Sensor Com$", r"Normal|Failed|"),
    (r"^Jar [ 0-9]{2,3} V$", r"|na|0|" + THREE_DECIMALS),
    (r"^Jar [ 0-9]{2,3} S\(Cell\)$", r"|na|[0-9]+"),
    (r"^Jar [ 0-9]{2,3} T$", r"|na|-?[0-9]+"),
    (r"^Remaining Ah$", r"na|NA|0|" + ONE_DECIMAL),
    (r"^SOC %$", r"na|0|[0-9]+\.[0-9]{2}"),
    (r"^(Ambient C|T[1-5] C|MaxBSdeltaT|MaxDeltaT)$", r"NA|0|-?" + ONE_DECIMAL),
    (r"^HoursSinceDis$", r"-?[0-9]+"),
]
COMBINED_TITLE = re.compile(r"^\+J[ 0-9]{3}-[ 0-9]{3} S[1-6]$")


def column_pattern(title):
    for name, pattern in COLUMN_PATTERNS:
        if re.match(name, title):
            return re.compile("^(" + pattern + ")$")
    return None


def fields_of(text):
    return next(csv.reader([text], delimiter=",", quoting=csv.QUOTE_NONE, strict=True))


def check_file(path):
    problems = []
    with open(path, "rb") as stream:
        data = stream.read()
    if not data:
        return problems
    if not data.endswith(b"\r\n"):
        problems.append("the file does not end in CR LF")
    raw_lines = data.split(b"\r\n")
    if raw_lines and raw_lines[-1] == b"":
        raw_lines.pop()
    header = None  # (titles, patterns)
    for number, raw in enumerate(raw_lines, 1):
        where = "%s:%d" % (path, number)
        if b"\r" in raw or b"\n" in raw:
            problems.append("%s: a line break other than CR LF" % where)
            continue
        try:
            text = raw.decode("latin-1")
            fields = fields_of(text)
        except csv.Error as error:
            problems.append("%s: %s" % (where, error))
            continue
        if not fields:
            problems.append("%s: empty line" % where)
            continue
        if HEADER_FIRST.match(fields[0]):
            titles = [t for t in fields[1:] if not COMBINED_TITLE.match(t)]
            if titles[:3] != ["Length", "Date", "Time"]:
                problems.append("%s: header titles do not begin Length,Date,Time" % where)
            header = titles
            jars = re.match(r"^H11 ([0-9]{3}) Jars$", fields[0])
            if jars:
                per_jar = [t for t in titles if re.match(r"^Jar [ 0-9]{2,3} V$", t)]
                if per_jar and len(per_jar) != int(jars.group(1)) and len(per_jar) != min(int(jars.group(1)), 240):
                    problems.append("%s: %d jar titles under a header of %s jars" % (where, len(per_jar), jars.group(1)))
            continue
        if not DATA_FIRST.match(fields[0]):
            problems.append("%s: first field %r" % (where, fields[0]))
            continue
        if len(fields) < 5:
            problems.append("%s: only %d fields" % (where, len(fields)))
            continue
        if not LENGTH.match(fields[1]):
            problems.append("%s: length field %r" % (where, fields[1]))
        elif int(fields[1][1:]) != len(raw) + 2:
            problems.append("%s: length field %s, line of %d bytes" % (where, fields[1], len(raw) + 2))
        if not DATE.match(fields[2]):
            problems.append("%s: date %r" % (where, fields[2]))
        if not TIME.match(fields[3]):
            problems.append("%s: time %r" % (where, fields[3]))
        if len(fields) == 5 and fields[4] in MARKS:
            continue
        if header is None:
            continue  # the queue logs have no header
        if len(fields) - 1 != len(header):
            problems.append("%s: %d fields under a header of %d" % (where, len(fields), len(header) + 1))
            continue
        for title, value in zip(header, fields[1:]):
            pattern = column_pattern(title)
            if pattern is None:
                problems.append("%s: unknown column title %r" % (where, title))
            elif not pattern.match(value):
                problems.append("%s: column %r holds %r" % (where, title, value))
    return problems


def log_files(paths):
    for path in paths:
        if os.path.isdir(path):
            for folder, _, names in os.walk(path):
                for name in sorted(names):
                    if name.endswith(".csv") or re.search(r"\.arc[0-9]{2}$", name):
                        yield os.path.join(folder, name)
        else:
            yield path


def main(arguments):
    failed = False
    checked = 0
    for path in log_files(arguments):
        checked += 1
        for problem in check_file(path):
            failed = True
            print(problem)
    print("checked %d log files: %s" % (checked, "FAILED" if failed else "ok"))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
