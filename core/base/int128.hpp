#pragma once
// 128-bit integer types, for products of 64-bit counts that must not wrap.
// __extension__ keeps -Wpedantic quiet about the GNU types.

namespace mln {

__extension__ typedef unsigned __int128 uint128_t;
__extension__ typedef __int128 int128_t;

}  // namespace mln
