// The supervisor-password and identification dialogs on their own: layouts, the notice, the pages,
// the identifier's key filter and the cancel path.
#include "AppControl.h"
#include "CMedecins.h"
#include "FindNamed.h"
#include "QtPrint.h"
#include "SignatureBase.h"
#include "SuperPass.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

template <class T>
T* Find(const QWidget& w, const char* name)
{
    // Takes the dialog by reference so tests can write Find<T>(d, "name"). Callers use the result
    // without a null check, so they assume a child with that object name exists.
    return FindNamed<T>(&w, name);
}

// Returns true if any one of the close, minimize, maximize or system-menu hints is set. The layout
// tests expect all four to be clear.
bool HasTitleBarButtons(const QWidget& w)
{
    const Qt::WindowFlags f = w.windowFlags();
    return (f & Qt::WindowCloseButtonHint) || (f & Qt::WindowMinimizeButtonHint)
           || (f & Qt::WindowMaximizeButtonHint) || (f & Qt::WindowSystemMenuHint);
}

// Sends one typed character to `w`, as the keyboard does (any character, not only ASCII).
void TypeChar(QWidget* w, QChar c)
{
    // Qt::Key_unknown with the character as the event text makes the widget take it as typed text
    // rather than as a named key. This lets characters that have no Qt::Key value go through the
    // same path as the others.
    QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

} // namespace

TEST(SuperPassDialog, Layout)
{
    // The global users list is released first so that the check below sees this dialog's
    // constructor create it, rather than finding one left by an earlier test.
    delete gMedecins;
    gMedecins = nullptr;
    TfSuperPass d;
    EXPECT_EQ(d.objectName(), QStringLiteral("fSuperPass"));
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Mot de Passe : Superviseur"));
    EXPECT_EQ(d.size(), QSize(313, 127));
    EXPECT_FALSE(HasTitleBarButtons(d));
    EXPECT_FALSE(d.Accepted);
    EXPECT_EQ(d.UserName, QStringLiteral("superviseur"));
    // Its creation creates the users list, not loaded yet.
    ASSERT_NE(gMedecins, nullptr);
    // A Count of -1 is what this test takes to mean "created, not loaded".
    EXPECT_EQ(gMedecins->Count, -1);
    TCMedecins* list = gMedecins;
    // A second dialog must reuse the list the first one created: the global pointer must keep the
    // same value.
    TfSuperPass second;
    EXPECT_EQ(gMedecins, list);

    EXPECT_EQ(Find<QLabel>(d, "lblQuestion")->text(),
              QStringLiteral("Entrez le mot de passe du Superviseur :"));
    // Positions and geometries are in dialog coordinates, read without showing the dialog, so they
    // come from the construction alone.
    EXPECT_EQ(Find<QLabel>(d, "lblQuestion")->pos(), QPoint(84, 13));
    auto* lblMode = Find<QLabel>(d, "lblMode");
    // isHidden rather than !isVisible: the dialog is never shown here, so isVisible would be false
    // for every child. isHidden is true only for a child that was hidden explicitly.
    EXPECT_TRUE(lblMode->isHidden());
    EXPECT_EQ(lblMode->text(), QStringLiteral("actuel"));
    EXPECT_TRUE(lblMode->font().bold() && lblMode->font().italic());
    EXPECT_EQ(Find<QLabel>(d, "Image1")->geometry(), QRect(8, 4, 61, 61));
    auto* zPass = Find<QLineEdit>(d, "zPass");
    EXPECT_EQ(zPass->geometry(), QRect(84, 52, 217, 21));
    EXPECT_EQ(zPass->echoMode(), QLineEdit::Password);
    zPass->setText(QStringLiteral("abc"));
    // Three typed characters must give three mask characters, and the test expects '*' as the
    // mask.
    EXPECT_EQ(zPass->displayText(), QStringLiteral("***"));
    auto* bOk = Find<QPushButton>(d, "bOk");
    EXPECT_EQ(bOk->text(), QStringLiteral("&Ok"));
    // As the default button, it is the one a QDialog triggers when Enter is pressed in the
    // password field.
    EXPECT_TRUE(bOk->isDefault());
    EXPECT_EQ(bOk->pos(), QPoint(145, 90));
    auto* bCancel = Find<QPushButton>(d, "bCancel");
    EXPECT_EQ(bCancel->text(), QStringLiteral("&Annuler"));
    EXPECT_EQ(bCancel->pos(), QPoint(229, 90));

    // The global list is released again so the next test starts with none.
    delete gMedecins;
    gMedecins = nullptr;
}

