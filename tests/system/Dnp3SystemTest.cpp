// gn5dnp3 as a process: single instance, its settings file at first start,
// and a DNP3 master written from the standard exchanging link, transport and
// application frames with it over TCP.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "CommonMemory.h"
#include "SharedMemory.h"
#include "SharedSegments.h"

namespace {

const std::string kBinary = GN5_BINARY_DIR;
const std::string kSource = GN5_SOURCE_DIR;

template <typename F>
bool Eventually(F condition, int seconds) {
  for (int i = 0; i < seconds * 50; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return condition();
}

bool PortOpen(uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
  const bool open = connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
  close(fd);
  return open;
}

std::string RunCommand(const std::string& command, int* status) {
  std::string output;
  FILE* p = popen(command.c_str(), "r");
  char line[512];
  while (p != nullptr && std::fgets(line, sizeof line, p)) output += line;
  const int raw = p != nullptr ? pclose(p) : -1;
  *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return output;
}

class Dnp3SystemTest : public testing::Test {
 protected:
  void SetUp() override {
    const char* inNamespaces = std::getenv("GN5_IN_NAMESPACES");
    if (inNamespaces == nullptr || std::string(inNamespaces) != "1") GTEST_SKIP() << "needs private namespaces";
    char folder[] = "/tmp/gn5dnp3.XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    root_ = folder;
    for (const char* d : {"/home", "/home/admin", "/var", "/var/log"}) mkdir((root_ + d).c_str(), 0777);
    setenv("GN5_ROOT", root_.c_str(), 1);
    daemon_ = fork();
    if (daemon_ == 0) {
      const std::string log = root_ + "/gn5dnp3.log";
      if (freopen(log.c_str(), "w", stdout) == nullptr) _exit(126);
      execl((kBinary + "/gn5dnp3").c_str(), "gn5dnp3", nullptr);
      _exit(127);
    }
    ASSERT_TRUE(Eventually([] { return PortOpen(20000); }, 20)) << Log();
    CreateAllSharedMemory();
    attached_ = true;
  }
  void TearDown() override {
    if (attached_) ptrCommonVolatileMemory->shutdownRequest = kShutdownRequest;
    if (daemon_ > 0) {
      int status = 0;
      if (!Eventually([&] { return waitpid(daemon_, &status, WNOHANG) == daemon_; }, 15)) {
        kill(daemon_, SIGKILL);
        waitpid(daemon_, nullptr, 0);
      }
    }
    if (HasFailure()) std::printf("---- gn5dnp3 console\n%s", Log().c_str());
    if (attached_) DetachAllSharedMemory(1);
    if (!root_.empty()) std::system(("rm -rf " + root_).c_str());
    unsetenv("GN5_ROOT");
  }
  std::string Log() const {
    std::ifstream in(root_ + "/gn5dnp3.log");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::string root_;
  pid_t daemon_ = -1;
  bool attached_ = false;
};

TEST_F(Dnp3SystemTest, AMasterFromTheStandardIsServedFromLinkResetToApplicationResponses) {
  EXPECT_EQ(ptrCommonVolatileMemory->dnp3TaskInitComplete, kTaskInitComplete);
  EXPECT_STREQ(ptrCommonVolatileMemory->dnp3Version, "1.43");
  int status = -1;
  const std::string output = RunCommand("python3 " + kSource + "/tests/system/dnp3_master.py 20000 2>&1", &status);
  EXPECT_EQ(status, 0) << output;
  EXPECT_NE(output.find("PASS"), std::string::npos) << output;
}

TEST_F(Dnp3SystemTest, ASecondInstanceIsRefused) {
  int status = -1;
  const std::string output = RunCommand(kBinary + "/gn5dnp3 2>&1", &status);
  EXPECT_EQ(status, 1);
  EXPECT_NE(output.find("dnp3/main() is already running"), std::string::npos) << output;
  EXPECT_TRUE(PortOpen(20000));
}

TEST_F(Dnp3SystemTest, TheFirstStartWritesTheSettingsFileWithItsDefaults) {
  struct stat file {};
  ASSERT_EQ(stat((root_ + "/home/admin/dnp3/dnp3Data.d").c_str(), &file), 0) << Log();
  EXPECT_EQ(file.st_size, 976);
  EXPECT_EQ(ptrDNP3SystemObjects->usEnabled, 1);
  EXPECT_EQ(ptrDNP3SystemObjects->usOutstationTcpPort, 20000);
  EXPECT_STREQ(ptrDNP3MasterRecords[3].cMasterIp, "0.0.0.0");
}

}  // namespace
