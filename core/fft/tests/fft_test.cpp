/*
 * Checks the real and complex transforms against a direct evaluation of the Fourier sum in double
 * precision. Neither direction scales its result, so a forward and inverse pass returns the input
 * times n. Other tests demand bit-identical output whether the spans are aligned, shifted by one
 * float or shared by input and output, and whether one thread or eight plan and run at once.
 * Failures come back as values, and their messages are compared word for word.
 */
#include "core/fft/fft.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <thread>
#include <vector>

namespace mln::fft {
namespace {

using cf = std::complex<float>;

// The defining sum, in double precision.
std::vector<std::complex<double>> naive_dft(const std::vector<cf>& x, int sign) {
  // The sign selects the direction, -1 for forward and +1 for inverse, and no 1/n is applied to
  // either. The cost is n squared, which the tested lengths keep bearable.
  const std::size_t n = x.size();
  std::vector<std::complex<double>> out(n);
  for (std::size_t k = 0; k < n; ++k) {
    std::complex<double> acc = 0.0;
    for (std::size_t j = 0; j < n; ++j) {
      // The exponential repeats every n steps, so j * k is reduced first to keep the angle within
      // one turn and precise. For n = 1000 and j = k = 999, the product 998001 becomes 1.
      const double angle = sign * 2.0 * std::numbers::pi * static_cast<double>(j * k % n) /
                           static_cast<double>(n);
      acc += std::complex<double>(x[j]) * std::polar(1.0, angle);
    }
    out[k] = acc;
  }
  return out;
}

// A fixed mix of two sinusoids, identical on each call, which lets the threads below compare their
// results bit by bit.
std::vector<float> test_signal(std::size_t n) {
  std::vector<float> x(n);
  for (std::size_t i = 0; i < n; ++i) {
    x[i] = static_cast<float>(std::sin(0.37 * static_cast<double>(i)) + 0.25 * std::cos(1.9 * i));
  }
  return x;
}

// Single-precision FFT error grows about with log n; sums here are O(n).
double tolerance(std::size_t n) { return 1e-5 * static_cast<double>(n) + 1e-5; }

class RealFftLength : public ::testing::TestWithParam<std::size_t> {};

TEST_P(RealFftLength, ForwardMatchesTheDefiningSumAndInverseScalesByLength) {
  const std::size_t n = GetParam();
  auto fft = RealFft::plan(n);
  ASSERT_TRUE(fft.has_value()) << fft.error().message();
  // A real signal's spectrum mirrors itself, so the upper bins are dropped: n = 8 keeps 5 bins and
  // n = 5 keeps 3.
  ASSERT_EQ(fft->bin_count(), n / 2 + 1);

  const std::vector<float> x = test_signal(n);
  std::vector<cf> bins(fft->bin_count());
  ASSERT_TRUE(fft->forward(x, bins).has_value());

  // The sum takes complex input, so the samples are widened with zero imaginary parts. It returns
  // n bins, of which the first n / 2 + 1 are compared.
  std::vector<cf> xc(x.begin(), x.end());
  const auto want = naive_dft(xc, -1);
  for (std::size_t k = 0; k < bins.size(); ++k) {
    EXPECT_NEAR(bins[k].real(), want[k].real(), tolerance(n)) << "bin " << k;
    EXPECT_NEAR(bins[k].imag(), want[k].imag(), tolerance(n)) << "bin " << k;
  }

  std::vector<float> back(n);
  ASSERT_TRUE(fft->inverse(bins, back).has_value());
  for (std::size_t i = 0; i < n; ++i) {
    // The values coming back are n times the input, so the tolerance is multiplied by n as well.
    EXPECT_NEAR(back[i], static_cast<double>(n) * x[i], tolerance(n) * n) << "sample " << i;
  }
}

// Odd and non-power-of-two lengths are planned as readily as powers of two.
INSTANTIATE_TEST_SUITE_P(Lengths, RealFftLength,
                         ::testing::Values(1, 2, 3, 4, 5, 7, 12, 64, 125, 1000, 1024));

class ComplexFftLength : public ::testing::TestWithParam<std::size_t> {};

TEST_P(ComplexFftLength, ForwardAndInverseMatchTheDefiningSums) {
  const std::size_t n = GetParam();
  auto fft = ComplexFft::plan(n);
  ASSERT_TRUE(fft.has_value()) << fft.error().message();

  const std::vector<float> re = test_signal(n);
  std::vector<cf> x(n);
  // The imaginary part walks the same signal in steps of 7, wrapping at n (i = 3 of 8 reads
  // element 5), so the input is genuinely complex.
  for (std::size_t i = 0; i < n; ++i) x[i] = cf(re[i], 0.5f * re[(i * 7) % n]);

  std::vector<cf> fwd(n), inv(n);
  ASSERT_TRUE(fft->forward(x, fwd).has_value());
  // The inverse runs on x, not on the forward result. A round trip could hide a sign error made in
  // both directions; this comparison cannot.
  ASSERT_TRUE(fft->inverse(x, inv).has_value());
  const auto want_fwd = naive_dft(x, -1);
  const auto want_inv = naive_dft(x, +1);
  for (std::size_t k = 0; k < n; ++k) {
    EXPECT_NEAR(std::abs(std::complex<double>(fwd[k]) - want_fwd[k]), 0.0, tolerance(n)) << k;
    EXPECT_NEAR(std::abs(std::complex<double>(inv[k]) - want_inv[k]), 0.0, tolerance(n)) << k;
  }
}

INSTANTIATE_TEST_SUITE_P(Lengths, ComplexFftLength,
                         ::testing::Values(1, 2, 8, 256, 4096, 9));

TEST(ComplexFft, InPlaceAndMisalignedSpansGiveTheSameBitsAsAlignedOnes) {
  const std::size_t n = 512;
  auto fft = ComplexFft::plan(n);
  ASSERT_TRUE(fft.has_value());
  const std::vector<float> re = test_signal(n);
  std::vector<cf> x(n);
  for (std::size_t i = 0; i < n; ++i) x[i] = cf(re[i], -re[n - 1 - i]);

  std::vector<cf> reference(n);
  ASSERT_TRUE(fft->forward(x, reference).has_value());

  std::vector<cf> in_place = x;
  ASSERT_TRUE(fft->forward(in_place, in_place).has_value());
  // Exact equality, not a tolerance: where the data lies in memory must not change a single bit.
  EXPECT_EQ(in_place, reference);

  // One float past an aligned start: the library's vector code cannot run
  // on it directly.
  std::vector<float> storage(2 * n + 1);
  // A std::complex<float> is laid out as two adjacent floats, so n values fit after the skipped
  // one; hence the 2 * n + 1 floats of storage.
  auto* shifted = reinterpret_cast<cf*>(storage.data() + 1);
  std::copy(x.begin(), x.end(), shifted);
  std::vector<cf> out(n);
  ASSERT_TRUE(fft->forward(std::span<const cf>(shifted, n), out).has_value());
  EXPECT_EQ(out, reference);
}

TEST(RealFft, MisalignedInputGivesTheSameBitsAndIsLeftUnchanged) {
  const std::size_t n = 1024;
  auto fft = RealFft::plan(n);
  ASSERT_TRUE(fft.has_value());
  const std::vector<float> x = test_signal(n);
  std::vector<cf> reference(fft->bin_count());
  ASSERT_TRUE(fft->forward(x, reference).has_value());

  std::vector<float> storage(n + 1);
  std::copy(x.begin(), x.end(), storage.begin() + 1);
  std::vector<cf> out(fft->bin_count());
  ASSERT_TRUE(fft->forward(std::span<const float>(storage).subspan(1), out).has_value());
  EXPECT_EQ(out, reference);
  // Reading from a shifted span must not alter the caller's samples.
  EXPECT_TRUE(std::equal(x.begin(), x.end(), storage.begin() + 1));

  std::vector<cf> bins = reference;
  std::vector<float> back(n);
  ASSERT_TRUE(fft->inverse(bins, back).has_value());
  EXPECT_EQ(bins, reference) << "the inverse works on a copy of its input";
}

TEST(FftErrors, ZeroLengthAndMismatchedSpansAreReportedWithTheirSizes) {
  struct Case {
    const char* name;
    std::string got;
    std::string want;
  };
  auto real8 = RealFft::plan(8);
  auto complex8 = ComplexFft::plan(8);
  ASSERT_TRUE(real8 && complex8);
  std::vector<float> seven(7), eight(8);
  std::vector<cf> four(4), five(5), eight_c(8);

  // Each span case has one wrong size and is otherwise valid, so the message can only be about
  // that span. Length 8 needs 5 bins, which are the output of forward but the input of inverse.
  // The length limit is probed at 2^31, one past the largest accepted value.
  const Case cases[] = {
      {"real zero", RealFft::plan(0).error().message(), "FFT length must be nonzero"},
      {"complex zero", ComplexFft::plan(0).error().message(), "FFT length must be nonzero"},
      {"too long", RealFft::plan(std::size_t{1} << 31).error().message(),
       "FFT length 2147483648 exceeds the supported maximum 2147483647"},
      {"real input", real8->forward(seven, five).error().message(),
       "FFT input holds 7 values where the transform needs 8"},
      {"real bins", real8->forward(eight, four).error().message(),
       "FFT output holds 4 values where the transform needs 5"},
      {"real inverse", real8->inverse(four, eight).error().message(),
       "FFT input holds 4 values where the transform needs 5"},
      {"complex output", complex8->forward(eight_c, five).error().message(),
       "FFT output holds 5 values where the transform needs 8"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.name;
}

// Each round plans afresh, so planning in one thread overlaps with planning and transforms in
// others.
TEST(FftPlans, ManyThreadsPlanAndRunTheSameLengthsAtOnce) {
  const std::size_t sizes[] = {256, 384, 2048, 4095};
  std::vector<std::vector<std::vector<cf>>> results(8);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < results.size(); ++t) {
    // t is captured by value because the loop goes on changing it. Each thread appends to its own
    // results[t], and the outer vector already has its 8 entries, so no lock is needed.
    threads.emplace_back([&, t] {
      for (int round = 0; round < 20; ++round) {
        for (std::size_t n : sizes) {
          auto fft = RealFft::plan(n);
          // A thread that stops in round 0 leaves fewer than four results, which the size check
          // after the join reports.
          if (!fft) return;
          std::vector<cf> bins(fft->bin_count());
          if (!fft->forward(test_signal(n), bins)) return;
          if (round == 0) results[t].push_back(std::move(bins));
        }
      }
    });
  }
  // All threads must finish before their results are read and before the locals they refer to go
  // out of scope.
  for (auto& th : threads) th.join();
  for (std::size_t t = 0; t < results.size(); ++t) {
    ASSERT_EQ(results[t].size(), std::size(sizes)) << "thread " << t;
    EXPECT_EQ(results[t], results[0]) << "thread " << t;
  }
}

}  // namespace
}  // namespace mln::fft
