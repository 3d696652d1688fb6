#include "Supervisor.h"

int main(int argc, char** argv) { return Gn5Main(argc, argv); }
