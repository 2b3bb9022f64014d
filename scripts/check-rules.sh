#!/usr/bin/env bash
# The house rules of docs/ARCHITECTURE.md, each with the command that shows it holds.
#   usage: scripts/check-rules.sh [checkout root, default .] [build folder, default <root>/build] [key...]
# For each rule: its key and words, the command, PASS or FAIL and the offending lines. A rule whose command needs
# a build (ctest's list, tst_layers) says SKIP when the build folder has none; a rule no command can show says
# REVIEW (it is read in review), never PASS. Given keys, only those rules run. Exit status: the number of FAILs.
# Each rule's words say what its command reads (docs/ARCHITECTURE.md lists them): the layers rule what the compiler
# opened (tests/arch/tst_layers.cpp reads the build's records), others lines of text, or the C++ read as code by the
# helpers in scripts/rules/ (python3 and awk): cxxscan.py (what they share: comments and literals blanked, brackets
# and scopes), classnames.py, typenames.py, members.py, constants.py,
# workers.py, threads.py (with its list threadsites.txt), settingsreach.py, globalfns.py, countmembers.py (with its
# list largeclasses.txt), errtext.sh, errtextlocal.py, errparams.py, stringrefs.py, codedreturns.py, sleeps.py,
# testnet.py; or what the compiler sees of each source of src/ (clang-query with the build's compile commands, a
# source's findings kept in the build folder while the files it opened are unchanged): astsites.py, read by
# picturereads.py (with its list picturereaders.txt) and writes.py (with its list platformwriters.txt).
# tests/arch/tst_checkrules.sh plants a breach of each rule in a copy of the checkout and expects that rule to fail.
set -uo pipefail
ROOT=$(cd "${1:-.}" && pwd)
BUILD=${2:-$ROOT/build}
case $BUILD in /*) ;; *) BUILD=$PWD/$BUILD ;; esac
shift 2 2>/dev/null || shift $#
ONLY=" $* "
HERE=$(cd "$(dirname "$0")" && pwd)
RULES=$HERE/rules
cd "$ROOT" || exit 100
FAILS=0
REVIEWS=0
N=0

# wanted <key>: whether this run checks the rule (all of them when no key was given).
wanted()
{
    [ "$ONLY" = "  " ] || [[ "$ONLY" == *" $1 "* ]]
}

# rule <key> <words> <command>: PASS when the command prints nothing.
rule()
{
    local key=$1 words=$2 cmd=$3 out
    wanted "$key" || return 0
    N=$((N + 1))
    out=$(bash -c "$cmd" 2>&1)
    printf '\n[%02d] %s: %s\n     $ %s\n' "$N" "$key" "$words" "$cmd"
    if [ -z "$out" ]; then
        echo "     PASS"
    else
        echo "     FAIL"
        printf '%s\n' "$out" | sed 's/^/       /'
        FAILS=$((FAILS + 1))
    fi
}

# skip <key> <words> <why>: a rule whose command cannot run here.
skip()
{
    wanted "$1" || return 0
    N=$((N + 1))
    printf '\n[%02d] %s: %s\n     SKIP: %s\n' "$N" "$1" "$2" "$3"
}

compiled_rule() # <key> <words> <cmd>: a rule that reads what the compiler sees of each source, skipped without it
{
    if [ -f "$BUILD/compile_commands.json" ]; then
        rule "$1" "$2" "$3"
    else
        skip "$1" "$2" "no $BUILD/compile_commands.json: it reads what the compiler sees of each source"
    fi
}

# review <key> <words> <why>: a rule no command shows; it is read in review.
review()
{
    wanted "$1" || return 0
    N=$((N + 1))
    REVIEWS=$((REVIEWS + 1))
    printf '\n[%02d] %s: %s\n     REVIEW: %s\n' "$N" "$1" "$2" "$3"
}

echo "rules of $ROOT/docs/ARCHITECTURE.md at $(git -C "$ROOT" rev-parse --short HEAD 2>/dev/null)"

echo; echo "== Shape"
rule folder-library "each folder under src/ builds ktr_<folder> with ktr_add_library (resources/ is Qt's resource library)" \
    'for d in src/*/; do f=$(basename "$d"); [ "$f" = resources ] && continue; grep -q "ktr_add_library($f\b" "$d/CMakeLists.txt" || echo "src/$f/CMakeLists.txt: no ktr_add_library($f"; done'
