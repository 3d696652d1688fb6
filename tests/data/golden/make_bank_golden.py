#!/usr/bin/env python3
"""Writes a reference bank file from the documented layouts alone.

Independent of the C++ code: every offset, width and constant below comes
from the format tables of the data-file container, the bank record and the
analog property record. The unit tests read this file with the C++ reader
and compare the C++ writer's output with it byte for byte.

    make_bank_golden.py OUTPUT_DIRECTORY
writes bank3.d: bank 3, whose record lies in row 0 of the bank table, and the
analog property of its remaining run time. The values are those the unit
test sets.
"""
import os
import sys

BANK = 3
ROW = 0
BANK_RECORD_SIZE = 200
REMAINING_RUNTIME_OFFSET = 110    # usVtlBatBankRemainingRuntime in the bank record
ANALOG_PROPERTY_SIZE = 84


sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from golden_container import ABSENT_SEGMENT, FRESH_SEGMENT, file_header, object_header, put, segment, text  # noqa: E402,E501

IT_BANK = 21
FOT_BANK = 26
ANALOG_DATA = 3


def bank_header():
    # Segment two marked absent, the others as initialised.
    return file_header([segment(IT_BANK, 1, 1, 0), ABSENT_SEGMENT] + [FRESH_SEGMENT] * 4)


# ------------------------------------------------------------ the records

def bank_record():
    """Bytes 0 to 99 of the bank record: its stored settings."""
    r = bytearray(100)
    put(r, 0, "H", 0xAEEA)          # usVtlBatBankInitialized
    put(r, 2, "BB", 4, 2)           # discharge-current module and input
    put(r, 4, "H", 75)              # usVtlBatBankEstimatedLoad
    put(r, 6, "H", 0)               # usSpare
    put(r, 8, "I", 1)               # uiVtlBatBankDischargeStartTime, monotonic seconds
    for i in range(12, 100):        # cSpare: kept as stored
        r[i] = (i * 3) & 0xFF
    return bytes(r)


def remaining_runtime_property():
    """Bytes 0 to 79 of the analog property record."""
    r = bytearray(80)
    put(r, 0, "i", ROW * BANK_RECORD_SIZE + REMAINING_RUNTIME_OFFSET)  # valueOffset
    put(r, 4, "III", 2, 2, 17)      # nonvolatile, supported, rk_bank
    put(r, 16, "I", 3)              # LOLO and LO enabled
    put(r, 20, "hhhhh", 25, 90, 0, 0, 4)
    put(r, 30, "32s", text("Bank Remaining Runtime", 32))
    put(r, 64, "I", 1)              # nominal
    put(r, 68, "hH", 0, 1)          # alarm value, nothing pending
    put(r, 72, "I", 0)              # detection tick
    put(r, 76, "HH", 0, 0xAAAA)     # update counter (stored as 0), marker
    return bytes(r)


def bank_file():
    data = bank_header()
    data += object_header(FOT_BANK, 1, 100, BANK, "Bank") + bank_record()
    data += object_header(ANALOG_DATA, 1, 80, 1, "BankRemainingRuntimeAP") + remaining_runtime_property()
    assert len(data) == 460
    return data


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    with open(os.path.join(sys.argv[1], "bank%d.d" % BANK), "wb") as f:
        f.write(bank_file())


if __name__ == "__main__":
    main()
