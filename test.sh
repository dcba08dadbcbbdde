#!/usr/bin/env bash
# Installs what is missing, builds Tessel and its Debian package in build/ and runs every test.
#   ./test.sh --sanitize address   the same suite built with AddressSanitizer and UBSan (build-asan/)
#   ./test.sh --sanitize thread    the same suite built with ThreadSanitizer (build-tsan/)
set -euo pipefail
cd "$(dirname "$0")"

sanitize=""
while (($#)); do
    case "$1" in
    --sanitize)
        sanitize="${2:-}"
        shift 2 || { echo "--sanitize takes address or thread" >&2; exit 2; }
        ;;
    --sanitize=*)
        sanitize="${1#*=}"
        shift
        ;;
    *)
        echo "usage: $0 [--sanitize address|thread]" >&2
        exit 2
        ;;
    esac
done

./tools/ensure-deps.sh

jobs=$(nproc 2>/dev/null || echo 2)

if [[ -z "$sanitize" ]]; then
    cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build build -j "$jobs"
    # The Debian package a station PC installs; a test unpacks it and starts what it holds.
    cmake --build build --target package
    cd build
    ctest --output-on-failure -j "$jobs" --timeout 300
    exit
fi

case "$sanitize" in
address) dir=build-asan ;;
thread) dir=build-tsan ;;
*)
    echo "--sanitize takes address or thread, not '$sanitize'" >&2
    exit 2
    ;;
esac

supp="$PWD/tests/sanitizers"
# Every process writes its AddressSanitizer, LeakSanitizer or ThreadSanitizer report to a file
# of its own here as well as failing: a finding in a child that a test starts (the simulator, the
# app, the flasher) must not be lost in a captured stream. The build runs instrumented tools too
# (the pictures' contact sheet), so it is covered.
logs="$PWD/$dir/sanitizer-logs"
rm -rf "$logs"
mkdir -p "$logs"
# UndefinedBehaviorSanitizer (a runtime of its own beside AddressSanitizer's) reports on the
# process's standard error only, which a test shows or a program's test turns into a failure.
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:exitcode=66:suppressions=$supp/ubsan.supp"
# gcc 12's LeakSanitizer records the dynamic TLS of a library loaded while the program runs
# with a range it cannot read, and its tracer dies at the exit of a window test
# ("Tracer caught signal 11"); without following __tls_get_addr it scans heap, stacks and the
# static TLS of the libraries loaded at start, where our code's pointers live.
export ASAN_OPTIONS="halt_on_error=1:exitcode=66:detect_leaks=1:check_initialization_order=1:intercept_tls_get_addr=0:log_path=$logs/asan"
export LSAN_OPTIONS="exitcode=66:suppressions=$supp/lsan.supp:print_suppressions=0"
# Qt and the other system libraries are not built with ThreadSanitizer: their own memory
# accesses are invisible to it anyway, and the few it would see (through malloc, memcpy and the
# like) come without the locks Qt takes around them (QMutex is a bare futex), so they are
# ignored; every access our code makes is still checked.
export TSAN_OPTIONS="halt_on_error=1:exitcode=66:second_deadlock_stack=1:ignore_noninstrumented_modules=1:suppressions=$supp/tsan.supp:print_suppressions=0:log_path=$logs/tsan"

reports() {
    if compgen -G "$logs/*" >/dev/null; then
        echo "Sanitizer reports (also in $logs):" >&2
        cat "$logs"/* >&2
        return 1
    fi
}

# gcc 12's ThreadSanitizer knows the address-space layout of at most 28 random mmap bits; a
# kernel that randomises with more makes it stop at once ("unexpected memory mapping"). Running
# the build's tools and the suite without address-space randomisation avoids that without
# changing the machine.
run=()
rnd_bits=$(cat /proc/sys/vm/mmap_rnd_bits 2>/dev/null || echo 28)
if [[ "$sanitize" == thread ]] && ((rnd_bits > 28)); then
    run=(setarch "$(uname -m)" -R)
fi

# Instrumented compiles take much more memory and time than plain ones.
build_jobs=$((jobs > 8 ? 8 : jobs))
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSEL_SANITIZE="$sanitize" >/dev/null
"${run[@]}" cmake --build "$dir" -j "$build_jobs" || { reports || true; exit 1; }

status=0
(cd "$dir" && "${run[@]}" ctest --output-on-failure -j "$jobs" --timeout 1500) || status=$?
reports || status=1
exit "$status"
