/*
 * Drives the export window. The first real show disables the controls and starts a timer whose
 * handler loads the questionnaires, listing those that are not super questionnaires, with m_rows
 * giving the questionnaire behind each list row. Selection turns the selected rows into
 * questionnaires in list order. Simulation checks new questionnaires filled from the selected ones
 * with VerifierReferences and lists the faults found. Exportation asks for a file name and writes
 * the selection with ExporterElements. During each task ActiverControles disables the tagged
 * controls, and ProcessMessages repaints the window.
 */
#include "ExportElement.h"

#include "AppControl.h"
#include "CConnexion.h"
#include "CExportElement.h"
#include "CIncidence.h"
#include "FormTools.h"
#include "Prompt.h"
#include "ui_ExportElement.h"

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QShowEvent>
#include <QStyle>
#include <QTimer>

namespace {

// Description and pattern pairs separated by '|': the exchange files first, then every file.
const QString kFilter = QStringLiteral("Fichier d'Dadudud Velmora|*.fev|Tous|*.*");

} // namespace

TfExportElement::TfExportElement(QWidget* owner)
    : TfCustomSubForm(owner)
    , ui(std::make_unique<Ui::TfExportElement>())
{
    setObjectName(QStringLiteral("fExportElement"));
    ui->setupUi(this);

    ui->BtCompil->setIcon(style()->standardIcon(QStyle::SP_DialogApplyButton));
    ui->BtExport->setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton));
    ui->BtCloseError->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton));
    ui->TbImportExport->setIconSize(QSize(16, 16));
    // Column widths for the libelle, message and position that Simulation writes into each error
    // row.
    ui->lvError->header()->resizeSection(0, 150);
    ui->lvError->header()->resizeSection(1, 300);
    ui->lvError->header()->resizeSection(2, 120);
    ui->PnlError->hide();
    ui->progressWait->hide();
    // Raised above its siblings so that, once shown, the wait panel covers the rest of the window.
    ui->panelWait->raise();

    m_timerStart = new QTimer(this);
    m_timerStart->setObjectName(QStringLiteral("timerStart"));
    // The handler stops the timer, so it fires once per start; loading then runs from the event
    // loop, after the window has been shown.
    m_timerStart->setInterval(250);

    connect(m_timerStart, &QTimer::timeout, this,
            [this] { RunGuarded(this, QStringLiteral("TfExportElement.timerStartTimer"), [&] { timerStartTimer(); }); });
    connect(ui->lstQuest, &QListWidget::itemSelectionChanged, this,
            [this] { RunGuarded(this, QStringLiteral("TfExportElement.lstQuestClick"), [&] { lstQuestClick(); }); });
    connect(ui->BtCompil, &QAction::triggered, this,
            [this] { RunGuarded(this, QStringLiteral("TfExportElement.BtCompilClick"), [&] { BtCompilClick(); }); });
    connect(ui->BtExport, &QAction::triggered, this,
            [this] { RunGuarded(this, QStringLiteral("TfExportElement.BtExportClick"), [&] { BtExportClick(); }); });
    connect(ui->BtCloseError, &QToolButton::clicked, this,
            [this] { RunGuarded(this, QStringLiteral("TfExportElement.BtCloseErrorClick"), [&] { BtCloseErrorClick(); }); });
}

TfExportElement::~TfExportElement() = default;

void TfExportElement::showEvent(QShowEvent* event)
{
    TfCustomSubForm::showEvent(event);
    // Spontaneous show events come from the window system (a window restored, for instance); with
    // m_shown, only the first show the program itself asks for loads the list.
    if (!event->spontaneous() && !m_shown) {
        m_shown = true;
        FormShow();
    }
}

void TfExportElement::FormShow()
{
    ActiverControles(false);
    ui->labelWait->setText(QStringLiteral("Chargement en cours ..."));
    ui->panelWait->show();
    m_timerStart->start();
}

void TfExportElement::timerStartTimer()
{
    m_timerStart->stop();
    ChargerQuestionnaires();
}

void TfExportElement::ChargerQuestionnaires()
{
    // m_rows points into Questionnaires and is indexed by list row, so the list, m_rows and the
    // questionnaires are emptied together before anything is read again.
    ui->lstQuest->clear();
    m_rows.clear();
    Questionnaires.Questionnaires.clear();
    // Without a connection the list stays empty, but the controls are still enabled and the wait
    // panel hidden below.
    if (gConnexion && gConnexion->IsConnected()) {
        TWaitCursor wait;
        Questionnaires.Charger(true);
    }
    for (const auto& q : Questionnaires.Questionnaires) {
        // Skipped questionnaires get no row, which keeps list row i and m_rows[i] on the same
        // questionnaire.
        if (q->est_super)
            continue;
        ui->lstQuest->addItem(q->libelle);
        m_rows.push_back(q.get());
    }
    ActiverControles(true);
    ui->panelWait->hide();
}

void TfExportElement::ActiverControles(bool enabled)
{
    // Disabling the control that has the keyboard focus sends the focus out of the window (to
    // the side bar): it comes back to that control once the work is over.
    QWidget* focused = QApplication::focusWidget();
    // Only a tagged control inside this window is remembered; QPointer drops it if the widget is
    // deleted meanwhile.
    if (!enabled && focused && focused->property("tag").toInt() == -1 && isAncestorOf(focused))
        m_focusBeforeWork = focused;
    // A widget without a "tag" property reads as 0 and is never touched.
    for (QWidget* w : findChildren<QWidget*>())
        if (w->property("tag").toInt() == -1)
            w->setEnabled(enabled);
    if (enabled && m_focusBeforeWork) {
        m_focusBeforeWork->setFocus(Qt::OtherFocusReason);
        m_focusBeforeWork = nullptr;
    }
}

