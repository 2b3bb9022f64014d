#!/usr/bin/env bash
# The house rules' checker (scripts/check-rules.sh) against breaches planted one at a time in a copy of the
# checkout: the untouched copy passes every rule (or says SKIP or REVIEW), each row below plants one breach, in
# more than one spelling per rule, and expects its rule to FAIL; the near-miss rows plant what the rule allows
# and expect PASS. A breach is planted as a file of its own or inside a real file of the tree (among them a
# file the rule allows something: a second thread where one is allowed). Every rule the checker passes has a row
# here, so a new rule comes with its breaches. A row may also name what the checker's output must say, so a rule
# that reads what the compiler sees fails for the site planted, not for a source it could not parse.
#   usage: tst_checkrules.sh <checkout> [build folder: tst_layers and ctest's list, else those rules say SKIP]
set -uo pipefail
SRC=$(cd "$1" && pwd)
BUILD=$(cd "${2:-/nonexistent}" 2>/dev/null && pwd || echo /nonexistent)
WORK=$(mktemp -d "${TMPDIR:-/tmp}/checkrules.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
WORKERS=${KTR_CHECKRULES_JOBS:-3}
TREE=$WORK/tree0
mkdir "$TREE"
# What the checkout tracks or would (not what it ignores), as it stands in the working tree.
(cd "$SRC" && git ls-files -z --cached --others --exclude-standard | tar --null --ignore-failed-read -T - -cf - 2>/dev/null) | tar -xf - -C "$TREE"
export GIT_CONFIG_NOSYSTEM=1 GIT_AUTHOR_NAME=t GIT_AUTHOR_EMAIL=t@localhost GIT_COMMITTER_NAME=t \
    GIT_COMMITTER_EMAIL=t@localhost
git -C "$TREE" init -q && git -C "$TREE" add -A && git -C "$TREE" commit -qm tree || exit 1
# The rows run on a few copies at once, each put back after its row.
for ((w = 1; w < WORKERS; ++w)); do git clone -q "$TREE" "$WORK/tree$w" || exit 1; done

FAILED=0
declare -A COVERED
KEYS=()
WANTS=()
WHATS=()
PLANTS=()
SAYS=()

check() # <keys...>: the checker's output for those rules of the copy
{
    "$TREE/scripts/check-rules.sh" "$TREE" "$BUILD" "$@" 2>&1
}

# What a row plants with, in the copy's root.
put() # <file> <text>: a new file
{
    mkdir -p "$(dirname "$1")" && printf '%s\n' "$2" >"$1"
}
append() # <file> <text>
{
    printf '%s\n' "$2" >>"$1"
}
subst() # <file> <text> <replacement>: every occurrence; fails when the text is not there
{
    python3 - "$@" <<'EOF'
import sys
path, old, new = sys.argv[1:4]
text = open(path, encoding="utf-8").read()
if old not in text:
    sys.exit(f"{path}: no {old!r}")
open(path, "w", encoding="utf-8").write(text.replace(old, new))
EOF
}
datamembers() # <header> <class>: how many data members countmembers.py finds
{
    python3 scripts/rules/countmembers.py "$1" "$2" | awk '{ print $5 }'
}
functions() # <header> <class>: how many member functions
{
    python3 scripts/rules/countmembers.py "$1" "$2" | awk '{ print $2 }'
}
members() # <count> <kind>: that many member declarations, one a line
{
    local i
    for ((i = 0; i < $1; ++i)); do
        case $2 in
        fn) printf '    void step%d();\n' "$i" ;;
        data) printf '    int m_extra%d = 0;\n' "$i" ;;
        esac
    done
}

# row <key> <expected PASS|FAIL> <what> <plant> [<pattern the output must hold>]: a row of the table, run below.
row()
{
    KEYS+=("$1")
    WANTS+=("$2")
    WHATS+=("$3")
    PLANTS+=("$4")
    SAYS+=("${5:-}")
    [ "$2" = FAIL ] && COVERED[$1]=1
}

# run_row <index> <copy>: plants the row's breach, runs its one rule, puts the copy back; says ok or FAIL.
run_row()
{
    local key=${KEYS[$1]} want=${WANTS[$1]} what=${WHATS[$1]} says=${SAYS[$1]} TREE=$2 out got status
    if ! (cd "$TREE" && eval "${PLANTS[$1]}") >"$TREE.plant.log" 2>&1; then
        echo "FAIL  $key: $what: the breach could not be planted: $(cat "$TREE.plant.log")"
    else
        git -C "$TREE" add -A >/dev/null 2>&1
        out=$(check "$key")
        status=$?
        got=$(printf '%s\n' "$out" | sed -nE 's/^     (PASS|FAIL|SKIP|REVIEW).*/\1/p' | head -1)
        # The exit status counts the failing rules: CI stops on it, not on the words.
        [ "$got" = FAIL ] && [ "$status" -ne 1 ] && got="FAIL with exit status $status"
        [ "$got" = PASS ] && [ "$status" -ne 0 ] && got="PASS with exit status $status"
        if [ "$got" = "$want" ] && [ -n "$says" ] && ! printf '%s\n' "$out" | grep -qE -- "$says"; then
            echo "FAIL  $key: $what: $got, but the checker did not say /$says/"
            printf '%s\n' "$out" | tail -n 8 | sed 's/^/        /'
        elif [ "$got" = "$want" ]; then
            echo "ok    $key: $what ($got)"
        else
            echo "FAIL  $key: $what: expected $want, the checker said ${got:-nothing}"
            printf '%s\n' "$out" | tail -n 8 | sed 's/^/        /'
        fi
    fi
    git -C "$TREE" reset -q --hard && git -C "$TREE" clean -qfdx
}

# The untouched copy: no FAIL, and the exit status says so.
BASE=$(check)
status=$?
if [ $status -ne 0 ] || printf '%s\n' "$BASE" | grep -qx "     FAIL"; then
    echo "FAIL  the untouched checkout does not pass (exit $status):"
    printf '%s\n' "$BASE" | grep -B3 -A10 -x "     FAIL"
    exit 1
fi
echo "ok    the untouched checkout passes: $(printf '%s\n' "$BASE" | tail -1)"

# Without clang the rules that read what the compiler sees fail and say why: they never pass unchecked.
if [ -f "$BUILD/compile_commands.json" ]; then
    mkdir "$WORK/noclang"
    for f in /usr/bin/* /usr/local/bin/*; do
        case ${f##*/} in clang* | '*') ;; *) ln -sf "$f" "$WORK/noclang/" ;; esac
    done
    out=$(PATH=$WORK/noclang check picture-gate write-gate)
    status=$?
    if [ $status -eq 2 ] && [ "$(printf '%s\n' "$out" | grep -c "no clang-query on PATH")" -eq 2 ]; then
        echo "ok    picture-gate, write-gate: without clang, both FAIL and say so"
    else
        echo "FAIL  picture-gate, write-gate: without clang, expected both to FAIL for it (exit $status):"
        printf '%s\n' "$out" | tail -n 12 | sed 's/^/        /'
        FAILED_NOCLANG=1
    fi
fi

H='#pragma once'
# == Shape
row folder-library FAIL "a folder built with add_library" \
    'put src/extra/CMakeLists.txt "add_library(ktr_extra STATIC x.cpp)"; put src/extra/x.cpp "int x;"'
