// The build without the desktop back-end has no sound player to hand on to.
#include "player.h"

namespace replay {

platform::Result<std::unique_ptr<Player>> Player::Create(const std::string&) {
  return platform::Error{"--play needs the desktop sound player, which this build does not have"};
}

}  // namespace replay
