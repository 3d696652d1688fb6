// gn5launch: boots the controller on a PC (see Launcher.h).
#include "Launcher.h"

int main(int argc, char** argv) { return gn5launch::LauncherMain(argc, argv); }
