// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Window geometry is given in twips (1/1440 inch); this turns it into pixels with the
// logical DPI of the widget's screen. Fonts named after the classic Windows faces fall
// back to the system's sans-serif face at the same point size.
#include <QFont>
#include <QString>

class QWidget;

namespace kestrane {

class Twips {
public:
    explicit Twips(const QWidget* widget);
    int X(double twips) const;
    int Y(double twips) const;

private:
    double dpiX_, dpiY_;
};

QFont Font(const QString& family, double pointSize, bool bold, bool italic);

}  // namespace kestrane
