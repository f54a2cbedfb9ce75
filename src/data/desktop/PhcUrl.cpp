/*
 * The TUrlLabel widget paints its own caption and optional picture. Enter and leave events track
 * hover, which turns on the underlined font and the hover colour. A left press followed by a left
 * release inside the widget emits OnClick. A font change rebuilds the hover font, so that font
 * always follows the label's own font.
 */
#include "PhcUrl.h"

#include <QBitmap>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

TUrlLabel::TUrlLabel(QWidget* parent) : QWidget(parent)
{
    setCursor(Qt::PointingHandCursor);
    resize(150, 32);
    setAttribute(Qt::WA_Hover);
    UpdateMouseOverFont();
}

void TUrlLabel::setCaption(const QString& caption)
{
    m_caption = caption;
    updateGeometry();
    update();
}

void TUrlLabel::setPicture(const QPixmap& picture)
{
    m_picture = picture;
    // Only an opaque pixmap gets a mask, built from the colour of its top-left pixel, so that
    // colour becomes transparent everywhere in the picture.
    if (!m_picture.isNull() && !m_picture.hasAlphaChannel()) {
        const QColor corner = m_picture.toImage().pixelColor(0, 0);
        m_picture.setMask(m_picture.createMaskFromColor(corner, Qt::MaskInColor));
    }
    updateGeometry();
    update();
}

QSize TUrlLabel::sizeHint() const
{
    const QFontMetrics fm(font());
    // For example, a picture 16 pixels wide and a caption with a 60-pixel advance give 16 + 3 + 60
    // + 4 = 83. Without a picture the width is 2 + 60 + 4 = 66.
    const int pictureWidth = m_picture.isNull() ? 2 : m_picture.width() + 3;
    return QSize(pictureWidth + fm.horizontalAdvance(m_caption) + 4,
                 std::max(fm.height() + 4, m_picture.isNull() ? 0 : m_picture.height()));
}

void TUrlLabel::UpdateMouseOverFont()
{
    MouseOverFont = font();
    MouseOverFont.setUnderline(true);
}

void TUrlLabel::changeEvent(QEvent* event)
{
    // Without this rebuild, hovering would show the underlined copy of the previous font.
    if (event->type() == QEvent::FontChange)
        UpdateMouseOverFont();
    if (event->type() == QEvent::EnabledChange)
        update();
    QWidget::changeEvent(event);
}

void TUrlLabel::paintEvent(QPaintEvent*)
{
    // Drawn on a transparent background: nothing is filled behind the picture and the text.
    QPainter p(this);
    // A disabled label never shows the hover look, even with the mouse over it.
    const bool hot = m_over && isEnabled();
    p.setFont(hot ? MouseOverFont : font());
    if (!isEnabled())
        p.setPen(palette().color(QPalette::Disabled, QPalette::WindowText));
    else
        p.setPen(hot ? MouseOverColor : palette().color(QPalette::WindowText));
    if (!m_picture.isNull()) {
        // The picture is centred vertically. The text starts 3 pixels after it, the same gap that
        // sizeHint reserves.
        const int top = (height() - m_picture.height()) / 2;
        p.drawPixmap(0, top, m_picture);
        const QRect text(m_picture.width() + 3, 0, width() - m_picture.width() - 3, height());
        p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter, m_caption);
    } else {
        const QFontMetrics fm(p.font());
        const QRect box(2, 2, fm.horizontalAdvance(m_caption), fm.height());
        p.fillRect(box, palette().color(QPalette::Window));
        p.drawText(box, Qt::AlignLeft | Qt::AlignTop, m_caption);
    }
}

void TUrlLabel::enterEvent(QEnterEvent* event)
{
    m_over = true;
    update();
    QWidget::enterEvent(event);
}

void TUrlLabel::leaveEvent(QEvent* event)
{
    m_over = false;
    update();
    QWidget::leaveEvent(event);
}

void TUrlLabel::mousePressEvent(QMouseEvent* event)
{
    // Only a left-button press arms a click. Any other button clears it.
    m_pressed = event->button() == Qt::LeftButton;
    QWidget::mousePressEvent(event);
}

void TUrlLabel::mouseReleaseEvent(QMouseEvent* event)
{
    // Releasing outside the widget cancels the click. The flag is cleared first, and the signal
    // comes only after the base handler, and only while the label is enabled.
    const bool click = m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    m_pressed = false;
    QWidget::mouseReleaseEvent(event);
    if (click && isEnabled())
        emit OnClick();
}
