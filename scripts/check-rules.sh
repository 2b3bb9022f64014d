#!/usr/bin/env bash
# The house rules of docs/ARCHITECTURE.md, each with the command that shows it holds.
#   usage: scripts/check-rules.sh [checkout root, default .] [build folder, default <root>/build]
# For each rule: its words, the command, PASS or FAIL and the offending lines. A rule whose command needs a
# build (ctest's list, tst_layers) says SKIP when the build folder has none. Exit status: the number of FAILs.
# Helpers in scripts/rules/ (python3 and awk): classnames.py, members.py, workers.py, globalfns.py,
# countmembers.py, errtext.sh.
set -uo pipefail
ROOT=$(cd "${1:-.}" && pwd)
BUILD=${2:-$ROOT/build}
HERE=$(cd "$(dirname "$0")" && pwd)
RULES=$HERE/rules
cd "$ROOT" || exit 100
FAILS=0
N=0

# rule <words> <command>: PASS when the command prints nothing.
rule()
{
    local words=$1 cmd=$2 out
    N=$((N + 1))
    out=$(bash -c "$cmd" 2>&1)
    printf '\n[%02d] %s\n     $ %s\n' "$N" "$words" "$cmd"
    if [ -z "$out" ]; then
        echo "     PASS"
    else
        echo "     FAIL"
        printf '%s\n' "$out" | sed 's/^/       /'
        FAILS=$((FAILS + 1))
    fi
}

skip()
{
    N=$((N + 1))
    printf '\n[%02d] %s\n     SKIP: %s\n' "$N" "$1" "$2"
}

echo "rules of $ROOT/docs/ARCHITECTURE.md at $(git -C "$ROOT" rev-parse --short HEAD 2>/dev/null)"

echo; echo "== Shape"
rule "each folder under src/ builds ktr_<folder> with ktr_add_library (resources/ is Qt's resource library)" \
    'for d in src/*/; do f=$(basename "$d"); [ "$f" = resources ] && continue; grep -q "ktr_add_library($f\b" "$d/CMakeLists.txt" || echo "src/$f/CMakeLists.txt: no ktr_add_library($f"; done'
rule "adding a .cpp or .h needs no CMake edit: no folder list names its own sources (app's main.cpp, platform/videomodule and resources aside)" \
    'git grep -nE "\b[A-Za-z0-9_]+\.(cpp|h)\b" -- "src/*/CMakeLists.txt" | grep -vE "^src/platform/videomodule/|^src/resources/|:\s*#|add_executable\(kestrune-panel main\.cpp\)|videomodule/|set_property\(SOURCE|main\\\\\\\\\.cpp"'
rule "every folder under src/ has a row in the layer table of the rules and of tests/arch/tst_layers.cpp" \
    'for d in src/*/; do f=$(basename "$d"); grep -qE "^\| [0-9]* *\| .*\`$f/\`" docs/ARCHITECTURE.md || echo "docs: no row for $f/"; grep -qE "(insert\(QStringLiteral\(\"$f\"\)|\"$f\")" tests/arch/tst_layers.cpp || echo "tst_layers: no row for $f"; done'
if [ -x "$BUILD/tests/arch/tst_layers" ]; then
    rule "a folder includes only its own headers and those its row names (tst_layers)" \
        "QT_QPA_PLATFORM=offscreen '$BUILD/tests/arch/tst_layers' -silent >/tmp/rules-layers.\$\$ 2>&1 || cat /tmp/rules-layers.\$\$; rm -f /tmp/rules-layers.\$\$"
else
    skip "a folder includes only its own headers and those its row names (tst_layers)" "no $BUILD/tests/arch/tst_layers"
fi
rule "nothing outside src/platform/ (src, tests, bench, tools) includes X11, xcb, OpenSSL, FFmpeg or libarchive headers" \
    'git grep -nE "^\s*#\s*include\s*[<\"](X11/|xcb/|openssl/|libav|libsw|archive\.h|archive_entry\.h)" -- src tests bench tools ":!src/platform"'
rule "tests/ mirrors the folders: every src/<folder> (resources/ aside) has tests/<folder>/" \
    'for d in src/*/; do f=$(basename "$d"); [ "$f" = resources ] || [ -d "tests/$f" ] || echo "no tests/$f/"; done'
