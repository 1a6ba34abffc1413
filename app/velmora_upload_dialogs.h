#pragma once
#include "core/log.h"
#include "upload/hub_upload.h"

#include <QString>

class QWidget;

namespace quellin {

// Shows an upload's closing box (information or warning) over `parent`.
void show_hub_notice(QWidget *parent, const HubNotice &notice);

// Task 5's upload offer on the console: "Velmora Update" question, then the selection
// list and the litter records. `append` takes the console's plain lines; without a
// configured host there is no question, only velmora_upload_off_line through `note`.
UploadOutcome _ask_velmora_update(QWidget *parent, const QString &base_path, const LogFn &append,
                                  const LogFn &note);

} // namespace quellin
