/*
 * Answers the program's prompts from a queue of expectations. Construction installs the object as
 * the prompt handler and keeps the previous one. The destructor puts that one back and then
 * reports every expectation still queued. The builder methods only push an Expectation. Ask
 * records each request, compares it with the front expectation only, and then either pops and
 * answers it, hands it to the fallback, or gives a negative default answer.
 */
#include "ScriptedPrompts.h"

#include <QStringList>
#include <gtest/gtest.h>

namespace {
const char* KindName(PromptKind k)
{
    switch (k) {
    case PromptKind::MessageBox: return "MessageBox";
    case PromptKind::ErrorWindow: return "ErrorWindow";
    case PromptKind::PlainMessage: return "PlainMessage";
    case PromptKind::InputQuery: return "InputQuery";
    case PromptKind::OpenFile: return "OpenFile";
    case PromptKind::SaveFile: return "SaveFile";
    }
    // Reached only for a value outside the listed enumerators.
    return "?";
}
} // namespace

std::string Describe(const PromptRequest& r)
{
    // options is shown as its raw integer.
    return std::string(KindName(r.kind)) + " [" + r.caption.toStdString() + "] \""
           + r.text.toStdString() + "\" options=" + std::to_string(r.options);
}

ScriptedPrompts::ScriptedPrompts() { m_previous = SetPromptHandler(this); }

ScriptedPrompts::~ScriptedPrompts()
{
    // The previous handler comes back first, so later code reaches the handler that was active
    // before this object.
    SetPromptHandler(m_previous);
    // A null expected text is shown as <any>.
    for (const Expectation& e : m_expected)
        ADD_FAILURE() << "expected prompt never shown: " << KindName(e.kind) << " \""
                      << e.text.value_or(QStringLiteral("<any>")).toStdString() << "\"";
}

ScriptedPrompts& ScriptedPrompts::Expect(Expectation e)
{
    m_expected.push_back(std::move(e));
    return *this;
}

ScriptedPrompts& ScriptedPrompts::Box(const QString& text, int button)
{
    PromptAnswer a;
    a.button = button;
    // The caption is left unset, so any caption matches.
    return Expect({PromptKind::MessageBox, text, std::nullopt, a, {}});
}

ScriptedPrompts& ScriptedPrompts::Box(const QString& text, const QString& caption, int button)
{
    PromptAnswer a;
    a.button = button;
    return Expect({PromptKind::MessageBox, text, caption, a, {}});
}

ScriptedPrompts& ScriptedPrompts::AnyBox(int button, std::function<void(const PromptRequest&)> during)
{
    PromptAnswer a;
    a.button = button;
    return Expect({PromptKind::MessageBox, std::nullopt, std::nullopt, a, std::move(during)});
}

ScriptedPrompts& ScriptedPrompts::Error(const QString& text)
{
    return Expect({PromptKind::ErrorWindow, text, std::nullopt, PromptAnswer{}, {}});
}

ScriptedPrompts& ScriptedPrompts::AnyError()
{
    return Expect({PromptKind::ErrorWindow, std::nullopt, std::nullopt, PromptAnswer{}, {}});
}

ScriptedPrompts& ScriptedPrompts::Plain(const QString& text)
{
    return Expect({PromptKind::PlainMessage, text, std::nullopt, PromptAnswer{}, {}});
}

ScriptedPrompts& ScriptedPrompts::Input(const QString& prompt, const QString& answer, bool ok)
{
    PromptAnswer a;
    a.accepted = ok;
    a.value = answer;
    return Expect({PromptKind::InputQuery, prompt, std::nullopt, a, {}});
}

ScriptedPrompts& ScriptedPrompts::OpenFile(const QString& fileName)
{
    PromptAnswer a;
    // An empty name means Cancel: accepted is false and the value is empty.
    a.accepted = !fileName.isEmpty();
    a.value = fileName;
    return Expect({PromptKind::OpenFile, std::nullopt, std::nullopt, a, {}});
}

ScriptedPrompts& ScriptedPrompts::SaveFile(const QString& fileName)
{
    PromptAnswer a;
    a.accepted = !fileName.isEmpty();
    a.value = fileName;
    return Expect({PromptKind::SaveFile, std::nullopt, std::nullopt, a, {}});
}

void ScriptedPrompts::SetFallback(std::function<PromptAnswer(const PromptRequest&)> fallback)
{
    m_fallback = std::move(fallback);
}

QStringList ScriptedPrompts::Texts() const
{
    QStringList out;
    // Texts are listed in arrival order, matched or not.
    for (const PromptRequest& r : m_seen)
        out.append(r.text);
    return out;
}

PromptAnswer ScriptedPrompts::Ask(const PromptRequest& request)
{
    // The request is recorded before matching, so Seen() also lists unexpected prompts.
    m_seen.push_back(request);
    if (!m_expected.empty()) {
        const Expectation& e = m_expected.front();
        // An unset text or caption matches anything, and a set one must be exactly equal. Example:
        // AnyBox matches any message box, while Box("Save?") matches only that text.
        const bool ok = e.kind == request.kind && (!e.text || *e.text == request.text)
                        && (!e.caption || *e.caption == request.caption);
        if (ok) {
            // The expectation is copied before pop_front, because e refers into the deque and
            // would dangle after the pop.
            Expectation taken = m_expected.front();
            m_expected.pop_front();
            if (taken.during)
                taken.during(request);
            return taken.answer;
        }
        // A mismatch does not consume the expectation. With a fallback set, the fallback answers
        // silently and the front expectation waits for a later prompt.
        if (!m_fallback) {
            ADD_FAILURE() << "prompt does not match the next expectation\n  got:      "
                          << Describe(request) << "\n  expected: " << KindName(e.kind) << " \""
                          << e.text.value_or(QStringLiteral("<any>")).toStdString() << "\"";
        }
    } else if (!m_fallback) {
        ADD_FAILURE() << "unexpected prompt: " << Describe(request);
    }
    if (m_fallback)
        return m_fallback(request);
    PromptAnswer a;
    a.accepted = false;
    // The default answer is No for yes/no options and Cancel for OK/Cancel; otherwise the button
    // keeps PromptAnswer's default. If both flags are set, the yes/no branch wins.
    if (request.options & (MB_APP_YESNO | MB_APP_YESNOCANCEL))
        a.button = IDNO;
    else if (request.options & MB_APP_OKCANCEL)
        a.button = IDCANCEL;
    return a;
}
