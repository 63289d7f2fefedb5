// The initialization-file store behind GetPrivateProfileString and
// WritePrivateProfileString, on real files named by Linux paths. kernel.h
// resolves the Windows-form file names the logic passes and calls these.
#pragma once

#include <string>
#include <vector>

namespace platform::profile {

// What went wrong with a file, as a value; the Windows calls drop it, the
// command-line tool and ReadIniValue's error report show it.
struct Status {
  enum class Code { Ok, NotFound, Io };
  Code code = Code::Ok;
  std::string message;  // one line, empty when Ok

  bool ok() const { return code == Code::Ok; }
  static Status Ok() { return {}; }
};

// Copies the value of KEY in SECTION (names matched without regard to case) into
// BUFFER of SIZE characters, truncated to SIZE - 1 characters and a terminating
// zero, and returns the number of characters placed (not counting the zero).
// When the file, section or key is missing, DEFAULT is copied the same way.
// A missing file is no error; a file that exists but cannot be read sets *status
// (when given) to Io and also gives the default.
int GetString(const std::string& path, const char* section, const char* key, const char* default_value,
              char* buffer, int size, Status* status = nullptr);

// Whether a lookup found its key; an entry with an empty value counts as found.
enum class Presence { Found, Missing };

// GetString that also tells whether KEY is in SECTION, for a caller that must
// tell an empty value from a missing key (the command-line tool's exit status).
int GetStringWithPresence(const std::string& path, const char* section, const char* key,
                          const char* default_value, char* buffer, int size, Presence* presence,
                          Status* status = nullptr);

// KEY and VALUE given: creates the file, the section and the entry as needed and
// replaces an existing value. VALUE null: removes the key. KEY null: removes the
// whole section. The file is replaced atomically and the update is serialised
// against other processes writing the same file.
Status WriteString(const std::string& path, const char* section, const char* key, const char* value);

// The section names in file order, as the store reads them (duplicates included).
std::vector<std::string> SectionNames(const std::string& path, Status* status = nullptr);

}  // namespace platform::profile