rule no-source-lists "adding a .cpp or .h needs no CMake edit: no folder list names its own sources (app's main.cpp, platform/videomodule and resources aside)" \
    'git grep -nE "\b[A-Za-z0-9_]+\.(cpp|h)\b" -- "src/*/CMakeLists.txt" | grep -vE "^src/platform/videomodule/|^src/resources/|:\s*#|add_executable\(kestrune-panel main\.cpp\)|videomodule/|set_property\(SOURCE|main\\\\\\\\\.cpp"'
rule layer-rows "every folder under src/ has a row in the layer table of the rules and of tests/arch/tst_layers.cpp" \
    'for d in src/*/; do f=$(basename "$d"); grep -qE "^\| [0-9]* *\| .*\`$f/\`" docs/ARCHITECTURE.md || echo "docs: no row for $f/"; grep -qE "(insert\(QStringLiteral\(\"$f\"\)|\"$f\")" tests/arch/tst_layers.cpp || echo "tst_layers: no row for $f"; done'
LAYERS="a folder includes only its own headers and those its row names (tst_layers): each #include line of src/ names a file of the folder or of one its row names, and every file the compiler opens for a source of src/ (the build's dependency records, each source needing one; a source changed since is listed again by the preprocessor) is of the folder or of one its row reaches, never a file of the checkout outside src/; no source the build compiles outside src/platform/ opens an X11, xcb, OpenSSL, FFmpeg or libarchive header"
if [ -x "$BUILD/tests/arch/tst_layers" ]; then
    rule layers "$LAYERS" \
        "QT_QPA_PLATFORM=offscreen KTR_LAYERS_SRC='$ROOT/src' KTR_LAYERS_BUILD='$BUILD' '$BUILD/tests/arch/tst_layers' -silent >/tmp/rules-layers.\$\$ 2>&1 || cat /tmp/rules-layers.\$\$; rm -f /tmp/rules-layers.\$\$"
else
    skip layers "$LAYERS" "no $BUILD/tests/arch/tst_layers"
fi
rule system-headers "no #include line outside src/platform/ (src, tests, bench, tools) names an X11, xcb, OpenSSL, FFmpeg or libarchive header (the headers the compiler opens: the layers rule)" \
    'git grep -nE "^\s*#\s*include\s*[<\"](X11/|xcb/|openssl/|libav|libsw|archive\.h|archive_entry\.h)" -- src tests bench tools ":!src/platform"'
rule tests-mirror "tests/ mirrors the folders: every src/<folder> (resources/ aside) has tests of it in tests/<folder>/ (support/'s in tests/notices/ and tests/supportchat/: tests/support/ is what tests share)" \
    'for d in src/*/; do f=$(basename "$d"); case $f in resources) continue;; support) t="tests/notices tests/supportchat";; *) t=tests/$f;; esac; for x in $t; do ls "$x"/tst_*.cpp >/dev/null 2>&1 || echo "src/$f/: no $x/tst_*.cpp"; done; done'
rule servicehost "tools/servicehost/ builds ktr-servicehost" \
    'grep -qE "add_executable\(ktr-servicehost\b" tools/servicehost/CMakeLists.txt || echo "tools/servicehost/CMakeLists.txt: no ktr-servicehost"'
rule bench "bench/ holds bench_<what> programs (and the helpers the rules name), never run by ctest" \
    'ls bench | grep -vE "^(CMakeLists\.txt|bench_[a-z_]+\.(cpp|cmake|sh|figures)|bench[a-z]+\.h|startup_emptywindow\.cpp|idle_floor\.cpp)$"; git grep -n "add_test" -- bench'
