// A directory of one test's own under /tmp, removed with everything in it
// when the test is done. Made as the device root, it is named by GN5_ROOT
// while it lives, so that every device path of the code under test lands in it.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <system_error>

class TemporaryRoot {
 public:
  TemporaryRoot() = default;
  TemporaryRoot(const TemporaryRoot&) = delete;
  TemporaryRoot& operator=(const TemporaryRoot&) = delete;
  ~TemporaryRoot() { Remove(); }

  // Makes /tmp/<prefix>-XXXXXX holding the device folders given, names it
  // GN5_ROOT and answers its path ("" when it could not be made).
  std::string MakeDeviceRoot(const char* prefix, std::initializer_list<const char*> folders = {}) {
    if (MakeFolder(prefix).empty()) return path_;
    setenv("GN5_ROOT", path_.c_str(), 1);
    deviceRoot_ = true;
    for (const char* folder : folders) std::filesystem::create_directories(path_ + folder);
    return path_;
  }

  // Makes /tmp/<prefix>-XXXXXX only, and answers its path.
  std::string MakeFolder(const char* prefix) {
    Remove();
    std::string pattern = std::string("/tmp/") + prefix + "-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
      ADD_FAILURE() << "cannot make " << pattern;
      return path_;
    }
    path_ = pattern;
    return path_;
  }

  // Removes the folder and all it holds, and forgets GN5_ROOT if it named it.
  void Remove() {
    if (deviceRoot_) unsetenv("GN5_ROOT");
    deviceRoot_ = false;
    if (path_.empty()) return;
    std::error_code error;
    std::filesystem::remove_all(path_, error);
    EXPECT_FALSE(error) << "cannot remove " << path_ << ": " << error.message();
    path_.clear();
  }

  // Hands the folder over: it is no longer removed with this object.
  void Release() {
    if (deviceRoot_) unsetenv("GN5_ROOT");
    deviceRoot_ = false;
    path_.clear();
  }

  const std::string& path() const { return path_; }

 private:
  std::string path_;
  bool deviceRoot_ = false;
};
