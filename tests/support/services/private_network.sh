#!/usr/bin/env bash
# Runs a command in a network namespace of its own, with only a loopback
# interface, when the system lets this user make one (root can):
#
#   private_network.sh COMMAND [ARGUMENTS...]
#
# The panel and the washer recogniser meet on the fixed port 6666 of
# 127.0.0.1. On a machine where other test runs or demos use that port at
# the same time, a washer of theirs would connect to our panel (which then
# answers it, and shares its replies between the two) and ours to theirs.
# Inside the namespace the port, and every other loopback port, is ours
# alone. Where no namespace can be made the command runs as it is, and the
# port is shared with the machine.
set -u
[ $# -ge 1 ] || { echo "usage: $0 COMMAND [ARGUMENTS...]" >&2; exit 2; }
if [ "${VOX_PRIVATE_NETWORK:-}" != 1 ] && unshare --net true 2>/dev/null; then
  exec unshare --net env VOX_PRIVATE_NETWORK=1 sh -c 'ip link set lo up && exec "$@"' sh "$@"
fi
exec "$@"