rule scripts "scripts/ holds the package list, the build, the sanitized run and the layout check" \
    'for s in deps.sh build.sh test-sanitized.sh check-format.sh; do [ -x scripts/$s ] || echo "scripts/$s missing or not executable"; done'

echo; echo "== Controllers"
CONTROLLERS="lock/LockController backup/BackupScheduler account/SessionController market/UpdateChecker support/SupportPoller recorder/RecorderButton backup/BackupJobs"
PARTS="WindowOnline WindowLookController WindowLock ProgramMaintenance TrayController WindowStateController FirstPaintSteps WindowFiles SettingsBridge ItemMenuController FloatingIcons WindowSearch WindowBackground IconQueue InvalidPathCheck"
rule controllers "every controller the rules name is a non-widget QObject in the folder they name" \
    "for c in $CONTROLLERS; do git grep -qE \"^class \${c#*/} : public QObject\" -- \"src/\${c%/*}/\" || echo \"\$c: no 'class \${c#*/} : public QObject' in src/\${c%/*}/\"; done; for c in $PARTS; do git grep -qE \"^class \$c : public QObject\" -- src/mainwindow/ || echo \"mainwindow/\$c: no 'class \$c : public QObject'\"; done"
rule part-tests "each part of the main window has a test of its own (FirstPaintSteps and FloatingIcons: of theirs or their owner's)" \
    "for c in $PARTS; do h=\$(git grep -lE \"^class \$c : public QObject\" -- src/mainwindow/ | head -1); b=\$(basename \"\$h\" .h); case \$c in FloatingIcons) t=tests/mainwindow/tst_itemmenucontroller.cpp;; *) t=tests/mainwindow/tst_\$b.cpp;; esac; [ -f \"\$t\" ] && grep -qw \"\$c\" \"\$t\" || echo \"\$c (\$h): no \$t naming it\"; done"
rule controller-includes "a subsystem's controller never includes another subsystem's headers: no #include line of its header or its sources names another subsystem's folder" \
    "for c in $CONTROLLERS; do d=\${c%/*}; f=\$(git grep -lE \"^class \${c#*/} : public QObject\" -- src/\$d/ | head -1); for s in \$f \${f%.h}.cpp \${f%.h}_*.cpp; do [ -f \"\$s\" ] && grep -nE '#include \"(lock|backup|account|recorder|market|support|settings|preview|mainwindow|app)/' \"\$s\" | grep -v \"\\\"\$d/\" | sed \"s|^|\$s:|\"; done; done"
rule settings-actions "the settings dialog reaches the backups only through SettingsActions: no file of src/settings/ names a function of a class or namespace of src/backup/ or holds such a class (their records, enums, operations and constants aside)" \
    "python3 '$RULES/settingsreach.py' ."
rule cross-reactions "MainWindow connects the reactions across subsystems: signed out, token changed, lock engaged (each on a line of src/mainwindow/ that is not a // comment line)" \
    'for w in "SessionController::signedOut" "SessionController::tokenChanged" "LockController::engaged" "m_supportChat->clearSession" "setUnreadCount(0)" "m_appMarket->setToken" "m_supportChat->setSession" "m_support->setToken" "closeSettingsDialog()" "hideSearch()" "setMarketLocked(true)"; do git grep -hF "$w" -- src/mainwindow | grep -qvE "^\s*//" || echo "no $w in the code of src/mainwindow"; done'
rule session-ends-apps "losing the session ends the market apps inside SessionController (no sessionLost signal left)" \
    'grep -vE "^\s*//" src/account/sessioncontroller.cpp | grep -q "terminateMarketApps\|m_terminator" || echo "SessionController ends no market apps"; git grep -n "sessionLost\|kickedDialog" -- src'

