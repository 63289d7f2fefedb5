// The two entry points of the instance link library, bound by name when first
// called, as the program declares them: "qllink.dll", one 16-bit integer in,
// one out.
#pragma once

#include <cstdint>

namespace engine {

std::int16_t initql(std::int16_t window);
std::int16_t messagebottle(std::int16_t flag);
// Forgets the bound library, so the next call binds afresh (tests install a
// new desktop for each case).
void UnbindQllink();

}  // namespace engine
