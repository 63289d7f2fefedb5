// libquillet-sound.so: the sound output the desktop program loads
// (sound_module.h), a player of sound files and theme sounds by name.
#include "sound_module.h"

#include <memory>

#include "platform/paths.h"
#include "pulse_player.h"
#include "sound_file.h"
#include "sound_theme.h"

namespace platform::linux_desktop {
namespace {

class PlayerOutput : public SoundOutput {
 public:
  PlayerOutput(std::unique_ptr<PulsePlayer> player, std::string windows_directory)
      : player_(std::move(player)), windows_directory_(std::move(windows_directory)) {}

  void PlayAsync(const std::string& name) override {
    if (!player_) return;
    // The name is looked up without regard to case, as users' files were
    // named for a file system that did not tell case apart. A name that
    // finds no file may be an event of the desktop's sound theme ("bell");
    // anything else goes on as it is, and the player plays the default sound.
    auto path = SoundFileFor(name, windows_directory_, DesktopSoundThemePlaces);
    player_->Play(path ? *path : paths::ToLinux(name));
  }

  std::vector<std::string> PlayableExtensions() const override { return SoundFile::PlayableExtensions(); }
  std::string SoundFolder() const override { return ThemeSoundFolder(DesktopSoundThemePlaces()); }

 private:
  std::unique_ptr<PulsePlayer> player_;
  std::string windows_directory_;
};

}  // namespace
}  // namespace platform::linux_desktop

extern "C" __attribute__((visibility("default"))) platform::SoundOutput* quillet_sound_output(
    const platform::linux_desktop::SoundModuleOptions& options) {
  using namespace platform::linux_desktop;
  PulsePlayer::Options player;
  player.on_unreachable = options.on_unreachable;
  return new PlayerOutput(PulsePlayer::Create(std::move(player)), options.windows_directory);
}
