// Reading single values of the initialization files.
#pragma once

#include <string>

namespace engine {

// The value of KEY in SECTION of FILE, whole up to the longest path the
// system allows (platform::kLongestPath less one character); empty when the
// file, section or key is missing. A file that cannot be read is reported in a
// message box and reads as empty.
std::string ReadIniValue(const std::string& section, const std::string& key, const std::string& file);

// ReadIniValue into *VALUE, whose room is reused: the events read a value
// each, and a string kept between them needs no memory of its own per read.
void ReadIniValueInto(const std::string& section, const std::string& key, const std::string& file, std::string* value);

}  // namespace engine