row folder-library FAIL "a folder's library under another name" 'subst src/lock/CMakeLists.txt "ktr_add_library(lock" "ktr_add_library(locks"'
row no-source-lists FAIL "target_sources naming a file" 'append src/lock/CMakeLists.txt "target_sources(ktr_lock PRIVATE lockdialog.cpp)"'
row no-source-lists FAIL "a source list over lines" 'append src/backup/CMakeLists.txt "set(EXTRA
    backupengine.h
)"'
row layer-rows FAIL "a folder no layer row names" 'put src/extra/CMakeLists.txt "ktr_add_library(extra)"'
row layer-rows FAIL "a folder's row gone from the rules" 'subst docs/ARCHITECTURE.md "| 2 | \`icons/\` |" "| 2 | icons |"'
if [ -x "$BUILD/tests/arch/tst_layers" ]; then
    row layers FAIL "ui/ includes the main window" 'put src/ui/zzbreach.cpp "#include \"mainwindow/mainwindow.h\""'
    row layers FAIL "model/ includes a panel header" 'put src/model/zzbreach.h "#include \"panel/icongrid.h\""'
    row layers FAIL "a real ui/ file climbs to the main window" \
        'subst src/ui/theme.cpp "#include \"ui/theme.h\"" "#include \"ui/theme.h\"
#include \"../mainwindow/mainwindow.h\""'
    row layers FAIL "a real model/ file includes the panel, angled" \
        'subst src/model/panelmodel.cpp "#include \"model/panelmodel.h\"" "#include \"model/panelmodel.h\"
#include <panel/icongrid.h>"'
    row layers FAIL "a header of ui/ that is a link to the main window's" \
        'ln -s ../mainwindow/mainwindow.h src/ui/zzlink.h; subst src/ui/theme.cpp "#include \"ui/theme.h\"" "#include \"ui/theme.h\"
#include \"zzlink.h\""'
    row layers PASS "near miss: a real panel/ file climbs to ui/" \
        'subst src/panel/sidebar.cpp "#include \"panel/sidebar.h\"" "#include \"panel/sidebar.h\"
#include \"../ui/theme.h\""'
    # What the compiler opens, whatever spelled it: the build's record of the file is stale in the copy, so the
    # preprocessor lists it again there.
    row layers FAIL "a real ui/ file names the main window by a macro" \
        'subst src/ui/theme.cpp "#include \"ui/theme.h\"" "#include \"ui/theme.h\"
#define ZZ_HEADER \"mainwindow/mainwindow.h\"
#include ZZ_HEADER"'
    row layers PASS "near miss: a real ui/ file names a platform header by a macro" \
        'subst src/ui/theme.cpp "#include \"ui/theme.h\"" "#include \"ui/theme.h\"
#define ZZ_HEADER \"platform/clock.h\"
#include ZZ_HEADER"'
    row layers FAIL "a real ui/ file takes in a fragment that includes the main window" \
        'put src/ui/zzparts.inc "#include \"mainwindow/mainwindow.h\""; subst src/ui/theme.cpp "#include \"ui/theme.h\"" "#include \"ui/theme.h\"
#include \"ui/zzparts.inc\""'
    row layers PASS "near miss: a fragment that includes a platform header" \
        'put src/ui/zzparts.inc "#include \"platform/clock.h\""; subst src/ui/theme.cpp "#include \"ui/theme.h\"" "#include \"ui/theme.h\"
#include \"ui/zzparts.inc\""'
    row layers FAIL "a real ui/ file takes in a test's header" \
        'subst src/ui/theme.cpp "#include \"ui/theme.h\"" "#include \"ui/theme.h\"
#include \"../../tests/support/manualclock.h\""'
    row layers FAIL "a source of src/ the build does not compile" 'put src/ui/zznew.cpp "int zzNew = 0;"'
fi
row system-headers FAIL "an X11 header in ui/" 'put src/ui/zzbreach.cpp "#include <X11/Xlib.h>"'
row system-headers FAIL "an OpenSSL header in a test, spaced" 'put tests/ui/zzbreach.h "#  include <openssl/evp.h>"'
row system-headers FAIL "libarchive in a bench" 'put bench/benchzz.h "#include \"archive.h\""'
row tests-mirror FAIL "a folder's tests gone" 'git rm -rq tests/recorder'
row tests-mirror FAIL "support's tests gone, the shared test folder left" 'git rm -q tests/notices/tst_*.cpp'
row servicehost FAIL "the service host built under another name" \
    'subst tools/servicehost/CMakeLists.txt "add_executable(ktr-servicehost" "add_executable(servicehost"'
row bench FAIL "a file that is no bench" 'put bench/helper.cpp "int x;"'
row bench FAIL "a bench run by ctest" 'append bench/CMakeLists.txt "add_test(NAME bench_zz COMMAND bench_zz)"'
row scripts FAIL "the build script not executable" 'chmod -x scripts/build.sh'
row scripts FAIL "the layout check gone" 'git rm -q scripts/check-format.sh'

# == Controllers
row controllers FAIL "a subsystem's controller a widget" \
    'subst src/lock/lockcontroller.h "class LockController : public QObject" "class LockController : public QWidget"'
row controllers FAIL "a part of the main window a widget" \
    'subst src/mainwindow/iconqueue.h "class IconQueue : public QObject" "class IconQueue : public QWidget"'
row part-tests FAIL "a part's test gone" 'git rm -q tests/mainwindow/tst_traycontroller.cpp'
row part-tests FAIL "a part's test that does not name it" 'subst tests/mainwindow/tst_windowsearch.cpp WindowSearch WindowFinder'
row controller-includes FAIL "the lock's controller includes the backups" \
    'subst src/lock/lockcontroller.cpp "#include \"lock/lockcontroller.h\"" "#include \"lock/lockcontroller.h\"
#include \"backup/backupengine.h\""'
row controller-includes FAIL "the session's header includes the market" \
    'subst src/account/sessioncontroller.h "#pragma once" "#pragma once
#include \"market/updatechecker.h\""'
row settings-actions FAIL "the backup page lists a folder itself" \
    'subst src/settings/settingsbackuppage.cpp "m_host.actions()->backupSnapshots(folder)" "BackupEngine::listSnapshots (folder)"'
row settings-actions FAIL "the backup page holds the controller" \
    'subst src/settings/settingsbackuppage.h "    QPointer<BackupProgressDialog> m_progressCard;" "    QPointer<BackupJobs> m_jobs;
    QPointer<BackupProgressDialog> m_progressCard;"'
row settings-actions FAIL "the dialog is handed the controller" \
    'subst src/settings/settingsdialog.h "    SettingsBackupPage* backupPage() const;" "    void setJobs(BackupJobs &jobs);
    SettingsBackupPage* backupPage() const;"'
row settings-actions FAIL "the backup page asks the scheduler whether its folder is a file" \
    'subst src/settings/settingsbackuppage_run.cpp "actions && actions->isBackupDirBlockedByFile(backupDir)" "BackupScheduler::isBlockedByFile(backupDir)"'
row settings-actions FAIL "the scheduler through an alias, in a real file" \
    'append src/settings/settingsbackuppage.cpp "using Sched = BackupScheduler;
bool zzBlocked(const QString& d) { return Sched::isBlockedByFile(d); }"'
row settings-actions FAIL "the engine's listing taken by its address" \
    'append src/settings/settingsbackuppage.cpp "static const auto zzList = &BackupEngine::listSnapshots;"'
row settings-actions FAIL "the start-up's rollback question asked from the dialog" \
    'append src/settings/settingsdialog_actions.cpp "void zzAsk() { rollbackprompt::offerLeftoverRollback(nullptr, QString()); }"'
