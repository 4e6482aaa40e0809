#!/usr/bin/env bash
# Builds the Debian package with CPack into a scratch folder, checks its
# control fields and its file list (dpkg-deb -I, -c), that every dependency
# names a package this machine has installed in a version that satisfies it,
# then unpacks it (dpkg-deb -x) into a scratch root and runs both programs
# from there.
#   package_test.sh BUILD_DIR CPACK
set -euo pipefail
build=$(cd "${1:?usage: package_test.sh BUILD_DIR CPACK}" && pwd)
cpack=${2:?usage: package_test.sh BUILD_DIR CPACK}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "package_test: $*" >&2; exit 1; }

"$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/out" > "$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log" >&2; fail "cpack failed"; }
debs=("$scratch"/out/ondrel_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "cpack made no single ondrel_*.deb: $(ls "$scratch/out")"
deb=${debs[0]}
arch=$(dpkg --print-architecture)
[ "$(basename "$deb")" = "ondrel_$("$build/ondrel-tools" --version | cut -d' ' -f2)_$arch.deb" ] ||
  fail "the package's name is $(basename "$deb")"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = ondrel ] || fail "Package: $(field Package)"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture: $(field Architecture)"
[ "$(field Section)" = science ] || fail "Section: $(field Section)"
[[ $(field Maintainer) =~ ^[^\<]+\ \<[^@\>]+@[^\>]+\>$ ]] || fail "Maintainer: $(field Maintainer)"
[ -n "$(field Description)" ] || fail "no Description"
depends=$(field Depends)
for needed in libfftw3-double3 libsndfile1 'gnuplot-nox | gnuplot'; do
  [[ ", $depends, " == *", $needed"[\ ,]* ]] || fail "Depends lacks $needed: $depends"
done

# Each dependency (a group of alternatives, each with an optional version)
# is met by an installed package: the names are real and the versions are
# not above what this system has.
IFS=',' read -ra groups <<< "$depends"
for group in "${groups[@]}"; do
  met=0
  IFS='|' read -ra alternatives <<< "$group"
  for alternative in "${alternatives[@]}"; do
    read -r name relation version <<< "$(sed -E 's/[()]/ /g' <<< "$alternative")"
    installed=$(dpkg-query -W -f='${Status} ${Version}' "$name" 2> /dev/null || true)
    [[ $installed == "install ok installed "* ]] || continue
    if [ -z "${relation:-}" ] || dpkg --compare-versions "${installed##* }" "$relation" "$version"; then
      met=1
    fi
  done
  [ $met -eq 1 ] || fail "no installed package meets the dependency '$group'"
done

# The file list: the programs under /usr/bin, the pages, the completion.
list=$(dpkg-deb -c "$deb")
for path in ./usr/bin/ondrel ./usr/bin/ondrel-tools ./usr/share/man/man1/ondrel.1.gz \
  ./usr/share/man/man1/ondrel-tools.1.gz ./usr/share/bash-completion/completions/ondrel-tools \
  ./usr/share/doc/ondrel/examples/half_sine_10g_11ms.txt; do
  grep -q " $path\$" <<< "$list" || fail "the package lacks $path"
done
grep -Eq '^-rwxr-xr-x root/root .* \./usr/bin/ondrel-tools$' <<< "$list" ||
  fail "ondrel-tools is not an executable owned by root: $(grep ondrel-tools\$ <<< "$list")"
if grep -v ' \./usr/' <<< "$list" | grep -v ' \./$' | grep -q .; then
  fail "files outside /usr: $(grep -v ' \./usr/' <<< "$list")"
fi

# Unpacked into a scratch root, the programs run from there.
root=$scratch/root
dpkg-deb -x "$deb" "$root"
cd "$scratch"
cp "$root/usr/share/doc/ondrel/examples/half_sine_10g_11ms.txt" .
printf '%s\n' half_sine_10g_11ms.txt response.txt 100 2 10 | setsid -w "$root/usr/bin/ondrel" > console.txt ||
  fail "the packaged ondrel ended with status $?"
grep -q 'points read = 1024 ' console.txt || fail "the packaged ondrel did not read the example"
[ "$(wc -c < response.txt)" -eq 44032 ] || fail "the packaged ondrel's response is not 44032 bytes"
"$root/usr/bin/ondrel-tools" --version | grep -qx 'ondrel-tools [0-9.]*' || fail "ondrel-tools --version"
"$root/usr/bin/ondrel-tools" inverse half_sine_10g_11ms.txt -o pulse.txt > peaks.txt
grep -qx 'positive peak 10 G at 0.0055 s' peaks.txt || fail "the packaged inverse printed: $(cat peaks.txt)"
"$root/usr/bin/ondrel-tools" srs pulse.txt -o srs.txt --from 10 --to 100 --method recursive
grep -q '^80 ' srs.txt || fail "the packaged srs has no 80 Hz row"
if command -v man > /dev/null; then
  MANWIDTH=80 man -l "$root/usr/share/man/man1/ondrel-tools.1.gz" | grep -q '^EXIT STATUS' ||
    fail "the packaged manual page of ondrel-tools does not show"
fi
echo "package_test: $(basename "$deb"), Depends: $depends; unpacked and run"
