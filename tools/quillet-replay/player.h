// Playing the requests of a replay through the desktop's sound player, paced
// by the trace's own clock so that each sound is heard as it was requested.
#pragma once

#include <memory>
#include <string>

#include "platform/result.h"
#include "sim/sim_desktop.h"

namespace replay {

class Player {
 public:
  // Fails when this build has no sound player.
  static platform::Result<std::unique_ptr<Player>> Create(const std::string& windows_directory);
  virtual ~Player() = default;
  virtual void Play(const sim::PlayRequest& request) = 0;
  // Waits for the last sound to end.
  virtual void Finish() = 0;
};

}  // namespace replay
