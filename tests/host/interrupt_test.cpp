// SPDX-License-Identifier: BSD-3-Clause
// The host's interrupt (Ctrl-C) as a host raises it: every module called with one pending
// stops, leaves no array behind and hands the interrupt back, and the next call gives what a
// call without it gives; a long denoising call interrupted while under way stops at once,
// on one thread or many.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "core/keep/keep.hpp"
#include "core/rate/coded_rate.hpp"
#include "core/threads/stop.hpp"
#include "support/module_call.hpp"
#include "support/system.hpp"

namespace brivel::testing {
namespace {

std::vector<double> normalValues(std::size_t count, std::mt19937_64& rng) {
  std::normal_distribution<double> value(0.0, 20.0);
  std::vector<double> values(count);
  for (double& v : values) v = value(rng);
  return values;
}

Array permutations(std::size_t M, std::size_t D, std::mt19937_64& rng) {
  std::vector<double> table(M * D);
  for (std::size_t d = 0; d < D; ++d) {
    auto first = table.begin() + static_cast<std::ptrdiff_t>(d * M);
    std::iota(first, first + static_cast<std::ptrdiff_t>(M), 1.0);
    if (d > 0) std::shuffle(first, first + static_cast<std::ptrdiff_t>(M), rng);
  }
  return testhost::makeReal(M, D, table);
}

// Calls `entry`; true when the host's interrupt unwound it. Checks that an interrupted call
// leaves no array behind and has the host's interrupt handled (no longer pending).
bool interrupted(testhost::Entry entry, std::initializer_list<const mxArray*> inputs) {
  const std::ptrdiff_t before = testhost::liveArrays();
  try {
    (void)testhost::call(entry, 1, inputs);
    return false;
  } catch (const testhost::HostInterrupt&) {
    EXPECT_EQ(testhost::liveArrays(), before) << "an interrupted call left an array";
    EXPECT_FALSE(testhost::interruptPending()) << "the interrupt was not handed back";
    return true;
  }
}

TEST(Interrupt, EveryModuleStopsAtAPendingInterruptAndTheNextCallWorks) {
  std::mt19937_64 rng(41);
  const std::size_t M = 64, N = 6000, D = 8;
  const Array patches = testhost::makeReal(M, N, normalValues(M * N, rng)),
              table = permutations(M, D, rng), k = testhost::makeScalar(8),
              level = testhost::makeScalar(6), directions = testhost::makeReal(1, N),
              rule = testhost::makeScalar(2), budget = testhost::makeScalar(5000),
              height = testhost::makeScalar(600), width = testhost::makeScalar(640),
              step = testhost::makeScalar(8), weight = testhost::makeScalar(0.5),
              quantiser = testhost::makeScalar(4),
              picture = testhost::makeReal(200, 300, normalValues(std::size_t{200} * 300, rng)),
              one = testhost::makeScalar(1), three = testhost::makeScalar(3),
              threshold = testhost::makeScalar(30), two = testhost::makeScalar(2),
              eight = testhost::makeScalar(8), none = testhost::makeReal(0, 0),
              large = testhost::makeReal(512, 600, normalValues(std::size_t{512} * 600, rng));
  std::vector<double> whole = normalValues(M * N, rng);
  for (double& v : whole) {
    v = std::round(10.0 * v);
  }
  const Array wholes = testhost::makeReal(M, N, whole);
  const Array stream = std::move(
      testhost::call(Brivel_Encode_Picture_mexFunction, 1,
                     {large.get(), eight.get(), eight.get(), none.get(), quantiser.get()})[0]);
  struct Case {
    const char* module;
    testhost::Entry entry;
    std::vector<const mxArray*> inputs;
  };
  const std::vector<Case> cases = {
      {"Pick_Dir", Pick_Dir_mexFunction, {patches.get(), table.get(), k.get(), level.get()}},
      {"Brivel_Forward_Complex",
       Brivel_Forward_Complex_mexFunction,
       {patches.get(), directions.get(), table.get(), level.get()}},
      {"Brivel_Backward_Complex",
       Brivel_Backward_Complex_mexFunction,
       {patches.get(), directions.get(), table.get(), level.get()}},
      {"Brivel_Keep", Brivel_Keep_mexFunction, {patches.get(), rule.get(), budget.get()}},
      {"Brivel_Paste",
       Brivel_Paste_mexFunction,
       {patches.get(), height.get(), width.get(), step.get()}},
      {"Brivel_Pick_Dir_Rated",
       Brivel_Pick_Dir_Rated_mexFunction,
       {patches.get(), table.get(), k.get(), level.get(), weight.get()}},
      {"Brivel_Coded_Rate", Brivel_Coded_Rate_mexFunction, {patches.get(), quantiser.get()}},
      {"Brivel_Denoise_Picture",
       Brivel_Denoise_Picture_mexFunction,
       {picture.get(), table.get(), one.get(), k.get(), level.get(), three.get(), threshold.get(),
        one.get()}},
      {"Brivel_Quantise", Brivel_Quantise_mexFunction, {patches.get(), quantiser.get()}},
      {"Brivel_Dequantise", Brivel_Dequantise_mexFunction, {wholes.get(), quantiser.get()}},
      {"Brivel_Block_Transform", Brivel_Block_Transform_mexFunction, {patches.get(), two.get()}},
      {"Brivel_Encode_Picture",
       Brivel_Encode_Picture_mexFunction,
       {large.get(), eight.get(), eight.get(), none.get(), quantiser.get()}},
      {"Brivel_Decode_Stream", Brivel_Decode_Stream_mexFunction, {stream.get()}},
      {"Brivel_Denoise_Groups",
       Brivel_Denoise_Groups_mexFunction,
       {picture.get(), threshold.get()}},
  };
  // A stream's bytes, or an array's real values.
  const auto valuesOf = [](const mxArray* array) {
    if (testhost::isUint8(array)) {
      const std::vector<std::uint8_t> bytes = testhost::bytesOf(array);
      return std::vector<double>(bytes.begin(), bytes.end());
    }
    return testhost::realPart(array);
  };
  for (const char* threads : {"1", "4"}) {
    setEnvironment("BRIVEL_NUM_THREADS", threads);
    for (const Case& c : cases) {
      const auto run = [&] { return valuesOf(testhost::call(c.entry, 1, c.inputs)[0].get()); };
      const std::vector<double> expected = run();
      const std::ptrdiff_t before = testhost::liveArrays();
      testhost::setInterruptPending(true);
      bool stopped = false;
      try {
        (void)run();
      } catch (const testhost::HostInterrupt&) {
        stopped = true;
      }
      EXPECT_TRUE(stopped) << c.module << " ran to its end, " << threads << " threads";
      EXPECT_FALSE(testhost::interruptPending()) << c.module;
      EXPECT_EQ(testhost::liveArrays(), before) << c.module << " left an array";
      testhost::setInterruptPending(false);
      EXPECT_TRUE(sameBits(run(), expected)) << c.module << " after an interrupted call";
    }
  }
  setEnvironment("BRIVEL_NUM_THREADS", nullptr);
}

// Two stages over a picture large enough to take a while, interrupted when it prints its
// first progress line: the call ends well before the work would, on one thread or many.
TEST(Interrupt, ADenoisingCallUnderWayStopsAndThePoolGoesOn) {
  std::mt19937_64 rng(42);
  const std::size_t height = 1100, width = 1200;
  const Array picture = testhost::makeReal(height, width, normalValues(height * width, rng)),
              table = permutations(64, 8, rng), one = testhost::makeScalar(1),
              k = testhost::makeScalar(8), level = testhost::makeScalar(6),
              rule = testhost::makeScalar(6), value = testhost::makeReal(1, 2, {60, 20}),
              empty = testhost::makeReal(0, 0), small = testhost::makeReal(40, 50);
  const auto smallCall = [&] {
    return outputOf(Brivel_Denoise_Picture_mexFunction,
                    {small.get(), table.get(), one.get(), k.get(), level.get(), rule.get(),
                     value.get(), one.get()});
  };
  const std::vector<double> expected = testhost::realPart(smallCall().get());
  for (const char* threads : {"1", "3", "8"}) {
    setEnvironment("BRIVEL_NUM_THREADS", threads);
    testhost::takePrinted();
    testhost::interruptAtNextPrint(true);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(
        interrupted(Brivel_Denoise_Picture_mexFunction,
                    {picture.get(), table.get(), one.get(), k.get(), level.get(), rule.get(),
                     value.get(), one.get(), empty.get(), empty.get(), empty.get(), one.get()}))
        << threads << " threads";
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // One line at most: the call stopped at its first tenth.
    const std::string printed = testhost::takePrinted();
    EXPECT_EQ(printed.find('\n'), printed.size() - 1) << printed;
    std::printf("interrupted at its first tenth on %s threads after %.3f s\n", threads, seconds);
    EXPECT_TRUE(sameBits(testhost::realPart(smallCall().get()), expected));
  }
  testhost::interruptAtNextPrint(false);
  setEnvironment("BRIVEL_NUM_THREADS", nullptr);
}

// A request that comes at the host's n-th query (never for n = 0), asked at every look.
struct NthQuery {
  std::size_t n = 0;
  std::size_t asked = 0;
  static bool ask(void* context) {
    auto* query = static_cast<NthQuery*>(context);
    return ++query->asked == query->n;
  }
};

// Work of several passes (the budget's digit by digit, the coded rate's positions then their
// sum) stopped at its looks at the request, on one thread and several: it stops where it is
// asked to, reads nothing out of bounds from the partial passes (the sanitized builds check),
// and the next call, on the same workspace, gives every bit of a call never stopped.
// Only the calling thread looks (core/threads/stop.hpp), before each chunk it takes. On one
// thread it takes every chunk, so the looks are the work's own and each stop lands where it
// was asked for. On several, how many chunks the calling thread gets is the threads' timing:
// the same stops are asked for, and each call must either stop at that look or end having
// looked fewer times; it looks at least once, before its first chunk.
TEST(Interrupt, WorkOfSeveralPassesStopsAtAnyLookSafely) {
  std::mt19937_64 rng(43);
  // A budget over more coefficients of about one size than it ranks in memory: it counts
  // their keys' digits more than once.
  const std::size_t M = 64, N = 40000, rateN = 3000;
  std::uniform_real_distribution<double> nearOne(1.0, 1.0 + 1.0 / 64);
  std::vector<double> values(M * N);
  for (double& v : values) v = nearOne(rng);
  // The coded rate's coefficients and directions, of many symbols each.
  const std::vector<double> coefficients = normalValues(M * rateN, rng);
  std::vector<double> directions(rateN);
  std::uniform_int_distribution<int> direction(1, 8);
  for (double& d : directions) d = direction(rng);
  const double unwritten = testhost::unwrittenMarker();
  struct Run {
    std::size_t asked;
    bool stopped;
  };
  // The work, asked to stop at the n-th look, on a result marked unwritten.
  const auto stopAt = [&](std::size_t n, const std::function<void()>& work,
                          std::vector<double>& result) {
    std::fill(result.begin(), result.end(), unwritten);
    NthQuery query{n};
    StopRequest stop(&NthQuery::ask, &query, std::chrono::microseconds(0));
    {
      const StopScope scope(stop);
      work();
    }
    return Run{query.asked, stop.stopped()};
  };
  std::vector<double> kept(M * N), bits(2);
  // Per work, from its call on one thread: its result, and the looks to stop at.
  std::vector<double> whole[2];
  std::vector<std::size_t> stops[2];
  for (std::size_t threads : {1, 4}) {
    Execution execution;
    execution.threads = threads;
    execution.splitSmallCalls = true;
    KeepCall budget;
    budget.M = M;
    budget.N = N;
    budget.re = values.data();
    budget.rule = KeepRule::kLargestOverall;
    budget.count = M * N / 3;
    KeepWorkspace keepScratch;
    ASSERT_TRUE(keepScratch.allocate(budget, execution));
    CodedRateCall rate;
    rate.coefficients = coefficients.data();
    rate.M = M;
    rate.N = rateN;
    rate.step = 4.0;
    rate.directions = directions.data();
    CodedRateWorkspace rateScratch;
    ASSERT_TRUE(rateScratch.allocate(rate, execution));
    struct Work {
      const char* name;
      std::function<void()> run;
      std::vector<double>& result;
    };
    const Work works[] = {
        {"the budget", [&] { keepCoefficients(budget, kept.data(), nullptr, keepScratch); }, kept},
        {"the coded rate", [&] { codedRate(rate, bits.data(), rateScratch, execution); }, bits}};
    for (std::size_t w = 0; w < 2; ++w) {
      const Work& work = works[w];
      const std::string where = std::string(work.name) + " on " + std::to_string(threads) +
                                (threads == 1 ? " thread" : " threads");
      SCOPED_TRACE(where);
      const Run full = stopAt(0, work.run, work.result);
      ASSERT_FALSE(full.stopped);
      ASSERT_FALSE(hasUnwritten(work.result));
      if (threads == 1) {
        ASSERT_GT(full.asked, 2u) << "it looks between its passes too";
        whole[w] = work.result;
        for (std::size_t n = 1; n < full.asked; n += 1 + full.asked / 40) stops[w].push_back(n);
        stops[w].push_back(full.asked);  // its last look, once every chunk is done
      } else {
        ASSERT_TRUE(sameBits(work.result, whole[w])) << "its result depends on the threads";
      }
      const std::size_t looks = stops[w].back();
      for (std::size_t n : stops[w]) {
        const Run run = stopAt(n, work.run, work.result);
        EXPECT_LE(run.asked, n) << "asked again after the stop";
        EXPECT_EQ(run.stopped, run.asked == n) << "stop at look " << n;
        if (threads == 1) {
          EXPECT_TRUE(run.stopped) << "looked " << run.asked << " times, not " << n;
          if (n < looks) {
            EXPECT_FALSE(sameBits(work.result, whole[w])) << "went on after a stop at look " << n;
          }
        } else if (n == 1) {
          EXPECT_TRUE(run.stopped) << "the calling thread did not look before its first chunk";
        }
        const Run next = stopAt(0, work.run, work.result);
        EXPECT_FALSE(next.stopped);
        EXPECT_TRUE(sameBits(work.result, whole[w])) << "the call after a stop at look " << n;
      }
    }
  }
}

}  // namespace
}  // namespace brivel::testing
