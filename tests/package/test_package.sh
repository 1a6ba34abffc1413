#!/usr/bin/env bash
# The Debian package as a user gets it: build it from the build tree, unpack it into a
# fresh root, and run the installed programs there. Usage: test_package.sh BUILD_DIR
# Needs dpkg-dev, desktop-file-utils and lintian (scripts/install-deps.sh installs them); without
# them it fails, or is skipped (77) when QUELLIN_ALLOW_MISSING_TOOLS=1.
set -euo pipefail
build="$1"
for tool in cpack dpkg-deb dpkg-shlibdeps desktop-file-validate lintian; do
  if ! command -v "$tool" >/dev/null; then
    if [ "${QUELLIN_ALLOW_MISSING_TOOLS:-0}" = 1 ]; then echo "SKIP: $tool missing"; exit 77; fi
    echo "FAIL: $tool missing (run scripts/install-deps.sh)"; exit 1
  fi
done
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

(cd "$build" && cpack -G DEB -B "$work/out" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; fail "cpack"; }
deb="$(ls "$work"/out/quellin_*.deb)"
root="$work/root"
dpkg-deb -x "$deb" "$root"
usr="$root/usr"

# Lintian finds nothing but what packaging/linux/lintian-overrides.in overrides, each with
# its reason.
lintian --fail-on error,warning "$deb" >"$work/lintian.log" 2>&1 || { cat "$work/lintian.log"; fail "lintian"; }
if grep -E '^[EW]:' "$work/lintian.log"; then fail "lintian warnings"; fi

# Contents: programs, keyring plugin, chart library, menu entry, icons, manual pages,
# documents (the guide as Markdown and HTML), the changelog.
arch="$(dpkg-deb -f "$deb" Architecture)"
multiarch="$(dpkg-architecture -a "$arch" -qDEB_HOST_MULTIARCH 2>/dev/null)"
for f in bin/quellin bin/quellin-cli bin/wombat "lib/$multiarch/quellin/libquellin_keyring.so" share/quellin/plotly-2.27.0.min.js \
         share/applications/quellin.desktop share/icons/hicolor/scalable/apps/quellin.svg \
         share/man/man1/quellin.1.gz share/man/man1/quellin-cli.1.gz share/man/man1/wombat.1.gz \
         share/doc/quellin/user-guide.md share/doc/quellin/user-guide.html share/doc/quellin/troubleshooting.html \
         share/doc/quellin/evaluation.md share/doc/quellin/pictures/console.png share/doc/quellin/parameter-file.md \
         share/doc/quellin/copyright share/doc/quellin/changelog.Debian.gz share/doc/quellin/README.md; do
  [ -f "$usr/$f" ] || fail "$f not in the package"
done
for p in quellin quellin-cli wombat; do
  zcat "$usr/share/man/man1/$p.1.gz" | tr -d '\\' | grep -q -- '--version' || fail "man page of $p lists no options"
done
zcat "$usr/share/doc/quellin/changelog.Debian.gz" | head -1 | grep -q "^quellin ($(dpkg-deb -f "$deb" Version)) " \
  || fail "the changelog's first entry is not this version"
# The installed README points only at what is installed: no build tree, no source folders.
if grep -nE 'build/|docs/|scripts/' "$usr/share/doc/quellin/README.md"; then fail "README.md names paths of the source tree"; fi
# Every link of the HTML guide to a local file leads to a file of the package.
for page in "$usr"/share/doc/quellin/*.html; do
  for target in $(grep -oE 'href="[^"#:]+' "$page" | sed 's/^href="//' | sort -u) \
                $(grep -oE 'src="[^"#:]+' "$page" | sed 's/^src="//' | sort -u); do
    [ -e "$(dirname "$page")/$target" ] || fail "$(basename "$page") links to $target, which is not installed"
  done
  # ... and every link to a heading finds that heading.
  for link in $(grep -oE 'href="[^":]*#[^"]+' "$page" | sed 's/^href="//' | sort -u); do
    file="${link%%#*}"
    [ -n "$file" ] || file="$(basename "$page")"
    grep -q "id=\"${link#*#}\"" "$(dirname "$page")/$file" || fail "$(basename "$page") links to $link, a heading that does not exist"
  done
done
for s in 16 32 48 64 128 256; do
  icon="$usr/share/icons/hicolor/${s}x${s}/apps/quellin.png"
  [ -f "$icon" ] || fail "icon ${s}x${s} missing"
  # PNG header: width and height as big-endian words at bytes 16 and 20.
  [ "$(od -An -tx1 -j16 -N8 "$icon" | tr -d ' \n')" = "$(printf '%08x%08x' "$s" "$s")" ] \
    || fail "icon ${s}x${s} has another size"
done
desktop-file-validate "$usr/share/applications/quellin.desktop" || fail "desktop entry"
grep -qx 'Exec=quellin' "$usr/share/applications/quellin.desktop" || fail "desktop entry does not start quellin"
grep -qx 'Icon=quellin' "$usr/share/applications/quellin.desktop" || fail "desktop entry icon"

# Dependencies: the run-time libraries and fonts, each a package this system has; no
# package that only builds or tests.
depends="$(dpkg-deb -f "$deb" Depends)"
echo "Depends: $depends"
for need in libqt5widgets5 libqt5charts5 libqt5keychain1 libsqlite3-0 libsodium23; do
  grep -Eq "(^|, )$need( |,|$)" <<<"$depends" || fail "Depends lacks $need"
done
# The large CJK and emoji fonts are recommended, not required.
recommends="$(dpkg-deb -f "$deb" Recommends)"
for font in fonts-noto-cjk fonts-noto-color-emoji; do
  if grep -q "$font" <<<"$depends"; then fail "Depends names $font"; fi
  grep -Eq "(^|, )$font( |,|$)" <<<"$recommends" || fail "Recommends lacks $font"
done
if grep -Eq -- '-dev( |,|$)|googletest|libgtest|libbenchmark|chromium|node' <<<"$depends"; then
  fail "Depends names a build or test package"
fi
installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }
while read -r alternatives; do
  ok=0
  for pkg in $(tr '|' '\n' <<<"$alternatives" | sed 's/(.*//; s/ //g'); do installed "$pkg" && ok=1; done
  [ "$ok" = 1 ] || fail "no package of \"$alternatives\" is installed here"