row settings-actions PASS "near miss: a result, an operation and a text of the controller" \
    'put src/settings/zzbreach.cpp "bool f(const BackupJobs::Result& r, BackupJobs::Op op) { return r.ok && op == BackupJobs::Op::Restore && BackupJobs::kKeptLocalText; }"'
row settings-actions PASS "near miss: the call in a comment, and the progress range helper" \
    'put src/settings/zzbreach.cpp "// BackupEngine::listSnapshots(folder) lists the snapshots
int g(int p) { return backupjobs::rangedProgress(0, 50, p); }"'
row cross-reactions FAIL "a reaction's connection commented out" \
    'subst src/mainwindow/windowlock.cpp "    connect(m_lock, &LockController::engaged" "    // connect(m_lock, &LockController::engaged"'
row cross-reactions FAIL "a reaction's call gone" 'subst src/mainwindow/windowlock.cpp "m_host.setMarketLocked(true);" ""'
row session-ends-apps FAIL "a sessionLost signal back" 'append src/account/sessioncontroller.h "void sessionLost();"'
row session-ends-apps FAIL "the session ends no market apps" \
    'subst src/account/sessioncontroller.cpp "marketapps::terminateMarketApps(&names);" "(void)names;"; subst src/account/sessioncontroller.cpp m_terminator m_ender'

# == Threading
row background-helpers FAIL "the heavy helper renamed" 'subst src/ui/background.h runHeavyInBackground runLongInBackground'
row background-helpers FAIL "the helper gone from its header" 'subst src/ui/background.h "runInBackground(" "runLater("'
row helper-future FAIL "the helper returns no future" 'subst src/ui/background.h "return future;" "return {};"'
row no-watchers FAIL "a watcher member" 'put src/lock/zzbreach.h "QFutureWatcher<int> m_watcher;"'
row no-watchers FAIL "a watcher in a tool" 'put tools/servicehost/zzbreach.cpp "auto* w = new QFutureWatcher<void>(this);"'
row own-threads FAIL "a thread pool object of its own" 'put src/lock/zzbreach.h "class Zz
{
    QThreadPool m_pool;
};"'
row own-threads FAIL "a new pool" 'put src/backup/zzbreach.cpp "static auto* pool = new QThreadPool(nullptr);"'
row own-threads FAIL "a std::jthread" 'put src/backup/zzbreach.cpp "std::jthread worker([] {});"'
row own-threads FAIL "a QThread subclass" 'put src/market/zzbreach.h "class Fetcher : public QThread
{
};"'
row own-threads FAIL "QtConcurrent beside an allowed file" 'put src/icons/zzbreach.cpp "auto f = QtConcurrent::run([] { return 1; });"'
row own-threads FAIL "std::async" 'put src/model/zzbreach.cpp "auto f = std::async(std::launch::async, [] {});"'
row own-threads FAIL "a second pool in the file allowed the layout's writer" \
    'append src/model/configstore.cpp "QThreadPool* zzSecondPool()
{
    static auto* p = new QThreadPool;
    return p;
}"'
row own-threads FAIL "a second thread in the recorder's file" \
    'append src/recorder/screenmonitor.cpp "void zzAgain()
{
    std::thread([] {}).detach();
}"'
row own-threads FAIL "a pool made through an alias, in a real file" \
    'append src/lock/lockcontroller.cpp "using Pool = QThreadPool;
static Pool* zzPool = new Pool;"'
row own-threads FAIL "a container of std::threads" 'append src/backup/backupscheduler.cpp "static std::vector<std::thread> zzWorkers;"'
row own-threads FAIL "a thread member started in a constructor's initialiser list, in a real file" \
    'append src/lock/lockcontroller.cpp "struct ZzRunner
{
    ZzRunner() : runner([] {}) {}
    std::thread runner;
};"'
row own-threads FAIL "the global pool used past the helper" \
    'append src/icons/iconprobe.cpp "void zzStart()
{
    QThreadPool::globalInstance()->start([] {});
}"'
row own-threads FAIL "a listed site gone, the list left" 'subst src/app/startup.cpp "g_cleanupThread = std::thread(" "g_cleanupThread = startCleanup("'
row own-threads PASS "near miss: a pool handed in, a thread's member declared" \
    'append src/icons/iconprobe.cpp "void zzRunOn(QThreadPool* pool);
struct ZzHolder
{
    std::thread worker;
};"'
row own-threads PASS "near miss: asking which thread runs" \
    'put src/lock/zzbreach.cpp "bool onGui() { return QThread::currentThread() == qApp->thread(); }"'
row scheduler-waits FAIL "the scheduler waits on the future itself" \
    'subst src/backup/backupscheduler.cpp "ktr::waitFinished(m_future, budgetMs)" "m_future.isFinished()"'
row scheduler-waits FAIL "the wait commented out" \
    'subst src/backup/backupscheduler.cpp "    if (!ktr::waitFinished(" "    // if (!ktr::waitFinished("'
row lowered-threads FAIL "a global pool job lowers itself" \
    'put src/lock/zzbreach.cpp "void f() { ktr::platform::lowerCurrentThreadPriority(); }"'
row lowered-threads FAIL "the lowest priority in a global pool job of a real file" \
    'append src/lock/lockdialog.cpp "void LockDialog::zzLow()
{
    ktr::runInBackground(this, [] { ktr::platform::lowestCurrentThreadPriority(); return 1; }, [](int) {});
}"'
row lowered-threads FAIL "the download's lowering moved into a global pool job" \
    'subst src/market/httpdownload.cpp "        ktr::platform::lowerCurrentThreadPriority();
        m_idle.start();" "        ktr::runInBackground(nullptr, [] { ktr::platform::lowerCurrentThreadPriority(); return 0; }, [](int) {});
        m_idle.start();"'
row lowered-threads FAIL "a global pool job calling a helper that lowers" \
    'append src/lock/lockdialog.cpp "static int zzLowThenWork()
{
    ktr::platform::lowestCurrentThreadPriority();
    return 1;
}
void LockDialog::zzLow()
{
    ktr::runInBackground(this, [] { return zzLowThenWork(); }, [](int) {});
}"'
row lowered-threads FAIL "a second lowering in the recorder's file" \
    'append src/recorder/screenmonitor.cpp "void zzAgain()
{
    ktr::platform::lowerCurrentThreadPriority();
}"'
row lowered-threads FAIL "the nice value set directly" 'append src/lock/lockdialog.cpp "void zzNice()
{
    ::setpriority(PRIO_PROCESS, 0, 10);
}"'
row lowered-threads PASS "near miss: the lowering named in a comment" \
    'append src/lock/lockdialog.cpp "// ktr::platform::lowestCurrentThreadPriority() is never called on the global pool."'
row worker-captures FAIL "a job captures this" 'put src/lock/zzbreach.cpp "void Zz::f()
{
    ktr::runInBackground(this, [this] { return m_x; }, [](int) {});
}"'
row worker-captures FAIL "a job captures everything" 'put src/lock/zzbreach.cpp "void Zz::f()
{
    ktr::runHeavyInBackground(this, [=] { return 1; }, [](int) {});
}"'
row worker-captures FAIL "a real job captures this under another name" \
    'subst src/lock/lockdialog.cpp "[hash, pw, upgrade] {" "[hash, pw, upgrade, self = this] {"'
row worker-captures FAIL "a real job captures a local by reference" \
    'subst src/lock/lockdialog.cpp "[hash, pw, upgrade] {" "[&hash, pw, upgrade] {"'
