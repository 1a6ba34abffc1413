#!/usr/bin/env bash
# Cross-builds Quellin for 64-bit Windows on Debian 12 with MinGW-w64 (POSIX threads).
# Every library is built from Debian's own source packages into a cache folder; a library is
# rebuilt only when its recipe (the shell function below) or its source version changes.
#
#   bash scripts/windows-build.sh            # everything: libraries, Quellin, installer, zip
#   bash scripts/windows-build.sh deps       # the libraries only
#   bash scripts/windows-build.sh qtbase ... # named steps only
#
# QUELLIN_WINCACHE  cache folder (default: build-windows/cache); keep it outside git
# QUELLIN_JOBS      parallel jobs (default: all cores)
# QUELLIN_WINDOWS_REBUILD  steps to build again even when their cache is up to date
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
OUT=${QUELLIN_WINDOWS_BUILD:-$ROOT/build-windows}
CACHE=${QUELLIN_WINCACHE:-$OUT/cache}
JOBS=${QUELLIN_JOBS:-$(nproc)}
HOST=x86_64-w64-mingw32
PREFIX=$CACHE/prefix          # every library but Qt
QT=$CACHE/qt                  # Qt and QtKeychain
SRC=$CACHE/src                # Debian source packages as fetched
WORK=$CACHE/work              # unpacked sources and build trees
STAMPS=$CACHE/stamps
LOG=$CACHE/logs
mkdir -p "$SRC" "$WORK" "$STAMPS" "$LOG" "$PREFIX" "$QT"

START=$(date +%s)
say() { printf '[windows-build %4ds] %s\n' "$(( $(date +%s) - START ))" "$*"; }
die() { say "ERROR: $*"; exit 1; }

# ---------------------------------------------------------------- host packages
APT_PACKAGES=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
              mingw-w64-tools wine64 nsis dpkg-dev cmake ninja-build pkg-config make perl python3
              zip unzip xvfb patch autoconf automake libtool tcl python3-markdown nlohmann-json3-dev libeigen3-dev libfast-float-dev)

