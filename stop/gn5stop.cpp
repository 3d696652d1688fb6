/*
 * Exits with Gn5Stop's status, so even an orderly stop reports 1.
 */
#include "StopProgram.h"

int main() { return Gn5Stop(); }
