/*
 * Decides from the raw arguments, before any application object exists, whether the process
 * answers on the terminal and ends: help and version go to standard output with code 0, and an
 * unknown option goes to standard error with code 2. Anything else lets the run go on. Texts come
 * out in the terminal's language, because Lang is switched for the call and put back afterwards. A
 * separate path checks the X display and prints a one-line refusal with status 1 when the check
 * does not find it reachable.
 */
#include "app/commandline.h"

#include "app/qmain.h"
#include "ui/lang.h"

#include <cstdio>
#include <cstdlib>

namespace commandline {

namespace {

// Qt's own options, taken by the application object; the ones with a value take the next argument. Qt reads
// them with one or two dashes.
const QStringList& qtOptionsWithValue()
{
    // These are matched after the dashes are stripped, so "-style x" and "--style x" both skip
    // "x". The next argument is skipped even when it starts with a dash.
    static const QStringList names = {
        QStringLiteral("platform"),
        QStringLiteral("platformpluginpath"),
        QStringLiteral("platformtheme"),
        QStringLiteral("plugin"),
        QStringLiteral("qwindowgeometry"),
        QStringLiteral("qwindowicon"),
        QStringLiteral("qwindowtitle"),
        QStringLiteral("display"),
        QStringLiteral("geometry"),
        QStringLiteral("title"),
        QStringLiteral("name"),
        QStringLiteral("session"),
        QStringLiteral("style"),
        QStringLiteral("stylesheet"),
    };
    return names;
}

const QStringList& qtFlags()
{
    static const QStringList names = {QStringLiteral("reverse"), QStringLiteral("widgetcount"),
                                      QStringLiteral("nograb"), QStringLiteral("dograb"), QStringLiteral("sync")};
    return names;
}

// Strips two dashes if present, else one: "--style" and "-style" both give "style".
QString qtOptionName(const QString& arg)
{
    if (arg.startsWith(QLatin1String("--")))
        return arg.mid(2);
    return arg.mid(1);
}

QString helpText()
{
    QString t;
    t += Lang::tr("用法：kestrune-panel [选项]") + QLatin1Char('\n');
    t += Lang::tr("不带选项时打开青岚舟面板（每个用户只运行一个，再次启动会唤醒已打开的面板）。") + QLatin1Char('\n');
    t += QLatin1Char('\n');
    t += Lang::tr("运行方式：") + QLatin1Char('\n');
    t += QStringLiteral("  --agent               ") + Lang::tr("后台服务：只有托盘图标和本地接口，需要时再打开面板") +
         QLatin1Char('\n');
    t += QStringLiteral("  --icon-probe=FOLDER   ") + Lang::tr("图标诊断：把取到的图标写入该文件夹后退出") +
         QLatin1Char('\n');
    t += QStringLiteral("  --ui-preview=FOLDER   ") + Lang::tr("界面预览：把对话框和设置页的截图写入该文件夹后退出") +
         QLatin1Char('\n');
    t += QLatin1Char('\n');
    t += Lang::tr("其他选项：") + QLatin1Char('\n');
    t += QStringLiteral("  -h, --help            ") + Lang::tr("显示本帮助后退出") + QLatin1Char('\n');
    t += QStringLiteral("  --version             ") + Lang::tr("显示版本号后退出") + QLatin1Char('\n');
    t += Lang::tr("Qt 的标准选项（如 -platform、-display、-style）交给 Qt 处理。") + QLatin1Char('\n');
    return t;
}

QStringList argumentList(int argc, char** argv)
{
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    return args;
}

} // namespace

// Stops at the first help, version or unknown option. So "--version --bogus" prints the version,
// and "--bogus --help" is refused with code 2. The previous language is restored before returning,
// so the caller's Lang setting is unchanged.
Answer answer(const QStringList& args, int language)
{
    const int before = Lang::language();
    Lang::setLanguage(language);
    Answer a;
    for (int i = 0; i < args.size(); ++i) {
        const QString& arg = args.at(i);
        if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
            a = {true, 0, helpText(), {}};
            break;
        }
        if (arg == QLatin1String("--version")) {
            a = {true, 0, QStringLiteral("kestrune-panel ") + qmain::panelVersionString() + QLatin1Char('\n'), {}};
            break;
        }
        // Arguments that are not options are left to the run, as they always were.
        if (!arg.startsWith(QLatin1Char('-')) || arg == QLatin1String("-"))
            continue;
        // The program's own run switches pass here and are acted on later. "--icon-probe" without
        // "=" matches none of them and is refused as unknown.
        if (arg == QLatin1String("--agent") || arg.startsWith(QLatin1String("--icon-probe=")) ||
            arg.startsWith(QLatin1String("--ui-preview=")))
            continue;
        const QString qtName = qtOptionName(arg);
        if (qtOptionsWithValue().contains(qtName)) {
            // Consumes the option's value: in "-platform xcb", "xcb" is skipped. When the option
            // is the last argument, i passes the end and the loop simply stops.
            ++i;
            continue;
        }
        // These flags take no value. "qmljsdebugger" carries its value after "=" in the same
        // argument.
        if (qtFlags().contains(qtName) || qtName.startsWith(QLatin1String("qmljsdebugger=")))
            continue;
        a = {
            true, 2, {}, Lang::tr("kestrune-panel：未知选项 %1（--help 列出可用的选项）").arg(arg) + QLatin1Char('\n')};
        break;
    }
    Lang::setLanguage(before);
    return a;
}

