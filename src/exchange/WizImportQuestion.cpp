/*
 * Walks an import engine's questions and then its questionnaires, lets the user settle each
 * conflict with a local element, shows a synthesis, and then runs the import under a database
 * guard and shows its journal. Initialiser must be called before the dialog is shown. Each Suivant
 * or Appliquer goes through bNextClick: it first makes sure the source site is registered, then
 * TraiterQuestions dispatches on Etape (0 loads the local libraries, 1 walks the questions, 2
 * walks the questionnaires, 3 has run the import). Marcher walks the questions in timed slices
 * that are queued by PrevoirSuite. It stops on each conflict page and picks up where it stopped
 * through the shared IndexQuestion, QuestionEnCours and ConflitEnCours. Travailler counts the work
 * in progress, so that an "Abandonner" asked in the middle is put off until that work ends.
 */
#include "WizImportQuestion.h"

#include "AppControl.h"
#include "CConnexion.h"
#include "CImportEngine.h"
#include "CSites.h"
#include "Cp1252.h"
#include "FormTools.h"
#include "Prompt.h"
#include "WinTools.h"
#include "WinToolsGui.h"
#include "ui_WizImportQuestion.h"

#include <QCloseEvent>
#include <QFile>
#include <QGuiApplication>
#include <QIcon>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QStyle>
#include <QTimer>
#include <QTreeWidget>

namespace {

// Message text and the journal file use CRLF; FinirRun turns it back into "\n" before the memo
// shows it.
const QString crlf = QStringLiteral("\r\n");

// The five pictures of the decision lists.
enum : int {
    // These codes are stored under Qt::UserRole of each row built by Ligne, and Icone maps them to
    // pictures.
    icoCree = 0,       // created or imported normally
    icoInfo = 1,       // known, given a new name, identifier dropped
    icoRemplace = 2,   // replaced by a local element or updated
    icoIgnore = 3,     // not imported
    icoErreur = 4,
};

// Maps an icon code to a standard style picture; icoErreur and any value outside 0..3 fall to the
// critical-message picture.
QIcon Icone(const QStyle* style, int icon)
{
    switch (icon) {
    case icoCree:
        return style->standardIcon(QStyle::SP_DialogApplyButton);
    case icoInfo:
        return style->standardIcon(QStyle::SP_MessageBoxInformation);
    case icoRemplace:
        return style->standardIcon(QStyle::SP_BrowserReload);
    case icoIgnore:
        return style->standardIcon(QStyle::SP_DialogCancelButton);
    default:
        return style->standardIcon(QStyle::SP_MessageBoxCritical);
    }
}

// A slice of the walk over the questions: at most this many questions, or fewer once it has
// lasted this long (a few questions first, so that a short walk is done at once).
constexpr int kQuestionsParTranche = 200;
// Worked example: when questions take 6 ms each, the 10th has been reached at 60 ms, so that slice
// ends there. When they are fast, a slice stops at 200, so 1000 questions take at least 5 slices.
constexpr int kQuestionsAvantPause = 10;
constexpr qint64 kDureeTranche = 50; // ms
// Messages processed during the walk at most this often.
constexpr qint64 kIntervalleMessages = 30; // ms

// Types 6 and 7 of a local question are the numeric and date types of the file.
int TypeComparable(int type)
{
    // Example: a local type 6 compares as 1 and a local type 7 as 3, while a local type 2 stays 2.
    // The imported type is compared against this value, both to allow substitution and to
    // preselect it.
    return type == 6 ? 1 : type == 7 ? 3 : type;
}

// Builds a two-column row whose tooltips show text cut off by the 300-pixel column. The caller
// adds it to a tree, which then owns it.
QTreeWidgetItem* Ligne(const QStyle* style, int icon, const QString& element, const QString& action)
{
    auto* item = new QTreeWidgetItem(QStringList{element, action});
    item->setToolTip(0, element);
    item->setToolTip(1, action);
    item->setIcon(0, Icone(style, icon));
    item->setData(0, Qt::UserRole, icon);
    return item;
}

// Unchecks both radio buttons of a pair, which an exclusive pair does not allow by clicks.
void Decocher(QRadioButton* a, QRadioButton* b)
{
    // Auto-exclusivity is lifted for the moment, because Qt will not uncheck the only checked
    // button of an exclusive set.
    a->setAutoExclusive(false);
    b->setAutoExclusive(false);
    a->setChecked(false);
    b->setChecked(false);
    a->setAutoExclusive(true);
    b->setAutoExclusive(true);
}

} // namespace

