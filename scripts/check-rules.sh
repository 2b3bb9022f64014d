#!/usr/bin/env bash
# The house rules of docs/ARCHITECTURE.md, each with the command that shows it holds.
#   usage: scripts/check-rules.sh [checkout root, default .] [build folder, default <root>/build] [key...]
# For each rule: its key and words, the command, PASS or FAIL and the offending lines. A rule whose command needs
# a build (ctest's list, tst_layers) says SKIP when the build folder has none; a rule no command can show says
# REVIEW (it is read in review), never PASS. Given keys, only those rules run. Exit status: the number of FAILs.
# Helpers in scripts/rules/ (python3 and awk): classnames.py, members.py, workers.py, globalfns.py,
# countmembers.py (with its list largeclasses.txt), errtext.sh. tests/arch/tst_checkrules.sh plants a breach of
# each rule in a copy of the checkout and expects that rule to fail.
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
if [ -x "$BUILD/tests/arch/tst_layers" ]; then
    rule layers "a folder includes only its own headers and those its row names (tst_layers)" \
        "QT_QPA_PLATFORM=offscreen KTR_LAYERS_SRC='$ROOT/src' '$BUILD/tests/arch/tst_layers' -silent >/tmp/rules-layers.\$\$ 2>&1 || cat /tmp/rules-layers.\$\$; rm -f /tmp/rules-layers.\$\$"
else
    skip layers "a folder includes only its own headers and those its row names (tst_layers)" "no $BUILD/tests/arch/tst_layers"
fi
rule system-headers "nothing outside src/platform/ (src, tests, bench, tools) includes X11, xcb, OpenSSL, FFmpeg or libarchive headers" \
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
PARTS="WindowOnline WindowLock ProgramMaintenance TrayController WindowStateController FirstPaintSteps WindowFiles SettingsBridge ItemMenuController FloatingIcons WindowSearch WindowBackground IconQueue InvalidPathCheck"
rule controllers "every controller the rules name is a non-widget QObject in the folder they name" \
    "for c in $CONTROLLERS; do git grep -qE \"^class \${c#*/} : public QObject\" -- \"src/\${c%/*}/\" || echo \"\$c: no 'class \${c#*/} : public QObject' in src/\${c%/*}/\"; done; for c in $PARTS; do git grep -qE \"^class \$c : public QObject\" -- src/mainwindow/ || echo \"mainwindow/\$c: no 'class \$c : public QObject'\"; done"
rule part-tests "each part of the main window has a test of its own (FirstPaintSteps and FloatingIcons: of theirs or their owner's)" \
    "for c in $PARTS; do h=\$(git grep -lE \"^class \$c : public QObject\" -- src/mainwindow/ | head -1); b=\$(basename \"\$h\" .h); case \$c in FloatingIcons) t=tests/mainwindow/tst_itemmenucontroller.cpp;; *) t=tests/mainwindow/tst_\$b.cpp;; esac; [ -f \"\$t\" ] && grep -qw \"\$c\" \"\$t\" || echo \"\$c (\$h): no \$t naming it\"; done"
rule controller-includes "a subsystem's controller never includes another subsystem's headers" \
    "for c in $CONTROLLERS; do d=\${c%/*}; f=\$(git grep -lE \"^class \${c#*/} : public QObject\" -- src/\$d/ | head -1); for s in \$f \${f%.h}.cpp \${f%.h}_*.cpp; do [ -f \"\$s\" ] && grep -nE '#include \"(lock|backup|account|recorder|market|support|settings|preview|mainwindow|app)/' \"\$s\" | grep -v \"\\\"\$d/\" | sed \"s|^|\$s:|\"; done; done"
rule settings-actions "the settings dialog runs the backups through SettingsActions: no file of src/settings/ holds a BackupJobs or calls a function of BackupJobs or BackupEngine (their records, operations and texts aside)" \
    'git grep -nE "\bBackup(Jobs|Engine)::[a-z]\w*\s*\(|\bBackupJobs\s*[*&]|<\s*BackupJobs\s*>|\bBackupJobs\s+[A-Za-z_]\w*\s*[;({=]" -- "src/settings/*.h" "src/settings/*.cpp" | grep -vE "^[^:]+:[0-9]+:\s*//"'
rule cross-reactions "MainWindow connects the reactions across subsystems: signed out, token changed, lock engaged (in code, not in a comment)" \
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
rule own-threads "a pool or thread of its own only where the rules name one (else runInBackground): no other file of src/ names QThreadPool, a QThread object or subclass, std::thread, std::jthread, std::async, QtConcurrent or pthread_create" \
    'git grep -nE "\bQThreadPool\b|\bQThread\b|\bstd::(thread|jthread|async)\b|\bQtConcurrent\b|\bpthread_create\b" -- "src/*.h" "src/*.cpp" | grep -vE "^[^:]+:[0-9]+:\s*(#\s*include|//|class QThread(Pool)?;)" | grep -vE "\bQThread::(currentThread|isMainThread|idealThreadCount|yieldCurrentThread|(m|u)?sleep)\b" | grep -vE "^src/ui/background\.(h|cpp):|^src/(icons/iconsnapqueue|icons/iconloader|model/configstore|market/httpdownload|recorder/screenmonitor|mainwindow/videobackground|platform/inputactivity|app/startup|ui/theme|platform/sessionbus|support/supportchatdialog)\.(h|cpp):"'
