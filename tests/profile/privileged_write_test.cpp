// Root editing a user's settings: whatever it leaves belongs to the user and
// blocks none of the user's later writes, and a link the user planted does
// not lead root's write to a file the user does not own.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "platform/profile.h"
#include "test_support.h"

namespace {

using platform::Result;
using platform::profile::WriteString;
using profile_test::ReadFile;
using profile_test::ScratchDir;

constexpr uid_t kUser = 65534;  // "nobody", as the user whose settings root edits
constexpr gid_t kGroup = 65534;

// Runs BODY as the user in a child process; true when it returned true.
bool AsUser(const std::function<bool()>& body) {
  pid_t pid = ::fork();
  if (pid == 0) {
    if (::setgid(kGroup) != 0 || ::setuid(kUser) != 0) ::_exit(3);
    ::_exit(body() ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

uid_t OwnerOf(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 ? info.st_uid : static_cast<uid_t>(-1);
}

// The user's settings folder, inside a scratch folder the user may enter.
class UserFolder : public testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as a privileged writer of another user's file";
    ASSERT_EQ(::chmod(scratch_.path().c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(home_.c_str(), 0700), 0);
    ASSERT_EQ(::chown(home_.c_str(), kUser, kGroup), 0);
  }

  // The user writes a value; true when the write went through.
  bool UserWrites(const char* value) {
    return AsUser([&] { return WriteString(ini_, "s", "k", value).ok(); });
  }

  // Everything in the folder belongs to the user.
  void ExpectAllOwnedByUser() {
    DIR* dir = ::opendir(home_.c_str());
    ASSERT_NE(dir, nullptr);
    while (dirent* entry = ::readdir(dir)) {
      std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      EXPECT_EQ(OwnerOf(home_ + "/" + name), kUser) << name;
    }
    ::closedir(dir);
  }

  ScratchDir scratch_;
  std::string home_ = scratch_.File("home");
  std::string ini_ = home_ + "/quillet.ini";
};

TEST_F(UserFolder, RootsWriteLeavesNothingThatBlocksTheUser) {
  // Root's first write creates the file; a later one edits the user's own.
  ASSERT_TRUE(WriteString(ini_, "s", "k", "root").ok());
  ExpectAllOwnedByUser();
  EXPECT_TRUE(UserWrites("user"));
  ASSERT_TRUE(WriteString(ini_, "s", "k", "root again").ok());
  ExpectAllOwnedByUser();
  EXPECT_TRUE(UserWrites("user again"));
  EXPECT_EQ(ReadFile(ini_), "[s]\nk=user again\n");
}

TEST_F(UserFolder, ALockFileLeftByRootDoesNotBlockTheUser) {
  // What an earlier writer that locked through a file of its own left behind.
  int fd = ::open((home_ + "/.quillet.ini.lock").c_str(), O_CREAT | O_WRONLY, 0600);
  ASSERT_GE(fd, 0);
  ::close(fd);
  ASSERT_TRUE(UserWrites("user"));
  EXPECT_EQ(ReadFile(ini_), "[s]\nk=user\n");
}

// Root's first write to a user whose settings folder does not exist yet, as
// with "sudo -E quillet-ini set quillet.ini ...": the folders it makes are
// the user's too.
TEST_F(UserFolder, FoldersRootMakesForTheUserAreTheUsers) {
  const std::string settings = home_ + "/.config/quillet";
  pid_t pid = ::fork();
  if (pid == 0) {
    ::setenv("QUILLET_HOME", settings.c_str(), 1);
    ::execl(QUILLET_INI_BINARY, QUILLET_INI_BINARY, "set", "quillet.ini", "s", "k", "root", nullptr);
    ::_exit(127);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(OwnerOf(home_ + "/.config"), kUser);
  EXPECT_EQ(OwnerOf(settings), kUser);
  EXPECT_EQ(OwnerOf(settings + "/quillet.ini"), kUser);
  EXPECT_TRUE(AsUser([&] { return WriteString(settings + "/quillet.ini", "s", "k", "user").ok(); }));
}

// A folder the user may write and enter but not list cannot be locked
// itself; the write still goes through, locked by a file beside it.
TEST_F(UserFolder, AFolderTheUserCannotListIsStillWritten) {
  const std::string folder = scratch_.File("drop");
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  profile_test::WriteFile(folder + "/quillet.ini", "[s]\nk=1\n");
  ASSERT_EQ(::chmod((folder + "/quillet.ini").c_str(), 0666), 0);
  ASSERT_EQ(::chmod(folder.c_str(), 0333), 0);
  EXPECT_TRUE(AsUser([&] { return WriteString(folder + "/quillet.ini", "s", "k", "2").ok(); }));
  EXPECT_EQ(ReadFile(folder + "/quillet.ini"), "[s]\nk=2\n");
}

// Where the user's quillet.ini points, and whether root's write may follow.
struct LinkCase {
  const char* name;
  bool target_is_users;  // the file (or, when missing, its folder) is the user's
  bool target_exists;
  bool followed;
};

void PrintTo(const LinkCase& c, std::ostream* os) { *os << c.name; }

class PlantedLink : public UserFolder, public testing::WithParamInterface<LinkCase> {};

TEST_P(PlantedLink, IsFollowedOnlyToAFileOfTheFoldersOwner) {
  const LinkCase& c = GetParam();
  std::string folder = scratch_.File("elsewhere");
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  if (c.target_is_users) {
    ASSERT_EQ(::chown(folder.c_str(), kUser, kGroup), 0);
  }
  std::string target = folder + "/passwd";
  const std::string before = "root:x:0:0:root:/root:/bin/bash\n";
  if (c.target_exists) profile_test::WriteFile(target, before);
  if (c.target_exists && c.target_is_users) {
    ASSERT_EQ(::chown(target.c_str(), kUser, kGroup), 0);
  }
  ASSERT_EQ(::symlink(target.c_str(), ini_.c_str()), 0);

  Result<> status = WriteString(ini_, "s", "k", "1");

  struct stat link {};
  ASSERT_EQ(::lstat(ini_.c_str(), &link), 0);
  EXPECT_TRUE(S_ISLNK(link.st_mode)) << "the link stays a link";
  if (c.followed) {
    EXPECT_TRUE(status.ok()) << status.error();
    EXPECT_EQ(ReadFile(target), std::string(c.target_exists ? before : "") + "[s]\nk=1\n");
    EXPECT_EQ(OwnerOf(target), kUser);
  } else {
    EXPECT_FALSE(status.ok());
    EXPECT_EQ(status.error().rfind("cannot write " + ini_ + ": ", 0), 0u) << status.error();
    EXPECT_EQ(profile_test::Exists(target) ? ReadFile(target) : "<none>", c.target_exists ? before : "<none>");
  }
}

// The settings folder itself a link the user planted, to root's folder.
TEST_F(UserFolder, AFolderLinkToRootsFolderIsNotFollowed) {
  const std::string roots = scratch_.File("etc");
  ASSERT_EQ(::mkdir(roots.c_str(), 0755), 0);
  const std::string settings = home_ + "/settings";
  ASSERT_EQ(::symlink(roots.c_str(), settings.c_str()), 0);
  ASSERT_EQ(::lchown(settings.c_str(), kUser, kGroup), 0);
  Result<> status = WriteString(settings + "/quillet.ini", "s", "k", "1");
  EXPECT_FALSE(status.ok());
  EXPECT_NE(status.error().find("another user"), std::string::npos) << status.error();
  EXPECT_FALSE(profile_test::Exists(roots + "/quillet.ini"));

  // A link of the user's to a folder of the user's is followed.
  const std::string dotfiles = home_ + "/dotfiles";
  ASSERT_EQ(::mkdir(dotfiles.c_str(), 0700), 0);
  ASSERT_EQ(::chown(dotfiles.c_str(), kUser, kGroup), 0);
  ASSERT_EQ(::unlink(settings.c_str()), 0);
  ASSERT_EQ(::symlink(dotfiles.c_str(), settings.c_str()), 0);
  ASSERT_EQ(::lchown(settings.c_str(), kUser, kGroup), 0);
  ASSERT_TRUE(WriteString(settings + "/quillet.ini", "s", "k", "1").ok());
  EXPECT_EQ(OwnerOf(dotfiles + "/quillet.ini"), kUser);
}

INSTANTIATE_TEST_SUITE_P(Store, PlantedLink,
                         testing::Values(LinkCase{"ToRootsFile", false, true, false},
                                         LinkCase{"ToTheUsersFile", true, true, true},
                                         LinkCase{"DanglingIntoRootsFolder", false, false, false},
                                         LinkCase{"DanglingIntoTheUsersFolder", true, false, true}),
                         [](const testing::TestParamInfo<LinkCase>& info) { return std::string(info.param.name); });

}  // namespace
