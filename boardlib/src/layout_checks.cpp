// Compile-time checks of the board library's calls. The service links them at load time
// by their plain names: with the C calling convention the caller clears the stack and a
// 32-bit build's export names carry no "@bytes". A change of convention or of an
// argument's type would break every build of the library already in the field.

#include <cstdint>
#include <type_traits>

#include "tesk4/tesk4.h"

namespace {

static_assert(std::is_same_v<decltype(&TeskLibInitialize), std::uint32_t (*)()>);
static_assert(std::is_same_v<decltype(&TeskBoardGetValue),
                             std::uint32_t (*)(std::uint32_t, std::uint32_t*)>);
static_assert(std::is_same_v<decltype(&TeskBoardGetStringA),
                             std::uint32_t (*)(std::uint32_t, char*, std::uint32_t*)>);
static_assert(sizeof(std::uint32_t) == 4);

}  // namespace
