// The date-and-time field: keys filtered and translated as they are typed, Ctrl+Enter, and the
// completion (or refusal) of an entry when the user leaves the field.
#include "EditDateTime.h"
#include "Prompt.h"
#include "Regional.h"
#include "ScriptedPrompts.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

// The clock of every test: Friday 20 March 2015, 10:15.
const QDateTime kNow(QDate(2015, 3, 20), QTime(10, 15, 42));

// A window with the field and a second control to move the focus to.
class EditDateTimeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The completion fills a missing date, month or year from this clock, so every expected
        // value in the tables depends on it; for example "5" becomes "5/03/2015" because the
        // clock's month is 03 and its year is 2015.
        SetNowForTests(kNow);
        auto* layout = new QVBoxLayout(&window);
        field = new TEditDateTime(&window);
        other = new QLineEdit(&window);
        layout->addWidget(field);
        layout->addWidget(other);
        window.show();
        // The window is made active and the focus is checked with ASSERT. Otherwise setFocus would
        // not make the field the focus widget, no focus-out would reach it, and every test that
        // leaves the field would pass or fail for the wrong reason.
        QApplication::setActiveWindow(&window);
        ASSERT_TRUE(window.isActiveWindow());
        field->setFocus();
        ASSERT_EQ(QApplication::focusWidget(), field);
    }
    // Passing std::nullopt gives the real clock back, so a test elsewhere in the binary does not
    // run at 20/03/2015.
    void TearDown() override { SetNowForTests(std::nullopt); }

    // Types `keys` into the empty field, then moves the focus to the other control.
    void TypeAndLeave(const QString& keys)
    {
        // keyClicks inserts at the caret, so without clear() each case would be appended to the
        // text left by the previous one.
        field->clear();
        QTest::keyClicks(field, keys);
        // TabFocusReason is an ordinary departure that triggers the completion. The focus-out with
        // ActiveWindowFocusReason tested below does not trigger it.
        other->setFocus(Qt::TabFocusReason);
    }

    QWidget window;
    TEditDateTime* field = nullptr;
    QLineEdit* other = nullptr;
};

// One row of the table: the keys typed into the empty field, and either the text expected once the
// focus has left or null when the entry is refused.
struct CompletionCase {
    const char* name;
    const char* typed;
    const char* completed; // null: refused
};

// Completions with the clock at 20/03/2015 10:15.
const CompletionCase kCompletions[] = {
    {"time_after_blank", " 1430", "20/03/2015 14:30"},
    {"time_with_h", "14h30", "20/03/2015 14:30"},
    {"hour_and_colon", "14:", "20/03/2015 14:00"},
    {"time_alone_one_digit_hour", "9:05", "20/03/2015 09:05"},
    {"four_digits_are_day_and_month", "1430", nullptr},
    {"date_and_one_digit_hour", "15/03/2015 9", "15/03/2015 09:00"},
    {"six_digits_and_four_digit_time", "150315 0930", "15/03/2015 09:30"},
    {"day_month_and_hour", "15/03 14", "15/03/2015 14:00"},
    {"dashes_and_dots", "15-03-2015 9.30", "15/03/2015 09:30"},
    {"dots_before_the_blank", "5.3.15", "05/03/2015"},
    {"hour_24", "15/03/2015 24:00", nullptr},
    {"minute_60", "15/03/2015 12:60", nullptr},
    {"three_digit_time", "15/03/2015 930", nullptr},
    {"seconds", "15/03/2015 14:30:15", nullptr},
    {"empty_month", "15//2015", nullptr},
    {"no_day", "/03/2015", nullptr},
    {"no_year", "15/03/", nullptr},
    {"colon_after_blank", "15/03 :30", nullptr},
    {"blank_without_time", "15/03 1 2", nullptr},
    {"day_alone_as_typed", "5", "5/03/2015"},
    {"day_and_month_as_typed", "15/3", "15/3/2015"},
    {"ddmm", "1503", "15/03/2015"},
    {"ddmmyyyy", "15032015", "15/03/2015"},
    {"full_date_reformatted", "5/3/2015", "05/03/2015"},
    {"two_digit_year_this_century", "5/3/15", "05/03/2015"},
    {"two_digit_year_window_end", "5/3/64", "05/03/2064"},
    {"two_digit_year_window_start", "5/3/65", "05/03/1965"},
    {"ddmmyy_in_window", "150365", "15/03/1965"},
    {"one_digit_year", "1/1/7", "01/01/2007"},
    {"day_zero", "0", nullptr},
    {"day_past_month_end", "31/02/2015", nullptr},
    {"day_past_month_end_current_month", "32", nullptr},
    {"month_13", "15/13", nullptr},
    {"five_digit_year", "15/03/20150", nullptr},
    {"letters_are_swallowed", "1a5/0x3", "15/03/2015"},
};

