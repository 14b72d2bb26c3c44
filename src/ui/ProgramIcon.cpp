// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/ProgramIcon.h"

namespace kestrane {

// Each size gets its own compiled PNG, so Qt can pick a drawn picture near the size asked.
QIcon ProgramIcon() {
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64})
        icon.addFile(QStringLiteral(":/kestrane/icons/kestrane-%1.png").arg(size), QSize(size, size));
    return icon;
}

}  // namespace kestrane
