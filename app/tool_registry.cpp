#include "app/tool_windows.h"

#include <QDir>

namespace quellin {

ToolWindowTable built_in_tool_windows()
{
    ToolWindowTable table = ToolWindowTable::with_known_tools();
    // Each tool registers here, e.g.
    //   table.register_widget(6, [](const QString &base) { return new UsedBoarTab(base); });
    //   table.register_window(12, [](const QString &base) {
    //       return new GradeMainWindow(QDir(base).filePath("grade.db")); });
    return table;
}

} // namespace quellin
