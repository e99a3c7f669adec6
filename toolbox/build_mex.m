% Copyright (C) 2026 the brivel developers
% SPDX-License-Identifier: BSD-3-Clause

function build_mex(outdir)
%BUILD_MEX Build the toolkit's three modules with the running host's own mex command.
%   BUILD_MEX builds Pick_Dir, Brivel_Forward_Complex and Brivel_Backward_Complex from
%   Octave's or MATLAB's prompt into the folder of this file; BUILD_MEX(OUTDIR) into OUTDIR.
%   MATLAB builds with its R2017b array API (separate real and imaginary planes), and both
%   hosts compile with -ffp-contract=off so that results are those of plain double
%   arithmetic. Add the output folder to the path afterwards.
%
%   Example:
%     build_mex();  addpath(fileparts(which('build_mex')));
%
%   See also Pick_Dir, Brivel_Forward_Complex, Brivel_Backward_Complex.
here = fileparts(mfilename('fullpath'));
root = fileparts(here);
if nargin < 1
  outdir = here;
end
files = dir(fullfile(root, 'core', '*.cpp'));
core = cellfun(@(name) fullfile(root, 'core', name), {files.name}, 'UniformOutput', false);
modules = {'Pick_Dir', fullfile(root, 'estimator', 'pick_dir.cpp'); ...
           'Brivel_Forward_Complex', fullfile(root, 'forward', 'brivel_forward_complex.cpp'); ...
           'Brivel_Backward_Complex', fullfile(root, 'backward', 'brivel_backward_complex.cpp')};
flags = '-O2 -std=c++17 -ffp-contract=off -pthread';
if exist('OCTAVE_VERSION', 'builtin') ~= 0
  % Each module exports mexFunction alone, so that modules never bind to each other's core.
  exports = ['-pthread -Wl,--version-script=' fullfile(root, 'host', 'mex_exports.map')];
  saved = {getenv('CXXFLAGS'), getenv('LDFLAGS')};
  setenv('CXXFLAGS', flags);
  setenv('LDFLAGS', exports);
  for m = 1:size(modules, 1)
    mex('-o', fullfile(outdir, modules{m, 1}), ['-I' root], modules{m, 2}, core{:});
  end
  setenv('CXXFLAGS', saved{1});
  setenv('LDFLAGS', saved{2});
else
  % MATLAB's mex links every module with its own version script, which exports mexFunction
  % (and the API version MATLAB reads) alone.
  for m = 1:size(modules, 1)
    mex('-R2017b', '-outdir', outdir, '-output', modules{m, 1}, ['-I' root], ...
        ['CXXFLAGS=$CXXFLAGS ' flags], modules{m, 2}, core{:});
  end
end
end
