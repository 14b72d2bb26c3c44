// SPDX-License-Identifier: GPL-3.0-or-later
// The smallest Qt Widgets program that shows a main window with a menu bar and a status
// bar: what start-up time and memory of Kestrane are compared with.
#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QStatusBar>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QMainWindow window;
    window.setWindowTitle("Kestrane baseline");
    window.menuBar()->addMenu("&Mode");
    window.statusBar()->showMessage("Connected");
    window.resize(481, 334);
    window.show();
    return QApplication::exec();
}
