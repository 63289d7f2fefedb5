// Real processes for the tests: private runtime folders, drivers started with
// fork and exec and talked to over pipes, and a gate that lets many of them
// go at the same moment.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace qltest {

// A fresh folder under the system's temporary folder, removed with its
// content at destruction. XdgDir() is suitable as XDG_RUNTIME_DIR.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::string& path() const { return path_; }
  // The runtime folder that RuntimeDir() makes for XDG_RUNTIME_DIR=path().
  std::string runtime() const { return path_ + "/quillet"; }

 private:
  std::string path_;
};

// Descriptors 3 of the drivers read from this pipe; Open() lets them all go.
class Gate {
 public:
  Gate();
  ~Gate();
  int read_end() const { return fds_[0]; }
  void Open();

 private:
  int fds_[2];
};

// One qllink_driver process.
class Driver {
 public:
  // Starts the driver with XDG_RUNTIME_DIR=XDG, reading its gate from GATE_FD
  // (-1 for none).
  Driver(const std::string& xdg, int gate_fd = -1);
  ~Driver();  // kills the process if it still runs
  Driver(const Driver&) = delete;
  Driver& operator=(const Driver&) = delete;

  // Sends one command line. Reply() reads one answer line ("" when the
  // driver ended or did not answer within a generous watchdog).
  void Send(const std::string& line);
  std::string Reply();
  std::string Call(const std::string& line) {
    Send(line);
    return Reply();
  }
  int CallInt(const std::string& line);

  void Kill();  // SIGKILL and reap
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int to_ = -1;
  int from_ = -1;
  std::string buffered_;
};

// Runs COMMAND with popen and returns what it printed.
std::string Capture(const std::string& command);

}  // namespace qltest
