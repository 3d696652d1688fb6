// The simulator daemon's socket server and the control client.
#include "SimServer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "SimProtocol.h"
#include "SocketIo.h"

namespace gn5sim {

namespace {

bool SocketAddress(const std::string& path, sockaddr_un* address) {
  *address = {};
  address->sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof address->sun_path) {
    errno = ENAMETOOLONG;
    return false;
  }
  std::memcpy(address->sun_path, path.c_str(), path.size() + 1);
  return true;
}

struct Client {
  int fd;
  int32_t pid;
  // The client's last read, and a read held back because it would answer
  // the same again (a driver polling a status or counter register).
  uint32_t lastAddress = 0;
  uint32_t lastValue = 0;
  uint64_t lastReadUs = 0;
  bool held = false;
  uint64_t holdUntilUs = 0;
};

bool Answer(BoardModel& board, Client& client, uint32_t address) {
  const Reply reply{board.Access(client.pid, false, address, 0)};
  client.lastAddress = address;
  client.lastValue = reply.value;
  client.lastReadUs = board.Time().NowUs();
  client.held = false;
  return SendAll(client.fd, &reply, sizeof reply);
}

// A read of the register the client read last, which still holds what it
// answered then, waits until it changes or until about one character time
// of its bus has passed since that read: a polling driver never spins.
bool Hold(BoardModel& board, Client& client, uint32_t address) {
  if (address != client.lastAddress || client.lastReadUs == 0) return false;
  const uint64_t holdUs = board.HoldUs(address);
  if (holdUs == 0 || board.Peek(address) != client.lastValue) return false;
  const uint64_t until = client.lastReadUs + holdUs;
  if (board.Time().NowUs() >= until) return false;
  client.held = true;
  client.holdUntilUs = until;
  return true;
}

// Answers a held read once its register changed or its time ran out.
bool Release(BoardModel& board, Client& client) {
  if (!client.held) return true;
  if (board.Time().NowUs() < client.holdUntilUs && board.Peek(client.lastAddress) == client.lastValue) return true;
  return Answer(board, client, client.lastAddress);
}

// One request of a client; false when the connection is to be closed.
bool Serve(BoardModel& board, Client& client) {
  Request request;
  if (!ReceiveAll(client.fd, &request, sizeof request)) return false;
  Reply reply{0};
  switch (request.op) {
    case Op::Hello:
      client.pid = static_cast<int32_t>(request.value);
      break;
    case Op::Read:
      if (Hold(board, client, request.address)) return true;
      return Answer(board, client, request.address);
    case Op::Write:
      board.Access(client.pid, true, request.address, request.value);
      break;
    case Op::Control: {
      if (request.value > kMaxControlText) return false;
      std::string text(request.value, '\0');
      if (!ReceiveAll(client.fd, text.data(), text.size())) return false;
      bool ok = true;
      const std::string answer = board.Control(text, &ok);
      const ControlReply head{ok ? 0u : 1u, static_cast<uint32_t>(answer.size())};
      return SendAll(client.fd, &head, sizeof head) && SendAll(client.fd, answer.data(), answer.size());
    }
    default:
      return false;
  }
  return SendAll(client.fd, &reply, sizeof reply);
}

void AppendEvent(const std::string& path, const std::string& event) {
  std::fprintf(stderr, "gn5sim: %s\n", event.c_str());
  if (path.empty()) return;
  const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    std::fprintf(stderr, "gn5sim: %s: %s\n", path.c_str(), std::strerror(errno));
    return;
  }
  const std::string line = event + "\n";
  if (write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
    std::fprintf(stderr, "gn5sim: %s: %s\n", path.c_str(), std::strerror(errno));
  close(fd);
}

}  // namespace