TEST(SuperPassDialog, CancelGivesFalseAndAnEmptyPassword)
{
    bool seen = false;
    // A zero-delay timer fires only once AskSuperPass has started the dialog's modal loop, so the
    // lambda finds the dialog as the active modal widget. A failed ASSERT there leaves only the
    // lambda.
    QTimer::singleShot(0, [&] {
        auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(d, nullptr);
        seen = true;
        // Text is typed before cancelling, to show that cancel discards it rather than returning
        // it.
        QTest::keyClicks(Find<QLineEdit>(*d, "zPass"), QStringLiteral("typed"));
        QTest::mouseClick(Find<QPushButton>(*d, "bCancel"), Qt::LeftButton);
    });
    // The password starts non-empty, so the check below proves that cancel overwrites the out
    // parameter with an empty string and does not leave it as it was.
    QString password = QStringLiteral("before");
    EXPECT_FALSE(AskSuperPass(nullptr, password));
    EXPECT_TRUE(seen);
    EXPECT_EQ(password, QString());
    // The global users list exists after the dialog, as in the layout test, and is released here.
    delete gMedecins;
    gMedecins = nullptr;
}

class SignatureDialog : public ::testing::Test {
protected:
    // Members are initialised in declaration order, so the dialog is built before the lookups
    // below read its children. Moving d after them would search an unconstructed widget.
    TfSignatureBase d;
    QStackedWidget* pages = Find<QStackedWidget>(d, "PageControl1");
    QPushButton* bNext = Find<QPushButton>(d, "bNext");
    QPushButton* bPrevious = Find<QPushButton>(d, "bPrevious");
    QLineEdit* zSign = Find<QLineEdit>(d, "zSign");

    // Shows the dialog and acknowledges the notice, which is what enables bNext; then it moves to
    // the identifier page. A failed ASSERT here returns only from this helper.
    void ToIdentifierPage()
    {
        d.show();
        QTest::mouseClick(Find<QPushButton>(d, "bJaiLu"), Qt::LeftButton);
        QTest::mouseClick(bNext, Qt::LeftButton);
        ASSERT_EQ(pages->currentWidget(), Find<QWidget>(d, "tabSign"));
    }
};

