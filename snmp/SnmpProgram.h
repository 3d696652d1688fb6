// zelsnmp: start-up, main loop and stop of the alarm engine and sub-agent.
#pragma once

// The program; answers its exit status.
int ZelsnmpMain(int argc, char** argv);

// The start-up preparation of the store's markers and settings.
void SnmpInit();
// One pass of the main loop after the start.
void SnmpLoopPass();
