// ns = brivel_division_rate(): nanoseconds per double division on this CPU, single thread,
// with the widest vector instructions the modules use here (the same divisor, sqrt(2)). The
// benchmark multiplies it by a workload's divisions to get the arithmetic floor of Pick_Dir.
#include <chrono>
#include <cmath>
#include <vector>

#include "core/base/cpu_variant.hpp"
#include "mex/binding.hpp"

namespace {

constexpr std::size_t kValues = 2048;  // in the first-level cache
constexpr int kRounds = 20000;

// kRounds divisions of every value, on the CPU variant the modules use here.
struct DivideRounds {
  template <brivel::CpuVariant>
  static BRIVEL_INLINE void run(const double* __restrict in, double* __restrict out) {
    const double root2 = std::sqrt(2.0);
    for (int r = 0; r < kRounds; ++r) {
      for (std::size_t i = 0; i < kValues; ++i) {
        out[i] = in[i] / root2;
      }
      asm volatile("" : : "r"(out) : "memory");  // keep every round
    }
  }
};

double nanosecondsPerDivision() {
  std::vector<double> in(kValues, 1.25);
  std::vector<double> out(kValues);
  const auto start = std::chrono::steady_clock::now();
  brivel::runOnVariant<DivideRounds>(brivel::bestCpuVariant(), in.data(), out.data());
  const std::chrono::duration<double, std::nano> elapsed = std::chrono::steady_clock::now() - start;
  return elapsed.count() / (static_cast<double>(kValues) * kRounds);
}

}  // namespace

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int /*nrhs*/, const mxArray* /*prhs*/[]) {
  if (nlhs > 1) {
    mexErrMsgTxt("usage: ns = brivel_division_rate()");
  }
  const double best = std::min(nanosecondsPerDivision(), nanosecondsPerDivision());
  const brivel::host::Matrix out = brivel::host::createMatrix(1, 1, false);
  out.real[0] = best;
  plhs[0] = out.array;
}
