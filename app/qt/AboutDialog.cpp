/*
 * Builds the About box entirely in its constructor, as a grid with the icon beside two texts and
 * an OK button below that accepts the dialog.
 */
#include "app/qt/AboutDialog.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

#include "app/Resource.h"
#include "app/qt/QtText.h"
#include "app/qt/StatusIcons.h"
#include "services/BuildInfo.h"
#include "services/Texts.h"

namespace kestrane::qt {

CAboutDialog::CAboutDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(ToQ(texts::AboutCaption(kProgramName)));
    // CustomizeWindowHint drops the platform's default title bar buttons, so only the hints named
    // here apply.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);

    auto* icon = new QLabel(this);
    icon->setPixmap(IconFor(IconId::Application).pixmap(32, 32));
    icon->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    auto* version = new QLabel(ToQ(texts::AboutVersion(kProgramName, kVersion)), this);
    auto* line = new QLabel(ToQ(texts::kAboutLine), this);
    line->setWordWrap(true);
    // Wide enough for the line in two rows at most.
    line->setMinimumWidth(line->fontMetrics().horizontalAdvance(ToQ(texts::kAboutLine)) / 2 + 8);
    m_ok = new QPushButton(ToQ(texts::kOkButton), this);
    m_ok->setDefault(true);

    auto* layout = new QGridLayout(this);
    // The icon spans both text rows, which keeps the version and the line together in column 1.
    layout->addWidget(icon, 0, 0, 2, 1);
    layout->addWidget(version, 0, 1);
    layout->addWidget(line, 1, 1);
    layout->addWidget(m_ok, 2, 1, Qt::AlignRight);
    layout->setColumnStretch(1, 1);
    // The layout holds the dialog at its size hint, so the user cannot resize it and the wrapped
    // line keeps its shape.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
}

}  // namespace kestrane::qt
