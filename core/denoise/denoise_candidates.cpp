// SPDX-License-Identifier: BSD-3-Clause
// The denoiser's candidate sets, as the module's codes and the hosts' names, over the kinds of
// core/blocks/block_kinds.hpp that denoise.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/denoise/denoise_contract.hpp"

namespace brivel {

// Candidate codes are decoded here once, and the two functions below build on it: one words a
// single code as a name, the other walks the codes upward to list the accepted ones for a message.
// Codes pair up per kind, so 1 and 2 both give kind 1, and the odd one adds the directions.
// `candidates` may be written even when the result is false.
bool denoiseCandidatesOf(double code, bool withDirections, DenoiseCandidates& candidates) {
  // The negated comparison also refuses NaN, and the upper bound refuses infinity, so the cast
  // below stays in range.
  if (!(code >= 0) || code != std::trunc(code) || code > 2.0 * kBlockKindCount) {
    return false;
  }
  const auto n = static_cast<std::size_t>(code);
  // Accepted even without `withDirections`, which refuses only a kind beside the directions.
  if (n == 0) {
    candidates = DenoiseCandidates{};
    return true;
  }
  const BlockKindEntry* const kind = denoiserKind((n + 1) / 2);
  candidates.directions = n % 2 == 1;
  candidates.wholeBlock = kind;
  return kind != nullptr && (withDirections || !candidates.directions);
}

const char* denoiseCandidatesName(std::size_t code, char* buffer, std::size_t size) {
  DenoiseCandidates candidates;
  if (!denoiseCandidatesOf(static_cast<double>(code), true, candidates)) {
    return nullptr;
  }
  if (candidates.wholeBlock == nullptr) {
    std::snprintf(buffer, size, "directions");
  } else {
    std::snprintf(buffer, size, "%s%s", candidates.directions ? "directions+" : "",
                  candidates.wholeBlock->name);
  }
  return buffer;
}

void describeDenoiseCandidates(bool alone, Message& words) {
  char text[256] = "";
  std::size_t count = 0;
  for (std::size_t code = 0;; ++code) {
    DenoiseCandidates candidates;
    // A refused code must not end the loop: with `alone`, code 1 is skipped but 2 is still
    // reached. Code 0 has no kind to look up.
    if (code > 0 && denoiserKind((code + 1) / 2) == nullptr) {
      break;
    }
    if (!denoiseCandidatesOf(static_cast<double>(code), !alone, candidates)) {
      continue;
    }
    ++count;
    const std::size_t used = std::strlen(text);
    const char* const separator = used == 0 ? "" : ", ";
    if (candidates.wholeBlock == nullptr) {
      std::snprintf(text + used, sizeof text - used, "%s%zu (the Table's directions)", separator,
                    code);
    } else if (candidates.directions) {
      std::snprintf(text + used, sizeof text - used, "%s%zu (those and the %s)", separator, code,
                    candidates.wholeBlock->label);
    } else {
      std::snprintf(text + used, sizeof text - used, "%s%zu (the %s alone)", separator, code,
                    candidates.wholeBlock->label);
    }
  }
  // The last separator is " or ".
  char* const last = count > 1 ? std::strrchr(text, ',') : nullptr;
  if (last != nullptr) {
    char tail[256];
    // The tail is copied out first because snprintf must not read from the buffer it writes.
    std::snprintf(tail, sizeof tail, "%s", last + 1);
    std::snprintf(last, sizeof text - static_cast<std::size_t>(last - text), " or%s", tail);
  }
  words.set("%s", text);
}

}  // namespace brivel
