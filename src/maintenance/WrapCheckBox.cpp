#include "WrapCheckBox.h"

#include <QFontMetrics>
#include <QStyleOptionButton>
#include <QStylePainter>

#include <algorithm>

namespace {

constexpr int kWrapFlags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap;

} // namespace

int TWrapCheckBox::CaptionLeft() const
{
    QStyleOptionButton option;
    initStyleOption(&option);
    return style()->pixelMetric(QStyle::PM_IndicatorWidth, &option, this)
           + style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, &option, this);
}

int TWrapCheckBox::CaptionHeight(int width) const
{
    const QRect bounds(0, 0, std::max(1, width - CaptionLeft()), QWIDGETSIZE_MAX);
    return fontMetrics().boundingRect(bounds, kWrapFlags, text()).height();
}

QSize TWrapCheckBox::sizeHint() const
{
    // On one line when there is room for it.
    return QCheckBox::sizeHint();
}

QSize TWrapCheckBox::minimumSizeHint() const
{
    // As narrow as the longest word, so that the caption wraps rather than widening the window.
    int widest = 0;
    const QFontMetrics metrics = fontMetrics();
    for (const QString& word : text().split(QLatin1Char(' '), Qt::SkipEmptyParts))
        widest = std::max(widest, metrics.horizontalAdvance(word));
    const int width = CaptionLeft() + widest + 2;
    return {width, heightForWidth(width)};
}

int TWrapCheckBox::heightForWidth(int width) const
{
    QStyleOptionButton option;
    initStyleOption(&option);
    const int indicator = style()->pixelMetric(QStyle::PM_IndicatorHeight, &option, this);
    return std::max({indicator, CaptionHeight(width), QCheckBox::sizeHint().height()});
}

void TWrapCheckBox::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    // The style draws the indicator (and the focus frame) without the caption, which is drawn
    // here with its line breaks.
    const QString caption = option.text;
    option.text.clear();
    painter.drawControl(QStyle::CE_CheckBox, option);
    QRect area = rect();
    area.setLeft(CaptionLeft());
    style()->drawItemText(&painter, area, kWrapFlags, option.palette, isEnabled(), caption,
                          QPalette::WindowText);
}

bool TWrapCheckBox::hitButton(const QPoint& pos) const { return rect().contains(pos); }
