/*
 * Converts the panel's groups to and from the layout JSON. Writing goes either through a
 * QJsonObject tree (layoutToJson) or straight to indented bytes (serializeLayout), and both spell
 * the same form. Reading goes first through SavedLayoutReader, which walks the raw bytes with two
 * pointers and accepts only the exact written form. Anything else falls back to the caller's
 * QJsonDocument parse and the lenient layoutFromJson. Both readers finish with ensureOneGroup, so
 * every successful read gives at least one group. layoutDropsData and fixLegacyWordpadPaths work
 * on the results of a read.
 */
#include "model/layoutfile.h"

#include "ui/lang.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

namespace {

// These key names are shared by the JSON writer and the lenient reader. The strict reader's table
// in keyOf and serializeLayout's literal keys spell the same names and must stay in step with
// them.
const QString kGroups = QStringLiteral("groups");
const QString kName = QStringLiteral("name");
const QString kItems = QStringLiteral("items");
const QString kKind = QStringLiteral("kind"); // written only for a group the program made for something
const QString kPath = QStringLiteral("path");
const QString kHidden = QStringLiteral("hidden");
const QString kCustomIcon = QStringLiteral("customIcon");
const QString kWorkDir = QStringLiteral("workDir");
const QString kArgs = QStringLiteral("args");
const QString kRunAsAdmin = QStringLiteral("runAsAdmin");

// What every reading of a layout does last: a layout without any group gets one empty group.
void ensureOneGroup(QList<Group>& groups)
{
    if (groups.isEmpty())
        groups.append(Group{Lang::tr("默认分组"), {}});
}

// A strict reader of the saved form: every method returns false where the bytes leave that form.
class SavedLayoutReader
{
public:
    // m_p and m_end bracket the unread bytes, and every step checks m_p < m_end before
    // dereferencing, so no terminating NUL is needed. The pointers refer into `bytes`, which must
    // outlive the reader.
    explicit SavedLayoutReader(const QByteArray& bytes) : m_p(bytes.constData()), m_end(m_p + bytes.size()) {}

    bool read(QList<Group>* groups)
    {
        // Results build up in a local list and reach *groups only after the whole input is
        // consumed, so a failed read leaves the caller's list as it was.
        QList<Group> out;
        bool sawGroups = false;
        const bool ok = object([&](Key key) {
            // The top object may hold only "groups", and only once. Any other key, or a second
            // "groups", fails the whole read.
            if (key != Key::Groups || sawGroups)
                return false;
            sawGroups = true;
            return array([&] {
                Group g;
                if (!group(&g))
                    return false;
                out.append(std::move(g));
                return true;
            });
        });
        skipSpace();
        // The m_p != m_end test refuses anything after the closing brace other than whitespace,
        // e.g. a trailing "x".
        if (!ok || !sawGroups || m_p != m_end)
            return false;
        ensureOneGroup(out);
        *groups = std::move(out);
        return true;
    }

private:
    // The member names of the form; any other is Other.
    enum class Key { Groups, Name, Items, Kind, Path, Hidden, CustomIcon, WorkDir, Args, RunAsAdmin, Other };

    // A linear, case-sensitive byte comparison over the table, so "Groups" or "GROUPS" becomes
    // Other.
    static Key keyOf(QLatin1String name)
    {
        static const std::pair<QLatin1String, Key> kKeys[] = {
            {QLatin1String("groups"), Key::Groups},
            {QLatin1String("name"), Key::Name},
            {QLatin1String("items"), Key::Items},
            {QLatin1String("kind"), Key::Kind},
            {QLatin1String("path"), Key::Path},
            {QLatin1String("hidden"), Key::Hidden},
            {QLatin1String("customIcon"), Key::CustomIcon},
            {QLatin1String("workDir"), Key::WorkDir},
            {QLatin1String("args"), Key::Args},
            {QLatin1String("runAsAdmin"), Key::RunAsAdmin},
        };
        for (const auto& [text, key] : kKeys) {
            if (text == name)
                return key;
        }
        return Key::Other;
    }