echo; echo "== Threading"
rule background-helpers "runInBackground and runHeavyInBackground live in src/ui/background.h" \
    'for f in runInBackground runHeavyInBackground; do grep -qE "^[A-Za-z].*\b$f\(" src/ui/background.h || echo "src/ui/background.h: no $f"; done'
rule helper-future "the helper returns the job's QFuture" \
    'grep -qE "QFuture<Result> future = QtConcurrent::run\(pool" src/ui/background.h && grep -qE "^\s*return future;" src/ui/background.h || echo "src/ui/background.h: the job'"'"'s QFuture is not returned"'
rule no-watchers "no QFutureWatcher of our own: only the helper (and tests that count its watchers) name it" \
    'git grep -n QFutureWatcher -- src tools bench | grep -v "^src/ui/background\.\(h\|cpp\):"'
rule own-threads "a pool or thread of its own only where the rules name one (else runInBackground), counted per site: each place that makes a QThreadPool, a QThread, a std::thread or std::jthread, std::async, QtConcurrent or pthread_create, or uses the global pool past the helper, is one of those scripts/rules/threadsites.txt allows its file" \
    "python3 '$RULES/threads.py' . | grep -vE ': lowered:| lowered sites, '"
rule scheduler-waits "BackupScheduler waits for its job at quit through ktr::waitFinished" \
    'grep -vE "^\s*//" src/backup/backupscheduler.cpp | grep -q "ktr::waitFinished(" || echo "src/backup/backupscheduler.cpp: no ktr::waitFinished"'
rule lowered-threads "a thread lowers its priority only where scripts/rules/threadsites.txt allows it (the heavy pool, the icon loader's ahead pool and the snapshots' writer, a download, the recorder, the font warm-up), per site, with any function that lowers it; never in a job of the global pool" \
    "python3 '$RULES/threads.py' . | grep -E ': lowered:| lowered sites, '; python3 '$RULES/workers.py' . | grep -E \"lowers its thread's priority\""
rule worker-captures "a worker captures values (never this in any spelling, nothing by reference, no widget, QPixmap or QIcon) and touches none, also when it is given by a function's name" \
    "python3 '$RULES/workers.py' . | grep -vE \"^[^:]+:[0-9]+: lowers its thread's priority on the global pool: \""

echo; echo "== Pictures"
PICTURES="every picture the user feeds in is decoded through src/ui/userpicture.h and every animation made there: no expression of src/ whose call or construction resolves, as the compiler sees it (clang, the build's compile commands), to a picture reader of Qt (a picture decoded from a file, a device, a stream or bytes; a QImageReader; a QMovie made or its file, cache or decoding size set; a QIcon from a file or the theme; an SVG read; a picture another program offers), itself or through a call of Qt or the standard library, but the sites scripts/rules/picturereaders.txt allows a file for the program's own pictures (the program's resources, a literal \":/\" name, are no site); a source the compiler cannot parse fails"
compiled_rule picture-gate "$PICTURES" "python3 '$RULES/picturereads.py' . '$BUILD'"

echo; echo "== Writes"
WRITES="every write passes the write gate: no expression of src/ whose call or construction resolves, as the compiler sees it, to a write-side call of Qt, the standard library or the system (an entry removed, renamed, copied or linked; permissions or times set by name; a folder made or removed; an open with a mode or flags it does not show only read, std::ofstream, fopen for writing; a picture saved to a path; a truncation by name; std::filesystem's writers; QSettings written), itself or through a call of Qt or the standard library, outside src/ui/writegate.* and the writers of src/platform/ that scripts/rules/platformwriters.txt allows so many sites, each asking ktr::platform::writeAllowed; a source the compiler cannot parse fails"
compiled_rule write-gate "$WRITES" "python3 '$RULES/writes.py' . '$BUILD'"

