// The DNP3 map a fresh root starts with, so that the outstation serves the
// plant out of the box: every object of the site, of each string and of each
// jar that the outstation knows is a point, at its own position. Binary
// inputs report events: the alarm levels of a string's analog values in
// class 1, those of a jar's in class 2, sensor and communication faults,
// discharge and electrolyte alarms in class 3.
#pragma once
#include <string>

namespace gn5launch {

// The map file's text.
std::string DefaultDnp3Map();

// Writes the map into a root that has no DNP3 map file yet. 0 written, 1 the
// root already had one, -1 with *error set.
int SeedDnp3Map(const std::string& root, std::string* error);

}  // namespace gn5launch
