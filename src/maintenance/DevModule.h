#pragma once
// The developer page, docked in the main window by a double-click on the version panel once the
// developer key sequence has been typed. It opens the two developer tools as modal windows: the
// export of chosen tables to an FMV file, and the editor of an FMV file's header and script.

#include "CustomSubForm.h"

#include <memory>

namespace Ui {
class TfDevModule;
}

class TfDevModule : public TfCustomSubForm {
    Q_OBJECT
public:
    explicit TfDevModule(QWidget* owner = nullptr);
    ~TfDevModule() override;

    // Each opens its window modally, owned by this page, and frees it once it is closed; the
    // table export is handed the database identifier that this page was docked with.
    void bExportTableClick();
    void bEditFMVClick();

private:
    std::unique_ptr<Ui::TfDevModule> ui;
};
