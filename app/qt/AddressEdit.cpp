#include "app/qt/AddressEdit.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QRegularExpressionValidator>
#include <QStyle>
#include <QStyleOptionFrame>

#include "app/qt/QtText.h"
#include "services/Texts.h"

namespace kestrane::qt {
namespace {

constexpr int kParts = 4;

// Up to three digits. A number over 255 is let in and marked, not cut short:
// a keystroke dropped without a word changed "999" into "99" unseen.
const QRegularExpression& Digits() {
    static const QRegularExpression digits(QStringLiteral("^[0-9]{0,3}$"));
    return digits;
}

bool OverLimit(const QString& text) { return !text.isEmpty() && text.toInt() > 255; }

}  // namespace

CAddressEdit::CAddressEdit(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* layout = new QHBoxLayout(this);
    const int frame = FrameWidth();
    // One pixel more than the frame: the style may shade the frame inside.
    layout->setContentsMargins(frame + 1, frame + 1, frame + 1, frame + 1);
    layout->setSpacing(0);
    for (std::size_t i = 0; i < m_fields.size(); ++i) {
        if (i > 0) {
            auto* dot = new QLabel(QStringLiteral("."), this);
            dot->setAlignment(Qt::AlignCenter);
            layout->addWidget(dot);
        }
        auto* field = new QLineEdit(this);
        field->setFrame(false);
        field->setMaxLength(3);
        field->setAlignment(Qt::AlignCenter);
        field->setValidator(new QRegularExpressionValidator(Digits(), field));
        field->setAccessibleName(ToQ(texts::AddressPartName(static_cast<int>(i) + 1, kParts)));
        // The field lies on the frame's own background.
        field->setAutoFillBackground(false);
        field->installEventFilter(this);
        connect(field, &QLineEdit::textChanged, this, [this, i] { MarkField(static_cast<int>(i)); });
        // Three digits complete a field: go on to the next one.
        connect(field, &QLineEdit::textEdited, this, [this, i](const QString& text) {
            if (text.size() == 3 && i + 1 < m_fields.size() && m_fields[i]->cursorPosition() == 3) {
                EnterField(static_cast<int>(i) + 1, false);
                m_fields[i + 1]->selectAll();
                m_advancedInto = static_cast<int>(i) + 1;
            }
        });
        layout->addWidget(field, 1);
        m_fields[i] = field;
    }
    setFocusProxy(m_fields[0]);
    setFocusPolicy(Qt::StrongFocus);
}

int CAddressEdit::FrameWidth() const {
    QStyleOptionFrame option;
    option.initFrom(this);
    return style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, this);
}

QSize CAddressEdit::sizeHint() const {
    // As tall as a line edit of the same font, wide enough for four parts of three digits.
    QLineEdit probe;
    probe.setFont(font());
    const int digits = fontMetrics().horizontalAdvance(QStringLiteral("000"));
    const int dot = fontMetrics().horizontalAdvance(QStringLiteral("."));
    const int frame = FrameWidth();
    const int width = kParts * (digits + 8) + (kParts - 1) * (dot + 2) + 2 * (frame + 1);
    return {width, probe.sizeHint().height()};
}

QSize CAddressEdit::minimumSizeHint() const { return sizeHint(); }

void CAddressEdit::paintEvent(QPaintEvent*) {
    // The frame of a line edit around the four fields, whole at every scale.
    QPainter painter(this);
    QStyleOptionFrame option;
    option.initFrom(this);
    option.rect = rect();
    option.lineWidth = FrameWidth();
    option.midLineWidth = 0;
    option.state |= QStyle::State_Sunken;
    const QWidget* focus = QApplication::focusWidget();
    if (focus != nullptr && isAncestorOf(focus)) option.state |= QStyle::State_HasFocus;
    style()->drawPrimitive(QStyle::PE_PanelLineEdit, &option, &painter, this);
}

std::array<QString, 4> CAddressEdit::Fields() const {
    std::array<QString, 4> fields;
    for (std::size_t i = 0; i < m_fields.size(); ++i) fields[i] = m_fields[i]->text();
    return fields;
}

void CAddressEdit::SetFields(const std::array<QString, 4>& fields) {
    for (std::size_t i = 0; i < m_fields.size(); ++i) {
        if (m_fields[i]->text() != fields[i]) m_fields[i]->setText(fields[i]);
    }
}

