#!/usr/bin/env bash
# Installs what only the tests need, beside scripts/setup.sh (run as root):
# GoogleTest, clang-format for the format check, pkg-config for the install
# test, the openssl program that the DES test compares against, clang with its
# libFuzzer runtime for the fuzz targets, and Google Benchmark with OpenSSL's
# library for the benchmarks and their anchor.
set -euo pipefail
cd "$(dirname "$0")"
bash apt-install.sh libgtest-dev libgmock-dev clang-format pkg-config openssl clang \
  libbenchmark-dev libssl-dev

# libFuzzer comes with clang's runtime package of the installed clang's
# version; older releases ship it in the common package, which clang needs.
fuzzer_links() {
  printf 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }\n' |
    clang++ -x c++ -fsanitize=fuzzer - -o /dev/null 2>/dev/null
}
if ! fuzzer_links; then
  major=$(clang -dumpversion | cut -d. -f1)
  bash apt-install.sh "libclang-rt-$major-dev|libclang-common-$major-dev"
  fuzzer_links || { echo "setup-test: clang $major cannot link libFuzzer targets" >&2; exit 1; }
fi
