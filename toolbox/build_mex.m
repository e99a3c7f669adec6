% Copyright (C) 2026 the brivel developers
% SPDX-License-Identifier: BSD-3-Clause

function build_mex(outdir)
%BUILD_MEX Build the toolkit's modules with the running host's own mex command.
%   BUILD_MEX builds the modules (Pick_Dir, Brivel_Forward_Complex, Brivel_Backward_Complex,
%   Brivel_Keep, Brivel_Paste and Brivel_Denoise_Picture: the list of build_settings.mk) from
%   Octave's or MATLAB's prompt into the folder of this file; BUILD_MEX(OUTDIR) into OUTDIR.
%   Each module's help file goes beside it, where HELP finds it. The modules, the sources and
%   the compile flags come from the toolkit's build_settings.mk, as for every other build:
%   bit-exact double arithmetic (-ffp-contract=off, no fast-math), and in MATLAB its R2017b
%   array API (separate real and imaginary planes). Add the output folder to the path
%   afterwards.
%
%   Example:
%     build_mex();  addpath(fileparts(which('build_mex')));
%
%   See also brivel, Pick_Dir, Brivel_Keep, Brivel_Denoise_Picture.
here = fileparts(mfilename('fullpath'));
root = fileparts(here);
if nargin < 1
  outdir = here;
end
settings = read_settings(fullfile(root, 'build_settings.mk'));
core = {};
folders = strsplit(settings.BRIVEL_CORE_FOLDERS, ' ');
for f = 1:numel(folders)
  files = strsplit(strtrim(settings.(['BRIVEL_CORE_' folders{f}])), ' ');
  for i = 1:numel(files)
    if ~isempty(files{i})
      core{end + 1} = fullfile(root, 'core', folders{f}, files{i}); %#ok<AGROW>
    end
  end
end
names = strsplit(settings.BRIVEL_MODULES, ' ');
flags = strjoin({settings.BRIVEL_RELEASE_FLAGS, settings.BRIVEL_EXACT_FLAGS, ...
                 settings.BRIVEL_BASE_FLAGS}, ' ');
if exist('OCTAVE_VERSION', 'builtin') ~= 0
  % The core once, then every module's entry linked with it. Each module exports mexFunction
  % alone, so that modules never bind to each other's core.
  saved = {getenv('CXXFLAGS'), getenv('LDFLAGS')};
  cleanup = onCleanup(@() restore_flags(saved));
  setenv('CXXFLAGS', flags);
  if ismac()
    % Apple's linker takes a list of the symbols to export instead of a version script.
    exports = ['-Wl,-exported_symbols_list,' fullfile(root, 'mex', 'exports.list')];
  elseif ispc()
    % Windows resolves a DLL's symbols within it: no module binds another's core there.
    exports = '';
  else
    % -ldl: the host's interrupt flag is looked up by name (dlsym is in libdl before glibc
    % 2.34).
    exports = ['-Wl,--version-script=' fullfile(root, 'mex', 'exports.map') ' -ldl'];
  end
  setenv('LDFLAGS', ['-pthread ' exports]);
  objects = tempname();
  mkdir(objects);
  compiled = cell(size(core));
  for c = 1:numel(core)
    [~, name] = fileparts(core{c});
    compiled{c} = fullfile(objects, [name '.o']);
    mex('-c', ['-I' root], core{c}, '-o', compiled{c});
  end
  for m = 1:numel(names)
    source = fullfile(root, settings.(['BRIVEL_SOURCE_' names{m}]));
    mex('-o', fullfile(outdir, names{m}), ['-I' root], source, compiled{:});
    copy_help(source, names{m}, outdir);
  end
  confirm_recursive_rmdir(false, 'local');
  rmdir(objects, 's');
else
  % MATLAB's mex links every module with its own export list, which exports mexFunction
  % (and the API version MATLAB reads) alone. Its option files name the compiler's flags
  % COMPFLAGS for MSVC and CXXFLAGS for GCC, MinGW-w64 and clang.
  selected = mex.getCompilerConfigurations('C++', 'Selected');
  if ~isempty(selected) && strcmp(selected(1).Manufacturer, 'Microsoft')
    compile = ['COMPFLAGS=$COMPFLAGS ' settings.BRIVEL_MSVC_FLAGS];
  else
    compile = ['CXXFLAGS=$CXXFLAGS ' flags];
  end
  libraries = {};
  if isunix() && ~ismac()
    libraries = {'-ldl'};   % the host's interrupt query is looked up by name (dlsym)
  end
  for m = 1:numel(names)
    source = fullfile(root, settings.(['BRIVEL_SOURCE_' names{m}]));
    mex('-R2017b', '-outdir', outdir, '-output', names{m}, ['-I' root], compile, source, ...
        core{:}, libraries{:});
    copy_help(source, names{m}, outdir);
  end
end
end

function copy_help(source, name, outdir)
% The module's help file goes beside it, where HELP finds it.
[folder, ~] = fileparts(source);
help_file = fullfile(folder, [name '.m']);
if ~strcmp(fullfile(outdir, [name '.m']), help_file)
  copyfile(help_file, outdir);
end
end

function restore_flags(saved)
setenv('CXXFLAGS', saved{1});
setenv('LDFLAGS', saved{2});
end

function settings = read_settings(file)
% The NAME = value lines of build_settings.mk, as a struct of strings.
lines = regexp(fileread(file), '^([A-Za-z_]+) *= *([^\r\n]*)', 'tokens', 'lineanchors');
settings = struct();
for k = 1:numel(lines)
  settings.(lines{k}{1}) = strtrim(lines{k}{2});
end
end