    // A member name: compared as bytes where it has no escape (no text is made for it), else decoded first.
    bool key(Key* key)
    {
        skipSpace();
        if (m_p < m_end && *m_p == '"') {
            const char* const begin = m_p + 1;
            const char* q = begin;
            // Stops at a quote, a backslash or a control byte. Bytes of 0x80 and above pass and
            // land in the QLatin1String, where they can't equal any ASCII table entry, so such a
            // name becomes Other, which every caller refuses.
            while (q < m_end && *q != '"' && *q != '\\' && static_cast<unsigned char>(*q) >= 0x20)
                ++q;
            if (q < m_end && *q == '"') {
                m_p = q + 1;
                *key = keyOf(QLatin1String(begin, q - begin));
                return true;
            }
        }
        QString text;
        if (!string(&text))
            return false;
        // A character beyond Latin-1 becomes '?', which no member name holds.
        *key = keyOf(QLatin1String(text.toLatin1()));
        return true;
    }

    bool group(Group* g)
    {
        // Each of the three members is accepted at most once. A repeat falls through to the final
        // false, like an unknown key.
        bool sawName = false;
        bool sawItems = false;
        bool sawKind = false;
        return object([&](Key key) {
            if (key == Key::Kind && !sawKind) {
                sawKind = true;
                return string(&g->kind);
            }
            if (key == Key::Name && !sawName) {
                sawName = true;
                if (!string(&g->name))
                    return false;
                // This cut matches layoutFromJson's left(kMaxGroupNameLength), so both readers
                // give the same name.
                if (g->name.size() > kMaxGroupNameLength)
                    g->name.truncate(kMaxGroupNameLength);
                return true;
            }
            if (key == Key::Items && !sawItems) {
                sawItems = true;
                return array([&] {
                    Item it;
                    if (!item(&it))
                        return false;
                    if (!it.path.isEmpty()) // as layoutFromJson: an item without a path is dropped
                        g->items.append(std::move(it));
                    return true;
                });
            }
            // An unknown or repeated member fails the fast read, and the caller then parses the
            // bytes the general way.
            return false;
        });
    }

    bool item(Item* it)
    {
        // One bit per item key, 1 through 64. once() refuses a key whose bit is already set, e.g.
        // a second "path".
        unsigned seen = 0;
        const auto once = [&seen](unsigned bit) {
            if (seen & bit)
                return false;
            seen |= bit;
            return true;
        };
        const bool ok = object([&](Key key) {
            switch (key) {
            case Key::Path:
                return once(1) && string(&it->path);
            case Key::Name:
                return once(2) && string(&it->name);
            case Key::Hidden:
                return once(4) && boolean(&it->hidden);
            case Key::CustomIcon:
                return once(8) && string(&it->customIcon);
            case Key::WorkDir:
                return once(16) && string(&it->workDir);
            case Key::Args:
                return once(32) && string(&it->args);
            case Key::RunAsAdmin:
                return once(64) && boolean(&it->runAsAdmin);
            default:
                return false;
            }
        });
        return ok && (seen & 1); // an item without "path" is for the general reader to judge
    }

    void skipSpace()
    {
        // Only the four JSON whitespace bytes are skipped; anything else is left for the next
        // token to judge.
        while (m_p < m_end && (*m_p == ' ' || *m_p == '\n' || *m_p == '\r' || *m_p == '\t'))
            ++m_p;
    }

    // take() skips whitespace itself, so callers never skip before a punctuation byte.
    bool take(char c)
    {
        skipSpace();
        if (m_p < m_end && *m_p == c) {
            ++m_p;
            return true;
        }
        return false;
    }

    // open entry, entry, ... close: `entry` reads each one.
    template <typename Entry> bool sequence(char open, char close, Entry entry)
    {
        // An empty "[]" or "{}" returns at the first close test without calling entry. After a
        // comma, entry must succeed, so "[x,]" is refused because entry fails on the ']'.
        if (!take(open))
            return false;
        if (take(close))
            return true;
        for (;;) {
            if (!entry())
                return false;
            if (take(close))
                return true;
            if (!take(','))
                return false;
        }
    }

    // {"key": value, ...}: `member` reads the value of each key.
    template <typename Member> bool object(Member member)
    {
        return sequence('{', '}', [&] {
            Key k = Key::Other;
            // key() always sets k when it succeeds, and a key failure stops before member runs, so
            // the Other default is never passed on.
            return key(&k) && take(':') && member(k);
        });
    }

    // [element, ...]: `element` reads each one.
    template <typename Element> bool array(Element element) { return sequence('[', ']', element); }