int terminalLanguage()
{
    // The first variable that is set and non-empty decides. With LC_ALL=C and LANG=zh_CN the
    // result is English (1), because LC_ALL is looked at first. Returns 0 only for a value
    // starting with "zh".
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value && *value)
            return QByteArray(value).startsWith("zh") ? 0 : 1;
    }
    // No variable set gives English.
    return 1;
}

QString displayProblem(const ktr::platform::DisplayCheck& check, int language)
{
    using Check = ktr::platform::DisplayCheck;
    if (check.outcome == Check::Reachable)
        return {};
    // Same temporary language switch as in answer(), undone before returning.
    const int before = Lang::language();
    Lang::setLanguage(language);
    const QString line = check.outcome == Check::NotSet
                             ? Lang::tr("kestrune-panel：面板需要 X11 显示才能运行，但没有设置 DISPLAY")
                             : Lang::tr("kestrune-panel：面板需要 X11 显示才能运行，但无法连接到显示 %1")
                                   .arg(QString::fromLocal8Bit(check.display));
    Lang::setLanguage(before);
    return line;
}

// *check is written in every case, including a reachable display, so the caller can hold its
// connection until the application object exists.
std::optional<int> refuseWithoutDisplay(int argc, char** argv, ktr::platform::DisplayCheck* check)
{
    *check = ktr::platform::checkX11Display(argumentList(argc, argv));
    const QString line = displayProblem(*check, terminalLanguage());
    if (line.isEmpty())
        return std::nullopt;
    std::fputs((line + QLatin1Char('\n')).toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
    return 1;
}

// Returns -1 when the run goes on. Otherwise each non-empty text is printed to its own stream and
// flushed before the caller ends the process.
int answerAndExit(int argc, char** argv)
{
    const QStringList args = argumentList(argc, argv);
    const Answer a = answer(args, terminalLanguage());
    if (!a.answered)
        return -1;
    if (!a.out.isEmpty()) {
        std::fputs(a.out.toLocal8Bit().constData(), stdout);
        std::fflush(stdout);
    }
    if (!a.err.isEmpty()) {
        std::fputs(a.err.toLocal8Bit().constData(), stderr);
        std::fflush(stderr);
    }
    return a.exitCode;
}

} // namespace commandline
