#pragma once
// TUrlLabel: a label drawn by the program that looks like a hyperlink (hand cursor, blue
// underlined text under the mouse, an optional picture at its left). A click runs OnClick.

#include <QColor>
#include <QFont>
#include <QPixmap>
#include <QString>
#include <QWidget>

class TUrlLabel : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString caption READ caption WRITE setCaption)

public:
    explicit TUrlLabel(QWidget* parent = nullptr);

    QString caption() const { return m_caption; }
    void setCaption(const QString& caption);
    // A picture without transparency gets the colour of its top-left pixel as transparent colour.
    void setPicture(const QPixmap& picture);
    QPixmap picture() const { return m_picture; }

    // The font used while the mouse is over the label: the label's font, underlined, in blue.
    QFont MouseOverFont;
    QColor MouseOverColor = QColor(0, 0, 255);
    // Kept for completeness; this label never opens an address.
    QString URL;
    bool IsURL = false;

    bool IsMouseOver() const { return m_over; }

    // Room for the picture and the whole caption in the label's font (underlined or not, the
    // width is the same), so that a layout never cuts the text.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

signals:
    void OnClick();

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void UpdateMouseOverFont();

    QString m_caption;
    QPixmap m_picture;
    bool m_over = false;
    bool m_pressed = false;
};
