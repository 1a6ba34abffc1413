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
              zip unzip xvfb patch nlohmann-json3-dev libeigen3-dev libfast-float-dev)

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
  if [[ -e $STAMPS/$name.$key ]]; then
    say "($STEPS_DONE/$STEPS_TOTAL) $name: cached ($(cat "$STAMPS/$name.$key"))"
    return
  fi
  say "($STEPS_DONE/$STEPS_TOTAL) $name: building (log: $LOG/$name.log)"
  local t0; t0=$(date +%s)
  if ! ( set -euo pipefail; "build_$name" ) >"$LOG/$name.log" 2>&1; then
    tail -30 "$LOG/$name.log"
    die "$name failed (see $LOG/$name.log)"
  fi
  rm -f "$STAMPS/$name".*
  echo "built in $(( $(date +%s) - t0 )) s from $(srcversion "$pkg")" > "$STAMPS/$name.$key"
  say "($STEPS_DONE/$STEPS_TOTAL) $name: done in $(( $(date +%s) - t0 )) s"
}

CROSS_ENV=(CC=$HOST-gcc CXX=$HOST-g++ AR=$HOST-ar RANLIB=$HOST-ranlib RC=$HOST-windres STRIP=$HOST-strip)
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
  make -f win32/Makefile.gcc PREFIX=$HOST- -j"$JOBS"
  make -f win32/Makefile.gcc PREFIX=$HOST- SHARED_MODE=1 install \
    BINARY_PATH="$PREFIX/bin" INCLUDE_PATH="$PREFIX/include" LIBRARY_PATH="$PREFIX/lib"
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
  cp "$ROOT/cmake/windows/iconv.h" "$PREFIX/include/"
  $HOST-gcc -O2 -I"$PREFIX/include" -c "$ROOT/cmake/windows/iconv.c" -o iconv.o
  $HOST-ar rcs "$PREFIX/lib/libiconv.a" iconv.o
  CPPFLAGS="-I$PREFIX/include" LDFLAGS="-L$PREFIX/lib" \
    ./configure --host=$HOST --prefix="$PREFIX" --disable-static --enable-shared --disable-dependency-tracking
  make -j"$JOBS"
  make install
}

build_googletest() {
  local dir; dir=$(fetch googletest)
  cmake_lib "$dir" "$dir/build" -DBUILD_SHARED_LIBS=OFF -Dgtest_disable_pthreads=OFF
}

# OpenBLAS with the SSE3 "Prescott" kernels only, which Linux's wombat pins too: the same
# kernels give the same factor bits. Debian's source has no netlib LAPACK; CHOLMOD and the
# solver call only LAPACK routines OpenBLAS implements itself (potrf, potri, trtri, lauum).
build_openblas() {
  local dir; dir=$(fetch openblas)
  cd "$dir"
  local opts=(CC=$HOST-gcc HOSTCC=gcc AR=$HOST-ar RANLIB=$HOST-ranlib TARGET=PRESCOTT BINARY=64
              DYNAMIC_ARCH=0 USE_THREAD=0 USE_LOCKING=1 USE_OPENMP=0 NOFORTRAN=1 NO_LAPACKE=1
              NO_CBLAS=1 NO_AFFINITY=1 NO_WARMUP=1 NO_SHARED=1 NUM_THREADS=64 COMMON_OPT=-O2)
  make -j"$JOBS" "${opts[@]}" libs
  mkdir -p "$PREFIX/lib" "$PREFIX/include/openblas"
  cp libopenblas*.a "$PREFIX/lib/libopenblas.a"
  cp common*.h config.h openblas_config.h param.h "$PREFIX/include/openblas/" 2>/dev/null || true
}

# METIS as Linux's CHOLMOD has it (Debian's metis), with glibc's random numbers (glibc_rand.c).
build_metis() {
  local dir; dir=$(fetch metis)
  cmake_lib "$dir" "$dir/build-win" -DGKLIB_PATH="$dir/GKlib" -DSHARED=OFF \
    -DCMAKE_C_FLAGS="-include $ROOT/cmake/windows/glibc_rand.h"
  $HOST-gcc -O2 -c "$ROOT/cmake/windows/glibc_rand.c" -o "$dir/build-win/glibc_rand.o"
  $HOST-ar r "$PREFIX/lib/libmetis.a" "$dir/build-win/glibc_rand.o"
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
  cmake -S "$ROOT" -B "$bld" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DCMAKE_BUILD_TYPE=Release \
    -DQUELLIN_WINDOWS_PREFIX="$PREFIX;$QT" -DQUELLIN_BUILD_BENCH=OFF -DQUELLIN_BUILD_TESTS=ON \
    -DCMAKE_INSTALL_PREFIX="$OUT/install" >"$LOG/quellin-configure.log" 2>&1 \
    || { tail -40 "$LOG/quellin-configure.log"; die "configuring Quellin failed"; }
  cmake --build "$bld" -j "$JOBS" 2>&1 | tee "$LOG/quellin-build.log" | grep -E '^\[[0-9]+/[0-9]+\]' | awk 'NR % 50 == 0' || true
  [[ ${PIPESTATUS[0]} == 0 ]] || { grep -B5 -A20 -m3 'error' "$LOG/quellin-build.log" | head -80; die "building Quellin failed"; }
}

# ---------------------------------------------------------------- main
DEP_STEPS=(headers zlib sqlite3 libsodium libxlsxwriter freexl googletest openblas metis suitesparse qtbase qtsvg qtcharts)
ALL_STEPS=("${DEP_STEPS[@]}" quellin)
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
      quellin) STEPS_DONE=$((STEPS_DONE + 1)); say "($STEPS_DONE/$STEPS_TOTAL) Quellin (build: $OUT/quellin)"; build_quellin ;;
      *) die "unknown step $s" ;;
    esac
  done
  say "finished"
}
main "$@"
