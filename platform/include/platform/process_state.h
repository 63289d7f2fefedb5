// The platform's state in a process (the installed back-end and the tables
// its handles name) as one handle, for a module that the program loads and
// that carries its own copy of the platform's code: the program hands its
// state over, and the module uses it instead of its own, so that a window
// the module makes is a window of the program's table.
#pragma once

namespace platform {

struct ProcessState;

// The state this copy of the platform's code uses.
ProcessState* ThisProcessState();

// From now on, this copy uses STATE (from the program's ThisProcessState).
// Called once, before anything else, by a module's entry point; null is
// ignored.
void UseProcessState(ProcessState* state);

}  // namespace platform