echo; echo "== Errors"
rule no-exceptions "failures are returned, never thrown: no throw, try or catch in src/ but on a // comment line or in a string (src/ui/langtable.cpp's texts aside)" \
    'git grep -nwE "throw|try|catch" -- "src/*.cpp" "src/*.h" | grep -vE "^[^:]+:[0-9]+:\s*//" | grep -vE "\"[^\"]*\b(try|throw|catch)\b[^\"]*\"" | grep -v "src/ui/langtable.cpp"'
rule coded-returns "no function hands its caller a coded integer: no integer return (nor a seam's or callback's) whose comment gives its values meanings (1 yes, 0 no, -1 closed): an enum class outcome or a result record instead" \
    "python3 '$RULES/codedreturns.py' ."
review result-records "a caller that needs more than yes or no gets a small result record nested in its class or namespace, or an enum class outcome, with the reason as text beside it" \
    "which caller needs more than yes or no, beyond the coded returns a command finds, is judged in review"
rule error-kind "the comment beside each QString* failure out-parameter (named error, why, message, detail or reason, or of any name that the function writes before it returns a failure; in a header, or a source file's own helper) says which kind of text it hands up" \
    "sh '$RULES/errtext.sh' . | grep -vE '^([0-9]+) of \\1 say the kind of their text\$'; python3 '$RULES/errtextlocal.py' .; python3 '$RULES/errparams.py' ."
rule no-string-refs "no function hands text back through a QString& parameter, whatever its name and whatever comment or line break stands beside it" \
    "python3 '$RULES/stringrefs.py' ."

echo; echo "== Names and namespaces"
rule class-names "classes UpperCamel: every class and struct of src/, in headers and source files, whatever stands before or after its name" \
    "python3 '$RULES/typenames.py' ."
rule member-names "private and protected data members m_ (a pimpl is d), in classes of headers and of source files" \
    "python3 '$RULES/members.py' . | grep -vE '::d  \[std::unique_ptr<(Private|Impl)> d\]'"
rule constant-names "constants k then a capital or a digit: every constexpr, every const at namespace scope, every static const data member" \
    "python3 '$RULES/constants.py' ."
rule platform-namespace "the platform layer lives in ktr::platform (every header under src/platform/ declares it)" \
    'git grep -LE "namespace ktr::platform" -- "src/platform/*.h" "src/platform/videomodule/*.h"'
rule test-namespace "test support lives in ktr::test (every header under tests/support/ declares it)" \
    'git grep -LE "namespace ktr::test" -- "tests/support/*.h"'
rule global-classes "application classes are at global scope, each named after its file (the helper classes the rules name aside)" \
    "python3 '$RULES/classnames.py' . | grep -vxE 'src/panel/gridlabels.h: GridLabelCache|src/ui/modalcard.h: ScopedCardRunner|src/ui/screenfit.h: OwnWindowSize|src/ui/windowcorners.h: CompositingSignals'"
rule global-functions "no free function is declared at global scope in a header of src/" \
    "python3 '$RULES/globalfns.py' . | grep -vx 'total 0'"
rule shell-size "MainWindow and SettingsDialog stay shells: at most 100 member functions and 40 data members each" \
    "for c in src/mainwindow/mainwindow.h:MainWindow src/settings/settingsdialog.h:SettingsDialog; do python3 '$RULES/countmembers.py' \${c%%:*} \${c#*:} | awk '\$2 > 100 || \$5 > 40'; done"
rule settings-no-friends "SettingsDialog has no friend: its pages meet it through SettingsPageHost (src/settings/settingspagehost.h), not its private members" \
    'grep -nwE "friend" src/settings/settingsdialog.h | grep -vE "^[0-9]+:\s*//"'
rule class-size "no class of src/ has more than 100 member functions (countmembers.py), but those scripts/rules/largeclasses.txt lists with a reason" \
    "python3 '$RULES/countmembers.py' --over 100 --allow scripts/rules/largeclasses.txt ."
