% Copyright (C) 2026 the brivel developers
% SPDX-License-Identifier: BSD-3-Clause

function options = brivel_options(options, pairs, caller)
%BRIVEL_OPTIONS Name-value pairs over a struct of defaults (for the toolkit's own helpers).
%   OPTIONS = BRIVEL_OPTIONS(DEFAULTS, {NAME, VALUE, ...}, CALLER) sets every named field;
%   an unknown name or an odd count is an error that names CALLER.
%
%   See also brivel_denoise, brivel_approximate.
if mod(numel(pairs), 2) ~= 0
  error('%s: options come as NAME, VALUE pairs', caller);
end
for i = 1:2:numel(pairs)
  name = pairs{i};
  if ~ischar(name) || size(name, 1) ~= 1
    error('%s: option %d must be named by text (a NAME, VALUE pair); got a %s', caller, ...
          (i + 1) / 2, class(name));
  end
  if ~isfield(options, name)
    error('%s: unknown option ''%s''', caller, name);
  end
  options.(name) = pairs{i + 1};
end
end

%!test
%! o = brivel_options (struct ('a', 1, 'b', 2), {'b', 5}, 'f');
%! assert (o, struct ('a', 1, 'b', 5));
%!error <f: unknown option 'c'> brivel_options (struct ('a', 1), {'c', 5}, 'f')
%!error <f: options come as NAME, VALUE pairs> brivel_options (struct ('a', 1), {'a'}, 'f')
%!error <f: option 1 must be named by text \(a NAME, VALUE pair\); got a cell> brivel_options (struct ('a', 1), {{1}, 2}, 'f')
