% Copyright (C) 2026 the brivel developers
% SPDX-License-Identifier: BSD-3-Clause

## Installs the package tarball given as PACKAGE into a temporary prefix, loads it and runs
## the modules and the helpers; exits non-zero on any failure.
function package_test (tarball)
  d = tempname ();
  mkdir (d);
  unwind_protect
    pkg ("prefix", fullfile (d, "share"), fullfile (d, "lib"));
    pkg ("local_list", fullfile (d, "octave_packages"));
    pkg ("install", tarball);
    pkg ("load", "brivel");
    assert (! isempty (strfind (which ("Pick_Dir"), d)));
    assert (! isempty (strfind (evalc ("help Pick_Dir"), "ONE-based")));
    ## The toolkit's list of calls, without build_mex, which the package does not install.
    listing = evalc ("brivel");
    assert (! isempty (strfind (listing, "brivel_denoise")) && isempty (strfind (listing, "build_mex")));
    ## The reference page the help points to comes with the package.
    installed = pkg ("list", "brivel");
    assert (exist (fullfile (installed{1}.dir, "doc", "octave.md"), "file") == 2);
    ## The helpers' own helpers are private to them.
    assert (exist ("brivel_check") == 0 && exist ("brivel_options") == 0);
    T = brivel_direction_table (8, 8);
    P = brivel_patches (brivel_test_image (64), 8);
    d1 = Pick_Dir (P, T, 8, 6);
    C = Brivel_Forward_Complex (P, d1 - 1, T, 6);
    Q = Brivel_Backward_Complex (C, d1 - 1, T, 6);
    assert (Q, P, 1e-10);
    assert (Pick_Dir ((1:4)', [1 1; 2 3; 3 2; 4 4], 2, 2), 1);
    assert (isequal (brivel_unpatch (brivel_patches (magic (20), 8, 3), 8, 20, 20, 3), magic (20)));
    ## Each module exports mexFunction alone.
    for m = {"Pick_Dir", "Brivel_Forward_Complex", "Brivel_Backward_Complex", "Brivel_Keep", ...
             "Brivel_Paste", "Brivel_Denoise_Picture", "Brivel_Pick_Dir_Rated", "Brivel_Coded_Rate", ...
             "Brivel_Denoise_Groups"}
      [status, exported] = system (["bash '" fullfile(fileparts(mfilename("fullpath")), "..", "exports_check.sh") "' '" which(m{1}) "'"]);
      assert (status == 0, exported);
    endfor
    pkg ("unload", "brivel");
    printf ("package installs, loads and runs\n");
  unwind_protect_cleanup
    confirm_recursive_rmdir (false);
    rmdir (d, "s");
  end_unwind_protect
endfunction