done < <(tr ',' '\n' <<<"$depends" | sed 's/([^)]*)//g')

# The installed programs, outside the build tree; nothing may write into the installation.
before="$(cd "$root" && find . -printf '%p %s %T@\n' | sort)"
export QUELLIN_CONFIG_DIR="$work/config"
"$usr/bin/quellin-cli" --version | grep -Eq '^quellin-cli [0-9]+\.[0-9]+' || fail "quellin-cli --version"
"$usr/bin/wombat" --version | grep -Eq '^wombat [0-9]+\.[0-9]+' || fail "wombat --version"
"$usr/bin/quellin" --version | grep -Eq '^quellin [0-9]+\.[0-9]+' || fail "quellin --version"
for cmd in task simulate inbreeding login settings secret access-code --base --version; do
  "$usr/bin/quellin-cli" --help | grep -q -- "$cmd" || fail "quellin-cli --help does not name $cmd"
done
# The headless program loads no window or D-Bus library; the keyring plugin is found
# beside the installed programs (no keyring runs here, so the note names the file).
if ldd "$usr/bin/quellin-cli" | grep -E 'libQt5(Gui|Widgets|DBus)\.so'; then fail "quellin-cli loads a GUI or D-Bus library"; fi
note="$(head -c 64 /dev/zero | tr '\0' k | env -u DBUS_SESSION_BUS_ADDRESS -u DISPLAY \
  "$usr/bin/quellin-cli" secret set velmora-api-key 2>&1 >/dev/null)" || fail "quellin-cli secret set"
grep -q '^note: no keyring is running' <<<"$note" || fail "keyring plugin not used: $note"
QT_QPA_PLATFORM=offscreen "$usr/bin/quellin" --snapshot about "$work/about.png" || fail "quellin --snapshot"
[ -s "$work/about.png" ] || fail "quellin drew no picture"

herd="$work/herd"
"$usr/bin/quellin-cli" simulate --out "$herd" --sows 60 --generations 3 --seed 11 || fail "simulate"
# The new herd has no solver of its own (a copy would outlive a package upgrade): it is run
# with the installed one. The installed programs lie in no herd: they work on the
# configured working folder.
if find "$herd/wombat" -type f \( -name wombat -o -name wombat.exe \) | grep .; then fail "simulate copied a solver into the herd"; fi
"$usr/bin/quellin-cli" settings set working-folder "$herd" || fail "settings set working-folder"
for task in 0 1 2 3 4 5; do
  status=0
  "$usr/bin/quellin-cli" task "$task" >"$work/task$task.log" 2>&1 || status=$?
  echo "task $task: exit $status"
  if [ "$task" != 0 ] && [ "$status" != 0 ]; then cat "$work/task$task.log"; fail "task $task exit $status"; fi
done
grep -qF "WOMBAT binary found: $usr/bin/wombat" "$work/task0.log" \
  || { cat "$work/task0.log"; fail "task 0 does not name the installed solver"; }
for run in wombat_p wombat_r_rep wombat_std_rep; do
  [ -s "$herd/wombat/$run/RnSoln_animal.dat" ] || fail "no solutions in $run"
done
[ -s "$herd/result/selection_report.html" ] || fail "no report"
cmp -s "$herd/result/plotly-2.27.0.min.js" "$usr/share/quellin/plotly-2.27.0.min.js" \
  || fail "the chart library was not written beside the report"
after="$(cd "$root" && find . -printf '%p %s %T@\n' | sort)"
[ "$before" = "$after" ] || fail "the programs changed the installation folder"
echo "package ok: $(basename "$deb")"
