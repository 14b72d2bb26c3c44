// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/SettingsLocation.h"

#include <QStandardPaths>

namespace kestrane {

std::filesystem::path Settings_Folder() {
    QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return std::filesystem::path(folder.toStdString());
}

}  // namespace kestrane
