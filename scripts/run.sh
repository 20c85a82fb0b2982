#!/usr/bin/env bash
# Sets up the machine, builds the program and starts it in a demo program folder (build/demo) against
# simulated IMS and WEB servers on 127.0.0.1 and 127.0.0.2, with a SQLite organisation database.
# The build folder's own settings (ini/System.ini, xml/login.xml, Users/) are never touched.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  cat >&2 <<'MSG'
Velmora is a desktop program and needs a display, but neither DISPLAY nor WAYLAND_DISPLAY is set.
Run this command from a desktop session, or on a machine without one under a virtual display:
    xvfb-run -a -s "-screen 0 1280x800x24" bash scripts/run.sh
(the program then runs, but its windows are drawn only into the virtual display).
MSG
  exit 2
fi

bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$(nproc)"

demo_dir="$PWD/build/demo"
# The servers ignore Ctrl+C, which is meant for the program: they stay to receive its sign-out and end
# with this script.
coproc SITE { trap '' INT; exec python3 scripts/demo_site.py --program-dir "$demo_dir" \
                                 --build-dir "$PWD/build" --source-dir "$PWD"; }
site_pid=$SITE_PID
trap 'kill "$site_pid" 2>/dev/null; wait "$site_pid" 2>/dev/null || true' EXIT
ready=""
read -r -t 30 ready <&"${SITE[0]}" || true
if [[ "$ready" != READY* ]]; then
  echo "The demo servers did not start." >&2
  exit 1
fi

cat <<'MSG'
Demo servers are running (IMS 127.0.0.1, WEB 127.0.0.2). Sign in with
    机构 (organisation id):   8
    工号 (agent number):      1001
    密码 (password):          demo123 (until you change it on the settings page)
Visitors keep arriving on the demo site for as long as it runs: they browse, some ask for a
conversation and answer your lines, some leave and come back later.
Every datagram the servers receive is logged in build/demo/servers.log.
End the program with 退出Velmora in its tray menu; on desktops without a notification area, with the
window's close button or from the same menu, which a right click on the agent picture opens; or with
Ctrl+C here. Each of them signs out.
MSG
cd "$demo_dir" && ./Velmora "$@"
