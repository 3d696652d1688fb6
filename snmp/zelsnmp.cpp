/*
 * Hands the command line to ZelsnmpMain and exits with its result.
 */
#include "SnmpProgram.h"

int main(int argc, char** argv) { return ZelsnmpMain(argc, argv); }
