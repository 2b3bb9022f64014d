#pragma once

// What the benches that run several times print beside their figures: the median of the runs, and the machine's
// load while they ran.
#include <QFile>

#include <algorithm>
#include <vector>

// The median of the values that are not negative (a negative value is a run that failed); -1 when none is.
inline double benchMedian(std::vector<double> v)
{
    v.erase(std::remove_if(v.begin(), v.end(), [](double x) { return x < 0; }), v.end());
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// The machine's load average over the last minute; -1 when it can't be read.
inline double benchLoadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    return f.open(QIODevice::ReadOnly) ? f.readAll().split(' ').value(0).toDouble() : -1;
}
