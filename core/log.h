#pragma once
#include <QString>
#include <functional>

namespace quellin {

// One progress line per call; pipeline and preparation functions report through it.
using LogFn = std::function<void(const QString &)>;

} // namespace quellin