row worker-captures FAIL "a real job captures the dialog by pointer" \
    'subst src/lock/lockdialog.cpp "        const bool upgrade = m_mode == Mode::Verify;
        ktr::runInBackground(" "        const bool upgrade = m_mode == Mode::Verify;
        LockDialog* view = this;
        ktr::runInBackground("; subst src/lock/lockdialog.cpp "[hash, pw, upgrade] {" "[hash, pw, upgrade, view] {"'
row worker-captures FAIL "a real job captures the overlay's line edit" \
    'subst src/lock/uilockoverlay.cpp "[hash, password = m_edit->text()]" "[hash, edit = m_edit]"'
row worker-captures FAIL "a job given by the name of a function that draws a QPixmap" \
    'append src/lock/lockdialog.cpp "static QImage zzDraw()
{
    return QPixmap(4, 4).toImage();
}
void LockDialog::zzRun()
{
    ktr::runInBackground(this, zzDraw, [](const QImage&) {});
}"'
row worker-captures FAIL "a job given as a member function" \
    'append src/lock/lockdialog.cpp "void LockDialog::zzRun()
{
    ktr::runInBackground(this, &LockDialog::zzWork, [](int) {});
}"'
row worker-captures FAIL "a job held in a lambda that captures this" \
    'append src/lock/lockdialog.cpp "void LockDialog::zzRun()
{
    auto job = [this] { return m_mode; };
    ktr::runInBackground(this, job, [](int) {});
}"'
row worker-captures PASS "near miss: a job given by the name of a function that builds values" \
    'append src/lock/lockdialog.cpp "static QString zzValue()
{
    return QStringLiteral(\"x\");
}
void LockDialog::zzRun()
{
    ktr::runInBackground(this, zzValue, [](const QString&) {});
}"'
row worker-captures FAIL "a job makes a QPixmap" 'put src/lock/zzbreach.cpp "void Zz::f(QString path)
{
    ktr::runInBackground(this, [path] { return QPixmap(path).toImage(); }, [](const QImage&) {});
}"'

# == Errors
row no-exceptions FAIL "a throw" 'put src/lock/zzbreach.cpp "void f() { throw 1; }"'
row no-exceptions FAIL "a try and catch" 'put src/lock/zzbreach.cpp "void f()
{
    try {
        g();
    } catch (...) {
    }
}"'
row error-kind FAIL "a header's failure out-parameter without the comment" \
    'put src/lock/zzbreach.h "$H
bool load(const QString& path, QString* error);"'
row error-kind FAIL "a comment that does not say the kind" 'put src/lock/zzbreach.h "$H
// error: why it failed
bool load(const QString& path, QString *why);"'
row error-kind FAIL "a source file's own helper without the comment" 'put src/lock/zzbreach.cpp "namespace {

bool parse(const QString& text,
           QString* detail)
{
    return false;
}

} // namespace"'
row error-kind FAIL "a real helper's failure parameter of another name loses its comment" \
    'subst src/backup/snapshotrestore.cpp "// refusal: log text (English)
QStringList entryParts" "QStringList entryParts"'
row error-kind FAIL "a real helper's second failure parameter loses its comment" \
    'subst src/backup/snapshotrestore.cpp "// tooLarge: log text (English): the path of the entry refused for its size, when that was the refusal
" ""'
row error-kind FAIL "a header's failure parameter named problem, without the comment" \
    'subst src/platform/ziparchive.h "} // namespace ktr::platform" "bool zzCheck(const QString& path, QString* problem);
} // namespace ktr::platform"; append src/platform/ziparchive.cpp "namespace ktr::platform {
bool zzCheck(const QString& path, QString* problem)
{
    if (path.isEmpty()) {
        if (problem)
            *problem = QStringLiteral(\"empty\");
        return false;
    }
    return true;
}
}"'
row error-kind PASS "near miss: a result out-parameter written before a success" \
    'append src/lock/lockdialog.cpp "namespace {
bool zzFind(const QString& text, QString* found)
{
    *found = text;
    return true;
}
}"'
row error-kind PASS "near miss: a source file's helper that says its kind" 'put src/lock/zzbreach.cpp "namespace {

// detail: log text (English)
bool parse(const QString& text, QString* detail)
{
    return false;
}

} // namespace"'
row no-string-refs FAIL "text through a QString& named error" 'put src/lock/zzbreach.h "bool load(const QString& path, QString& error);"'
row no-string-refs FAIL "text through a QString & of any name" 'put src/lock/zzbreach.cpp "void name(int id, QString &out)"'
row no-string-refs FAIL "a QString& on a line of its own" 'put src/lock/zzbreach.h "bool load(const QString& path,
          QString& text);"'
row no-string-refs FAIL "a callback handed a QString&" 'put src/lock/zzbreach.h "std::function<void(QString&)> onText;"'
row no-string-refs FAIL "a QString& with a comment after it, in a real header" \
    'append src/ui/lang.h "void zzName(int id, QString& /* out */ text);"'
row no-string-refs FAIL "a QString & over lines, a comment between" \
    'append src/lock/lockdialog.cpp "void zzName(int id, QString & // the name
                 text)
{
}"'
row no-string-refs PASS "near miss: a QString& returned, a QString&& taken" \
    'append src/ui/lang.h "QString& zzLast();
void zzTake(QString&& moved);"'
row no-string-refs PASS "near miss: a const QString& and a QStringList&" \
    'put src/lock/zzbreach.h "void f(const QString& text, QStringList& out);"'

