% Copyright (C) 2026 the brivel developers
% SPDX-License-Identifier: BSD-3-Clause

function brivel_write_whole(caller, file, content)
%BRIVEL_WRITE_WHOLE Write a file whole or not at all (for the helpers' use).
%   BRIVEL_WRITE_WHOLE(CALLER, FILE, CONTENT) writes CONTENT (uint8 bytes, or text) under a
%   temporary name in FILE's folder, then renames it over FILE: FILE is either what it was or
%   all of CONTENT, whatever stops the call, and the temporary file never stays behind. The
%   file is created as fopen creates any, with the user's umask. An error names CALLER.
%
%   See also brivel_encode, brivel_rd_curve.
folder = fileparts(file);
if isempty(folder)
  folder = '.';
end
[~, name] = fileparts(tempname());
temporary = fullfile(folder, ['.' name '.part']);
id = fopen(temporary, 'w');
if id < 0
  error('%s: cannot write the file ''%s''', caller, file);
end
% Removes the temporary file however the call ends (an error, Ctrl-C); after the rename
% there is none to remove.
cleanup = onCleanup(@() remove_part(temporary)); %#ok<NASGU>
try
  count = fwrite(id, content, 'uint8');
catch failure
  fclose(id);
  rethrow(failure);
end
closed = fclose(id);
if count ~= numel(content) || closed ~= 0
  error('%s: cannot write the file ''%s'' (disk full?)', caller, file);
end
if exist('OCTAVE_VERSION', 'builtin')
  [status, message] = rename(temporary, file);
  ok = status == 0;
else
  [ok, message] = movefile(temporary, file, 'f');
end
if ~ok
  error('%s: cannot write the file ''%s'': %s', caller, file, message);
end
end

function remove_part(temporary)
if exist(temporary, 'file')
  delete(temporary);
end
end

%!test
%! ## Written whole, over what was there, and nothing left beside it.
%! folder = tempname ();
%! mkdir (folder);
%! file = fullfile (folder, "x.bin");
%! brivel_write_whole ("f", file, uint8 ([1 2 3 255]));
%! brivel_write_whole ("f", file, uint8 ([7 8]));
%! id = fopen (file); kept = fread (id, Inf, "uint8=>uint8")'; fclose (id);
%! assert (kept, uint8 ([7 8]));
%! brivel_write_whole ("f", file, sprintf ("a,b\n1,2\n"));
%! assert (fileread (file), sprintf ("a,b\n1,2\n"));
%! listing = dir (folder);
%! assert (sort ({listing.name}), {".", "..", "x.bin"});
%! confirm_recursive_rmdir (false);
%! rmdir (folder, "s");
%!test
%! ## The file's permissions are the user's umask's, as any file fopen creates.
%! folder = tempname ();
%! mkdir (folder);
%! previous = umask (027);
%! unwind_protect
%!   brivel_write_whole ("f", fullfile (folder, "a"), uint8 (1));
%!   umask (002);
%!   brivel_write_whole ("f", fullfile (folder, "b"), uint8 (1));
%! unwind_protect_cleanup
%!   umask (previous);
%! end_unwind_protect
%! [a, b] = deal (stat (fullfile (folder, "a")), stat (fullfile (folder, "b")));
%! assert (bitand ([a.mode, b.mode], 511), base2dec ({"640", "664"}, 8)');
%! confirm_recursive_rmdir (false);
%! rmdir (folder, "s");
%!test
%! ## A write that fails leaves the target as it was, and no temporary file.
%! folder = tempname ();
%! mkdir (folder);
%! target = fullfile (folder, "d");
%! mkdir (target);   # a folder: the rename over it fails
%! try
%!   brivel_write_whole ("f", target, uint8 (1));
%!   error ("the write did not fail");
%! catch failure
%!   assert (strncmp (failure.message, "f: cannot write the file", 24), failure.message);
%! end_try_catch
%! listing = dir (folder);
%! assert (sort ({listing.name}), {".", "..", "d"});
%! confirm_recursive_rmdir (false);
%! rmdir (folder, "s");
%!error <f: cannot write the file '/nonexistent-brivel/x'> brivel_write_whole ("f", "/nonexistent-brivel/x", uint8 (1))
