// The real dialogs behind the prompt seam: the error window with its copy link and critical mode,
// the message box's option bits, and rich texts.
#include "AppControl.h"
#include "ErrorMessageBox.h"
#include "FindNamed.h"
#include "PhcUrl.h"
#include "Prompt.h"
#include "QtPrint.h"
#include "QtPrompts.h"
#include "WinTools.h"
#include "WinToolsGui.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QTextEdit>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Installs the real dialogs for one test.
class RealDialogs {
public:
    // The handler is installed for the object's lifetime, and the one it replaces is put back on
    // destruction, so the next test sees the handler it had before. A RealDialogs must outlive
    // every prompt shown in its test.
    RealDialogs() { m_previous = SetPromptHandler(&m_handler); }
    ~RealDialogs() { SetPromptHandler(m_previous); }

private:
    // Its address goes to SetPromptHandler, so this member must stay in place as long as it is
    // installed.
    QtPromptHandler m_handler;
    PromptHandler* m_previous = nullptr;
};

// Runs `f` on the modal window once it is shown; a window that `f` leaves open is closed so that
// a failing test does not hang.
void WhenModal(std::function<void(QWidget*)> f)
{
    // A zero-delay timer fires only once the event loop runs, which here is inside the modal
    // dialog's own loop. WhenModal must therefore be called before the call that shows the dialog,
    // or the callback finds no modal window.
    QTimer::singleShot(0, qApp, [f] {
        QWidget* w = QApplication::activeModalWidget();
        if (!w) {
            ADD_FAILURE() << "no modal window";
            return;
        }
        // The guard turns null if `f` destroys the window, so the check below never touches a
        // deleted widget. done(0) ends the dialog's loop so the blocked call returns.
        QPointer<QWidget> guard(w);
        f(w);
        if (guard && guard->isVisible()) {
            ADD_FAILURE() << "the window is still open";
            if (auto* d = qobject_cast<QDialog*>(guard.data()))
                d->done(0);
        }
    });
}

void Click(QWidget* w)
{
    // The click lands at the widget's centre; for a 150 by 32 label that is (75, 16). The press
    // lists LeftButton as held, while the release lists NoButton, since no button is down after
    // it.
    const QPointF at(w->width() / 2.0, w->height() / 2.0);
    QMouseEvent press(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, w->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    QApplication::sendEvent(w, &release);
}

// Keys such as Return or Escape need no text; a typed character passes it, as "a" does below.
void Key(QWidget* w, int key, const QString& text = QString())
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(w, &press);
    QApplication::sendEvent(w, &release);
}

template <class T>
T* Child(QWidget* w, const char* name)
{
    return FindNamed<T>(w, name);
}

} // namespace

TEST(ErrorWindow, ShowsTheTextAndCopiesIt)
{
    RealDialogs dialogs;
    ResetEndRequest();
    QPointer<QWidget> shown;
    WhenModal([&](QWidget* w) {
        shown = w;
        EXPECT_NE(qobject_cast<TfErrorMessageBox*>(w), nullptr);
        EXPECT_EQ(w->windowTitle(), QString::fromUtf8("Message d'erreur"));
        EXPECT_EQ(w->size(), QSize(562, 137));
        EXPECT_FALSE(w->windowFlags() & Qt::WindowCloseButtonHint);
        auto* text = Child<QTextEdit>(w, "rtfMessage");
        auto* critical = Child<QLabel>(w, "lCritique");
        auto* link = Child<TUrlLabel>(w, "urlCopier");
        auto* close = Child<QPushButton>(w, "bClose");
        ASSERT_TRUE(text && critical && link && close && Child<QLabel>(w, "Image1"));
        const QString shownText =
            QString::fromUtf8("Une erreur est survenue dans à l'emplacement <TCConnexion.Execute>\n"
                              "Table <X> absente\nDétails : <b>pas du HTML</b>");
        EXPECT_EQ(text->toPlainText(), shownText);
        EXPECT_TRUE(text->isReadOnly());
        EXPECT_FALSE(critical->isVisible());
        EXPECT_EQ(critical->text(), QString::fromUtf8("L'application va être arrêtée !"));
        EXPECT_EQ(link->caption(), "Copier le message dans le presse papier");
        EXPECT_EQ(close->text(), "&Fermer");
        EXPECT_TRUE(close->isDefault());

        // Typed characters are swallowed; the link copies the whole text.
        Key(text, Qt::Key_A, "a");
        EXPECT_EQ(text->toPlainText(), shownText);
        // Clearing the clipboard first means the comparison proves the click copied the text, not
        // that an earlier value was left there.
        QGuiApplication::clipboard()->clear();
        Click(link);
        EXPECT_EQ(QGuiApplication::clipboard()->text(), text->toPlainText());
        Click(close);
    });
    // The CR LF in the message becomes a single line break in the field, and the <b> tags appear
    // as literal characters, so the field shows plain text and not HTML.
    ShowError(nullptr, QString::fromUtf8("Table <X> absente\r\nDétails : <b>pas du HTML</b>"),
              "TCConnexion.Execute", false);
    EXPECT_FALSE(EndRequested());
    // Deferred deletions are flushed here; the QPointer is null afterwards only if the window was
    // deleted.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(shown.isNull()) << "the window frees itself when closed";
}