    bool boolean(bool* value)
    {
        skipSpace();
        // Exact lowercase words only: "True" or "TRUE" fails, and the whole read falls back to the
        // general reader.
        const auto word = [this](const char* w, qsizetype n) {
            if (m_end - m_p < n || qstrncmp(m_p, w, size_t(n)) != 0)
                return false;
            m_p += n;
            return true;
        };
        if (word("true", 4)) {
            *value = true;
            return true;
        }
        if (word("false", 5)) {
            *value = false;
            return true;
        }
        return false;
    }

    // Whether [begin, end) is well-formed UTF-8: no stray or missing continuation byte, no overlong form, no
    // encoded surrogate, nothing above U+10FFFF (what decoding and encoding again would not give back).
    static bool validUtf8(const unsigned char* p, const unsigned char* end)
    {
        // Checks the raw byte run before QString::fromUtf8 sees it. For example, e0 80 80 (an
        // overlong NUL) and ed a0 80 (an encoded U+D800) are both refused.
        while (p < end) {
            const unsigned char c = *p++;
            if (c < 0x80)
                continue;
            int more = 0;
            unsigned char lo = 0x80;
            unsigned char hi = 0xbf;
            // Lead bytes from c2 upward: c0 and c1 could only start overlong two-byte forms.
            if (c >= 0xc2 && c <= 0xdf) {
                more = 1;
            } else if (c >= 0xe0 && c <= 0xef) {
                more = 2;
                if (c == 0xe0)
                    lo = 0xa0;
                else if (c == 0xed)
                    hi = 0x9f;
            } else if (c >= 0xf0 && c <= 0xf4) {
                more = 3;
                if (c == 0xf0)
                    lo = 0x90;
                else if (c == 0xf4)
                    hi = 0x8f;
            } else {
                // Stray continuation bytes 80–bf, c0, c1 and f5–ff are refused as lead bytes.
                return false;
            }
            // lo and hi narrow only the first continuation byte. After e0 it must be at least a0
            // (else overlong), after ed at most 9f (else a surrogate), after f0 at least 90, and
            // after f4 at most 8f (else above U+10FFFF).
            if (end - p < more || *p < lo || *p > hi)
                return false;
            // The remaining continuation bytes need only the 10xxxxxx pattern.
            for (++p, --more; more > 0; --more, ++p) {
                if ((*p & 0xc0) != 0x80)
                    return false;
            }
        }
        return true;
    }

    // Plain bytes are taken as UTF-8, refused unless they are valid. A run that starts with a byte order mark
    // is refused too: Qt's decoding drops it there, so the general reader judges such a text.
    static bool appendUtf8(QString* out, const char* begin, const char* end, bool ascii)
    {
        // An empty run adds nothing; string() calls this even when an escape or the closing quote
        // comes right after the last one.
        if (begin == end)
            return true;
        if (ascii) {
            // The first run is made at its size: most texts are that one run (appending would leave room to grow).
            if (out->isEmpty())
                *out = QString::fromLatin1(begin, end - begin);
            else
                out->append(QLatin1String(begin, end - begin));
            return true;
        }
        const auto* const b = reinterpret_cast<const unsigned char*>(begin);
        // The bytes ef bb bf are refused at the start of any non-ASCII run, not only at the start
        // of the file.
        if (end - begin >= 3 && b[0] == 0xef && b[1] == 0xbb && b[2] == 0xbf)
            return false;
        if (!validUtf8(b, reinterpret_cast<const unsigned char*>(end)))
            return false;
        out->append(QString::fromUtf8(begin, end - begin));
        return true;
    }

    // Gives -1 for a non-hex byte, which unit turns into a failed read.
    static int hex(char c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }

    bool unit(char16_t* u)
    {
        // Exactly four hex digits must be there; "00e9" gives 0xe9. m_p advances only when all
        // four are valid.
        if (m_end - m_p < 4)
            return false;
        int v = 0;
        for (int i = 0; i < 4; ++i) {
            const int h = hex(m_p[i]);
            if (h < 0)
                return false;
            v = v * 16 + h;
        }
        m_p += 4;
        *u = char16_t(v);
        return true;
    }

