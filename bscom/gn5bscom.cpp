#include "BsCom.h"

int main() { return Gn5BsCom(); }
