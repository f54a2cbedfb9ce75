#pragma once
// The one seam through which the system talks to the user: message boxes, error windows, plain
// message dialogs, input dialogs and file dialogs. The program installs a handler that shows real
// Qt dialogs; tests install a scripted handler that records every prompt and answers it.

#include <QString>
#include <functional>

class QObject;

enum class PromptKind {
    MessageBox,   // AppMessageBox: options give buttons, default button and icon
    ErrorWindow,  // ShowError's window; `critical` set for a critical error
    PlainMessage, // the platform's plain message dialog (text and OK)
    InputQuery,   // caption, prompt (text) and a value to edit; OK or Cancel
    OpenFile,     // open-file dialog
    SaveFile,     // save-file dialog
};

// Button codes returned by AppMessageBox (the platform's codes).
enum : int { IDOK = 1, IDCANCEL = 2, IDYES = 6, IDNO = 7 };

// Option bits of AppMessageBox.
enum : int {
    MB_APP_OK = 1,
    MB_APP_OKCANCEL = 2,
    MB_APP_YESNO = 4,
    MB_APP_YESNOCANCEL = 8,
    MB_APP_DEFBUTTON2 = 32,
    MB_APP_DEFBUTTON3 = 64,
    MB_APP_ICONEXCLAMATION = 128,
    MB_APP_ICONHAND = 512,
    MB_APP_ICONINFORMATION = 1024,
    MB_APP_ICONQUESTION = 2048,
};

struct PromptRequest {
    PromptKind kind = PromptKind::MessageBox;
    QObject* owner = nullptr;  // owner window, may be null
    QString caption;           // final caption ("*APP*" already replaced)
    QString text;              // message, error text, or input prompt
    int options = 0;           // MessageBox: option bits
    bool critical = false;     // ErrorWindow
    // InputQuery: initial value. File dialogs: initial file name.
    QString value;
    // File dialogs: filter in "Description|*.a;*.b|Other|*.c" form, default extension without
    // dot, initial folder, 1-based index of the selected filter.
    QString filter;
    QString defaultExt;
    QString initialDir;
    int filterIndex = 1;
    // SaveFile: whether choosing an existing file asks before replacing it.
    bool confirmOverwrite = true;
};

struct PromptAnswer {
    int button = IDOK;     // MessageBox: IDOK, IDCANCEL, IDYES or IDNO
    bool accepted = true;  // InputQuery / file dialogs: OK pressed
    QString value;         // InputQuery: the edited text; file dialogs: the chosen file
};

class PromptHandler {
public:
    virtual ~PromptHandler() = default;
    virtual PromptAnswer Ask(const PromptRequest& request) = 0;
};

// Installs `handler` (not owned) and returns the previous one. Null restores the fallback, which
// writes the prompt to stderr and answers with the default button / Cancel.
PromptHandler* SetPromptHandler(PromptHandler* handler);
PromptHandler* CurrentPromptHandler();
PromptAnswer AskUser(const PromptRequest& request);

// Actions run before each prompt, so that what the user sees behind it is up to date (a journal
// shown at a bounded rate, for one): AddBeforePrompt returns the id that RemoveBeforePrompt takes.
int AddBeforePrompt(std::function<void()> action);
void RemoveBeforePrompt(int id);

// The application title that "*APP*" stands for (set by the program's start).
void SetApplicationTitle(const QString& title);
QString ApplicationTitle();

// The program's message box. `caption` "*APP*" (exactly) stands for the application title.
// Returns IDOK, IDCANCEL, IDYES or IDNO.
int AppMessageBox(QObject* owner, const QString& text, const QString& caption, int options);

// The text of the error window, as ShowError builds it.
QString BuildErrorWindowText(QObject* owner, const QString& message, const QString& place);

// The error window for a failure caught inside a routine. A critical error asks the program to
// end once the window is closed.
void ShowError(QObject* owner, const QString& message, const QString& place, bool critical);

// The platform's plain message dialog: the text and an OK button under the application title.
void ShowPlainMessage(const QString& text);

// The platform's input dialog; true (with `value` changed) when OK was pressed.
bool InputQuery(const QString& caption, const QString& prompt, QString& value);

struct FileDialogRequest {
    QObject* owner = nullptr;
    QString title;
    QString filter;      // "Description|*.a|Other|*.b"
    QString defaultExt;  // without dot
    QString initialDir;
    QString fileName;    // in: initial name; out: chosen name
    int filterIndex = 1;
    bool confirmOverwrite = true; // save dialog: ask before replacing an existing file
};

// Open and save dialogs; true with `request.fileName` set when the user chose a file.
bool PromptOpenFile(FileDialogRequest& request);
bool PromptSaveFile(FileDialogRequest& request);