rule no-using-namespace "no using namespace of our own namespaces in src/ (a call names the helper's namespace; std and Qt literals aside)" \
    'git grep -nE "\busing\s+namespace\b" -- "src/*.h" "src/*.cpp" | grep -vE "using\s+namespace\s+(std|Qt)(::\w*[Ll]iterals)+\s*;" | grep -vE "^[^:]+:[0-9]+:\s*//"'
rule namespace-files "the namespaces the rules name live in the file named after them" \
    'for n in logexport:support/logexport protectionrules:lock/protectionrules accountlinks:account/accountlinks selfscripts:market/selfscripts selfremoval:market/selfremoval commandline:app/commandline settingsschema:ui/settingsschema UiBtn:ui/uibtn encoderwire:platform/encoderwire backupdetail:backup/backupinternal iconcachedetail:icons/iconcacheinternal; do grep -qE "^namespace ([a-z:]*::)?${n%%:*}\b" src/${n#*:}.h || echo "src/${n#*:}.h: no namespace ${n%%:*}"; done'
rule ktr-helpers "the ktr helpers the rules name exist" \
    'for n in "saveFileAtomic:src/ui" "serviceUrl:src/ui" "makeNamedTimer:src/ui" "waitFinished:src/backup"; do git grep -qE "\b${n%%:*}\(" -- "${n#*:}/*.h" || echo "ktr::${n%%:*} not declared in ${n#*:}"; done; git grep -qE "namespace ktr::dialogs" -- "src/ui/*.h" && git grep -qE "\bquestion\(" -- src/ui/dialogseams.h || echo "no ktr::dialogs::question"'

echo; echo "== Tests"
rule folder-tests "every tests/<folder>/ with tst_*.cpp registers them with ktr_add_folder_tests" \
    'for d in $(git ls-files "tests/*/tst_*.cpp" | sed "s|/[^/]*$||" | sort -u); do grep -q "ktr_add_folder_tests" "$d/CMakeLists.txt" 2>/dev/null || echo "$d: no ktr_add_folder_tests"; done'
rule test-cmake "a tst_<name>.cmake declares its test: ktr_add_test(<name>, or add_test(NAME <name> for one with an X server of its own" \
    'for c in $(git ls-files "tests/*tst_*.cmake"); do n=$(basename "$c" .cmake); grep -qE "ktr_add_test\($n\b|add_test\(NAME $n\b" "$c" || echo "$c: does not register $n"; done; for c in $(git ls-files "tests/*tst_*.cmake"); do n=$(basename "$c" .cmake); grep -q "ktr_add_test($n\b" "$c" || grep -q "LABELS x11" "$c" || echo "$c: own add_test without the x11 label"; done'
if [ -f "$BUILD/CTestTestfile.cmake" ]; then
    rule ctest-list "every tst_*.cpp runs through ctest (ctest -N lists each)" \
        "ctest --test-dir '$BUILD' -N 2>/dev/null | sed -nE 's/^ *Test +#[0-9]+: //p' | sort -u > /tmp/rules-ctest.\$\$; for t in \$(git ls-files 'tests/*tst_*.cpp' | xargs -n1 basename | sed 's/\.cpp$//'); do grep -qx \"\$t\" /tmp/rules-ctest.\$\$ || echo \"\$t: not in ctest -N\"; done; rm -f /tmp/rules-ctest.\$\$"
else
    skip ctest-list "every tst_*.cpp runs through ctest (ctest -N lists each)" "no build in $BUILD"
