#!/usr/bin/env bash
# Builds the Debian package from an already built tree and checks it: control
# fields and dependencies, the files and their modes, the maintainer scripts, then
# unpacks it into a throwaway root and runs the programs from there, the server with
# the service's own environment and command line.
#   check_package.sh BUILD_DIR SOURCE_DIR VERSION
set -euo pipefail
build=$1
source=$2
version=$3

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# The package goes to a folder of its own, so the build folder's package stays.
cpack --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; exit 1; }
debs=("$work"/out/veltrano-server_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { echo "no single package in $work/out" >&2; exit 1; }
deb=${debs[0]}
arch=$(dpkg --print-architecture)
[ "$(basename "$deb")" = "veltrano-server_${version}_${arch}.deb" ] ||
  fail "package file named $(basename "$deb")"

# Control fields.
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = veltrano-server ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version)"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture: $(field Architecture)"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
# Names only, without versions or alternatives.
depends=$(field Depends | tr ',|' '\n' | sed -e 's/(.*)//' -e 's/ //g' | sort -u)
for package in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 libqt6serialport6 \
  libsqlcipher0 libcpp-httplib0.11 qt6-qpa-plugins adduser; do
  grep -qxF "$package" <<<"$depends" || fail "Depends lacks $package: $(field Depends)"
done

# Files: exactly these, owned by root, programs executable.
expected=(
  ./usr/bin/veltrano-probe
  ./usr/bin/veltrano-server
  ./usr/bin/veltrano-sim
  ./usr/bin/veltrano-web
  ./usr/lib/systemd/system/veltrano-server.service
  ./usr/lib/systemd/system/veltrano-web.service
  ./usr/share/applications/veltrano-server.desktop
  ./usr/share/doc/veltrano-server/README.md
  ./usr/share/doc/veltrano-server/docs/mainfrm.png
  ./usr/share/doc/veltrano-server/docs/multi-site.sql
  ./usr/share/icons/hicolor/scalable/apps/veltrano-server.svg
)
for shot in "$source"/docs/web-*.png; do
  [ -f "$shot" ] && expected+=("./usr/share/doc/veltrano-server/docs/$(basename "$shot")")
done
if [ -f "$source/packaging/99-veltrano-usb-serial.rules" ]; then
  expected+=(./usr/lib/udev/rules.d/99-veltrano-usb-serial.rules)
fi
dpkg-deb -c "$deb" >"$work/contents"
files=$(awk '$1 ~ /^-/ { print $6 }' "$work/contents" | sort)
want=$(printf '%s\n' "${expected[@]}" | sort)
[ "$files" = "$want" ] || fail "files differ from the expected ones:
$(diff <(echo "$want") <(echo "$files") || true)"
awk '$2 != "root/root" { print "not owned by root: " $6 }' "$work/contents" | grep . >&2 &&
  fail "files not owned by root"
for program in veltrano-server veltrano-probe veltrano-sim veltrano-web; do
  grep -Eq "^-rwxr-xr-x .* \./usr/bin/$program$" "$work/contents" ||
    fail "/usr/bin/$program is not mode 755"
done

# Maintainer scripts: present, executable, valid shell; the user comes from postinst.
dpkg-deb -e "$deb" "$work/control"
for script in postinst prerm postrm; do
  [ -x "$work/control/$script" ] || fail "$script missing or not executable"
  sh -n "$work/control/$script" || fail "$script is not valid shell"
done
grep -q 'adduser --system' "$work/control/postinst" || fail "postinst does not create the user"

# The throwaway root.
root=$work/root
dpkg -x "$deb" "$root"
unit=$root/usr/lib/systemd/system/veltrano-server.service
for line in 'User=veltrano' 'Restart=on-failure' 'KillSignal=SIGTERM' 'StandardError=journal' \
  'StateDirectory=veltrano' 'Environment=XDG_CONFIG_HOME=/var/lib/veltrano/config' \
  'Environment=HOME=/var/lib/veltrano' \
  'ExecStart=/usr/bin/veltrano-server --headless --connect --data-dir /var/lib/veltrano'; do
  grep -qxF "$line" "$unit" || fail "the unit lacks $line"
done
web_unit=$root/usr/lib/systemd/system/veltrano-web.service
for line in 'User=veltrano' 'Restart=on-failure' 'KillSignal=SIGTERM' \
  'ExecStart=/usr/bin/veltrano-web --data-dir /var/lib/veltrano --listen 127.0.0.1:8470'; do
  grep -qxF "$line" "$web_unit" || fail "the web unit lacks $line"
done
if command -v systemd-analyze >/dev/null; then
  # Checked where the programs are: in the throwaway root.
  for u in "$unit" "$web_unit"; do
    sed "s|^ExecStart=/usr/bin/|ExecStart=$root/usr/bin/|" "$u" >"$work/$(basename "$u")"
    systemd-analyze verify "$work/$(basename "$u")" >"$work/verify.log" 2>&1 ||
      { cat "$work/verify.log" >&2; fail "systemd-analyze verify $(basename "$u")"; }
  done
fi
desktop=$root/usr/share/applications/veltrano-server.desktop
desktop-file-validate "$desktop" || fail "desktop entry not valid"
grep -q '^Name\[el\]=' "$desktop" && grep -q '^GenericName\[el\]=Διακομιστής' "$desktop" ||
  fail "desktop entry without Greek names"
