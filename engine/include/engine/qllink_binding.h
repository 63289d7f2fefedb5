// The two entry points of the instance link library, bound by name when first
// called, as the program declares them: "qllink.dll", one 16-bit integer in,
// one out. What is bound belongs to the back-end installed at the time; a
// new install binds afresh.
#pragma once

#include <cstdint>

namespace engine {

std::int16_t initql(std::int16_t window);
std::int16_t messagebottle(std::int16_t flag);

}  // namespace engine
