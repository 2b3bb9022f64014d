#!/usr/bin/env bash
# Runs every bench with --smoke, its shortest run that still prints every figure, so a change that breaks a
# bench fails here rather than the next time somebody measures. The benches are found by their sources: each
# bench/bench_<what>.cpp is a bench, built as <build>/bench/bench_<what>, and bench/bench_<what>.figures lists
# the figure lines its smoke run prints, one figure a line (the text before its value, as printed; # starts a
# comment). A bench fails when it exits non-zero, runs past its time, or leaves out a listed figure: a line
# that starts with the figure, then a colon and its value, or spaces and a number (a table's row); the figure
# followed by nothing, by its unit alone, by nan or inf, or by more words before its colon (a longer figure that
# starts like it) is left out. A bench without its list fails too. The figures
# themselves are not judged. Each bench runs on a virtual X server of its own. tests/arch/tst_benchsmoke.sh
# runs this script on benches of its own that break each of these.
#
#   scripts/bench-smoke.sh [BENCH_NAME...]     (default: every bench)
set -uo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${KTR_BUILD_DIR:-build}
# Each bench's smoke run takes seconds; this bounds a bench that hangs.
LIMIT=${KTR_BENCH_SMOKE_LIMIT:-240}

if [ $# -gt 0 ]; then
    names=("$@")
else
    names=()
    for src in bench/bench_*.cpp; do
        names+=("$(basename "$src" .cpp)")
    done
fi

# Prints the figures of list $1 that output $2 lacks.
missing_figures() {
    awk -v printed="$2" -v UNIT='^\(?(ms|s|us|ns|min|h|B|KB|MB|GB|KiB|MiB|GiB|MB/s|KB/s|bit/s|%|x|fps|ratio|items|per (s|min|MB))\)?$' '
        BEGIN {
            while ((getline line < printed) > 0) {
                sub(/^[ \t]+/, "", line)
                lines[++count] = line
            }
        }
        /^[ \t]*(#|$)/ { next }
        {
            figure = $0
            sub(/^[ \t]+/, "", figure)
            sub(/[ \t]+$/, "", figure)
            found = 0
            for (i = 1; i <= count && !found; i++) {
                if (index(lines[i], figure) != 1)
                    continue
                rest = substr(lines[i], length(figure) + 1)
                # After a colon, any value but nothing, a unit alone or a number that is none (nan,
                # inf); without one (a row of a table), a number.
                value = rest
                if (sub(/^:[ \t]*/, "", value)) {
                    sub(/[ \t]+$/, "", value)
                    if (value != "" && value !~ UNIT && value !~ /^[-+]?(nan|inf)([ \t]|$)/)
                        found = 1
                } else if (rest ~ /^[ \t]+[-+]?([0-9]+\.?[0-9]*|\.[0-9]+)([eE][-+]?[0-9]+)?([ \t,]|$)/) {
                    found = 1
                }
            }
            if (!found)
                print figure
        }' "$1"
}

failed=()
started=$SECONDS
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
for name in "${names[@]}"; do
    exe="$BUILD_DIR/bench/$name"
    list="bench/$name.figures"
    if [ ! -x "$exe" ]; then
        echo "FAIL $name: $exe not built"
        failed+=("$name")
        continue
    fi
    if [ ! -f "$list" ]; then
        echo "FAIL $name: no $list (the figure lines its --smoke run prints)"
        failed+=("$name")
        continue
    fi
    t0=$SECONDS
    timeout --kill-after=10 "$LIMIT" xvfb-run -a -s "-screen 0 1280x1024x24" "$exe" --smoke \
        >"$out/$name.out" 2>"$out/$name.err"
    rc=$?
    took=$((SECONDS - t0))
    lacking=$(missing_figures "$list" "$out/$name.out")
    if [ "$rc" -ne 0 ] || [ -n "$lacking" ]; then
        echo "FAIL $name (exit $rc, ${took} s)"
        [ -n "$lacking" ] && sed 's/^/  figure not printed: /' <<<"$lacking"
        echo "  -- its output:"
        sed 's/^/  | /' "$out/$name.out"
        tail -n 20 "$out/$name.err" | sed 's/^/  ! /'
        failed+=("$name")
    else
        echo "ok   $name (${took} s, $(grep -cvE '^[[:space:]]*(#|$)' "$list") figures)"
    fi
done
# A list without its bench is a bench that was removed or renamed and its list forgotten.
if [ $# -eq 0 ]; then
    for list in bench/bench_*.figures; do
        [ -f "bench/$(basename "$list" .figures).cpp" ] || {
            echo "FAIL $list: no bench of that name"
            failed+=("$list")
        }
    done
fi
echo "bench smoke: ${#names[@]} benches in $((SECONDS - started)) s, ${#failed[@]} failed"
[ ${#failed[@]} -eq 0 ]
