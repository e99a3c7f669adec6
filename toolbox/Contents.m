% Copyright (C) 2026 the brivel developers
% SPDX-License-Identifier: BSD-3-Clause

% brivel: direction-adaptive Haar transforms of image patches.
%   "help brivel" lists the modules and helpers.
