#pragma once
// A check box whose caption wraps onto several lines when the window is too narrow for it on
// one line. The caption stays the box's text as it is written, without line breaks of our own;
// only its painting and its size follow the width the layout gives it. A click anywhere on the
// box, caption included, toggles it, as it does on a plain check box.

#include <QCheckBox>

class TWrapCheckBox : public QCheckBox {
    Q_OBJECT
public:
    using QCheckBox::QCheckBox;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

private:
    // Where the caption starts, from the left edge: the indicator and the gap after it.
    int CaptionLeft() const;
    // The caption's height when it is laid out within `width`.
    int CaptionHeight(int width) const;
};
