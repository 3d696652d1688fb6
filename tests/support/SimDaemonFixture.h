// The board simulator daemon for tests with real processes: a private root,
// the daemon forked from the gn5sim program's body and answering, the store
// created, and the programs a test starts ended again.
#pragma once
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "CommonMemory.h"
#include "SharedMemory.h"
#include "SimServer.h"
#include "TemporaryRoot.h"

class SimDaemonFixture : public testing::Test {
 protected:
  // `options`: the daemon's command line after the program name.
  explicit SimDaemonFixture(std::vector<std::string> options) : options_(std::move(options)) {}

  void SetUp() override {
    const char* inNamespaces = std::getenv("GN5_IN_NAMESPACES");
    if (!inNamespaces || std::string(inNamespaces) != "1") {
      GTEST_SKIP() << "needs private namespaces (run through platform/in-namespaces)";
    }
    root_ = folder_.MakeDeviceRoot("gn5simd", {"/var/run"});
    ASSERT_FALSE(root_.empty());
    socket_ = root_ + "/var/run/gn5sim.sock";
    setenv("GN5_SIM_SOCKET", socket_.c_str(), 1);
    daemon_ = fork();
    ASSERT_GE(daemon_, 0);
    if (daemon_ == 0) {
      std::vector<char*> argv{const_cast<char*>("gn5sim")};
      for (std::string& option : options_) argv.push_back(option.data());
      argv.push_back(nullptr);
      _exit(gn5sim::SimDaemonMain(static_cast<int>(argv.size() - 1), argv.data()));
    }
    std::string answer;
    uint32_t status = 1;
    ASSERT_TRUE(gn5sim::SendControl(socket_, "status", &answer, &status)) << "daemon did not start";
    CreateAllSharedMemory();
    shared_ = true;
    ASSERT_NE(ptrCommonVolatileMemory, nullptr);
  }

  // The daemon ends cleanly on SIGTERM and takes its socket away.
  void TearDown() override {
    for (pid_t pid : programs_) Stop(pid);
    programs_.clear();
    if (daemon_ > 0) {
      kill(daemon_, SIGTERM);
      int status = 0;
      waitpid(daemon_, &status, 0);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
      EXPECT_FALSE(std::filesystem::exists(socket_)) << "socket removed on exit";
      daemon_ = -1;
    }
    if (shared_) DetachAllSharedMemory(1);
    shared_ = false;
    folder_.Remove();
  }

  // A program of the controller: a process running `body`; its exit status
  // is its result. Kept programs are ended with the test.
  pid_t Start(const std::function<int()>& body, bool keep = true) {
    const pid_t pid = fork();
    if (pid == 0) _exit(body());
    if (keep && pid > 0) programs_.push_back(pid);
    return pid;
  }

  static int Finish(pid_t pid) {
    int status = -1;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  static void Stop(pid_t pid) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }

  std::string Control(const std::string& command) {
    std::string answer;
    uint32_t status = 1;
    EXPECT_TRUE(gn5sim::SendControl(socket_, command, &answer, &status)) << command;
    EXPECT_EQ(status, 0u) << command << ": " << answer;
    return answer;
  }

  TemporaryRoot folder_;
  std::string root_, socket_;
  pid_t daemon_ = -1;
  std::vector<pid_t> programs_;

 private:
  std::vector<std::string> options_;
  bool shared_ = false;
};
