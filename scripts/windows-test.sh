#!/usr/bin/env bash
# Tests the Windows build (scripts/windows-build.sh) under Wine, in a Wine prefix inside the
# build folder:
#   1. the cross-built test programs that need no browser or Python;
#   2. the installer, silently (/S), and each installed program's --version;
#   3. the installed quellin-cli through tasks 0-5 and "estimate 3" on a simulated herd, every
#      output compared with the Linux build's on the same herd (result tables, whose lines end
#      as the platform's do, after CR LF -> LF; every other file byte for byte);
#   4. pictures of the console and every tool window (quellin.exe --snapshot);
#   5. the uninstaller, and that it leaves nothing behind.
# Ends with "N passed, N failed".
#
# QUELLIN_LINUX_BUILD  the Linux build to compare with (default: build/, built when missing)
set -uo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
OUT=${QUELLIN_WINDOWS_BUILD:-$ROOT/build-windows}
CACHE=${QUELLIN_WINCACHE:-$OUT/cache}
LINUX=${QUELLIN_LINUX_BUILD:-$ROOT/build}
TESTS=$OUT/test
export WINEPREFIX=$OUT/wine WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export QT_QPA_PLATFORM=offscreen
mkdir -p "$TESTS"

START=$(date +%s)
say() { printf '[windows-test %4ds] %s\n' "$(( $(date +%s) - START ))" "$*"; }
PASSED=0
FAILED=0
ok() { PASSED=$((PASSED + 1)); }
bad() { FAILED=$((FAILED + 1)); say "FAIL: $*"; }
check() {  # check NAME COMMAND...: one test, passed when the command succeeds
  local name=$1; shift
  if "$@"; then ok; else bad "$name"; fi
}
winpath() { winepath -w "$1" 2>/dev/null; }

installer=$(ls "$OUT"/Quellin-*-setup.exe 2>/dev/null | tail -1)
[[ -n $installer ]] || { say "ERROR: no installer in $OUT (run scripts/windows-build.sh)"; exit 1; }

if [[ ! -e $WINEPREFIX/system.reg ]]; then
  say "creating the Wine prefix $WINEPREFIX"
  wineboot -i >/dev/null 2>&1
  wineserver -w
fi

# ---------------------------------------------------------------- 0. the iconv stand-in
x86_64-w64-mingw32-gcc -O2 -I"$ROOT/cmake/windows" "$ROOT/tests/windows/iconv_test.c" "$ROOT/cmake/windows/iconv.c" \
  -o "$TESTS/iconv_test.exe" && check "iconv stand-in" bash -c "wine '$TESTS/iconv_test.exe' >'$TESTS/iconv_test.log' 2>&1"

# ---------------------------------------------------------------- 1. test programs
# Test programs that start a browser or Python are left to the Linux suite.
SKIPPED_TESTS='browser|report_offline|selection_report_page|package'
dll_path="$(winpath "$CACHE/qt/bin");$(winpath "$CACHE/prefix/bin");$(winpath "$(dirname "$(x86_64-w64-mingw32-g++-posix -print-file-name=libstdc++-6.dll)")");$(winpath /usr/x86_64-w64-mingw32/lib)"
say "1. test programs under Wine"
for exe in "$OUT"/quellin/bin/test_*.exe; do
  name=$(basename "$exe" .exe)
  [[ $name =~ $SKIPPED_TESTS ]] && continue
  log=$TESTS/$name.log
  (cd "$OUT/quellin" && WINEPATH="$dll_path" QT_PLUGIN_PATH="$(winpath "$CACHE/qt/plugins")" \
     timeout 900 wine "$exe" --gtest_brief=1 >"$log" 2>&1)
  status=$?
  p=$(grep -oP '^\[  PASSED  \] \K[0-9]+' "$log" | tail -1)
  f=$(grep -oP '^\[  FAILED  \] \K[0-9]+(?= tests?, listed)' "$log" | tail -1)
  p=${p:-0}; f=${f:-0}
  if ((status != 0 && f == 0)); then f=1; fi
  PASSED=$((PASSED + p)); FAILED=$((FAILED + f))
  say "   $name: $p passed, $f failed (exit $status)"
  ((f == 0)) || grep -E '^\[  FAILED  \]' "$log" | head -20
done

# ---------------------------------------------------------------- 2. installer
say "2. installing $(basename "$installer") silently"
apps="$WINEPREFIX/drive_c/users/$USER/AppData/Local/Programs/Quellin"
start_menu="$WINEPREFIX/drive_c/users/$USER/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Quellin"
wine "$installer" /S; wineserver -w
check "installed programs" test -f "$apps/bin/quellin.exe" -a -f "$apps/bin/quellin-cli.exe" -a -f "$apps/bin/wombat.exe"
check "installed Qt plugins" test -f "$apps/bin/platforms/qwindows.dll" -a -d "$apps/bin/styles" -a -d "$apps/bin/imageformats" -a -d "$apps/bin/printsupport"
check "installed chart library" test -f "$apps/share/quellin/plotly-2.27.0.min.js"
check "installed user guide" test -f "$apps/share/doc/quellin/user-guide.html"
check "Start-menu entry" test -f "$start_menu/Quellin.lnk"
check "uninstall entry" bash -c "wine reg query 'HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quellin' /v UninstallString 2>/dev/null | grep -q uninstall.exe"
for prog in quellin quellin-cli wombat; do
  check "$prog --version" bash -c "wine '$apps/bin/$prog.exe' --version 2>/dev/null | tr -d '\r' | grep -Eq '^$prog [0-9]+\.[0-9]+'"