fi
rule offscreen "tests run offscreen unless they ask for X11: no test chooses its own platform (the test main's offscreen default, tst_floaticon's screens before its application, tst_platformcore's reading of the variable and a child process's environment aside)" \
    'grep -q "QT_QPA_PLATFORM=offscreen" cmake/KtrHelpers.cmake || echo "cmake/KtrHelpers.cmake: no offscreen"; git grep -nE "QT_QPA_PLATFORM|\"-platform\"|QGuiApplication::setPlatform|platformName\s*=" -- "tests/*.cpp" "tests/*.h" | grep -vE "^tests/(panel/tst_floaticon|platform/tst_platformcore|support/testenv)\.cpp:|\.insert\(QStringLiteral\(\"QT_QPA_PLATFORM\"\)|QStringList\{\"-platform\""; git grep -nE "QT_QPA_PLATFORM=" -- "tests/*CMakeLists.txt" "tests/*.cmake" | grep -v "QT_QPA_PLATFORM=offscreen" | while IFS=: read -r f l rest; do grep -q "LABELS x11" "$f" || echo "$f:$l: not offscreen, and no x11 label"; done'
rule test-main "every test's main gives it its own HOME, XDG folders and TMPDIR: KTR_TEST_MAIN, or prepareEnvironment first" \
    'git ls-files "tests/*tst_*.cpp" | xargs grep -LE "KTR_TEST_MAIN\(|ktr::test::prepareEnvironment\(\)"'
rule private-bus "a test that needs D-Bus starts its own bus (ktr::test::startPrivateBus)" \
    'git grep -lE "QDBus|dbus-daemon|DBUS_SESSION" -- "tests/*tst_*.cpp" | xargs -r grep -L "startPrivateBus"'
rule c-locale "the locale-bound tests run a second time under LANG=C (ktr_add_c_locale_tests)" \
    'grep -q "LANG=C;LC_ALL=C" cmake/KtrHelpers.cmake || echo "no LANG=C in ktr_add_c_locale_tests"; git grep -q "ktr_add_c_locale_tests(" -- "tests/*" || echo "no test registered under LANG=C"'
rule x11-tests "an X11 test gets the x11 label and holds the shared display lock; test.sh runs the suite under xvfb-run" \
    'grep -q "RESOURCE_LOCK x11display" cmake/KtrHelpers.cmake || echo "no display lock"; grep -q "list(APPEND _labels x11)" cmake/KtrHelpers.cmake || echo "no x11 label"; grep -qF "xvfb-run -a -s \"-screen 0 1280x1024x24\"" test.sh || echo "test.sh: no xvfb-run"'
rule test-network "no test, bench or tool sends a request it does not serve itself (FakeServiceHost, or a server of its own) or aims one at a host beyond loopback" \
    "python3 '$RULES/testnet.py' ."
review test-fakes "online behaviour is tested against FakeServiceHost, time comes from an injected clock (ManualClock)" \
    "which test needs the clock is judged in review"
rule no-sleeps "no sleep where a signal can be awaited: each remaining wait for time in tests/ (any spelling: qWait, qSleep, sleeps, an event loop only a timer quits, a spin until a clock runs out) says why in a comment just above: a // comment line of its own among the eight lines above it, with no blank line between" \
    "python3 '$RULES/sleeps.py' ."
rule sanitizers "every test passes under ASan and UBSan: .ci/run runs scripts/test-sanitized.sh, which builds build-asan with KTR_SANITIZE (-fsanitize=address,undefined) and runs ctest there" \
    'grep -vE "^\s*#" .ci/run | grep -qE "^\s*scripts/test-sanitized\.sh\b" || echo ".ci/run: no scripts/test-sanitized.sh"; grep -vE "^\s*#" scripts/test-sanitized.sh | grep -qE "KTR_BUILD_DIR=build-asan .*-DKTR_SANITIZE=ON .*scripts/build\.sh" || echo "scripts/test-sanitized.sh: does not build build-asan with KTR_SANITIZE"; grep -vE "^\s*#" scripts/test-sanitized.sh | grep -qE "ctest --test-dir build-asan" || echo "scripts/test-sanitized.sh: no ctest in build-asan"; grep -qE "^\s*add_compile_options\(-fsanitize=address,undefined\b" CMakeLists.txt || echo "CMakeLists.txt: KTR_SANITIZE does not add -fsanitize=address,undefined"'