TfWizImportQuestion::TfWizImportQuestion(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
    , ui(std::make_unique<Ui::TfWizImportQuestion>())
{
    ui->setupUi(this);
    // lvHistoLarge receives clones of the lvHisto rows on the synthesis page, so all three lists
    // share one layout.
    for (QTreeWidget* list : {ui->lvHisto, ui->lvHistoLarge, ui->lvSynthQre}) {
        list->setColumnWidth(0, 300);
        list->setIconSize(QSize(16, 16));
    }
    ui->bOpenInNotepad->setIcon(style()->standardIcon(QStyle::SP_FileDialogDetailedView));
    // Enter is Suivant, as in any wizard (on a decision page it applies the choice).
    ui->bNext->setDefault(true);

    // Each click runs the member handler inside RunGuarded, under the place name given here.
    const auto on = [this](QAbstractButton* button, const char* place, void (TfWizImportQuestion::*handler)()) {
        connect(button, &QAbstractButton::clicked, this,
                [this, place, handler] { RunGuarded(this, QString::fromLatin1(place), [&] { (this->*handler)(); }); });
    };
    on(ui->bNext, "TfWizImportQuestion.bNextClick", &TfWizImportQuestion::bNextClick);
    on(ui->bConfLibAppliquer, "TfWizImportQuestion.bConfLibAppliquerClick", &TfWizImportQuestion::bConfLibAppliquerClick);
    // The three Appliquer buttons of the decision pages take the same path as Suivant: Marcher or
    // TraiterQuestionnaires then applies the choice shown on the page.
    on(ui->bConfUidAppliquer, "TfWizImportQuestion.bConfLibAppliquerClick", &TfWizImportQuestion::bConfLibAppliquerClick);
    on(ui->bQreConnuAppliquer, "TfWizImportQuestion.bConfLibAppliquerClick", &TfWizImportQuestion::bConfLibAppliquerClick);
    on(ui->bRegisterSource, "TfWizImportQuestion.bRegisterSourceClick", &TfWizImportQuestion::bRegisterSourceClick);
    on(ui->bDoImportationQuestions, "TfWizImportQuestion.bDoImportationQuestionsClick",
       &TfWizImportQuestion::bDoImportationQuestionsClick);
    on(ui->bOpenInNotepad, "TfWizImportQuestion.bOpenInNotepadClick", &TfWizImportQuestion::bOpenInNotepadClick);
    on(ui->bCancel, "TfWizImportQuestion.bCancelClick", &TfWizImportQuestion::bCancelClick);
    on(ui->bTerminer, "TfWizImportQuestion.bTerminerClick", &TfWizImportQuestion::bTerminerClick);
    // toggled fires for the button that unchecks as well as for the one that checks, so the alert
    // and the "Toujours" box follow either change.
    for (QRadioButton* radio : {ui->rdConfUidNoUid, ui->rdConfUidSubst})
        connect(radio, &QRadioButton::toggled, this,
                [this] { RunGuarded(this, QStringLiteral("TfWizImportQuestion.rdConfUidNoUidClick"), [&] { rdConfUidNoUidClick(); }); });

    // FormCreate
    Sites = std::make_unique<TCSites>();
    // labelOk shows only after a successful registration, and gbAlerte1 only while "no uid" is
    // checked.
    ui->labelOk->hide();
    ui->gbAlerte1->hide();
    ui->PageControl1->setCurrentWidget(ui->tabPresentation);
    ui->PageControl2->setCurrentWidget(ui->tabPatientez);
}

TfWizImportQuestion::~TfWizImportQuestion() = default;

// The journal is written to this fixed name in the temporary directory at each "open in editor".
QString TfWizImportQuestion::FichierJournal() { return GetTempDir() + QStringLiteral("/vodorezave.log"); }

// IndexQuestion -1 means that no question has been examined yet; bNextClick shows the progress
// page only in that state. UidSupprime is cleared so that RendreDecisions puts back only the
// identifiers dropped by this run.
void TfWizImportQuestion::Initialiser(const QString& signature, TCImportEngine* engine)
{
    SignatureSource = signature;
    ImportEngine = engine;
    Sites->Charger(true);
    IndexQuestion = -1;
    for (const auto& q : ImportEngine->QuestionsImport)
        q->UidSupprime = false;
}

void TfWizImportQuestion::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Spontaneous show events come from the window system, for example when the window is
    // restored. m_shown keeps FormShow to the first programmatic show.
    if (!event->spontaneous() && !m_shown) {
        m_shown = true;
        FormShow();
    }
}

void TfWizImportQuestion::FormShow()
{
    if (const QScreen* screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());
    ui->PageControl1->setCurrentWidget(ui->tabPresentation);
    // The bar is set to IndexQuestion, which is 0-based. Example: 120 questions give the range
    // 0..119, so the last question fills the bar.
    ui->ProgressBar1->setRange(0, ImportEngine ? static_cast<int>(ImportEngine->QuestionsImport.size()) - 1 : 0);
}

void TfWizImportQuestion::closeEvent(QCloseEvent* event)
{
    // Closing the window is "Abandonner" (or "Fermer" once the run is over), never a way round it.
    event->ignore();
    // Escape and the title-bar close both reach bCancelClick through reject, and only while
    // bCancel is enabled; during the import run it is disabled, so they do nothing.
    reject();
}

void TfWizImportQuestion::reject()
{
    if (ui->bCancel->isEnabled())
        RunGuarded(this, QStringLiteral("TfWizImportQuestion.bCancelClick"), [&] { bCancelClick(); });
}

// done() ends exec with this result, and that result is what the import window gets back from the
// wizard.
void TfWizImportQuestion::Fermer(int result) { done(result); }

void TfWizImportQuestion::ProcessMessages()
{
    ProcessMessagesDuringWork();
    // Restarting the timer makes ProcessMessagesParfois count 30 ms from the last time messages
    // were processed, whoever processed them.
    m_messages.start();
}

void TfWizImportQuestion::ProcessMessagesParfois()
{
    // An invalid timer means messages have not yet been processed, so the first call always
    // processes them.
    if (!m_messages.isValid() || m_messages.elapsed() >= kIntervalleMessages)
        ProcessMessages();
}

// Nested calls raise m_travail, and only the outermost end runs a pending abandon. On an exception
// the count is restored, and the pending abandon runs before the exception is rethrown.
template <class F>
void TfWizImportQuestion::Travailler(F&& work)
{
    ++m_travail;
    try {
        work();
    } catch (...) {
        --m_travail;
        FinTravail();
        throw;
    }
    --m_travail;
    FinTravail();
}

