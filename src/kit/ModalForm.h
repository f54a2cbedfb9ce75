#pragma once
// Modal windows of the program. Once the end of the program has been asked, a window that would
// open modally closes at once, as cancelled: the routine that asked goes on to its end without
// waiting for the user.

#include "AppControl.h"

#include <QDialog>

inline int ShowModal(QDialog& dialog)
{
    if (EndRequested())
        return QDialog::Rejected;
    return dialog.exec();
}