bool CAddressEdit::PasteAddress(const QString& text) {
    const QStringList parts = text.trimmed().split(QLatin1Char('.'));
    if (parts.size() != kParts) return false;
    for (const QString& part : parts) {
        if (part.isEmpty() || !Digits().match(part).hasMatch()) return false;
    }
    for (std::size_t i = 0; i < m_fields.size(); ++i) m_fields[i]->setText(parts[static_cast<int>(i)]);
    EnterField(kParts - 1, true);
    return true;
}

bool CAddressEdit::FieldMarked(int index) const {
    return m_fields[static_cast<std::size_t>(index)]->property("overLimit").toBool();
}

void CAddressEdit::MarkField(int index) {
    QLineEdit* field = m_fields[static_cast<std::size_t>(index)];
    const bool over = OverLimit(field->text());
    if (field->property("overLimit").toBool() == over) return;
    field->setProperty("overLimit", over);
    // Red digits on the frame's own background, and the reason on hover.
    field->setStyleSheet(over ? QStringLiteral("color: #b00020; font-weight: bold") : QString());
    field->setToolTip(over ? ToQ(texts::kAddressPartOverLimit) : QString());
}

void CAddressEdit::EnterField(int index, bool atEnd) {
    QLineEdit* field = m_fields[static_cast<std::size_t>(index)];
    field->setFocus(Qt::OtherFocusReason);
    field->setCursorPosition(atEnd ? static_cast<int>(field->text().size()) : 0);
}

int CAddressEdit::FieldIndex(const QObject* watched) const {
    for (std::size_t i = 0; i < m_fields.size(); ++i) {
        if (watched == m_fields[i]) return static_cast<int>(i);
    }
    return -1;
}

bool CAddressEdit::HandleKey(int index, const QKeyEvent& key) {
    QLineEdit* field = m_fields[static_cast<std::size_t>(index)];
    const bool advanced = m_advancedInto == index;
    m_advancedInto = -1;
    if (key.matches(QKeySequence::Paste)) {
        // A whole address fills every field; anything else goes to the field.
        return PasteAddress(QApplication::clipboard()->text());
    }
    const bool atStart = field->cursorPosition() == 0 && !field->hasSelectedText();
    const bool atEnd = field->cursorPosition() == field->text().size() && !field->hasSelectedText();
    if (key.text() == QStringLiteral(".") || key.key() == Qt::Key_Period) {
        // The dot after three digits is the one the move already made; a dot
        // in an empty field has nothing to end.
        if (advanced || field->text().isEmpty()) return true;
        if (index + 1 < kParts) {
            EnterField(index + 1, false);
            m_fields[static_cast<std::size_t>(index) + 1]->selectAll();
        }
        return true;
    }
    if (key.key() == Qt::Key_Backspace && atStart && index > 0) {
        EnterField(index - 1, true);
        return true;
    }
    if (key.key() == Qt::Key_Left && key.modifiers() == Qt::NoModifier && atStart && index > 0) {
        EnterField(index - 1, true);
        return true;
    }
    if (key.key() == Qt::Key_Right && key.modifiers() == Qt::NoModifier && atEnd && index + 1 < kParts) {
        EnterField(index + 1, false);
        return true;
    }
    return false;
}

bool CAddressEdit::eventFilter(QObject* watched, QEvent* event) {
    const int index = FieldIndex(watched);
    if (index >= 0) {
        switch (event->type()) {
            case QEvent::KeyPress:
                if (HandleKey(index, *static_cast<QKeyEvent*>(event))) return true;
                break;
            case QEvent::FocusIn:
            case QEvent::FocusOut:
                // The frame shows whether one of the fields has the focus.
                update();
                break;
            case QEvent::ContextMenu: {
                // The menu's Paste fills every field from a whole address.
                auto* field = m_fields[static_cast<std::size_t>(index)];
                QMenu* menu = field->createStandardContextMenu();
                if (auto* paste = menu->findChild<QAction*>(QStringLiteral("edit-paste"))) {
                    disconnect(paste, &QAction::triggered, nullptr, nullptr);
                    connect(paste, &QAction::triggered, this, [this, field] {
                        if (!PasteAddress(QApplication::clipboard()->text())) field->paste();
                    });
                }
                menu->setAttribute(Qt::WA_DeleteOnClose);
                menu->popup(static_cast<QContextMenuEvent*>(event)->globalPos());
                return true;
            }
            default:
                break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace kestrane::qt