rule loopback-suite "the suite runs in a network namespace whose one interface is loopback, up: test.sh and test-sanitized.sh run ctest through scripts/loopback-only.sh, which here makes such a namespace (or stops, saying why)" \
    'for s in test.sh scripts/test-sanitized.sh; do grep -vE "^\s*#" "$s" | sed -e ":a" -e "/\\\\$/N; s/\\\\\n//; ta" | grep -E "\bctest\b" | grep -qE "^\s*(exec\s+)?scripts/loopback-only\.sh\s.*\bctest\b" || echo "$s: ctest does not run through scripts/loopback-only.sh"; done; here=$(readlink /proc/self/ns/net); out=$(scripts/loopback-only.sh bash -c "[ \"\$(readlink /proc/self/ns/net)\" = \"$here\" ] && echo the namespace of the caller; ip -o link show | awk -F\": \" \"{ print \\\$2 }\"; ip -o link show lo | grep -qE \"[<,]UP[,>]\" && echo lo-up; (exec 3<>/dev/tcp/192.0.2.1/9) 2>/dev/null && echo reached" 2>&1); [ "$out" = "lo
lo-up" ] || echo "scripts/loopback-only.sh: not a namespace of its own, of loopback only, up: $out"'
review judgement "each test links only what it tests; related cases are one table with near-miss rows; a reaction inside one subsystem stays in its controller" \
    "judgment: no command shows it"

echo; echo "== Layout of the sources"
rule format-keys ".clang-format says 4 spaces, 120 columns, braces on their own line after classes and functions (as clang-format reads it)" \
    'c=$(clang-format --dump-config --assume-filename=x.cpp 2>&1); for k in "IndentWidth: *4" "ColumnLimit: *120" "UseTab: *Never" "  AfterClass: *true" "  AfterFunction: *true"; do printf "%s\n" "$c" | grep -qxE "$k" || echo ".clang-format: not $k"; done'
rule format "every .cpp and .h of the checkout is laid out as .clang-format says (scripts/check-format.sh, without its package step)" \
    'git ls-files -z "*.cpp" "*.h" | xargs -0 -n 40 -P 4 clang-format --dry-run --Werror 2>&1 | grep -E "error:" | head -20'
rule format-first ".ci/run runs the layout check first" \
    'grep -vE "^\s*(#|$|set |cd |export )" .ci/run | head -1 | grep -q "scripts/check-format.sh" || echo ".ci/run: the layout check is not its first step"'

echo; echo "== Names the rules use"
rule doc-paths "every path the rules name exists" \
    'grep -oE "\`(src|tests|tools|scripts|cmake|bench|docs)/[A-Za-z0-9_./]+\`|\`\.ci/run\`|\`\.clang-format\`" docs/ARCHITECTURE.md | tr -d "\`" | sort -u | while read -r p; do case "$p" in *"<"*) continue;; esac; [ -e "$p" ] || echo "$p"; done'
rule doc-classes "every class the rules name is declared" \
    'grep -oE "\`[A-Z][A-Za-z]+\`" docs/ARCHITECTURE.md | tr -d "\`" | sort -u | grep -vE "^(QFutureWatcher|QFuture|QThreadPool|QThread|QtConcurrent|QIcon|QImage|QObject|QPixmap|HOME|TMPDIR|XDG_RUNTIME_DIR|X11|Host|Seams|KTR_TEST_MAIN|LANG|LC_ALL)$" | grep -vxF -f <(git grep -hE "^\s*((class|struct|enum class|namespace) [A-Za-z_][A-Za-z0-9_]*\b[^;]*|using [A-Za-z_][A-Za-z0-9_]* =.*)$" -- src tests | sed -E "s/^\s*(class|struct|enum class|namespace|using) ([A-Za-z_][A-Za-z0-9_]*).*/\2/" | sort -u)'

echo
echo "$N rules, $FAILS failing, $REVIEWS read in review"
exit $FAILS
