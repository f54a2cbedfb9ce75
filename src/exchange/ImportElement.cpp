/*
 * Drives the import window. Each real show checks that WRK_SITE and WRK_IMPORT exist and enables
 * file selection only then. Choosing a file resets the XML tree, the engine and both lists, loads
 * the file, and checks its type. ProcessXml then checks the emitter's signature, the format
 * version and VerifierFichierEchange's checks, and fills the engine's QuestionsImport and
 * QuestionnairesImport and the two lists. When both are filled, AppelAssistantQuestion opens
 * TfWizImportQuestion at once on the emitter's signature and the engine; otherwise the "Assistant"
 * button opens it, if a check left it enabled.
 */
#include "ImportElement.h"

#include "AppControl.h"
#include "CConnexion.h"
#include "CImportEngine.h"
#include "CXmlTools.h"
#include "FormTools.h"
#include "ModalForm.h"
#include "Prompt.h"
#include "StrMan.h"
#include "WizImportQuestion.h"
#include "ui_ImportElement.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QHeaderView>
#include <QPushButton>
#include <QShowEvent>
#include <QTreeWidget>
#include <optional>

namespace {

const QString kFilter = QStringLiteral("Fichier d'Dadudud Velmora|*.fev|Tous|*.*");
// The file's "type" child must equal kType, and its "format" child must read as kFormat; any other
// version is refused.
const QString kType = QStringLiteral("VODOREZAVE");
constexpr int kFormat = 53;

// Labels and fields show a CR LF as one line break.
QString Affichable(QString text)
{
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return text;
}

// Rows of the question list sort by their text without regard to case.
class TQuestionRow : public QTreeWidgetItem {
public:
    using QTreeWidgetItem::QTreeWidgetItem;
    bool operator<(const QTreeWidgetItem& other) const override
    {
        // A row outside any tree compares its column 0.
        const int column = treeWidget() ? treeWidget()->sortColumn() : 0;
        const int c = text(column).compare(other.text(column), Qt::CaseInsensitive);
        // Case is ignored first, and equal texts then fall back to a case-sensitive compare so
        // their order stays fixed: "ABC" sorts before "abc", since 'A' (65) is below 'a' (97).
        return c != 0 ? c < 0 : text(column) < other.text(column);
    }
};

} // namespace

TfImportElement::TfImportElement(QWidget* owner)
    : TfCustomSubForm(owner)
    , XmlTools(std::make_unique<TCXmlTools>())
    , ImportEngine(std::make_unique<TCImportEngine>())
    , ui(std::make_unique<Ui::TfImportElement>())
{
    setObjectName(QStringLiteral("fImportElement"));
    ui->setupUi(this);
    ui->labelAdvert->setText(Affichable(QStringLiteral(
        "La structure de votre base n'est pas suffisamment à jour pour pouvoir utiliser cette fonction.\r\n\r\n"
        "Module indisponible !")));
    ui->panelWait->raise();
    ui->panelNiveauBase->raise();
    ui->lvElements->header()->setStretchLastSection(true);
    // The libelle takes what the two codes leave, so that they stay in sight in a narrow window.
    ui->lvQon->header()->setStretchLastSection(false);
    // The libelle column stretches and the two code columns keep 60 pixels each.
    ui->lvQon->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    ui->lvQon->header()->resizeSection(1, 60);
    ui->lvQon->header()->resizeSection(2, 60);
    ui->lvQon->setSortingEnabled(true);
    ui->lvQon->sortByColumn(0, Qt::AscendingOrder);
    // With header clicks off, the list stays sorted by libelle, ascending.
    ui->lvQon->header()->setSectionsClickable(false);

    connect(ui->bSelectFile, &QPushButton::clicked, this,
            [this] { RunGuarded(this, QStringLiteral("TfImportElement.bSelectFileClick"), [&] { bSelectFileClick(); }); });
    connect(ui->bAssistantImport, &QPushButton::clicked, this,
            [this] { RunGuarded(this, QStringLiteral("TfImportElement.bAssistantImportClick"), [&] { bAssistantImportClick(); }); });
}