TEST_F(SignatureDialog, Layout)
{
    EXPECT_EQ(d.objectName(), QStringLiteral("fSignatureBase"));
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Identification de la base"));
    EXPECT_EQ(d.size(), QSize(564, 477));
    EXPECT_FALSE(HasTitleBarButtons(d));
    // The dialog opens on the information page, with Next disabled until the notice is
    // acknowledged.
    EXPECT_EQ(pages->currentWidget(), Find<QWidget>(d, "tabInfo"));
    EXPECT_EQ(Find<QPushButton>(d, "bJaiLu")->text(), QStringLiteral("J'ai lu l'avertissement"));
    EXPECT_EQ(Find<QLabel>(d, "Label1")->text(),
              QString::fromUtf8("Entrez un identifiant en suivant les instruction de l'écran d'information : "));
    // The 50-character limit is exercised again by the key-filter test, with small letters that
    // get raised.
    EXPECT_EQ(zSign->maxLength(), 50);
    auto* bQuit = Find<QPushButton>(d, "bQuit");
    EXPECT_EQ(bQuit->text(), QStringLiteral("&Quitter"));
    EXPECT_EQ(bQuit->toolTip(), QStringLiteral("Quitte le programme"));
    EXPECT_EQ(bPrevious->text(), QStringLiteral("<< Infos"));
    EXPECT_TRUE(bPrevious->isHidden());
    EXPECT_EQ(bNext->text(), QStringLiteral("Suivant >>"));
    EXPECT_FALSE(bNext->isEnabled());
    auto* notice = Find<QTextEdit>(d, "RichEdit1");
    EXPECT_TRUE(notice->isReadOnly());
    EXPECT_EQ(notice->size(), QSize(531, 375));
    EXPECT_EQ(notice->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
}

TEST_F(SignatureDialog, NoticeIsRichText)
{
    const QTextDocument* doc = Find<QTextEdit>(d, "RichEdit1")->document();
    // toPlainText separates blocks with '\n', so each list entry is one paragraph, and each empty
    // entry is an empty paragraph of the notice.
    const QStringList lines = doc->toPlainText().split(QLatin1Char('\n'));
    const QStringList expected = {
        QStringLiteral("Important !"),
        QString(),
        QString::fromUtf8("Afin de faciliter les échanges de données ou de paramétrages entre bases Velmora , "
                          "il est important que chaque base de données Velmora soit identifiée de façon unique."),
        QString(),
        QString::fromUtf8("Cette identification ne met nullement en danger la confidentialité de vos données."),
        QString::fromUtf8("Elle permet juste de prévenir certaines mauvaises manipulations et vous évite "
                          "d'avoir à repréciser tout un ensemble de paramètres à chaque échange."),
        QString(),
        QString::fromUtf8("Dans l'écran suivant, il va vous être demandé un identifiant."),
        QString::fromUtf8("Evitez un identifiant trop générique comme \"CLINIQUE\" qui risquerait d'être "
                          "utilisé par d'autres utilisateurs de Velmora."),
        QString(),
        QString::fromUtf8("Choisissez, par exemple, un identifiant reprenant le type d'établissement, le nom "
                          "de l'établissement suivi de la ville. Par exemple : CLINIQUE_SAINTE_MARTHE_AVIGNON"),
        QString(),
        QString::fromUtf8("Ainsi l'unicité de votre identifiant sera garantie."),
        QString(),
        QString::fromUtf8("Seules les majuscules, les chiffres, le tiret et le caractère souligné sont autorisés."),
        QString(),
        QStringLiteral("Cliquez sur le bouton [J'ai lu l'avertissement] pour poursuivre."),
    };
    EXPECT_EQ(lines, expected);

    // Formats: "Important !" bold at 12 points, the rest at 10 points in Arial; two underlined
    // runs of words.
    QStringList underlined;
    bool restPlain = true;
    // Walks every block and every fragment. A fragment is a run of one character format, so each
    // underlined run is compared as one piece of text.
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            const QTextCharFormat cf = f.charFormat();
            EXPECT_TRUE(cf.fontFamilies().toStringList().contains(QStringLiteral("Arial")))
                << f.text().toStdString();
            // Block 0 is the "Important !" title. Its fragments are checked for weight and size,
            // and are then skipped by the underline and weight checks.
            if (block.blockNumber() == 0) {
                EXPECT_GE(cf.fontWeight(), QFont::Bold);
                EXPECT_EQ(cf.fontPointSize(), 12);
                continue;
            }
            EXPECT_EQ(cf.fontPointSize(), 10) << f.text().toStdString();
            // Underlined runs are collected whatever their weight. Any other fragment heavier than
            // Normal marks bold text outside the title.
            if (cf.fontUnderline())
                underlined << f.text();
            else if (cf.fontWeight() > QFont::Normal)
                restPlain = false;
        }
    }
    // Exactly two underlined runs are expected, in this order, each one a single fragment.
    EXPECT_EQ(underlined, QStringList({QStringLiteral("chaque base"),
                                       QString::fromUtf8("identifiée de façon unique")}));
    EXPECT_TRUE(restPlain);
}

TEST_F(SignatureDialog, PagesKeepWhatWasTyped)
{
    d.show();
    // Before the notice is acknowledged, clicking Next changes nothing, which shows the button
    // really is disabled and not just styled.
    QTest::mouseClick(bNext, Qt::LeftButton); // disabled: nothing
    EXPECT_EQ(pages->currentWidget(), Find<QWidget>(d, "tabInfo"));
    ToIdentifierPage();
    // On the identifier page, Next reads "Terminer " with a trailing space.
    EXPECT_EQ(bNext->text(), QStringLiteral("Terminer "));
    EXPECT_TRUE(bPrevious->isVisible());
    // Small letters are typed; the field later shows them raised to capitals.
    QTest::keyClicks(zSign, QStringLiteral("abc"));

    QTest::mouseClick(bPrevious, Qt::LeftButton);
    EXPECT_EQ(pages->currentWidget(), Find<QWidget>(d, "tabInfo"));
    // Going back gives "Suivant >> " with a trailing space, which is not the "Suivant >>" the
    // dialog opens with.
    EXPECT_EQ(bNext->text(), QStringLiteral("Suivant >> "));
    EXPECT_TRUE(bPrevious->isHidden());
    // Next stays enabled after going back, because the notice has already been acknowledged.
    EXPECT_TRUE(bNext->isEnabled());

    QTest::mouseClick(bNext, Qt::LeftButton);
    EXPECT_EQ(pages->currentWidget(), Find<QWidget>(d, "tabSign"));
    EXPECT_EQ(zSign->text(), QStringLiteral("ABC"));
}