void TfExportElement::lstQuestClick()
{
    // Zero and one take the singular: "1 sélectionné", "3 sélectionnés".
    const auto count = ui->lstQuest->selectedItems().size();
    ui->labelQreSel->setText(QString::number(count)
                             + (count >= 2 ? QStringLiteral(" sélectionnés") : QStringLiteral(" sélectionné")));
}

std::vector<TCQuestionnaire*> TfExportElement::Selection() const
{
    std::vector<TCQuestionnaire*> selection;
    for (int row = 0; row < ui->lstQuest->count(); ++row)
        if (ui->lstQuest->item(row)->isSelected() && row < static_cast<int>(m_rows.size()))
            selection.push_back(m_rows[static_cast<std::size_t>(row)]);
    return selection;
}

void TfExportElement::ProcessMessages()
{
    // Once the end of the program has been asked, the event loop would act on it in the middle
    // of this handler: the window is only repainted then.
    if (EndRequested()) {
        window()->repaint();
        return;
    }
    PaintPendingEvents();
}

void TfExportElement::ShowProgress(int done, int total)
{
    // The range is set on each call, so a caller may change the total between steps.
    ui->progressWait->setRange(0, total);
    ui->progressWait->setValue(done);
    ProcessMessages();
}

void TfExportElement::BtCompilClick() { Simulation(); }

void TfExportElement::BtExportClick() { Exportation(); }

void TfExportElement::BtCloseErrorClick() { ui->PnlError->hide(); }

void TfExportElement::Simulation()
{
    ui->PnlError->hide();
    TCQuestionnaires selection;
    for (const TCQuestionnaire* q : Selection()) {
        // The check runs on new questionnaires filled by Assign and owned by the local list, freed
        // when the method returns.
        auto copy = std::make_unique<TCQuestionnaire>();
        copy->Assign(*q);
        selection.Questionnaires.push_back(std::move(copy));
    }
    TCQuestionnaireErrors errors;
    // An empty selection does no work and leaves errors empty, so the method returns with the
    // error panel hidden.
    if (!selection.Questionnaires.empty()) {
        ActiverControles(false);
        ui->labelWait->setText(QStringLiteral("Analyse de votre sélection ..."));
        ui->progressWait->setValue(0);
        ui->progressWait->show();
        ui->panelWait->show();
        // Its destructor restores the wait panel, the progress bar and the controls on leaving the
        // block, also when VerifierReferences throws.
        struct TEnd {
            TfExportElement* form;
            ~TEnd()
            {
                form->ui->panelWait->hide();
                form->ui->progressWait->hide();
                form->ActiverControles(true);
            }
        } end{this};
        TWaitCursor wait;
        ProcessMessages();
        VerifierReferences(selection, errors, [this](int done, int total) { ShowProgress(done, total); });
    }
    // A check that finds nothing shows nothing: the error panel stays hidden.
    if (errors.empty())
        return;
    ui->lvError->clear();
    QList<QTreeWidgetItem*> rows;
    rows.reserve(static_cast<qsizetype>(errors.size()));
    for (const TCQuestionnaireError& e : errors) {
        auto* row = new QTreeWidgetItem(QStringList{e.Libelle, e.Message, QString::number(e.Position)});
        // The columns are narrow for the message; the text it is about is only seen here.
        QString text = e.Texte;
        // A CR LF becomes a single line break in the tooltip.
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        row->setToolTip(1, e.Message + QStringLiteral("\n\n") + text);
        rows.append(row);
    }
    ui->lvError->addTopLevelItems(rows);
    ui->PnlError->show();
}

void TfExportElement::Exportation()
{
    // The wait panel and disabled controls are set before the save dialog, so they stay through
    // it.
    ui->labelWait->setText(QStringLiteral("Analyse de votre sélection ..."));
    ui->progressWait->hide();
    ui->panelWait->show();
    ActiverControles(false);
    ProcessMessages();

    FileDialogRequest request;
    request.owner = this;
    request.title = QStringLiteral("Sélectionner le nom de sauvegarde");
    request.filter = kFilter;
    request.defaultExt = QStringLiteral("fev");
    request.filterIndex = 1;
    // A cancelled dialog skips to the common end, which still shows the final message.
    if (PromptSaveFile(request)) {
        try {
            TWaitCursor wait;
            ui->labelWait->setText(QStringLiteral("Exportation ..."));
            const std::vector<TCQuestionnaire*> selection = Selection();
            // One step per selected questionnaire; an empty selection gives the range 0 to 0 and
            // ExporterElements still runs.
            ui->progressWait->setRange(0, static_cast<int>(selection.size()));
            ui->progressWait->setValue(0);
            ui->progressWait->show();
            ProcessMessages();
            // A description typed on several lines keeps the line breaks of the file family.
            QString description = ui->mDesc->toPlainText();
            // For example "a\nb" is written as "a\r\nb".
            description.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
            ExporterElements(request.fileName, description, SignatureBase(), CacheExport,
                             selection, [this](int done, int total) { ShowProgress(done, total); });
        } catch (...) {
            ShowError(this, QStringLiteral("Erreur lors de l'exportation.\r\nMessage : ") + CurrentErrorMessage(),
                      QStringLiteral("TfExportElement.Exportation"), false);
        }
    }
    ui->panelWait->hide();
    ui->progressWait->hide();
    // The work is over whatever its outcome (written, cancelled or failed): a failure has already
    // been shown in its own box, which comes first.
    AppMessageBox(this, QStringLiteral("Traitement terminé."), QStringLiteral("*APP*"), MB_APP_OK);
    ActiverControles(true);
}
