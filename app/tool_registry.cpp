#include "app/tool_windows.h"
#include "tools/boar_usage/used_boar_batch_tab.h"
#include "tools/boar_usage/used_boar_tab.h"

#include <QDir>

namespace quellin {

ToolWindowTable built_in_tool_windows()
{
    ToolWindowTable table = ToolWindowTable::with_known_tools();
    // Each tool registers here, e.g.
    //   table.register_widget(6, [](const QString &base) { return new UsedBoarTab(base); });
    //   table.register_window(12, [](const QString &base) {
    //       return new GradeMainWindow(QDir(base).filePath("grade.db")); });
    table.register_widget(6, [](const QString &base) { return new UsedBoarTab(base); });
    table.register_widget(7, [](const QString &base) { return new UsedBoarBatchTab(base); });
    return table;
}

} // namespace quellin
