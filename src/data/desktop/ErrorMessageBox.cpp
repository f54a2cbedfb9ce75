#include "ErrorMessageBox.h"

#include "ui_ErrorMessageBox.h"
#include "WinToolsGui.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QPointer>
#include <QLayout>
#include <QStyle>

TfErrorMessageBox::TfErrorMessageBox(QWidget* owner)
    : QDialog(owner), ui(std::make_unique<Ui::TfErrorMessageBox>())
{
    ui->setupUi(this);
    setObjectName(QStringLiteral("fErrorMessageBox"));
    // Fixed single border, no title-bar buttons: "&Fermer" closes the window.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    FixSize();
    setAttribute(Qt::WA_DeleteOnClose);

    QPalette pal = ui->rtfMessage->palette();
    pal.setColor(QPalette::Base, pal.color(QPalette::ToolTipBase));
    pal.setColor(QPalette::Text, pal.color(QPalette::ToolTipText));
    ui->rtfMessage->setPalette(pal);
    ui->rtfMessage->installEventFilter(this);

    ui->Image1->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxCritical).pixmap(32, 32));
    ui->urlCopier->setPicture(style()->standardIcon(QStyle::SP_FileIcon).pixmap(16, 16));
    ui->lCritique->hide();

    connect(ui->bClose, &QPushButton::clicked, this, &TfErrorMessageBox::bCloseClick);
    connect(ui->urlCopier, &TUrlLabel::OnClick, this, &TfErrorMessageBox::urlCopierClick);
}

TfErrorMessageBox::~TfErrorMessageBox() = default;

void TfErrorMessageBox::SetMessage(const QString& text, bool critical)
{
    LoadRichText(ui->rtfMessage, text);
    Critical = critical;
    ui->lCritique->setVisible(critical);
    FixSize();
}

void TfErrorMessageBox::FixSize()
{
    // The window's own size, or wider when the notice and the link need more room in this font.
    layout()->invalidate();
    setFixedSize(QSize(562, 137).expandedTo(layout()->totalMinimumSize()));
}

void TfErrorMessageBox::Execute(QWidget* owner, const QString& text, bool critical)
{
    QPointer<TfErrorMessageBox> window = new TfErrorMessageBox(owner);
    window->SetMessage(text, critical);
    window->exec();
    // The window deletes itself when closed; a window left open by an unusual end of the modal
    // loop is freed here.
    if (window)
        window->deleteLater();
}

void TfErrorMessageBox::bCloseClick()
{
    // For a critical error the end of the program is asked once, by ShowError, as soon as this
    // window is closed; asking here too would request it twice.
    accept();
}

void TfErrorMessageBox::reject()
{
    // Escape acts as "&Fermer".
    bCloseClick();
}

void TfErrorMessageBox::urlCopierClick()
{
    try {
        if (QClipboard* clipboard = QGuiApplication::clipboard())
            clipboard->setText(ui->rtfMessage->toPlainText());
    } catch (...) {
        // Copying is a convenience: a failure is ignored.
    }
}

void TfErrorMessageBox::rtfMessageEnter()
{
    // The message cannot take the focus: Enter always presses "&Fermer".
    ui->bClose->setFocus();
}

bool TfErrorMessageBox::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == ui->rtfMessage) {
        if (event->type() == QEvent::FocusIn) {
            rtfMessageEnter();
            return false;
        }
        if (event->type() == QEvent::KeyPress && !static_cast<QKeyEvent*>(event)->text().isEmpty())
            return true; // typed characters are swallowed
    }
    return QDialog::eventFilter(watched, event);
}