void TfWizImportQuestion::FinTravail()
{
    // An abandon asked in the middle of work waits until no work remains; if none was asked,
    // nothing happens.
    if (m_travail > 0 || !m_abandonDemande)
        return;
    m_abandonDemande = false;
    Abandonner();
}

// A scope guard set up by TraiterQuestions and by each queued slice, so Suivant is reset on every
// way out, early returns and exceptions included.
TfWizImportQuestion::TFinMarche::~TFinMarche()
{
    // Suivant answers on a page that waits for the user, not on the synthesis nor between two
    // slices of the walk.
    w->ui->bNext->setEnabled(w->ui->PageControl1->currentWidget() != w->ui->tabSynthese && !w->m_suitePrevue);
}

// ---------------------------------------------------------------------------------------------
// Suivant and the source site

void TfWizImportQuestion::bNextClick()
{
    // The whole click counts as work: an "Abandonner" clicked while it processes messages is
    // carried out once it has unwound.
    Travailler([this] {
        // CodeSite below 1 means the source is not yet known locally. VerifierSource either sets
        // it or shows the signature page, and then this click stops there.
        if (CodeSite < 1) {
            VerifierSource();
            if (ui->PageControl1->currentWidget() == ui->tabSignature)
                return;
        }
        if (IndexQuestion < 0) {
            ui->PageControl1->setCurrentWidget(ui->tabProgression);
            ProcessMessages();
        }
        // On a later click this also resumes after a decision page, because Marcher first applies
        // the choice that is pending.
        TraiterQuestions();
    });
}

void TfWizImportQuestion::bConfLibAppliquerClick() { bNextClick(); }

void TfWizImportQuestion::VerifierSource()
{
    // Read again: another workstation may have registered the site since the wizard opened.
    Sites->Recharger();
    TCSite* site = nullptr;
    // When the site is found, the same click goes on to the questions.
    if (Sites->Find(SignatureSource, site)) {
        CodeSite = site->code_site;
        return;
    }
    // Suivant stays disabled until bRegisterSourceClick succeeds.
    ui->bNext->setEnabled(false);
    ui->PageControl1->setCurrentWidget(ui->tabSignature);
    ui->labelSignature->setText(TexteAffiche(SignatureSource));
    // The one thing to do on this page, within reach of Enter.
    ui->bRegisterSource->setFocus();
}

void TfWizImportQuestion::bRegisterSourceClick()
{
    bool occupe = false;
    const TCSite* site = nullptr;
    {
        TWaitCursor wait;
        site = Sites->Enregistrer(SignatureSource, occupe);
    }
    // The register is held by other work; nothing changed, and the button stays available for
    // another try.
    if (occupe) {
        AppMessageBox(this,
                      QStringLiteral("La source ne peut pas être enregistrée pour l'instant : ")
                          + TCConnexion::GuardBusyText() + QLatin1Char('.') + crlf
                          + QStringLiteral("Réessayez une fois son travail terminé."),
                      QStringLiteral("*APP*"), MB_APP_OK | MB_APP_ICONEXCLAMATION);
        return;
    }
    if (site)
        CodeSite = site->code_site;
    // Only a site with a code of 1 or more unlocks Suivant; in any other case the page stays as it
    // is.
    if (site && CodeSite >= 1) {
        ui->bRegisterSource->setEnabled(false);
        ui->bNext->setEnabled(true);
        ui->bNext->setFocus();
        ui->labelOk->show();
    }
}

// ---------------------------------------------------------------------------------------------
// Questions

void TfWizImportQuestion::ChargerLibrairies()
{
    // Etape stays 0 when the libraries were read only in part or the read threw, and
    // TraiterQuestions then abandons.
    TWaitCursor wait;
    ui->panelWait->setText(QStringLiteral("Chargement des librairies locales."));
    ProcessMessages();
    try {
        // A library read in part would let duplicates through: the wizard goes on only with all of it.
        const bool whole = ImportEngine->Charger(CodeSite, true);
        // The answer choices that the conflict pages show, read together (each page reads its
        // own when they could not be).
        if (whole)
            ImportEngine->ChargerModalitesConflits();
        ui->panelWait->setText(QStringLiteral("..."));
        if (whole)
            Etape = 1;
    } catch (...) {
        ShowError(nullptr,
                  QStringLiteral("Erreur lors du chargement des données locales. \r\nIl est conseillé de quitter le "
                                 "programme et de ne pas poursuivre\r\nl'opération en cours.\r\nMessage : ")
                      + CurrentErrorMessage(),
                  QStringLiteral("TfWizImportQuestion.ChargerLibrairies"), false);
    }
}

void TfWizImportQuestion::AjouterHistorique(int icon, const QString& element, const QString& action)
{
    QTreeWidgetItem* item = Ligne(style(), icon, element, action);
    ui->lvHisto->addTopLevelItem(item);
    // Scrolling lays the whole list out again: done at each line, a line cost more as the list
    // grew. The list is scrolled once the messages are processed, to the line added last.
    if (!m_defilementPrevu) {
        m_defilementPrevu = true;
        QTimer::singleShot(0, this, [this] {
            m_defilementPrevu = false;
            if (const int n = ui->lvHisto->topLevelItemCount(); n > 0)
                ui->lvHisto->scrollToItem(ui->lvHisto->topLevelItem(n - 1));
        });
    }
    ProcessMessagesParfois();
}

