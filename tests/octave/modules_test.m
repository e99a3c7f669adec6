% Copyright (C) 2026 the brivel developers
% SPDX-License-Identifier: BSD-3-Clause

## Host-level tests of Pick_Dir, Brivel_Forward_Complex and Brivel_Backward_Complex, run by
## Octave's test function with the built modules and tests/octave/reference on the path.

%!function msg = error_text (f, varargin)
%!  ## The module's own message: Octave puts "Name: " before it.
%!  msg = "";
%!  try
%!    [~] = f (varargin{:});
%!  catch err
%!    msg = regexprep (err.message, '^[A-Za-z_]+: ', '');
%!  end_try_catch
%!endfunction

%!function msg = error_text_no_output (f, varargin)
%!  msg = "";
%!  try
%!    f (varargin{:});
%!  catch err
%!    msg = regexprep (err.message, '^[A-Za-z_]+: ', '');
%!  end_try_catch
%!endfunction

## The documented examples.
%!test
%! p = [1; 2; 3; 4];
%! assert (Pick_Dir (p, [1 1; 2 3; 3 2; 4 4], 2, 2), 1);   # 29 against 27
%! assert (Pick_Dir (p, [1 1; 3 2; 2 3; 4 4], 2, 2), 2);
%! assert (Pick_Dir (p, [1 1; 2 3; 3 2; 4 4], 1, 2), 1);   # 25 against just below 25
%! assert (Pick_Dir (p, [1 1; 3 2; 2 3; 4 4], 1, 2), 2);
%! assert (Pick_Dir (zeros (4, 3), [1 4; 2 3; 3 2; 4 1], 2, 2), [1 1 1]);
%! assert (Pick_Dir ([1; 5; 2; 9], [1 4; 2 3; 3 2; 4 1], 0, 2), 1);
%! assert (Pick_Dir (ones (4, 1), [4 1; 3 2; 2 3; 1 4], 2, 2), 1);
%! assert (Pick_Dir ([1; 5; 2; 9], zeros (4, 0), 2, 2), 1);
%! assert (size (Pick_Dir (zeros (4, 0), [1; 2; 3; 4], 2, 2)), [1 0]);

%!test
%! t = [1 1; 2 3; 3 2; 4 4];
%! p = complex ([1; 2; 3; 4], [0.5; 0; 0; 0]);
%! c = Brivel_Forward_Complex (p, 1, t, 2);
%! assert (iscomplex (c));
%! assert (real (c), [5; -1; -sqrt(2); -sqrt(2)], 1e-15);
%! assert (imag (c), [0.25; 0.25; sqrt(2)/4; 0], 1e-15);
%! b = Brivel_Backward_Complex (c, 1, t, 2);
%! assert (iscomplex (b));
%! assert (real (b), [1; 2; 3; 4], 2e-15);
%! assert (imag (b), [0.5; 0; 0; 0], 2e-15);

%!test
%! ## Level 0 or less only reorders; the fractional value 0.5 reads across two columns.
%! t = [1 2; 2 1; 3 4; 4 3];
%! p = [10; 20; 30; 40];
%! assert (Brivel_Forward_Complex (p, 1, t, 0), [20; 10; 40; 30]);
%! assert (Brivel_Forward_Complex (p, 0.5, t, -2), [30; 40; 20; 10]);
%! assert (Brivel_Backward_Complex ([20; 10; 40; 30], 1, t, 0), p);
%! assert (size (Brivel_Forward_Complex (zeros (4, 0), zeros (1, 0), t, 1)), [4 0]);
%! assert (size (Brivel_Backward_Complex (zeros (0, 3), zeros (1, 3), zeros (0, 2), 1)), [0 3]);
%! assert (isreal (Brivel_Forward_Complex (p, 0, t, 2)));

