#include "LogProgram.h"

int main(int argc, char** argv) { return Gn5Log(argc, argv); }