done

# ---------------------------------------------------------------- 3. the chain, Windows beside Linux
say "3. tasks 0-5 and estimate 3 on a simulated herd, Windows beside Linux"
if [[ ! -x $LINUX/bin/quellin-cli ]]; then
  say "   building the Linux programs in $LINUX"
  (cd "$ROOT" && bash scripts/build.sh >"$TESTS/linux-build.log" 2>&1) || { bad "Linux build"; }
fi
chain=$TESTS/chain
rm -rf "$chain"; mkdir -p "$chain"
"$LINUX/bin/quellin-cli" simulate --out "$chain/herd" --sows 60 --generations 3 --seed 11 >"$chain/simulate.log" 2>&1 \
  || bad "simulate"
rm -f "$chain/herd/wombat/wombat" "$chain/herd/wombat/wombat.exe"
cp -r "$chain/herd" "$chain/linux"
cp -r "$chain/herd" "$chain/windows"
run_chain() {  # run_chain SIDE COMMAND...
  local side=$1; shift
  local base=$chain/$side
  [[ $side == windows ]] && base=$(winpath "$base")
  for task in 0 1 2 3 4 5; do
    "$@" --base "$base" task $task >"$chain/$side-task$task.log" 2>&1
    echo "task $task: exit $?" >>"$chain/$side-status.txt"
  done
  "$@" --base "$base" estimate 3 >"$chain/$side-estimate3.log" 2>&1
  echo "estimate 3: exit $?" >>"$chain/$side-status.txt"
}
export QUELLIN_CONFIG_DIR=$chain/linux-config
run_chain linux env -u DISPLAY "$LINUX/bin/quellin-cli"
export QUELLIN_CONFIG_DIR=$(winpath "$chain/windows-config")
run_chain windows wine "$apps/bin/quellin-cli.exe"
unset QUELLIN_CONFIG_DIR
check "same exit statuses" cmp -s "$chain/linux-status.txt" "$chain/windows-status.txt"
grep -q 'exit [^0]' "$chain/linux-status.txt" && grep 'exit' "$chain/linux-status.txt" | grep -v 'task 0' | grep -q 'exit [^0]' \
  && bad "a Linux task failed: $(tr '\n' ' ' <"$chain/linux-status.txt")"
# Every file the chain wrote or changed, side by side.
same=0; differ=0
while IFS= read -r -d '' f; do
  rel=${f#"$chain/linux/"}
  w=$chain/windows/$rel
  if [[ ! -f $w ]]; then bad "missing on Windows: $rel"; differ=$((differ + 1)); continue; fi
  if cmp -s "$f" "$w"; then same=$((same + 1)); continue; fi
  case $rel in
    result/*.txt|result/*.tsv|result/*.csv|result/*.dat)
      if cmp -s "$f" <(sed 's/\r$//' "$w"); then same=$((same + 1)); continue; fi ;;
  esac
  bad "differs: $rel"; differ=$((differ + 1))
done < <(find "$chain/linux" -type f \( -newer "$chain/herd" -o -path '*/result/*' -o -path '*/wombat/*' \) -print0)
say "   $same files the same, $differ differ"
((same > 0)) && ok || bad "no output files compared"

# ---------------------------------------------------------------- 4. pictures
say "4. pictures of every window"
pics=$TESTS/pictures
rm -rf "$pics"; mkdir -p "$pics"
names=$(wine "$apps/bin/quellin.exe" --snapshot-names 2>/dev/null | tr -d '\r')
[[ -n $names ]] || names="login console about about-kor 6 7 8 9 10 11 12"
for n in $names; do
  wine "$apps/bin/quellin.exe" --snapshot "$n" "$(winpath "$pics/$n.png")" >/dev/null 2>&1
  check "picture $n" test -s "$pics/$n.png"
done

# ---------------------------------------------------------------- 5. uninstaller
say "5. uninstalling"
wine "$apps/uninstall.exe" /S; wineserver -w
for _ in $(seq 60); do [[ -e $apps ]] || break; sleep 1; done
check "installation folder removed" test ! -e "$apps"
check "Start-menu entry removed" test ! -e "$start_menu"
check "uninstall entry removed" bash -c "! wine reg query 'HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quellin' >/dev/null 2>&1"

echo "$PASSED passed, $FAILED failed"
((FAILED == 0))
