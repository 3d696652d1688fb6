// The check of one string's data file as gn5main wrote it: every header is
// printed, the check codes, versions and types are tested, and the jar
// records of the file are loaded into the store (jars the store lacks are
// created first). Each function answers 0 when every test passed, else -1.
#pragma once
#include <cstdint>
#include <cstdio>

int CheckStringFile(uint16_t string);
// The objects at the file's position; a null file gives -1.
int CheckStringData(FILE* file, uint16_t string);
int CheckAnalogProperty(FILE* file);
int CheckDiscreteProperty(FILE* file);
// Loads the jar object into row `row` of the jar table, unless that jar
// holds a change not saved yet: then the store's record and its update
// counter are kept and the console says what the file holds.
int CheckjarData(FILE* file, uint16_t jar, uint16_t row);
