/*
 * Reads and repairs the lists of button ids for the title bar and the bottom bar. readButtonLayout
 * fills one list from settings, and normalizeButtonLayouts fixes both lists together: it drops ids
 * outside 0..10 and places every missing id on a bar.
 */
#include "model/buttonlayout.h"

#include <QJsonArray>

namespace {

constexpr int kMaxId = 10;

bool validId(int id)
{
    return id >= 0 && id <= kMaxId;
}

// When the anchor is absent, the id goes to the front of the list.
void insertBefore(QList<int>& list, int before, int id)
{
    const int at = list.indexOf(before);
    list.insert(at < 0 ? 0 : at, id);
}

} // namespace

namespace buttonlayout {

void readButtonLayout(const QJsonObject& object, const QString& key, QList<int>& list)
{
    const QJsonArray array = object.value(key).toArray();
    if (array.isEmpty())
        return;
    list.clear();
    for (const QJsonValue& v : array) {
        const int id = v.toInt(-1); // a non-number or a fraction gives -1
        if (validId(id) && !list.contains(id))
            list.append(id);
    }
}

void normalizeButtonLayouts(QList<int>& title, QList<int>& bottom)
{
    title.removeAll(-1);
    bottom.removeAll(-1);
    // Walking backwards keeps the unvisited indices valid after removeAt. An earlier copy of the
    // id makes indexOf smaller than i, so only the first occurrence stays.
    for (int i = int(title.size()) - 1; i >= 0; --i) {
        const int id = title.at(i);
        if (!validId(id) || title.indexOf(id) < i)
            title.removeAt(i);
    }
    for (int i = int(bottom.size()) - 1; i >= 0; --i) {
        const int id = bottom.at(i);
        if (!validId(id) || title.contains(id) || bottom.indexOf(id) < i)
            bottom.removeAt(i);
    }
    if (!bottom.contains(9))
        insertBefore(bottom, 8, 9);
    // 9 is now on the bottom bar, so a missing 10 lands just before it.
    if (!title.contains(10) && !bottom.contains(10))
        insertBefore(bottom, 9, 10);
    for (int id = 0; id <= kMaxId; ++id) {
        if (title.contains(id) || bottom.contains(id))
            continue;
        // For an id on neither bar, 8 goes to the front of the bottom bar, 0..4 go to the end of
        // the title bar, and the rest go to the end of the bottom bar. 9 has already been placed.
        if (id == 8)
            bottom.prepend(8);
        else if (id == 9)
            continue;
        else if (id <= 4)
            title.append(id);
        else
            bottom.append(id);
    }
}

} // namespace buttonlayout