int RunServer(BoardModel& board, const ServerOptions& options, const std::atomic<bool>& stop) {
  const std::string eventsPath = options.eventsPath;
  board.onEvent = [eventsPath](const std::string& event) { AppendEvent(eventsPath, event); };

  // Bound and listening under a temporary name first, so that a client that
  // finds the socket can connect at once.
  const std::string temporary = options.socketPath + ".new";
  sockaddr_un address;
  if (!SocketAddress(temporary, &address)) {
    std::fprintf(stderr, "gn5sim: socket path too long: %s\n", options.socketPath.c_str());
    return -1;
  }
  const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener < 0) {
    std::fprintf(stderr, "gn5sim: socket: %s\n", std::strerror(errno));
    return -1;
  }
  unlink(temporary.c_str());
  if (bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener, 64) != 0 || rename(temporary.c_str(), options.socketPath.c_str()) != 0) {
    std::fprintf(stderr, "gn5sim: %s: %s\n", options.socketPath.c_str(), std::strerror(errno));
    unlink(temporary.c_str());
    close(listener);
    return -1;
  }
  struct stat bound{};
  stat(options.socketPath.c_str(), &bound);
  // DMA memory in a file beside the socket, for drivers in other processes.
  if (!board.UseMemoryFile(SimulatorMemoryPathFor(options.socketPath)))
    std::fprintf(stderr, "gn5sim: %s: %s\n", SimulatorMemoryPathFor(options.socketPath).c_str(), std::strerror(errno));

  std::vector<Client> clients;
  std::vector<pollfd> fds;
  while (!stop.load()) {
    fds.clear();
    fds.push_back({listener, POLLIN, 0});
    for (const Client& c : clients) fds.push_back({c.fd, POLLIN, 0});
    uint64_t deadlineUs = board.NextDeadlineUs();
    const uint64_t now = board.Time().NowUs();
    for (const Client& c : clients)
      if (c.held) deadlineUs = std::min(deadlineUs, c.holdUntilUs > now ? c.holdUntilUs - now : 0);
    const int timeoutMs = static_cast<int>(std::min<uint64_t>(100, deadlineUs / 1000 + (deadlineUs % 1000 ? 1 : 0)));
    const int ready = poll(fds.data(), fds.size(), timeoutMs);
    if (ready < 0 && errno != EINTR) {
      std::fprintf(stderr, "gn5sim: poll: %s\n", std::strerror(errno));
      break;
    }
    board.Poll();
    std::vector<int> closed;
    for (Client& client : clients)
      if (!Release(board, client)) closed.push_back(client.fd);
    for (size_t i = 1; ready > 0 && i < fds.size(); ++i) {
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      Client& client = clients[i - 1];
      if (client.held && !(fds[i].revents & (POLLHUP | POLLERR))) continue;
      if (std::find(closed.begin(), closed.end(), client.fd) != closed.end()) continue;
      if (!Serve(board, client)) closed.push_back(client.fd);
    }
    for (int fd : closed) {
      close(fd);
      clients.erase(std::find_if(clients.begin(), clients.end(), [fd](const Client& c) { return c.fd == fd; }));
    }
    if (ready > 0 && (fds[0].revents & POLLIN)) {
      const int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) {
        // A client that stops half-way through a frame must not hold up the others for long.
        const timeval limit{2, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
        ucred peer{};
        socklen_t size = sizeof peer;
        getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size);
        clients.push_back({fd, static_cast<int32_t>(peer.pid)});
      }
    }
  }
  for (const Client& c : clients) close(c.fd);
  close(listener);
  // Remove the socket unless another daemon has replaced it meanwhile.
  struct stat now{};
  if (stat(options.socketPath.c_str(), &now) == 0 && now.st_ino == bound.st_ino && now.st_dev == bound.st_dev)
    unlink(options.socketPath.c_str());
  board.Memory().DropFile();
  board.onEvent = nullptr;
  return 0;
}

bool SendControl(const std::string& socketPath, const std::string& command, std::string* answer,
                 uint32_t* status) {
  sockaddr_un address;
  if (!SocketAddress(socketPath, &address)) return false;
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // A daemon just started may not have its socket yet.
  int waits = 20;
  bool done;
  while (!(done = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) &&
         errno == ENOENT && waits-- > 0)
    usleep(50'000);
  const Request request{Op::Control, 0, static_cast<uint32_t>(command.size())};
  ControlReply head{1, 0};
  done = done && SendAll(fd, &request, sizeof request) && SendAll(fd, command.data(), command.size()) &&
         ReceiveAll(fd, &head, sizeof head) && head.length <= kMaxControlText;
  if (done) {
    answer->assign(head.length, '\0');
    done = ReceiveAll(fd, answer->data(), answer->size());
    *status = head.status;
  }
  const int error = errno;
  close(fd);
  errno = error;
  return done;
}

}  // namespace gn5sim
