/*
 * Checks what a default-constructed AppSettings holds, field by field, along with three other
 * things: the reveal-method default that depends on the platform, that the title and bottom button
 * layouts together hold every button id exactly once, and that a copy shares no container with its
 * source. Each defaults row pairs a getter lambda with an expected QVariant. That way one test
 * slot can compare fields of any type, and the row name is the field's own name.
 */
#include "testenv.h"
#include "ui/appsettings.h"

#include <QApplication>

#include <set>

using Getter = std::function<QVariant(const AppSettings&)>;
// Registers the std::function type so it can be a data column.
Q_DECLARE_METATYPE(Getter)

namespace {

// Turns any iterable into a QVariantList, so containers of different element types can be compared
// element by element; for example, std::array<bool, 11> becomes eleven bool variants.
template <typename T> QVariantList toList(const T& values)
{
    QVariantList out;
    for (const auto& v : values)
        out << QVariant::fromValue(v);
    return out;
}

} // namespace

class TestAppSettings : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void defaults_data()
    {
        QTest::addColumn<Getter>("get");
        QTest::addColumn<QVariant>("expected");
        // Eleven entries, one for each button id: the title layout (5) and the bottom layout (6)
        // make eleven ids together.
        const QVariantList allTrue =
            toList(std::array<bool, 11>{true, true, true, true, true, true, true, true, true, true, true});
        const QVariantList allEmpty = toList(std::array<QString, 11>{});
// #field gives the row its name, and both sides go through QVariant::fromValue, so the field's
// value and the expected literal are wrapped the same way.
#define ROW(field, value)                                                                                              \
    QTest::newRow(#field) << Getter([](const AppSettings& s) { return QVariant::fromValue(s.field); })                 \
                          << QVariant::fromValue(value)
// Converts the field's container through toList, so it is compared entry by entry with an expected
// QVariantList.
#define LIST_ROW(field, value)                                                                                         \
    QTest::newRow(#field) << Getter([](const AppSettings& s) { return QVariant(toList(s.field)); }) << QVariant(value)
        ROW(startPinned, false);
        ROW(rememberGeometry, true);
        ROW(closeToTray, true);
        ROW(minimizeToTray, true);
        ROW(autoStart, true);
        ROW(iconSize, 50);
        ROW(iconSizePortrait, 40);
        ROW(showItemNames, true);
        ROW(cornerRadius, 8);
        ROW(opacity, 100);
        ROW(darkTheme, false);
        ROW(language, 0);
        ROW(horizontalGroups, false);
        ROW(singleClickOpen, true);
        ROW(edgeSnap, true);
        ROW(snapRevealPx, 1);
        ROW(revealMethod, appsettings::defaultRevealMethod()); // the platform's, see revealMethodDefault
        ROW(summonHotkey, QStringLiteral("Ctrl+Alt+G"));
        ROW(autoClassify, false);
        ROW(updateChannel, 0);
        ROW(skippedVersion, QString());
        ROW(titleBarColor, 0);
        ROW(titleBarCustomRgb, 0x2F6FBF);
        ROW(titleBarOpacity, 100);
        ROW(bottomBarColor, 0);
        ROW(bottomBarCustomRgb, 0x2F6FBF);
        ROW(bottomBarOpacity, 100);
        ROW(midColor, 0);
        ROW(midCustomRgb, 0x2F6FBF);
        ROW(midOpacity, 100);
        ROW(clickThroughAtZero, false);
        ROW(customTitle, QString());
        ROW(customLogoPath, QString());
        ROW(appIconPath, QString());
        ROW(bgImagePath, QString());
        ROW(bgImageOpacity, 100);
        ROW(bgImagePortrait, QString());
        ROW(bgImageOpacityPortrait, 100);
        ROW(borderColor, 0);
        ROW(borderCustomRgb, 0xC6C9D2);
        ROW(borderOpacity, 100);
        ROW(showTitle, true);
        ROW(showLogo, true);
        ROW(textColor, 0);
        ROW(textCustomRgb, 0x39404C);
        ROW(textOpacity, 100);
        ROW(fontFamily, QString());
        ROW(dividerColor, 0);
        ROW(dividerCustomRgb, 0xC6C9D2);
        ROW(dividerWidth, 1);
        ROW(dividerOpacity, 50);
        ROW(hoverMode, 1);
        ROW(hoverColor, 0);
        ROW(hoverCustomRgb, 0x2F6FBF);
        ROW(hoverOpacity, 100);
        LIST_ROW(btnVisible, allTrue);
        LIST_ROW(btnIcons, allEmpty);
        LIST_ROW(btnIconsHover, allEmpty);
        LIST_ROW(btnIconsActive, allEmpty);
        LIST_ROW(btnIconsNight, allEmpty);
        ROW(showNewGroupBtn, true);
        LIST_ROW(btnLayoutTitle, toList(QList<int>{0, 1, 2, 3, 4}));
        LIST_ROW(btnLayoutBottom, toList(QList<int>{10, 9, 8, 7, 6, 5}));
        ROW(uiLocked, false);
        ROW(lockBgPath, QString());
        ROW(monitorDir, QString());
        ROW(monitorMaxMB, 100);
        ROW(monitorIdleSec, 30);
        ROW(monitorTrigger, 0);
        ROW(monitorFormat, 1);
        ROW(monitorFps, 59);
        ROW(progUnlockEpoch, 0);
        ROW(protectPasswordHash, QString());
        QTest::newRow("obfuscateMap") << Getter([](const AppSettings& s) { return QVariant(s.obfuscateMap.size()); })
                                      << QVariant(0);
        ROW(obfuscateEnabled, false);
        ROW(backupAuto, true);
        ROW(backupIntervalDays, 1);
        ROW(backupRetain, 10);
        ROW(backupDir, QString());
        ROW(backupLastAt, QString());
#undef ROW
#undef LIST_ROW
    }
    // Each row reads its field from a freshly constructed AppSettings.
    void defaults()
    {
        QFETCH(Getter, get);
        QFETCH(QVariant, expected);
        QCOMPARE(get(AppSettings()), expected);
    }

    // A middle click pastes on X11: there a new user's reveal gesture is holding the middle button.
    void revealMethodDefault_data()
    {
        QTest::addColumn<QString>("platform");
        QTest::addColumn<int>("expected");
        QTest::newRow("x11") << "xcb" << 3;
        QTest::newRow("offscreen") << "offscreen" << 1;
        QTest::newRow("minimal") << "minimal" << 1;
        QTest::newRow("none yet") << "" << 1;
    }
    // The first check feeds the function explicit platform names: "xcb" gives 3, every other name
    // (including an empty one) gives 1. The second ties the constructed default to whichever
    // platform is running the test.
    void revealMethodDefault()
    {
        QFETCH(QString, platform);
        QFETCH(int, expected);
        QCOMPARE(appsettings::defaultRevealMethod(platform), expected);
        QCOMPARE(AppSettings().revealMethod, appsettings::defaultRevealMethod(QGuiApplication::platformName()));
    }

    // A multiset keeps duplicates. Its size must equal kButtonCount and each id from 0 to
    // kButtonCount-1 must appear exactly once: here the title layout {0..4} and the bottom layout
    // {10..5} cover 0..10.
    void buttonLayoutsHoldEachIdOnce()
    {
        const AppSettings s;
        QCOMPARE(s.btnLayoutTitle.size(), 5);
        QCOMPARE(s.btnLayoutBottom.size(), 6);
        std::multiset<int> ids(s.btnLayoutTitle.begin(), s.btnLayoutTitle.end());
        ids.insert(s.btnLayoutBottom.begin(), s.btnLayoutBottom.end());
        QCOMPARE(ids.size(), size_t(AppSettings::kButtonCount));
        for (int id = 0; id < AppSettings::kButtonCount; ++id)
            QCOMPARE(ids.count(id), size_t(1));
    }

    // The copy is changed in its map, in one list entry and in its layout. The source must keep
    // one map entry, an empty icon 3 and five title buttons. The first QCOMPARE also relies on
    // AppSettings having an equality operator.
    void copiesAreIndependentValues()
    {
        AppSettings a;
        a.obfuscateMap.insert(QStringLiteral("k"), QStringLiteral("v"));
        AppSettings b = a;
        QCOMPARE(b, a);
        b.obfuscateMap.insert(QStringLiteral("k2"), QStringLiteral("v2"));
        b.btnIcons[3] = QStringLiteral("/x.png");
        b.btnLayoutTitle.removeLast();
        QVERIFY(!(b == a));
        QCOMPARE(a.obfuscateMap.size(), 1);
        QVERIFY(a.btnIcons[3].isEmpty());
        QCOMPARE(a.btnLayoutTitle.size(), 5);
    }
};

KTR_TEST_MAIN(TestAppSettings)
#include "tst_appsettings.moc"
