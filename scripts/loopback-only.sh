#!/usr/bin/env bash
# Runs a command in a network namespace of its own whose one interface is loopback, brought up: whatever a test
# tries, it reaches nothing but loopback. test.sh and test-sanitized.sh run the suite so. Fails closed: when the
# namespace can't be made (not root, and no unprivileged user namespaces), or when it holds anything but a
# loopback that is up, or a packet could leave it, the command is not run and this says why.
#   usage: scripts/loopback-only.sh COMMAND [ARG...]
set -uo pipefail
[ $# -gt 0 ] || {
    echo "usage: $0 COMMAND [ARG...]" >&2
    exit 2
}

# What the namespace must be: loopback only, up, and an address beyond it unreachable (192.0.2.1 is kept for
# documentation: nothing answers it anywhere, so only "no route" says the namespace holds).
verify()
{
    command -v ip >/dev/null || {
        echo "loopback-only: no 'ip' (iproute2; scripts/deps.sh installs it)" >&2
        return 1
    }
    local links
    links=$(ip -o link show | awk -F': ' '{ print $2 }' | sed 's/@.*//')
    if [ "$links" != lo ]; then
        echo "loopback-only: the namespace holds more than loopback:" $links >&2
        return 1
    fi
    if ! ip -o link show lo | grep -qE '[<,]UP[,>]'; then
        echo "loopback-only: loopback is down" >&2
        return 1
    fi
    if (exec 3<>/dev/tcp/192.0.2.1/9) 2>/dev/null; then
        echo "loopback-only: an address beyond loopback was reached" >&2
        return 1
    fi
}

if [ "${KTR_LOOPBACK_ONLY:-}" = inside ]; then
    # Started below, in the namespace: bring loopback up, prove the namespace, then run the command.
    ip link set lo up 2>/dev/null || {
        echo "loopback-only: cannot bring loopback up" >&2
        exit 3
    }
    verify || exit 3
    unset KTR_LOOPBACK_ONLY
    exec "$@"
fi

if [ "$(id -u)" -eq 0 ]; then
    make=(unshare --net)
else
    make=(unshare --net --map-root-user)
fi
if ! why=$("${make[@]}" true 2>&1); then
    echo "loopback-only: cannot make a network namespace (${make[*]}: ${why:-failed}), so the command is not run" \
        "with the network reachable. Run as root, as CI does, or allow unprivileged user namespaces" \
        "(sysctl kernel.unprivileged_userns_clone=1)." >&2
    exit 3
fi
exec "${make[@]}" env KTR_LOOPBACK_ONLY=inside bash "$0" "$@"
