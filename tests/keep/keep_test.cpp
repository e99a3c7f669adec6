// SPDX-License-Identifier: BSD-3-Clause
// Keeping and thresholding against a slow reference that sorts every candidate, on real and
// complex data with ties, NaN, exempt coefficients and counts beyond what there is, for thread
// counts from 1 to more than patches; and the module's checks on the substitute host.
#include "core/keep/keep.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "support/module_call.hpp"

namespace brivel {
namespace {

// Passes the bitwise comparisons below, as a NaN that is copied through unchanged has the same
// bits on both sides, whereas == would reject it.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// An M-by-N matrix stored patch after patch: coefficient j of patch i is at i * M + j, so
// ascending positions are also patch order.
struct Data {
  std::size_t M, N;
  std::vector<double> re, im;  // im empty for real data
  // Ranks as the magnitude does, without a square root. The square overflows or underflows for
  // extreme values, so the reference is only right on data of ordinary size.
  double size2(std::size_t at) const {
    return re[at] * re[at] + (im.empty() ? 0.0 : im[at] * im[at]);
  }
  // One NaN part makes the whole coefficient count as NaN, so both of its parts are then kept.
  bool isNaN(std::size_t at) const {
    return std::isnan(re[at]) || (!im.empty() && std::isnan(im[at]));
  }
};

struct Result {
  std::vector<double> re, im;
};

// Keeps the `count` first of `candidates` (linear positions) in the order of decreasing
// size, earlier positions first among equals.
void keepFirst(const Data& d, std::vector<std::size_t> candidates, std::size_t count, Result& out) {
  // Callers list positions in ascending order, and the stable sort leaves equals in that order:
  // sizes 4, 9, 9 at positions 0, 1, 2 come out as 1, 2, 0. A NaN among the candidates would break
  // the strict ordering the comparison must give, so callers leave them out.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [&](std::size_t a, std::size_t b) { return d.size2(a) > d.size2(b); });
  for (std::size_t r = 0; r < candidates.size() && r < count; ++r) {
    const std::size_t at = candidates[r];
    // Copies the value itself, so a kept -0.0 keeps its sign, while a dropped coefficient stays
    // the +0 it was set to.
    out.re[at] = d.re[at];
    if (!d.im.empty()) out.im[at] = d.im[at];
  }
}

// Builds the expected output by walking the patches once. Threshold rules are settled coefficient
// by coefficient; the two counting rules only collect candidates here and choose by a full sort,
// per patch or after the last patch.
Result reference(const Data& d, KeepRule rule, std::size_t count, double t, std::size_t exempt) {
  Result out{std::vector<double>(d.re.size(), 0.0), std::vector<double>(d.im.size(), 0.0)};
  std::vector<std::size_t> all;
  for (std::size_t i = 0; i < d.N; ++i) {
    std::vector<std::size_t> patch;
    for (std::size_t j = 0; j < d.M; ++j) {
      const std::size_t at = i * d.M + j;
      // These do not use up the count: with count 2, a patch holding one NaN keeps the NaN and two
      // more. An exempt number of M or above keeps everything.
      if (j < exempt || d.isNaN(at)) {  // kept as they are, outside the rule
        out.re[at] = d.re[at];
        if (!d.im.empty()) out.im[at] = d.im[at];
        continue;
      }
      patch.push_back(at);
      all.push_back(at);
      if (rule == KeepRule::kHardThreshold || rule == KeepRule::kSoftThreshold) {
        const double size = d.im.empty() ? std::fabs(d.re[at]) : std::sqrt(d.size2(at));
        // Strictly greater: a size equal to the threshold is dropped, so with t = 1 the integers 1
        // and -1 become 0. An infinite threshold drops even infinite values.
        if (size > t) {
          // An infinite size is left whole under the soft rule too, because (size - t) / size
          // would be infinity over infinity, a NaN.
          if (rule == KeepRule::kHardThreshold || std::isinf(size)) {
            out.re[at] = d.re[at];
            if (!d.im.empty()) out.im[at] = d.im[at];
          } else if (d.im.empty()) {
            // Moves the value towards zero by t: with t = 2.5, 3 becomes 0.5 and -3 becomes -0.5.
            out.re[at] = d.re[at] > 0 ? d.re[at] - t : d.re[at] + t;
          } else {
            // One factor for both parts shortens the value and keeps its direction: 3 + 4i has
            // size 5, so t = 2.5 gives the factor 0.5 and 1.5 + 2i.
            out.re[at] = d.re[at] * ((size - t) / size);
            out.im[at] = d.im[at] * ((size - t) / size);
          }
        }
      }
    }
    if (rule == KeepRule::kLargestPerPatch) keepFirst(d, patch, count, out);
  }
  // The candidates were gathered patch by patch, so among equal sizes the earlier patch wins the
  // budget.
  if (rule == KeepRule::kLargestOverall) keepFirst(d, all, count, out);
  return out;
}

// The budget ranks the last keys in memory when at most `capacity` remain (as allocated by
// default; smaller capacities make it read the coefficients for more digits, or for all).
constexpr std::size_t kAllocated = static_cast<std::size_t>(-1);

// Runs the code under test on the same arguments as the reference, with a fresh workspace for each
// call so that nothing carries over between cases.
Result run(const Data& d, KeepRule rule, std::size_t count, double t, std::size_t exempt,
           const Execution& execution, std::size_t capacity = kAllocated) {
  KeepCall call;
  call.M = d.M;
  call.N = d.N;
  call.re = d.re.data();
  call.im = d.im.empty() ? nullptr : d.im.data();
  call.rule = rule;
  call.count = count;
  call.threshold = t;
  call.exempt = exempt;
  KeepWorkspace workspace;
  EXPECT_TRUE(workspace.allocate(call, execution));
  // Must follow allocate, which sets the capacity. The minimum can only lower it, never claim more
  // room than was allocated, and the default kAllocated leaves it as it is.
  workspace.capacity = std::min(workspace.capacity, capacity);
  // Filled with -7 rather than 0, so an element the call fails to write differs from the reference
  // instead of passing for a dropped coefficient.
  Result out{std::vector<double>(d.re.size(), -7.0), std::vector<double>(d.im.size(), -7.0)};
  keepCoefficients(call, out.re.data(), d.im.empty() ? nullptr : out.im.data(), workspace);
  return out;
}

// Compares bits, not values, so +0 and -0 count as different and a dropped coefficient has to be
// +0.
bool sameBits(const std::vector<double>& a, const std::vector<double>& b) {
  return testing::sameBits(a, b);
}

TEST(Keep, EveryRuleEqualsTheSortingReference) {
  std::mt19937_64 rng(41);
  struct Shape {
    std::size_t M, N;
  };
  for (const Shape s : {Shape{1, 1}, Shape{4, 3}, Shape{16, 37}, Shape{64, 130}, Shape{7, 9}}) {
    for (bool complex : {false, true}) {
      for (bool ties : {false, true}) {
        Data d{s.M, s.N, std::vector<double>(s.M * s.N), {}};
        // Small integers make ties in every patch and across patches.
        std::uniform_int_distribution<int> small(-3, 3);
        std::normal_distribution<double> normal(0.0, 10.0);
        for (double& v : d.re) v = ties ? small(rng) : normal(rng);
        if (complex) {
          d.im.resize(d.re.size());
          for (double& v : d.im) v = ties ? small(rng) : normal(rng);
        }
        // The 1-by-1 shape has no position 2 or 3, so it goes without the special values.
        if (d.re.size() > 5) {
          d.re[2] = kNaN;
          d.re[d.re.size() - 1] = std::numeric_limits<double>::infinity();
          // Ties in size with any other zero, but its sign shows whether the kept value was really
          // copied.
          d.re[3] = -0.0;
        }
        const double largest = 20.0;
        // Runs from keeping nothing by rule to asking for five more than a patch holds, where all
        // of it must be kept.
        const std::size_t counts[] = {0, 1, 3, 7, 12, 20, s.M, s.M + 5};
        for (std::size_t exempt : {std::size_t{0}, std::size_t{1}, s.M}) {
          for (std::size_t count : counts) {
            const Result perPatch =
                reference(d, KeepRule::kLargestPerPatch, count, 0, std::min(exempt, s.M));
            // A budget of roughly half of count for each patch, so patches compete for it: count 3
            // with 37 patches gives 111 / 2 + 3 = 58. In the smallest shapes the larger counts
            // exceed the whole matrix.
            const Result overall =
                reference(d, KeepRule::kLargestOverall, count * s.N / 2 + count, 0, exempt);
            for (std::size_t threads : {std::size_t{1}, std::size_t{3}, std::size_t{7}}) {
              const CpuVariant variant = kAllCpuVariants[threads % 3];  // each, where it runs
              const Execution e{threads, variant, true};
              const std::string where =
                  "M " + std::to_string(s.M) + ", N " + std::to_string(s.N) + ", count " +
                  std::to_string(count) + ", exempt " + std::to_string(exempt) + ", threads " +
                  std::to_string(threads) + (complex ? ", complex" : "") + (ties ? ", ties" : "");
              const Result a = run(d, KeepRule::kLargestPerPatch, count, 0, exempt, e);
              EXPECT_TRUE(sameBits(a.re, perPatch.re) && sameBits(a.im, perPatch.im)) << where;
              // The capacity may change how the selection is reached, not what it selects, so one
              // expected result serves all three.
              for (std::size_t capacity : {kAllocated, std::size_t{0}, std::size_t{2}}) {
                const Result b = run(d, KeepRule::kLargestOverall, count * s.N / 2 + count, 0,
                                     exempt, e, capacity);
                EXPECT_TRUE(sameBits(b.re, overall.re) && sameBits(b.im, overall.im))
                    << where << ", capacity " << capacity;
              }
            }
          }
          // Zero still drops zeros, since 0 > 0 is false, and turns -0 into +0; 1.0 meets tied
          // integers exactly; infinity drops all but the NaN and exempt coefficients.
          for (double t : {0.0, 1.0, 2.5, largest, std::numeric_limits<double>::infinity()}) {
            for (KeepRule rule : {KeepRule::kHardThreshold, KeepRule::kSoftThreshold}) {
              const Result expected = reference(d, rule, 0, t, exempt);
              const Result got =
                  run(d, rule, 0, t, exempt, Execution{4, CpuVariant::kBaseline, true});
              EXPECT_TRUE(sameBits(got.re, expected.re) && sameBits(got.im, expected.im))
                  << "threshold " << t << (rule == KeepRule::kSoftThreshold ? " soft" : " hard");
            }
          }
        }
      }
    }
  }
}

// Every rule commutes with scaling by a power of two, so the same data near the ends of the
// double range (where squares overflow or underflow) must keep what the reference keeps of it
// at ordinary sizes, scaled.
TEST(Keep, EveryRuleHoldsAtTheEndsOfTheDoubleRange) {
  std::mt19937_64 rng(7);
  std::normal_distribution<double> normal(0.0, 10.0);
  std::uniform_int_distribution<int> small(-3, 3);
  const double inf = std::numeric_limits<double>::infinity();
  for (bool complex : {false, true}) {
    Data d{16, 40, std::vector<double>(640), {}};
    // Every third value is a small integer, which mixes ties into otherwise distinct sizes.
    for (std::size_t at = 0; at < d.re.size(); ++at) d.re[at] = at % 3 ? normal(rng) : small(rng);
    if (complex) {
      d.im.resize(d.re.size());
      for (double& v : d.im) v = small(rng) * 0.75;
    }
    d.re[5] = kNaN;
    d.re[9] = -inf;
    d.re[11] = -0.0;
    // At 2^510 a value of 4 is 2^512 and its square, 2^1024, is past the largest double; at 2^-520
    // the square of 1 is 2^-1040, below the normal range. The values themselves stay finite.
    for (int e : {-1000, -700, -520, 510, 700, 1000}) {
      Data scaled = d;
      for (double& v : scaled.re) v = std::ldexp(v, e);
      for (double& v : scaled.im) v = std::ldexp(v, e);
      // Scales the reference's result instead of running the reference on scaled data, where its
      // own squares would overflow or vanish. Scaling leaves zeros, infinities and NaN as they
      // are.
      const auto expect = [&](const Result& got, const Result& want, const std::string& what) {
        Result wanted = want;
        for (double& v : wanted.re) v = std::ldexp(v, e);
        for (double& v : wanted.im) v = std::ldexp(v, e);
        EXPECT_TRUE(sameBits(got.re, wanted.re) && sameBits(got.im, wanted.im))
            << what << " at 2^" << e << (complex ? ", complex" : "");
      };
      for (std::size_t threads : {std::size_t{1}, std::size_t{5}}) {
        const Execution ex{threads, kAllCpuVariants[threads % 3], true};
        for (std::size_t count : {1, 3, 9}) {
          expect(run(scaled, KeepRule::kLargestPerPatch, count, 0, 1, ex),
                 reference(d, KeepRule::kLargestPerPatch, count, 0, 1), "K a patch");
          // A budget of 20, 60 or 180 out of 640 coefficients, half of count for each of the 40
          // patches.
          expect(run(scaled, KeepRule::kLargestOverall, count * 20, 0, 1, ex),
                 reference(d, KeepRule::kLargestOverall, count * 20, 0, 1), "budget");
        }
        for (double t : {0.5, 2.0, 7.0}) {
          for (KeepRule rule : {KeepRule::kHardThreshold, KeepRule::kSoftThreshold}) {
            // The threshold has to be scaled with the data, or the two calls would not pose the
            // same problem: at 2^700 an unscaled 2 would drop hardly anything but zeros.
            expect(run(scaled, rule, 0, std::ldexp(t, e), 1, ex), reference(d, rule, 0, t, 1),
                   rule == KeepRule::kHardThreshold ? "hard" : "soft");
          }
        }
      }
    }
  }
}

TEST(Keep, KOfLongPatchesIsASelection) {
  // Patches too long for the lane networks: 5000 values (selection, patch by patch) and 2^20
  // (the budget's radix selection on one patch), against the sorting reference.
  std::mt19937_64 rng(3);
  // Only 5001 different sizes are possible, so a patch of 2^20 values has about 210 of each and
  // the cut falls among equals.
  std::uniform_int_distribution<int> values(-5000, 5000);  // ties
  for (std::size_t M : {std::size_t{5000}, std::size_t{1} << 20}) {
    const std::size_t N = M < 10000 ? 3 : 1;
    Data d{M, N, std::vector<double>(M * N), {}};
    for (double& v : d.re) v = values(rng);
    // Lies beyond both exempt numbers, so it is kept for being NaN and must not take one of the
    // counted places.
    d.re[7] = kNaN;
    for (std::size_t count : {std::size_t{17}, M / 2}) {
      for (std::size_t exempt : {0, 2}) {
        const Result got = run(d, KeepRule::kLargestPerPatch, count, 0, exempt,
                               Execution{2, CpuVariant::kBaseline, false});
        EXPECT_TRUE(sameBits(got.re, reference(d, KeepRule::kLargestPerPatch, count, 0, exempt).re))
            << M << ", count " << count << ", exempt " << exempt;
      }
    }
  }
}

TEST(Keep, BudgetTiesGoToEarlierPatchesWhateverTheThreads) {
  // Every coefficient the same size: the budget keeps the first B in patch order.
  Data d{4, 1000, std::vector<double>(4000, 2.0), {}};
  // No size differs from another, so position alone decides the cut, wherever the work is split
  // between threads.
  for (std::size_t threads : {1, 2, 7, 64}) {
    for (std::size_t capacity : {kAllocated, std::size_t{0}, std::size_t{100}}) {
      const Result r = run(d, KeepRule::kLargestOverall, 1234, 0, 0,
                           Execution{threads, CpuVariant::kBaseline, true}, capacity);
      for (std::size_t at = 0; at < 4000; ++at) {
        // 1234 is 308 whole patches of 4 and 2 coefficients of the next, so the cut falls inside a
        // patch: positions 1232 and 1233 stay, 1234 and 1235 go. The assertion stops at the first
        // wrong position.
        ASSERT_EQ(r.re[at], at < 1234 ? 2.0 : 0.0)
            << at << ", " << threads << " threads, capacity " << capacity;
      }
    }
  }
}

}  // namespace

namespace testing {
namespace {

TEST(KeepModule, ChecksItsArguments) {
  // Filled column by column, so the patches are 3, -4, 0.5, 1 and -1, 2, -2, 2.
  const Array c = testhost::makeReal(4, 2, {3, -4, 0.5, 1, -1, 2, -2, 2});
  const Array rule = testhost::makeScalar(1), five = testhost::makeScalar(5),
              two = testhost::makeScalar(2), minus = testhost::makeScalar(-1),
              nan = testhost::makeScalar(std::numeric_limits<double>::quiet_NaN()),
              empty = testhost::makeReal(0, 0);
  const Array single = testhost::makeOfClass(testhost::ClassId::Single, 4, 2);
  // Yields an empty string when the call succeeds, so input that is wrongly accepted fails the
  // comparison. Each call also passes through the checks in callModule for untouched inputs and
  // arrays left behind.
  const auto error = [](int outputs, std::initializer_list<const mxArray*> inputs) {
    return errorOf(Brivel_Keep_mexFunction, outputs, inputs);
  };
  EXPECT_EQ(error(1, {c.get(), rule.get()}), "There are at least 3 input parameters required!");
  EXPECT_EQ(error(1, {c.get(), rule.get(), two.get(), two.get(), two.get(), two.get()}),
            "There are at most 5 input parameters allowed!");
  EXPECT_EQ(error(2, {c.get(), rule.get(), two.get()}),
            "There is only one output parameters allowed!");
  EXPECT_EQ(error(1, {single.get(), rule.get(), two.get()}),
            "The coefficients (first input) must be a full double matrix!");
  const Array six = testhost::makeScalar(6);
  EXPECT_EQ(error(1, {c.get(), six.get(), two.get()}),
            "The rule (second input) must be 1 (largest of every patch), 2 (largest overall), 3 "
            "(hard threshold), 4 (soft threshold) or 5 (Wiener shrinkage by a guide)!");
  // One guide has the wrong size, the other the right size but an imaginary part; both must draw
  // the same message.
  const Array small = testhost::makeReal(4, 1),
              complexGuide = testhost::makeComplex(4, 2, std::vector<double>(8, 1.0),
                                                   std::vector<double>(8, 1.0));
  EXPECT_EQ(error(1, {c.get(), five.get(), two.get()}),
            "Wiener shrinkage (rule 5) needs the guide's coefficients (fifth input)!");
  EXPECT_EQ(error(1, {c.get(), rule.get(), two.get(), two.get(), c.get()}),
            "The guide's coefficients (fifth input) go with rule 5 only!");
  // The third input is named by its role under the rule: a negative one is a noise sigma here and
  // a kept count under rule 1 below.
  EXPECT_EQ(error(1, {c.get(), five.get(), minus.get(), two.get(), c.get()}),
            "The noise sigma (third input) is negative!");
  for (const Array* guide : {&small, &complexGuide}) {
    EXPECT_EQ(error(1, {c.get(), five.get(), two.get(), two.get(), guide->get()}),
              "The guide's coefficients (fifth input) must be real and 4-by-2, as the "
              "coefficients are!");
  }
  EXPECT_EQ(error(1, {c.get(), rule.get(), minus.get()}),
            "The kept count (third input) is negative!");
  // NaN needs its own check, since NaN < 0 is false and a test for negative values would let it
  // through.
  EXPECT_EQ(error(1, {c.get(), rule.get(), nan.get()}),
            "The kept count or threshold (third input) is NaN!");
  EXPECT_EQ(error(1, {c.get(), rule.get(), empty.get()}),
            "The kept count or threshold (third input) is empty!");
  EXPECT_EQ(error(1, {c.get(), rule.get(), two.get(), minus.get()}),
            "The number of exempt coefficients (fourth input) is negative!");
  const Array kept = outputOf(Brivel_Keep_mexFunction, {c.get(), rule.get(), two.get()});
  // The second patch has three values of size 2 for two places, so the earlier 2 and -2 stay and
  // the last 2 is dropped.
  EXPECT_EQ(testhost::realPart(kept.get()), (std::vector<double>{3, -4, 0, 0, 0, 2, -2, 0}));
}

// Wiener shrinkage: every coefficient times 1 / (1 + (s / |g|)^2), exempt ones as they are,
// both parts of a complex one alike, +0 where the guide is 0; the gain 1 for s = 0.
TEST(KeepModule, WienerShrinksByTheGuidesGains) {
  std::mt19937_64 rng(31);
  std::normal_distribution<double> value(0.0, 20.0);
  const std::size_t M = 16, N = 40;
  std::vector<double> re(M * N), im(M * N), guide(M * N);
  for (std::size_t i = 0; i < re.size(); ++i) {
    re[i] = value(rng);
    im[i] = value(rng);
    // Every seventh guide value is zero, which makes the ratio infinite and the gain 0 for any
    // positive sigma.
    guide[i] = i % 7 == 0 ? 0.0 : value(rng);
  }
  re[5] = -3.0;
  guide[5] = 0.0;                                    // -3 * 0: +0, not -0
  re[9] = std::numeric_limits<double>::quiet_NaN();  // a NaN stays
  const Array g = testhost::makeReal(M, N, guide);
  // With 1e300 the squared ratio overflows to infinity and the gain becomes 0, so finite
  // coefficients outside the exempt rows end as +0.
  for (const double sigma : {0.0, 7.5, 1e300}) {
    for (const double exempt : {0.0, 3.0}) {
      for (const bool isComplex : {false, true}) {
        const Array c =
            isComplex ? testhost::makeComplex(M, N, re, im) : testhost::makeReal(M, N, re);
        const Array rule = testhost::makeScalar(5), s = testhost::makeScalar(sigma),
                    e = testhost::makeScalar(exempt);
        const Array kept =
            outputOf(Brivel_Keep_mexFunction, {c.get(), rule.get(), s.get(), e.get(), g.get()});
        std::vector<double> expectedRe(M * N), expectedIm(M * N);
        for (std::size_t i = 0; i < M * N; ++i) {
          // i % M is the row within the patch, so exempt = 3 leaves rows 0 to 2 of every patch
          // alone.
          const bool leave = static_cast<double>(i % M) < exempt;
          const double ratio = sigma / std::fabs(guide[i]);
          // Sigma 0 is set apart because a zero guide would give 0 / 0, a NaN. Otherwise sigma 7.5
          // with a guide of 15 gives the ratio 0.5 and the gain 0.8.
          const double gain = leave || sigma == 0.0 ? 1.0 : 1.0 / (1.0 + ratio * ratio);
          // Adding +0.0 turns a -0 product into +0 and changes no other value. Exempt coefficients
          // skip it and keep their bits.
          expectedRe[i] = leave ? re[i] : re[i] * gain + 0.0;
          expectedIm[i] = leave ? im[i] : im[i] * gain + 0.0;
        }
        EXPECT_TRUE(sameBits(testhost::realPart(kept.get()), expectedRe)) << sigma << " " << exempt;
        if (isComplex) {
          EXPECT_TRUE(sameBits(testhost::imagPart(kept.get()), expectedIm)) << sigma;
        }
      }
    }
  }
  const Array one = testhost::makeReal(1, 1, {-3}), zero = testhost::makeReal(1, 1, {0}),
              rule = testhost::makeScalar(5), s = testhost::makeScalar(2);
  // The same zero array serves as the exempt count and as the guide, so the one coefficient is
  // shrunk with gain 0.
  const Array dropped =
      outputOf(Brivel_Keep_mexFunction, {one.get(), rule.get(), s.get(), zero.get(), zero.get()});
  // Looks at the sign bit because -0.0 == 0.0 is true and a comparison of values could not tell
  // them apart.
  EXPECT_FALSE(std::signbit(testhost::realPart(dropped.get())[0]));
}

}  // namespace
}  // namespace testing
}  // namespace brivel
