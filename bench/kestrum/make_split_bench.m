% The files of bench/split_benchmark.sh, written by GNU Octave as version 7
% (each variable one zlib stream): eight columns of 24,000,000 normally
% distributed random doubles (192 MB each), and four columns of a random
% walk of the same length (smooth data). The default generator ('state'):
% rand('seed') would switch to Octave's old one, whose values leave their
% low three bytes zero: they compress to half, and copies of those zeros
% reach back without end (the second thread then gives up).
%   octave-cli make_split_bench.m DIR
dir = argv(){1};
randn('state', 1);
for k = 1:8
  eval(sprintf('r%d = randn(24000000, 1);', k));
end
save('-v7', fullfile(dir, 'split-random-v7.mat.partial'), 'r1', 'r2', 'r3', 'r4', 'r5', 'r6', 'r7', 'r8');
rename(fullfile(dir, 'split-random-v7.mat.partial'), fullfile(dir, 'split-random-v7.mat'));
clear r1 r2 r3 r4 r5 r6 r7 r8;
for k = 1:4
  eval(sprintf('w%d = cumsum(randn(24000000, 1));', k));
end
save('-v7', fullfile(dir, 'split-walk-v7.mat.partial'), 'w1', 'w2', 'w3', 'w4');
rename(fullfile(dir, 'split-walk-v7.mat.partial'), fullfile(dir, 'split-walk-v7.mat'));
