# SPDX-License-Identifier: BSD-3-Clause
# The project's build settings, in one place: CMakeLists.txt, setup.py (the Python package),
# toolbox/build_mex.m (MATLAB's and Octave's own mex), scripts/package.sh and the Octave
# package's Makefile (which includes this file) all read them. Plain `NAME = value` lines.

# Bit-exact IEEE double arithmetic in every build: no fused multiply-adds, no fast-math.
BRIVEL_EXACT_FLAGS = -ffp-contract=off -fno-fast-math
# Warnings in every build. GCC notes that the ABI of passing wide vectors changed in GCC 4.6
# wherever the kernels' vector helpers take one; they are always inlined, so no call passes
# one (a pragma does not silence that note).
BRIVEL_WARNING_FLAGS = -Wall -Wextra -Wno-psabi
# Optimisation of release builds (CMake's Release build type is set to the same).
BRIVEL_RELEASE_FLAGS = -O3 -DNDEBUG
# The language and threads, where the build tool does not add them itself.
BRIVEL_BASE_FLAGS = -std=c++17 -pthread
# MSVC's own names for all of the above (optimisation, warnings, precise floating point, the
# language, C++ exceptions); contraction is turned off in core/base/platform.hpp, which every core
# source includes (MSVC before Visual Studio 2022 17.0 contracts by default).
BRIVEL_MSVC_FLAGS = /O2 /DNDEBUG /W4 /fp:precise /std:c++17 /EHsc

# The core's sources, folder by folder (core/FOLDER/FILE), the folders from the bottom layer
# up: every build compiles these and nothing else.
BRIVEL_CORE_FOLDERS = base threads memory haar lanes pick_dir keep grid rate blocks denoise groups coder codec
BRIVEL_CORE_base = arguments.cpp cpu_variant.cpp platform.cpp portable_math.cpp truncate.cpp
BRIVEL_CORE_threads = pool.cpp settings.cpp stop.cpp
BRIVEL_CORE_memory = pages.cpp
BRIVEL_CORE_haar = haar.cpp reorder.cpp scans.cpp transform.cpp transform_contract.cpp
BRIVEL_CORE_lanes =
BRIVEL_CORE_pick_dir = estimate.cpp estimate_contract.cpp scoring.cpp
BRIVEL_CORE_keep = keep.cpp keep_budget.cpp keep_contract.cpp keep_lanes.cpp keep_per_patch.cpp keep_threshold.cpp sizes.cpp
BRIVEL_CORE_grid = grid.cpp paste_contract.cpp
BRIVEL_CORE_rate = coded_rate.cpp coded_rate_contract.cpp quantiser.cpp quantiser_contract.cpp
BRIVEL_CORE_blocks = block_contract.cpp block_kernels.cpp block_transform.cpp blocks.cpp
BRIVEL_CORE_denoise = denoise.cpp denoise_arguments.cpp denoise_candidates.cpp denoise_contract.cpp least_error.cpp pipeline.cpp strips.cpp
BRIVEL_CORE_groups = group_contract.cpp group_filter.cpp grouped.cpp matching.cpp
BRIVEL_CORE_coder = checksum.cpp
BRIVEL_CORE_codec = candidates.cpp choice.cpp codec.cpp codec_arguments.cpp codec_contract.cpp decoder.cpp format.cpp

# The Python binding's sources (python/src/FILE), compiled with the core into brivel._core.
BRIVEL_PYTHON_BINDING = core_binding.cpp choices.cpp codec.cpp transforms.cpp pictures.cpp groups.cpp

# The host modules, and the source of each one's entry (its help file is NAME.m beside it).
BRIVEL_MODULES = Pick_Dir Brivel_Forward_Complex Brivel_Backward_Complex Brivel_Keep Brivel_Denoise_Picture Brivel_Paste Brivel_Pick_Dir_Rated Brivel_Coded_Rate Brivel_Quantise Brivel_Dequantise Brivel_Block_Transform Brivel_Encode_Picture Brivel_Decode_Stream Brivel_Denoise_Groups
BRIVEL_SOURCE_Pick_Dir = mex/modules/Pick_Dir.cpp
BRIVEL_SOURCE_Brivel_Forward_Complex = mex/modules/Brivel_Forward_Complex.cpp
BRIVEL_SOURCE_Brivel_Backward_Complex = mex/modules/Brivel_Backward_Complex.cpp
BRIVEL_SOURCE_Brivel_Keep = mex/modules/Brivel_Keep.cpp
BRIVEL_SOURCE_Brivel_Denoise_Picture = mex/modules/Brivel_Denoise_Picture.cpp
BRIVEL_SOURCE_Brivel_Paste = mex/modules/Brivel_Paste.cpp
BRIVEL_SOURCE_Brivel_Pick_Dir_Rated = mex/modules/Brivel_Pick_Dir_Rated.cpp
BRIVEL_SOURCE_Brivel_Coded_Rate = mex/modules/Brivel_Coded_Rate.cpp
BRIVEL_SOURCE_Brivel_Quantise = mex/modules/Brivel_Quantise.cpp
BRIVEL_SOURCE_Brivel_Dequantise = mex/modules/Brivel_Dequantise.cpp
BRIVEL_SOURCE_Brivel_Block_Transform = mex/modules/Brivel_Block_Transform.cpp
BRIVEL_SOURCE_Brivel_Encode_Picture = mex/modules/Brivel_Encode_Picture.cpp
BRIVEL_SOURCE_Brivel_Decode_Stream = mex/modules/Brivel_Decode_Stream.cpp
BRIVEL_SOURCE_Brivel_Denoise_Groups = mex/modules/Brivel_Denoise_Groups.cpp