void TfWizImportQuestion::TraiterQuestions()
{
    const TFinMarche fin{this};
    // Etape 2 or more means every question has been decided, so a click made on a questionnaire
    // page goes straight to the questionnaires.
    if (Etape >= 2) {
        TraiterQuestionnaires();
        return;
    }
    ui->bNext->setEnabled(false);
    if (Etape == 0) {
        ui->PageControl2->setCurrentWidget(ui->tabPatientez);
        ChargerLibrairies();
        // A failed load abandons: the decisions are given back and the wizard closes as rejected.
        if (Etape == 0) {
            Abandonner();
            return;
        }
    }
    Marcher();
}

void TfWizImportQuestion::Marcher()
{
    // This slice is now running. Clearing the flag makes an already queued slice do nothing, and
    // lets TFinMarche enable Suivant again.
    m_suitePrevue = false;
    const int count = static_cast<int>(ImportEngine->QuestionsImport.size());
    QElapsedTimer tranche;
    tranche.start();
    int examinees = 0;
    // A remembered choice is applied as the user would apply it, and the walk goes on.
    for (;;) {
        // A pending question comes from a decision page or from a replayed choice. ConflitEnCours
        // 1 is a name conflict and 2 an identifier conflict. A refused choice returns with its
        // page in view.
        if (QuestionEnCours) {
            const bool accepted = ConflitEnCours == 1 ? AppliquerConflitNom() : AppliquerConflitUid();
            if (!accepted)
                return;
            QuestionEnCours = nullptr;
            ConflitEnCours = 0;
            ElementLocal = nullptr;
            ui->PageControl2->setCurrentWidget(ui->tabPatientez);
        }
        bool replay = false;
        // Example: with 3 questions and IndexQuestion -1, the questions examined are 0, 1 and 2.
        while (IndexQuestion < count - 1) {
            // Between two questions: where an "Abandonner" asked meanwhile stops the walk, and
            // where a long walk lets the user's input through.
            if (m_abandonDemande)
                return;
            if (examinees >= kQuestionsParTranche
                || (examinees >= kQuestionsAvantPause && tranche.elapsed() >= kDureeTranche)) {
                PrevoirSuite();
                return;
            }
            ++examinees;
            ++IndexQuestion;
            ui->ProgressBar1->setValue(IndexQuestion);
            TCQuestionImport& q = *ImportEngine->QuestionImportByIndex(IndexQuestion);
            ui->panelWait->setText(TexteAffiche(q.libelle));
            ProcessMessagesParfois();
            // A question known from the history whose local question was deleted since is met as
            // a new one (its links would otherwise name no question).
            const TCImportItem* row = ImportEngine->ChercherHistoriqueQuestion(IndexQuestion);
            // A history row counts only when its local question still exists; otherwise the
            // question goes on to the conflict search.
            if (row && ImportEngine->QuestionLocaleParCode(row->reference_loc)) {
                q.CodeLocal = row->reference_loc;
                q.Traitement = tqiConnue;
                AjouterHistorique(icoInfo, QStringLiteral("q. ") + TexteAffiche(q.libelle),
                                  QStringLiteral("est déjà connue depuis cette source. (utilisation de la référence "
                                                 "précédement liée/importée)"));
                continue;
            }
            int kind = 0;
            TCQuestion* local = nullptr;
            // kind 1 is an identifier conflict, shown as ConflitEnCours 2; any other kind is a
            // name conflict, shown as 1.
            if (ImportEngine->ChercherConflitQuestion(IndexQuestion, kind, local)) {
                QuestionEnCours = &q;
                if (kind == 1) {
                    ConflitEnCours = 2;
                    replay = AfficherConflitUid(*local);
                } else {
                    ConflitEnCours = 1;
                    replay = AfficherConflitNom(*local);
                }
                // IndexQuestion stays on the conflicting question, so the walk resumes after it
                // once the choice is applied.
                break;
            }
            q.Traitement = tqiCreer;
            AjouterHistorique(icoCree, QStringLiteral("q. ") + TexteAffiche(q.libelle), QStringLiteral("création"));
        }
        // A replayed choice goes back to the top of the loop and is applied there at once.
        // Otherwise the page waits for Appliquer or Suivant.
        if (QuestionEnCours) {
            if (!replay)
                return;
            ProcessMessagesParfois();
            continue;
        }
        // Once the last question is decided, the questionnaires follow within the same click.
        Etape = 2;
        TraiterQuestionnaires();
        return;
    }
}

void TfWizImportQuestion::PrevoirSuite()
{
    // The window is painted and the user's input handled (only "Abandonner" is within reach:
    // Suivant is disabled and the decision pages hidden) before the next slice.
    m_suitePrevue = true;
    // Abandonner clears m_suitePrevue, so a slice queued here and not yet run does nothing.
    ui->PageControl2->setCurrentWidget(ui->tabPatientez);
    QTimer::singleShot(0, this, [this] {
        if (!m_suitePrevue)
            return;
        // The slice runs as a click would, so an abandon asked during it is put off until the
        // slice ends.
        RunGuarded(this, QStringLiteral("TfWizImportQuestion.bNextClick"), [this] {
            Travailler([this] {
                const TFinMarche fin{this};
                Marcher();
            });
        });
    });
}

// The answer lists are shown only for tqModalite questions. The local choices are read here when
// ChargerModalitesConflits did not read them.
void TfWizImportQuestion::AfficherDetails(TCQuestion& local, QLabel* descImport, QListWidget* listImport,
                                          QLabel* descLocal, QListWidget* listLocal)
{
    const TCQuestionImport& q = *QuestionEnCours;
    descImport->setText(q.Description());
    descLocal->setText(local.Description());
    listImport->clear();
    listLocal->clear();
    if (q.type_question == tqModalite) {
        for (const auto& m : q.Modalites)
            listImport->addItem(TexteAffiche(m->libelle));
        listImport->show();
    } else {
        listImport->hide();
    }
    if (local.type_question == tqModalite) {
        // ModalitesChargees keeps a question whose list really is empty from being read again at
        // each conflict.
        if (local.Modalites.empty() && !local.ModalitesChargees)
            local.ChargerModalites();
        for (const auto& m : local.Modalites)
            listLocal->addItem(TexteAffiche(m->libelle));
        listLocal->show();
    } else {
        listLocal->hide();
    }
}

