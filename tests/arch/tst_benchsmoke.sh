#!/usr/bin/env bash
# scripts/bench-smoke.sh against benches of its own: a checkout of one bench (its source, its list of figures and a
# stand-in program that prints what a row says and exits as it says) per row. The script must fail a bench that
# exits non-zero, runs past its time, leaves out a figure or prints one without its value (nothing, a unit alone,
# more words after it), and a bench without its list or a list without its bench; the near-miss rows print
# what a working bench prints and expect it to pass.
#   usage: tst_benchsmoke.sh <checkout>
set -uo pipefail
SRC=$(cd "$1" && pwd)
WORK=$(mktemp -d "${TMPDIR:-/tmp}/benchsmoke.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
FAILED=0
ROWS=0

# row <want: ok|FAIL> <what> <figures list, or - for none> <exit status> <output> [extra: orphan|hang]
row()
{
    local want=$1 what=$2 figures=$3 status=$4 output=$5 extra=${6:-} tree out rc got
    ROWS=$((ROWS + 1))
    tree=$WORK/row$ROWS
    mkdir -p "$tree/scripts" "$tree/bench" "$tree/build/bench"
    cp "$SRC/scripts/bench-smoke.sh" "$tree/scripts/"
    : >"$tree/bench/bench_zz.cpp"
    [ "$figures" = - ] || printf '# bench_zz --smoke\n%s\n' "$figures" >"$tree/bench/bench_zz.figures"
    {
        echo '#!/usr/bin/env bash'
        [ "$extra" = hang ] && echo 'sleep 30'
        printf 'printf "%%s\\n" %q\n' "$output"
        echo "exit $status"
    } >"$tree/build/bench/bench_zz"
    chmod +x "$tree/build/bench/bench_zz"
    [ "$extra" = orphan ] && printf 'gone\n' >"$tree/bench/bench_gone.figures"
    if [ "$extra" = orphan ]; then
        out=$(cd "$tree" && KTR_BENCH_SMOKE_LIMIT=3 scripts/bench-smoke.sh 2>&1)
    else
        out=$(cd "$tree" && KTR_BENCH_SMOKE_LIMIT=3 scripts/bench-smoke.sh bench_zz 2>&1)
    fi
    rc=$?
    got=ok
    [ $rc -ne 0 ] && got=FAIL
    if [ "$got" = "$want" ]; then
        echo "ok    $what ($got)"
    else
        echo "FAIL  $what: expected $want, the script said $got (exit $rc)"
        printf '%s\n' "$out" | tail -n 8 | sed 's/^/        /'
        FAILED=$((FAILED + 1))
    fi
}

FIGS=$'snapshot (ms)\nscroll repaint\ndocking worked'
GOOD=$'snapshot (ms): 12.5\nscroll repaint: 3 ms\ndocking worked: yes'
row ok "near miss: every figure with its value" "$FIGS" 0 "$GOOD"
row ok "near miss: values of 0, a table's spacing, no colon" "$FIGS" 0 \
    $'snapshot (ms)          0\nscroll repaint 0.000 ms\ndocking worked: no'
row ok "near miss: an exponent and a negative value" "$FIGS" 0 \
    $'snapshot (ms): 1.5e3\nscroll repaint: -0.25 ms\ndocking worked: yes'
row ok "near miss: values in words, after the figure's colon" "$FIGS" 0 \
    $'snapshot (ms): cold (a fresh HOME)\nscroll repaint: market 1.30 ms, curl 1.52 ms\ndocking worked: yes'
row FAIL "a bench that exits non-zero after every figure" "$FIGS" 1 "$GOOD"
row FAIL "a bench killed by a signal" "$FIGS" 139 "$GOOD"
row FAIL "a figure left out" "$FIGS" 0 $'snapshot (ms): 12.5\ndocking worked: yes'
row FAIL "a figure without its value" "$FIGS" 0 $'snapshot (ms):\nscroll repaint: 3 ms\ndocking worked: yes'
row FAIL "a figure with its unit and no value" "$FIGS" 0 $'snapshot (ms): 12.5\nscroll repaint: ms\ndocking worked: yes'
row FAIL "a figure met only by a longer one that starts like it" "$FIGS" 0 \
    $'snapshot (ms): 12.5\nscroll repaint mean: 3 ms\ndocking worked: yes'
row FAIL "a value that is no number" "$FIGS" 0 $'snapshot (ms): nan\nscroll repaint: 3 ms\ndocking worked: yes'
row FAIL "a bench without its list" - 0 "$GOOD"
row FAIL "a list whose bench is gone" "$FIGS" 0 "$GOOD" orphan
row FAIL "a bench that runs past its time" "$FIGS" 0 "$GOOD" hang

echo "$ROWS rows, $FAILED failing"
[ $FAILED -eq 0 ]