rule "tools/servicehost/ builds ktr-servicehost" \
    'grep -qE "add_executable\(ktr-servicehost\b" tools/servicehost/CMakeLists.txt || echo "tools/servicehost/CMakeLists.txt: no ktr-servicehost"'
rule "bench/ holds bench_<what> programs (and the helpers the rules name), never run by ctest" \
    'ls bench | grep -vE "^(CMakeLists\.txt|bench_[a-z_]+\.(cpp|cmake|sh|figures)|bench[a-z]+\.h|startup_emptywindow\.cpp|idle_floor\.cpp)$"; git grep -n "add_test" -- bench'
rule "scripts/ holds the package list, the build, the sanitized run and the layout check" \
    'for s in deps.sh build.sh test-sanitized.sh check-format.sh; do [ -x scripts/$s ] || echo "scripts/$s missing or not executable"; done'

echo; echo "== Controllers"
CONTROLLERS="lock/LockController backup/BackupScheduler account/SessionController market/UpdateChecker support/SupportPoller recorder/RecorderButton backup/BackupJobs"
PARTS="WindowOnline WindowLock ProgramMaintenance TrayController WindowStateController FirstPaintSteps WindowFiles SettingsBridge ItemMenuController FloatingIcons WindowSearch WindowBackground IconQueue InvalidPathCheck"
rule "every controller the rules name is a non-widget QObject in the folder they name" \
    "for c in $CONTROLLERS; do git grep -qE \"^class \${c#*/} : public QObject\" -- \"src/\${c%/*}/\" || echo \"\$c: no 'class \${c#*/} : public QObject' in src/\${c%/*}/\"; done; for c in $PARTS; do git grep -qE \"^class \$c : public QObject\" -- src/mainwindow/ || echo \"mainwindow/\$c: no 'class \$c : public QObject'\"; done"
rule "each part of the main window has a test of its own (FirstPaintSteps and FloatingIcons: of theirs or their owner's)" \
    "for c in $PARTS; do h=\$(git grep -lE \"^class \$c : public QObject\" -- src/mainwindow/ | head -1); b=\$(basename \"\$h\" .h); case \$c in FloatingIcons) t=tests/mainwindow/tst_itemmenucontroller.cpp;; *) t=tests/mainwindow/tst_\$b.cpp;; esac; [ -f \"\$t\" ] && grep -qw \"\$c\" \"\$t\" || echo \"\$c (\$h): no \$t naming it\"; done"
rule "a subsystem's controller never includes another subsystem's headers" \
    "for c in $CONTROLLERS; do d=\${c%/*}; f=\$(git grep -lE \"^class \${c#*/} : public QObject\" -- src/\$d/ | head -1); for s in \$f \${f%.h}.cpp \${f%.h}_*.cpp; do [ -f \"\$s\" ] && grep -nE '#include \"(lock|backup|account|recorder|market|support|settings|preview|mainwindow|app)/' \"\$s\" | grep -v \"\\\"\$d/\" | sed \"s|^|\$s:|\"; done; done"
rule "MainWindow connects the reactions across subsystems: signed out, token changed, lock engaged" \
    'git grep -q "SessionController::signedOut" -- src/mainwindow || echo "no signedOut connection"; git grep -q "SessionController::tokenChanged" -- src/mainwindow || echo "no tokenChanged connection"; git grep -q "LockController::engaged" -- src/mainwindow || echo "no engaged connection"; for w in "m_supportChat->clearSession" "setUnreadCount(0)" "m_appMarket->setToken" "m_supportChat->setSession" "m_support->setToken" "closeSettingsDialog()" "hideSearch()" "setMarketLocked(true)"; do git grep -qF "$w" -- src/mainwindow || echo "no $w in src/mainwindow"; done'
rule "losing the session ends the market apps inside SessionController (no sessionLost signal left)" \
    'git grep -q "terminateMarketApps\|m_terminator" -- src/account/sessioncontroller.cpp || echo "SessionController ends no market apps"; git grep -n "sessionLost\|kickedDialog" -- src'

echo; echo "== Threading"
rule "runInBackground and runHeavyInBackground live in src/ui/background.h" \
    'for f in runInBackground runHeavyInBackground; do grep -qE "^[A-Za-z].*\b$f\(" src/ui/background.h || echo "src/ui/background.h: no $f"; done'