// The page is filled even when a choice is replayed, because AppliquerConflitNom reads its buttons
// and the proposed name from the widgets. A true result asks Marcher to apply at once.
bool TfWizImportQuestion::AfficherConflitNom(TCQuestion& local)
{
    TCQuestionImport& q = *QuestionEnCours;
    ui->rdConflitLibSubst->setEnabled(true);
    ui->labelAide1->hide();
    ui->labelConfLibLibelle->setText(TexteAffiche(q.libelle));
    ui->zConflitNouveauNom->setText(ImportEngine->DeterminerNouveauNom(q.libelle));
    ui->rdConflitLibRenommer->setChecked(true);
    ElementLocal = &local;
    ui->chkConflitLibToujours->setChecked(false);
    AfficherDetails(local, ui->labelConfLibQonImport, ui->lstConfLibModImport, ui->labelConfLibQonLocale,
                    ui->lstConfLibModLocale);
    // Example: imported type 1 against local type 6 (compared as 1) allows substitution; against
    // local type 7 (compared as 3) it does not, and the help label says so.
    if (q.type_question != TypeComparable(local.type_question)) {
        ui->rdConflitLibSubst->setEnabled(false);
        ui->labelAide1->show();
    }
    // A remembered choice is applied at once: the page, filled as for the user, comes into view
    // only if the choice is refused (laying it out for each of thousands of conflicts would cost
    // more than the rest of the walk).
    bool replay = false;
    // ActionConflitNom 1 replays a rename and 2 a substitution. A remembered substitution falls
    // back to showing the page, with rename checked, when the types differ.
    if (ActionConflitNom == 1) {
        replay = true; // rename, with the proposed name
    } else if (ActionConflitNom == 2 && ui->rdConflitLibSubst->isEnabled()) {
        ui->rdConflitLibSubst->setChecked(true);
        replay = true;
    }
    if (!replay)
        ui->PageControl2->setCurrentWidget(ui->tabConflitLibelle);
    return replay;
}

// The choice is read from the page widgets, whether the user set them or a remembered choice did.
bool TfWizImportQuestion::AppliquerConflitNom()
{
    TCQuestionImport& q = *QuestionEnCours;
    if (ui->rdConflitLibRenommer->isChecked()) {
        q.libelle = ui->zConflitNouveauNom->text();
        int kind = 0;
        TCQuestion* other = nullptr;
        // The same index is searched again, now with the edited name. A name that still clashes,
        // for example with another local question, is refused.
        if (ImportEngine->ChercherConflitQuestion(IndexQuestion, kind, other)) {
            // The page stays for the user to correct (a remembered choice had not shown it).
            ui->PageControl2->setCurrentWidget(ui->tabConflitLibelle);
            AppMessageBox(this,
                          QStringLiteral("Le conflit de nom persiste.\r\nVeuillez corriger pour pouvoir poursuivre.(il "
                                         "est possible que le nouveau nom provoque un nouveau conflit)"),
                          QStringLiteral("*APP*"), MB_APP_OK);
            return false;
        }
        q.Traitement = tqiRenommer;
        // "Toujours" is remembered only once the choice has been accepted.
        if (ui->chkConflitLibToujours->isChecked())
            ActionConflitNom = 1;
        AjouterHistorique(icoInfo, QStringLiteral("q. ") + TexteAffiche(q.LibelleSource),
                          QStringLiteral("sera importée sous le nom <") + TexteAffiche(q.libelle) + QStringLiteral(">"));
        return true;
    }
    // Substitution links the imported question to the local question that AfficherConflitNom kept
    // in ElementLocal.
    q.CodeLocal = ElementLocal->code_question;
    q.Traitement = tqiSubstituer;
    if (ui->chkConflitLibToujours->isChecked())
        ActionConflitNom = 2;
    AjouterHistorique(icoRemplace, QStringLiteral("q. ") + TexteAffiche(q.LibelleSource),
                      QStringLiteral("ne sera pas importée. On utilisera la question déjà présente (code ")
                          + QString::number(q.CodeLocal) + QStringLiteral(")"));
    return true;
}

// Substitution is preselected when the types are comparable. Otherwise neither button is left
// checked, so the user has to choose to drop the identifier. Only a substitution is ever replayed.
bool TfWizImportQuestion::AfficherConflitUid(TCQuestion& local)
{
    TCQuestionImport& q = *QuestionEnCours;
    ui->rdConfUidSubst->setEnabled(true);
    ui->labelAide2->hide();
    ui->chkConfUidToujours->setChecked(false);
    ui->labelConfUIDLibelle->setText(TexteAffiche(q.libelle));
    ui->labelConfUidUid->setText(TexteAffiche(q.unique_id));
    ui->labelConfUidQLocale->setText(TexteAffiche(local.libelle));
    ElementLocal = &local;
    AfficherDetails(local, ui->labelConfUidQonImport, ui->lstConfUidModImport, ui->labelConfUidQonLocale,
                    ui->lstConfUidModLocale);
    if (q.type_question == TypeComparable(local.type_question)) {
        ui->rdConfUidSubst->setChecked(true);
    } else {
        // A substitution checked on an earlier conflict page would otherwise stay checked while
        // disabled.
        if (ui->rdConfUidSubst->isChecked())
            Decocher(ui->rdConfUidNoUid, ui->rdConfUidSubst);
        ui->rdConfUidSubst->setEnabled(false);
        ui->labelAide2->show();
    }
    // Called by hand because setChecked on a button already in that state emits no toggled, and
    // the alert would then reflect the previous conflict.
    rdConfUidNoUidClick();
    if (ActionConflitUid == 2 && ui->rdConfUidSubst->isEnabled()) {
        ui->rdConfUidSubst->setChecked(true);
        return true;
    }
    ui->PageControl2->setCurrentWidget(ui->tabConflitUID);
    return false;
}

