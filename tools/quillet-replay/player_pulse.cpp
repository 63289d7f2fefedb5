// The player's module: hands each request to the real sound player at the
// moment of the trace.
#include <chrono>
#include <thread>

#include "platform/paths.h"
#include "player.h"
#include "pulse_player.h"
#include "sound_theme.h"

namespace replay {
namespace {

class PulseReplayPlayer : public Player {
 public:
  PulseReplayPlayer(std::string windows_directory, std::unique_ptr<platform::linux_desktop::PulsePlayer> player)
      : windows_directory_(std::move(windows_directory)),
        player_(std::move(player)),
        start_(std::chrono::steady_clock::now()) {}

  void Play(const sim::PlayRequest& request) override {
    std::this_thread::sleep_until(start_ + std::chrono::milliseconds(request.time_ms));
    // The program's own rule: a file, else the desktop theme's sound of that
    // name; anything else is handed on as it is, and the player then plays
    // the default sound, as the desktop would.
    auto path = platform::linux_desktop::SoundFileFor(request.name, windows_directory_,
                                                      platform::linux_desktop::DesktopSoundThemePlaces);
    player_->Play(path ? *path : platform::paths::ToLinux(request.name));
  }

  void Finish() override { player_->WaitIdle(std::chrono::seconds(60)); }

 private:
  std::string windows_directory_;
  std::unique_ptr<platform::linux_desktop::PulsePlayer> player_;
  std::chrono::steady_clock::time_point start_;
};

}  // namespace

}  // namespace replay

extern "C" __attribute__((visibility("default"))) replay::Player* quillet_replay_make_player(
    const std::string& windows_directory, std::string* error) {
  auto player = platform::linux_desktop::PulsePlayer::Create({});
  if (!player) {
    *error = "cannot start the sound player";
    return nullptr;
  }
  return new replay::PulseReplayPlayer(windows_directory, std::move(player));
}
