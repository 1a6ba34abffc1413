#pragma once
#include <QScrollArea>

namespace quellin {

// A column of controls that scrolls up and down when the window is too low for it, and is
// never narrower than its controls, so a small screen costs scrolling, not cut controls.
// It takes the window's background.
class ControlsScrollArea : public QScrollArea {
    Q_OBJECT
public:
    ControlsScrollArea(QWidget *controls, QWidget *parent = nullptr);

    QSize minimumSizeHint() const override;
};

} // namespace quellin