rule scheduler-waits "BackupScheduler waits for its job at quit through ktr::waitFinished" \
    'grep -vE "^\s*//" src/backup/backupscheduler.cpp | grep -q "ktr::waitFinished(" || echo "src/backup/backupscheduler.cpp: no ktr::waitFinished"'
rule lowered-threads "a thread lowers its priority only on the heavy pool, a download or the recorder, never on the global pool" \
    'git grep -n "lowerCurrentThreadPriority()" -- src | grep -vE "^src/platform/process\.(h|cpp):|^src/ui/background\.h:|^src/market/httpdownload\.cpp:|^src/recorder/screenmonitor\.cpp:"'
rule worker-captures "a worker captures values, never this, and touches no widget, QPixmap or QIcon" \
    "python3 '$RULES/workers.py' ."

echo; echo "== Errors"
rule no-exceptions "failures are returned, never thrown" \
    'git grep -nwE "throw|try|catch" -- "src/*.cpp" "src/*.h" | grep -vE "^[^:]+:[0-9]+:\s*//" | grep -vE "\"[^\"]*\b(try|throw|catch)\b[^\"]*\"" | grep -v "src/ui/langtable.cpp"'
review result-records "a caller that needs more than yes or no gets a small result record nested in its class or namespace, or an enum class outcome, with the reason as text beside it" \
    "which caller needs more than yes or no is judged in review"
rule error-kind "the comment beside each QString* failure out-parameter (error, why, message, detail, reason; in a header, or a source file's own helper) says which kind of text it hands up" \
    "sh '$RULES/errtext.sh' . | grep -vE '^([0-9]+) of \\1 say the kind of their text\$'; python3 '$RULES/errtextlocal.py' ."
rule no-string-refs "no function hands text back through a QString& parameter, whatever its name" \
    'git grep -nE "(^|[(,<])\s*QString\s*&\s*[A-Za-z_0-9]*\s*([,)>]|\$)" -- "src/*.h" "src/*.cpp"'

echo; echo "== Names and namespaces"
rule class-names "classes UpperCamel (no class or struct named in lower case)" \
    'git grep -nE "^\s*(class|struct)\s+[a-z]\w*\s*(:|\{|$)" -- "src/*.h" "src/*.cpp"'
rule member-names "private and protected data members m_ (a pimpl is d)" \
    "python3 '$RULES/members.py' . | grep -vE '::d  \[std::unique_ptr<(Private|Impl)> d\]'"
rule constant-names "constants k (constexpr names)" \
    'git grep -nE "^\s*(static\s+|inline\s+)*constexpr\s+[^(=]*\s+[a-jl-zA-Z_]\w*\s*(\[[^]]*\])?\s*(=|\{)" -- src | grep -vE "\bk[A-Z0-9]\w*\s*(\[|=|\{)"'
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
review test-fakes "online behaviour is tested against FakeServiceHost, time comes from an injected clock (ManualClock)" \
    "which test needs the service or the clock is judged in review"
rule no-sleeps "no sleep where a signal can be awaited: each remaining qWait or sleep in tests/ says why in a comment just above" \
    'git grep -nE "QTest::qWait\(|QThread::(m|u)?sleep\(|usleep\(|std::this_thread::sleep|nanosleep\(" -- "tests/*.cpp" "tests/*.h" | while IFS=: read -r f l _; do s=$((l > 8 ? l - 8 : 1)); sed -n "${s},${l}p" "$f" | grep -q "//" || echo "$f:$l: no comment says why"; done'
rule sanitizers "every test passes under ASan and UBSan: .ci/run runs scripts/test-sanitized.sh, which builds build-asan with KTR_SANITIZE (-fsanitize=address,undefined) and runs ctest there" \
    'grep -vE "^\s*#" .ci/run | grep -qE "^\s*scripts/test-sanitized\.sh\b" || echo ".ci/run: no scripts/test-sanitized.sh"; grep -vE "^\s*#" scripts/test-sanitized.sh | grep -qE "KTR_BUILD_DIR=build-asan .*-DKTR_SANITIZE=ON .*scripts/build\.sh" || echo "scripts/test-sanitized.sh: does not build build-asan with KTR_SANITIZE"; grep -vE "^\s*#" scripts/test-sanitized.sh | grep -qE "ctest --test-dir build-asan" || echo "scripts/test-sanitized.sh: no ctest in build-asan"; grep -qE "^\s*add_compile_options\(-fsanitize=address,undefined\b" CMakeLists.txt || echo "CMakeLists.txt: KTR_SANITIZE does not add -fsanitize=address,undefined"'

review judgement "each test links only what it tests; no test reaches the network beyond loopback; related cases are one table with near-miss rows; a reaction inside one subsystem stays in its controller" \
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
    'grep -oE "\`[A-Z][A-Za-z]+\`" docs/ARCHITECTURE.md | tr -d "\`" | sort -u | grep -vE "^(QFutureWatcher|QFuture|QThreadPool|QThread|QtConcurrent|QIcon|QImage|QObject|QPixmap|HOME|TMPDIR|XDG_RUNTIME_DIR|X11|Host|Seams|KTR_TEST_MAIN|LANG|LC_ALL)$" | while read -r c; do git grep -qE "^\s*((class|struct|enum class|namespace) $c\b[^;]*|using $c =.*)$" -- src tests || echo "$c"; done'

echo
echo "$N rules, $FAILS failing, $REVIEWS read in review"
exit $FAILS