row coded-returns FAIL "the card's question answering 1 / 0 / -1 again" \
    'subst src/ui/msgdialog.h "    static ktr::dialogs::Answer ask(" "    // 1 yes, 0 no, -1 closed.
    static int ask("'
row coded-returns FAIL "the question seam answering ints again" \
    'subst src/ui/dialogseams.h "    // A question and its answer.
    std::function<Answer(" "    // A question. Returns 1 for yes, 0 for no, -1 when the dialog was closed without an answer.
    std::function<int("'
row coded-returns FAIL "codes as a slashed list" 'append src/lock/lockcontroller.h "// The answer: 1 / 0 / -1.
int zzAnswer();"'
row coded-returns FAIL "a backup operation documented by number" 'append src/backup/backupjobs.h "// 0 = none, 1 = create, 2 = restore.
int zzRunningOp();"'
row coded-returns PASS "near miss: an index with -1 for none, a count" 'append src/lock/lockcontroller.h "// The row index, -1 when there is none.
int zzRow();
// How many tries are left, 0 when none.
int zzTries();"'

# == Names and namespaces
row class-names FAIL "a class in lower case" 'put src/lock/zzbreach.h "class fooBar {"'
row class-names FAIL "a struct in lower case" 'put src/lock/zzbreach.h "struct lower_case : public QObject"'
row class-names FAIL "a final class of a source file in lower case" 'append src/lock/lockdialog.cpp "class zzHelper final : public QObject
{
};"'
row class-names FAIL "a struct with an attribute, named in lower case, in a real header" \
    'append src/ui/lang.h "struct [[nodiscard]] lowerThing
{
};"'
row class-names FAIL "a class named with an underscore" 'append src/lock/lockdialog.cpp "class Zz_Helper
{
};"'
row class-names PASS "near miss: an enum in lower case, a class declared ahead" 'append src/lock/lockdialog.cpp "class zzLater;
enum class lowerKind { A };"'
row member-names FAIL "a member without m_ in a class of a source file" 'append src/lock/lockdialog.cpp "class ZzHelper
{
    int count = 0;
};"'
row member-names PASS "near miss: a public field of a class of a source file" 'append src/lock/lockdialog.cpp "class ZzHelper
{
public:
    int count = 0;
};"'
row member-names FAIL "a private member without m_" 'put src/lock/zzbreach.h "$H
class ZzBreach
{
private:
    int count = 0;
};"'
row member-names FAIL "a protected member without m_" 'put src/lock/zzbreach.h "$H
class ZzBreach
{
protected:
    QString name;
};"'
row constant-names FAIL "a constexpr without k" 'put src/lock/zzbreach.h "constexpr int maxThings = 3;"'
row constant-names FAIL "a static constexpr without k, brace-made" 'put src/lock/zzbreach.cpp "static constexpr qreal ratio{1.5};"'
row constant-names FAIL "a const at namespace scope in a real file" 'append src/lock/lockdialog.cpp "namespace {
const int maxTries = 3;
}"'
row constant-names FAIL "k then a small letter" 'append src/ui/theme.cpp "constexpr int kitten = 3;"'
row constant-names FAIL "a static const member of a real class" \
    'subst src/backup/backupjobs.h "    static constexpr const char* kKeptLocalText =" "    static const int retries = 3;
    static constexpr const char* kKeptLocalText ="'
row constant-names FAIL "a const list made with braces" 'append src/lock/lockdialog.cpp "const QStringList names{QStringLiteral(\"a\")};"'
row constant-names PASS "near miss: a pointer to const, a local const, a constant named k" \
    'append src/lock/lockdialog.cpp "const char* zzLabel = \"x\";
constexpr int kZzLimit = 3;
void zzLocal()
{
    const int local = 3;
}"'
row platform-namespace FAIL "a platform header outside ktr::platform" 'put src/platform/zzbreach.h "$H
int f();"'
row platform-namespace FAIL "a video module header in ktr" 'put src/platform/videomodule/zzbreach.h "$H
namespace ktr {
int g();
}"'
row test-namespace FAIL "a test support header without a namespace" 'put tests/support/zzbreach.h "$H
int f();"'
row test-namespace FAIL "a test support header in its own namespace" 'put tests/support/zzbreach.h "$H
namespace test {
int f();
}"'
row global-classes FAIL "a class not named after its file" 'put src/lock/zzbreach.h "$H
class Helper
{
};"'
row global-classes FAIL "a header of two classes, neither its name" 'put src/ui/zzbreach.h "$H
class Alpha
{
};
class Beta
{
};"'
row global-functions FAIL "a free function at global scope" 'put src/lock/zzbreach.h "$H
int helper(int x);"'
row global-functions FAIL "an inline free function at global scope" 'put src/ui/zzbreach.h "$H
inline QString name()
{
    return {};
}"'
row shell-size FAIL "MainWindow at 101 member functions" 'subst src/mainwindow/mainwindow.h "    Q_OBJECT" "    Q_OBJECT
$(members $((101 - $(functions src/mainwindow/mainwindow.h MainWindow))) fn)"'
row shell-size FAIL "SettingsDialog at 41 data members" 'subst src/settings/settingsdialog.h "    Q_OBJECT" "    Q_OBJECT
$(members $((41 - $(datamembers src/settings/settingsdialog.h SettingsDialog))) data)"'
row settings-no-friends FAIL "a page a friend of SettingsDialog again" 'subst src/settings/settingsdialog.h "    Q_OBJECT" "    Q_OBJECT
    friend class SettingsIconsPage;"'
row settings-no-friends FAIL "a friend struct after code on its line, spaced" 'subst src/settings/settingsdialog.h "    Q_OBJECT" "    Q_OBJECT public:  friend  struct SettingsMenuEntry;"'
row settings-no-friends FAIL "a friend function" 'subst src/settings/settingsdialog.h "    Q_OBJECT" "    Q_OBJECT
    friend void paintRows(const SettingsDialog& dialog);"'
row settings-no-friends PASS "near miss: a friend named in a comment" 'subst src/settings/settingsdialog.h "    Q_OBJECT" "    Q_OBJECT
    // The pages are no friend of the dialog: they meet it through its host."'
row class-size FAIL "a class of 101 member functions" 'put src/lock/zzbreach.h "$H
class ZzBreach
{
public:
$(members 101 fn)
};"'
row class-size PASS "near miss: a class of 100 member functions" 'put src/lock/zzbreach.h "$H
class ZzBreach
{
public:
$(members 100 fn)
};"'
row class-size FAIL "a class of 101 in a source file" 'put src/lock/zzbreach.cpp "class ZzBreach final : public QObject
{
$(members 101 fn)
};"'
row class-size PASS "near miss: a class of 101 listed with its reason" 'put src/lock/zzbreach.h "$H
class ZzBreach
{
public:
$(members 101 fn)
};"; append scripts/rules/largeclasses.txt "ZzBreach  split pending"'
row class-size FAIL "a class of 101 listed without a reason" 'put src/lock/zzbreach.h "$H
class ZzBreach
{
public:
$(members 101 fn)
};"; append scripts/rules/largeclasses.txt "ZzBreach"'
row class-size FAIL "a class listed that is no longer over the limit" 'append scripts/rules/largeclasses.txt "Sidebar  was large once"'
row no-using-namespace FAIL "using one of our file namespaces" 'put src/backup/zzbreach.cpp "using namespace backupdetail;"'
row no-using-namespace FAIL "using ::ktr::platform in a function" 'put src/lock/zzbreach.cpp "void f()
{
    using namespace ::ktr::platform;
}"'
row no-using-namespace FAIL "using, spaced" 'put src/settings/zzbreach.cpp "using   namespace settingsids ;"'
row no-using-namespace PASS "near miss: the standard literals" 'put src/lock/zzbreach.cpp "using namespace std::chrono_literals;"'
row namespace-files FAIL "a file's namespace renamed" 'subst src/support/logexport.h "namespace logexport" "namespace logexports"'
row ktr-helpers FAIL "a shared helper gone" 'subst src/ui/savefile.h "saveFileAtomic(" "saveAtomic("'

# == Tests
row folder-tests FAIL "a test folder without ktr_add_folder_tests" \
    'put tests/extra/tst_extra.cpp "KTR_TEST_MAIN(T)"; put tests/extra/CMakeLists.txt "add_executable(tst_extra tst_extra.cpp)"'
row folder-tests FAIL "a folder's registration gone" 'subst tests/lock/CMakeLists.txt "ktr_add_folder_tests(lock" "ktr_add_tests(lock"'
row test-cmake FAIL "a tst_.cmake that registers nothing" 'put tests/lock/tst_zzbreach.cmake "add_executable(tst_zzbreach tst_zzbreach.cpp)"'
row test-cmake FAIL "its own add_test without the x11 label" \
    'put tests/lock/tst_zzbreach.cmake "add_test(NAME tst_zzbreach COMMAND tst_zzbreach)"'
if [ -f "$BUILD/CTestTestfile.cmake" ]; then
    row ctest-list FAIL "a test ctest does not list" 'put tests/lock/tst_zzbreach.cpp "KTR_TEST_MAIN(T)"'
fi
row offscreen FAIL "a test sets its platform" 'put tests/lock/tst_zzbreach.cpp "    qputenv(\"QT_QPA_PLATFORM\", \"xcb\");"'
row offscreen FAIL "a test sets it through setenv" 'put tests/ui/zzbreach.h "    ::setenv(\"QT_QPA_PLATFORM\", \"minimal\", 1);"'
row offscreen FAIL "a test passes -platform to itself" \
    'put tests/lock/tst_zzbreach.cpp "char* args[] = {(char*)\"t\", (char*)\"-platform\", (char*)\"xcb\"};"'
row offscreen FAIL "a test registered on xcb without the x11 label" \
    'append tests/lock/CMakeLists.txt "set_tests_properties(tst_lockdialog PROPERTIES ENVIRONMENT \"QT_QPA_PLATFORM=xcb\")"'
row offscreen PASS "near miss: the platform of a child process" \
    'put tests/lock/tst_zzbreach.cpp "    env.insert(QStringLiteral(\"QT_QPA_PLATFORM\"), QStringLiteral(\"xcb\"));"'
row test-main FAIL "QTEST_MAIN" 'put tests/lock/tst_zzbreach.cpp "QTEST_MAIN(TestZz)"'
row test-main FAIL "QTEST_GUILESS_MAIN" 'put tests/backup/tst_zzbreach.cpp "QTEST_GUILESS_MAIN(TestZz)"'
row private-bus FAIL "a test on the session bus" 'put tests/lock/tst_zzbreach.cpp "KTR_TEST_MAIN(T)
auto bus = QDBusConnection::sessionBus();"'
row private-bus FAIL "a test that names the bus address" 'put tests/app/tst_zzbreach.cpp "KTR_TEST_MAIN(T)
const auto a = qgetenv(\"DBUS_SESSION_BUS_ADDRESS\");"'
row c-locale FAIL "no test registered under LANG=C" 'for f in $(git grep -l "ktr_add_c_locale_tests(" -- tests); do subst "$f" "ktr_add_c_locale_tests(" "ktr_add_tests("; done'
row c-locale FAIL "the second run keeps the locale" 'subst cmake/KtrHelpers.cmake "LANG=C;LC_ALL=C" "LC_CTYPE=C"'
row x11-tests FAIL "no display lock" 'subst cmake/KtrHelpers.cmake "RESOURCE_LOCK x11display" ""'
row x11-tests FAIL "the suite without xvfb-run" 'subst test.sh "exec scripts/loopback-only.sh xvfb-run -a -s \"-screen 0 1280x1024x24\" \\" "exec scripts/loopback-only.sh \\"'
row no-sleeps FAIL "a qWait with no word why" 'put tests/lock/zzbreach.cpp "void f()
{
    QTest::qWait(100);
}"'
row no-sleeps FAIL "a usleep with no word why" 'put tests/support/zzbreach.h "inline void f()
{
    usleep(1000);
}"'
row no-sleeps FAIL "a qSleep in a real test" 'append tests/ui/tst_jsonutil.cpp "void zzPause()
{
    QTest::qSleep(50);
}"'
row no-sleeps FAIL "an event loop only a timer quits" 'append tests/ui/tst_cards.cpp "void zzPause()
{
    QEventLoop loop;
    QTimer::singleShot(200, &loop, &QEventLoop::quit);
    loop.exec();
}"'
row no-sleeps FAIL "an event loop a timer quits through a lambda" 'append tests/ui/tst_dialogseams.cpp "void zzPause()
{
    QEventLoop loop;
    QTimer::singleShot(200, [&] { loop.quit(); });
    loop.exec();
}"'
row no-sleeps FAIL "a spin until a clock runs out" 'append tests/ui/tst_cards.cpp "void zzPause()
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 300)
        QCoreApplication::processEvents();
}"'
row no-sleeps FAIL "a sleep of the standard library" 'append tests/model/tst_panelmodel.cpp "void zzPause()
{
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
}"'
row no-sleeps FAIL "a qWait whose only comment near is a namespace's end" 'put tests/lock/zzbreach.cpp "} // namespace

void f()
{
    QTest::qWait(100);
}"'
row no-sleeps FAIL "a qWait below a blank line under a comment" 'put tests/lock/zzbreach.cpp "// Checks the lock.
void f()
{
    const int n = 1;

    QTest::qWait(100 * n);
}"'
row no-sleeps PASS "near miss: a qWait with its reason on the line above" 'put tests/lock/zzbreach.cpp "void f()
{
    // Nothing signals the end of the fade: it takes 280 ms.
    QTest::qWait(300);
}"'
row no-sleeps PASS "near miss: a loop its signal quits, a timer its ceiling" 'append tests/ui/tst_cards.cpp "void zzAwait(QObject* obj)
{
    QEventLoop loop;
    QObject::connect(obj, &QObject::destroyed, &loop, &QEventLoop::quit);
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    loop.exec();
}"'
row test-network FAIL "a test sends a request with no service of its own" 'append tests/ui/tst_jsonutil.cpp "void zzFetch(QNetworkAccessManager& nam)
{
    nam.get(QNetworkRequest(QUrl(QStringLiteral(\"http://127.0.0.1:8765/x\"))));
}"'
row test-network FAIL "a test beside the fake service aims at the real one" \
    'append tests/account/tst_accountflow.cpp "void zzFetch(QNetworkAccessManager& nam)
{
    nam.get(QNetworkRequest(QUrl(QStringLiteral(\"https://api.kestrune.com/v1/me\"))));
}"'
row test-network FAIL "a socket to an address beyond loopback" 'append tests/account/tst_accountflow.cpp "void zzDial(QTcpSocket& s)
{
    s.connectToHost(QStringLiteral(\"10.0.0.1\"), 80);
}"'
row test-network PASS "near miss: the fake service on loopback, reserved names as data" \
    'append tests/account/tst_accountflow.cpp "void zzFetch(QNetworkAccessManager& nam)
{
    nam.get(QNetworkRequest(QUrl(QStringLiteral(\"http://127.0.0.1:8765/x\"))));
    const QString data = QStringLiteral(\"https://w.example/\");
}"'
row loopback-suite FAIL "the suite without the namespace" \
    'subst test.sh "exec scripts/loopback-only.sh xvfb-run" "exec xvfb-run"'
row loopback-suite FAIL "the sanitized suite without the namespace" \
    'subst scripts/test-sanitized.sh "scripts/loopback-only.sh xvfb-run" "xvfb-run"'
row loopback-suite FAIL "a namespace whose loopback stays down" \
    'subst scripts/loopback-only.sh "    ip link set lo up 2>/dev/null ||" "    true ||"; subst scripts/loopback-only.sh "    verify || exit 3" "    :"'
row loopback-suite FAIL "a silent fallback to the caller's network" \
    'subst scripts/loopback-only.sh "exec \"\${make[@]}\" env KTR_LOOPBACK_ONLY=inside bash \"\$0\" \"\$@\"" "exec \"\$@\""'
row sanitizers FAIL ".ci/run without the sanitized run" 'subst .ci/run "scripts/test-sanitized.sh" ""'
row sanitizers FAIL "the sanitized run commented out" 'subst .ci/run "scripts/test-sanitized.sh" "# scripts/test-sanitized.sh"'
row sanitizers FAIL "KTR_SANITIZE without AddressSanitizer" \
    'subst CMakeLists.txt "add_compile_options(-fsanitize=address,undefined" "add_compile_options(-fsanitize=undefined"'

# == Pictures and writes: what the compiler sees of each source (the build's compile commands; a planted source is
# parsed again, the rest read from what the build folder keeps). Each planted file includes what it uses, and each
# FAIL row names the site the checker must report.
if [ -f "$BUILD/compile_commands.json" ]; then
    P='#include <QIcon>
#include <QImage>
#include <QImageReader>
#include <QMimeData>
#include <QMovie>
#include <QPixmap>
#include <memory>'
    row picture-gate FAIL "a reader on the user's path" 'put src/lock/zzbreach.cpp "$P
QImage zz(const QString& path)
{
    QImageReader reader(path);
    return reader.read();
}"' 'src/lock/zzbreach.cpp:10:[0-9]+: a QImageReader'
    row picture-gate FAIL "a movie made and set to keep every frame" 'append src/lock/uilockoverlay.cpp "void zzPlay(QObject* o, const QString& p)
{
    auto* m = new QMovie(p, \"gif\", o);
    m->setCacheMode(QMovie::CacheAll);
}"' 'uilockoverlay.cpp:[0-9]+:[0-9]+: a QMovie.s file, device, cache mode'
    row picture-gate FAIL "a custom icon read whole" 'put src/mainwindow/zzbreach.cpp "#include \"model/panelmodel.h\"
$P
QPixmap zz(const Item& item)
{
    return QPixmap(item.customIcon);
}"' 'zzbreach.cpp:[0-9]+:[0-9]+: a QImage, QPixmap or QBitmap made from a file'
    row picture-gate FAIL "a chat picture's bytes decoded" 'put src/support/zzbreach.cpp "$P
QImage zz(const QByteArray& body)
{
    return QImage::fromData(body);
}"' 'zzbreach.cpp:[0-9]+:[0-9]+: a picture decoded from bytes'
    row picture-gate FAIL "a second read in a file allowed one" 'append src/mainwindow/windowbackground.cpp "QImage zz(const QString& file)
{
    return QImage(file);
}"' 'windowbackground.cpp: 2 sites, scripts/rules/picturereaders.txt allows 1'
    row picture-gate FAIL "QImage::load(path), in a real file" 'append src/settings/settingsappearancepage.cpp "$P
bool zzLoad(QImage& image, const QString& path)
{
    return image.load(path);
}"' 'settingsappearancepage.cpp:[0-9]+:[0-9]+: QImage::load'
    row picture-gate FAIL "QPixmap::load(path), in a real file" 'append src/panel/icongrid.cpp "$P
bool zzLoad(QPixmap& pixmap, const QString& path)
{
    return pixmap.load(path);
}"' 'icongrid.cpp:[0-9]+:[0-9]+: QImage::load / QPixmap::load'
    row picture-gate FAIL "QImage(path, \"PNG\"), in a real file" 'append src/lock/lockdialog.cpp "$P
QImage zzRead(const QString& path)
{
    return QImage(path, \"PNG\");
}"' 'lockdialog.cpp:[0-9]+:[0-9]+: a QImage, QPixmap or QBitmap made from a file'
    row picture-gate FAIL "std::make_unique<QMovie>(path)" 'put src/mainwindow/zzbreach.cpp "$P
std::unique_ptr<QMovie> zz(const QString& path)
{
    return std::make_unique<QMovie>(path);
}"' 'zzbreach.cpp:10:[0-9]+: a QMovie made'
    row picture-gate FAIL "QPixmap(settings.bgImagePortrait), a field not named like a path" \
        'append src/settings/settingsappearancepage.cpp "$P
QPixmap zzBackground(const AppSettings& settings)
{
    return QPixmap(settings.bgImagePortrait);
}"' 'settingsappearancepage.cpp:[0-9]+:[0-9]+: a QImage, QPixmap or QBitmap made from a file'
    row picture-gate FAIL "a picture another program offers, decoded by the toolkit" 'append src/support/chatedit.cpp "$P
QImage zzPasted(const QMimeData* offer)
{
    return qvariant_cast<QImage>(offer->imageData());
}"' 'chatedit.cpp:[0-9]+:[0-9]+: a picture another program offers'
    row picture-gate FAIL "a resource's name joined with a path" 'put src/lock/zzbreach.cpp "$P
QImage zz(const QString& name)
{
    return QImage(QStringLiteral(\":/res/\") + name);
}"' 'zzbreach.cpp:[0-9]+:[0-9]+: a QImage, QPixmap or QBitmap made from a file'
    row picture-gate FAIL "a header no source includes" 'put src/lock/zzbreach.h "$H
$P
inline QIcon zz(const QString& path)
{
    return QIcon(path);
}"' 'zzbreach.h:[0-9]+:[0-9]+: a QIcon read from a file'
    row picture-gate FAIL "an allowance above what the file has" \
        'subst scripts/rules/picturereaders.txt "src/icons/iconloader.cpp          1" "src/icons/iconloader.cpp          2"' \
        'iconloader.cpp: 1 sites, scripts/rules/picturereaders.txt allows 2'
    row picture-gate FAIL "a source the compiler cannot parse" 'put src/lock/zzbreach.cpp "int zz(
{"' 'src/lock/zzbreach.cpp: the compiler cannot parse it'
    row picture-gate FAIL "a source of a folder the build has no command for" 'put src/zznew/zz.cpp "int zz = 0;"' \
        'src/zznew/zz.cpp: no compile command'
    row picture-gate PASS "near miss: the program's own resource, a pixmap copied, a parameter declared" \
        'put src/lock/zzbreach.cpp "$P
static const QImage zzLogo(QStringLiteral(\":/res/resources/logo.png\"));
QPixmap zz(const QPixmap& pm)
{
    return QPixmap(pm);
}
QImage zzRead(const QString& path);"'
    row picture-gate PASS "near miss: pictures made from pixels in memory, not decoded" 'put src/lock/zzbreach.cpp "$P
QPixmap zz(uchar* pixels)
{
    const QImage image(pixels, 4, 4, QImage::Format_RGB32);
    return QPixmap::fromImage(image.scaled(2, 2));
}"'
    row picture-gate PASS "near miss: a picture read inside the gate" 'append src/ui/userpicture.cpp "QImage zzGate(const QString& p)
{
    return QImage(p);
}"'

    W='#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QSaveFile>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <unistd.h>'
    row write-gate FAIL "QFile::remove in a settings page" 'append src/settings/settingsgeneralpage.cpp "$W
bool zzDrop(const QString& path)
{
    return QFile::remove(path);
}"' 'settingsgeneralpage.cpp:[0-9]+:[0-9]+: QFile::remove'
    row write-gate FAIL "std::filesystem::remove" 'put src/backup/zzbreach.cpp "$W
bool zz(const std::filesystem::path& p)
{
    return std::filesystem::remove(p);
}"' 'src/backup/zzbreach.cpp:[0-9]+:[0-9]+: std::filesystem writes'
    row write-gate FAIL "::unlink" 'put src/model/zzbreach.cpp "$W
int zz(const char* p)
{
    return ::unlink(p);
}"' 'src/model/zzbreach.cpp:[0-9]+:[0-9]+: an entry removed'
    row write-gate FAIL "a QSaveFile opened directly, in a real file" 'append src/model/layoutfile.cpp "$W
bool zzSave(const QString& path)
{
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.commit();
}"' 'layoutfile.cpp:[0-9]+:[0-9]+: QSaveFile::open'
    row write-gate FAIL "QDir().mkpath, in a real file" 'append src/icons/iconsnapshot.cpp "$W
bool zzMake(const QString& folder)
{
    return QDir().mkpath(folder);
}"' 'iconsnapshot.cpp:[0-9]+:[0-9]+: QDir::mkdir / mkpath'
    row write-gate FAIL "QFile::open(WriteOnly) in the market" 'append src/market/appmarketdialog.cpp "$W
bool zzWrite(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly);
}"' 'appmarketdialog.cpp:[0-9]+:[0-9]+: a file opened with a mode that may write'
    row write-gate FAIL "QFile::rename, in a real file" 'append src/backup/backupengine.cpp "$W
bool zzMove(const QString& from, const QString& to)
{
    return QFile::rename(from, to);
}"' 'backupengine.cpp:[0-9]+:[0-9]+: QFile::rename'
    row write-gate FAIL "an open whose mode the compiler does not show is ReadOnly" 'put src/model/zzbreach.cpp "$W
bool zz(QFile& file, bool append)
{
    const QIODevice::OpenMode mode = append ? QIODevice::Append : QIODevice::ReadOnly;
    return file.open(mode);
}"' 'zzbreach.cpp:[0-9]+:[0-9]+: a file opened with a mode that may write'
    row write-gate FAIL "a device known only as a QIODevice, opened to write" 'put src/model/zzbreach.cpp "$W
bool zz(QIODevice* device)
{
    return device->open(QIODevice::WriteOnly | QIODevice::Truncate);
}"' 'zzbreach.cpp:[0-9]+:[0-9]+: a file opened with a mode that may write'
    row write-gate FAIL "open(2) to read and write" 'put src/model/zzbreach.cpp "$W
int zz(const char* p)
{
    return ::open(p, O_RDWR | O_CLOEXEC);
}"' 'zzbreach.cpp:[0-9]+:[0-9]+: ::open / ::openat with flags that may write'
    row write-gate FAIL "fopen to append" 'put src/model/zzbreach.cpp "$W
std::FILE* zz(const char* p)
{
    return std::fopen(p, \"a\");
}"' 'zzbreach.cpp:[0-9]+:[0-9]+: fopen / freopen with a mode that may write'
    row write-gate FAIL "a file stream made through std::make_unique" 'put src/model/zzbreach.cpp "$W
std::unique_ptr<std::ofstream> zz(const std::string& p)
{
    return std::make_unique<std::ofstream>(p);
}"' 'zzbreach.cpp:[0-9]+:[0-9]+: a file stream that writes'
    row write-gate FAIL "a picture saved to a path" 'put src/icons/zzbreach.cpp "$W
bool zz(const QImage& image, const QString& path)
{
    return image.save(path, \"PNG\");
}"' 'zzbreach.cpp:[0-9]+:[0-9]+: a picture or document saved to a path'
    row write-gate FAIL "QFile::remove handed on by its address" 'put src/model/zzbreach.cpp "$W
std::function<bool(const QString&)> zz()
{
    return static_cast<bool (*)(const QString&)>(&QFile::remove);
}"' 'zzbreach.cpp:[0-9]+:[0-9]+: QFile::remove'
    row write-gate FAIL "a platform writer not listed" 'put src/platform/zzbreach.cpp "$W
namespace ktr::platform {
int zz(const char* p)
{
    return ::unlink(p);
}
}"' 'src/platform/zzbreach.cpp:[0-9]+:[0-9]+: an entry removed'
    row write-gate FAIL "a listed platform writer with a site more" 'append src/platform/ziparchive.cpp "$W
int zzDrop(const char* p)
{
    return ::unlink(p);
}"' 'ziparchive.cpp: 2 sites, scripts/rules/platformwriters.txt allows 1'
    row write-gate FAIL "a listed platform writer that no longer asks" \
        'subst src/platform/ziparchive.cpp "    if (!writeAllowed(path)) {" "    if (path.isEmpty()) {"' \
        'ziparchive.cpp: listed in scripts/rules/platformwriters.txt, but src/platform/ziparchive.cpp never asks'
    row write-gate FAIL "a writer outside the platform listed" \
        'append scripts/rules/platformwriters.txt "src/model/layoutfile.cpp 0 . the layout"' \
        'layoutfile.cpp: listed in scripts/rules/platformwriters.txt, but only a writer of src/platform/ may be'
    row write-gate FAIL "a source the compiler cannot parse" 'put src/model/zzbreach.cpp "int zz(
{"' 'src/model/zzbreach.cpp: the compiler cannot parse it'
    row write-gate PASS "near miss: a read-only open, open(2) and fopen to read, an input stream" \
        'put src/model/zzbreach.cpp "$W
bool zz(QFile& file, const char* p)
{
    std::ifstream in(p);
    std::FILE* f = std::fopen(p, \"rbe\");
    return file.open(QIODevice::ReadOnly | QIODevice::Text) && ::open(p, O_RDONLY | O_CLOEXEC) >= 0 && f;
}"'
    row write-gate PASS "near miss: memory written (a buffer opened to write, a picture saved into it)" \
        'put src/icons/zzbreach.cpp "$W
QByteArray zz(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, \"PNG\");
    return bytes;
}"'
    row write-gate PASS "near miss: helpers of our own named open and remove" 'put src/model/zzbreach.cpp "$W
namespace {
int open(const QString&)
{
    return 0;
}
bool remove(const QString&)
{
    return true;
}
} // namespace
int zz()
{
    return remove(QString()) ? open(QString()) : 1;
}"'
    row write-gate PASS "near miss: a call in the gate itself" 'append src/ui/writegate.cpp "bool zzDrop(const QString& path)
{
    return QFile::remove(path);
}"'
    row write-gate PASS "near miss: a listed platform writer with its allowance raised" \
        'append src/platform/ziparchive.cpp "$W
int zzDrop(const char* p)
{
    return ::unlink(p);
}"; subst scripts/rules/platformwriters.txt "src/platform/ziparchive.cpp           1" "src/platform/ziparchive.cpp           2"'
fi

# == Layout of the sources
row format-keys FAIL "2 spaces, with continuations at 4" 'subst .clang-format "IndentWidth: 4" "IndentWidth: 2
ContinuationIndentWidth: 4"'
row format-keys FAIL "100 columns" 'subst .clang-format "ColumnLimit: 120" "ColumnLimit: 100"'
row format-keys FAIL "class braces on the same line" 'subst .clang-format "  AfterClass: true" "  AfterClass: false"'
row format FAIL "a misformatted source" 'put src/lock/zzbreach.cpp "int  f( ) {return 1;}"'
row format FAIL "a misformatted test header" 'put tests/lock/zzbreach.h "#pragma once
inline int g()   { return 2; }"'
row format-first FAIL "the suite before the layout check" 'subst .ci/run "scripts/check-format.sh" "./test.sh
scripts/check-format.sh"'

# == Names the rules use
row doc-paths FAIL "the rules name a path that is not there" 'append docs/ARCHITECTURE.md "See \`src/ui/nosuch.h\`."'
row doc-paths FAIL "the rules name a script that is not there" 'append docs/ARCHITECTURE.md "Run \`scripts/nosuch.sh\`."'
row doc-classes FAIL "the rules name a class that is not declared" 'append docs/ARCHITECTURE.md "\`NoSuchClass\` does it."'

for ((w = 0; w < WORKERS; ++w)); do
    (for ((i = w; i < ${#KEYS[@]}; i += WORKERS)); do run_row "$i" "$WORK/tree$w"; done >"$WORK/rows$w.log") &
done
wait
cat "$WORK"/rows*.log
FAILED=$(($(cat "$WORK"/rows*.log | grep -c "^FAIL  ") + ${FAILED_NOCLANG:-0}))

# Every rule the untouched copy passes has a row that makes it fail.
while read -r key verdict; do
    if [ "$verdict" = PASS ] && [ -z "${COVERED[$key]:-}" ]; then
        echo "FAIL  $key: passes on the tree, and no row here plants a breach of it"
        FAILED=$((FAILED + 1))
    fi
done < <(printf '%s\n' "$BASE" | awk '/^\[[0-9]+\] [a-z0-9-]+: / { key = $2; sub(/:$/, "", key) }
    /^     (PASS|FAIL|SKIP|REVIEW)/ { v = $1; sub(/:$/, "", v); print key, v }')

echo "${#KEYS[@]} rows and the untouched checkout, $FAILED failing"
[ $FAILED -eq 0 ]
