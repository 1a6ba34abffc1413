#pragma once
#include <QModelIndexList>
#include <QString>
#include <QTableView>

class QAbstractItemModel;

namespace quellin {

// The bounding rectangle of the selected cells as tab-separated display texts: rows
// joined by line feeds without a trailing one; unselected cells inside the rectangle
// are included. Empty without cells.
QString selection_as_tsv(const QAbstractItemModel &model, const QModelIndexList &selected);

// A table view that copies its selection (Ctrl+C, the platform's Copy keys, or the
// context menu's "Copy") as tab-separated text.
class CopyableTableView : public QTableView {
    Q_OBJECT
public:
    explicit CopyableTableView(QWidget *parent = nullptr);

    void copy_selection_to_clipboard();

protected:
    void keyPressEvent(QKeyEvent *event) override;
};

} // namespace quellin