TfImportElement::~TfImportElement() = default;

void TfImportElement::showEvent(QShowEvent* event)
{
    TfCustomSubForm::showEvent(event);
    // There is no once-only flag: every show the program asks for runs the table check again.
    if (!event->spontaneous())
        FormShow();
}

void TfImportElement::FormShow()
{
    ui->labelAdvert->hide();
    ui->labelWait->show();
    try {
        TCConnexion* cnx = gConnexion;
        // A missing connection counts as a base that is not ready.
        const bool ready = cnx && cnx->TableExist(QStringLiteral("WRK_SITE"))
                           && cnx->TableExist(QStringLiteral("WRK_IMPORT"));
        if (ready) {
            ui->panelNiveauBase->hide();
            ui->bSelectFile->setEnabled(true);
        } else {
            ui->labelAdvert->show();
            ui->labelWait->hide();
        }
    } catch (...) {
        // A failed check is treated like a missing table, then reported.
        ui->labelAdvert->show();
        ui->labelWait->hide();
        ShowError(nullptr,
                  QStringLiteral("Erreur lors de la vérification de la structure de la base.\r\nDétails : ")
                      + CurrentErrorMessage(),
                  QStringLiteral("TfImportElement.FormShow"), false);
    }
}

void TfImportElement::Message(const QString& text)
{
    AppMessageBox(this, text, QStringLiteral("*APP*"), MB_APP_OK);
}

void TfImportElement::bSelectFileClick()
{
    FileDialogRequest request;
    request.owner = this;
    request.filter = kFilter;
    request.defaultExt = QStringLiteral("fev");
    request.filterIndex = 1;
    // A cancelled dialog leaves the current file, engine and lists as they are.
    if (!PromptOpenFile(request))
        return;

    ui->zFileName->setText(request.fileName);
    // From here nothing of the previous file survives, even if this one is refused: a new engine,
    // an empty tree and empty lists.
    XmlTools->ClearRoot();
    ImportEngine = std::make_unique<TCImportEngine>();
    ui->lvQon->clear();
    ui->lvElements->clear();

    // Done drops the wait cursor and hides the wait panel; it is called before any message box or
    // the wizard, and the destructor calls it again on return without harm.
    struct TFin {
        TfImportElement* form;
        std::optional<TWaitCursor> wait;
        void Done()
        {
            wait.reset();
            form->ui->panelWait->hide();
        }
        ~TFin() { Done(); }
    } fin{this, {}};
    fin.wait.emplace();
    ui->panelWait->show();
    ProcessMessagesDuringWork();

    bool accepted = false;
    try {
        // Accepted only if the file loads and its root has a "type" child whose value equals
        // kType.
        XmlTools->LoadFromFile(request.fileName);
        TXmlNode type;
        accepted = TCXmlTools::FindChild(XmlTools->Root(), QStringLiteral("type"), type) && type.Value() == kType;
    } catch (...) {
        fin.Done();
        ShowError(this, QStringLiteral("Erreur lors du chargement du fichier. \r\nMessage : ") + CurrentErrorMessage(),
                  QStringLiteral("TfImportElement.bSelectFileClick"), false);
    }
    if (!accepted) {
        fin.Done();
        Message(QStringLiteral("Le fichier sélectionné ne semble pas être un fichier d'échange Velmora !"));
        XmlTools->ClearRoot();
        ui->zFileName->clear();
        // The engine of the previous file is gone: "Assistant" would run over nothing.
        ui->bAssistantImport->setEnabled(false);
        // The refused file leaves no emitter behind.
        OublierEmetteur();
        return;
    }
    ui->bAssistantImport->show();
    ProcessXml();
    // The wizard opens by itself only when both questions and questionnaires were read; otherwise
    // the user starts it with the button.
    if (!ImportEngine->QuestionnairesImport.empty() && !ImportEngine->QuestionsImport.empty()) {
        fin.Done();
        AppelAssistantQuestion();
    }
}

