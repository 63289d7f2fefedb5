// Playing the requests of a replay through the desktop's sound player, paced
// by the trace's own clock so that each sound is heard as it was requested.
//
// The player lives in a module of its own (quillet-replay-player.so), loaded
// only for --play: the sound libraries it needs take longer to load than a
// whole trace without them takes to replay.
#pragma once

#include <memory>
#include <string>

#include "platform/result.h"
#include "sim/sim_desktop.h"

namespace replay {

class Player {
 public:
  // Loads the player's module. Fails when this build or installation has
  // none, or it cannot start.
  static platform::Result<std::unique_ptr<Player>> Create(const std::string& windows_directory);
  virtual ~Player() = default;
  virtual void Play(const sim::PlayRequest& request) = 0;
  // Waits for the last sound to end.
  virtual void Finish() = 0;
};

// The module's one entry point: a player for WINDOWS_DIRECTORY, or nullptr
// with *ERROR set.
using MakePlayerFn = Player* (*)(const std::string& windows_directory, std::string* error);
inline constexpr char kMakePlayerSymbol[] = "quillet_replay_make_player";
inline constexpr char kPlayerModule[] = "quillet-replay-player.so";

}  // namespace replay
