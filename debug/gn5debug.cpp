/*
 * Hands the command line to Gn5Debug, whose result becomes the exit status.
 */
#include "DebugConsole.h"

int main(int argc, char** argv) { return Gn5Debug(argc, argv); }
