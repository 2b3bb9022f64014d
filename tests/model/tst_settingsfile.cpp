/*
 * Checks how settings are read from and written to JSON, both through the pure settingsfile
 * functions and through a store held by StoreHarness. The harness gives each case its own folder
 * and records deferred notices and toasts. Pure cases feed a QJsonObject to settingsFromJson
 * through load and compare fields with AppSettings defaults. Store cases write a file, then load,
 * save and restart, and inspect the folder listing, the file bytes and the captured log. Language
 * is global: init and cleanup reset it to 0 around each case, because loading a saved language
 * changes it.
 */
#include "logcapture.h"
#include "model/settingsfile.h"
#include "storeharness.h"
#include "ui/datadir.h"
#include "ui/lang.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QScopeGuard>

using ktr::test::StoreHarness;

using IntGetter = std::function<int(const AppSettings&)>;
// Registers the getter type, so a test column can carry a function that picks one int field from a
// record.
Q_DECLARE_METATYPE(IntGetter)

namespace {

// Reads object into a fresh default record. The size goes to the caller's QSize only when one is
// passed, otherwise to a throwaway, so cases that ignore geometry can leave it out.
AppSettings load(const QJsonObject& object, QSize* size = nullptr)
{
    AppSettings s;
    QSize dummy;
    settingsfile::settingsFromJson(object, s, size ? *size : dummy);
    return s;
}

// Builds a record with many fields away from their defaults: scalars, per-button arrays, both
// layouts and the map. Save, reload and truncation cases then have plenty that differs from a
// default record.
AppSettings changedRecord()
{
    AppSettings s;
    s.startPinned = true;
    s.iconSize = 72;
    s.language = 1;
    s.titleBarCustomRgb = 0x123456;
    s.customTitle = QStringLiteral("我的面板");
    s.summonHotkey = QString();
    s.btnVisible[4] = false;
    s.btnIconsNight[10] = QStringLiteral("/n.png");
    s.btnLayoutTitle = {0, 1, 9};
    s.btnLayoutBottom = {10, 9, 8, 7, 6, 5, 2, 3, 4};
    s.obfuscateMap = {{QStringLiteral("b"), QStringLiteral("2")}, {QStringLiteral("a"), QStringLiteral("1")}};
    // A negative epoch is kept as it is; this field is not clamped.
    s.progUnlockEpoch = -3;
    s.backupLastAt = QStringLiteral("2026-01-15T10:00:00");
    return s;
}

} // namespace

class TestSettingsFile : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init() { Lang::setLanguage(0); }
    void cleanup() { Lang::setLanguage(0); }

    // Every clamped or masked key, on both sides of each bound, and values of the wrong kind.
    void clamps_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<IntGetter>("get");
        QTest::addColumn<int>("expected");
        // One row source: the JSON key, a getter for the matching field, and the inclusive bounds
        // that value is clamped to.
        struct Range
        {
            const char* key;
            IntGetter get;
            int min, max;
        };
