#!/bin/sh
# The companion's folders include only downwards: cli, then plots, then
# files, then analysis (then the response program's layers).  Prints each
# include that runs the other way and fails when there is one.
#   check_layers.sh SOURCE_FOLDER   (the repository's src/tools)
set -u
root=${1:?usage: check_layers.sh src/tools}
status=0
# folder: the folders of src/tools it must not include
for rule in "analysis:files plots cli" "files:plots cli" "plots:cli"; do
  folder=${rule%%:*}
  for banned in ${rule#*:}; do
    if grep -rn "#include \"tools/$banned/" "$root/$folder"; then status=1; fi
  done
done
[ $status -eq 0 ] || echo "check_layers: the includes above run upwards" >&2
exit $status
