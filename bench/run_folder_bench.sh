#!/usr/bin/env bash
# The folder benchmark in one go: a Release build of what it needs, the
# benchmark folder made in a temporary directory, the folder commands run
# beside their floors, pandas and their literal renderings, then a table of
# times and ratios. The temporary directory is removed at the end.
#
#   bench/run_folder_bench.sh [--no-pandas] [--workbooks N] [--rows N] [-- BENCHMARK FLAGS]
#
# BUILD_DIR is the Release build (default build-release in the source tree),
# JOBS the build's parallel jobs (default 4). The pandas peer takes minutes.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BUILD_DIR:-$root/build-release}
jobs=${JOBS:-4}
workbooks=40
rows=10000
pandas=1
extra=()
while (($#)); do
  case $1 in
    --no-pandas) pandas= ;;
    --workbooks) workbooks=$2; shift ;;
    --rows) rows=$2; shift ;;
    --) shift; extra=("$@"); break ;;
    *) echo "usage: $0 [--no-pandas] [--workbooks N] [--rows N] [-- BENCHMARK FLAGS]" >&2; exit 2 ;;
  esac
  shift
done

launcher=()
if command -v ccache >/dev/null; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTALLYWEAVE_TESTS=OFF \
  "${launcher[@]}" >/dev/null
cmake --build "$build" -j"$jobs" --target tallyweave make_bench_folder folder_bench >/dev/null

scratch=$(mktemp -d "$build/folder_bench.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
echo "making the folder: $workbooks workbooks of 3 sheets x $rows rows x 10 columns" >&2
"$build/bench/make_bench_folder" "$scratch/folder" "$workbooks" "$rows"

args=(--folder "$scratch/folder" --tallyweave "$build/cli/tallyweave" --scratch "$scratch/out"
      --workbooks "$workbooks" --rows "$rows")
if [[ $pandas ]]; then
  if /usr/bin/python3 -c 'import pandas, openpyxl' 2>/dev/null; then
    args+=(--pandas "$root/bench/folder/pandas_merge.py")
  else
    echo "pandas or openpyxl missing for /usr/bin/python3 (tools/setup.sh installs them): no pandas run" >&2
  fi
fi
"$build/bench/folder_bench" "${args[@]}" "${extra[@]}"
