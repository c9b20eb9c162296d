#pragma once
// Counts heap allocations and frees made by the calling thread, for tests
// that prove a real-time path never allocates or frees. Linking this file
// replaces the global operator new and delete of the test program.
//
//   mln::test::AllocationCounter counter;
//   consumer_path();
//   EXPECT_EQ(counter.allocations(), 0u);

#include <cstdint>

namespace mln::test {

class AllocationCounter {
 public:
  AllocationCounter() noexcept;
  ~AllocationCounter();
  AllocationCounter(const AllocationCounter&) = delete;
  AllocationCounter& operator=(const AllocationCounter&) = delete;

  // Allocations and frees on this thread since construction.
  std::uint64_t allocations() const noexcept;
  std::uint64_t frees() const noexcept;

 private:
  std::uint64_t start_allocations_;
  std::uint64_t start_frees_;
};

}  // namespace mln::test