    bool string(QString* out)
    {
        if (!take('"'))
            return false;
        // The text is cleared first, so the result holds only this string's characters, whatever
        // *out held.
        out->clear();
        for (;;) {
            const char* run = m_p;
            bool ascii = true;
            // A run ends at a quote or backslash. `ascii` records whether any byte of 0x80 or
            // above occurred, which picks the cheap Latin-1 append.
            while (m_p < m_end && *m_p != '"' && *m_p != '\\') {
                const auto c = static_cast<unsigned char>(*m_p);
                if (c < 0x20)
                    return false; // a raw control character: damage
                ascii = ascii && c < 0x80;
                ++m_p;
            }
            if (m_p == m_end || !appendUtf8(out, run, m_p, ascii))
                return false;
            // The byte that stopped the run is either the closing quote, which ends the string, or
            // a backslash, which starts an escape.
            if (*m_p++ == '"')
                return true;
            if (m_p == m_end)
                return false;
            const char e = *m_p++;
            switch (e) {
            case '"':
                out->append(QLatin1Char('"'));
                break;
            case '\\':
                out->append(QLatin1Char('\\'));
                break;
            case '/':
                out->append(QLatin1Char('/'));
                break;
            case 'b':
                out->append(QLatin1Char('\b'));
                break;
            case 'f':
                out->append(QLatin1Char('\f'));
                break;
            case 'n':
                out->append(QLatin1Char('\n'));
                break;
            case 'r':
                out->append(QLatin1Char('\r'));
                break;
            case 't':
                out->append(QLatin1Char('\t'));
                break;
            case 'u': {
                char16_t u = 0;
                if (!unit(&u) || u == 0 || QChar::isLowSurrogate(u))
                    return false;
                if (QChar::isHighSurrogate(u)) {
                    char16_t low = 0;
                    if (m_end - m_p < 2 || m_p[0] != '\\' || m_p[1] != 'u')
                        return false;
                    m_p += 2;
                    if (!unit(&low) || !QChar::isLowSurrogate(low))
                        return false;
                    out->append(QChar(u));
                    out->append(QChar(low));
                } else {
                    out->append(QChar(u));
                }
                break;
            }
            default:
                // Any other escape letter, such as \x or \', is refused.
                return false;
            }
        }
    }

    const char* m_p;
    const char* m_end;
};

} // namespace

namespace layoutfile {

// Every item member is written. A group's "kind" is written only when it is non-empty, so a group
// without one reads back with an empty kind either way.
QJsonObject layoutToJson(const QList<Group>& groups)
{
    QJsonArray groupArray;
    for (const Group& g : groups) {
        QJsonArray itemArray;
        for (const Item& it : g.items) {
            itemArray.append(QJsonObject{
                {kPath, it.path},
                {kName, it.name},
                {kHidden, it.hidden},
                {kCustomIcon, it.customIcon},
                {kWorkDir, it.workDir},
                {kArgs, it.args},
                {kRunAsAdmin, it.runAsAdmin},
            });
        }
        QJsonObject group{{kName, g.name}, {kItems, itemArray}};
        if (!g.kind.isEmpty())
            group.insert(kKind, g.kind);
        groupArray.append(group);
    }
    return QJsonObject{{kGroups, groupArray}};
}

} // namespace layoutfile

namespace {

// The text JSON gives a string, as Qt's own writer spells it: `"`, `\\` and control characters escaped
// (\\b \\f \\n \\r \\t, else \\u00xx), everything else in UTF-8. A string with a lone surrogate is left
// to Qt's writer, which has its own way with those.
void appendJsonString(QByteArray& out, const QString& s)
{
    static constexpr char kHex[] = "0123456789abcdef";
    // `start` is taken after the opening quote, so the fallback below can throw away this string's
    // partial bytes and keep the quote.
    out += '"';
    const char16_t* p = reinterpret_cast<const char16_t*>(s.utf16());
    const char16_t* const end = p + s.size();
    const qsizetype start = out.size();
    for (; p != end; ++p) {
        const char16_t u = *p;
        // Printable ASCII goes through as it is, with only the quote and backslash escaped.
        if (u >= 0x20 && u < 0x80) {
            if (u == '"' || u == '\\')
                out += '\\';
            out += char(u);
        } else if (u < 0x20) {
            out += '\\';
            switch (u) {
            case 0x8:
                out += 'b';
                break;
            case 0xc:
                out += 'f';
                break;
            case 0xa:
                out += 'n';
                break;
            case 0xd:
                out += 'r';
                break;
            case 0x9:
                out += 't';
                break;
            default:
                out += "u00";
                out += kHex[u >> 4];
                out += kHex[u & 0xf];
            }
        } else if (u < 0x800) {
            // Two-byte form: é (0xe9) gives c3 a9.
            out += char(0xc0 | (u >> 6));
            out += char(0x80 | (u & 0x3f));
        } else if (!QChar::isSurrogate(u)) {
            // Three-byte form for every BMP unit that is not a surrogate.
            out += char(0xe0 | (u >> 12));
            out += char(0x80 | ((u >> 6) & 0x3f));
            out += char(0x80 | (u & 0x3f));
        } else if (QChar::isHighSurrogate(u) && p + 1 != end && QChar::isLowSurrogate(p[1])) {
            // A valid pair becomes four bytes: d83d de00 gives U+1F600, written as f0 9f 98 80.
            const char32_t c = QChar::surrogateToUcs4(u, p[1]);
            ++p;
            out += char(0xf0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3f));
            out += char(0x80 | ((c >> 6) & 0x3f));
            out += char(0x80 | (c & 0x3f));
        } else {
            // A lone surrogate discards this string's bytes and copies Qt's own spelling from the
            // compact ["..."] array. mid(2, size - 4) drops the leading [" and the trailing "],
            // e.g. ["a"] gives a.
            out.truncate(start);
            const QByteArray qt = QJsonDocument(QJsonArray{s}).toJson(QJsonDocument::Compact); // ["..."]
            out += qt.mid(2, qt.size() - 4);
            break;
        }
    }
    out += '"';
}