void TfWizImportQuestion::rdConfUidNoUidClick()
{
    // Dropping an identifier shows the warning and hides "Toujours", since that choice is never
    // remembered.
    ui->gbAlerte1->setVisible(ui->rdConfUidNoUid->isChecked());
    ui->chkConfUidToujours->setVisible(!ui->rdConfUidNoUid->isChecked());
}

bool TfWizImportQuestion::AppliquerConflitUid()
{
    TCQuestionImport& q = *QuestionEnCours;
    // Neither button is checked when the types differ and the user has picked nothing.
    if (!ui->rdConfUidNoUid->isChecked() && !ui->rdConfUidSubst->isChecked()) {
        ui->PageControl2->setCurrentWidget(ui->tabConflitUID);
        AppMessageBox(this, QStringLiteral("Vous devez choisir une option ou abandonner"), QStringLiteral("*APP*"),
                      MB_APP_OK);
        return false;
    }
    if (ui->rdConfUidSubst->isChecked()) {
        q.CodeLocal = ElementLocal->code_question;
        q.Traitement = tqiSubstituer;
        if (ui->chkConfUidToujours->isChecked())
            ActionConflitUid = 2;
        AjouterHistorique(icoRemplace, QStringLiteral("q. ") + TexteAffiche(q.LibelleSource),
                          QStringLiteral("ne sera pas importée. On utilisera la question déjà présente (code ")
                              + QString::number(q.CodeLocal) + QStringLiteral(")"));
        return true;
    }
    // The identifier is kept aside, so that RendreDecisions can restore it if the run is abandoned
    // or fails.
    q.UidSauve = q.unique_id;
    q.unique_id.clear();
    q.UidSupprime = true;
    q.Traitement = tqiSansUid;
    AjouterHistorique(icoInfo, QStringLiteral("q. ") + TexteAffiche(q.LibelleSource),
                      QStringLiteral("l'unique id spécifié a été supprimé pour permettre l'importation"));
    return true;
}

// ---------------------------------------------------------------------------------------------
// Questionnaires and the synthesis

void TfWizImportQuestion::TraiterQuestionnaires()
{
    ui->bNext->setEnabled(false);
    // ConflitEnCours 3 means a known-questionnaire page was shown. Its choice is applied first:
    // update when checked, otherwise ignore.
    if (QuestionnaireEnCours && ConflitEnCours == 3) {
        QuestionnaireEnCours->Traitement = ui->rdQreConnuMaj->isChecked() ? tqrMettreAJour : tqrIgnorer;
        QuestionnaireEnCours = nullptr;
        ConflitEnCours = 0;
        QuestionnaireLocal = nullptr;
        ui->PageControl2->setCurrentWidget(ui->tabPatientez);
    }
    const int count = static_cast<int>(ImportEngine->QuestionnairesImport.size());
    while (IndexQuestionnaire < count - 1) {
        ++IndexQuestionnaire;
        TCQuestionnaireImport& q = *ImportEngine->QuestionnaireImportByIndex(IndexQuestionnaire);
        const TCImportItem* row = ImportEngine->ChercherHistoriqueQuestionnaire(q);
        // A questionnaire counts as known only when its history row names a local questionnaire
        // that still exists; each other one is imported as new.
        TCQuestionnaire* local =
            row ? ImportEngine->QuestionnaireLocalParCode(row->reference_loc) : nullptr;
        if (local) {
            QuestionnaireEnCours = &q;
            ConflitEnCours = 3;
            AfficherQuestionnaireConnu(*local);
            return;
        }
        q.Traitement = tqrNouveau;
    }

    // The synthesis is rebuilt from scratch. The lvHisto rows are cloned because a tree item can
    // belong to one tree only.
    ui->lvHistoLarge->clear();
    ui->lvSynthQre->clear();
    QList<QTreeWidgetItem*> rows;
    rows.reserve(ui->lvHisto->topLevelItemCount());
    for (int i = 0; i < ui->lvHisto->topLevelItemCount(); ++i)
        rows.append(ui->lvHisto->topLevelItem(i)->clone());
    ui->lvHistoLarge->addTopLevelItems(rows);
    // Each questionnaire must carry one of the three treatments. Any other value stops the wizard
    // before the synthesis page, where the import button is.
    for (const auto& q : ImportEngine->QuestionnairesImport) {
        switch (q->Traitement) {
        case tqrNouveau:
            ui->lvSynthQre->addTopLevelItem(Ligne(style(), icoCree, TexteAffiche(q->libelle), QStringLiteral("sera importé normalement.")));
            break;
        case tqrMettreAJour:
            ui->lvSynthQre->addTopLevelItem(Ligne(style(), icoRemplace, TexteAffiche(q->libelle),
                                                  QStringLiteral("ne sera mis à jour (la définition précédente sera "
                                                                 "écrasée.")));
            break;
        case tqrIgnorer:
            ui->lvSynthQre->addTopLevelItem(Ligne(style(), icoIgnore, TexteAffiche(q->libelle),
                                                  QStringLiteral("ne sera importé (à la demande de l'utilisateur)")));
            break;
        default:
            ui->lvSynthQre->addTopLevelItem(Ligne(style(), icoErreur, TexteAffiche(q->libelle), QString()));
            ShowPlainMessage(QStringLiteral("Un questionnaire (") + TexteAffiche(q->libelle) + QStringLiteral(") ")
                             + QStringLiteral("n'a aucun traitement associé !") + crlf
                             + QStringLiteral("L'importation est impossible !"));
            return;
        }
    }
    ui->PageControl1->setCurrentWidget(ui->tabSynthese);
    // On the synthesis the import is started by its own button, so Suivant stays off.
    ui->bNext->setEnabled(false);
}

