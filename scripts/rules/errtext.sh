#!/bin/sh
# Every QString* out-parameter named for a failure (error, why, message, detail, reason) in the headers of src/,
# and whether the comment block above its declaration says "<name>: log text" or "<name>: user text".
# usage: errtext.sh [repo dir]   (prints the declarations without it, then the count)
cd "${1:-.}" && find src -name '*.h' | sort | xargs awk '
FNR == 1 { c = "" }
/^[ \t]*\/\// { c = c $0 "\n"; next }
/^[ \t]*$/ { c = ""; next }
{
    s = $0
    while (match(s, /QString ?\* ?(error|why|message|detail|reason)[^A-Za-z0-9_]/)) {
        n = substr(s, RSTART, RLENGTH - 1); sub(/.*[* ]/, "", n); total++
        if (c ~ ("// " n ": (log|user) text")) ok++; else print FILENAME ":" FNR ": " n
        s = substr(s, RSTART + RLENGTH)
    }
    if ($0 ~ /[;{}:][ \t]*$/) c = ""
}
END { print ok + 0 " of " total + 0 " say the kind of their text" }'
