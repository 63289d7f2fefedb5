#include "process_harness.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace qltest {

TempDir::TempDir() {
  std::string templ = (std::filesystem::temp_directory_path() / "qllink-test-XXXXXX").string();
  if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
  path_ = templ;
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

Gate::Gate() {
  if (pipe2(fds_, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
}

Gate::~Gate() {
  Open();
  if (fds_[0] >= 0) close(fds_[0]);
}

void Gate::Open() {
  if (fds_[1] >= 0) close(fds_[1]);
  fds_[1] = -1;
}

Driver::Driver(const std::string& xdg, int gate_fd) {
  // A driver that has ended must show up as an empty reply, not end the test.
  signal(SIGPIPE, SIG_IGN);
  int in[2], out[2];
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe2 failed");
  }
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    // dup2 leaves the new descriptors open across exec; every other pipe of
    // the test is close-on-exec, so drivers share nothing but the gate.
    dup2(in[0], 0);
    dup2(out[1], 1);
    if (gate_fd >= 0) dup2(gate_fd, 3);
    setenv("XDG_RUNTIME_DIR", xdg.c_str(), 1);
    execl(QLLINK_DRIVER, QLLINK_DRIVER, QLLINK_LIBRARY, static_cast<char*>(nullptr));
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  to_ = in[1];
  from_ = out[0];
}

Driver::~Driver() {
  if (to_ >= 0) close(to_);
  if (from_ >= 0) close(from_);
  Kill();
}

void Driver::Send(const std::string& line) {
  const std::string text = line + "\n";
  if (write(to_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
    // The driver has ended; Reply() reports it as an empty answer.
  }
}

std::string Driver::Reply() {
  for (;;) {
    const auto nl = buffered_.find('\n');
    if (nl != std::string::npos) {
      std::string line = buffered_.substr(0, nl);
      buffered_.erase(0, nl + 1);
      return line;
    }
    // A watchdog against a driver that hangs, not a measure of speed.
    pollfd p{from_, POLLIN, 0};
    if (poll(&p, 1, 60000) <= 0) return {};
    char buf[512];
    const ssize_t n = read(from_, buf, sizeof buf);
    if (n <= 0) return {};
    buffered_.append(buf, static_cast<std::size_t>(n));
  }
}

int Driver::CallInt(const std::string& line) {
  const std::string reply = Call(line);
  try {
    return std::stoi(reply);
  } catch (const std::exception&) {
    throw std::runtime_error("driver answered '" + reply + "' to '" + line + "'");
  }
}

void Driver::Kill() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

std::string Capture(const std::string& command) {
  std::string out;
  FILE* f = popen(command.c_str(), "r");
  if (!f) return out;
  char buf[512];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  pclose(f);
  return out;
}

}  // namespace qltest
