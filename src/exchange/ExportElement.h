#pragma once
// The element export window, docked from the side bar's "Echanges" page, button "Exporter": the
// user chooses questionnaires, may type a description, may check ("Simuler") that their
// incidences only refer to questions the export carries, and exports them ("Exporter") to an
// element-exchange file. The check does not gate the export.

#include "CQuestion.h"
#include "CustomSubForm.h"

#include <QPointer>
#include <memory>
#include <vector>

class QShowEvent;
class QTimer;

namespace Ui {
class TfExportElement;
}

class TfExportElement : public TfCustomSubForm {
    Q_OBJECT
public:
    explicit TfExportElement(QWidget* owner = nullptr);
    ~TfExportElement() override;

    // The listed questionnaires; the list's rows point to them. A questionnaire keeps what an
    // export loaded into it, and a later export from this window writes that again.
    TCQuestionnaires Questionnaires;
    // The distinct questions of the export under way (the file is built by BuildXml,
    // CExportElement.h).
    TCQuestionCache CacheExport;

    // The event handlers.
    void timerStartTimer();
    void lstQuestClick();
    void BtCompilClick();
    void BtExportClick();
    void BtCloseErrorClick();

    // Enables or disables the window's controls tagged -1 (the questionnaire list).
    void ActiverControles(bool enabled);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormShow();
    void ChargerQuestionnaires();
    void Simulation();
    void Exportation();
    // The selected questionnaires, in list order.
    std::vector<TCQuestionnaire*> Selection() const;
    // Paints the window; clicks and keys wait (one would free the window mid-work).
    void ProcessMessages();
    void ShowProgress(int done, int total);

    std::unique_ptr<Ui::TfExportElement> ui;
    QTimer* m_timerStart = nullptr;
    // The questionnaire of each row of the list.
    std::vector<TCQuestionnaire*> m_rows;
    bool m_shown = false;
    // The control that had the keyboard focus when the work disabled it.
    QPointer<QWidget> m_focusBeforeWork;
};