void TfImportElement::ProcessXml()
{
    struct TFin {
        TfImportElement* form;
        // The main panel is shown on every way out of this method.
        ~TFin() { form->ui->panelMain->show(); }
    } fin{this};
    // Each refusal shows its message, disables the wizard button and forgets the emitter.
    const auto refuse = [this](const QString& text) {
        Message(text);
        ui->bAssistantImport->setEnabled(false);
        OublierEmetteur();
    };
    try {
        const TXmlNode root = XmlTools->Root();
        TXmlNode node;
        const QString type =
            TCXmlTools::FindChild(root, QStringLiteral("type"), node) ? TCXmlTools::ReadText(node) : QString();
        if (type != kType) {
            refuse(QStringLiteral("Ce n'est pas un fichier VodOrezave !\r\nImportation impossible !"));
            return;
        }
        SignatureEmetteur.clear();
        if (TCXmlTools::FindChild(root, QStringLiteral("signature"), node))
            SignatureEmetteur = TCXmlTools::ReadText(node);
        // A signature with nothing left after CollapseBlanks is refused.
        if (gStringManager->CollapseBlanks(SignatureEmetteur).isEmpty()) {
            refuse(QStringLiteral("Le fichier ne comporte pas de signature d'émetteur.\r\nImportation impossible !"));
            return;
        }
        ui->labelSignature->setText(TexteAffiche(SignatureEmetteur));
        if (TCXmlTools::FindChild(root, QStringLiteral("descriptif"), node))
            ui->mDesc->setPlainText(Affichable(TCXmlTools::ReadText(node)));

        try {
            // Errors while reading the version get their own report and disable the button, apart
            // from the outer catch.
            if (!TCXmlTools::FindChild(root, QStringLiteral("format"), node)) {
                refuse(QStringLiteral("Impossible de déterminer la version du format de fichier.\r\nImportation "
                                      "impossible !"));
                return;
            }
            // A file whose format reads as any other number is refused; the message shows the
            // expected number and the file's text.
            if (TCXmlTools::ReadInt(node) != kFormat) {
                refuse(QStringLiteral("Ce fichier a été généré avec une version trop ancienne ou une version "
                                      "postérieure à la votre !\r\nversion attendue : ")
                       + QString::number(kFormat) + QStringLiteral("\r\nversion fichier  : ")
                       + TCXmlTools::ReadText(node) + QStringLiteral("\r\nImportation impossible !"));
                return;
            }
            // The button is enabled from here on; the refusals below disable it again, while the
            // "semble vide" returns leave it enabled.
            ui->bAssistantImport->setEnabled(true);
        } catch (...) {
            ui->bAssistantImport->setEnabled(false);
            ShowError(this,
                      QStringLiteral("Erreur pendant l'analyse de la version du format de fichier.\r\nImportation "
                                     "impossible !\r\nmessage : ")
                          + CurrentErrorMessage(),
                      QStringLiteral("TfImportElement.ProcessXml"), false);
            return;
        }

        // Codes that are not integers, or that the file gives twice, would tie links and history
        // rows to the wrong elements: such a file is refused before anything is taken from it.
        const QString fault = VerifierFichierEchange(root);
        if (!fault.isEmpty()) {
            refuse(fault);
            return;
        }

        TXmlNode section;
        if (!TCXmlTools::FindChild(root, QStringLiteral("QUESTIONS"), section)) {
            Message(QStringLiteral("Le fichier semble vide !"));
            return;
        }
        if (!section.HasChildren()) {
            Message(QStringLiteral("Le fichier semble vide !\r\n(La liste des question est vide)"));
            return;
        }
        // Rows are gathered here and put in the tree in one call; until then no tree owns them, so
        // an early return must delete them.
        QList<QTreeWidgetItem*> rows;
        int count = 0;
        for (const TXmlNode& element : section.Children()) {
            // Every child of QUESTIONS must be a QUESTION element; a text or comment node between
            // them stops the read too.
            if (!element.IsElement() || element.Name() != QLatin1String("QUESTION")) {
                Message(QStringLiteral("Anomalie après le traitemens de ") + QString::number(count)
                        + QStringLiteral(" question(s).\r\nLe noeud suivant n'est pas de type QUESTION.\r\n"
                                         "Traitement interrompu. Importation impossible"));
                qDeleteAll(rows);
                // The questionnaires are not read yet at this point, so only the questions and the
                // lists need emptying.
                ViderListes();
                ui->bAssistantImport->setEnabled(false);
                OublierEmetteur();
                return;
            }
            auto question = std::make_unique<TCQuestionImport>();
            question->LireXml(element);
            // Columns: the libelle, the code from the source file, and an empty third column.
            rows.append(new TQuestionRow(
                QStringList{TexteAffiche(question->libelle), QString::number(question->CodeSource), QString()}));
            ImportEngine->QuestionsImport.push_back(std::move(question));
            ++count;
        }
        ui->lvQon->addTopLevelItems(rows);

        if (!TCXmlTools::FindChild(root, QStringLiteral("QUESTIONNAIRES"), section)) {
            Message(QStringLiteral("Le fichier semble vide !\r\n(pas de section QUESTIONNAIRES)"));
            return;
        }
        if (!section.HasChildren()) {
            Message(QStringLiteral("Le fichier semble vide !\r\n(La liste des questionnaires est vide)"));
            return;
        }
        // The earlier rows now belong to lvQon, so the list is only emptied before it is reused.
        rows.clear();
        for (const TXmlNode& element : section.Children()) {
            // Any element is a questionnaire, whatever its name; a text section is not.
            if (!element.IsElement())
                continue;
            auto questionnaire = std::make_unique<TCQuestionnaireImport>();
            questionnaire->LireXml(element);
            rows.append(new QTreeWidgetItem(QStringList{TexteAffiche(questionnaire->libelle)}));
            ImportEngine->QuestionnairesImport.push_back(std::move(questionnaire));
        }
        ui->lvElements->addTopLevelItems(rows);
    } catch (...) {
        // Any error not caught above ends the read, leaving in the engine and lists what was added
        // before it.
        ShowError(this,
                  QStringLiteral("Erreur lors de l'analyse du fichier FMV. \r\nIl est conseillé de quitter le "
                                 "programme et de ne pas poursuivre\r\nl'opération en cours.\r\nMessage : ")
                      + CurrentErrorMessage(),
                  QStringLiteral("TfImportElement.ProcessXml"), false);
    }
}

