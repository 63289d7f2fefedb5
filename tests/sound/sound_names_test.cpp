// What a sound value can name beyond a file: the events of the desktop's
// sound theme, and the formats the file dialog offers as "Sound Files".
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "sound_file.h"
#include "sound_theme.h"
#include "temp_dir.h"

namespace {

using platform::linux_desktop::DesktopSoundThemePlaces;
using platform::linux_desktop::FindThemeSound;
using platform::linux_desktop::SoundFile;
using platform::linux_desktop::SoundFileFor;
using platform::linux_desktop::SoundThemePlaces;
using platform::linux_desktop::ThemeSoundFolder;

// Every extension offered is a format a file of which really plays: the list
// comes from what the installed libsndfile decodes, not from a wish list.
TEST(PlayableExtensions, EachOfferedFormatOpensAndTheCommonOnesAreThere) {
  const std::map<std::string, int> formats = {
      {"wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16},   {"oga", SF_FORMAT_OGG | SF_FORMAT_VORBIS},
      {"ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS},   {"opus", SF_FORMAT_OGG | SF_FORMAT_OPUS},
      {"flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16}, {"mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III}};
  testing_support::TempDir dir;
  const std::vector<std::string> extensions = SoundFile::PlayableExtensions();
  for (const char* needed : {"wav", "oga", "ogg", "flac"}) {
    EXPECT_NE(std::find(extensions.begin(), extensions.end(), needed), extensions.end()) << needed;
  }
  for (const std::string& extension : extensions) {
    auto format = formats.find(extension);
    ASSERT_NE(format, formats.end()) << "offered but not known here: " << extension;
    SF_INFO info{};
    info.samplerate = 48000;
    info.channels = 1;
    info.format = format->second;
    const std::string path = dir.Join("tone." + extension);
    SNDFILE* out = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(out, nullptr) << extension << ": " << sf_strerror(nullptr);
    std::vector<float> samples(4800);
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = (i / 50 % 2) ? 0.25f : -0.25f;
    sf_writef_float(out, samples.data(), static_cast<sf_count_t>(samples.size()));
    sf_close(out);
    EXPECT_NE(SoundFile::Open(path), nullptr) << "offered but does not play: " << extension;
  }
}

// A theme folder of its own: "mine" inherits from "parent", which inherits
// from "mine" again (a loop the lookup must survive); "freedesktop" is the
// fallback of every theme.
class ThemeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    places_.data_dirs = {dir_.Join("home"), dir_.Join("system")};
    places_.theme = "mine";
    Theme("home", "mine", "Inherits=parent\nDirectories=stereo,5.1\n", {"stereo/complete.ogg", "5.1/bell.oga"});
    // Home's index is the one in force, but the theme's folders count in
    // every data folder; this index (no 5.1 folder) is not read.
    Theme("system", "mine", "Directories=stereo\n", {"stereo/message.wav", "5.1/alarm.wav"});
    Theme("system", "parent", "Inherits=mine\nDirectories=stereo\n", {"stereo/dialog-information.wav"});
    Theme("system", "freedesktop", "Directories=stereo\n",
          {"stereo/bell.oga", "stereo/bell.wav", "stereo/dialog.oga", "stereo/complete.oga"});
  }

  void Theme(const std::string& base, const std::string& name, const std::string& index,
             std::initializer_list<const char*> files) {
    dir_.Write(base + "/sounds/" + name + "/index.theme",
               "[Sound Theme]\nName=" + name + "\n" + index +
                   "\n[stereo]\nOutputProfile=stereo\n\n[5.1]\nOutputProfile=5.1\n");
    for (const char* file : files) dir_.Write(base + "/sounds/" + name + "/" + file, "sound");
  }

  std::string Found(const char* name) {
    auto found = FindThemeSound(name, places_);
    if (!found) return "";
    return found->substr(dir_.path().size() + 1);
  }

  testing_support::TempDir dir_;
  SoundThemePlaces places_;
};

TEST_F(ThemeTest, EventNamesFindTheThemesFileAndNothingElseDoes) {
  struct Case {
    const char* name;
    const char* expected;
  } cases[] = {
      {"complete", "home/sounds/mine/stereo/complete.ogg"},  // the chosen theme before the fallback
      {"dialog-information", "system/sounds/parent/stereo/dialog-information.wav"},  // inherited
      {"bell", "system/sounds/freedesktop/stereo/bell.oga"},                      // 5.1 is not stereo; .oga before .wav
      {"dialog-warning-serious", "system/sounds/freedesktop/stereo/dialog.oga"},  // shortened twice
      {"message", "system/sounds/mine/stereo/message.wav"},  // the theme's folder in another data folder
      {"alarm", ""},                                         // 5.1 is no stereo folder, whichever index lists it
      {"no-such-event", ""},
      {"Bell", ""},         // the caller lowers; an event name is lower case
      {"stereo/bell", ""},  // a path, not an event
      {"bell.oga", ""},
      {"..", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Found(c.name), c.expected) << c.name;
}

// What the player is given for a value: a file first, "~/" from the home
// folder, then the theme; the theme is not even asked for a value that is a
// file or no event name.
TEST_F(ThemeTest, AFileWinsThenTheThemeThenNothing) {
  const std::string windows = dir_.Join("settings");
  dir_.Write("settings/bell", "a file of that name");
  dir_.Write("home/user/Sounds/Ding.wav", "RIFF");
  const char* home = std::getenv("HOME");
  const std::string old_home = home != nullptr ? home : "";
  ::setenv("HOME", dir_.Join("home/user").c_str(), 1);
  int asked = 0;
  auto places = [&] {
    ++asked;
    return places_;
  };
  EXPECT_EQ(SoundFileFor("BELL", windows, places).value_or(""), windows + "/bell");
  EXPECT_EQ(SoundFileFor("~/sounds/ding.WAV", windows, places).value_or(""), dir_.Join("home/user/Sounds/Ding.wav"));
  EXPECT_EQ(SoundFileFor("/no/such.wav", windows, places), std::nullopt);
  EXPECT_EQ(asked, 0);
  EXPECT_EQ(SoundFileFor("Complete", windows, places).value_or(""), dir_.Join("home/sounds/mine/stereo/complete.ogg"));
  EXPECT_EQ(SoundFileFor("no-such-event", windows, places), std::nullopt);
  EXPECT_EQ(asked, 2);
  ::setenv("HOME", old_home.c_str(), 1);
}

TEST_F(ThemeTest, TheFileDialogOpensInTheThemesFolder) {
  EXPECT_EQ(ThemeSoundFolder(places_), dir_.Join("home/sounds/mine/stereo"));
  places_.theme = "gone";
  EXPECT_EQ(ThemeSoundFolder(places_), dir_.Join("system/sounds/freedesktop/stereo"));
  places_.data_dirs = {dir_.Join("nowhere")};
  EXPECT_EQ(ThemeSoundFolder(places_), "");
}

// The theme the desktop's settings choose, read in a child process each time:
// GNOME's settings library picks its store once per process.
std::string ThemeInChild(const std::map<std::string, std::string>& env) {
  int fds[2];
  if (::pipe(fds) != 0) return "(no pipe)";
  pid_t child = ::fork();
  if (child == 0) {
    ::close(fds[0]);
    for (const auto& [name, value] : env) ::setenv(name.c_str(), value.c_str(), 1);
    const std::string theme = DesktopSoundThemePlaces().theme;
    (void)!::write(fds[1], theme.data(), theme.size());
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string theme;
  char buffer[256];
  for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) theme.append(buffer, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  return theme;
}

TEST(DesktopTheme, GnomeSettingsThenGtkSettingsThenFreedesktop) {
  testing_support::TempDir dir;
  const std::string config = dir.Join("config");
  dir.Write("config/gtk-3.0/settings.ini", "[Settings]\ngtk-sound-theme-name=from-gtk\n");
  std::map<std::string, std::string> env = {{"XDG_CONFIG_HOME", config}, {"GSETTINGS_BACKEND", "keyfile"}};
  EXPECT_EQ(ThemeInChild(env), "from-gtk");
  dir.Write("config/glib-2.0/settings/keyfile", "[org/gnome/desktop/sound]\ntheme-name='from-gnome'\n");
  if (std::filesystem::exists("/usr/share/glib-2.0/schemas/org.gnome.desktop.sound.gschema.xml")) {
    EXPECT_EQ(ThemeInChild(env), "from-gnome");
  } else {
    GTEST_LOG_(INFO) << "GNOME's settings schemas are not installed: the GNOME case is not run";
  }
  std::filesystem::remove_all(config);
  EXPECT_EQ(ThemeInChild(env), "freedesktop");
}

}  // namespace
