% Copyright (C) 2026 the brivel developers
% SPDX-License-Identifier: BSD-3-Clause

## brivel_denoise's methods against the modules they call: the grouped method (the default)
## and BM3D's stages through Brivel_Denoise_Groups, the patches through Brivel_Denoise_Picture
## as the helper called it before it had methods; and what the grouped methods refuse.

%!function s = settings ()
%!  ## The helpers' settings, private to the toolbox: read from their folder.
%!  here = pwd ();
%!  cd (fullfile (fileparts (which ("brivel_denoise")), "private"));
%!  unwind_protect
%!    s = brivel_settings ();
%!  unwind_protect_cleanup
%!    cd (here);
%!  end_unwind_protect
%!endfunction

%!function picture = noisy_picture (height, width, channels, sigma, seed)
%!  randn ("state", seed);
%!  clean = 100 + 60 * sin ((1:height)' / 7) * cos ((1:width) / 11);
%!  clean(round (height / 3):end, round (width / 2):end) = 30;
%!  picture = repmat (clean, [1 1 channels]) .* reshape (1 - 0.2 * (0:channels - 1), 1, 1, []) ...
%!            + sigma * randn (height, width, channels);
%!endfunction

%!test
%! ## The default: the toolkit's grouped stages at SIGMA, below and above strong noise.
%! s = settings ();
%! noisy = noisy_picture (40, 47, 1, 20, 1);
%! assert (isequal (brivel_denoise (noisy, 20), ...
%!                  Brivel_Denoise_Groups (noisy, 20, 2, s.groups_groups_hard, ...
%!                                         s.groups_groups_wiener, 0)));
%! strong = noisy_picture (40, 47, 1, 50, 2);
%! [out, details] = brivel_denoise (strong, 50, 'stages', 1);
%! assert (isequal (out, Brivel_Denoise_Groups (strong, 50, 1, s.groups_groups_hard_high, ...
%!                                              s.groups_groups_wiener_high, 0)));
%! assert (details.parameters.hard.match, s.groups_groups_hard_high(5));
%! assert (details.parameters.stages, 1);

%!test
%! ## 'bm3d': BM3D's stages; a record's stages given back as changes give the same bits.
%! s = settings ();
%! noisy = noisy_picture (36, 41, 1, 25, 3);
%! [out, details] = brivel_denoise (noisy, 25, 'method', 'bm3d');
%! assert (isequal (out, Brivel_Denoise_Groups (noisy, 25, 2, s.groups_bm3d_hard, ...
%!                                              s.groups_bm3d_wiener, 0)));
%! p = details.parameters;
%! assert ({p.method, p.hard.kinds, p.wiener.kinds, p.hard.across}, ...
%!         {"bm3d", "bior15", "dct", "haar"});
%! assert (p.hard.combine, false);
%! assert (isequal (brivel_denoise (noisy, 25, 'hard', p.hard, 'wiener', p.wiener), out));

%!test
%! ## Changes reach the module, by name or by bits, and only the fields named change.
%! s = settings ();
%! noisy = noisy_picture (33, 38, 1, 15, 4);
%! hard = s.groups_groups_hard;
%! hard([3 6 8]) = [5, 2 + 4, 1];   # search, the DCT and the 2-D Haar, Walsh-Hadamard across
%! wiener = s.groups_groups_wiener;
%! wiener([7 11]) = [0, 0];         # no directions, the least error's estimate alone
%! expected = Brivel_Denoise_Groups (noisy, 15, 2, hard, wiener, 0);
%! changes = struct ('search', 5, 'kinds', 'dct+haar2d', 'across', 'hadamard');
%! [out, details] = brivel_denoise (noisy, 15, 'hard', changes, ...
%!                                  'wiener', struct ('directions', 0, 'combine', false));
%! assert (isequal (out, expected));
%! assert (isequal (brivel_denoise (noisy, 15, 'hard', struct ('search', 5, 'kinds', 6, ...
%!                                  'across', 'hadamard'), 'wiener', struct ('directions', 0, ...
%!                                  'combine', 0)), expected));
%! assert (details.parameters.hard.kinds, "dct+haar2d");
%! assert (details.parameters.hard.across, "hadamard");
%! assert (details.parameters.hard.search, 5);
%! assert (details.parameters.hard.match, hard(5));

%!test
%! ## 'patches' is the helper as it was: the module with its old defaults, bit for bit.
%! s = settings ();
%! noisy = noisy_picture (30, 37, 1, 20, 5);
%! T = brivel_direction_table (s.denoise_patch, s.denoise_directions);
%! assert (isequal (brivel_denoise (noisy, 20, 'method', 'patches'), ...
%!                  Brivel_Denoise_Picture (noisy, T, s.denoise_step, s.denoise_k, Inf, ...
%!                                          s.rule_hard, s.denoise_threshold * 20, ...
%!                                          s.denoise_exempt)));
%! assert (isequal (brivel_denoise (noisy, 20, 'method', 'patches', 'stages', 2), ...
%!                  Brivel_Denoise_Picture (noisy, T, s.denoise_step, s.denoise_k, Inf, ...
%!                                          s.rule_two_stages, ...
%!                                          [s.two_stage_threshold * 20, 20], s.denoise_exempt)));
%! [~, details] = brivel_denoise (noisy, 20, 'method', 'patches');
%! assert (! isfield (details.parameters, "hard") && isfield (details.parameters, "table_digest"));

%!test
%! ## Colour: opponent colours grouped on the luma by default, and back; 'none' a channel
%! ## at a time, each with its own SIGMA's stages; an estimated SIGMA the same for the three.
%! s = settings ();
%! rgb = noisy_picture (32, 35, 3, 30, 6);
%! [out, details] = brivel_denoise (rgb, 30);
%! expected = brivel_opponent (Brivel_Denoise_Groups (brivel_opponent (rgb), 30, 2, ...
%!                             s.groups_groups_hard, s.groups_groups_wiener, 1), 'inverse');
%! assert (isequal (out, expected));
%! assert ({details.parameters.colour, details.parameters.shared}, {"opponent", true});
%! assert (isequal (brivel_denoise (rgb, 30, 'colour', 'opponent'), out));
%! [each, details] = brivel_denoise (rgb, [20 45 30], 'colour', 'none');
%! assert (isequal (each(:, :, 2), Brivel_Denoise_Groups (rgb(:, :, 2), 45, 2, ...
%!                  s.groups_groups_hard_high, s.groups_groups_wiener_high, 0)));
%! assert (isequal (each(:, :, 3), brivel_denoise (rgb(:, :, 3), 30)));
%! assert (size (details.parameters.hard), [1 3]);
%! assert ([details.parameters.wiener.patch], [s.groups_groups_wiener(1), ...
%!         s.groups_groups_wiener_high(1), s.groups_groups_wiener(1)]);
%! [~, details] = brivel_denoise (rgb, []);
%! assert (details.sigma, mean (brivel_estimate_sigma (brivel_opponent (rgb))) * [1 1 1]);
%! assert (details.parameters.sigma_estimated);
%! two = rgb(:, :, 1:2);
%! assert (isequal (brivel_denoise (two, 30), cat (3, brivel_denoise (two(:, :, 1), 30), ...
%!                                             brivel_denoise (two(:, :, 2), 30))));

%!test
%! ## The record's keys, in Python's order.
%! [~, details] = brivel_denoise (noisy_picture (24, 24, 1, 10, 7), 10, 'clip', [0 255]);
%! assert (fieldnames (details.parameters)', {"method", "stages", "hard", "wiener", "colour", ...
%!         "shared", "clip", "sigma", "sigma_estimated", "version"});
%! assert (fieldnames (details.parameters.hard)', {"patch", "step", "search", "group_max", ...
%!         "match", "kinds", "directions", "across", "threshold", "kaiser", "combine"});
%! assert (details.directions, []);
%! assert (details.parameters.clip, [0 255]);

