% Copyright (C) 2026 the brivel developers
% SPDX-License-Identifier: BSD-3-Clause

function v = brivel_version()
%BRIVEL_VERSION The toolkit's version, as a char array ('1.8.0').
%   V = BRIVEL_VERSION() is the version of these helpers and modules; Python's
%   brivel.__version__ is the same. Results of brivel_approximate and brivel_denoise carry it.
%
%   Example:
%     fprintf('brivel %s\n', brivel_version());
%
%   See also brivel.
v = '1.8.0';
end

%!assert (ischar (brivel_version ()) && numel (strsplit (brivel_version (), '.')) == 3)
