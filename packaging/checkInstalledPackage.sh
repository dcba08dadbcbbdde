#!/usr/bin/env bash
# checkInstalledPackage.sh BUILD_DIR VERSION: unpacks the built .deb into a temporary root, as
# dpkg would lay it out, and starts what it installed: Tessel offscreen on a fresh program
# folder, the simulator until it serves, and the flasher's and the station service's help; checks
# the service's unit with systemd-analyze and the whole package with lintian.
set -euo pipefail
build=$1
version=$2
deb=$(ls "$build"/tessel_"$version"_*.deb 2>/dev/null | head -1 || true)
fail() { echo "FAIL: $*" >&2; exit 1; }
[ -n "$deb" ] || fail "no tessel_${version}_*.deb in $build (cmake --build $build --target package)"

work=$(mktemp -d "${TMPDIR:-/tmp}/tessel-package.XXXXXX")
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
root=$work/root
dpkg-deb -x "$deb" "$root"

for program in tessel tessel-sim tessel-flash tessel-station tessel-network tessel-network-load; do
    [ -x "$root/usr/bin/$program" ] || fail "usr/bin/$program is missing or not executable"
    [ -s "$root/usr/share/man/man1/$program.1.gz" ] || fail "no manual page for $program"
done
for doc in copyright changelog.gz; do
    [ -s "$root/usr/share/doc/tessel/$doc" ] || fail "no usr/share/doc/tessel/$doc"
done
unit=$root/usr/lib/systemd/system/tessel-station.service
[ -f "$unit" ] || fail "no systemd unit for tessel-station"
for line in 'Type=notify' 'Restart=on-failure' 'User=tessel' 'SupplementaryGroups=dialout' \
            'ExecStart=/usr/bin/tessel-station --home /var/lib/tessel'; do
    grep -qx "$line" "$unit" || fail "the unit lacks $line"
done
grep -q '^WatchdogSec=' "$unit" || fail "the unit has no watchdog"
grep -qx 'u tessel - "Tessel station service" /var/lib/tessel' \
    "$root/usr/lib/sysusers.d/tessel-station.conf" || fail "no tessel system user"
dpkg-deb -I "$deb" postinst | grep -q 'systemd-sysusers tessel-station.conf' ||
    fail "the postinst makes no tessel user"
entry=$root/usr/share/applications/tessel.desktop
[ -f "$entry" ] || fail "no desktop entry"
grep -qx 'Exec=tessel' "$entry" || fail "the desktop entry does not start tessel"
grep -qx 'Icon=tessel' "$entry" || fail "the desktop entry names no tessel icon"
[ -s "$root/usr/share/icons/hicolor/scalable/apps/tessel.svg" ] || fail "no icon"
if command -v desktop-file-validate >/dev/null 2>&1; then
    desktop-file-validate "$entry" || fail "the desktop entry is not valid"
fi
depends=$(dpkg-deb -f "$deb" Depends)
for needed in libqt6widgets6 libqt6serialport6 libmodbus5 qt6-qpa-plugins libqt6svg6; do
    case "$depends" in *"$needed"*) ;; *) fail "Depends lacks $needed: $depends" ;; esac
done
# The installed programs must not lean on the build tree.
if readelf -d "$root/usr/bin/tessel" | grep -E 'R(UN)?PATH' | grep -q "$build"; then
    fail "usr/bin/tessel still looks for libraries in the build tree"
fi

# Tessel writes its installation data into a fresh program folder at start-up; a program that
# starts, does that and keeps running until told to stop is one a station PC can use.
home=$work/home
mkdir -p "$home"
TESSEL_HOME=$home QT_QPA_PLATFORM=offscreen "$root/usr/bin/tessel" >"$work/tessel.log" 2>&1 &
pids+=($!)
app=$!
for _ in $(seq 200); do
    [ -f "$home/Style/popup.stylesheet" ] && [ -f "$home/Settings/default.txt" ] && break
    kill -0 "$app" 2>/dev/null || { cat "$work/tessel.log" >&2; fail "tessel ended at start-up"; }
    sleep 0.05
done
[ -f "$home/Style/popup.stylesheet" ] || { cat "$work/tessel.log" >&2; fail "tessel did not install its program folder"; }
kill -0 "$app" 2>/dev/null || { cat "$work/tessel.log" >&2; fail "tessel ended after start-up"; }
kill "$app"
wait "$app" 2>/dev/null || true

"$root/usr/bin/tessel-sim" --model vq27 --link "$work/qord" --site auto </dev/null >"$work/sim.log" 2>&1 &
pids+=($!)
for _ in $(seq 200); do
    grep -q '^ready ' "$work/sim.log" && break
    sleep 0.05
done
grep -q '^ready ' "$work/sim.log" || { cat "$work/sim.log" >&2; fail "tessel-sim did not serve"; }
"$root/usr/bin/tessel-flash" --help >/dev/null || fail "tessel-flash --help failed"
"$root/usr/bin/tessel-station" --help >/dev/null || fail "tessel-station --help failed"

# The unit as systemd reads it, in the unpacked root: the targets it names are the system's own
# (a station PC has them, the unpacked package does not), its manual page is the package's.
if command -v systemd-analyze >/dev/null 2>&1; then
    for target in sysinit basic multi-user network-online network local-fs sockets timers \
                  paths slices shutdown; do
        for dir in /lib/systemd/system /usr/lib/systemd/system; do
            if [ -f "$dir/$target.target" ]; then
                cp -n "$dir/$target.target" "$root/usr/lib/systemd/system/"
                break
            fi
        done
    done
    MANPATH=$root/usr/share/man systemd-analyze verify --root="$root" \
        /usr/lib/systemd/system/tessel-station.service >"$work/verify.log" 2>&1 ||
        { cat "$work/verify.log" >&2; fail "systemd-analyze verify rejects the unit"; }
else
    fail "systemd-analyze is missing (Debian package systemd; tools/ensure-deps.sh installs it)"
fi

# Debian's own judgement: no error and no warning.
if command -v lintian >/dev/null 2>&1; then
    lintian "$deb" >"$work/lintian.log" 2>&1 || true
    if grep -E '^(E|W): ' "$work/lintian.log" >&2; then
        fail "lintian finds errors or warnings in $(basename "$deb")"
    fi
else
    fail "lintian is missing (tools/ensure-deps.sh installs it)"
fi
echo "installed package $(basename "$deb") starts"