void TfImportElement::OublierEmetteur()
{
    // A refused file cannot be imported: the emitter and the description on screen, whether an
    // earlier file's or its own, would name a source that nothing here comes from.
    SignatureEmetteur.clear();
    ui->labelSignature->clear();
    ui->mDesc->clear();
}

void TfImportElement::ViderListes()
{
    // Only the questions are emptied; QuestionnairesImport is left as it is.
    ImportEngine->QuestionsImport.clear();
    ui->lvQon->clear();
    ui->lvElements->clear();
}

void TfImportElement::bAssistantImportClick() { AppelAssistantQuestion(); }

int TfImportElement::AppelAssistantQuestion()
{
    int result = QDialog::Rejected;
    try {
        TfWizImportQuestion wizard(this);
        // The wizard works on the engine owned by this window and lives only within this block.
        wizard.Initialiser(SignatureEmetteur, ImportEngine.get());
        result = ShowModal(wizard);
    } catch (...) {
        ShowError(this,
                  QStringLiteral("Erreur lors de l'appel à l'assistant d'importation des questions.\r\nMessage : ")
                      + CurrentErrorMessage(),
                  QStringLiteral("TfImportElement.AppelAssistantQuestion"), false);
        // An error counts as a rejected wizard, so the window stays open.
        return QDialog::Rejected;
    }
    // The import has been run: a docked window has done its work and leaves the panel.
    if (result == QDialog::Accepted && Docked())
        close();
    return result;
}
