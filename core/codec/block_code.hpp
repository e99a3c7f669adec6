// SPDX-License-Identifier: BSD-3-Clause
// How a block's symbols become binary decisions, and the context each decision is coded in.
// One template, run by the encoder, the decoder, the statistics of the rate-distortion choice
// and its rate estimate, so that all four see the same decisions in the same contexts.
//
// A block, in the order its decisions come:
//   1. whether any coefficient but the first is not zero ("AC"), in a context of how many of
//      its left and top neighbours have any;
//   2. its candidate (the table's direction, or a whole-block transform), unless it is flat
//      and every candidate's first basis vector is the same: as its left neighbour's, as its
//      top neighbour's, or else its number among the others in binary, each bit in a context
//      of its place in the binary tree;
//   3. its first coefficient less a prediction from its left, top and top-left neighbours'
//      (the median predictor of LOCO-I): zero or not, the sign, then the size less 1 in an
//      adaptive Exp-Golomb code;
//   4. with AC: the place of the last coefficient not zero, in coding order (a group of
//      places, unary in adaptive contexts, then its place within the group in plain bits);
//      whether each coefficient before it is zero, in a context of its group, of the two
//      coefficients before it and of the same place in the left and top blocks; and for each
//      coefficient not zero, whether it is beyond 1, beyond 2, the rest in unary up to a
//      ladder's top and in an adaptive Exp-Golomb code beyond it, then its sign. A DCT
//      block's sizes are coded in contexts of their own place: the DCT's places differ in
//      scale more than their neighbours show, most of all in textures at fine steps.
// Neighbours are the blocks left of and above it in the same slice; a block at a slice's edge
// has fewer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/codec/contexts.hpp"
#include "core/codec/neighbours.hpp"

namespace brivel::codec {

// Coder: int bit(std::size_t context, int bit), int bypass(int bit), void fault() and
// static constexpr bool kDecodes. An encoding coder codes the bits it is given and returns
// them; a decoding one ignores them and returns what it reads. `q` and `info` are read (and,
// decoding, written). Returns false once the coder has found a fault (decoding).
template <typename Coder>
class BlockCoder {
 public:
  BlockCoder(Coder& coder, const BlockSettings& settings) : coder_(coder), s_(settings) {}

  // A block's candidate alone, as its block would code it (the rate of a neighbour's choice).
  void codeCandidateOf(std::uint16_t candidate, const Neighbour& left, const Neighbour& top) {
    codeCandidate(candidate, left.info, top.info);
  }

  // `top` and `topLeft`: Neighbour or RowNeighbour.
  template <typename Top, typename Corner>
  bool code(std::int64_t* q, BlockInfo& info, const Neighbour& left, const Top& top,
            const Corner& topLeft) {
    const ContextLayout& L = *s_.layout;
    const std::size_t M = s_.M;
    int ac = 0;
    if (!Coder::kDecodes) {
      for (std::size_t j = 1; j < M; ++j) {
        if (q[j] != 0) {
          ac = 1;
          break;
        }
      }
    }
    const int neighboursWithAc = (left.info != nullptr && left.info->ac != 0 ? 1 : 0) +
                                 (top.info != nullptr && top.info->ac != 0 ? 1 : 0);
    if (M > 1) {
      ac = coder_.bit(L.ac + static_cast<std::size_t>(neighboursWithAc), ac);
    }
    info.ac = static_cast<std::uint8_t>(ac);
    if (s_.candidates > 1 && (ac != 0 || !s_.flatNeedsNoCandidate)) {
      if (!codeCandidate(info.candidate, left.info, top.info)) {
        return false;
      }
    } else if (s_.candidates == 1) {
      info.candidate = 0;
    } else {
      info.candidate = kNoCandidate;
    }
    if (!codeFirst(q[0], info, ac, left, top, topLeft)) {
      return false;
    }
    if (ac == 0) {
      if (Coder::kDecodes) {
        for (std::size_t j = 1; j < M; ++j) {
          q[j] = 0;
        }
      }
      return true;
    }
    const std::size_t family = s_.family[info.candidate];
    return codeRest(q, family, left, top);
  }