TEST_F(EditDateTimeTest, CompletionTable)
{
    ScriptedPrompts prompts; // no entry of the table may show a message
    for (const CompletionCase& c : kCompletions) {
        SCOPED_TRACE(c.name);
        // A completed entry leaves the focus on the other control, so each case puts the focus
        // back in the field before typing.
        field->setFocus();
        // A new spy for each case, so the count covers only this entry: exactly one exited signal
        // when the entry completes, none when it is refused.
        QSignalSpy exited(field, &TEditDateTime::exited);
        TypeAndLeave(QString::fromUtf8(c.typed));
        if (c.completed) {
            EXPECT_EQ(field->text(), QString::fromUtf8(c.completed));
            EXPECT_EQ(exited.count(), 1);
            EXPECT_EQ(QApplication::focusWidget(), other);
        } else {
            // Refused: the text stays as typed (translated) and the focus comes back.
            EXPECT_FALSE(field->text().isEmpty());
            EXPECT_EQ(exited.count(), 0);
            EXPECT_EQ(QApplication::focusWidget(), field);
        }
    }
}

TEST_F(EditDateTimeTest, RefusedEntryKeepsTheTextAsTyped)
{
    // While typing, "-" becomes "/" and "h" becomes ":". The hour 24 is then refused on leaving,
    // so the field shows the translated text "15/03/2015 24:00" and keeps the focus.
    TypeAndLeave(QStringLiteral("15-03-2015 24h00"));
    EXPECT_EQ(field->text(), QStringLiteral("15/03/2015 24:00"));
    EXPECT_EQ(QApplication::focusWidget(), field);
}

TEST_F(EditDateTimeTest, EmptyFieldExitsUnchanged)
{
    // An empty field has nothing to complete: it stays empty yet still emits exited and lets the
    // focus go.
    QSignalSpy exited(field, &TEditDateTime::exited);
    TypeAndLeave(QString());
    EXPECT_TRUE(field->text().isEmpty());
    EXPECT_EQ(exited.count(), 1);
    EXPECT_EQ(QApplication::focusWidget(), other);
}

TEST_F(EditDateTimeTest, ConversionErrorsAreShownAndRefused)
{
    struct {
        const char* pasted;
        const char* message;
    } const cases[] = {
        {"ab:cd", "Erreur : 'ab' n'est pas une valeur entière correcte"},
        {"14:30:15", "Erreur : '30:15' n'est pas une valeur entière correcte"},
        {"70000:00", "Erreur : Erreur de vérification d'étendue"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pasted);
        ScriptedPrompts prompts;
        // The expected message box is scripted with its text, the application title set on the
        // next line, and the answer IDOK. The script is in place before the focus leaves the
        // field, where the conversion error is raised.
        prompts.Box(QString::fromUtf8(c.message), QStringLiteral("ZuvoEchange"), IDOK);
        SetApplicationTitle(QStringLiteral("ZuvoEchange"));
        field->setFocus();
        field->setText(QString::fromUtf8(c.pasted)); // pasted: the key filter never saw it
        other->setFocus(Qt::TabFocusReason);
        // Text set directly keeps its characters as pasted: nothing is translated, and the refused
        // entry is left untouched.
        EXPECT_EQ(field->text(), QString::fromUtf8(c.pasted));
        EXPECT_EQ(QApplication::focusWidget(), field);
    }
}

TEST_F(EditDateTimeTest, MonthThatIsNotANumberIsRefusedSilently)
{
    ScriptedPrompts prompts;
    // No box is scripted here, so the refusal must come without any message. "15/3x" stays as it
    // is because the month "3x" is not a number.
    field->setText(QStringLiteral("15/3x"));
    other->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(QApplication::focusWidget(), field);
    EXPECT_EQ(field->Completed(), QStringLiteral("15/3x"));
}

