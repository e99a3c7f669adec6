% Copyright (C) 2026 the brivel developers
% SPDX-License-Identifier: BSD-3-Clause

function levels = brivel_haar_levels(M, level)
%BRIVEL_HAAR_LEVELS The Haar pass every coefficient position belongs to.
%   LEVELS = BRIVEL_HAAR_LEVELS(M, LEVEL) is M-by-1 for the coefficients of an M-value
%   transform at LEVEL (default Inf, the full decomposition), as Brivel_Forward_Complex lays
%   them out: pass p (1 the finest) leaves its details, and an odd run's last value, at
%   their places; 0 marks the coarsest approximations. Python's brivel.haar_levels is the
%   same.
%
%   Example:
%     brivel_haar_levels(8)'   % 0 3 2 2 1 1 1 1
%
%   See also Brivel_Forward_Complex, Brivel_Keep.
if nargin < 2
  level = Inf;
end
M = brivel_check('brivel_haar_levels', 'M', M, 'positive');
level = brivel_check('brivel_haar_levels', 'LEVEL', level, 'level');
% The transforms' rule: passes go on while the new half-length is above M / 2^level.
stop = M / 2 ^ fix(max(min(level, 2^31 - 1), -2^31));
passes = 0;
run = M;
if M > stop
  run = floor(run / 2);
  passes = 1;
  while run > stop
    run = floor(run / 2);
    passes = passes + 1;
  end
end
levels = zeros(M, 1);
for p = 1:passes
  len = floor(M / 2 ^ (p - 1));
  if len < 2   % a pass over one value leaves it: the approximation
    break
  end
  levels(floor(len / 2) + 1:len) = p;
end
end

%!assert (brivel_haar_levels (8)', [0 3 2 2 1 1 1 1])
%!assert (brivel_haar_levels (7)', [0 2 2 1 1 1 1])
%!assert (brivel_haar_levels (64, 3)(1:10)', [0 0 0 0 0 0 0 0 3 3])
%!assert (brivel_haar_levels (4, 0)', [0 0 0 0])
%!test
%! ## A pair's difference lands at finest-level positions only, a constant at level 0.
%! levels = brivel_haar_levels (8);
%! C = Brivel_Forward_Complex ([1; -1; 0; 0; 0; 0; 0; 0], 0, (1:8)', Inf);
%! assert (unique (levels(abs (C) > 1e-12)), 1);
%! C = Brivel_Forward_Complex (ones (8, 1), 0, (1:8)', Inf);
%! assert (unique (levels(abs (C) > 1e-12)), 0);
