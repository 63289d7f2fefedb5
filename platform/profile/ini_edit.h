// The change a write makes to the text of an initialization file, worked out
// in memory. Every byte outside the lines it must touch is kept: comments,
// blank lines, order, indentation, line ends and a byte-order mark.
#pragma once

#include <string>
#include <string_view>

namespace platform::profile::detail {

enum class EditKind {
  SetValue,       // create or replace KEY in SECTION
  RemoveKey,      // remove KEY from SECTION
  RemoveSection,  // remove SECTION with all its lines
};

struct Edit {
  EditKind kind = EditKind::SetValue;
  std::string_view section;  // trimmed
  std::string_view key;      // trimmed; unused for RemoveSection
  std::string_view value;    // SetValue only
};

// The text after EDIT. Equal to TEXT when nothing needs to change.
std::string ApplyEdit(std::string_view text, const Edit& edit);

// How VALUE is written so that a read gives it back unchanged: a value with
// blanks at either end, or one that is itself wrapped in a pair of quotes, is
// put in double quotes (which a read removes).
std::string EncodeValue(std::string_view value);

}  // namespace platform::profile::detail
