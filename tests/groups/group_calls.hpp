// SPDX-License-Identifier: BSD-3-Clause
// The grouped denoiser's typed call, as the tests of the core and of the module make it.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "core/base/cpu_variant.hpp"
#include "core/groups/group_options.hpp"
#include "core/groups/grouped.hpp"
#include "core/threads/settings.hpp"

namespace brivel::testing {

// A call on the picture (or a part of it): the result, channel-last rows of the part asked.
inline std::vector<double> denoised(const std::vector<double>& picture, std::size_t height,
                                    std::size_t width, std::size_t channels,
                                    const GroupOptions& options, std::size_t threads,
                                    CpuVariant variant, const GroupSettings* part = nullptr) {
  GroupSettings settings = part != nullptr ? *part : GroupSettings{};
  settings.picture = picture.data();
  settings.height = height;
  settings.width = width;
  settings.channels = channels;
  settings.row = width * channels;
  settings.column = channels;
  settings.channel = 1;
  settings.options = options;
  GroupCall call;
  GroupFault fault;
  EXPECT_TRUE(makeGroupCall(settings, call, fault)) << static_cast<int>(fault.kind);
  Execution execution;
  execution.threads = threads;
  execution.variant = variant;
  GroupWorkspace workspace;
  EXPECT_TRUE(workspace.allocate(call, execution));
  std::vector<double> out(call.outHeight * call.outWidth * channels);
  GroupOutput output{out.data(), call.outWidth * channels, channels, 1};
  denoiseGroups(call, output, workspace, execution);
  return out;
}

}  // namespace brivel::testing
