#!/usr/bin/env bash
# Each probe breaks one layer rule in a copy of the source tree; configure must refuse it
# with a message that names the offending path. The unbroken copy must configure.
set -uo pipefail
src="$(cd "$1" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir "$work/base"
tar -C "$src" --exclude=./.git --exclude='./build*' --exclude=./tests/browser/node_modules -cf - . | tar -C "$work/base" -xf - \
  || { echo "could not copy $src"; exit 1; }

# probe NAME EXPECTED-TEXT: copies the tree to NAME; the caller breaks it through $tree.
declare -A expect
probe() { cp -a "$work/base" "$work/$1"; tree="$work/$1"; expect[$1]="$2"; }

probe clean ""
probe core_links_evaluation "core/CMakeLists.txt: quellin_core (rank 2) links quellin_evaluation"
echo 'target_link_libraries(quellin_core PUBLIC quellin_evaluation)' >> "$tree/core/CMakeLists.txt"
probe pedigree_links_kinship "pedigree/CMakeLists.txt: quellin_pedigree (rank 3) links quellin_kinship"
echo 'target_link_libraries(quellin_pedigree PUBLIC quellin_kinship)' >> "$tree/pedigree/CMakeLists.txt"
probe tool_logic_links_tool "tools/pyramid/CMakeLists.txt: quellin_tool_pyramid_logic (rank 6) links quellin_tool_boar_usage_logic"
echo 'target_link_libraries(quellin_tool_pyramid_logic PUBLIC quellin_tool_boar_usage_logic)' >> "$tree/tools/pyramid/CMakeLists.txt"
probe tool_window_links_tool "tools/pyramid/CMakeLists.txt: quellin_tool_pyramid links quellin_tool_boar_usage_logic: one tool never links"
echo 'target_link_libraries(quellin_tool_pyramid PUBLIC quellin_tool_boar_usage_logic)' >> "$tree/tools/pyramid/CMakeLists.txt"
probe cli_program_links_widgets "cli/CMakeLists.txt: quellin-cli must not reach Qt5::Widgets"
echo 'target_link_libraries(quellin-cli PRIVATE Qt5::Widgets)' >> "$tree/cli/CMakeLists.txt"
probe solver_program_links_gui "solver/CMakeLists.txt: wombat must not reach Qt5::Gui"
echo 'target_link_libraries(wombat PRIVATE Qt5::Gui)' >> "$tree/solver/CMakeLists.txt"
probe pedigree_includes_widgets "pedigree/ped_pipeline.cpp: #include <QtWidgets/QWidget>"
sed -i '1i #include <QtWidgets/QWidget>' "$tree/pedigree/ped_pipeline.cpp"
probe unlisted_file "evaluation/sub/orphan.cpp is not listed"
mkdir -p "$tree/evaluation/sub" && echo 'int orphan() { return 1; }' > "$tree/evaluation/sub/orphan.cpp"
probe unnamed_test_folder "tests/tools/newtool holds tests, but there is no library quellin_tool_newtool"
mkdir -p "$tree/tests/tools/newtool"
printf '#include <gtest/gtest.h>\nTEST(NewTool, Fails) { FAIL(); }\n' > "$tree/tests/tools/newtool/test_newtool.cpp"

generator=()
command -v ninja >/dev/null 2>&1 && generator=(-G Ninja)
for name in "${!expect[@]}"; do
  ( cmake -S "$work/$name" -B "$work/$name.build" "${generator[@]}" -DQUELLIN_BUILD_BENCH=OFF \
      > "$work/$name.log" 2>&1; echo $? > "$work/$name.rc" ) &
done
wait

passed=0 failed=0
for name in $(printf '%s\n' "${!expect[@]}" | sort); do
  rc="$(cat "$work/$name.rc")"
  # CMake folds long messages: compare with the log's words joined by single blanks.
  text="$(tr -s ' \n' '  ' < "$work/$name.log")"
  if [ -z "${expect[$name]}" ]; then
    if [ "$rc" = 0 ]; then ok=1; else ok=0; fi
  elif [ "$rc" != 0 ] && [[ "$text" == *"${expect[$name]}"* ]]; then ok=1; else ok=0; fi
  if [ "$ok" = 1 ]; then
    passed=$((passed + 1)); echo "ok      $name"
  else
    failed=$((failed + 1)); echo "FAILED  $name (configure exit $rc; wanted: ${expect[$name]:-success})"
    grep -A6 'CMake Error' "$work/$name.log" | head -20
  fi
done
echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
