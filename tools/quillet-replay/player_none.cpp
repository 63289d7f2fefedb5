// The build without the desktop back-end has no sound player to hand on to.
#include "player.h"

namespace replay {

std::unique_ptr<Player> Player::Create(const std::string&, std::string* error) {
  if (error) *error = "--play needs the desktop sound player, which this build does not have";
  return nullptr;
}

}  // namespace replay
