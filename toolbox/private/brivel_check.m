% Copyright (C) 2026 the brivel developers
% SPDX-License-Identifier: BSD-3-Clause

function value = brivel_check(caller, name, value, kind, limit, factor, when)
%BRIVEL_CHECK Check an argument of the toolkit's helpers before any work (for their own use).
%   VALUE = BRIVEL_CHECK(CALLER, NAME, VALUE, KIND) returns VALUE when it is of KIND, and
%   otherwise raises an error that starts with CALLER and names the argument as NAME (as the
%   user wrote it: 'step', SIGMA). KIND is one of
%     'picture'   a full real numeric or logical H-by-W or H-by-W-by-C array (C >= 1), every
%                 value finite; returned as double
%     'whole'     a real whole number >= 0         'positive'  a real whole number >= 1
%     'number'    a real number >= 0, not NaN      'finite'    the same, and finite
%     'level'     a real number, not NaN (Inf: the full decomposition)
%     'shape'     a patch size: n or [h w], whole numbers >= 1; returned as [h w]
%     'steps'     a step: one whole number or [down across]; returned as [down across]
%   VALUE = BRIVEL_CHECK(CALLER, NAME, VALUE, 'positive', LIMIT) (or 'whole') also refuses
%   values above LIMIT; for 'steps', LIMIT is the patch's [h w], the steps' largest down and
%   across; for 'picture', LIMIT is the patch size, n or [h w]: the picture must be at least
%   h by w, and no value larger than sqrt(realmax) / (2 sqrt(h w)) in size (the squares that
%   score the directions would overflow). VALUE = BRIVEL_CHECK(..., 'picture', LIMIT,
%   FACTOR, WHEN) divides that bound by FACTOR, for the call's values that can grow FACTOR
%   times beyond the picture's (WHEN says why in the message: ' in two stages', say).
%
%   See also brivel_options, brivel_denoise, brivel_approximate.
if strcmp(kind, 'picture')
  if ~(isnumeric(value) || islogical(value)) || issparse(value) || ~isreal(value) || ...
      ndims(value) > 3 || isempty(value)
    error('%s: %s must be a full real H-by-W or H-by-W-by-C array', caller, name);
  end
  value = double(value);
  bad = find(~isfinite(value), 1);
  if ~isempty(bad)
    error('%s: %s holds a NaN or an infinite value at (%s)', caller, name, where(value, bad));
  end
  if nargin > 4
    limit = [limit(1), limit(end)];
    if size(value, 1) < limit(1) || size(value, 2) < limit(2)
      error('%s: %s (%d-by-%d) is smaller than a patch (%d-by-%d)', caller, name, ...
            size(value, 1), size(value, 2), limit(1), limit(2));
    end
    largest = sqrt(realmax) / 2 / sqrt(limit(1) * limit(2));
    if nargin < 6
      factor = 1;
      when = '';
    end
    largest = largest / factor;
    big = find(abs(value) > largest, 1);
    if ~isempty(big)
      error(['%s: %s holds a value too large to transform at (%s): with %d-by-%d patches%s ' ...
             'every value must be at most %.4g in size'], caller, name, where(value, big), ...
            limit(1), limit(2), when, largest);
    end
  end
  return
end
if strcmp(kind, 'shape') || strcmp(kind, 'steps')
  if ~isnumeric(value) || ~isreal(value) || issparse(value) || ~(numel(value) == 1 || ...
      numel(value) == 2)
    error('%s: %s must be a real number or two [%s]', caller, name, brivel_pair_names(kind));
  end
  if any(value(:) < 1 | value(:) ~= fix(value(:)) | ~isfinite(value(:)))
    error('%s: %s must be a whole number >= 1, or two of them [%s]', caller, name, ...
          brivel_pair_names(kind));
  end
  value = double([value(1), value(end)]);
  if nargin > 4 && any(value > [limit(1), limit(end)])
    if limit(1) == limit(end)
      bad = value(value > limit(1));
      error('%s: %s must be a whole number from 1 to %d; got %s', caller, name, limit(1), ...
            num2str(bad(1)));
    end
    error('%s: %s must be from 1 to %d down and from 1 to %d across; got [%d %d]', caller, ...
          name, limit(1), limit(end), value(1), value(2));
  end
  return