TEST_F(EditDateTimeTest, KeysAreFilteredAndTranslated)
{
    const struct {
        const char* typed;
        const char* shown;
    } cases[] = {
        {"15-03-2015 9h30", "15/03/2015 9:30"},
        {"15.03.2015 9.30", "15/03/2015 9:30"},
        {".5", ".5"},
        {"14H30", "14:30"},
        {"1a,b;5!", "15"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        field->clear();
        // Unlike setText, keyClicks goes through the key filter. For example, in "1a,b;5!" only
        // the digits survive and the field shows "15".
        QTest::keyClicks(field, QString::fromUtf8(c.typed));
        EXPECT_EQ(field->text(), QString::fromUtf8(c.shown));
    }
    // The dot follows the caret, not the end of the text: before the blank it separates the date.
    field->setText(QStringLiteral("15 9"));
    // Position 2 is right after "15" and before the blank. The dot typed there separates the date,
    // becoming "/", even though the text ends with a time.
    field->setCursorPosition(2);
    QTest::keyClick(field, Qt::Key_Period, Qt::NoModifier);
    EXPECT_EQ(field->text(), QStringLiteral("15/ 9"));
    // Control keys pass: Ctrl+A selects all, the next digit replaces it, Backspace erases.
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(field, Qt::Key_7);
    EXPECT_EQ(field->text(), QStringLiteral("7"));
    QTest::keyClick(field, Qt::Key_Backspace);
    EXPECT_TRUE(field->text().isEmpty());
}

TEST_F(EditDateTimeTest, CtrlEnterEntersThePresentMomentEvenReadOnly)
{
    // The same Ctrl+Enter is tried on an editable field and then on a read-only one.
    for (const bool readOnly : {false, true}) {
        SCOPED_TRACE(readOnly ? "read-only" : "editable");
        field->setReadOnly(readOnly);
        field->setText(QStringLiteral("01/01/2001 08:00"));
        // The present moment is written to the minute: kNow's 42 seconds are dropped, giving
        // "20/03/2015 10:15".
        QTest::keyClick(field, Qt::Key_Return, Qt::ControlModifier);
        EXPECT_EQ(field->text(), QStringLiteral("20/03/2015 10:15"));
        // Typing is still refused in the read-only field.
        QTest::keyClick(field, Qt::Key_1);
        // After setText the caret sits at the end, so in the editable field the typed "1" is
        // appended.
        EXPECT_EQ(field->text(), readOnly ? QStringLiteral("20/03/2015 10:15")
                                          : QStringLiteral("20/03/2015 10:151"));
    }
    // Enter alone does not touch the text.
    field->setReadOnly(false);
    field->setText(QStringLiteral("5"));
    // Return without Control reaches the field but leaves "5" as it is, with no completion to
    // "5/03/2015".
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(field->text(), QStringLiteral("5"));
}

TEST_F(EditDateTimeTest, HiddenFieldAndWindowDeactivationDoNotComplete)
{
    field->setText(QStringLiteral("1430"));
    // A focus-out with ActiveWindowFocusReason, sent straight to the field, stands for the window
    // losing activation. "1430" would be refused if completed (day 14, month 30), but no
    // completion is tried, so the text stays.
    QFocusEvent deactivated(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
    QApplication::sendEvent(field, &deactivated);
    EXPECT_EQ(field->text(), QStringLiteral("1430"));
    field->setText(QStringLiteral("5"));
    // Hiding the field takes the focus away without completing. Otherwise "5" would become
    // "5/03/2015".
    field->hide();
    EXPECT_EQ(field->text(), QStringLiteral("5"));
}

// IsValid is called without a widget. This test is not in the fixture, so it sets the clock itself
// and gives it back at the end. EXPECT failures do not stop the test, so that final reset is
// always reached.
TEST(EditDateTimeValid, StrictDayMonthYear)
{
    SetNowForTests(kNow);
    // 2016 is a leap year, so 29 February is valid; in 2015 it is not.
    EXPECT_TRUE(TEditDateTime::IsValid(QStringLiteral("29/02/2016")));
    EXPECT_FALSE(TEditDateTime::IsValid(QStringLiteral("29/02/2015")));
    // A two-digit year and a one-digit hour are accepted; only a minute of 60 makes the next line
    // invalid.
    EXPECT_TRUE(TEditDateTime::IsValid(QStringLiteral("5/3/15 9:30")));
    EXPECT_FALSE(TEditDateTime::IsValid(QStringLiteral("5/3/15 9:60")));
    // What the lenient conversion would read as a date followed by a time: refused here.
    EXPECT_FALSE(TEditDateTime::IsValid(QStringLiteral("15/03/20150")));
    // Stricter than the completion: a blank inside the date, a sign before the day, or a missing
    // year each make the text invalid.
    EXPECT_FALSE(TEditDateTime::IsValid(QStringLiteral("15/ 03/2015")));
    EXPECT_FALSE(TEditDateTime::IsValid(QStringLiteral("+5/03/2015")));
    EXPECT_FALSE(TEditDateTime::IsValid(QStringLiteral("15/03")));
    SetNowForTests(std::nullopt);
}

} // namespace