// G(field) wraps one int field in a getter, so each table entry names its key and field once.
#define G(field) IntGetter([](const AppSettings& s) { return s.field; })
        const Range ranges[] = {
            {"iconSize", G(iconSize), 32, 96},
            {"iconSizePortrait", G(iconSizePortrait), 32, 60},
            {"cornerRadius", G(cornerRadius), 0, 24},
            {"snapRevealPx", G(snapRevealPx), 0, 24},
            {"revealMethod", G(revealMethod), 0, 4},
            {"opacity", G(opacity), 0, 100},
            {"titleBarOpacity", G(titleBarOpacity), 0, 100},
            {"bottomBarOpacity", G(bottomBarOpacity), 0, 100},
            {"midOpacity", G(midOpacity), 0, 100},
            {"bgImageOpacity", G(bgImageOpacity), 0, 100},
            {"bgImageOpacityPortrait", G(bgImageOpacityPortrait), 0, 100},
            {"borderOpacity", G(borderOpacity), 0, 100},
            {"textOpacity", G(textOpacity), 0, 100},
            {"dividerOpacity", G(dividerOpacity), 0, 100},
            {"hoverOpacity", G(hoverOpacity), 0, 100},
            {"titleBarColor", G(titleBarColor), 0, 6},
            {"bottomBarColor", G(bottomBarColor), 0, 6},
            {"midColor", G(midColor), 0, 6},
            {"borderColor", G(borderColor), 0, 6},
            {"textColor", G(textColor), 0, 6},
            {"dividerColor", G(dividerColor), 0, 6},
            {"hoverColor", G(hoverColor), 0, 6},
            {"dividerWidth", G(dividerWidth), 0, 4},
            {"monitorMaxMB", G(monitorMaxMB), 10, 512},
            {"monitorIdleSec", G(monitorIdleSec), 10, 600},
            {"monitorTrigger", G(monitorTrigger), 0, 2},
            {"monitorFps", G(monitorFps), 2, 60},
            {"backupIntervalDays", G(backupIntervalDays), 1, 30},
            {"backupRetain", G(backupRetain), 10, 100},
            // Flags: 1 when above 0, else 0.
            {"language", G(language), 0, 1},
            {"updateChannel", G(updateChannel), 0, 1},
            {"hoverMode", G(hoverMode), 0, 1},
            {"monitorFormat", G(monitorFormat), 0, 1},
        };
        // A default record supplies the expected value for rows whose value is of the wrong kind
        // and so is not read.
        const AppSettings defaults;
        for (const Range& r : ranges) {
            auto row = [&](const char* what, QJsonValue v, int expected) {
                QTest::addRow("%s %s", r.key, what) << QString::fromLatin1(r.key) << v << r.get << expected;
            };
            // Integers are clamped to the bounds. For iconSize, 31 reads as 32, and 97 or 1e12
            // reads as 96. For the flags, -1 gives 0.
            row("below min", r.min - 1, r.min);
            row("at min", r.min, r.min);
            row("at max", r.max, r.max);
            row("above max", r.max + 1, r.max);
            row("far above", 1e12, r.max);
            // A fraction, a string or null is not clamped but ignored, so the field keeps its
            // default. For iconSize, 32.5 does not become 32.
            row("fraction", r.min + 0.5, r.get(defaults));
            row("string", QStringLiteral("7"), r.get(defaults));
            row("null", QJsonValue(), r.get(defaults));
        }
        // The colour keys are masked, not clamped, so their bounds are unused.
        const Range masks[] = {
            {"titleBarCustomRgb", G(titleBarCustomRgb), 0, 0}, {"bottomBarCustomRgb", G(bottomBarCustomRgb), 0, 0},
            {"midCustomRgb", G(midCustomRgb), 0, 0},           {"borderCustomRgb", G(borderCustomRgb), 0, 0},
            {"textCustomRgb", G(textCustomRgb), 0, 0},         {"dividerCustomRgb", G(dividerCustomRgb), 0, 0},
            {"hoverCustomRgb", G(hoverCustomRgb), 0, 0},
        };
        for (const Range& r : masks) {
            // Only the low 24 bits are kept: -1 has every bit set and reads as 0xFFFFFF, and
            // 0x1ABCDEF drops its top bit to give 0xABCDEF.
            QTest::addRow("%s -1", r.key) << QString::fromLatin1(r.key) << QJsonValue(-1) << r.get << 0xFFFFFF;
            QTest::addRow("%s 0x1ABCDEF", r.key)
                << QString::fromLatin1(r.key) << QJsonValue(0x1ABCDEF) << r.get << 0xABCDEF;
            QTest::addRow("%s 0", r.key) << QString::fromLatin1(r.key) << QJsonValue(0) << r.get << 0;
            QTest::addRow("%s bool", r.key)
                << QString::fromLatin1(r.key) << QJsonValue(true) << r.get << r.get(defaults);
        }
        // The epoch takes any value that fits in an int, negative or large. 3e9 does not fit, and
        // the row expects 0.
        QTest::newRow("progUnlockEpoch negative") << "progUnlockEpoch" << QJsonValue(-7) << G(progUnlockEpoch) << -7;
        QTest::newRow("progUnlockEpoch large")
            << "progUnlockEpoch" << QJsonValue(2000000000) << G(progUnlockEpoch) << 2000000000;
        QTest::newRow("progUnlockEpoch beyond int") << "progUnlockEpoch" << QJsonValue(3e9) << G(progUnlockEpoch) << 0;
