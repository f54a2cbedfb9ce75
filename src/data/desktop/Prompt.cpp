#include "Prompt.h"

#include "AppControl.h"

#include <QCursor>
#include <QGuiApplication>
#include <QObject>
#include <cstdio>
#include <utility>
#include <vector>

namespace {

QString& Title()
{
    static QString title = QStringLiteral("ZuvoEchange");
    return title;
}

// Used when no handler is installed: never blocks, never guesses a "yes".
class FallbackHandler final : public PromptHandler {
public:
    PromptAnswer Ask(const PromptRequest& r) override
    {
        std::fprintf(stderr, "[prompt %d] %s: %s\n", static_cast<int>(r.kind),
                     qPrintable(r.caption), qPrintable(r.text));
        PromptAnswer a;
        a.accepted = false;
        if (r.kind == PromptKind::MessageBox) {
            if (r.options & (MB_APP_YESNO | MB_APP_YESNOCANCEL))
                a.button = IDNO;
            else if (r.options & MB_APP_OKCANCEL)
                a.button = IDCANCEL;
        }
        return a;
    }
};

// The answer of a box closed by its Escape key, as the real boxes give it (the buttons of the
// last kind present count): Cancel where there is one, else No, else OK; nothing chosen or typed.
PromptAnswer EscapeAnswer(const PromptRequest& r)
{
    PromptAnswer a;
    a.accepted = false;
    if (r.kind == PromptKind::MessageBox) {
        if (r.options & MB_APP_YESNOCANCEL)
            a.button = IDCANCEL;
        else if (r.options & MB_APP_YESNO)
            a.button = IDNO;
        else if (r.options & MB_APP_OKCANCEL)
            a.button = IDCANCEL;
    }
    return a;
}

FallbackHandler fallback;
PromptHandler* current = nullptr;

std::vector<std::pair<int, std::function<void()>>>& BeforePrompt()
{
    static std::vector<std::pair<int, std::function<void()>>> actions;
    return actions;
}

} // namespace

PromptHandler* SetPromptHandler(PromptHandler* handler)
{
    PromptHandler* previous = current;
    current = handler;
    return previous;
}

PromptHandler* CurrentPromptHandler() { return current; }

namespace {

// A box waits for the user: it shows the normal cursor whatever hourglasses the work under it has
// put up (the window's own, the script's, the database wait), and theirs come back after it.
class TPromptCursor {
public:
    TPromptCursor()
        : m_set(qobject_cast<QGuiApplication*>(QCoreApplication::instance())
                && QGuiApplication::overrideCursor())
    {
        if (m_set)
            QGuiApplication::setOverrideCursor(QCursor(Qt::ArrowCursor));
    }
    ~TPromptCursor()
    {
        if (m_set)
            QGuiApplication::restoreOverrideCursor();
    }
    TPromptCursor(const TPromptCursor&) = delete;
    TPromptCursor& operator=(const TPromptCursor&) = delete;

private:
    bool m_set;
};

} // namespace

int AddBeforePrompt(std::function<void()> action)
{
    static int last = 0;
    BeforePrompt().emplace_back(++last, std::move(action));
    return last;
}

void RemoveBeforePrompt(int id)
{
    auto& actions = BeforePrompt();
    for (auto it = actions.begin(); it != actions.end(); ++it)
        if (it->first == id) {
            actions.erase(it);
            return;
        }
}

PromptAnswer AskUser(const PromptRequest& request)
{
    // Once the desktop has ended the program nobody is there to answer: the routine gets the
    // answer of a box closed by Escape, and nothing shows.
    if (DesktopEndRequested())
        return EscapeAnswer(request);
    // A copy: an action may add or remove actions.
    const auto actions = BeforePrompt();
    for (const auto& action : actions)
        action.second();
    TPromptCursor cursor;
    return (current ? current : &fallback)->Ask(request);
}

void SetApplicationTitle(const QString& title) { Title() = title; }
QString ApplicationTitle() { return Title(); }

int AppMessageBox(QObject* owner, const QString& text, const QString& caption, int options)
{
    PromptRequest r;
    r.kind = PromptKind::MessageBox;
    r.owner = owner;
    r.caption = caption == QLatin1String("*APP*") ? ApplicationTitle() : caption;
    r.text = text;
    r.options = options & 0xFFFF;
    return AskUser(r).button;
}

QString BuildErrorWindowText(QObject* owner, const QString& message, const QString& place)
{
    QString text = QStringLiteral("Une erreur est survenue dans ");
    if (owner)
        text += QStringLiteral("le module <") + owner->objectName() + QStringLiteral("> ");
    text += QStringLiteral("à l'emplacement <") + place + QStringLiteral(">\r\n") + message;
    return text;
}

void ShowError(QObject* owner, const QString& message, const QString& place, bool critical)
{
    PromptRequest r;
    r.kind = PromptKind::ErrorWindow;
    r.owner = owner;
    r.caption = QStringLiteral("Message d'erreur");
    r.text = BuildErrorWindowText(owner, message, place);
    r.critical = critical;
    AskUser(r);
    // Closing a critical error window asks the program to end (acted on back in the main loop).
    if (critical)
        RequestEnd();
}

void ShowPlainMessage(const QString& text)
{
    PromptRequest r;
    r.kind = PromptKind::PlainMessage;
    r.caption = ApplicationTitle();
    r.text = text;
    AskUser(r);
}

bool InputQuery(const QString& caption, const QString& prompt, QString& value)
{
    PromptRequest r;
    r.kind = PromptKind::InputQuery;
    r.caption = caption;
    r.text = prompt;
    r.value = value;
    const PromptAnswer a = AskUser(r);
    if (a.accepted)
        value = a.value;
    return a.accepted;
}

static bool FileDialog(PromptKind kind, FileDialogRequest& f)
{
    PromptRequest r;
    r.kind = kind;
    r.owner = f.owner;
    r.caption = f.title;
    r.filter = f.filter;
    r.defaultExt = f.defaultExt;
    r.initialDir = f.initialDir;
    r.value = f.fileName;
    r.filterIndex = f.filterIndex;
    r.confirmOverwrite = f.confirmOverwrite;
    const PromptAnswer a = AskUser(r);
    if (a.accepted && !a.value.isEmpty()) {
        f.fileName = a.value;
        return true;
    }
    return false;
}

bool PromptOpenFile(FileDialogRequest& request) { return FileDialog(PromptKind::OpenFile, request); }
bool PromptSaveFile(FileDialogRequest& request) { return FileDialog(PromptKind::SaveFile, request); }