end
if ~isnumeric(value) || ~isreal(value) || ~isscalar(value) || issparse(value) || isnan(value)
  error('%s: %s must be a real number', caller, name);
end
value = double(value);
switch kind
  case 'whole'
    ok = value >= 0 && value == fix(value) && isfinite(value);
    what = 'a whole number >= 0';
    if nargin > 4
      ok = ok && value <= limit;
      what = sprintf('a whole number from 0 to %d', limit);
    end
  case 'positive'
    ok = value >= 1 && value == fix(value) && isfinite(value);
    what = 'a whole number >= 1';
    if nargin > 4
      ok = ok && value <= limit;
      what = sprintf('a whole number from 1 to %d', limit);
    end
  case 'number'
    ok = value >= 0;
    what = 'a number >= 0';
  case 'finite'
    ok = value >= 0 && isfinite(value);
    what = 'a finite number >= 0';
  case 'level'
    ok = true;
    what = '';
  otherwise
    error('brivel_check: unknown kind ''%s''', kind);
end
if ~ok
  error('%s: %s must be %s; got %s', caller, name, what, num2str(value));
end
end

function text = brivel_pair_names(kind)
if strcmp(kind, 'shape')
  text = 'h w';
else
  text = 'down across';
end
end

function text = where(value, at)
% The subscripts of linear index AT, as "row, column" or "row, column, channel".
[r, c, p] = ind2sub(size(value), at);
if size(value, 3) > 1
  text = sprintf('%d, %d, %d', r, c, p);
else
  text = sprintf('%d, %d', r, c);
end
end

%!test
%! assert (brivel_check ('f', 'N', 3, 'positive'), 3);
%! assert (class (brivel_check ('f', 'P', uint8 (ones (2)), 'picture')), 'double');
%!error <f: 'step' must be a whole number from 1 to 8; got 9> brivel_check ('f', '''step''', 9, 'positive', 8)
%!error <f: 'iterations' must be a whole number from 0 to 100; got 101> brivel_check ('f', '''iterations''', 101, 'whole', 100)
%!assert (brivel_check ('f', 'N', 0, 'whole', 100), 0)
%!error <f: SIGMA must be a real number> brivel_check ('f', 'SIGMA', 'a', 'number')
%!error <f: SIGMA must be a real number> brivel_check ('f', 'SIGMA', [1 2], 'number')
%!error <f: SIGMA must be a real number> brivel_check ('f', 'SIGMA', 1 + 2i, 'number')
%!error <f: P must be a full real> brivel_check ('f', 'P', @sin, 'picture')
%!error <f: P must be a full real> brivel_check ('f', 'P', sparse (ones (8)), 'picture')
%!error <f: P must be a full real> brivel_check ('f', 'P', {1}, 'picture')
%!error <f: P holds a NaN or an infinite value at \(2, 1\)> brivel_check ('f', 'P', [1; NaN], 'picture')
%!error <f: P \(7-by-9\) is smaller than a patch \(8-by-8\)> brivel_check ('f', 'P', ones (7, 9), 'picture', 8)
%!error <f: P holds a value too large to transform at \(1, 1\)> brivel_check ('f', 'P', 1e308 * ones (8), 'picture', 8)
%!error <f: P \(7-by-9\) is smaller than a patch \(4-by-10\)> brivel_check ('f', 'P', ones (7, 9), 'picture', [4 10])
%!test
%! assert (brivel_check ('f', 'N', 3, 'shape'), [3 3]);
%! assert (brivel_check ('f', 'N', [3; 5], 'shape'), [3 5]);
%! assert (brivel_check ('f', 'STEP', [2 5], 'steps', [3 5]), [2 5]);
%!error <f: N must be a real number or two \[h w\]> brivel_check ('f', 'N', [1 2 3], 'shape')
%!error <f: STEP must be a real number or two \[down across\]> brivel_check ('f', 'STEP', 2i, 'steps')
%!error <f: N must be a whole number .= 1, or two of them \[h w\]> brivel_check ('f', 'N', [2 0], 'shape')
%!error <f: STEP must be a whole number from 1 to 8; got 9> brivel_check ('f', 'STEP', 9, 'steps', [8 8])
%!error <f: STEP must be from 1 to 3 down and from 1 to 5 across; got \[2 6\]> brivel_check ('f', 'STEP', [2 6], 'steps', [3 5])
