// Small helpers that place controls at their template positions.
#pragma once

#include <QLabel>
#include <QPushButton>
#include <QString>

#include "app/qt/DialogUnits.h"

namespace kestrane::qt {

// A static text at (x, y), at least as wide as its text so that nothing is cut off.
inline QLabel* PlaceLabel(QWidget* parent, const CDialogUnits& units, const QString& text, int x, int y,
                          int width, int height) {
    auto* label = new QLabel(text, parent);
    QRect rect = units.Rect(x, y, width, height);
    rect.setWidth(qMax(rect.width(), label->sizeHint().width()));
    rect.setHeight(qMax(rect.height(), label->sizeHint().height()));
    label->setGeometry(rect);
    return label;
}

inline QPushButton* PlaceButton(QWidget* parent, const CDialogUnits& units, const QString& text, int x, int y,
                                int width, int height) {
    auto* button = new QPushButton(text, parent);
    button->setAutoDefault(false);
    button->setGeometry(units.Rect(x, y, width, height));
    return button;
}

}  // namespace kestrane::qt