step_apt() {
  local missing=()
  for p in "${APT_PACKAGES[@]}"; do dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p"); done
  if ! grep -rqs '^Types:.*deb-src\|^deb-src' /etc/apt/sources.list /etc/apt/sources.list.d/; then
    say "adding a deb-src entry for Debian 12's source packages"
    cat > /etc/apt/sources.list.d/quellin-deb-src.sources <<'EOF'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
    missing+=(update)
  fi
  if ((${#missing[@]})); then
    say "installing ${missing[*]}"
    apt-get update -q
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q -o DPkg::Lock::Timeout=900 "${APT_PACKAGES[@]}"
  fi
  # The POSIX-thread compilers give std::thread and std::mutex, which the solver and the tools use.
  for t in gcc g++; do
    update-alternatives --set "$HOST-$t" "/usr/bin/$HOST-$t-posix" >/dev/null 2>&1 || true
  done
  "$HOST-g++" -v 2>&1 | grep -q 'Thread model: posix' || die "$HOST-g++ is not the POSIX-thread variant"
}

# ---------------------------------------------------------------- helpers
# fetch SRCPKG: the Debian source package, unpacked with Debian's patches into $WORK/SRCPKG
fetch() {
  local pkg=$1 dir=$WORK/$1
  if ! ls "$SRC/${pkg}"_*.dsc >/dev/null 2>&1; then
    say "fetching the Debian source of $pkg" >&2
    (cd "$SRC" && apt-get source -q --download-only "$pkg" >>"$LOG/fetch.log" 2>&1) \
      || die "apt-get source $pkg failed (see $LOG/fetch.log)"
  fi
  rm -rf "$dir"
  local dsc; dsc=$(ls "$SRC/${pkg}"_*.dsc | tail -1)
  dpkg-source --no-check -x "$dsc" "$dir" >>"$LOG/fetch.log" 2>&1 || die "unpacking $dsc failed"
  echo "$dir"
}

srcversion() { ls "$SRC/${1}"_*.dsc 2>/dev/null | tail -1 | xargs -r basename; }

# run_step NAME SRCPKG: runs build_NAME unless its stamp (recipe + source version) is there
STEPS_DONE=0
run_step() {
  local name=$1 pkg=${2:-}
  local key
  key=$( { declare -f "build_$name"; [[ -n $pkg ]] && { ls "$SRC/${pkg}"_*.dsc >/dev/null 2>&1 || true; srcversion "$pkg"; }; echo "$HOST"; } | sha256sum | cut -c1-16)
  STEPS_DONE=$((STEPS_DONE + 1))
  if [[ -e $STAMPS/$name.$key && " ${QUELLIN_WINDOWS_REBUILD:-} " != *" $name "* ]]; then
    say "($STEPS_DONE/$STEPS_TOTAL) $name: cached ($(cat "$STAMPS/$name.$key"))"
    return
  fi
  say "($STEPS_DONE/$STEPS_TOTAL) $name: building (log: $LOG/$name.log)"
  local t0; t0=$(date +%s)
  # Not inside "if": there bash would ignore errexit in the recipe.
  set +e
  ( set -euo pipefail; "build_$name" ) >"$LOG/$name.log" 2>&1
  local rc=$?
  set -e
  if ((rc != 0)); then
    tail -30 "$LOG/$name.log"
    die "$name failed (see $LOG/$name.log)"
  fi
  rm -f "$STAMPS/$name".*
  echo "built in $(( $(date +%s) - t0 )) s from $(srcversion "$pkg")" > "$STAMPS/$name.$key"
  say "($STEPS_DONE/$STEPS_TOTAL) $name: done in $(( $(date +%s) - t0 )) s"
}

TOOLCHAIN=$ROOT/cmake/mingw-w64-x86_64.cmake
cmake_lib() {  # cmake_lib SRC BUILD [cmake args...]
  local src=$1 bld=$2; shift 2
  cmake -S "$src" -B "$bld" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$PREFIX" -DQUELLIN_WINDOWS_PREFIX="$PREFIX;$QT" "$@"
  cmake --build "$bld" -j "$JOBS"
  cmake --install "$bld"
}

# ---------------------------------------------------------------- C libraries
# pc NAME VERSION LIBS [CFLAGS]: a pkg-config file for a library whose build writes none
pc() {
  mkdir -p "$PREFIX/lib/pkgconfig"
  cat > "$PREFIX/lib/pkgconfig/$1.pc" <<PC
prefix=$PREFIX
includedir=\${prefix}/include
libdir=\${prefix}/lib
Name: $1
Description: $1 (cross-built for Windows)
Version: $2
Libs: -L\${libdir} $3
Cflags: -I\${includedir}${4:-}
PC
}

build_zlib() {
  local dir; dir=$(fetch zlib)
  cd "$dir"
  # Debian's source has no win32/ makefile: the library's sources straight into zlib1.dll.
  local f objs=()
  for f in adler32 compress crc32 deflate gzclose gzlib gzread gzwrite infback inffast inflate inftrees trees \
           uncompr zutil; do
    $HOST-gcc -O2 -c $f.c -o $f.o
    objs+=($f.o)
  done
  mkdir -p "$PREFIX/bin" "$PREFIX/lib" "$PREFIX/include"
  $HOST-gcc -shared -o "$PREFIX/bin/zlib1.dll" "${objs[@]}" -Wl,--out-implib,"$PREFIX/lib/libz.dll.a"
  cp zlib.h zconf.h "$PREFIX/include/"
  pc zlib 1.2.13 -lz
  # minizip lives in zlib's source; Debian builds libminizip from it.
  cd contrib/minizip
  local f; for f in ioapi unzip zip mztools iowin32; do $HOST-gcc -O2 -I"$PREFIX/include" -c $f.c; done
  $HOST-gcc -shared -o "$PREFIX/bin/libminizip-1.dll" ioapi.o unzip.o zip.o mztools.o iowin32.o \
    -Wl,--out-implib,"$PREFIX/lib/libminizip.dll.a" -L"$PREFIX/lib" -lz
  mkdir -p "$PREFIX/include/minizip"
  cp ioapi.h unzip.h zip.h mztools.h iowin32.h crypt.h "$PREFIX/include/minizip/"
  pc minizip 1.2.13 "-lminizip -lz" " -I\${includedir}/minizip"
}

build_sqlite3() {
  local dir; dir=$(fetch sqlite3)
  mkdir -p "$dir/native" && cd "$dir/native"
  ../configure --disable-tcl >/dev/null   # a host build only to generate the amalgamation
  make sqlite3.c sqlite3.h
  mkdir -p "$PREFIX/bin" "$PREFIX/lib" "$PREFIX/include"
  $HOST-gcc -O2 -DSQLITE_THREADSAFE=1 -DSQLITE_ENABLE_COLUMN_METADATA -DSQLITE_ENABLE_FTS5 \
    -DSQLITE_ENABLE_JSON1 -DSQLITE_SECURE_DELETE -DSQLITE_MAX_VARIABLE_NUMBER=250000 \
    -DSQLITE_API='__declspec(dllexport)' -shared -o "$PREFIX/bin/libsqlite3-0.dll" sqlite3.c \
    -Wl,--out-implib,"$PREFIX/lib/libsqlite3.dll.a"
  cp sqlite3.h ../src/sqlite3ext.h "$PREFIX/include/" 2>/dev/null || cp sqlite3.h "$PREFIX/include/"
  pc sqlite3 3.40.1 -lsqlite3
}

build_libsodium() {
  local dir; dir=$(fetch libsodium)
  cd "$dir"
  [[ -x configure ]] || ./autogen.sh -s
  ./configure --host=$HOST --prefix="$PREFIX" --disable-static --enable-shared --disable-dependency-tracking
  make -j"$JOBS"
  make install
}

build_libxlsxwriter() {
  local dir; dir=$(fetch libxlsxwriter)
  cmake_lib "$dir" "$dir/build" -DBUILD_SHARED_LIBS=ON -DUSE_SYSTEM_MINIZIP=ON -DBUILD_TESTS=OFF \
    -DBUILD_EXAMPLES=OFF -DZLIB_ROOT="$PREFIX"
  [[ -e $PREFIX/lib/pkgconfig/xlsxwriter.pc ]] || pc xlsxwriter 1.1.4 "-lxlsxwriter"
}

build_freexl() {
  local dir; dir=$(fetch freexl)
  cd "$dir"
  # FreeXL's iconv calls go to Windows's code page converters (cmake/windows/iconv.c).
  cp "$ROOT/cmake/windows/iconv.h" "$ROOT/cmake/windows/localcharset.h" "$PREFIX/include/"
  $HOST-gcc -O2 -I"$PREFIX/include" -c "$ROOT/cmake/windows/iconv.c" -o iconv.o
  $HOST-ar rcs "$PREFIX/lib/libiconv.a" iconv.o
  $HOST-ar rcs "$PREFIX/lib/libcharset.a" iconv.o
  [[ -x configure ]] || autoreconf -fi
  CPPFLAGS="-I$PREFIX/include" LDFLAGS="-L$PREFIX/lib" \
    ./configure --host=$HOST --prefix="$PREFIX" --enable-static --disable-shared --disable-dependency-tracking
  make -j"$JOBS"
  make install
  # A static FreeXL: whoever links it links the iconv stand-in too.
  sed -i 's/^Libs: \(.*\)$/Libs: \1 -liconv -lcharset/' "$PREFIX/lib/pkgconfig/freexl.pc"
}

build_googletest() {
  local dir; dir=$(fetch googletest)
  cmake_lib "$dir" "$dir/build" -DBUILD_SHARED_LIBS=OFF -Dgtest_disable_pthreads=OFF
}

# OpenBLAS with the SSE3 "Prescott" kernels only, which Linux's wombat pins too: the same
# kernels on one thread give the same factor bits. Debian's source has no netlib LAPACK; CHOLMOD and the
# solver call only LAPACK routines OpenBLAS implements itself (potrf, potri, trtri, lauum).
build_openblas() {
  local dir; dir=$(fetch openblas)
  cd "$dir"
  # Threaded, as Linux's pthread variant; the solver asks for one thread at start, as on Linux.
  local opts=(CC=$HOST-gcc HOSTCC=gcc AR=$HOST-ar RANLIB=$HOST-ranlib TARGET=PRESCOTT BINARY=64
              DYNAMIC_ARCH=0 USE_THREAD=1 USE_OPENMP=0 NOFORTRAN=1 NO_LAPACKE=1
              NO_CBLAS=1 NO_AFFINITY=1 NO_WARMUP=1 NO_SHARED=1 NUM_THREADS=64 COMMON_OPT=-O2
              BUILD_DOUBLE=1 BUILD_SINGLE=0 BUILD_COMPLEX=0 BUILD_COMPLEX16=1)  # CHOLMOD names z routines too
  make -j"$JOBS" "${opts[@]}" libs
  mkdir -p "$PREFIX/lib" "$PREFIX/include/openblas"
  # dpotri comes from the reference LAPACK on Debian, whose source is not in Debian's OpenBLAS.
  $HOST-gcc -O2 -c "$ROOT/cmake/windows/dpotri.c" -o dpotri.o
  cp -L libopenblas.a "$PREFIX/lib/libopenblas.a"
  $HOST-ar r "$PREFIX/lib/libopenblas.a" dpotri.o
  cp common*.h config.h openblas_config.h param.h "$PREFIX/include/openblas/" 2>/dev/null || true
}

# METIS as Linux's CHOLMOD has it (Debian's metis), with glibc's random numbers (glibc_rand.c).
build_metis() {
  local dir; dir=$(fetch metis)
  # MinGW's stdlib.h makes __argc and __argv macros, which GKlib's getopt header uses as names.
  sed -i 's/__argc/argc_/g; s/__argv/argv_/g' "$dir/GKlib/gk_getopt.h"
  sed -i 's/set(METIS_LIBRARY_TYPE SHARED)/set(METIS_LIBRARY_TYPE STATIC)/' "$dir/CMakeLists.txt"
  cp "$ROOT/cmake/windows/glibc_rand.c" "$dir/libmetis/quellin_glibc_rand.c"
  cmake -S "$dir" -B "$dir/build-win" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DCMAKE_BUILD_TYPE=Release \
    -DGKLIB_PATH="$dir/GKlib" -DCMAKE_C_FLAGS="-include $ROOT/cmake/windows/glibc_rand.h -I$ROOT/cmake/windows/compat"
  cmake --build "$dir/build-win" -j "$JOBS" --target metis
  cp "$dir/build-win/libmetis/libmetis.a" "$PREFIX/lib/"
  cp "$dir/include/metis.h" "$PREFIX/include/"
}

# CHOLMOD and what it needs (AMD, CAMD, COLAMD, CCOLAMD, METIS), as one static library.
build_suitesparse() {
  local dir; dir=$(fetch suitesparse)
  cp "$ROOT/cmake/windows/suitesparse-cholmod.cmake" "$dir/CMakeLists.txt"
  cmake_lib "$dir" "$dir/build-cholmod"
}

# Header-only libraries as Debian installs them, with their CMake package files.
build_headers() {
  mkdir -p "$PREFIX/include" "$PREFIX/share/cmake" "$PREFIX/share/eigen3"
  cp -r /usr/include/nlohmann /usr/include/eigen3 /usr/include/fast_float "$PREFIX/include/"
  cp -r /usr/share/cmake/nlohmann_json "$PREFIX/share/cmake/"
  cp -r /usr/share/eigen3/cmake "$PREFIX/share/eigen3/"
  dpkg-query -W nlohmann-json3-dev libeigen3-dev libfast-float-dev
}

# ---------------------------------------------------------------- Qt 5.15
build_qtbase() {
  local dir; dir=$(fetch qtbase-opensource-src)
  cd "$dir"
  # MinGW's import libraries are lower-case; Qt names two of them in Windows SDK spelling.
  grep -rlE -- '-l(Secur32|Crypt32)' src mkspecs | xargs -r sed -i 's/-lSecur32/-lsecur32/g; s/-lCrypt32/-lcrypt32/g'
  # Debian's source leaves out the bundled SQLite and wintab.h: no Qt SQLite driver, no tablet events.
  ./configure -xplatform win32-g++ -device-option CROSS_COMPILE=$HOST- -platform linux-g++ \
    -prefix "$QT" -opensource -confirm-license -release -shared -strip \
    -nomake examples -nomake tests -no-compile-examples \
    -schannel -no-openssl -no-dbus -no-icu -no-sql-sqlite -no-sql-odbc -no-feature-tabletevent \
    -qt-zlib -qt-libpng -qt-libjpeg -qt-pcre -qt-harfbuzz -qt-freetype -opengl desktop
  make -j"$JOBS"
  make install
}

build_qtsvg() {
  local dir; dir=$(fetch qtsvg-opensource-src)
  cd "$dir" && "$QT/bin/qmake" && make -j"$JOBS" && make install
}

build_qtcharts() {
  local dir; dir=$(fetch qtcharts-opensource-src)
  cd "$dir" && "$QT/bin/qmake" && make -j"$JOBS" && make install
}

# ---------------------------------------------------------------- Quellin
build_quellin() {
  local bld=$OUT/quellin
  # The Linux build's flags (-O2), so that the solver rounds alike; installed stripped.
  cmake -S "$ROOT" -B "$bld" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DQUELLIN_WINDOWS_PREFIX="$PREFIX;$QT" -DQUELLIN_BUILD_BENCH=OFF -DQUELLIN_BUILD_TESTS=ON \
    -DCMAKE_INSTALL_PREFIX="$OUT/install" >"$LOG/quellin-configure.log" 2>&1 \
    || { tail -40 "$LOG/quellin-configure.log"; die "configuring Quellin failed"; }
  cmake --build "$bld" -j "$JOBS" 2>&1 | tee "$LOG/quellin-build.log" | grep -E '^\[[0-9]+/[0-9]+\]' | awk 'NR % 50 == 0' || true
  [[ ${PIPESTATUS[0]} == 0 ]] || { grep -B5 -A20 -m3 'error' "$LOG/quellin-build.log" | head -80; die "building Quellin failed"; }
}

# ---------------------------------------------------------------- installer and zip
# dlls FILE...: the DLLs these files load that we ship (Windows's own are not in these folders)
DLL_DIRS=()
dlls() {
  local queue=("$@") seen=" " f name d
  while ((${#queue[@]})); do
    f=${queue[0]}; queue=("${queue[@]:1}")
    for name in $($HOST-objdump -p "$f" | awk '/DLL Name:/ {print $3}'); do
      [[ $seen == *" ${name,,} "* ]] && continue
      seen+="${name,,} "
      for d in "${DLL_DIRS[@]}"; do
        if [[ -f $d/$name ]]; then echo "$d/$name"; queue+=("$d/$name"); break; fi
      done
    done
  done
}

build_package() {
  local version stage=$OUT/stage app
  version=$(sed -n 's/^project(Quellin VERSION \([0-9.]*\).*/\1/p' "$ROOT/CMakeLists.txt")
  app=$stage/Quellin
  rm -rf "$stage"; mkdir -p "$app"
  cmake --install "$OUT/quellin" --prefix "$app" --strip >"$LOG/install.log" 2>&1 || die "cmake --install failed"
  rm -rf "$app/share/applications" "$app/share/icons"
  # Qt's plug-ins beside the programs, where Qt looks first.
  local plugin
  for plugin in platforms/qwindows.dll styles/qwindowsvistastyle.dll imageformats/qsvg.dll imageformats/qico.dll \
                imageformats/qjpeg.dll imageformats/qgif.dll printsupport/windowsprintersupport.dll \
                iconengines/qsvgicon.dll; do
    [[ -f $QT/plugins/$plugin ]] || { say "note: Qt has no plug-in $plugin"; continue; }
    mkdir -p "$app/bin/$(dirname "$plugin")"
    cp "$QT/plugins/$plugin" "$app/bin/$plugin"
  done
  DLL_DIRS=("$QT/bin" "$PREFIX/bin" "$(dirname "$($HOST-g++ -print-file-name=libstdc++-6.dll)")"
            /usr/$HOST/lib)
  local dll
  for dll in $(dlls "$app"/bin/*.exe "$app"/bin/*/*.dll "$app"/lib/quellin/*.dll | sort -u); do
    cp -n "$dll" "$app/bin/"
  done
  $HOST-strip "$app"/bin/*.dll 2>/dev/null || true
  # The user guide and the other documents as HTML, links between them kept.
  local md
  for md in "$app"/share/doc/quellin/*.md; do
    python3 - "$md" <<'PY'
import re, sys, markdown
src = sys.argv[1]
text = open(src, encoding="utf-8").read()
text = re.sub(r"\]\(([^):#]+)\.md(#[^)]*)?\)", lambda m: "](%s.html%s)" % (m.group(1), m.group(2) or ""), text)
body = markdown.markdown(text, extensions=["tables", "fenced_code", "toc"])
title = next((l.lstrip("# ").strip() for l in text.splitlines() if l.startswith("#")), "Quellin")
with open(src[:-3] + ".html", "w", encoding="utf-8", newline="\r\n") as out:
    out.write('<!DOCTYPE html>\n<html lang="en"><head><meta charset="utf-8"><title>%s</title>\n'
              '<style>body{font-family:"Segoe UI",sans-serif;max-width:60em;margin:2em auto;line-height:1.5}'
              'table{border-collapse:collapse}td,th{border:1px solid #ccc;padding:2px 6px}'
              'code,pre{background:#f4f4f4}</style></head><body>\n%s\n</body></html>\n' % (title, body))
PY
  done
  # The icon from the logo's PNG sizes (PNG entries, as Windows Vista and later read them).
  python3 - "$ROOT/assets/logo" "$stage/quellin.ico" <<'PY'
import struct, sys
sizes = [16, 32, 48, 256]
pngs = [open("%s/quellin-%d.png" % (sys.argv[1], s), "rb").read() for s in sizes]
head = struct.pack("<HHH", 0, 1, len(pngs))
offset = 6 + 16 * len(pngs)
entries = b""
for s, p in zip(sizes, pngs):
    entries += struct.pack("<BBBBHHII", s % 256, s % 256, 0, 0, 1, 32, len(p), offset)
    offset += len(p)
open(sys.argv[2], "wb").write(head + entries + b"".join(pngs))
PY
  local setup=$OUT/Quellin-$version-setup.exe zipfile=$OUT/Quellin-$version-windows-x64.zip
  makensis -V2 -DVERSION="$version" -DSTAGE="$stage" -DOUTFILE="$setup" \
    "$ROOT/packaging/windows/quellin.nsi" >"$LOG/makensis.log" 2>&1 || { tail -20 "$LOG/makensis.log"; die "makensis failed"; }
  cp "$stage/quellin.ico" "$app/"
  rm -f "$zipfile"
  (cd "$stage" && zip -qr -9 "$zipfile" Quellin)
  rm "$app/quellin.ico"
  say "installer: $setup ($(du -h "$setup" | cut -f1)); zip: $zipfile ($(du -h "$zipfile" | cut -f1))"
}

# ---------------------------------------------------------------- main
DEP_STEPS=(headers zlib sqlite3 libsodium libxlsxwriter freexl googletest openblas metis suitesparse qtbase qtsvg qtcharts)
ALL_STEPS=("${DEP_STEPS[@]}" quellin package)
main() {
  local steps=("$@")
  ((${#steps[@]})) || steps=(apt "${ALL_STEPS[@]}")
  [[ ${steps[0]} == deps ]] && steps=(apt "${DEP_STEPS[@]}")
  STEPS_TOTAL=${#steps[@]}
  for s in "${steps[@]}"; do
    case $s in
      apt) STEPS_DONE=$((STEPS_DONE + 1)); say "($STEPS_DONE/$STEPS_TOTAL) host packages"; step_apt ;;
      qtbase) run_step qtbase qtbase-opensource-src ;;
      zlib|sqlite3|libsodium|libxlsxwriter|freexl|googletest|openblas|metis|suitesparse) run_step "$s" "$s" ;;
      headers) run_step headers ;;
      qtsvg) run_step qtsvg qtsvg-opensource-src ;;
      qtcharts) run_step qtcharts qtcharts-opensource-src ;;
      package) STEPS_DONE=$((STEPS_DONE + 1)); say "($STEPS_DONE/$STEPS_TOTAL) installer and zip"; build_package ;;
      quellin) STEPS_DONE=$((STEPS_DONE + 1)); say "($STEPS_DONE/$STEPS_TOTAL) Quellin (build: $OUT/quellin)"; build_quellin ;;
      *) die "unknown step $s" ;;
    esac
  done
  say "finished"
}
main "$@"; exit $?