rule "the helper returns the job's QFuture" \
    'grep -qE "QFuture<Result> future = QtConcurrent::run\(pool" src/ui/background.h && grep -qE "^\s*return future;" src/ui/background.h || echo "src/ui/background.h: the job'"'"'s QFuture is not returned"'
rule "no QFutureWatcher of our own: only the helper (and tests that count its watchers) name it" \
    'git grep -n QFutureWatcher -- src tools bench | grep -v "^src/ui/background\.\(h\|cpp\):"'
rule "a pool or thread of its own only where the rules name one (else runInBackground)" \
    'git grep -nE "new QThreadPool|QThreadPool::globalInstance\(\)->start|QtConcurrent::(run|map)|new QThread\b|QThread::create|std::thread\(|= std::thread|std::jthread|std::async" -- src | grep -vE "^src/ui/background\.(h|cpp):|^src/(icons/iconcache|icons/iconloader|model/configstore|market/httpdownload|recorder/screenmonitor|mainwindow/videobackground|platform/inputactivity|app/startup|ui/theme|platform/sessionbus|support/supportchatdialog)\.cpp:"'
rule "BackupScheduler waits for its job at quit through ktr::waitFinished" \
    'grep -q "ktr::waitFinished" src/backup/backupscheduler.cpp || echo "src/backup/backupscheduler.cpp: no ktr::waitFinished"'
rule "a thread lowers its priority only on the heavy pool, a download or the recorder, never on the global pool" \
    'git grep -n "lowerCurrentThreadPriority()" -- src | grep -vE "^src/platform/process\.(h|cpp):|^src/ui/background\.h:|^src/market/httpdownload\.cpp:|^src/recorder/screenmonitor\.cpp:"'
rule "a worker captures values, never this, and touches no widget, QPixmap or QIcon" \
    "python3 '$RULES/workers.py' ."

echo; echo "== Errors"
rule "failures are returned, never thrown" \
    'git grep -nwE "throw|try|catch" -- "src/*.cpp" "src/*.h" | grep -vE "^[^:]+:[0-9]+:\s*//" | grep -vE "\"[^\"]*\b(try|throw|catch)\b[^\"]*\"" | grep -v "src/ui/langtable.cpp"'
rule "the result records and outcomes the rules name exist" \
    'grep -q "struct Result" src/market/httpdownload.h || echo "no HttpDownload::Result"; grep -q "struct Result" src/account/authmanager.h || echo "no AuthManager::Result"; grep -q "struct Result" src/support/logexport.h || echo "no logexport::Result"; git grep -q "enum class ExtractResult" -- src/market || echo "no ExtractResult"; grep -q "enum class Outcome" src/recorder/recorderbutton.h || echo "no RecorderButton::Outcome"'
rule "the comment beside each QString* error declaration says which kind of text it hands up" \
    "sh '$RULES/errtext.sh' . | grep -vE '^([0-9]+) of \\1 say the kind of their text\$'"
rule "no QString& out-parameter for a failure's text" \
    'git grep -nE "[(,]\s*QString ?& ?(error|why|message|detail|reason)\b" -- "src/*.h" "src/*.cpp"' 

echo; echo "== Names and namespaces"
rule "classes UpperCamel (no class or struct named in lower case)" \
    'git grep -nE "^\s*(class|struct)\s+[a-z]\w*\s*(:|\{|$)" -- "src/*.h" "src/*.cpp"'
rule "private and protected data members m_ (a pimpl is d)" \
    "python3 '$RULES/members.py' . | grep -vE '::d  \[std::unique_ptr<(Private|Impl)> d\]'"
rule "constants k (constexpr names)" \
    'git grep -nE "^\s*(static\s+|inline\s+)*constexpr\s+[^(=]*\s+[a-jl-zA-Z_]\w*\s*(\[[^]]*\])?\s*(=|\{)" -- src | grep -vE "\bk[A-Z0-9]\w*\s*(\[|=|\{)"'
rule "the platform layer lives in ktr::platform (every header under src/platform/ declares it)" \
    'git grep -LE "namespace ktr::platform" -- "src/platform/*.h" "src/platform/videomodule/*.h"'
rule "test support lives in ktr::test (every header under tests/support/ declares it)" \
    'git grep -LE "namespace ktr::test" -- "tests/support/*.h"'
