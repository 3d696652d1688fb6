#include "RemCom.h"

int main(int argc, char** argv) { return Gn5RemCom(argc, argv); }
