#!/usr/bin/env bash
# The demo's systemctl: start returns at once and keeps the service running,
# restart replaces it, stop ends it with its children, an unknown unit fails,
# and every call is recorded.
set -u
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/vox_systemctl.XXXXXX")
export VOX_SERVICES=$work/services
mkdir -p "$VOX_SERVICES"
failures=0 passes=0
check() {  # check <description> <command...>
  if "${@:2}"; then echo "ok   $1"; passes=$((passes + 1)); else echo "FAIL $1"; failures=$((failures + 1)); fi
}
# A service with a child of its own; each start writes its pid.
cat >"$VOX_SERVICES/demo-a.service" <<EOS
#!/usr/bin/env bash
sleep 300 &
echo \$\$ >>"$work/starts"
echo \$! >"$work/child"
wait
EOS
chmod +x "$VOX_SERVICES/demo-a.service"
cleanup() {
  "$here/systemctl" stop demo-a.service 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

started=$SECONDS
"$here/systemctl" start demo-a.service
check "start returns at once" test $((SECONDS - started)) -lt 3
for _ in $(seq 1 50); do [ -s "$work/child" ] && break; sleep 0.1; done
first=$(head -n1 "$work/starts")
child=$(cat "$work/child")
check "the service runs" kill -0 "$first"
check "is-active says so" test "$("$here/systemctl" is-active demo-a.service)" = active
"$here/systemctl" start demo-a.service
check "a second start keeps the one service" test "$(wc -l <"$work/starts")" -eq 1

rm -f "$work/child"
"$here/systemctl" restart demo-a.service
for _ in $(seq 1 50); do [ -s "$work/child" ] && break; sleep 0.1; done
check "restart ends the old service" bash -c "! kill -0 $first 2>/dev/null"
check "restart ends the old service's children" bash -c "! kill -0 $child 2>/dev/null"
second=$(sed -n 2p "$work/starts")
check "restart starts it again" kill -0 "${second:-0}"

"$here/systemctl" stop demo-a.service
check "stop ends it" bash -c "! kill -0 ${second:-0} 2>/dev/null"
"$here/systemctl" is-active demo-a.service >/dev/null
check "is-active fails once stopped" test $? -eq 3

"$here/systemctl" restart tev-demo-wm-mkm.service 2>"$work/err"
check "an unknown unit fails with 5" test $? -eq 5
check "and says so" grep -q "Unit tev-demo-wm-mkm.service not found" "$work/err"

expected=$'systemctl start demo-a.service\nsystemctl is-active demo-a.service\nsystemctl start demo-a.service\nsystemctl restart demo-a.service\nsystemctl stop demo-a.service\nsystemctl is-active demo-a.service\nsystemctl restart tev-demo-wm-mkm.service'
check "every call is recorded in order" test "$(cat "$VOX_SERVICES/calls.log")" = "$expected"

# The killall and aplay stand-ins only record, in the same log.
sleep 300 &
sleeper=$!
"$here/bin/killall" sleep 2>/dev/null
check "killall ends nothing" kill -0 "$sleeper"
kill "$sleeper"
"$here/bin/aplay" -q /nowhere.wav
check "killall and aplay are recorded" test "$(tail -n 2 "$VOX_SERVICES/calls.log")" = $'killall sleep\naplay -q /nowhere.wav'
echo "checks: $passes passed, $failures failed"
[ $failures -eq 0 ]
