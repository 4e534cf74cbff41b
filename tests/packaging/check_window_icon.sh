#!/usr/bin/env bash
# Starts the program on an X server of its own, in a D-Bus session, keyring, home and runtime
# folder of its own, and checks that its window carries the application's icon
# (_NET_WM_ICON), which task bars and window switchers show. Exits 77 (skipped) when the X
# tools are not installed.
#   check_window_icon.sh PROGRAM WITH_KEYRING
set -uo pipefail
program="${1:?usage: check_window_icon.sh PROGRAM WITH_KEYRING}"
with_keyring="${2:?usage: check_window_icon.sh PROGRAM WITH_KEYRING}"

for tool in xvfb-run xdotool xprop dbus-run-session gnome-keyring-daemon; do
  if ! command -v "$tool" >/dev/null; then
    echo "skipped: $tool is not installed (scripts/setup installs it)"
    exit 77
  fi
done

sandbox="$(mktemp -d)"
trap 'rm -rf "$sandbox"' EXIT
mkdir -m 0700 "$sandbox"/{home,config,data,cache,runtime}
export HOME="$sandbox/home" XDG_CONFIG_HOME="$sandbox/config" XDG_DATA_HOME="$sandbox/data"
export XDG_CACHE_HOME="$sandbox/cache" XDG_RUNTIME_DIR="$sandbox/runtime" QT_QPA_PLATFORM=xcb

# Inside the X server: the program's first visible window, and its icon property.
cat >"$sandbox/inside.sh" <<'EOF'
"$1" >"$2/program.log" 2>&1 &
pid=$!
window="$(timeout 60 xdotool search --sync --onlyvisible --pid "$pid" --name Drennvale | head -n 1)"
if [ -n "$window" ]; then
  LC_ALL=C.UTF-8 xprop -id "$window" _NET_WM_ICON >"$2/icon.txt" 2>&1
fi
kill "$pid" 2>/dev/null
wait "$pid" 2>/dev/null
[ -n "$window" ]
EOF
if ! dbus-run-session -- "$with_keyring" xvfb-run -a -s "-screen 0 1280x1024x24" \
  bash "$sandbox/inside.sh" "$program" "$sandbox"; then
  echo "FAIL: no visible Drennvale window within 60 s"
  cat "$sandbox/program.log" 2>/dev/null
  exit 1
fi

# xprop draws each image of the property under a line "Icon (W x H):"; a window without an
# icon has no such line. The drawing is of the image's pixels: a fully transparent one is blank.
sizes="$(grep -o 'Icon ([0-9]* x [0-9]*)' "$sandbox/icon.txt" | tr '\n' ' ')"
if [ -z "$sizes" ]; then
  echo "FAIL: the window has no _NET_WM_ICON"
  head -c 400 "$sandbox/icon.txt"
  exit 1
fi
drawn="$(grep -v 'Icon (' "$sandbox/icon.txt" | grep -c '[^[:space:]]')"
if [ "$drawn" -eq 0 ]; then
  echo "FAIL: the window's icons are blank: $sizes"
  exit 1
fi
for size in 16 32; do
  grep -q "Icon ($size x $size)" "$sandbox/icon.txt" || { echo "FAIL: no ${size}x${size} icon among $sizes"; exit 1; }
done
echo "the window carries its icon: $sizes"
