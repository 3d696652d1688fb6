// Every absolute path of the device goes through DevicePath, which puts it
// under the root directory named by GN5_ROOT (unset or empty on the device).
#pragma once
#include <string>
#include <string_view>

std::string DevicePath(std::string_view devicePath);
