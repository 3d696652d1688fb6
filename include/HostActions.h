// Actions on the host system that the programs take: setting the system
// clock and running the device's shell commands. On the device each is the
// real call. A PC build never touches its host: each action is appended as
// one line "action, arguments, result" to a journal under the root, the
// module's fake hardware-clock script is emulated with a time file under the
// root, and a test can make chosen actions fail.
#pragma once
#include <sys/time.h>

#include <string>

// settimeofday of the system clock: 0, or -1 with errno set.
int HostSetTimeOfDay(const struct timeval* tv);

// Runs one shell command of the device, written with its device paths;
// answers the status that system() answers. The PC form runs nothing: it
// emulates the fake hardware-clock script and answers 0 for other commands.
int HostSystem(const char* command);

#ifndef GN5_DEVICE
// The journal: DevicePath("/var/log/gn5host.journal").
std::string HostJournalPath();

// The time file of the emulated fake hardware clock: one line
// "YYYY-MM-DD HH:MM:SS" in UTC, DevicePath("/etc/fake-hwclock.data").
std::string HostFakeHwClockPath();

// Makes the next `times` actions named `action` ("settimeofday", "system")
// whose arguments begin with `argumentPrefix` answer `result`, with errno
// set to `error`. Kept in a file under the root, so it reaches every program
// of the root. 0, or -1 when the file cannot be written.
int HostInjectFailure(const char* action, const char* argumentPrefix, int result, int error, int times);
void HostClearInjections();
#endif
