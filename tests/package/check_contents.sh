#!/bin/sh
# What a package holds: no file twice (a path its listing names twice, or the
# same bytes under two paths, links aside), and every path its README names
# in a table or a sentence (`bin/...`, `lib/...`, `include/...`, `share/...`)
# is there.
#   check_contents.sh LISTING UNPACKED TREE
# LISTING holds the package's paths, one a line; UNPACKED is the package
# unpacked; TREE is the root its README's paths start from, with the README
# in TREE/README.md or TREE/share/doc/tarn/README.md.
set -eu
listing=$1 unpacked=$2 tree=$3
twice=$(sort "$listing" | uniq -d)
[ -z "$twice" ] || { echo "listed twice:"; echo "$twice"; exit 1; }
same=$(cd "$unpacked" && find . -type f ! -empty -exec sha256sum {} + | sort |
  awk '$1 == last { print "  " previous " = " $2 } { last = $1; previous = $2 }')
[ -z "$same" ] || { echo "the same file under two paths:"; echo "$same"; exit 1; }

readme=$tree/README.md
[ -f "$readme" ] || readme=$tree/share/doc/tarn/README.md
[ -f "$readme" ] || { echo "no README in $tree"; exit 1; }
# shellcheck disable=SC2016 # Markdown's backticks, not a command
grep -o '`\(bin\|lib\|include\|share\)/[^` <>]*`' "$readme" | tr -d '`' | sort -u | while read -r path; do
  [ -e "$tree/$path" ] || { echo "README.md names $path, which the package does not hold"; exit 1; }
done