rule "application classes are at global scope, each named after its file (the helper classes the rules name aside)" \
    "python3 '$RULES/classnames.py' . | grep -vxE 'src/panel/gridlabels.h: GridLabelCache|src/ui/modalcard.h: ScopedCardRunner|src/ui/screenfit.h: OwnWindowSize|src/ui/windowcorners.h: CompositingSignals'"
rule "no free function is declared at global scope in a header of src/" \
    "python3 '$RULES/globalfns.py' . | grep -vx 'total 0'"
rule "MainWindow and SettingsDialog stay shells: at most 100 member functions and 40 data members each" \
    "for c in src/mainwindow/mainwindow.h:MainWindow src/settings/settingsdialog.h:SettingsDialog; do python3 '$RULES/countmembers.py' \${c%%:*} \${c#*:} | awk '\$2 > 100 || \$5 > 40'; done"
rule "the namespaces the rules name live in the file named after them" \
    'for n in logexport:support/logexport protectionrules:lock/protectionrules accountlinks:account/accountlinks selfscripts:market/selfscripts selfremoval:market/selfremoval commandline:app/commandline settingsschema:ui/settingsschema UiBtn:ui/uibtn encoderwire:platform/encoderwire backupdetail:backup/backupinternal; do grep -qE "^namespace ([a-z:]*::)?${n%%:*}\b" src/${n#*:}.h || echo "src/${n#*:}.h: no namespace ${n%%:*}"; done'
rule "the ktr helpers the rules name exist" \
    'for n in "saveFileAtomic:src/ui" "serviceUrl:src/ui" "makeNamedTimer:src/ui" "waitFinished:src/backup"; do git grep -qE "\b${n%%:*}\(" -- "${n#*:}/*.h" || echo "ktr::${n%%:*} not declared in ${n#*:}"; done; git grep -qE "namespace ktr::dialogs" -- "src/ui/*.h" && git grep -qE "\bquestion\(" -- src/ui/dialogseams.h || echo "no ktr::dialogs::question"'

echo; echo "== Tests"
rule "every tests/<folder>/ with tst_*.cpp registers them with ktr_add_folder_tests" \
    'for d in $(git ls-files "tests/*/tst_*.cpp" | sed "s|/[^/]*$||" | sort -u); do grep -q "ktr_add_folder_tests" "$d/CMakeLists.txt" 2>/dev/null || echo "$d: no ktr_add_folder_tests"; done'
rule "a tst_<name>.cmake declares its test: ktr_add_test(<name>, or add_test(NAME <name> for one with an X server of its own" \
    'for c in $(git ls-files "tests/*tst_*.cmake"); do n=$(basename "$c" .cmake); grep -qE "ktr_add_test\($n\b|add_test\(NAME $n\b" "$c" || echo "$c: does not register $n"; done; for c in $(git ls-files "tests/*tst_*.cmake"); do n=$(basename "$c" .cmake); grep -q "ktr_add_test($n\b" "$c" || grep -q "LABELS x11" "$c" || echo "$c: own add_test without the x11 label"; done'
if [ -f "$BUILD/CTestTestfile.cmake" ]; then
    rule "every tst_*.cpp runs through ctest (ctest -N lists each)" \
        "ctest --test-dir '$BUILD' -N 2>/dev/null | sed -nE 's/^ *Test +#[0-9]+: //p' | sort -u > /tmp/rules-ctest.\$\$; for t in \$(git ls-files 'tests/*tst_*.cpp' | xargs -n1 basename | sed 's/\.cpp$//'); do grep -qx \"\$t\" /tmp/rules-ctest.\$\$ || echo \"\$t: not in ctest -N\"; done; rm -f /tmp/rules-ctest.\$\$"
else
    skip "every tst_*.cpp runs through ctest (ctest -N lists each)" "no build in $BUILD"
fi
rule "tests run offscreen unless they ask for X11" \
    'grep -q "QT_QPA_PLATFORM=offscreen" cmake/KtrHelpers.cmake || echo "cmake/KtrHelpers.cmake: no offscreen"'
rule "every test's main gives it its own HOME, XDG folders and TMPDIR: KTR_TEST_MAIN, or prepareEnvironment first" \
    'git ls-files "tests/*tst_*.cpp" | xargs grep -LE "KTR_TEST_MAIN\(|ktr::test::prepareEnvironment\(\)"'
