// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/Twips.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QHash>
#include <QScreen>
#include <QWidget>

#include <cmath>

namespace kestrane {

Twips::Twips(const QWidget* widget) : dpiX_(96), dpiY_(96) {
    const QScreen* screen = widget && widget->screen() ? widget->screen() : QGuiApplication::primaryScreen();
    if (screen) {
        dpiX_ = screen->logicalDotsPerInchX();
        dpiY_ = screen->logicalDotsPerInchY();
    }
}

int Twips::X(double twips) const { return static_cast<int>(std::lround(twips * dpiX_ / 1440.0)); }
int Twips::Y(double twips) const { return static_cast<int>(std::lround(twips * dpiY_ / 1440.0)); }

QFont Font(const QString& family, double pointSize, bool bold, bool italic) {
    // "MS Sans Serif" and "Arial" are rarely installed here. A missing face becomes
    // Liberation Sans, which keeps Arial's widths, so captions fit the sizes they were
    // laid out for; without it, the system's sans-serif face. The font database answers
    // slowly for a face it lacks, so each family's answer is kept for the run.
    static QHash<QString, QString> faces;
    auto face = faces.constFind(family);
    if (face == faces.constEnd())
        face = faces.insert(family, !QFontDatabase::hasFamily(family) &&
                                            QFontDatabase::hasFamily(QStringLiteral("Liberation Sans"))
                                        ? QStringLiteral("Liberation Sans")
                                        : family);
    QFont font(*face);
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(pointSize);
    font.setBold(bold);
    font.setItalic(italic);
    return font;
}

}  // namespace kestrane
