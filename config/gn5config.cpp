// gn5config: the operator's configuration console.
#include "ConsoleScreens.h"

int main() { return Gn5ConfigMain(); }
