// SPDX-License-Identifier: BSD-3-Clause
// The three modules called as a host with threads of its own calls them: several callers at
// once, each call split over the shared workers, the workers ended (as unloading the module
// does) and started again between rounds. Every result must be the bits of a one-thread
// call; the ThreadSanitizer build runs this too.
#include <gtest/gtest.h>

#include <cstdlib>
#include <numeric>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/threads/pool.hpp"
#include "support/module_call.hpp"
#include "support/system.hpp"

namespace brivel::testing {
namespace {

struct Results {
  std::vector<double> directions, coefficients, patches;
};

struct Workload {
  std::size_t M = 64, N = 4096, D = 8;
  Array patches, table, kept, level;

  Workload() {
    std::mt19937_64 rng(23);
    std::normal_distribution<double> value(0.0, 1.0);
    std::vector<double> p(M * N), t(M * D);
    for (double& v : p) v = value(rng);
    for (std::size_t d = 0; d < D; ++d) {
      auto first = t.begin() + static_cast<long>(d * M);
      std::iota(first, first + static_cast<long>(M), 1.0);
      if (d > 0) std::shuffle(first, first + static_cast<long>(M), rng);
    }
    patches = testhost::makeReal(M, N, p);
    table = testhost::makeReal(M, D, t);
    kept = testhost::makeScalar(8);
    level = testhost::makeScalar(3);
  }

  Results run() const {
    Results r;
    const Array d =
        outputOf(Pick_Dir_mexFunction, {patches.get(), table.get(), kept.get(), level.get()});
    r.directions = testhost::realPart(d.get());
    std::vector<double> geometry = r.directions;
    for (double& g : geometry) g -= 1.0;
    const Array g = testhost::makeReal(1, N, geometry);
    const Array c = outputOf(Brivel_Forward_Complex_mexFunction,
                             {patches.get(), g.get(), table.get(), level.get()});
    r.coefficients = testhost::realPart(c.get());
    const Array back =
        outputOf(Brivel_Backward_Complex_mexFunction, {c.get(), g.get(), table.get(), level.get()});
    r.patches = testhost::realPart(back.get());
    return r;
  }
};

TEST(Modules, ConcurrentCallersAndRestartedWorkersGiveOneThreadBits) {
  const Workload work;
  setEnvironment("BRIVEL_NUM_THREADS", "1");
  const Results expected = work.run();
  setEnvironment("BRIVEL_NUM_THREADS", "6");
  for (int round = 0; round < 3; ++round) {
    std::vector<std::thread> callers;
    callers.reserve(4);
    for (int c = 0; c < 4; ++c) {
      callers.emplace_back([&] {
        for (int call = 0; call < 2; ++call) {
          const Results got = work.run();
          EXPECT_TRUE(sameBits(got.directions, expected.directions));
          EXPECT_TRUE(sameBits(got.coefficients, expected.coefficients));
          EXPECT_TRUE(sameBits(got.patches, expected.patches));
        }
      });
    }
    for (auto& t : callers) t.join();
    EXPECT_GE(workerThreadCount(), 1u) << "the calls were not split";
    endWorkerThreads();
    EXPECT_EQ(workerThreadCount(), 0u);
  }
  setEnvironment("BRIVEL_NUM_THREADS", nullptr);
}

// Three calls under a bad setting: one warning, the results of every CPU. Exits 0 when so.
void warnOnceAndGoOn() {
  const Workload work;
  setEnvironment("BRIVEL_NUM_THREADS", "1");
  const Results expected = work.run();
  setEnvironment("BRIVEL_NUM_THREADS", "4x");
  bool same = true;
  for (int call = 0; call < 3; ++call) {
    const Results got = work.run();
    same = same && sameBits(got.directions, expected.directions) &&
           sameBits(got.patches, expected.patches);
  }
  // This program links the three entries to one core, so they warn once between them (each
  // module of a host warns once for itself).
  const std::vector<std::string> warnings = testhost::takeWarnings();
  const bool once = warnings.size() == 1 &&
                    warnings[0].rfind("brivel:threadSetting: BRIVEL_NUM_THREADS is \"4x\"", 0) == 0;
  std::exit(same && once && !::testing::Test::HasFailure() ? 0 : 1);
}

TEST(Modules, ABadThreadSettingWarnsOnceAndTheCallGoesOn) {
  if (const char* why = emulated()) GTEST_SKIP() << why;
  // In a new process of its own: the warning is given once per process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(warnOnceAndGoOn(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace brivel::testing