## Messages, as the host reports them.
%!test
%! p = [1 2; 3 4; 5 6; 7 8]; t = [1 4; 2 3; 3 2; 4 1];
%! cases = {
%!   {@Pick_Dir, {p, t, 2, 2, 5}, "There are at most 4 input parameters allowed!"}
%!   {@Pick_Dir, {p, t, 2}, "There are at least 4 input parameters required!"}
%!   {@Pick_Dir, {p, t(1:3, :), 2, 2}, "Number of pixels in a patch is not equal to number of pixels in the Table"}
%!   {@Pick_Dir, {p, t, [], 2}, "The number of kept coefficients (third input) is empty!"}
%!   {@Pick_Dir, {p, t, 2, NaN}, "The decomposition level (fourth input) is NaN!"}
%!   {@Pick_Dir, {single(p), t, 2, 2}, "The patches (first input) must be a full double matrix!"}
%!   {@Pick_Dir, {p, int32(t), 2, 2}, "The Table (second input) must be a full double matrix!"}
%!   {@Pick_Dir, {p, [1 4; 2 3; 3 2; 4 5], 2, 2}, "Entry (4, 2) of the Table is not a pixel number from 1 to 4!"}
%!   {@Brivel_Forward_Complex, {p, [0 1], t, 1, 1}, "There are at most 4 input parameters allowed!"}
%!   {@Brivel_Forward_Complex, {p, [0 1]}, "There are at least 3 input parameters required!"}
%!   {@Brivel_Forward_Complex, {p, [0 1], t}, "The decomposition level (fourth input) is required!"}
%!   {@Brivel_Forward_Complex, {p, [0; 1], t, 1}, "Number of patches is not equal to number of geometric information!"}
%!   {@Brivel_Forward_Complex, {p, [0 1], t(1:3, :), 1}, "Number of pixels in a patch is not equal to number of pixels in the Table"}
%!   {@Brivel_Forward_Complex, {p, [0 2], t, 1}, "The direction value of patch 2 does not select a column of the Table!"}
%!   {@Brivel_Forward_Complex, {p, zeros(0, 2), t, 1}, "The geometric information holds fewer values than there are patches!"}
%!   {@Brivel_Forward_Complex, {p, [0 1], t, []}, "The decomposition level (fourth input) is empty!"}
%!   {@Brivel_Forward_Complex, {p, {0, 1}, t, 1}, "The geometric information (second input) must be a full double matrix!"}
%!   {@Brivel_Backward_Complex, {p, [0 1], sparse(t), 1}, "The Table (third input) must be a full double matrix!"}
%!   {@Brivel_Backward_Complex, {char(65 * ones(4, 2)), [0 1], t, 1}, "The coefficients (first input) must be a full double matrix!"}
%!   {@Brivel_Backward_Complex, {p, [0 1], t, true}, "The decomposition level (fourth input) must be a full double matrix!"}
%!   {@Brivel_Backward_Complex, {p, [NaN 1], t, 1}, "The direction value of patch 1 does not select a column of the Table!"}
%! };
%! for c = cases'
%!   [f, args, expected] = deal (c{1}{:});
%!   assert (error_text (f, args{:}), expected);
%! endfor
%! ## Output counts: none requested, or two.
%! assert (error_text_no_output (@Pick_Dir, p, t, 2, 2), "There are at most 1 output parameters required!");
%! assert (error_text_no_output (@Brivel_Forward_Complex, p, [0 1], t, 1), "There is only one output parameters allowed!");
%! try
%!   [a, b] = Pick_Dir (p, t, 2, 2);
%!   error ("no error");
%! catch err
%!   assert (regexprep (err.message, '^[A-Za-z_]+: ', ''), "There are at most 1 output parameters allowed!");
%! end_try_catch
%! try
%!   [a, b] = Brivel_Backward_Complex (p, [0 1], t, 1);
%!   error ("no error");
%! catch err
%!   assert (regexprep (err.message, '^[A-Za-z_]+: ', ''), "There is only one output parameters allowed!");
%! end_try_catch

## Saturating levels and counts.
%!test
%! p = rand (8, 5); t = [(1:8)' (8:-1:1)'];
%! assert (Pick_Dir (p, t, Inf, Inf), Pick_Dir (p, t, 8, 3));
%! assert (Pick_Dir (p, t, 1e12, 2), Pick_Dir (p, t, 8, 2));
%! g = [0 1 0 1 0];
%! assert (Brivel_Forward_Complex (p, g, t, Inf), Brivel_Forward_Complex (p, g, t, 3));
%! assert (Brivel_Forward_Complex (p, g, t, -Inf), Brivel_Forward_Complex (p, g, t, 0));
%! assert (Brivel_Forward_Complex (p, g, t, 2.9), Brivel_Forward_Complex (p, g, t, 2));

## Against the reference, bit for bit, on a seeded random table of cases.
%!test
%! rand ("state", 20261220);
%! shapes = [1 1; 2 3; 3 4; 4 6; 5 2; 7 5; 8 8; 12 3; 16 6; 25 2; 33 3; 64 4];
%! for s = 1:rows (shapes)
%!   M = shapes(s, 1); D = shapes(s, 2);
%!   N = randi ([0 9]);
%!   t = zeros (M, D);
%!   for d = 1:D
%!     t(:, d) = randperm (M)';
%!   endfor
%!   if (mod (s, 3) == 0)
%!     t(:, 1) = randi (M, M, 1) + 0.5 * rand (M, 1);   # not a permutation, fractional entries
%!   endif
%!   p = round (100 * randn (M, N)) / 4;
%!   pc = complex (p, randn (M, N));
%!   g = randi ([0 D-1], 1, N);
%!   if (N > 0 && D > 1)
%!     g(1) = (D - 1) * rand ();   # fractional, inside the table
%!   endif
%!   for level = [-1 0 1 2 3 7]
%!     k = randi ([0 M + 2]);
%!     assert (Pick_Dir (p, t, k, level), ref_pick_dir (p, t, k, level));
%!     assert (Pick_Dir (pc, t, k + 0.5, level + 0.5), ref_pick_dir (p, t, k, level));
%!     c = Brivel_Forward_Complex (p, g, t, level);
%!     assert (c, ref_forward (p, g, t, level));
%!     cc = Brivel_Forward_Complex (pc, g, t, level);
%!     assert (cc, ref_forward (pc, g, t, level));
%!     assert (Brivel_Backward_Complex (c, g, t, level), ref_backward (c, g, t, level));
%!     assert (Brivel_Backward_Complex (cc, g, t, level), ref_backward (cc, g, t, level));
%!   endfor
%! endfor

