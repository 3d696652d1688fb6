/*
 * Defines the polling cycle counter; each thread starts at zero.
 */
#include "CycleCount.h"

thread_local uint32_t uiLoops = 0;
