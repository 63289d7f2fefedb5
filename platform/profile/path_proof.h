// The proof that the file at a path is still the one a kept parse was made
// from, cheaper than a walk of the path. A walk (stat of the full path) looks
// up every folder on the way at every read; instead, the kernel is asked to
// queue a notice of every change that could make the path lead elsewhere,
// and a read with no such notice pending only has to look at a kept
// descriptor of the file.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "ini_scan.h"

namespace platform::profile::detail {

class PathProofs {
 public:
  PathProofs();
  ~PathProofs();
  PathProofs(const PathProofs&) = delete;
  PathProofs& operator=(const PathProofs&) = delete;

  // The identity of the regular file at PATH now, as RegularFileIdentity
  // gives it: from the kept descriptor while PATH's proof holds, from a walk
  // of the path otherwise. A proof that a change undid is set up again here.
  std::optional<FileIdentity> Identity(const std::string& path);

  // Sets up a proof for PATH where one can be had: an absolute path without
  // links, on local file systems whose changes the kernel reports, within
  // the kernel's limits on watches. Where none can be had, reads of PATH
  // keep walking it. A proof in place is kept.
  void SetUp(const std::string& path);

  // Whether PATH's proof was in place after the last read of it.
  bool Proven(const std::string& path) const;

  // For a program on its way out: takes every watch down and sets up no
  // proof after it, so later reads walk the path. The descriptors are left
  // for the kernel to close with the process (see the definition for why).
  void LetGoForExit();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace platform::profile::detail