TEST(ErrorWindow, CriticalErrorAsksTheEndOnceAfterTheWindowCloses)
{
    RealDialogs dialogs;
    ResetEndRequest();
    int requests = 0;
    SetEndRequestHook([&] { ++requests; });
    QWidget owner;
    owner.setObjectName("fMain");
    // It starts true, so if the callback never ran, the EXPECT_FALSE below fails instead of
    // passing silently.
    bool endedWhileShown = true;
    WhenModal([&](QWidget* w) {
        EXPECT_EQ(w->parentWidget(), &owner);
        auto* text = Child<QTextEdit>(w, "rtfMessage");
        auto* close = Child<QPushButton>(w, "bClose");
        ASSERT_TRUE(text && close);
        EXPECT_EQ(text->toPlainText(),
                  QString::fromUtf8("Une erreur est survenue dans le module <fMain> à l'emplacement "
                                    "<CTablesType:TableTypeByName>\nErreur Interne"));
        EXPECT_TRUE(Child<QLabel>(w, "lCritique")->isVisible());
        // The message field passes the focus on: Enter presses "&Fermer".
        w->activateWindow();
        QApplication::processEvents();
        ASSERT_EQ(QApplication::activeWindow(), w);
        text->setFocus();
        EXPECT_EQ(QApplication::focusWidget(), close);
        // Read while the window is still open, to show that the end is requested only after it
        // closes.
        endedWhileShown = EndRequested();
        Key(w, Qt::Key_Return);
    });
    ShowError(&owner, "Erreur Interne", "CTablesType:TableTypeByName", true);
    EXPECT_FALSE(endedWhileShown);
    EXPECT_TRUE(EndRequested());
    EXPECT_EQ(requests, 1);
    // The hook captures the local `requests` by reference, so it is cleared before that variable
    // goes out of scope. The request is reset so later tests start without it.
    SetEndRequestHook({});
    ResetEndRequest();
}

TEST(ErrorWindow, EscapeClosesLikeFermer)
{
    RealDialogs dialogs;
    ResetEndRequest();
    WhenModal([](QWidget* w) { Key(w, Qt::Key_Escape); });
    ShowError(nullptr, "x", "p", false);
    EXPECT_FALSE(EndRequested());
}

TEST(UrlLabel, LooksLikeALink)
{
    QWidget parent;
    TUrlLabel label(&parent);
    EXPECT_EQ(label.size(), QSize(150, 32));
    EXPECT_EQ(label.cursor().shape(), Qt::PointingHandCursor);
    EXPECT_TRUE(label.MouseOverFont.underline());
    EXPECT_EQ(label.MouseOverFont.family(), label.font().family());
    EXPECT_EQ(label.MouseOverColor, QColor(0, 0, 255));
    int clicks = 0;
    QObject::connect(&label, &TUrlLabel::OnClick, [&] { ++clicks; });
    Click(&label);
    EXPECT_EQ(clicks, 1);
    // A disabled label ignores the click, so the count stays at 1.
    label.setEnabled(false);
    Click(&label);
    EXPECT_EQ(clicks, 1);

    // A picture without transparency takes its top-left colour as the transparent one.
    QPixmap picture(8, 8);
    // The top-left pixel is magenta like every other pixel, so the whole picture becomes
    // transparent. Pixel (3, 3) then has alpha 0.
    picture.fill(Qt::magenta);
    label.setPicture(picture);
    EXPECT_FALSE(label.picture().mask().isNull());
    EXPECT_EQ(label.picture().toImage().pixelColor(3, 3).alpha(), 0);
}

// ---- message box option bits -------------------------------------------------------------------

