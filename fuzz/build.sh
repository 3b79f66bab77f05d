#!/bin/sh
# Builds the libFuzzer targets into build/fuzz (or the directory given) with
# clang, installing clang and its runtime libraries from the distribution when
# they are missing, and makes the seed corpora under that directory.
set -e
here=$(cd "$(dirname "$0")" && pwd)
out=${1:-$here/../build/fuzz-check/libfuzzer}

if ! command -v clang++ >/dev/null 2>&1 || \
   ! ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1; then
    apt-get update
    ver=$(apt-cache search --names-only '^libclang-rt-[0-9]+-dev$' | sed 's/^libclang-rt-\([0-9]*\)-dev.*/\1/' | sort -n | tail -1)
    apt-get install -y "clang-$ver" "libclang-rt-$ver-dev"
    ln -sf "/usr/bin/clang++-$ver" /usr/local/bin/clang++
fi

cmake -S "$here" -B "$out" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=
cmake --build "$out" -j"$(nproc)"

# Seeds: the Utility texts of the examples and case files for the compiler,
# a few expressions for the regex target, internal-form images made with -Ww
# by a release binary for the reader.
# A release binary of the main build makes the images.
rel=$here/../build/fuzz-rel
if [ ! -x "$rel/orvik" ]; then
    cmake -S "$here/.." -B "$rel" -DCMAKE_BUILD_TYPE=Release
    cmake --build "$rel" --target orvik -j"$(nproc)"
fi
sh "$here/make_seeds.sh" "$out" "$rel/orvik"
echo "built: $out/compile_fuzz $out/regex_fuzz $out/iform_fuzz $out/run_fuzz"