void TfWizImportQuestion::AfficherQuestionnaireConnu(TCQuestionnaire& local)
{
    ui->labelQreConnuLib->setText(TexteAffiche(QuestionnaireEnCours->libelle));
    QuestionnaireLocal = &local;
    ui->rdQreConnuMaj->setChecked(true);
    ui->PageControl2->setCurrentWidget(ui->tabQreConnu);
    // Update is the default choice on this page. Suivant is enabled because the page waits for the
    // user.
    ui->bNext->setEnabled(true);
}

// ---------------------------------------------------------------------------------------------
// The run and its journal

void TfWizImportQuestion::bDoImportationQuestionsClick()
{
    ui->bDoImportationQuestions->setEnabled(false);
    // With bCancel disabled, reject does nothing during the run, so Escape and the title-bar close
    // cannot interrupt it. Its new caption is the one shown on the journal page.
    ui->bCancel->setEnabled(false);
    ui->bCancel->setText(QStringLiteral("Fermer"));
    ui->labelEtape->setText(QStringLiteral("Importation des Questions."));
    // From here to the commit no other workstation imports or saves the parameter set, and what
    // this wizard decided is checked against what the database holds now.
    TGuardHold garde(*gConnexion);
    QString perime;
    try {
        TWaitCursor wait;
        // Take fails while other work holds the guard. The synthesis state is then put back, so
        // the user can click the import button again later.
        if (!garde.Take()) {
            ui->labelEtape->setText(QStringLiteral("Synthèse"));
            ui->bDoImportationQuestions->setEnabled(true);
            ui->bCancel->setText(QStringLiteral("Abando&nner"));
            ui->bCancel->setEnabled(true);
            DiscardInputQueuedDuringWork();
            AppMessageBox(this,
                          QStringLiteral("Importation impossible pour l'instant : ") + TCConnexion::GuardBusyText()
                              + QLatin1Char('.') + crlf
                              + QStringLiteral("Rien n'a été écrit. Relancez l'importation une fois son travail terminé."),
                          QStringLiteral("*APP*"), MB_APP_OK | MB_APP_ICONEXCLAMATION);
            return;
        }
        // A read that throws is caught below and turned into the same kind of message, so the
        // journal page reports that nothing was run.
        perime = LectureDepassee();
    } catch (...) {
        perime = QStringLiteral("La base de données n'a pas pu être relue avant l'importation : ")
                 + CurrentErrorMessage() + crlf + QStringLiteral("Rien n'a été écrit.");
    }
    // From here Abandonner closes the wizard with the outcome of the run rather than as rejected.
    Etape = 3;
    if (!perime.isEmpty()) {
        DiscardInputQueuedDuringWork();
        FinirRun(false, perime, false);
        return;
    }
    bool ok = false;
    QString failure;
    try {
        TWaitCursor wait;
        TImportProgression progression;
        // These callbacks let the engine move the second bar and the step label while Importer
        // runs.
        progression.Bornes = [this](int minimum, int maximum) { ui->ProgressBar2->setRange(minimum, maximum); };
        progression.Position = [this](int position) { ui->ProgressBar2->setValue(position); };
        progression.Titre = [this](const QString& title) { ui->labelEtape->setText(title); };
        ok = ImportEngine->Importer(&progression);
        failure = ImportEngine->Echec;
    } catch (...) {
        failure = CurrentErrorMessage();
        ShowError(this, failure, QStringLiteral("TfWizImportQuestion.bDoImportationQuestionsClick"), false);
    }
    // "Fermer" was disabled under the pointer during the run: a click given to it then must not
    // close the result as soon as it shows.
    DiscardInputQueuedDuringWork();
    FinirRun(ok, failure);
}

// Returns an empty string when nothing this wizard relied on has changed, and otherwise a message
// naming what changed. Throws when the source register cannot be read.
QString TfWizImportQuestion::LectureDepassee()
{
    QStringList changes;
    // The site the history is kept under.
    TCSites sites;
    if (!sites.Charger(true))
        throw Exception(QStringLiteral("le registre des sources n'a pas pu être relu"));
    TCSite* site = nullptr;
    // The site must still exist under the same code, since the history this wizard read is kept
    // under that code.
    if (!sites.Find(SignatureSource, site) || site->code_site != CodeSite)
        changes << QStringLiteral("le registre des sources connues");
    QStringList engine;
    if (!ImportEngine->LectureAJour(engine))
        changes << engine;
    if (changes.isEmpty())
        return QString();
    return QStringLiteral("Un autre poste de travail a modifié ") + changes.join(QStringLiteral(", "))
           + QStringLiteral(" depuis que l'assistant les a lus : ses choix ne reposent plus sur ce que la base "
                            "contient, et rien n'a été écrit.")
           + crlf
           + QStringLiteral("Fermez l'assistant puis relancez-le (bouton « Assistant ») : il relira la base et vous "
                            "reposera ses questions.");
}

