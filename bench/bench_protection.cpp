// The protection password's flows, each walked as a person would through the real cards: the longest time the
// GUI thread went without turning its event loop while the flow ran (the card answered, the hash of 100,000
// rounds was made or checked and the result taken). Each figure is the worst of several runs. With "--smoke" one
// run of each.
#include "benchprobe.h"
#include "lock/lockcontroller.h"
#include "lock/lockdialog.h"
#include "lock/passwordhash.h"
#include "lock/uilockoverlay.h"
#include "model/panelmodel.h"
#include "settings/settingsdialog.h"
#include "settings/settingsids.h"
#include "settings/settingsprotectpage.h"
#include "ui/appsettings.h"
#include "ui/modalcard.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QLineEdit>

#include <cstdio>
#include <functional>

namespace {

const QString kPassword = QStringLiteral("abcd");
const QString kNewPassword = QStringLiteral("wxyz");

// Turns the event loop until `done` holds or five seconds passed; false on the time-out.
bool waitFor(const std::function<bool()>& done)
{
    QDeadlineTimer deadline(5000);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// The older two-part form, which a correct entry replaces by a current hash.
QString legacyHash(const QString& password)
{
    const QString salt = QStringLiteral("s4lt");
    return salt + QLatin1Char('$') +
           QString::fromLatin1(
               QCryptographicHash::hash((salt + password).toUtf8(), QCryptographicHash::Sha256).toHex());
}

// Answers every password card as a person does: types `first` (and `second`), presses OK and waits for the
// card to close or refuse.
CardRunner typing(QString first, QString second)
{
    return [=](QDialog& card) {
        auto* lock = qobject_cast<LockDialog*>(&card);
        if (!lock)
            return 0;
        lock->findChild<QLineEdit*>(QStringLiteral("lockPassword"))->setText(first);
        if (auto* e = lock->findChild<QLineEdit*>(QStringLiteral("lockSecond")))
            e->setText(second);
        lock->tryAccept(false);
        if (!waitFor([lock] { return lock->isClosing() || !lock->errorText().isEmpty(); }))
            return 0;
        return lock->isClosing() ? 1 : 0;
    };
}

struct Flow
{
    const char* name;
    // Sets up a run; returns the step to measure and the check, made after the measure, that it did what it
    // should.
    std::function<std::pair<std::function<void()>, std::function<bool()>>()> prepare;
};

// What every flow runs on: a fresh dialog or controller for each run, kept until the next.
struct Bench
{
    const QString currentHash = passwordhash::makePasswordHash(kPassword);
    const QList<Group> groups;
    std::unique_ptr<SettingsDialog> dialog;
    std::unique_ptr<QWidget> host;
    std::unique_ptr<LockController> lock;
    AppSettings settings;
    AppSettings imported;
    std::unique_ptr<ScopedCardRunner> runner;

    void pageWith(const QString& hash, const QString& first, const QString& second)
    {
        settings = AppSettings();
        settings.protectPasswordHash = hash;
        dialog = std::make_unique<SettingsDialog>(&settings, QStringLiteral("/tmp"), nullptr, &groups);
        runner.reset(); // the one it installed over goes back first
        runner = std::make_unique<ScopedCardRunner>(typing(first, second));
    }
    void controllerWith(const QString& hash, const QString& first, const QString& second)
    {
        lock.reset();
        host = std::make_unique<QWidget>();
        host->resize(800, 600);
        settings = AppSettings();
        settings.protectPasswordHash = hash;
        lock = std::make_unique<LockController>(host.get(), &settings);
        runner.reset();
        runner = std::make_unique<ScopedCardRunner>(typing(first, second));
    }
    QString edited() const { return dialog->editedSettings().protectPasswordHash; }
};

using Step = std::pair<std::function<void()>, std::function<bool()>>;

// The protection page's flows: set, change and clear the password, and open the page with an older hash.
std::vector<Flow> pageFlows(Bench& b)
{
    const auto changeStep = [&b] {
        b.dialog->protectPage()->runAction(settingsids::of(&AppSettings::protectPasswordHash), QPoint());
    };
    return {
        {"protection page, set the password",
         [&b] {
             b.pageWith(QString(), kPassword, kPassword);
             return Step([&b] { b.dialog->protectPage()->ensureAccess(); },
                         [&b] { return passwordhash::verifyPasswordHash(b.edited(), kPassword); });
         }},
        {"protection page, change the password",
         [&b, changeStep] {
             b.pageWith(b.currentHash, kPassword, kNewPassword);
             return Step(changeStep, [&b] { return passwordhash::verifyPasswordHash(b.edited(), kNewPassword); });
         }},
        {"protection page, clear the password",
         [&b, changeStep] {
             b.pageWith(b.currentHash, kPassword, QString());
             return Step(changeStep, [&b] { return b.edited().isEmpty(); });
         }},
        {"protection page, open with an older hash",
         [&b] {
             b.pageWith(legacyHash(kPassword), kPassword, QString());
             return Step([&b] { b.dialog->protectPage()->ensureAccess(); },
                         [&b] { return !passwordhash::isLegacyPasswordHash(b.edited()); });
         }},
    };
}

// The lock's flows: the first password, unlocking and lifting the obfuscation with an older hash, an import.
std::vector<Flow> lockFlows(Bench& b)
{
    return {
        {"lock button, first password",
         [&b] {
             b.controllerWith(QString(), kPassword, kPassword);
             return Step([&b] { b.lock->toggleUiLock(); }, [&b] { return b.settings.uiLocked; });
         }},
        {"lock screen, unlock with an older hash",
         [&b] {
             b.controllerWith(legacyHash(kPassword), QString(), QString());
             b.settings.uiLocked = true;
             b.lock->blocks();
             return Step(
                 [&b] {
                     b.lock->overlay()->passwordEdit()->setText(kPassword);
                     b.lock->overlay()->submitPassword();
                     waitFor([&b] { return !b.settings.uiLocked; });
                 },
                 [&b] { return !passwordhash::isLegacyPasswordHash(b.settings.protectPasswordHash); });
         }},
        {"obfuscation off, with an older hash",
         [&b] {
             b.controllerWith(legacyHash(kPassword), kPassword, QString());
             b.settings.obfuscateEnabled = true;
             return Step([&b] { b.lock->toggleObfuscation(); },
                         [&b] {
                             return !b.settings.obfuscateEnabled &&
                                    !passwordhash::isLegacyPasswordHash(b.settings.protectPasswordHash);
                         });
         }},
        {"import given the current password",
         [&b] {
             b.controllerWith(b.currentHash, kPassword, QString());
             b.imported = b.settings;
             b.imported.protectPasswordHash = passwordhash::makePasswordHash(kNewPassword, 1);
             return Step(
                 [&b] { b.lock->guardImport(b.imported); },
                 [&b] { return passwordhash::verifyPasswordHash(b.imported.protectPasswordHash, kNewPassword); });
         }},
    };
}

// Runs each flow `runs` times and prints its longest GUI-thread block; the number of runs that did not finish as
// they should.
int measure(const std::vector<Flow>& flows, int runs)
{
    GuiBlockProbe probe;
    int failed = 0;
    for (const Flow& flow : flows) {
        double worst = 0;
        for (int i = 0; i < runs; ++i) {
            auto [step, check] = flow.prepare();
            waitFor([] { return true; });
            probe.reset();
            probe.start();
            step();
            // Whatever the flow left for the loop (a result coming back) is part of it, and a block at its end
            // shows only at the probe's next turn.
            QDeadlineTimer settle(50);
            waitFor([&] { return settle.hasExpired(); });
            probe.stop();
            // The check of the result may cost a hash of its own: it is not the flow's.
            const bool ok = waitFor(check);
            if (!ok) {
                std::fprintf(stderr, "%s: the flow did not finish as it should\n", flow.name);
                ++failed;
            }
            worst = std::max(worst, probe.longest());
        }
        std::printf("%s, longest GUI-thread block: %.1f ms\n", flow.name, worst);
    }
    return failed;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const bool smoke = app.arguments().contains(QStringLiteral("--smoke"));
    const int runs = smoke ? 1 : 5;
    Bench bench;
    std::vector<Flow> flows = pageFlows(bench);
    for (Flow& flow : lockFlows(bench))
        flows.push_back(std::move(flow));
    const int failed = measure(flows, runs);
    bench.runner.reset();
    bench.lock.reset();
    return failed == 0 ? 0 : 1;
}
