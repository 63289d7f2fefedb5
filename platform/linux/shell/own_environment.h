// The variables the program sets for itself at start (how its toolkit is to
// behave), remembered with the values they had before, so that a program it
// starts for the user (the help viewer) gets the user's environment instead
// of settings meant for this process only.
#pragma once

#include <string>
#include <vector>

namespace platform::linux_desktop {

// setenv(NAME, VALUE, OVERWRITE) for this process, remembering NAME's value
// before the first such call.
void SetOwnVariable(const std::string& name, const std::string& value, bool overwrite);

// The environment as the program was started with: the current one with every
// variable set by SetOwnVariable put back as it was (removed when it was
// unset). Entries are "NAME=VALUE".
std::vector<std::string> UsersEnvironment();

}  // namespace platform::linux_desktop
