// SPDX-License-Identifier: BSD-3-Clause
#include "core/codec/choice.hpp"

#include <algorithm>
#include <functional>

#include "core/base/portable_math.hpp"
#include "core/codec/block_numbers.hpp"
#include "core/codec/coders.hpp"
#include "core/threads/pool.hpp"
#include "core/threads/stop.hpp"

namespace brivel::codec {
namespace {

// Blocks a chunk: enough coefficients times candidates that a chunk is worth handing out,
// few enough that a stop request is seen soon with large blocks and many candidates.
std::size_t blocksPerChunk(const Candidates& candidates) {
  constexpr std::size_t kWorkPerChunk = std::size_t{1} << 15;
  const std::size_t work = candidates.size() * candidates.count();
  // The work of one block is the divisor: 64 coefficients and 20 candidates make 1280, so a chunk
  // has 32768 / 1280 = 25 blocks. From 32768 upward a chunk is a single block.
  return work >= kWorkPerChunk ? 1 : kWorkPerChunk / work;
}

// A worker's scratch: the block, its coefficients, squares for the energy, the best
// candidate's coefficients, the transform's.
struct Scratch {
  // The pointers borrow one worker's part of the workspace's buffers and own nothing. Each of the
  // first four spans M doubles, and transform has the remainder of the part.
  double* block;
  double* coefficients;
  double* squares;
  double* bestCoefficients;  // the best candidate's so far
  double* transform;
  // The quantised numbers of the candidate being tried; best below keeps those of the cheapest so
  // far, M numbers each.
  std::int64_t* q;
  std::int64_t* best;
};

Scratch scratchOf(CodecState& state, EncodeWorkspace& workspace, std::size_t slot) {
  const std::size_t M = state.candidates.size();
  // Parts are picked by slot, so two workers never share scratch. The stride must match what
  // CodecState::prepare reserved for each worker, and 2 M that of candidateQ in
  // EncodeWorkspace::allocate.
  double* const base = state.blockScratch.data() + slot * blockScratchSize(state.candidates);
  std::int64_t* const q = workspace.candidateQ.data() + slot * 2 * M;
  return Scratch{base, base + M, base + 2 * M, base + 3 * M, base + 4 * M, q, q + M};
}

// The energy of the k largest coefficients, their squares summed largest first.
double keptEnergy(const double* coefficients, std::size_t M, std::size_t k, double* squares) {
  for (std::size_t j = 0; j < M; ++j) {
    squares[j] = coefficients[j] * coefficients[j];
  }
  const std::size_t kept = k < M ? k : M;
  // Only the squares are reordered; the coefficients keep their places for quantising later. For
  // 3, -4, 1 and k = 2 the sum is 16 + 9 = 25, and a k beyond M takes all of them.
  std::partial_sort(squares, squares + kept, squares + M, std::greater<double>());
  double sum = 0.0;
  for (std::size_t j = 0; j < kept; ++j) {
    sum += squares[j];
  }
  return sum;
}

void energyChoice(const EncodeCall& call, EncodeWorkspace& workspace, std::size_t channel,
                  const double* plane, const PictureLayout& layout) {
  CodecState& state = workspace.state;
  const BlockGrid grid = BlockGrid::of(call.header);
  const Candidates& candidates = state.candidates;
  const std::size_t M = candidates.size();
  const double step = call.header.step[channel];
  const double edge = roundingEdge(call.rounding);
  std::int64_t* const q = state.q.data() + channel * state.blocks * M;
  BlockInfo* const info = state.info.data() + channel * state.blocks;
  std::uint16_t* const chosen = workspace.chosen.data() + channel * state.blocks;
  // A block writes only its own entries of q, info and chosen, so the workers need no lock and the
  // result does not depend on how blocks are shared out.
  parallelFor(grid.count(), state.workers, blocksPerChunk(candidates),
              [&](std::size_t slot, std::size_t begin, std::size_t end) {
                const Scratch s = scratchOf(state, workspace, slot);
                for (std::size_t b = begin; b < end; ++b) {
                  readBlock(plane, layout, grid, b / grid.across, b % grid.across, s.block);
                  std::size_t best = 0;
                  // Below any sum of squares, so candidate 0 is taken first even for an all-zero
                  // block; after that the strict comparison leaves ties with the lower candidate.
                  double bestScore = -1.0;
                  for (std::size_t c = 0; c < candidates.count(); ++c) {
                    candidates.forward(c, s.block, s.coefficients, s.transform);
                    const double score = keptEnergy(s.coefficients, M, call.k, s.squares);
                    if (score > bestScore) {
                      bestScore = score;
                      best = c;
                      // The next candidate's transform overwrites s.coefficients, so the leader's
                      // must be copied out.
                      std::copy(s.coefficients, s.coefficients + M, s.bestCoefficients);
                    }
                  }
                  quantiseBlock(s.bestCoefficients, M, step, edge, q + b * M);
                  chosen[b] = static_cast<std::uint16_t>(best);
                  // Only the candidate is set here. The other facts of the block are filled in
                  // when its slice is coded, first by countCosts if refinement follows.
                  info[b].candidate = chosen[b];
                }
              });
}

// One half pass: the blocks whose (row + column) is `parity`.
void refineHalf(const EncodeCall& call, EncodeWorkspace& workspace, std::size_t channel,
                const double* plane, const PictureLayout& layout, std::size_t parity) {
  CodecState& state = workspace.state;
  const BlockGrid grid = BlockGrid::of(call.header);
  const Candidates& candidates = state.candidates;
  const BlockSettings& settings = state.settings;
  const std::size_t M = candidates.size();
  const double step = call.header.step[channel];
  const double offset = call.header.offset;
  const double edge = roundingEdge(call.rounding);
  // Squared error grows with the square of the step, so the price of a bit is scaled alike: lambda
  // 0.1 at step 4 makes a bit worth 1.6 of squared error.
  const double lambda = call.lambda * step * step;
  std::int64_t* const q = state.q.data() + channel * state.blocks * M;
  BlockInfo* const info = state.info.data() + channel * state.blocks;
  std::uint16_t* const chosen = workspace.chosen.data() + channel * state.blocks;
  BlockInfo* const before = workspace.snapshot.data();
  std::int64_t* const first = workspace.snapshotFirst.data();
  // Diagonal neighbours have the same parity as the block, so another worker may be rewriting them
  // during this half pass. Reading them from this copy avoids the race and keeps the result
  // independent of block order.
  for (std::size_t b = 0; b < grid.count(); ++b) {
    before[b] = info[b];
    first[b] = q[b * M];
  }
  // These are the rates of the last countCosts call, so that must have run for this same channel.
  const double* const costs = workspace.costs.data();
  parallelFor(
      grid.count(), state.workers, blocksPerChunk(candidates),
      [&](std::size_t slot, std::size_t begin, std::size_t end) {
        const Scratch s = scratchOf(state, workspace, slot);
        for (std::size_t b = begin; b < end; ++b) {
          const std::size_t by = b / grid.across;
          const std::size_t bx = b % grid.across;
          if ((by + bx) % 2 != parity) {
            continue;
          }
          readBlock(plane, layout, grid, by, bx, s.block);
          // Its neighbours are of the other colour and stay as they are in this half pass; the
          // diagonal ones are read as they were before it.
          const Neighbour left = leftOf(grid, b, info, q, M);
          const Neighbour top = topOf(grid, b, info, q, M);
          // The stride is 1, not M, because the snapshot keeps just the first number of each
          // block.
          const Neighbour topLeft = topLeftOf(grid, b, before, first, 1);
          const bool hasRight = bx + 1 < grid.across;
          // Only a lower neighbour in the same slice uses this block as context; across a slice
          // border the choice here does not touch its bits.
          const bool hasBelow = by + 1 < grid.down && grid.sliceTop(by + 1) == grid.sliceTop(by);
          const bool rightTopThere = hasRight && by > grid.sliceTop(by);
          // The bits of the block's decisions as `values` and candidate `c` code them, and of
          // its right and lower neighbours' candidates, whose contexts it is part of.
          const auto bitsOf = [&](const std::int64_t* values, std::size_t c, BlockInfo& trial) {
            // Each trial starts from empty facts, since coding the block fills them in and those
            // of an earlier trial must not leak into the next.
            trial = BlockInfo{};
            trial.candidate = static_cast<std::uint16_t>(c);
            CostingCoder coster{costs};
            BlockCoder<CostingCoder> blockCoder(coster, settings);
            blockCoder.code(const_cast<std::int64_t*>(values), trial, left, top, topLeft);
            const Neighbour self{&trial, values};
            // A neighbour marked kNoCandidate adds no candidate bits.
            if (hasRight && info[b + 1].candidate != kNoCandidate) {
              const Neighbour rightTop =
                  rightTopThere ? Neighbour{before + b - grid.across + 1, nullptr} : Neighbour{};
              blockCoder.codeCandidateOf(info[b + 1].candidate, self, rightTop);
            }
            if (hasBelow && info[b + grid.across].candidate != kNoCandidate) {
              // Here this block is the top and the left one is diagonal: below block 23 lies 33,
              // whose left is 23 + 10 - 1 = 32.
              const Neighbour belowLeft =
                  bx > 0 ? Neighbour{before + b + grid.across - 1, nullptr} : Neighbour{};
              blockCoder.codeCandidateOf(info[b + grid.across].candidate, belowLeft, self);
            }
            return coster.bits;
          };
          BlockInfo bestInfo;
          double bestCost = 0.0;
          double bestDistortion = 0.0;
          std::size_t best = 0;
          for (std::size_t c = 0; c < candidates.count(); ++c) {
            candidates.forward(c, s.block, s.coefficients, s.transform);
            quantiseBlock(s.coefficients, M, step, edge, s.q);
            BlockInfo trial;
            const double distortion = blockDistortion(s.coefficients, s.q, M, step, offset);
            const double cost = distortion + lambda * bitsOf(s.q, c, trial);
            // Candidate 0 always sets the first cost, and a later one must be strictly cheaper, so
            // ties go to the lower index.
            if (c == 0 || cost < bestCost) {
              bestCost = cost;
              bestDistortion = distortion;
              best = c;
              bestInfo = trial;
              std::copy(s.q, s.q + M, s.best);
              // The unquantised coefficients are kept as well, because the trimming below measures
              // its errors against them.
              std::copy(s.coefficients, s.coefficients + M, s.bestCoefficients);
            }
          }
          // Then each coefficient of the best, last first, one step toward zero where that
          // lowers the cost.
          for (std::size_t j = M; j-- > 1;) {
            const std::int64_t value = s.best[j];
            if (value == 0) {
              continue;
            }
            const double c = s.bestCoefficients[j];
            const double now = c - dequantiseValue(static_cast<double>(value), step, offset);
            const std::int64_t smaller = value > 0 ? value - 1 : value + 1;
            const double then = c - dequantiseValue(static_cast<double>(smaller), step, offset);
            // Changed in place because bitsOf costs the whole block: one smaller number can change
            // the contexts of others. The old value goes back if the cost does not fall.
            s.best[j] = smaller;
            BlockInfo trial;
            // Only one term of the sum changes, so it is swapped rather than summed anew. If the
            // error goes from 0.2 to 0.8, the distortion rises by 0.64 - 0.04 = 0.60, and the bits
            // saved times lambda must exceed that.
            const double distortion = bestDistortion - now * now + then * then;
            const double cost = distortion + lambda * bitsOf(s.best, best, trial);
            if (cost < bestCost) {
              bestCost = cost;
              bestDistortion = distortion;
              bestInfo = trial;
            } else {
              s.best[j] = value;
            }
          }
          // Published only when the block is settled. Blocks of this parity never read each
          // other's live entries, so writing here while others work is in order.
          std::copy(s.best, s.best + M, q + b * M);
          info[b] = bestInfo;
          chosen[b] = static_cast<std::uint16_t>(best);
        }
      });
}

}  // namespace

void countCosts(const EncodeCall& call, EncodeWorkspace& workspace, std::size_t channel) {
  CodecState& state = workspace.state;
  const BlockGrid grid = BlockGrid::of(call.header);
  const std::size_t M = state.candidates.size();
  const std::size_t contexts = state.layout.count;
  const std::size_t slices = grid.slices();
  std::int64_t* const q = state.q.data() + channel * state.blocks * M;
  BlockInfo* const info = state.info.data() + channel * state.blocks;
  const std::uint16_t* const chosen = workspace.chosen.data() + channel * state.blocks;
  std::uint64_t* const counts = workspace.counts.data();
  // The counts are added up in place, so those of the previous call must go first. Each slice has
  // its own run of two counters a context, which lets slices be counted in parallel without
  // sharing.
  std::fill(counts, counts + slices * 2 * contexts, std::uint64_t{0});
  const std::size_t workers = std::min(state.workers, slices);
  StopRequest* const stop = currentStopRequest();
  parallelFor(slices, workers, 1, [&](std::size_t slot, std::size_t begin, std::size_t end) {
    for (std::size_t slice = begin; slice < end; ++slice) {
      CountingCoder counter{counts + slice * 2 * contexts};
      // Runs the same slice coder as the encoder, but with a coder that counts decisions instead
      // of writing them. It also brings info up to date, which refineHalf then reads for the
      // neighbours.
      codeSlice(counter, state.settings, grid, slice, q, info, chosen, stop, slot);
    }
  });
  double* const costs = workspace.costs.data();
  for (std::size_t context = 0; context < contexts; ++context) {
    std::uint64_t zeros = 0;
    std::uint64_t ones = 0;
    for (std::size_t slice = 0; slice < slices; ++slice) {
      zeros += counts[slice * 2 * contexts + 2 * context];
      ones += counts[slice * 2 * contexts + 2 * context + 1];
    }
    // The added halves keep every cost finite. An unseen context costs 1 bit either way; 3 zeros
    // and no ones give -log2(3.5 / 4), about 0.19 bits, for a zero and -log2(0.5 / 4) = 3 bits for
    // a one.
    const double all = static_cast<double>(zeros + ones) + 1.0;
    costs[2 * context] = -portableLog2((static_cast<double>(zeros) + 0.5) / all);
    costs[2 * context + 1] = -portableLog2((static_cast<double>(ones) + 0.5) / all);
  }
}

void chooseCandidates(const EncodeCall& call, EncodeWorkspace& workspace, std::size_t channel,
                      const double* plane, const PictureLayout& layout) {
  // Always run first: the refinement needs a complete set of choices and numbers to count and to
  // use as neighbours.
  energyChoice(call, workspace, channel, plane, layout);
  if (call.choice == Choice::kEnergy) {
    return;
  }
  for (std::size_t pass = 0; pass < call.iterations; ++pass) {
    // A stop leaves the channel partly refined; encodePicture checks for it again and gives up the
    // picture.
    if (callStopped()) {
      return;
    }
    countCosts(call, workspace, channel);
    refineHalf(call, workspace, channel, plane, layout, 0);
    if (callStopped()) {
      return;
    }
    // The first half pass changed numbers and candidates, so both the rates and the coded facts
    // are renewed before the other colour relies on them.
    countCosts(call, workspace, channel);
    refineHalf(call, workspace, channel, plane, layout, 1);
  }
}

}  // namespace brivel::codec