TEST_F(SignatureDialog, IdentifierKeyFilter)
{
    ToIdentifierPage();
    const struct {
        const char* name;
        const char* typed; // UTF-8
        const char* shown;
    } cases[] = {
        {"capitals_as_typed", "ab-1.x_", "AB-1.X_"},
        {"digits_and_capitals", "Z09AZ", "Z09AZ"},
        {"blank_refused", "a b", "AB"},
        {"comma_refused", "a,b", "AB"},
        {"accented_refused", "\xc3\xa9t\xc3\xa9", "T"},
        {"other_punctuation_refused", "a/b:c;d+e*f'g", "ABCDEFG"},
        {"sharp_s_not_doubled", "\xc3\x9f" "a", "A"},
    };
    // Each case clears the field and sends the text one character at a time. For example,
    // "ab-1.x_" must show "AB-1.X_": small letters are raised, and the hyphen, digit, dot and
    // underscore are kept.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        zSign->clear();
        // Iterating the decoded QString yields UTF-16 units, and each unit becomes one key event.
        for (const QChar ch : QString::fromUtf8(c.typed))
            TypeChar(zSign, ch);
        EXPECT_EQ(zSign->text(), QString::fromUtf8(c.shown));
    }

    // The editing keys edit, with the texts that X11 gives them (Delete's is the character 0x7F).
    const struct {
        const char* name;
        Qt::Key key;
        QString text;
        int cursorBefore;
        const char* after; // the text, "|" standing for the cursor
    } keys[] = {
        {"delete", Qt::Key_Delete, QString(QChar(0x7F)), 1, "A|C"},
        {"backspace", Qt::Key_Backspace, QString(QChar(0x08)), 1, "|BC"},
        {"left", Qt::Key_Left, QString(), 1, "|ABC"},
        {"right", Qt::Key_Right, QString(), 1, "AB|C"},
        {"home", Qt::Key_Home, QString(), 2, "|ABC"},
        {"end", Qt::Key_End, QString(), 1, "ABC|"},
    };
    for (const auto& k : keys) {
        SCOPED_TRACE(k.name);
        zSign->setText(QStringLiteral("ABC"));
        zSign->setCursorPosition(k.cursorBefore);
        // Delete and Backspace carry control characters as text, so the filter must not drop them
        // as refused characters, or these keys would stop editing.
        QTest::sendKeyEvent(QTest::Click, zSign, k.key, k.text, Qt::NoModifier);
        QString shown = zSign->text();
        // Putting '|' at the cursor index lets one string comparison check both the text and the
        // cursor position.
        shown.insert(zSign->cursorPosition(), QLatin1Char('|'));
        EXPECT_EQ(shown, QString::fromLatin1(k.after));
    }

    // A pasted text is filtered as typed characters are.
    QGuiApplication::clipboard()->setText(QStringLiteral("ab c,é-1"));
    zSign->clear();
    QTest::keyClick(zSign, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(zSign->text(), QStringLiteral("ABC-1"));

    // 50 characters at most, whether typed as capitals or as small letters.
    zSign->clear();
    // 49 small a's fill 49 places. Of "bc", the b becomes the 50th character and the c is refused,
    // so the limit applies to the raised text.
    QTest::keyClicks(zSign, QString(49, QLatin1Char('a')));
    QTest::keyClicks(zSign, QStringLiteral("bc"));
    EXPECT_EQ(zSign->text(), QString(49, QLatin1Char('A')) + QLatin1Char('B'));
}

// Only "&Quitter" leaves the identification dialog: Escape and closing the window do nothing.
TEST_F(SignatureDialog, OnlyQuitLeavesTheDialog)
{
    // The end request is process-wide state, so it is cleared before the test and again at the end
    // for the tests that follow.
    ResetEndRequest();
    ToIdentifierPage();
    QTest::keyClick(zSign, Qt::Key_Escape);
    // Escape is sent both to the field and to the dialog, since either one could handle it.
    QTest::keyClick(&d, Qt::Key_Escape);
    EXPECT_TRUE(d.isVisible());
    // close() returning false means the dialog's close event was ignored.
    EXPECT_FALSE(d.close());
    EXPECT_TRUE(d.isVisible());
    EXPECT_FALSE(EndRequested());
    QTest::mouseClick(Find<QPushButton>(d, "bQuit"), Qt::LeftButton);
    EXPECT_FALSE(d.isVisible());
    // Only the quit button both hides the dialog and sets the end request.
    EXPECT_TRUE(EndRequested());
    ResetEndRequest();
}
