#!/usr/bin/env bash
# scripts/deps.sh against a package manager another install keeps busy: a fake apt-get (and dpkg-query, which says
# one package is missing) first on PATH refuses with apt's own lock sentence for so many runs, then installs. The
# script waits for the lock and says once for whom, fails at once on any other failure, and fails with apt's
# sentence only past its bound.
#   usage: tst_deps.sh <checkout>
set -uo pipefail
SRC=$(cd "$1" && pwd)
WORK=$(mktemp -d "${TMPDIR:-/tmp}/deps.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
mkdir "$WORK/bin"
cat >"$WORK/bin/dpkg-query" <<'FAKE'
#!/bin/sh
# Every package installed but the first of the list.
case "$*" in *" cmake") echo "unknown ok not-installed" ;; *) echo "install ok installed" ;; esac
FAKE
cat >"$WORK/bin/apt-get" <<'FAKE'
#!/bin/sh
# Refuses with the lock sentence while the count of runs so far is below LOCKED_RUNS (or always when it is "ever"),
# or fails as OTHER says; records each run.
n=$(wc -l <"$RUNS")
echo "$*" >>"$RUNS"
if [ "$LOCKED_RUNS" = ever ] || [ "$n" -lt "$LOCKED_RUNS" ]; then
    echo "E: Could not get lock /var/lib/dpkg/lock-frontend. It is held by process 4242 (apt-get)"
    echo "E: Unable to acquire the dpkg frontend lock (/var/lib/dpkg/lock-frontend), is another process using it?"
    exit 100
fi
[ -z "$OTHER" ] || { echo "$OTHER"; exit 100; }
exit 0
FAKE
printf '#!/bin/sh\nexec "$@"\n' >"$WORK/bin/sudo"
chmod +x "$WORK/bin/"*

FAILED=0
# row <what> <locked runs> <other failure> <bound in s> <expected exit> <expected waiting lines> <expected apt runs>
row()
{
    local what=$1 locked=$2 other=$3 bound=$4 want_exit=$5 want_waits=$6 want_runs=$7 status waits runs
    : >"$WORK/runs"
    PATH="$WORK/bin:$PATH" RUNS="$WORK/runs" LOCKED_RUNS=$locked OTHER=$other KTR_APT_LOCK_WAIT=$bound \
        KTR_APT_LOCK_POLL=0.05 timeout 60 bash "$SRC/scripts/deps.sh" >"$WORK/out" 2>&1
    status=$?
    waits=$(grep -c '^Waiting up to ' "$WORK/out")
    runs=$(wc -l <"$WORK/runs")
    local bad=""
    [ "$status" = "$want_exit" ] || bad="$bad exit $status (wanted $want_exit)"
    [ "$waits" = "$want_waits" ] || bad="$bad, $waits waiting lines (wanted $want_waits)"
    [ "$want_runs" = any ] || [ "$runs" = "$want_runs" ] || bad="$bad, $runs apt-get runs (wanted $want_runs)"
    if [ "$want_waits" = 1 ] && ! grep -q '^Waiting up to .*held by process 4242 (apt-get)' "$WORK/out"; then
        bad="$bad, the waiting line does not say who holds the lock"
    fi
    if [ "$locked" = ever ] && ! grep -q '^E: Could not get lock' "$WORK/out"; then
        bad="$bad, no lock sentence past the bound"
    fi
    if [ -n "$other" ] && ! grep -qF "$other" "$WORK/out"; then bad="$bad, the failure is not shown"; fi
    if [ -z "$bad" ]; then
        echo "ok    $what"
    else
        echo "FAIL  $what:$bad"
        sed 's/^/        /' "$WORK/out"
        FAILED=$((FAILED + 1))
    fi
}

row "free at once: update and install, no waiting" 0 "" 600 0 0 2
row "held for the update's first try: one wait, then both steps" 1 "" 600 0 1 3
row "held across update and install: said once" 5 "" 600 0 1 7
row "held past the bound: apt's sentence, after one waiting line" ever "" 1 1 1 any
row "another failure fails at once, without waiting" 0 "E: Unable to locate package cmake" 600 1 0 1
row "a bound of nothing: the lock sentence at once" ever "" 0 1 0 1

echo "$FAILED failing"
[ $FAILED -eq 0 ]
