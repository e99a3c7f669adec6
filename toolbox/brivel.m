% Copyright (C) 2026 the brivel developers
% SPDX-License-Identifier: BSD-3-Clause

function brivel()
%BRIVEL List the toolkit's calls: the modules and the helpers (Contents.m).
%   BRIVEL shows the list; "help Contents" shows it too.
%
%   See also Pick_Dir, brivel_denoise, brivel_approximate.
file = fullfile(fileparts(mfilename('fullpath')), 'Contents.m');
% Contents.m's comment block, printed as it stands: help('Contents') would first say what
% kind of file Contents.m is.
text = fileread(file);
lines = regexp(text, '\r?\n', 'split');
first = find(strncmp(lines, '% brivel:', 9), 1);
for i = first:numel(lines)
  line = lines{i};
  if isempty(line) || line(1) ~= '%'
    break
  end
  fprintf('%s\n', line(2:end));
end
end

%!test
%! ## The list, and nothing before it; every call it names is there.
%! listing = evalc ("brivel");
%! assert (strncmp (listing, " brivel: direction-adaptive Haar transforms", 43), listing);
%! names = regexp (listing, '\n     (\w+) +- ', 'tokens');
%! names = [names{:}];
%! assert (numel (names) > 30);
%! for i = 1:numel (names)
%!   assert (any (exist (names{i}) == [2 3]), names{i});
%! endfor
%! helpers = dir (fullfile (fileparts (which ("brivel")), "brivel_*.m"));
%! for i = 1:numel (helpers)
%!   assert (any (strcmp (names, helpers(i).name(1:end - 2))), helpers(i).name);
%! endfor
