/*
 * Adds the factories of tasks 6 to 12 to the table of known titles and sizes. The lambdas run only
 * when a window is built, so making the table creates no widgets.
 */
#include "app/tool_windows.h"
#include "tools/ai_center/aic_center_tab.h"
#include "tools/carcass_grade/grade_main_window.h"
#include "tools/boar_usage/used_boar_batch_tab.h"
#include "tools/boar_usage/used_boar_tab.h"
#include "tools/inbreeding/inbreeding_tab.h"
#include "tools/intact_male/non_castration_tab.h"
#include "tools/pyramid/pyramid_calculator_tab.h"

#include <QDir>

namespace quellin {

ToolWindowTable built_in_tool_windows()
{
    ToolWindowTable table = ToolWindowTable::with_known_tools();
    table.register_widget(6, [](const QString &base) { return new UsedBoarTab(base); });
    table.register_widget(7, [](const QString &base) { return new UsedBoarBatchTab(base); });
    table.register_widget(8, [](const QString &base) { return new InbreedingTab(base); });
    table.register_widget(9, [](const QString &base) { return new NonCastrationTab(base); });
    table.register_widget(10, [](const QString &base) { return new AICCenterTab(base); });
    table.register_widget(11, [](const QString &base) { return new PyramidCalculatorTab(base); });
    // This tool brings its own top-level window, so the table's title and size are not used for
    // it. It gets a database path instead of the folder: base "/data" becomes "/data/grade.db".
    table.register_window(12, [](const QString &base) { return new GradeMainWindow(QDir(base).filePath(QStringLiteral("grade.db"))); });
    return table;
}

} // namespace quellin
