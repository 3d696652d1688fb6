// The count of completed polling cycles since gn5bscom started; the rules
// that wait for the cycles to settle (admittance, roll-ups) read it.
#pragma once
#include <cstdint>

// Raised by the polling cycle at its end, up to 0xFFFFFFFF.
extern thread_local uint32_t uiLoops;