 private:
  // Candidate: as left, as top, or its number among the others.
  bool codeCandidate(std::uint16_t& candidate, const BlockInfo* left, const BlockInfo* top) {
    const ContextLayout& L = *s_.layout;
    const std::uint16_t a = left != nullptr ? left->candidate : kNoCandidate;
    const std::uint16_t t = top != nullptr ? top->candidate : kNoCandidate;
    if (a != kNoCandidate) {
      const std::size_t context = t == kNoCandidate ? 2 : t == a ? 0 : 1;
      if (coder_.bit(L.eqLeft + context, candidate == a ? 1 : 0) != 0) {
        candidate = a;
        return true;
      }
    }
    if (t != kNoCandidate && t != a) {
      if (coder_.bit(L.eqTop + (a != kNoCandidate ? 0 : 1), candidate == t ? 1 : 0) != 0) {
        candidate = t;
        return true;
      }
    }
    // Its number among the candidates neither neighbour has.
    const std::uint16_t low = a < t ? a : t;
    const std::uint16_t high = a < t ? t : a;
    std::size_t excluded = (a != kNoCandidate ? 1 : 0) + (t != kNoCandidate && t != a ? 1 : 0);
    const std::size_t remaining = s_.candidates - excluded;
    std::size_t index = 0;
    if (!Coder::kDecodes) {
      index = candidate;
      if (low != kNoCandidate && candidate > low) {
        --index;
      }
      if (high != kNoCandidate && high != low && candidate > high) {
        --index;
      }
    }
    std::size_t bits = 0;
    while ((std::size_t{1} << bits) < remaining) {
      ++bits;
    }
    const std::size_t set = a != kNoCandidate || t != kNoCandidate ? 1 : 0;
    std::size_t node = 1;
    std::size_t decoded = 0;
    for (std::size_t i = bits; i-- > 0;) {
      const int bit =
          coder_.bit(L.tree + set * L.treeNodes + node, static_cast<int>((index >> i) & 1u));
      node = 2 * node + static_cast<std::size_t>(bit);
      decoded = 2 * decoded + static_cast<std::size_t>(bit);
    }
    if (Coder::kDecodes) {
      if (decoded >= remaining) {
        coder_.fault();
        return false;
      }
      std::size_t value = decoded;
      if (low != kNoCandidate && value >= low) {
        ++value;
      }
      if (high != kNoCandidate && high != low && value >= high) {
        ++value;
      }
      candidate = static_cast<std::uint16_t>(value);
    }
    return true;
  }

  template <typename Top, typename Corner>
  static std::int64_t predictFirst(const Neighbour& left, const Top& top, const Corner& topLeft) {
    if (left.info != nullptr && top.info != nullptr && topLeft.info != nullptr) {
      const std::int64_t a = firstOf(left);
      const std::int64_t b = firstOf(top);
      const std::int64_t c = firstOf(topLeft);
      const std::int64_t low = a < b ? a : b;
      const std::int64_t high = a < b ? b : a;
      return c >= high ? low : c <= low ? high : a + b - c;
    }
    if (left.info != nullptr) {
      return firstOf(left);
    }
    if (top.info != nullptr) {
      return firstOf(top);
    }
    return 0;
  }

  template <typename Top, typename Corner>
  bool codeFirst(std::int64_t& first, BlockInfo& info, int ac, const Neighbour& left,
                 const Top& top, const Corner& topLeft) {
    const ContextLayout& L = *s_.layout;
    const std::int64_t predicted = predictFirst(left, top, topLeft);
    const std::int64_t residual = Coder::kDecodes ? 0 : first - predicted;
    const std::size_t leftClass = left.info != nullptr ? left.info->residualClass : 0u;
    const std::size_t topClass = top.info != nullptr ? top.info->residualClass : 0u;
    const std::size_t around = leftClass > topClass ? leftClass : topClass;
    const auto side = static_cast<std::size_t>(ac);
    const int zero = coder_.bit(L.dcZero + side * 3 + around, residual == 0 ? 1 : 0);
    if (zero != 0) {
      first = predicted;
      info.residualClass = 0;
      return true;
    }
    const int negative = coder_.bit(L.dcSign + side, residual < 0 ? 1 : 0);
    const std::uint64_t size =
        Coder::kDecodes ? 0 : static_cast<std::uint64_t>(residual < 0 ? -residual : residual);
    std::uint64_t decodedSize = 0;
    if (!expGolomb(L.dcSize + side * kExpGolombContexts, size - 1, decodedSize)) {
      return false;
    }
    if (Coder::kDecodes) {
      const std::uint64_t magnitude = decodedSize + 1;
      if (magnitude > kLargestSize) {
        coder_.fault();
        return false;
      }
      const std::int64_t value = static_cast<std::int64_t>(magnitude);
      first = predicted + (negative != 0 ? -value : value);
      if (first > static_cast<std::int64_t>(s_.largestSize) ||
          first < -static_cast<std::int64_t>(s_.largestSize)) {
        coder_.fault();
        return false;
      }
      info.residualClass = magnitude <= 2 ? 1 : 2;
    } else {
      info.residualClass = size <= 2 ? 1 : 2;
    }
    return true;
  }

