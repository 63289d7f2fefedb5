// Run by pulse_player_test with PULSE_SERVER pointing at a socket that does
// not exist: plays a few sounds, reports the player's counters on stdout and
// ends. The test checks that it ends normally and that nothing was played.
#include <cstdio>

#include "pulse_player.h"

int main(int argc, char** argv) {
  using platform::linux_desktop::PulsePlayer;
  auto player = PulsePlayer::Create({});
  if (!player) {
    std::puts("create failed");
    return 1;
  }
  const char* tone = argc > 1 ? argv[1] : "/nonexistent.wav";
  bool idle = true;
  // One request at a time, so that none supersedes another before it is dropped.
  for (const char* path : {tone, "/nonexistent/missing.wav", tone}) {
    player->Play(path);
    idle = player->WaitIdle(std::chrono::seconds(5)) && idle;
  }
  auto c = player->counters();
  std::printf("requests=%llu started=%llu defaulted=%llu dropped_no_server=%llu idle=%d\n",
              static_cast<unsigned long long>(c.requests), static_cast<unsigned long long>(c.started),
              static_cast<unsigned long long>(c.defaulted), static_cast<unsigned long long>(c.dropped_no_server),
              idle ? 1 : 0);
  return 0;
}
