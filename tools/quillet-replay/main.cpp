// quillet-replay: shows what the engine does with a recorded session.
//
//   quillet-replay [--settings DIR] [--play] [--explain] TRACE
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>

#include "platform/paths.h"
#include "platform/windows_dir.h"
#include "player.h"
#include "replay.h"

namespace {

int Usage(const char* message) {
  if (message) std::fprintf(stderr, "quillet-replay: %s\n", message);
  std::fputs(
      "usage: quillet-replay [--settings DIR] [--play] [--explain] TRACE\n"
      "  TRACE    a trace file, or - for standard input\n"
      "  --settings DIR  the folder holding quillet.ini (default: the settings folder)\n"
      "  --play   also play each request through the desktop's sound player\n"
      "  --explain  for each report, print what Quillet did and why, in place of the requests\n",
      message ? stderr : stdout);
  return message ? 2 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  // The output is written through std::cout alone, so it needs no
  // character-by-character agreement with C's stdio (which costs a call into
  // stdio for every piece written).
  std::ios::sync_with_stdio(false);
  std::string settings;
  std::string trace_name;
  bool play = false;
  trace::Output output = trace::Output::kPlays;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") return Usage(nullptr);
    if (arg == "--play") {
      play = true;
    } else if (arg == "--explain") {
      output = trace::Output::kExplain;
    } else if (arg == "--settings") {
      if (++i >= argc) return Usage("--settings needs a folder");
      settings = argv[i];
    } else if (arg.size() > 1 && arg[0] == '-' && arg != "-") {
      return Usage(("unknown option " + arg).c_str());
    } else if (trace_name.empty()) {
      trace_name = arg;
    } else {
      return Usage("only one TRACE may be given");
    }
  }
  if (trace_name.empty()) return Usage("no TRACE given");
  if (settings.empty()) settings = platform::profile::WindowsDirectoryPath();

  std::ifstream file;
  std::istream* input = &std::cin;
  if (trace_name != "-") {
    file.open(trace_name);
    if (!file) {
      std::fprintf(stderr, "quillet-replay: cannot open %s: %s\n", trace_name.c_str(), std::strerror(errno));
      return 2;
    }
    input = &file;
  }

  trace::Replayer replayer(settings);
  // Each request is printed (and played) as it comes; none is looked at later.
  replayer.desktop().sound().keep_requests = false;
  std::unique_ptr<replay::Player> player;
  if (play) {
    auto made = replay::Player::Create(settings);
    if (!made) {
      std::fprintf(stderr, "quillet-replay: %s\n", made.error().c_str());
      return 2;
    }
    player = std::move(*made);
    replayer.desktop().sound().on_play = [&player](const sim::PlayRequest& request) { player->Play(request); };
  }

  auto error = trace::RunTrace(*input, replayer, std::cout, output);
  if (player) player->Finish();
  if (error) {
    std::fprintf(stderr, "quillet-replay: %s:%d: %s\n", trace_name == "-" ? "<stdin>" : trace_name.c_str(),
                 error->line_number, error->message.c_str());
    return 2;
  }
  return 0;
}
