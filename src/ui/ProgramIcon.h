// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The program's own icon, the same picture that the desktop shows in its menus: every
// window carries it, and the About dialog shows it as its picture. Built from the PNGs
// compiled into the program, so it needs no icon theme and no image plugin.
#include <QIcon>

namespace kestrane {

QIcon ProgramIcon();

}  // namespace kestrane
