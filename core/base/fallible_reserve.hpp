#pragma once
// Fallible reservation of large buffers. Linux overcommits, so a huge request
// may "succeed" and fail later on first touch; a request larger than the
// machine's physical memory is refused up front instead.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <expected>
#include <new>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/base/int128.hpp"

namespace mln {

// What a failed reservation asked for, for the component's own message
// (for example "audio allocation failed for {} ({} bytes requested)").
struct AllocationFailure {
  uint128_t bytes = 0;
};

// Physical memory of the machine in bytes (0 when it cannot be read, which
// disables the up-front check).
std::uint64_t physical_memory_bytes() noexcept;

// Reserves capacity for `count` elements in `v`.
template <class T, class A>
std::expected<void, AllocationFailure> try_reserve(std::vector<T, A>& v, std::uint64_t count) {
  const uint128_t bytes = static_cast<uint128_t>(count) * sizeof(T);
  const std::uint64_t physical = physical_memory_bytes();
  if ((physical != 0 && bytes > physical) || count > v.max_size()) {
    return std::unexpected(AllocationFailure{bytes});
  }
  try {
    v.reserve(static_cast<std::size_t>(count));
  } catch (const std::bad_alloc&) {
    return std::unexpected(AllocationFailure{bytes});
  } catch (const std::length_error&) {
    return std::unexpected(AllocationFailure{bytes});
  }
  return {};
}

// Resizes `v` to `count` value-initialised elements, fallibly.
template <class T, class A>
std::expected<void, AllocationFailure> try_resize(std::vector<T, A>& v, std::uint64_t count) {
  if (auto r = try_reserve(v, count); !r) return r;
  v.resize(static_cast<std::size_t>(count));
  return {};
}

// An allocator whose value-less construction leaves elements uninitialised:
// resizing a buffer that is about to be overwritten then costs no zero fill.
template <class T>
struct DefaultInitAllocator : std::allocator<T> {
  using value_type = T;
  template <class U>
  struct rebind {
    using other = DefaultInitAllocator<U>;
  };
  DefaultInitAllocator() noexcept = default;
  template <class U>
  DefaultInitAllocator(const DefaultInitAllocator<U>&) noexcept {}

  template <class U>
  void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    std::allocator_traits<std::allocator<T>>::construct(*this, p, std::forward<Args>(args)...);
  }
};

// Bytes read whole from outside (an archive entry, a file): try_resize()
// gives storage the read fills, without zeroing it first.
using ByteBuffer = std::vector<std::byte, DefaultInitAllocator<std::byte>>;

}  // namespace mln