  template <typename Top>
  bool codeRest(std::int64_t* q, std::size_t family, const Neighbour& left, const Top& top) {
    const ContextLayout& L = *s_.layout;
    const std::size_t M = s_.M;
    std::size_t last = 0;
    if (!Coder::kDecodes) {
      for (std::size_t j = M - 1; j >= 1; --j) {
        if (q[j] != 0) {
          last = j;
          break;
        }
      }
    }
    // The last place: its group, unary, then its place within the group.
    const std::size_t lastGroup = Coder::kDecodes ? 0 : placeGroup(last);
    std::size_t group = 0;
    while (group + 1 < L.groups) {
      const int more = coder_.bit(L.last + family * L.groups + group, lastGroup > group ? 1 : 0);
      if (more == 0) {
        break;
      }
      ++group;
    }
    std::size_t within = 0;
    const std::size_t bits = groupBits(group);
    for (std::size_t i = bits; i-- > 0;) {
      const std::size_t offset = Coder::kDecodes ? 0 : last - groupStart(group);
      within = 2 * within +
               static_cast<std::size_t>(coder_.bypass(static_cast<int>((offset >> i) & 1u)));
    }
    if (Coder::kDecodes) {
      last = groupStart(group) + within;
      if (last >= M) {
        coder_.fault();
        return false;
      }
    }
    const std::uint16_t* const references = s_.references + family * 2 * M;
    const auto sizeAt = [q](std::uint16_t place) -> std::size_t {
      if (place == kNoReference) {
        return 0;
      }
      const std::int64_t v = q[place];
      return v == 0 ? 0 : v == 1 || v == -1 ? 1 : 2;
    };
    std::size_t beyondOne = 0;
    for (std::size_t j = 1; j <= last; ++j) {
      const std::size_t g = placeGroup(j);
      const std::size_t first = sizeAt(references[2 * j]);
      const std::size_t second = sizeAt(references[2 * j + 1]);
      int significant = 1;
      if (j < last) {
        const std::size_t around = (left.info != nullptr && left.q[j] != 0 ? 1u : 0u) +
                                   (top.info != nullptr && neighbourSize(top, j) != 0 ? 1u : 0u);
        significant = coder_.bit(
            L.significant + (((family * L.groups + g) * 3 + first) * 3 + second) * 3 + around,
            q[j] != 0 ? 1 : 0);
      }
      if (significant == 0) {
        if (Coder::kDecodes) {
          q[j] = 0;
        }
        continue;
      }
      const auto signOf = [](std::int64_t v) -> std::size_t { return v == 0 ? 0 : v > 0 ? 1 : 2; };
      const std::uint16_t parent = references[2 * j];
      const std::uint16_t sibling = references[2 * j + 1];
      const std::uint64_t sum = (parent == kNoReference ? 0 : contextSize(q[parent])) +
                                (sibling == kNoReference ? 0 : contextSize(q[sibling])) +
                                (left.info != nullptr ? contextSize(left.q[j]) : 0) +
                                (top.info != nullptr ? neighbourSize(top, j) : 0);
      const std::size_t signs = (parent == kNoReference ? 0 : signOf(q[parent])) * 3 +
                                (left.info != nullptr ? signOf(left.q[j]) : 0);
      if (!codeLevel(q[j], family, g, magnitudeClass(sum), L.sign + family * 9 + signs, beyondOne,
                     j)) {
        return false;
      }
    }
    if (Coder::kDecodes) {
      for (std::size_t j = last + 1; j < M; ++j) {
        q[j] = 0;
      }
    }
    return true;
  }

