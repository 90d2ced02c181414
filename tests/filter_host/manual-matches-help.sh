#!/bin/sh
# The manual page and the bash, zsh and fish completions, as `cmake
# --install` puts them, against `filter-host run --help` of the same
# install: every option of the help in each, none that the help lacks, each
# file accepted by its shell, and a completion asked of bash and fish.
#
# usage: manual-matches-help.sh CMAKE BUILD SCRATCH
set -eu
cmake=$1 build=$2 scratch=$3
rm -rf "$scratch"
mkdir -p "$scratch"
"$cmake" --install "$build" --prefix "$scratch/prefix" >"$scratch/install.log"
share=$scratch/prefix/share
man=$share/man/man1/filter-host.1
bash_file=$share/bash-completion/completions/filter-host
zsh_file=$share/zsh/site-functions/_filter-host
fish_file=$share/fish/vendor_completions.d/filter-host.fish
for f in "$man" "$bash_file" "$zsh_file" "$fish_file"; do
  [ -s "$f" ] || { echo "not installed: $f"; exit 1; }
done

fail=0
"$scratch/prefix/bin/filter-host" run --help >"$scratch/help.txt"
# "  --dpi N", "  -j, --jobs N": the options of the help.
grep -oE '^  (-[a-z], )?--[a-z-]+' "$scratch/help.txt" | grep -oE -- '-?-[a-z-]+' |
  sort -u >"$scratch/help-options"
[ -s "$scratch/help-options" ] || { echo "no options found in the help"; exit 1; }
while read -r option; do
  roff=$(printf '%s' "$option" | sed 's/-/\\-/g')
  grep -qF -- "$roff" "$man" || { echo "manual page lacks $option"; fail=1; }
  grep -qE -- "(^|[ '|])$option([ '|)]|$)" "$bash_file" || { echo "bash lacks $option"; fail=1; }
  grep -qE -- "(^|[ '{,])$option([ ,}\\[]|$)" "$zsh_file" || { echo "zsh lacks $option"; fail=1; }
  case $option in
    --*) grep -qE -- "-l ${option#--}( |$)" "$fish_file" || { echo "fish lacks $option"; fail=1; } ;;
    *) grep -qE -- "-s ${option#-}( |$)" "$fish_file" || { echo "fish lacks $option"; fail=1; } ;;
  esac
done <"$scratch/help-options"
# And nothing the help does not list: the manual's option entries, fish's
# long options.
{
  grep -A1 '^\.TP' "$man" | grep '^\.B' | grep -oE -- '(\\-)+[a-z\\-]+' | sed 's/\\-/-/g'
  grep -oE -- '-l [a-z-]+' "$fish_file" | sed 's/^-l /--/'
} | sort -u >"$scratch/documented"
extra=$(comm -13 "$scratch/help-options" "$scratch/documented" | grep -vxE -- '-h|--help|--version' || true)
[ -z "$extra" ] || { echo "documented but not in the help: $extra"; fail=1; }

bash -n "$bash_file" || fail=1
# What bash offers after "run --for" and after "--tiff-compression".
offered=$(bash -c '. "$1"; COMP_WORDS=(filter-host run --for); COMP_CWORD=2; _filter_host;
  echo "${COMPREPLY[*]}"; COMP_WORDS=(filter-host run --tiff-compression ""); COMP_CWORD=3;
  _filter_host; echo "${COMPREPLY[*]}"' sh "$bash_file")
[ "$offered" = "--foreground --format --force
none lzw deflate" ] || { echo "bash offered: $offered"; fail=1; }
if command -v zsh >/dev/null; then zsh -n "$zsh_file" || fail=1; else echo "no zsh here: its file is not parsed"; fi
if command -v fish >/dev/null; then
  fish -n "$fish_file" || fail=1
  offered=$(HOME=$scratch fish --no-config -c "source '$fish_file'; complete -C 'filter-host run --tiff-compression '" | cut -f1 | sort | tr '\n' ' ')
  [ "$offered" = "deflate lzw none " ] || { echo "fish offered: $offered"; fail=1; }
else
  echo "no fish here: its file is not parsed"
fi
[ "$fail" -eq 0 ] && echo "the manual page and the completions match the help"
exit "$fail"