void appendMember(QByteArray& out, const char* indentedKey, const QString& value, bool last = false)
{
    out += indentedKey;
    appendJsonString(out, value);
    // `last` leaves out the comma after an object's final member.
    out += last ? "\n" : ",\n";
}

void appendMember(QByteArray& out, const char* indentedKey, bool value)
{
    out += indentedKey;
    // Always followed by a comma: in sorted key order neither "hidden" nor "runAsAdmin" is ever an
    // item's last member.
    out += value ? "true,\n" : "false,\n";
}

} // namespace

namespace layoutfile {

// Written straight from the model, byte for byte what QJsonDocument writes for layoutToJson (indented, keys
// in order): building the JSON tree of a large layout first took most of a save's time.
QByteArray serializeLayout(const QList<Group>& groups)
{
    // A size estimate only: a fixed allowance per group and per item plus the lengths of their
    // strings, with a quarter more on top. An undercount just lets the QByteArray grow.
    qsizetype chars = 0;
    for (const Group& g : groups) {
        chars += 64 + g.name.size();
        for (const Item& it : g.items)
            chars += 280 + it.path.size() + it.name.size() + it.customIcon.size() + it.workDir.size() + it.args.size();
    }
    QByteArray out;
    out.reserve(chars + chars / 4);
    out += "{\n    \"groups\": [\n";
    for (qsizetype g = 0; g < groups.size(); ++g) {
        const Group& group = groups[g];
        out += "        {\n            \"items\": [\n";
        for (qsizetype i = 0; i < group.items.size(); ++i) {
            const Item& it = group.items[i];
            out += "                {\n";
            // Item keys are written in alphabetical order, the order QJsonDocument uses for object
            // members, so the bytes match its indented output.
            appendMember(out, "                    \"args\": ", it.args);
            appendMember(out, "                    \"customIcon\": ", it.customIcon);
            appendMember(out, "                    \"hidden\": ", it.hidden);
            appendMember(out, "                    \"name\": ", it.name);
            appendMember(out, "                    \"path\": ", it.path);
            appendMember(out, "                    \"runAsAdmin\": ", it.runAsAdmin);
            appendMember(out, "                    \"workDir\": ", it.workDir, true);
            // Every item but the last gets a trailing comma, as in JSON arrays.
            out += i + 1 < group.items.size() ? "                },\n" : "                }\n";
        }
        out += "            ],\n";
        // "kind" sorts between "items" and "name", so it is written here when present.
        if (!group.kind.isEmpty())
            appendMember(out, "            \"kind\": ", group.kind);
        appendMember(out, "            \"name\": ", group.name, true);
        out += g + 1 < groups.size() ? "        },\n" : "        }\n";
    }
    out += "    ]\n}\n";
    return out;
}

QList<Group> layoutFromJson(const QJsonObject& object)
{
    // Lenient reading: toString and toBool turn wrong types into empty strings or false. A missing
    // "groups" gives no groups, and then the one default group.
    QList<Group> groups;
    const QJsonArray groupArray = object.value(kGroups).toArray();
    groups.reserve(groupArray.size());
    for (const QJsonValue& gv : groupArray) {
        const QJsonObject go = gv.toObject(); // a non-object counts as an empty group
        Group g;
        g.name = go.value(kName).toString().left(kMaxGroupNameLength);
        g.kind = go.value(kKind).toString();
        const QJsonArray itemArray = go.value(kItems).toArray();
        g.items.reserve(itemArray.size());
        for (const QJsonValue& iv : itemArray) {
            const QJsonObject io = iv.toObject();
            Item it;
            it.path = io.value(kPath).toString();
            // An empty or non-string path skips the item before its other members are read.
            if (it.path.isEmpty())
                continue;
            it.name = io.value(kName).toString();
            it.hidden = io.value(kHidden).toBool(false);
            it.customIcon = io.value(kCustomIcon).toString();
            it.workDir = io.value(kWorkDir).toString();
            it.args = io.value(kArgs).toString();
            it.runAsAdmin = io.value(kRunAsAdmin).toBool(false);
            g.items.append(std::move(it));
        }
        groups.append(std::move(g));
    }
    ensureOneGroup(groups);
    return groups;
}

bool parseSavedLayout(const QByteArray& bytes, QList<Group>* groups)
{
    // The reader is a temporary that lives only for this call, so its pointers into `bytes` never
    // outlive the array.
    return SavedLayoutReader(bytes).read(groups);
}

bool layoutDropsData(const QJsonObject& object, QString* why)
{
    const auto drops = [why](const char* text) {
        if (why)
            *why = QString::fromUtf8(text);
        return true;
    };
    // An empty object reads as the one default group and holds nothing that could be lost.
    if (object.isEmpty())
        return false;
    const QJsonValue groups = object.value(kGroups);
    // A missing "groups" counts too, since undefined is not an array: {"x": 1} gives true.
    if (!groups.isArray())
        return drops("“groups” 不是分组列表");
    for (const QJsonValue& gv : groups.toArray()) {
        if (!gv.isObject())
            return drops("有分组不是对象");
        const QJsonObject go = gv.toObject();
        const QJsonValue name = go.value(kName);
        const QJsonValue items = go.value(kItems);
        const QJsonValue kind = go.value(kKind);
        // A missing name or kind is allowed, because layoutFromJson reads it as empty; only a
        // present value of the wrong type is reported.
        if (!name.isUndefined() && !name.isString())
            return drops("有分组的名称不是文本");
        if (!items.isUndefined() && !items.isArray())
            return drops("有分组的“items”不是图标列表");
        if (!kind.isUndefined() && !kind.isString())
            return drops("有分组的“kind”不是文本");
        // A missing "items" yields an empty array here. Only each item's shape and path are
        // checked, e.g. {"path": 5} gives true.
        for (const QJsonValue& iv : items.toArray()) {
            if (!iv.isObject() || !iv.toObject().value(kPath).isString())
                return drops("有图标项缺少文本形式的“path”");
        }
    }
    return false;
}

bool fixLegacyWordpadPaths(QList<Group>& groups)
{
    // An unset variable gives an empty string, so nothing changes where ProgramFiles is not
    // defined.
    const QString programFiles = qEnvironmentVariable("ProgramFiles");
    if (programFiles.isEmpty())
        return false;
    const QString wordpad = programFiles + QStringLiteral("/Windows NT/Accessories/wordpad.exe");
    if (!QFileInfo::exists(wordpad))
        return false;
    // For example, ProgramFiles "C:\Program Files" gives "C:/Program Files/Windows
    // NT/Accessories/wordpad.exe".
    const QString target = QString(wordpad).replace(QLatin1Char('\\'), QLatin1Char('/'));
    bool changed = false;
    for (Group& g : groups) {
        for (Item& it : g.items) {
            // Either separator matches, and case is ignored, so "C:\WINDOWS\WRITE.EXE" is moved.
            // The new path doesn't end in write.exe, so a second call changes nothing and returns
            // false.
            if (it.path.endsWith(QLatin1String("\\write.exe"), Qt::CaseInsensitive) ||
                it.path.endsWith(QLatin1String("/write.exe"), Qt::CaseInsensitive)) {
                it.path = target;
                changed = true;
            }
        }
    }
    return changed;
}

} // namespace layoutfile