TEST(MessageBox, OptionBitsGiveButtonsDefaultAndIcon)
{
    struct C {
        int options;
        QStringList buttons;
        const char* defaultButton;
        QMessageBox::Icon icon;
        const char* press; // null: Escape
        int result;
    };
    // Read row by row: 36 moves the default of &Oui/&Non to &Non, while 4 alone keeps &Oui.
    // 8|64|2048 gives three buttons with Annuler as default and the Question icon. Escape returns
    // IDCANCEL for 3 and IDNO for 6.
    const std::vector<C> cases = {
        {1, {"OK"}, "OK", QMessageBox::NoIcon, "OK", IDOK},
        {0, {"OK"}, "OK", QMessageBox::NoIcon, nullptr, IDOK},
        {16, {"OK"}, "OK", QMessageBox::NoIcon, "OK", IDOK},
        {2, {"OK", "Annuler"}, "OK", QMessageBox::NoIcon, "Annuler", IDCANCEL},
        {3, {"OK", "Annuler"}, "OK", QMessageBox::NoIcon, nullptr, IDCANCEL},
        {4, {"&Oui", "&Non"}, "&Oui", QMessageBox::NoIcon, "&Non", IDNO},
        {36, {"&Oui", "&Non"}, "&Non", QMessageBox::NoIcon, "&Oui", IDYES},
        {148, {"&Oui", "&Non"}, "&Oui", QMessageBox::Warning, "&Oui", IDYES},
        {6, {"&Oui", "&Non"}, "&Oui", QMessageBox::NoIcon, nullptr, IDNO},
        {8 | 64 | 2048, {"&Oui", "&Non", "Annuler"}, "Annuler", QMessageBox::Question, "&Non", IDNO},
        {1 | 64 | 512, {"OK"}, "OK", QMessageBox::Critical, "OK", IDOK},
        {4 | 1024, {"&Oui", "&Non"}, "&Oui", QMessageBox::Information, "&Oui", IDYES},
    };
    RealDialogs dialogs;
    // The box takes this title, not the "*APP*" caption passed to AppMessageBox below.
    SetApplicationTitle("ZuvoEchange");
    for (const C& c : cases) {
        SCOPED_TRACE(c.options);
        WhenModal([&](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(box->windowTitle(), "ZuvoEchange");
            EXPECT_EQ(box->text(), "ligne 1\nligne <2>");
            EXPECT_EQ(box->textFormat(), Qt::PlainText);
            QStringList texts;
            QPushButton* toPress = nullptr;
            for (QAbstractButton* b : box->buttons()) {
                texts << b->text();
                if (c.press && b->text() == QString::fromLatin1(c.press))
                    toPress = qobject_cast<QPushButton*>(b);
            }
            // Both lists are sorted so the comparison ignores the order in which the box lays out
            // its buttons.
            texts.sort();
            QStringList want = c.buttons;
            want.sort();
            EXPECT_EQ(texts, want);
            ASSERT_NE(box->defaultButton(), nullptr);
            EXPECT_EQ(box->defaultButton()->text(), QString::fromLatin1(c.defaultButton));
            EXPECT_EQ(box->icon(), c.icon);
            if (c.press) {
                ASSERT_NE(toPress, nullptr);
                toPress->click();
            } else {
                Key(box, Qt::Key_Escape);
            }
        });
        // The CR LF reaches the box as "\n", and "<2>" stays literal because the box uses plain
        // text format.
        EXPECT_EQ(AppMessageBox(nullptr, "ligne 1\r\nligne <2>", "*APP*", c.options), c.result);
    }
}

// ---- rich texts -------------------------------------------------------------------------------

TEST(RichText, RtfIsShownWithoutItsCodes)
{
    struct C {
        const char* name;
        const char* rtf;
        const char* want;
    };
    const C cases[] = {
        {"paragraphs", R"({\rtf1\ansi{\fonttbl{\f0\fswiss Arial;}}{\colortbl;\red0\green0\blue0;}\f0\fs20 Bonjour\par le \b monde\b0 !\par})",
         "Bonjour\nle monde!"},
        {"hex_escapes", R"({\rtf1\ansi Caf\'e9 \'80\'e0 ok})", "Café €à ok"},
        {"unicode", R"({\rtf1\uc1 \u233?t\u-3913?\uc2\u8364\'80\'80 x})", "ét\xef\x82\xb7€ x"},
        {"hidden_groups", R"({\rtf1{\*\generator Msftedit;}{\info{\author moi}}texte{\pict\pngblip 89504e}})", "texte"},
        {"literals", R"({\rtf1 a\\b\{c\}\tab d\line e\~f})", "a\\b{c}\td\ne\xc2\xa0" "f"},
        {"not_closed", R"({\rtf1 reste)", "reste"},
    };
    for (const C& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(IsRichText(QString::fromUtf8(c.rtf)));
        EXPECT_EQ(RtfToPlainText(QString::fromUtf8(c.rtf)), QString::fromUtf8(c.want));
    }
    // A single leading space is enough for the text not to count as rich text.
    EXPECT_FALSE(IsRichText(" {\\rtf1 x}"));
    EXPECT_FALSE(IsRichText("Une erreur"));

    QTextEdit field;
    // Text that is not RTF is loaded as plain text: tags stay literal, and both CR LF and a lone
    // CR become line breaks.
    LoadRichText(&field, "<b>gras</b>\r\nligne\rfin");
    EXPECT_EQ(field.toPlainText(), "<b>gras</b>\nligne\nfin");
    LoadRichText(&field, R"({\rtf1 un\par deux})");
    EXPECT_EQ(field.toPlainText(), "un\ndeux");
}