grep -q '^Icon=veltrano-server$' "$desktop" || fail "desktop entry names another icon"
grep -q '<svg' "$root/usr/share/icons/hicolor/scalable/apps/veltrano-server.svg" || fail "icon"

# The programs run from the unpacked root against the system's libraries.
"$root/usr/bin/veltrano-server" --help | grep -q -- '--headless' || fail "veltrano-server --help"
"$root/usr/bin/veltrano-probe" --help | grep -q -- '--port' || fail "veltrano-probe --help"
"$root/usr/bin/veltrano-sim" --help | grep -q -- '--unit' || fail "veltrano-sim --help"
"$root/usr/bin/veltrano-web" --help | grep -q -- '--listen' || fail "veltrano-web --help"

# The service as systemd runs it: its command line and environment, with
# /var/lib/veltrano and /usr/bin moved into the throwaway root, simulated units on
# pseudo-terminals mapped in the service's settings file, stopped with SIGTERM.
. "$source/scripts/demo-units.sh"
data=$work/var/lib/veltrano
mkdir -p "$data"
mapfile -t env < <(sed -n "s|^Environment=||p" "$unit" | sed "s|/var/lib/veltrano|$data|g")
read -r -a command < <(sed -n "s|^ExecStart=||p" "$unit" |
  sed -e "s|/var/lib/veltrano|$data|g" -e "s|^/usr/bin/|$root/usr/bin/|")
# Run in the background or in a subshell: it becomes the server.
service() { cd "$data" && exec env -i PATH=/usr/bin:/bin "${env[@]}" "${command[@]}"; }

# A fresh data folder has no unit registered: start-up creates the database and refuses.
status=0
(service) >"$work/first.log" 2>&1 || status=$?
[ $status -eq 1 ] || fail "the first start ended with $status: $(cat "$work/first.log")"
grep -q 'does not allow connecting' "$work/first.log" || fail "no refusal: $(cat "$work/first.log")"
[ -s "$data/vtdb.db" ] || fail "no database in the data folder"

demo_start_sim "$root/usr/bin" "$work/ports"
trap 'kill "$demo_sim" 2>/dev/null || true; rm -rf "$work"' EXIT
{
  echo "$demo_key"
  demo_unit_sql A1000001 VELTRANO-1C 1.22 1 115200 20 4 4 'Ψυκτικός θάλαμος 1'
  demo_unit_sql B2000002 VELTRANO-2D 1.30 2 57600 8 2 3 'Φαρμακείο'
  demo_unit_sql B3000003 VELTRANO-1B 1.05 3 38400 20 4 2 'Αποθήκη εμβολίων'
} | sqlcipher "$data/vtdb.db" >/dev/null
settings="$data/config/VELTRANO/VELTRANO Server plus.conf"
mkdir -p "$(dirname "$settings")"
{ echo '[Ports]'; cat "$work/ports"; } >"$settings"

service >"$work/service.log" 2>&1 &
pid=$!
trap 'kill "$pid" "$demo_sim" 2>/dev/null || true; rm -rf "$work"' EXIT
if demo_wait_online "$data" "$pid"; then
  # The browser terminal as its service runs it, beside the server, on a free port.
  mapfile -t web_env < <(sed -n "s|^Environment=||p" "$web_unit" | sed "s|/var/lib/veltrano|$data|g")
  (cd "$data" && exec env -i PATH=/usr/bin:/bin "${web_env[@]}" "$root/usr/bin/veltrano-web" \
    --data-dir "$data" --listen 127.0.0.1:0 >"$work/web.out" 2>"$work/web.log") &
  web=$!
  for _ in $(seq 50); do grep -q '^http://' "$work/web.out" 2>/dev/null && break; sleep 0.1; done
  overview=$(curl -sf --max-time 10 "$(head -n1 "$work/web.out")api/overview" || true)
  for serial in A1000001 B2000002 B3000003; do
    grep -q "\"serial\":\"$serial\"" <<<"$overview" || fail "veltrano-web does not show $serial"
  done
  kill -TERM "$web"
  wait "$web" || fail "veltrano-web ended with $? after SIGTERM: $(cat "$work/web.log")"
  grep -q '^veltrano-web: stopped with exit status 0' "$work/web.log" ||
    fail "no shutdown line of veltrano-web: $(cat "$work/web.log")"
  kill -TERM "$pid"
else
  kill -KILL "$pid"
  fail "the service did not bring the units on line: $(cat "$work/service.log")"
fi
status=0
wait "$pid" || status=$?
trap 'kill "$demo_sim" 2>/dev/null || true; rm -rf "$work"' EXIT
[ $status -eq 0 ] || fail "the service ended with $status after SIGTERM: $(cat "$work/service.log")"
offline=$(sqlcipher "$data/vtdb.db" "$demo_key" \
  "SELECT count(*) FROM Systems_Info WHERE SyI_Online = 0;" | tail -n1)
[ "$offline" = 3 ] || fail "$offline of 3 units marked off line after SIGTERM"
ports=$(tr '\n' ' ' <"$work/ports" | sed 's/ $//')
summary="data folder $data, database $data/vtdb.db, ports $ports"
grep -qxF "veltrano-server: started: $summary" "$work/service.log" ||
  fail "no start-up line with '$summary': $(cat "$work/service.log")"
grep -qxF "veltrano-server: stopped with exit status 0: $summary" "$work/service.log" ||
  fail "no shutdown line with '$summary': $(cat "$work/service.log")"

if [ $failures -ne 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "package $(basename "$deb") checked"
