/*
 * Starts the upload program and returns its result as the exit status.
 */
#include "Upload.h"

int main() { return Gn5Upload(); }
