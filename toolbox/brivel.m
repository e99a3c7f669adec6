% Copyright (C) 2026 the brivel developers
% SPDX-License-Identifier: BSD-3-Clause

function brivel()
%BRIVEL List the toolkit's calls: the modules and the helpers (Contents.m).
%   BRIVEL shows the list; "help Contents" shows it too.
%
%   See also Pick_Dir, brivel_denoise, brivel_approximate.
help('Contents');
end
