// SPDX-License-Identifier: BSD-3-Clause
#include "core/memory/pages.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>

#include "core/memory/scratch.hpp"
#include "support/system.hpp"

namespace brivel {
namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;

bool alignedToHugePages(const void* block) {
  return reinterpret_cast<std::uintptr_t>(block) % (2 * kMiB) == 0;
}

TEST(KeptBlocks, GoBackToLaterRequestsOfAboutTheirSize) {
  releaseKeptBlocks();
  void* const block = takeBlock(9 * kMiB);
  ASSERT_NE(block, nullptr);
  EXPECT_TRUE(alignedToHugePages(block));
  giveBackBlock(block, 9 * kMiB);
  EXPECT_EQ(keptBlockBytes(), 10 * kMiB);  // whole huge pages

  // Larger than the block, or under half of it: a block of its own.
  void* const larger = takeBlock(11 * kMiB);
  void* const smaller = takeBlock(4 * kMiB);
  EXPECT_NE(larger, block);
  EXPECT_NE(smaller, block);
  EXPECT_EQ(keptBlockBytes(), 10 * kMiB);
  // Within its size and half of it: that block.
  void* const again = takeBlock(6 * kMiB);
  EXPECT_EQ(again, block);
  EXPECT_EQ(keptBlockBytes(), 0u);
  giveBackBlock(again, 6 * kMiB);
  giveBackBlock(larger, 11 * kMiB);
  giveBackBlock(smaller, 4 * kMiB);
  EXPECT_EQ(keptBlockBytes(), 6 * kMiB + 12 * kMiB + 4 * kMiB);
  releaseKeptBlocks();
  EXPECT_EQ(keptBlockBytes(), 0u);
}

TEST(KeptBlocks, OnlyTheNewestWithinTheLimits) {
  releaseKeptBlocks();
  // More blocks than are kept: the oldest go.
  void* blocks[kKeptBlocksAtMost + 2];
  for (void*& block : blocks) {
    block = takeBlock(4 * kMiB);
    ASSERT_NE(block, nullptr);
  }
  for (void* block : blocks) giveBackBlock(block, 4 * kMiB);
  EXPECT_EQ(keptBlockBytes(), kKeptBlocksAtMost * 4 * kMiB);
  releaseKeptBlocks();

  // More bytes than are kept (the blocks are never written, so cost no memory): the oldest go,
  // and a block beyond the limit alone is not kept at all.
  const std::size_t third = (kKeptBytesAtMost / 3 / (2 * kMiB) + 1) * (2 * kMiB);
  void* large[3];
  for (void*& block : large) {
    block = takeBlock(third);
    ASSERT_NE(block, nullptr);
  }
  for (void* block : large) giveBackBlock(block, third);
  EXPECT_EQ(keptBlockBytes(), 2 * third);
  releaseKeptBlocks();
  void* const beyond = takeBlock(kKeptBytesAtMost + 2 * kMiB);
  ASSERT_NE(beyond, nullptr);
  giveBackBlock(beyond, kKeptBytesAtMost + 2 * kMiB);
  EXPECT_EQ(keptBlockBytes(), 0u);
}

TEST(KeptBlocks, ScratchOnAReusedBlockIsZeroFilledWhenAskedFor) {
  releaseKeptBlocks();
  const std::size_t count = kKeptBlockBytesFrom / sizeof(double) + 3;
  const double* used = nullptr;
  {
    ScratchArray<double> dirty;
    ASSERT_TRUE(dirty.allocateUnfilled(count));
    for (std::size_t i = 0; i < count; ++i) dirty.data()[i] = 1.0 + static_cast<double>(i);
    used = dirty.data();
  }
  EXPECT_GT(keptBlockBytes(), 0u);
  ScratchArray<double> zeros;
  ASSERT_TRUE(zeros.allocate(count));
  ASSERT_EQ(zeros.data(), used) << "the block was not reused";
  std::size_t nonzero = 0;
  for (std::size_t i = 0; i < count; ++i) nonzero += zeros.data()[i] != 0.0 ? 1 : 0;
  EXPECT_EQ(nonzero, 0u);
}

#if defined(BRIVEL_TEST_FORK)
TEST(KeptBlocks, ForkedChildStartsWithNoneKept) {
  if (const char* why = testing::emulated()) GTEST_SKIP() << why;
  releaseKeptBlocks();
  void* const block = takeBlock(4 * kMiB);
  ASSERT_NE(block, nullptr);
  giveBackBlock(block, 4 * kMiB);
  const long child = testing::forkChild();
  ASSERT_NE(child, -1);
  if (child == 0) {
    // Exit codes: 2 the parent's block seen, 3 the child's own keep does not work.
    if (keptBlockBytes() != 0) std::_Exit(2);
    void* const own = takeBlock(4 * kMiB);
    if (own == nullptr) std::_Exit(3);
    giveBackBlock(own, 4 * kMiB);
    if (keptBlockBytes() != 4 * kMiB) std::_Exit(3);
    std::_Exit(0);
  }
  EXPECT_EQ(testing::waitForChild(child, 20), 0) << "-1: the child hung or crashed";
  EXPECT_EQ(keptBlockBytes(), 4 * kMiB);
  releaseKeptBlocks();
}
#endif

}  // namespace
}  // namespace brivel
