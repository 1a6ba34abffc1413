#pragma once

#include "core/table.h"

#include <QDateTime>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace quellin {

// The AI-center summary document sent to Velmora, built from the whole merged table
// whatever the user has selected. Members keep their documented order.
nlohmann::ordered_json aic_build_summary_json(const Table &merged, const QDateTime &now = QDateTime::currentDateTime());

} // namespace quellin
