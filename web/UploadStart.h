// The start of the upload program, which runs the firmware job that the
// pages post into the shared upload record.
#pragma once
#include <cstdint>
#include <string>

// Starts gn5upload unless it runs already; true when it was started now
// (the caller then waits 10 ms before it goes on).
bool StartUploadProcess(uint8_t operation);
// Collects the upload programs that have ended, so none is left defunct.
void ReapUploadPrograms();
// The program started: DevicePath("/home/admin/bin/gn5upload").
std::string UploadProgramPath();
// A firmware file is named by a plain file name inside the firmware folder.
bool IsPlainFileName(const char* name);
