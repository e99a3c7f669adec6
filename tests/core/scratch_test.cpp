// SPDX-License-Identifier: BSD-3-Clause
#include "core/memory/scratch.hpp"

#include <gtest/gtest.h>

#include <cstdint>

namespace brivel {
namespace {

TEST(ScratchArray, ZeroFilledAndRefusesSizesBeyondTheAddressSpace) {
  ScratchArray<double> values;
  ASSERT_TRUE(values.allocate(5));
  for (int i = 0; i < 5; ++i) EXPECT_EQ(values.data()[i], 0.0);
  ScratchArray<double> none;
  EXPECT_TRUE(none.allocate(0));
  EXPECT_EQ(none.data(), nullptr);
  // More elements than bytes can count: refused before asking for memory.
  ScratchArray<std::size_t> huge;
  EXPECT_FALSE(huge.allocate(SIZE_MAX / sizeof(std::size_t) + 1));
  EXPECT_EQ(huge.data(), nullptr);
}

}  // namespace
}  // namespace brivel