## What the grouped methods refuse, named as written.
%!error <'step' goes with 'method', 'patches'> brivel_denoise (ones (16), 1, 'step', 2)
%!error <'first_stage' goes with 'method', 'patches'> brivel_denoise (ones (16), 1, 'method', 'bm3d', 'first_stage', 'dct')
%!error <'wiener' goes with 'method', 'groups' or 'bm3d'> brivel_denoise (ones (16), 1, 'method', 'patches', 'wiener', struct ())
%!error <'method' must be 'groups', 'bm3d', 'patches'> brivel_denoise (ones (16), 1, 'method', 'BM3D')
%!error <'hard' has no field 'serch' \(its fields: patch, step, search,> brivel_denoise (ones (16), 1, 'hard', struct ('serch', 4))
%!error <'hard' must be a struct of the stage's fields> brivel_denoise (ones (16), 1, 'hard', [8 3 16])
%!error <'wiener' field 'kinds' must be kinds that group, joined by '\+' \('dct', 'haar2d', 'bior15'\), or the sum of their bits; got 'dct\+scan'> brivel_denoise (ones (16), 1, 'wiener', struct ('kinds', 'dct+scan'))
%!error <'hard' field 'kinds' must be a sum of the bits of kinds that group> brivel_denoise (ones (16), 1, 'hard', struct ('kinds', 1))
%!error <'hard' field 'across' must be 'haar' or 'hadamard'> brivel_denoise (ones (16), 1, 'hard', struct ('across', 1))
%!error <'wiener' field 'combine' must be true or false> brivel_denoise (ones (16), 1, 'wiener', struct ('combine', 2))
%!error <'hard' field 'match' must be a real number> brivel_denoise (ones (16), 1, 'hard', struct ('match', NaN))
%!error <'hard' field 'search' must be a whole number from 0 to 64> brivel_denoise (ones (16), 1, 'hard', struct ('search', 65))
%!error <'wiener' field 'patch' must be a whole number from 1 to 32 that its kinds take> brivel_denoise (ones (16), 1, 'wiener', struct ('patch', 6, 'kinds', 'bior15'))
%!error <'hard' needs a kind \('kinds'\) or 'directions'> brivel_denoise (ones (16), 1, 'hard', struct ('kinds', ''))
%!error <PICTURE \(16-by-16\) is smaller than the 'wiener' stage's patch \(32-by-32\)> brivel_denoise (ones (16), 1, 'wiener', struct ('patch', 32))
%!error <'colour', 'opponent' needs an H-by-W-by-3 picture> brivel_denoise (ones (16, 16, 2), 1, 'colour', 'opponent')
%!error <opponent colours need one SIGMA for every channel> brivel_denoise (ones (16, 16, 3), [1 2 3])
%!error <'stages' must be a whole number from 1 to 2; got 3> brivel_denoise (ones (16), 1, 'stages', 3)
%!error <'progress' must be true or false> brivel_denoise (ones (16), 1, 'progress', 2)
%!error <PICTURE holds a value too large to transform at \(1, 1, 2\): every value must be at most 2.619e\+151 in size> brivel_denoise (cat (3, ones (16), 1e152 * ones (16)), 1)
%!error <PICTURE holds a value too large to transform in opponent colours: opponent channel 1 at \(1, 1\) is beyond 2.619e\+151 in size> brivel_denoise (1e152 * ones (16, 16, 3), 1)
