#!/bin/sh
# Trains the task language model of one language at build time with
# Debian's irstlm: a trigram model with improved Kneser-Ney smoothing, as an
# ARPA text, which PocketSphinx reads as it is (smaller than its binary
# form for a model of this size).
#
#   train_lm.sh <corpus> <work folder> <out.arpa>
set -eu
corpus=$1 work=$2 arpa=$3
IRSTLM=${IRSTLM:-/usr/lib/irstlm}
export IRSTLM
PATH=$IRSTLM/bin:$PATH
export PATH
rm -rf "$work"
mkdir -p "$work"
add-start-end.sh <"$corpus" >"$work/corpus.se"
# build-lm.sh reports its steps on standard error; a failure ends in its code.
build-lm.sh -i "$work/corpus.se" -n 3 -s improved-kneser-ney -o "$work/lm.gz" -t "$work/stat" >"$work/build-lm.log" 2>&1 ||
  { cat "$work/build-lm.log" >&2; exit 1; }
compile-lm --text=yes "$work/lm.gz" "$arpa" >"$work/compile-lm.log" 2>&1 ||
  { cat "$work/compile-lm.log" >&2; exit 1; }