rule "a test that needs D-Bus starts its own bus (ktr::test::startPrivateBus)" \
    'git grep -lE "QDBus|dbus-daemon|DBUS_SESSION" -- "tests/*tst_*.cpp" | xargs -r grep -L "startPrivateBus"'
rule "the locale-bound tests run a second time under LANG=C (ktr_add_c_locale_tests)" \
    'grep -q "LANG=C;LC_ALL=C" cmake/KtrHelpers.cmake || echo "no LANG=C in ktr_add_c_locale_tests"; git grep -q "ktr_add_c_locale_tests(" -- "tests/*" || echo "no test registered under LANG=C"'
rule "an X11 test gets the x11 label and holds the shared display lock; test.sh runs the suite under xvfb-run" \
    'grep -q "RESOURCE_LOCK x11display" cmake/KtrHelpers.cmake || echo "no display lock"; grep -q "list(APPEND _labels x11)" cmake/KtrHelpers.cmake || echo "no x11 label"; grep -qF "xvfb-run -a -s \"-screen 0 1280x1024x24\"" test.sh || echo "test.sh: no xvfb-run"'
rule "FakeServiceHost and ManualClock exist for the tests" \
    '[ -f tests/support/fakeservicehost.h ] || echo "no tests/support/fakeservicehost.h"; git grep -qE "(class|struct) ManualClock\b" -- tests/support || echo "no ManualClock in tests/support"'
rule "no sleep where a signal can be awaited: each remaining qWait or sleep in tests/ says why in a comment just above" \
    'git grep -nE "QTest::qWait\(|QThread::(m|u)?sleep\(|usleep\(|std::this_thread::sleep|nanosleep\(" -- "tests/*.cpp" "tests/*.h" | while IFS=: read -r f l _; do s=$((l > 8 ? l - 8 : 1)); sed -n "${s},${l}p" "$f" | grep -q "//" || echo "$f:$l: no comment says why"; done'
rule "every test passes under ASan and UBSan: the sanitized run exists and builds into build-asan" \
    'grep -q "build-asan" scripts/test-sanitized.sh || echo "scripts/test-sanitized.sh: no build-asan"'

skip "each test links only what it tests; no test reaches the network beyond loopback; related cases are one table with near-miss rows; a reaction inside one subsystem stays in its controller" \
    "judgment, read in review: no command shows it"

echo; echo "== Layout of the sources"
rule ".clang-format says 4 spaces, 120 columns, braces on their own line after classes and functions" \
    'grep -qE "IndentWidth: *4" .clang-format || echo "IndentWidth"; grep -qE "ColumnLimit: *120" .clang-format || echo "ColumnLimit"; grep -qE "AfterClass: *true" .clang-format || echo "AfterClass"; grep -qE "AfterFunction: *true" .clang-format || echo "AfterFunction"'
rule "every .cpp and .h of the checkout is laid out as .clang-format says (scripts/check-format.sh, without its package step)" \
    'git ls-files -z "*.cpp" "*.h" | xargs -0 clang-format --dry-run --Werror 2>&1 | grep -E "error:" | head -20'
rule ".ci/run runs the layout check first" \
    'grep -vE "^\s*(#|$|set |cd |export )" .ci/run | head -1 | grep -q "scripts/check-format.sh" || echo ".ci/run: the layout check is not its first step"'

echo; echo "== Names the rules use"
rule "every path the rules name exists" \
    'grep -oE "\`(src|tests|tools|scripts|cmake|bench|docs)/[A-Za-z0-9_./]+\`|\`\.ci/run\`|\`\.clang-format\`" docs/ARCHITECTURE.md | tr -d "\`" | sort -u | while read -r p; do case "$p" in *"<"*) continue;; esac; [ -e "$p" ] || echo "$p"; done'
rule "every class the rules name is declared" \
    'grep -oE "\`[A-Z][A-Za-z]+\`" docs/ARCHITECTURE.md | tr -d "\`" | sort -u | grep -vE "^(QFutureWatcher|QFuture|QIcon|QImage|QObject|QPixmap|HOME|TMPDIR|XDG_RUNTIME_DIR|X11|Host|Seams|KTR_TEST_MAIN|LANG|LC_ALL)$" | while read -r c; do git grep -qE "^\s*((class|struct|enum class|namespace) $c\b[^;]*|using $c =.*)$" -- src tests || echo "$c"; done'

echo
echo "$N rules, $FAILS failing"
exit $FAILS
