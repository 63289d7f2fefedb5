#include "postbox.h"

#include <dirent.h>
#include <errno.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "handle_table.h"

namespace platform::linux_desktop {
namespace {

// One posted message on the wire. The tag tells a message from stray data.
struct Datagram {
  std::uint32_t tag;
  std::uint16_t hwnd;
  std::uint16_t msg;
  std::uint16_t wparam;
  std::uint16_t reserved;
  std::int32_t lparam;
};
static_assert(sizeof(Datagram) == 16);

constexpr std::uint32_t kTag = 0x51504D31;  // "QPM1"
constexpr const char* kPrefix = "post-";

std::string SocketPath(const std::string& dir, pid_t pid) { return dir + "/" + kPrefix + std::to_string(pid); }

bool FillAddress(const std::string& path, sockaddr_un* addr) {
  std::memset(addr, 0, sizeof *addr);
  addr->sun_family = AF_UNIX;
  if (path.size() >= sizeof addr->sun_path) return false;
  std::memcpy(addr->sun_path, path.c_str(), path.size() + 1);
  return true;
}

// Sockets of processes that died without removing theirs (SIGKILL, a crash).
void RemoveStaleSockets(const std::string& dir) {
  DIR* d = opendir(dir.c_str());
  if (!d) return;
  const std::size_t prefix_len = std::strlen(kPrefix);
  while (dirent* e = readdir(d)) {
    if (std::strncmp(e->d_name, kPrefix, prefix_len) != 0) continue;
    char* end = nullptr;
    const long pid = std::strtol(e->d_name + prefix_len, &end, 10);
    if (end == e->d_name + prefix_len || *end != '\0' || pid <= 0) continue;
    if (kill(static_cast<pid_t>(pid), 0) == -1 && errno == ESRCH) {
      unlinkat(dirfd(d), e->d_name, 0);
    }
  }
  closedir(d);
}

// One unbound socket serves every post this process makes.
int SenderSocket() {
  static const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  return fd;
}

}  // namespace

bool PostToProcess(const std::string& dir, pid_t pid, win::HWND hwnd, win::UINT msg, win::WPARAM wparam,
                   win::LPARAM lparam) {
  if (pid <= 0) return false;
  sockaddr_un addr;
  if (!FillAddress(SocketPath(dir, pid), &addr)) return false;
  const int fd = SenderSocket();
  if (fd < 0) return false;
  const Datagram d{kTag, hwnd, msg, wparam, 0, lparam};
  const ssize_t n =
      sendto(fd, &d, sizeof d, MSG_DONTWAIT | MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
  return n == static_cast<ssize_t>(sizeof d);
}

bool PostToWindow(win::HWND hwnd, win::UINT msg, win::WPARAM wparam, win::LPARAM lparam) {
  HandleTable& table = Handles();
  // A local table means no runtime folder, and so no postboxes to reach.
  if (!table.shared()) return false;
  const pid_t owner = table.Owner(hwnd);
  if (owner == 0) return false;
  return PostToProcess(table.dir(), owner, hwnd, msg, wparam, lparam);
}

Result<std::unique_ptr<Postbox>> Postbox::Create() {
  HandleTable& table = Handles();
  if (!table.shared()) return Error{"no runtime folder for a postbox: " + HandlesProblem()};
  return CreateIn(table.dir());
}

Result<std::unique_ptr<Postbox>> Postbox::CreateIn(const std::string& dir) {
  RemoveStaleSockets(dir);
  const std::string path = SocketPath(dir, getpid());
  sockaddr_un addr;
  if (!FillAddress(path, &addr)) {
    return Error{"the postbox path is too long: " + path};
  }
  const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    return Error{std::string("cannot make a postbox socket: ") + std::strerror(errno)};
  }
  const int on = 1;
  if (setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof on) != 0) {
    Error error{std::string("cannot ask for sender credentials: ") + std::strerror(errno)};
    close(fd);
    return error;
  }
  // A socket left under our pid belongs to a dead process that had the same
  // pid before; nothing alive listens on it.
  unlink(path.c_str());
  if (bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    Error error{"cannot bind the postbox " + path + ": " + std::strerror(errno)};
    close(fd);
    return error;
  }
  chmod(path.c_str(), 0600);
  return std::unique_ptr<Postbox>(new Postbox(fd, path));
}

Postbox::~Postbox() {
  unlink(path_.c_str());
  close(fd_);
}

void Postbox::Drain(const Handler& fn) {
  const uid_t me = getuid();
  for (;;) {
    Datagram d{};
    iovec iov{&d, sizeof d};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
    msghdr m{};
    m.msg_iov = &iov;
    m.msg_iovlen = 1;
    m.msg_control = control;
    m.msg_controllen = sizeof control;
    const ssize_t n = recvmsg(fd_, &m, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;  // EAGAIN: the queue is empty
    }
    if (n != static_cast<ssize_t>(sizeof d) || (m.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) || d.tag != kTag) {
      continue;
    }
    bool own_user = false;
    for (cmsghdr* c = CMSG_FIRSTHDR(&m); c; c = CMSG_NXTHDR(&m, c)) {
      if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_CREDENTIALS && c->cmsg_len == CMSG_LEN(sizeof(ucred))) {
        ucred cred;
        std::memcpy(&cred, CMSG_DATA(c), sizeof cred);
        own_user = cred.uid == me;
      }
    }
    // The folder already keeps other users out; the credential check also
    // covers a socket descriptor handed to, or kept by, a process that has
    // since changed its user.
    if (!own_user) continue;
    fn(d.hwnd, d.msg, d.wparam, d.lparam);
  }
}

}  // namespace platform::linux_desktop