// lancee false means the import never started. In that case the tables the engine left written are
// not listed, and only the reason follows.
void TfWizImportQuestion::FinirRun(bool ok, const QString& failure, bool lancee)
{
    ImportReussi = ok;
    QStringList lines;
    if (ok) {
        ui->labelTermine->setText(QStringLiteral("Importation terminée !"));
        ui->labelTermine->setStyleSheet(QString());
        lines = ImportEngine->Journal;
    } else {
        // The last word is the true one: nothing of the run was kept.
        ui->labelTermine->setText(QStringLiteral("Échec de l'importation !"));
        ui->labelTermine->setStyleSheet(QStringLiteral("color: red;"));
        // TablesNonAnnulees lists tables written before the error that could not be rolled back.
        // An empty list leads to the message that the database was put back as it was.
        const QStringList kept = ImportEngine ? ImportEngine->TablesNonAnnulees : QStringList();
        if (!lancee)
            lines << QStringLiteral("L'importation n'a pas été lancée : rien n'a été écrit dans la base de données.");
        else if (kept.isEmpty())
            lines << QStringLiteral("L'importation n'a pas pu être menée à son terme.")
                  << QStringLiteral("La base de données a été remise dans l'état où elle était avant l'importation : "
                                    "aucune question, aucun questionnaire ni aucun historique n'a été enregistré.");
        else
            lines << QStringLiteral("L'importation n'a pas pu être menée à son terme.")
                  << QStringLiteral("Attention : ces tables ne gèrent pas les transactions, ce qui y a été écrit "
                                    "avant l'erreur y est resté : ")
                         + kept.join(QStringLiteral(", "))
                  << QStringLiteral("Relancez l'assistant : les éléments déjà enregistrés dans l'historique seront "
                                    "reconnus.");
        lines << QString() << QStringLiteral("Motif :");
        QString reason = failure;
        // Example: the reason "a\r\nb" becomes two journal lines, "a" and "b".
        reason.replace(crlf, QStringLiteral("\n"));
        lines << reason.split(QLatin1Char('\n'));
    }
    ui->memoJournal->setPlainText(lines.join(QLatin1Char('\n')));
    ui->PageControl1->setCurrentWidget(ui->tabJournal);
    ui->bCancel->setEnabled(true);
    ui->bTerminer->setFocus();
}

void TfWizImportQuestion::bOpenInNotepadClick()
{
    const QString fileName = FichierJournal();
    QString text = ui->memoJournal->toPlainText();
    // The memo holds "\n"; the file gets CRLF and the Cp1252 encoding, with a final CRLF when it
    // is not empty.
    text.replace(QLatin1Char('\n'), crlf);
    if (!text.isEmpty())
        text += crlf;
    QString error;
    if (!SaveFileWhole(fileName, Cp1252Encode(text), true, error)) {
        ShowError(this,
                  QStringLiteral("Impossible d'écrire le journal dans le fichier ") + fileName + crlf
                      + QStringLiteral("Message : ") + error,
                  QStringLiteral("TfWizImportQuestion.bOpenInNotepadClick"), false);
        return;
    }
    if (!OpenInTextEditor(fileName))
        AppMessageBox(this,
                      QStringLiteral("Le journal a été écrit dans le fichier ") + fileName + crlf
                          + QStringLiteral("mais aucun éditeur de texte n'a pu l'ouvrir."),
                      QStringLiteral("*APP*"), MB_APP_OK);
}

// After the run, Terminer closes the wizard through Abandonner at Etape 3, with the outcome of the
// import.
void TfWizImportQuestion::bTerminerClick() { bCancelClick(); }

void TfWizImportQuestion::RendreDecisions()
{
    // Nothing was decided before the site is known or before the first question was examined.
    if (CodeSite <= 0 || IndexQuestion < 0 || !ImportEngine)
        return;
    // What this run decided is given back, names and dropped identifiers alike, so that a new
    // run meets the same conflicts and asks again.
    const int last = std::min(IndexQuestion, static_cast<int>(ImportEngine->QuestionsImport.size()) - 1);
    for (int i = 0; i <= last; ++i) {
        TCQuestionImport& q = *ImportEngine->QuestionImportByIndex(i);
        q.libelle = q.LibelleSource;
        if (q.UidSupprime && !q.UidSauve.isEmpty())
            q.unique_id = q.UidSauve;
        q.UidSupprime = false;
        // CodeLocal is kept only for questions whose treatment is tqiCreee; every other link to a
        // local question is cleared.
        if (q.Traitement != tqiCreee)
            q.CodeLocal = 0;
    }
}

void TfWizImportQuestion::bCancelClick()
{
    // This happens when the click arrives while a slice or a click processes messages. Marcher
    // checks the flag between questions, and FinTravail carries out the abandon once the work
    // ends.
    if (m_travail > 0) {
        m_abandonDemande = true;
        return;
    }
    Abandonner();
}

void TfWizImportQuestion::Abandonner()
{
    // Clearing the flag turns a slice that is already queued into nothing.
    m_suitePrevue = false;
    if (Etape == 3) {
        // Only an import run whole counts as done: after a failure the import window stays, with
        // its file, for another attempt, which asks again what this one decided.
        if (!ImportReussi)
            RendreDecisions();
        // Accepted only after a successful run, which is what makes the import window close.
        Fermer(ImportReussi ? QDialog::Accepted : QDialog::Rejected);
        return;
    }
    RendreDecisions();
    Fermer(QDialog::Rejected);
}