  bool codeLevel(std::int64_t& value, std::size_t family, std::size_t group, std::size_t around,
                 std::size_t signContext, std::size_t& beyondOne, std::size_t place) {
    const ContextLayout& L = *s_.layout;
    const std::uint64_t size =
        Coder::kDecodes ? 0 : static_cast<std::uint64_t>(value < 0 ? -value : value);
    const std::size_t bucket = levelBucket(group);
    const std::size_t seen = beyondOne < 2 ? beyondOne : 2;
    const std::size_t context = ((family * 4 + bucket) * 3 + seen) * kMagnitudeClasses + around;
    std::uint64_t decoded = 1;
    const std::size_t placeSet = kContextFamilies.placeSet[family];
    const bool byPlace = placeSet != ContextFamilies::kNoPlaces;
    const std::size_t nearby = around < 3 ? 0 : around < 5 ? 1 : 2;
    const std::size_t placeAt = byPlace ? placeSet * s_.M + place : 0;
    const std::size_t placeBeyond = L.placeBeyond + (placeAt * 3 + nearby) * 2;
    if (coder_.bit(byPlace ? placeBeyond : L.beyond1 + context, size > 1 ? 1 : 0) != 0) {
      ++beyondOne;
      decoded = 2;
      if (coder_.bit(byPlace ? placeBeyond + 1 : L.beyond2 + context, size > 2 ? 1 : 0) != 0) {
        const std::size_t set = (family * 4 + bucket) * kMagnitudeClasses + around;
        const std::size_t base = L.rest + set * (kExpGolombContexts + kGroupRungs);
        const std::uint64_t rungs = byPlace ? kPlaceRungs : kGroupRungs;
        std::uint64_t rung = 0;
        while (rung < rungs) {
          const std::size_t at = byPlace ? L.placeLadder + placeAt * kPlaceRungs + rung
                                         : base + kExpGolombContexts + rung;
          if (coder_.bit(at, size - 3 > rung ? 1 : 0) == 0) {
            break;
          }
          ++rung;
        }
        decoded = rung + 3;
        if (rung == rungs) {
          // Beyond the ladder, an Exp-Golomb code of an order that grows with the sizes around.
          const std::size_t order = around >= 4 ? around - 3 : 0;
          const std::uint64_t beyond = Coder::kDecodes ? 0 : size - 3 - rungs;
          std::uint64_t high = 0;
          if (!expGolomb(base, beyond >> order, high)) {
            return false;
          }
          std::uint64_t low = 0;
          for (std::size_t i = order; i-- > 0;) {
            low = 2 * low +
                  static_cast<std::uint64_t>(coder_.bypass(static_cast<int>((beyond >> i) & 1u)));
          }
          if (Coder::kDecodes && high > (kLargestSize >> order)) {
            coder_.fault();
            return false;
          }
          decoded = (high << order) + low + 3 + rungs;
        }
      }
    }
    const int negative = coder_.bit(signContext, value < 0 ? 1 : 0);
    if (Coder::kDecodes) {
      if (decoded > s_.largestSize) {
        coder_.fault();
        return false;
      }
      const auto magnitude = static_cast<std::int64_t>(decoded);
      value = negative != 0 ? -magnitude : magnitude;
    }
    return true;
  }

  // v >= 0: n = floor(log2(v + 1)) ones and a zero, each in its context (the last ones
  // share one), then the n low bits of v + 1, plain.
  bool expGolomb(std::size_t contexts, std::uint64_t v, std::uint64_t& decoded) {
    const std::uint64_t plusOne = Coder::kDecodes ? 0 : v + 1;
    int n = 0;
    if (!Coder::kDecodes) {
      while ((plusOne >> (n + 1)) != 0) {
        ++n;
      }
    }
    int prefix = 0;
    for (;;) {
      const std::size_t at = static_cast<std::size_t>(prefix) < kExpGolombPrefixContexts - 1
                                 ? static_cast<std::size_t>(prefix)
                                 : kExpGolombPrefixContexts - 1;
      if (coder_.bit(contexts + at, prefix < n ? 1 : 0) == 0) {
        break;
      }
      if (++prefix > kMaxExpGolombPrefix) {
        coder_.fault();
        return false;
      }
    }
    std::uint64_t value = 1;
    for (int i = prefix; i-- > 0;) {
      const int bit = static_cast<int>((plusOne >> i) & 1u);
      if (i == prefix - 1) {
        const std::size_t length = static_cast<std::size_t>(prefix) < kExpGolombPrefixContexts
                                       ? static_cast<std::size_t>(prefix)
                                       : kExpGolombPrefixContexts;
        value = 2 * value + static_cast<std::uint64_t>(
                                coder_.bit(contexts + kExpGolombPrefixContexts + length - 1, bit));
      } else {
        value = 2 * value + static_cast<std::uint64_t>(coder_.bypass(bit));
      }
    }
    decoded = value - 1;
    return true;
  }

  // Sizes past 2^53 do not come from the quantiser: a stream that holds one is damaged.
  static constexpr std::uint64_t kLargestSize = std::uint64_t{1} << 53;

  Coder& coder_;
  const BlockSettings& s_;
};

}  // namespace brivel::codec
