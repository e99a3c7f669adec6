// SPDX-License-Identifier: BSD-3-Clause
// directions = brivel_pick_dir_host_sort(patches, table, k, level): the direction estimator
// written patch by patch, for benchmarks only: host matrices for the candidates and their
// energies, one allocating kernel call per candidate and one call of the host's "sort" per
// patch.
// Same arguments, checks and results as Pick_Dir.

#include "core/haar/haar.hpp"
#include "core/haar/reorder.hpp"
#include "core/pick_dir/estimate.hpp"
#include "mex/binding.hpp"

namespace {

void pickDirHostSort(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[],
                     brivel::Message& error) {
  brivel::Argument inputs[4];
  brivel::host::describeInputs(nrhs, prhs, inputs, 4);
  brivel::PickDirCall call;
  if (!brivel::checkPickDirCall(nlhs, nrhs, inputs, call, error)) {
    return;
  }
  const std::size_t M = call.M;
  const std::size_t D = call.D;
  const brivel::host::Matrix directions = brivel::host::createMatrix(1, call.N, false);
  plhs[0] = directions.array;
  mxArray* candidates =
      mxCreateDoubleMatrix(static_cast<mwSize>(M), static_cast<mwSize>(D), mxREAL);
  mxArray* energy = mxCreateDoubleMatrix(static_cast<mwSize>(M), static_cast<mwSize>(D), mxREAL);
  double* c = mxGetPr(candidates);
  double* e = mxGetPr(energy);
  for (std::size_t i = 0; i < call.N; ++i) {
    for (std::size_t d = 0; d < D; ++d) {
      brivel::gatherByDirection(call.patches + i * M, M, call.table, static_cast<double>(d),
                                c + d * M);
      brivel::haarForward(c + d * M, M, call.level);
      for (std::size_t j = 0; j < M; ++j) {
        e[d * M + j] = c[d * M + j] * c[d * M + j];
      }
    }
    mxArray* sorted = nullptr;
    mexCallMATLAB(1, &sorted, 1, &energy, "sort");
    const double* s = mxGetPr(sorted);
    directions.real[i] = 1.0;
    double best = 0.0;
    for (std::size_t d = 0; d < D; ++d) {
      double score = 0.0;
      for (std::size_t r = 1; r <= call.k; ++r) {
        score += s[d * M + M - r];
      }
      if (score > best) {
        best = score;
        directions.real[i] = static_cast<double>(d + 1);
      }
    }
    mxDestroyArray(sorted);
  }
  mxDestroyArray(candidates);
  mxDestroyArray(energy);
}

}  // namespace

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  brivel::host::runModule(pickDirHostSort, nlhs, plhs, nrhs, prhs);
}
