% Copyright (C) 2026 the brivel developers
% SPDX-License-Identifier: BSD-3-Clause

function brivel_check_columns(caller, directions, table)
%BRIVEL_CHECK_COLUMNS Directions that are table column numbers 1 .. D (for the helpers' use).
%   BRIVEL_CHECK_COLUMNS(CALLER, DIRECTIONS, TABLE) raises an error naming CALLER unless
%   every direction is a whole number from 1 to size(TABLE, 2).
%
%   See also brivel_forward, brivel_backward.
D = size(table, 2);
if ~isnumeric(directions) || ~isreal(directions)
  error('%s: DIRECTIONS must be real table column numbers 1 .. %d', caller, D);
end
bad = find(~(directions >= 1 & directions <= D & directions == fix(directions)), 1);
if ~isempty(bad)
  error('%s: DIRECTIONS must be table column numbers 1 .. %d, counted from 1: entry %d is %s', ...
        caller, D, bad, num2str(directions(bad)));
end
end

%!test
%! brivel_check_columns ('f', [1 3 2], ones (4, 3));
%!error <f: DIRECTIONS must be table column numbers 1 .. 3, counted from 1: entry 2 is 1.5> brivel_check_columns ('f', [1 1.5], ones (4, 3))
