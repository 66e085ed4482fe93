#include "app/qt/AboutDialog.h"

#include <QLabel>
#include <QPushButton>

#include "app/Resource.h"
#include "app/qt/DialogControls.h"
#include "app/qt/QtText.h"
#include "app/qt/StatusIcons.h"
#include "services/BuildInfo.h"
#include "services/Texts.h"

namespace kestrane::qt {

CAboutDialog::CAboutDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(ToQ(texts::AboutCaption(kProgramName)));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    const CDialogUnits u(font());
    setFixedSize(u.X(235), u.Y(70));

    auto* icon = new QLabel(this);
    icon->setPixmap(IconFor(IconId::Application).pixmap(32, 32));
    icon->setGeometry(u.X(11), u.Y(12), 32, 32);

    PlaceLabel(this, u, ToQ(texts::AboutVersion(kProgramName, kVersion)), 45, 12, 180, 8);
    auto* line = PlaceLabel(this, u, ToQ(texts::kAboutLine), 45, 25, 180, 16);
    line->setWordWrap(true);
    line->setGeometry(u.Rect(45, 25, 180, 16));

    m_ok = new QPushButton(ToQ(texts::kOkButton), this);
    m_ok->setDefault(true);
    m_ok->setGeometry(u.Rect(178, 49, 50, 14));
    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
}

}  // namespace kestrane::qt
