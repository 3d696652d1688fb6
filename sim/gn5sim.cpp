// The simulated board as a daemon: the programs' register accesses arrive
// on its socket, tests and people control it with gn5simctl.
#include "SimServer.h"

int main(int argc, char** argv) { return gn5sim::SimDaemonMain(argc, argv); }
