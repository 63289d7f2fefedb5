// The initialization-file store behind GetPrivateProfileString and
// WritePrivateProfileString, on real files named by Linux paths. kernel.h
// resolves the Windows-form file names the logic passes and calls these.
#pragma once

#include <string>
#include <vector>

#include "platform/result.h"

namespace platform::profile {

// Whether a lookup found its key; an entry with an empty value counts as found.
enum class Presence { Found, Missing };

// What one read placed in the caller's buffer. The buffer is filled either
// way, as the Windows call fills it; FILE says whether the file could be
// read, for the callers that report it (the Windows call drops it).
struct Reading {
  int count = 0;  // characters placed, not counting the terminating zero
  Presence presence = Presence::Missing;
  Result<> file;
};

// Copies the value of KEY in SECTION (names matched without regard to case) into
// BUFFER of SIZE characters, truncated to SIZE - 1 characters and a terminating
// zero. When the file, section or key is missing, DEFAULT is copied the same way.
// A missing file is no error; a file that exists but cannot be read gives its
// Error in `file` and also the default.
Reading Read(const std::string& path, const char* section, const char* key, const char* default_value, char* buffer,
             int size);

// Read in the Windows call's form: the number of characters placed.
int GetString(const std::string& path, const char* section, const char* key, const char* default_value, char* buffer,
              int size);

// KEY and VALUE given: creates the file, the section and the entry as needed and
// replaces an existing value. VALUE null: removes the key. KEY null: removes the
// whole section. The file is replaced atomically and the update is serialised
// against other processes writing the same file.
Result<> WriteString(const std::string& path, const char* section, const char* key, const char* value);

// The section names in file order, as the store reads them (duplicates included).
Result<std::vector<std::string>> SectionNames(const std::string& path);

}  // namespace platform::profile