#undef G
    }
    void clamps()
    {
        QFETCH(QString, key);
        QFETCH(QJsonValue, value);
        QFETCH(IntGetter, get);
        QFETCH(int, expected);
        // The object holds only this row's key, so every other field stays at its default.
        QCOMPARE(get(load(QJsonObject{{key, value}})), expected);
    }

    void emptyObjectGivesDefaults()
    {
        QSize size(1, 2);
        // An empty object gives a default record and leaves the caller's size untouched.
        QCOMPARE(load(QJsonObject(), &size), AppSettings());
        QCOMPARE(size, QSize(1, 2));
    }

    void strings()
    {
        const AppSettings s = load(QJsonObject{{"customTitle", QString(30, QLatin1Char('t'))},
                                               {"summonHotkey", ""},
                                               {"fontFamily", 5},
                                               {"monitorDir", "/rec"}});
        // A 30-character title is cut to its first 24 characters.
        QCOMPARE(s.customTitle, QString(24, QLatin1Char('t')));
        // An empty string is a valid hotkey and stays empty, while a non-string hotkey falls back
        // to Ctrl+Alt+G.
        QCOMPARE(s.summonHotkey, QString());
        // A number for the font family is not read, and the field stays empty.
        QCOMPARE(s.fontFamily, QString());
        QCOMPARE(s.monitorDir, QStringLiteral("/rec"));
        QCOMPARE(load(QJsonObject{{"summonHotkey", 3}}).summonHotkey, QStringLiteral("Ctrl+Alt+G"));
    }

    void buttonArrays()
    {
        const AppSettings s = load(
            QJsonObject{{"btnVisible", QJsonArray{false, false, false}},
                        {"btnIcons", QJsonArray{"/a.png", 7}},
                        {"btnIconsHover", QJsonArray{"", "", "", "", "", "", "", "", "", "", "/k.png", "/extra.png"}}});
        // The arrays are filled index by index. btnVisible gives false to entries 0 and 2, but
        // entry 1 is forced back to true, and the unlisted entries stay true.
        QCOMPARE(s.btnVisible[0], false);
        QCOMPARE(s.btnVisible[1], true); // the settings button can't be hidden
        QCOMPARE(s.btnVisible[2], false);
        for (int i = 3; i < AppSettings::kButtonCount; ++i)
            QCOMPARE(s.btnVisible[size_t(i)], true);
        QCOMPARE(s.btnIcons[0], QStringLiteral("/a.png"));
        // A non-string entry in an icon array reads as an empty path.
        QCOMPARE(s.btnIcons[1], QString());
        // Entries past the last button are ignored, so the extra twelfth icon does not fail the
        // read.
        QCOMPARE(s.btnIconsHover[10], QStringLiteral("/k.png"));
        // Entries past a short array keep what the record held.
        AppSettings kept;
        kept.btnIcons[5] = QStringLiteral("/five.png");
        QSize size;
        settingsfile::settingsFromJson(QJsonObject{{"btnIcons", QJsonArray{"/zero.png"}}}, kept, size);
        QCOMPARE(kept.btnIcons[0], QStringLiteral("/zero.png"));
        QCOMPARE(kept.btnIcons[5], QStringLiteral("/five.png"));
    }

    void buttonLayoutsAreNormalised()
    {
        const AppSettings s = load(
            QJsonObject{{"btnLayoutTitle", QJsonArray{3, 3, "x", 99, 0}}, {"btnLayoutBottom", QJsonArray{-1, 12}}});
        // Layouts are read, then normalised. The title becomes 3, 0 after reading, then 1, 2 and 4
        // are appended. The bottom reads as empty and gets the same fallback as the empty case.
        QCOMPARE(s.btnLayoutTitle, (QList<int>{3, 0, 1, 2, 4}));
        QCOMPARE(s.btnLayoutBottom, (QList<int>{8, 10, 9, 5, 6, 7}));
    }

    void geometry_data()
    {
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<QSize>("expected");
        // Geometry must be an array of exactly two entries. Any other shape leaves the size at
        // 1x2.
        QTest::newRow("two entries") << QJsonValue(QJsonArray{800, 600}) << QSize(800, 600);
        QTest::newRow("one entry") << QJsonValue(QJsonArray{800}) << QSize(1, 2);
        QTest::newRow("three entries") << QJsonValue(QJsonArray{800, 600, 1}) << QSize(1, 2);
        QTest::newRow("not an array") << QJsonValue(QStringLiteral("800x600")) << QSize(1, 2);
        // With the right shape, an entry that is not a number reads as 0, giving 800x0.
        QTest::newRow("bad entry") << QJsonValue(QJsonArray{800, "h"}) << QSize(800, 0);
    }
    void geometry()
    {
        QFETCH(QJsonValue, value);
        QFETCH(QSize, expected);
        QSize size(1, 2);
        load(QJsonObject{{"geometry", value}}, &size);
        QCOMPARE(size, expected);
    }

    // The older key fills the hash when the current key is empty. A save then writes only the
    // current key, so the old one disappears from the file.
    void legacyPasswordKey()
    {
        StoreHarness h(QStringLiteral("legacy"));
        QVERIFY(
            ktr::test::writeFile(h.store->settingsPath(), R"({"uiPasswordHash": "old", "protectPasswordHash": ""})"));
        AppSettings s;
        QSize size;
        h.store->loadSettings(s, size);
        QCOMPARE(s.protectPasswordHash, QStringLiteral("old"));
        QVERIFY(h.store->saveSettings(s, size));
        const QJsonObject saved = QJsonDocument::fromJson(ktr::test::readFile(h.store->settingsPath())).object();
        QCOMPARE(saved.value("protectPasswordHash").toString(), QStringLiteral("old"));
        QVERIFY(!saved.contains("uiPasswordHash"));
        // The current key wins over the old one.
        QCOMPARE(load(QJsonObject{{"uiPasswordHash", "old"}, {"protectPasswordHash", "new"}}).protectPasswordHash,
                 QStringLiteral("new"));
    }

    void obfuscateMap()
    {
        // QMap orders the entries by key. A value that is not a string becomes an empty string
        // instead of dropping its key.
        AppSettings s = load(QJsonObject{{"obfuscateMap", QJsonObject{{"b", "2"}, {"a", 1}}}});
        QCOMPARE(s.obfuscateMap, (QMap<QString, QString>{{"a", ""}, {"b", "2"}}));
        QSize size;
        // Unlike the arrays, a missing map does not keep what the record held; it empties the map.
        settingsfile::settingsFromJson(QJsonObject(), s, size); // a missing map empties it
        QVERIFY(s.obfuscateMap.isEmpty());
    }

    // Loading again over a changed record: scalars missing from the file go back to their defaults,
    // arrays missing from it keep what the record holds.
    void reloadOverwritesScalarsKeepsArrays()
    {
        AppSettings s = changedRecord();
        QSize size(640, 480);
        settingsfile::settingsFromJson(QJsonObject{{"opacity", 40}}, s, size);
        QCOMPARE(s.opacity, 40);
        // 50 is the default iconSize, restored because the key is missing from the object.
        QCOMPARE(s.iconSize, 50);
        QCOMPARE(s.startPinned, false);
        QCOMPARE(s.customTitle, QString());
        // btnVisible is an array, so its changed entry survives the reload, as do the night icon
        // and the size.
        QCOMPARE(s.btnVisible[4], false);
        QCOMPARE(s.btnIconsNight[10], QStringLiteral("/n.png"));
        QCOMPARE(size, QSize(640, 480));
    }

    void saveWritesEveryKeySortedAndStable()
    {
        StoreHarness h(QStringLiteral("save"));
        const AppSettings s = changedRecord();
        // Two saves of the same record must give identical bytes, so key order and formatting
        // don't vary between runs.
        QVERIFY(h.store->saveSettings(s, QSize(900, 700)));
        const QByteArray first = ktr::test::readFile(h.store->settingsPath());
        QVERIFY(h.store->saveSettings(s, QSize(900, 700)));
        QCOMPARE(ktr::test::readFile(h.store->settingsPath()), first);

        const QJsonObject o = QJsonDocument::fromJson(first).object();
        // 81 top-level keys: each settings field plus geometry, saved as [width, height].
        QCOMPARE(o.size(), 81); // every field and "geometry"
        QCOMPARE(o.value("geometry").toArray(), (QJsonArray{900, 700}));
        QCOMPARE(o.value("btnVisible").toArray().size(), 11);
        QCOMPARE(o.value("btnIconsNight").toArray().size(), 11);
        // One member per line, four spaces deep, keys ascending.
        QStringList keys;
        // A top-level member line starts with exactly four spaces and a quote. Members of nested
        // objects are deeper, so the five-space check skips them. mid(5) starts after the quote
        // and stops at the closing one.
        for (const QByteArray& line : first.split('\n')) {
            if (line.startsWith("    \"") && !line.startsWith("     "))
                keys << QString::fromUtf8(line.mid(5, line.indexOf('"', 5) - 5));
        }
        QCOMPARE(keys.size(), 81);
        QStringList sorted = keys;
        std::sort(sorted.begin(), sorted.end());
        QCOMPARE(keys, sorted);

        AppSettings loaded;
        QSize size;
        h.store->loadSettings(loaded, size);
        // A saved record must load back equal, field by field.
        QCOMPARE(loaded, s);
        QCOMPARE(size, QSize(900, 700));
        // Loading applies the saved language to the global Lang right away, which is why cleanup
        // resets it.
        QCOMPARE(Lang::language(), 1); // the language is applied as it is read
    }

    // What a save writes, the start reads back: the settings are written indented while that is within the size
    // the start reads, compact once the indented form is over it, and not at all once the compact form is over it
    // too (the old file stays, the user is told which file and why), by the direct save and the one handed to the
    // writer thread alike. A rule's long target sets the size to the byte.
    void savedFileStaysWithinWhatTheStartReads_data()
    {
        QTest::addColumn<int>("form");        // 0: the indented form sized, 1: the compact form sized
        QTest::addColumn<int>("offset");      // bytes over the bound (negative: under)
        QTest::addColumn<bool>("soon");       // handed to the writer thread
        QTest::addColumn<QString>("written"); // "indented", "compact" or "" (refused)
        for (const bool soon : {false, true}) {
            const char* way = soon ? ", on the writer thread" : "";
            QTest::addRow("indented one byte under%s", way) << 0 << -1 << soon << "indented";
            QTest::addRow("indented at the bound%s", way) << 0 << 0 << soon << "indented";
            QTest::addRow("indented one byte over%s", way) << 0 << 1 << soon << "compact";
            QTest::addRow("compact at the bound%s", way) << 1 << 0 << soon << "compact";
            QTest::addRow("compact one byte over%s", way) << 1 << 1 << soon << "";
        }
    }
    void savedFileStaysWithinWhatTheStartReads()
    {
        QFETCH(int, form);
        QFETCH(int, offset);
        QFETCH(bool, soon);
        QFETCH(QString, written);
        // kMaxSettingsBytes is the largest settings file the start reads; the row offsets are
        // measured from it.
        const qint64 cap = ConfigStore::kMaxSettingsBytes;
        AppSettings s;
        s.obfuscateMap = {{QStringLiteral("/games/a"), QString()}};
        const QJsonDocument empty(settingsfile::settingsToJson(s, QSize(1, 1)));
        const qint64 bare = empty.toJson(form == 0 ? QJsonDocument::Indented : QJsonDocument::Compact).size();
        // bare is the length of the chosen form with an empty map value. Padding the value with
        // cap + offset - bare single-byte characters makes that form exactly offset bytes past the
        // bound. For example, with a 1000-byte cap, a bare length of 900 and offset 1, the value
        // gets 101 characters.
        s.obfuscateMap[QStringLiteral("/games/a")] = QString(qsizetype(cap + offset - bare), QLatin1Char('x'));

        StoreHarness h(QStringLiteral("bound"));
        // The old file sets darkTheme, so a refused save can be seen on reload as darkTheme still
        // true.
        const QByteArray old = R"({"darkTheme": true})";
        QVERIFY(ktr::test::writeFile(h.store->settingsPath(), old));
        // The writer-thread save counts only when it was accepted and the wait for pending saves
        // reports success.
        const bool saved = soon ? h.store->saveSettingsSoon(s, QSize(1, 1)) && h.store->waitForLayoutSaves()
                                : h.store->saveSettings(s, QSize(1, 1));
        QCOMPARE(saved, !written.isEmpty());
        ktr::test::checkSavedWithinBound(h, h.store->settingsPath(), old, written, form, offset, cap);
        // A failed QCOMPARE inside the helper returns only from the helper, so this check stops
        // the case here.
        if (QTest::currentTestFailed())
            return;
        // The next start reads what is there.
        h.restart();
        AppSettings read;
        QSize size;
        h.store->loadSettings(read, size);
        const QMap<QString, QString> none;
        // A refused save keeps the old file, which has no map and sets darkTheme. A written one
        // gives back the padded map and the default darkTheme, false.
        QCOMPARE(read.obfuscateMap, written.isEmpty() ? none : s.obfuscateMap);
        QCOMPARE(read.darkTheme, written.isEmpty());
        QCOMPARE(h.deferred.size(), 0); // nothing set aside, nothing to tell
    }

    // A run that keeps its data folder unwritten saves nothing there and says nothing of it (the start said so
    // once): no save, direct or on the writer thread, no copy of a damaged file set aside. The same store once
    // nothing is kept (the near miss) saves.
    void keptUnwrittenRunSavesNothingQuietly()
    {
        StoreHarness h(QStringLiteral("kept"));
        const QByteArray damaged = "{\"iconSize\": 60,";
        QVERIFY(ktr::test::writeFile(h.store->settingsPath(), damaged));
        // Marks this folder as kept unwritten. The guard clears the mark if a check returns early.
        datadir::keepUnwritten(h.dir);
        auto reset = qScopeGuard([] { datadir::keepUnwritten(QString()); });
        AppSettings s;
        QSize size;
        h.store->loadSettings(s, size);
        s.darkTheme = true;
        // All four saves, settings and layout, direct and on the writer thread, are refused. The
        // wait still succeeds, because nothing was queued.
        QVERIFY(!h.store->saveSettings(s, QSize(1, 1)));
        QVERIFY(!h.store->saveSettingsSoon(s, QSize(1, 1)));
        QVERIFY(!h.store->saveLayout({Group{QStringLiteral("g"), {}}}));
        QVERIFY(!h.store->saveLayoutSoon({Group{QStringLiteral("g"), {}}}));
        QVERIFY(h.store->waitForLayoutSaves());
        // Even though the file is damaged, no corrupt copy is made, and the damaged bytes stay in
        // place.
        QCOMPARE(h.entries(), QStringList{"settings.json"});
        QCOMPARE(ktr::test::readFile(h.store->settingsPath()), damaged);
        QCOMPARE(h.toasts.size(), 0);
        // The guard is dismissed and the mark cleared by hand, so the near-miss half runs with
        // nothing kept.
        reset.dismiss();
        datadir::keepUnwritten(QString());
        h.restart();
        QVERIFY(h.store->saveLayout({Group{QStringLiteral("g"), {}}}));
        QCOMPARE(h.toasts.size(), 0);
        // The folder is listed after the layout save, so layout.json must be among its entries.
        QCOMPARE(h.entries().filter("layout.json"), QStringList{"layout.json"});
    }

    void damagedAndUnusableFiles_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("preserved");
        QTest::addColumn<bool>("notice");
        QTest::addColumn<QString>("text");
        const QString damaged = "设置文件已损坏，已保留副本并使用默认值；可从「备份与恢复」还原最近快照";
        const QString misshapen = "设置文件含有无法识别的内容，已保留副本并使用默认值；可从「备份与恢复」还原最近快照";
        // Text that doesn't parse, is cut short, or has a non-object top level gets the damaged
        // notice. An object with nothing usable gets the other one. An empty file is neither
        // copied nor reported.
        QTest::newRow("not JSON") << QByteArray("{\"iconSize\": 60,") << true << true << damaged;
        // Cutting a real saved file after 200 bytes leaves JSON that no longer parses.
        QTest::newRow("truncated") << settingsfile::serializeSettings(changedRecord(), QSize(1, 1)).left(200) << true
                                   << true << damaged;
        QTest::newRow("an array") << QByteArray("[{\"iconSize\": 60}]") << true << true << damaged;
        QTest::newRow("empty") << QByteArray() << false << false << QString();
        QTest::newRow("another format") << QByteArray(R"({"version":2,"data":{"iconSize":60}})") << true << true
                                        << misshapen;
        QTest::newRow("every key of the wrong type")
            << QByteArray(R"({"iconSize":"60","darkTheme":"yes","language":[1],"geometry":{"w":5}})") << true << true
            << misshapen;
    }
    void damagedAndUnusableFiles()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, preserved);
        QFETCH(bool, notice);
        QFETCH(QString, text);
        StoreHarness h(QStringLiteral("sdamaged-") + QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-'));
        QVERIFY(ktr::test::writeFile(h.store->settingsPath(), content));
        AppSettings s;
        QSize size(5, 5);
        h.store->loadSettings(s, size);
        // A file that can't be used gives a default record and leaves the caller's size alone.
        QCOMPARE(s, AppSettings());
        QCOMPARE(size, QSize(5, 5));
        const QString copy = QStringLiteral("settings.json.corrupt-20260115-100001-000");
        // A damaged file is moved aside, so the copy replaces settings.json in the listing. An
        // empty file stays as it is.
        QCOMPARE(h.entries(), preserved ? QStringList{copy} : QStringList{"settings.json"});
        if (preserved)
            QCOMPARE(ktr::test::readFile(h.dir + "/" + copy), content);
        QCOMPARE(h.deferred.size(), notice ? 1 : 0);
        if (notice) {
            // The notice is queued with a 3000 ms delay instead of being shown during the load.
            QCOMPARE(h.deferred.first().delayMs, 3000);
            // The language changes only after the load. The toast must still come out translated,
            // which shows the text is translated when shown, not when queued.
            Lang::setLanguage(1);
            h.runDeferred(); // translated when shown
            QCOMPARE(h.toasts.size(), 1);
            QCOMPARE(h.toasts.first().text, Lang::tr(text.toUtf8().constData()));
            QVERIFY(h.toasts.first().text != text); // English
            QCOMPARE(h.toasts.first().kind, Toast::Error);
        }
        // With the bad file moved aside, saving defaults succeeds.
        QVERIFY(h.store->saveSettings(s, size));
    }

    // A value the reader can't use is not dropped in silence: the file is copied aside before any save replaces
    // it, each key is logged and named in the notice, the rest of the file is read. An unreadable protection
    // hash keeps the protection on.
    void unusableValuesAreKeptAndNamed_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<bool>("reported");
        // Both hashes take the same four-part form as the accepted one below, but are rejected:
        // one asks for 5,000,000 rounds, the other has a 40,000-character key field, the 20 KB of
        // the row name.
        const QString slowHash = QStringLiteral("pbkdf2$5000000$73616c74$") + QString(64, QLatin1Char('a'));
        const QString bigKey = QStringLiteral("pbkdf2$1$73616c74$") + QString(40000, QLatin1Char('a'));
        QTest::newRow("recorder size as text") << "monitorMaxMB" << QJsonValue("100") << true;
        QTest::newRow("recorder fps 0") << "monitorFps" << QJsonValue(0) << true;
        QTest::newRow("recorder folder as number") << "monitorDir" << QJsonValue(5) << true;
        QTest::newRow("backup retain 500") << "backupRetain" << QJsonValue(500) << true;
        QTest::newRow("backup auto as text") << "backupAuto" << QJsonValue("yes") << true;
        QTest::newRow("update channel 2") << "updateChannel" << QJsonValue(2) << true;
        QTest::newRow("skipped version as array") << "skippedVersion" << QJsonValue(QJsonArray{1}) << true;
        QTest::newRow("epoch beyond int") << "progUnlockEpoch" << QJsonValue(3e9) << true;
        QTest::newRow("obfuscation as number") << "obfuscateEnabled" << QJsonValue(1) << true;
        QTest::newRow("obfuscation map as array") << "obfuscateMap" << QJsonValue(QJsonArray{}) << true;
        QTest::newRow("obfuscation map entry as number") << "obfuscateMap" << QJsonValue(QJsonObject{{"a", 1}}) << true;
        QTest::newRow("visible buttons of numbers") << "btnVisible" << QJsonValue(QJsonArray{1, 0}) << true;
        QTest::newRow("button icons as text") << "btnIcons" << QJsonValue("x.png") << true;
        QTest::newRow("title bar layout with text") << "btnLayoutTitle" << QJsonValue(QJsonArray{0, "a"}) << true;
        QTest::newRow("bottom bar layout with 11") << "btnLayoutBottom" << QJsonValue(QJsonArray{8, 11}) << true;
        QTest::newRow("password hash as number") << "protectPasswordHash" << QJsonValue(42) << true;
        QTest::newRow("password hash of 5,000,000 rounds") << "protectPasswordHash" << QJsonValue(slowHash) << true;
        QTest::newRow("password hash with a 20 KB key") << "protectPasswordHash" << QJsonValue(bigKey) << true;
        QTest::newRow("older password hash as number") << "uiPasswordHash" << QJsonValue(42) << true;
        QTest::newRow("title too long") << "customTitle" << QJsonValue(QString(30, QLatin1Char('t'))) << true;
        // Values read as they are: nothing to keep aside.
        QTest::newRow("backup retain 50") << "backupRetain" << QJsonValue(50) << false;
        QTest::newRow("password hash as written")
            << "protectPasswordHash" << QJsonValue(QStringLiteral("pbkdf2$100000$73616c74$") + QString(64, 'a'))
            << false;
        QTest::newRow("bottom bar layout") << "btnLayoutBottom" << QJsonValue(QJsonArray{8, 9, 10}) << false;
    }
    void unusableValuesAreKeptAndNamed()
    {
        QFETCH(QString, key);
        QFETCH(QJsonValue, value);
        QFETCH(bool, reported);
        StoreHarness h(QStringLiteral("sunusable-") + QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-'));
        // iconSize and uiLocked sit beside the bad key, to show that the rest of the file is still
        // read.
        const QByteArray content =
            QJsonDocument(QJsonObject{{"iconSize", 60}, {"uiLocked", true}, {key, value}}).toJson();
        QVERIFY(ktr::test::writeFile(h.store->settingsPath(), content));
        ktr::test::LogCapture log;
        AppSettings s;
        QSize size;
        h.store->loadSettings(s, size);
        QCOMPARE(s.iconSize, 60); // the rest of the file is read
        QVERIFY(s.uiLocked);
        const QString copy = QStringLiteral("settings.json.corrupt-20260115-100001-000");
        // Unlike a damaged file, the file with an unusable value stays in place, and a copy is
        // added beside it.
        QCOMPARE(h.entries(), reported ? QStringList({"settings.json", copy}) : QStringList{"settings.json"});
        // Each unusable key is logged once by name, and a clean value is not logged.
        QCOMPARE(log.count(QStringLiteral("settings value not usable, default taken: ") + key), reported ? 1 : 0);
        if (key.contains(QLatin1String("PasswordHash")) && reported) {
            QVERIFY(!s.protectPasswordHash.isEmpty());
            // An unreadable hash is replaced by a non-empty value instead of the empty default, so
            // the protection stays on.
            QCOMPARE(s.protectPasswordHash, QStringLiteral("unreadable"));
        }
        if (!reported) {
            QVERIFY(h.deferred.isEmpty());
            return;
        }
        QCOMPARE(ktr::test::readFile(h.dir + "/" + copy), content);
        h.runDeferred();
        QCOMPARE(h.toasts.size(), 1);
        // The notice ends with the unusable key's name.
        QVERIFY2(h.toasts.first().text.endsWith(key), qPrintable(h.toasts.first().text));
        // Saved and read again: the replacement is read as it is, with no second copy.
        QVERIFY(h.store->saveSettings(s, size));
        h.restart();
        AppSettings again;
        h.store->loadSettings(again, size);
        QCOMPARE(again, s);
        QCOMPARE(h.entries().size(), 2);
        QVERIFY(h.deferred.isEmpty());
    }

    void folderInPlaceIsLeftAlone()
    {
        StoreHarness h(QStringLiteral("sfolder"));
        // A folder occupies the settings path, with a file inside it.
        QVERIFY(ktr::test::writeFile(h.store->settingsPath() + QStringLiteral("/keep"), "data"));
        AppSettings s;
        QSize size;
        h.store->loadSettings(s, size);
        QCOMPARE(s, AppSettings());
        // Told at start, not only by the failed save at quit.
        QCOMPARE(h.deferred.size(), 1);
        h.runDeferred();
        QCOMPARE(h.toasts.size(), 1);
        QCOMPARE(h.toasts.first().text, QStringLiteral("设置文件无法读取，本次运行不会覆盖它；请检查该文件"));
        h.toasts.clear();
        ktr::test::LogCapture log;
        // The save is refused. The failure is logged with the path and reported by a single toast,
        // and the folder's content is left as it was.
        QVERIFY(!h.store->saveSettings(s, size));
        QVERIFY(log.contains(QStringLiteral("config save failed: ") + h.store->settingsPath() + " 设置文件写入失败"));
        QCOMPARE(h.toasts.size(), 1);
        QCOMPARE(ktr::test::readFile(h.store->settingsPath() + QStringLiteral("/keep")), QByteArray("data"));
    }

    void themeToggleFlipsAndSaves()
    {
        StoreHarness h(QStringLiteral("theme"));
        AppSettings s;
        // toggleTheme flips darkTheme on the caller's record and saves it right away. Each load in
        // this case therefore sees the new value.
        h.store->toggleTheme(s, QSize(300, 200));
        QVERIFY(s.darkTheme);
        AppSettings loaded;
        QSize size;
        h.store->loadSettings(loaded, size);
        QVERIFY(loaded.darkTheme);
        h.store->toggleTheme(s, QSize(300, 200));
        QVERIFY(!s.darkTheme);
        h.store->loadSettings(loaded, size);
        QVERIFY(!loaded.darkTheme);
    }
};

KTR_TEST_MAIN(TestSettingsFile)
#include "tst_settingsfile.moc"
