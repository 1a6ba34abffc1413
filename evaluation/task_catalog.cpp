/*
 * Holds one fixed table of the console's tasks and builds their display texts from it. The menu
 * text and the not-available line go through the checked lookup and throw on an unknown number,
 * while the status name comes back empty instead.
 */
#include "evaluation/task_catalog.h"

#include <array>
#include <stdexcept>

namespace quellin {

namespace {
// Lookups go by position and don't read `number`, so row n must describe task n. A row missing at
// the end would still compile and leave a null menu_name.
const std::array<TaskInfo, TASK_COUNT> TASKS{{
    {0, "Data Integrity Validation", "DATA INTEGRITY VALIDATION", "> EVALUATION"},
    {1, "Pedigree Data Processing", "PEDIGREE DATA PROCESSING", "> EVALUATION"},
    {2, "Genetic Evaluation (Growth Trait)", "GENETIC EVALUATION \u2014 GROWTH TRAIT", "> EVALUATION"},
    {3, "Genetic Evaluation (Reproductive Trait)", "GENETIC EVALUATION \u2014 REPRODUCTIVE TRAIT", "> EVALUATION"},
    {4, "Genetic Evaluation (Piglet Uniformity Trait)", "GENETIC EVALUATION \u2014 PIGLET UNIFORMITY TRAIT", "> EVALUATION"},
    {5, "Selection Index & Breeding Report", "SELECTION INDEX & BREEDING REPORT", "> EVALUATION"},
    {6, "Boar Usage Monitor", nullptr, "> MANAGEMENT"},
    {7, "Boar Usage by Batch", nullptr, "> MANAGEMENT"},
    {8, "Inbreeding Coefficient Calculator", nullptr, "> MANAGEMENT"},
    {9, "Intact Male Selection", nullptr, "> MANAGEMENT"},
    {10, "AI Center Dashboard", nullptr, "> AI CENTER"},
    {11, "Pyramid Calculator", nullptr, "> TOOLS"},
    {12, "Carcass Grade Analysis", nullptr, "> TOOLS"},
}};
} // namespace

const TaskInfo &task_info(int n)
{
    // Must precede the cast: -1 would become a huge index, which operator[] does not check.
    if (n < 0 || n >= TASK_COUNT)
        throw std::out_of_range("no such task");
    return TASKS[static_cast<size_t>(n)];
}

QString task_menu_text(int n)
{
    return QStringLiteral("%1. %2").arg(n).arg(QString::fromUtf8(task_info(n).menu_name));
}

QString task_status_name(int n)
{
    // The range test comes first so that a bad n never indexes the table; 6 passes it but has a
    // null name.
    if (n < 0 || n >= TASK_COUNT || !TASKS[static_cast<size_t>(n)].status_name)
        return {};
    return QString::fromUtf8(TASKS[static_cast<size_t>(n)].status_name);
}

QString task_not_available_line(int n)
{
    return QStringLiteral("Task %1 (%2) is not available in this version yet.")
        .arg(n)
        .arg(QString::fromUtf8(task_info(n).menu_name));
}

} // namespace quellin