## Forward then backward returns the patches, for every patch size and level.
%!test
%! rand ("state", 7); randn ("state", 7);
%! for M = [1 2 3 5 6 8 12 16 31 64]
%!   D = 4; N = 20;
%!   t = zeros (M, D);
%!   for d = 1:D
%!     t(:, d) = randperm (M)';
%!   endfor
%!   g = randi ([0 D-1], 1, N);
%!   p = 255 * rand (M, N);
%!   pc = complex (p, randn (M, N));
%!   for level = [0 1 2 3 4 9 Inf]
%!     assert (Brivel_Backward_Complex (Brivel_Forward_Complex (p, g, t, level), g, t, level), p, 1e-12);
%!     b = Brivel_Backward_Complex (Brivel_Forward_Complex (pc, g, t, level), g, t, level);
%!     assert (iscomplex (b));
%!     assert (b, pc, 1e-12);
%!   endfor
%! endfor

## Inputs are never written to.
%!test
%! p = rand (8, 6); t = [(1:8)' (8:-1:1)']; g = [0 1 1 0 0 1];
%! p0 = p; t0 = t; g0 = g;
%! c = Brivel_Forward_Complex (p, g, t, 2);
%! c0 = c;
%! b = Brivel_Backward_Complex (c, g, t, 2);
%! d = Pick_Dir (p, t, 3, 2);
%! assert (isequal (p, p0) && isequal (t, t0) && isequal (g, g0) && isequal (c, c0));

## Threads: every BRIVEL_NUM_THREADS setting gives the same bits; clearing the modules
## (which unloads them and ends their worker threads) and calling them again works.
%!test
%! t = brivel_direction_table (8, 8);
%! p = randn (64, 6000);
%! saved = getenv ("BRIVEL_NUM_THREADS");
%! unwind_protect
%!   setenv ("BRIVEL_NUM_THREADS", "1");
%!   d = Pick_Dir (p, t, 8, 3);
%!   c = Brivel_Forward_Complex (p, d - 1, t, 3);
%!   q = Brivel_Backward_Complex (c, d - 1, t, 3);
%!   for setting = {"2", "7", ""}
%!     setenv ("BRIVEL_NUM_THREADS", setting{1});
%!     assert (isequal (Pick_Dir (p, t, 8, 3), d));
%!     assert (isequal (Brivel_Forward_Complex (p, d - 1, t, 3), c));
%!     assert (isequal (Brivel_Backward_Complex (c, d - 1, t, 3), q));
%!     clear Pick_Dir Brivel_Forward_Complex Brivel_Backward_Complex
%!   endfor
%!   assert (isequal (Pick_Dir (p, t, 8, 3), d));
%!   assert (max (abs (q(:) - p(:))) < 1e-12);
%! unwind_protect_cleanup
%!   setenv ("BRIVEL_NUM_THREADS", saved);
%! end_unwind_protect

## The threads of this process once their count is `n` (a thread just joined can stay listed
## for a moment while the kernel finishes its exit), or after a second, whatever it is.
%!function c = threads_settled_at (n)
%!  for i = 1:200
%!    c = numel (dir ("/proc/self/task")) - 2;
%!    if (c == n)
%!      return;
%!    endif
%!    pause (0.005);
%!  endfor
%!endfunction

## Each module keeps worker threads of its own (no module runs another's copy of the core),
## and they end when that module is cleared.
%!test
%! if (exist ("/proc/self/task", "dir"))
%!   count = @() numel (dir ("/proc/self/task")) - 2;
%!   t = brivel_direction_table (8, 8);
%!   p = randn (64, 20000);
%!   saved = getenv ("BRIVEL_NUM_THREADS");
%!   unwind_protect
%!     setenv ("BRIVEL_NUM_THREADS", "4");
%!     clear Pick_Dir Brivel_Forward_Complex
%!     before = count ();
%!     d = Pick_Dir (p, t, 8, 3);
%!     assert (count (), before + 3);
%!     c = Brivel_Forward_Complex (p, d - 1, t, 3);
%!     assert (count (), before + 6);
%!     clear Pick_Dir
%!     assert (threads_settled_at (before + 3), before + 3);
%!     c = Brivel_Forward_Complex (p, d - 1, t, 3);
%!     assert (count (), before + 3);
%!     clear Brivel_Forward_Complex
%!     assert (threads_settled_at (before), before);
%!   unwind_protect_cleanup
%!     setenv ("BRIVEL_NUM_THREADS", saved);
%!   end_unwind_protect
%! endif
