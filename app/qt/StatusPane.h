// A pane of the status bar: a sunken frame with one line of text, as wide as
// it is meant to be while there is room and narrower (down to a few letters)
// on a small screen. A new text is only drawn: the pane keeps its size, so a
// run's progress, which changes the text many times a second, costs the
// window no new layout. A text longer than the pane loses its middle, and
// shows whole as the pane's tooltip.
#pragma once

#include <QFrame>
#include <QString>

namespace kestrane::qt {

class CStatusPane : public QFrame {
    Q_OBJECT

  public:
    CStatusPane(int preferredWidth, QWidget* parent);

    QString text() const { return m_text; }
    void setText(const QString& text);
    // The width the pane asks the status bar for.
    void SetPreferredWidth(int width);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    QRect TextArea() const;
    // The whole text as the tooltip while the pane cannot show it.
    void UpdateToolTip();

    int m_preferredWidth;
    QString m_text;
};

}  // namespace kestrane::qt
